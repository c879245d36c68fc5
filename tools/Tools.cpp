/*
 * Allocates the mouse tools and hands each to the given manager under its command ID; the manager
 * owns them from then on, so no pointer is kept or freed here.
 */
#include "tools/Tools.h"

#include "tools/CameraTools.h"
#include "tools/ControlPointTools.h"
#include "tools/GizmoTools.h"
#include "tools/PaintTools.h"
#include "tools/SelectTools.h"
#include "tools/ToolManager.h"

// The manager appends, so the order of these calls is the order of its tool list; moving a line
// changes that order.
void RegisterProgramTools(ToolManager& manager) {
    manager.AddTool(kToolSelectCtrlPts, new SelectControlPointsTool);
    manager.AddTool(kToolCreateCtrlPts, new CreateControlPointsTool);
    manager.AddTool(kToolDualCreateCtrlPts, new DualCreateControlPointsTool);
    manager.AddTool(kToolMoveCtrlPts, new MoveControlPointsTool);
    manager.AddTool(kToolSurfaceMove, new SurfaceMoveTool);
    manager.AddTool(kToolZoom, new ZoomTool);
    manager.AddTool(kToolPan, new PanTool);
    manager.AddTool(kToolRotate, new RotateTool);
    manager.AddTool(kToolTruck, new TruckTool);
    manager.AddTool(kToolScaleGizmo, new ScaleGizmoTool);
    manager.AddTool(kToolMoveGizmo, new MoveGizmoTool);
    manager.AddTool(kToolRotateGizmo, new RotateGizmoTool);
    manager.AddTool(kToolSelectFaces, new SelectFacesTool);
    manager.AddTool(kToolSelectSubObjects, new SelectSubObjectsTool);
    // Eraser and paintbrush are separate instances of one class, told apart only by the
    // constructor flag: true for the eraser, false for the paintbrush.
    manager.AddTool(kToolEraser, new AlphaPaintTool(true));
    manager.AddTool(kToolPaintbrush, new AlphaPaintTool(false));
}
