#pragma once

// The five control-point tools. Each works on the control points of the
// layer the viewport shows, on the viewport's side: model halves in model
// viewports, texture halves in texture viewports.
//
// Selection mode from the modifiers at the click: Ctrl adds, else Alt
// removes, else Shift toggles, else the click replaces the selection.
//
// Select: the click picks and applies the mode (a replace click on nothing
// clears the side's selection); the drag then draws a rectangle whose
// halves get the same mode at the release. One undo group "Select CP's";
// a cancel restores the selection.
//
// Move: as Select, except that a click on a selected half, or on any half
// while replacing (which then selects only it), moves the selected halves
// instead: both axes, Ctrl only horizontally, Alt only vertically; model
// halves slide parallel to the screen at the grabbed point's depth, texture
// halves follow the pointer in texture units. One group "Move CP's"; a
// cancel puts the points back.
//
// Surface Move (model viewports): the half under the pointer becomes the
// only selected one and follows the model's surface under the pointer;
// when its list has at least two complete control points, the layer's Use
// Control Points option is switched on after the move was recorded, so that
// undo and cancel switch it back. Group "Surface Move".
//
// Create: one half at the clicked surface point or texture coordinate.
// Dual Create: a complete pair; the other half comes from the mapping, and
// the user is asked first when it is off the texture (model side) or
// missing (texture side). Group "Create CP".

#include <cstdint>

#include "kernel/Point2f.h"
#include "kernel/Point2i.h"
#include "kernel/Point3f.h"
#include "tools/RubberBand.h"
#include "tools/Tool.h"

class ControlPointList;
class ModelViewport;

enum : uint16_t {
    kCursorMoveCtrlPts = 149,  // over a selected control point
    kCursorSelectCtrlPts = 152,
    kCursorCreateCtrlPts = 153,
};

// Undo group names.
enum : uint16_t {
    kUndoNameMoveCPs = 10758,
    kUndoNameSelectCPs = 10759,
    kUndoNameSurfaceMove = 10760,
    kUndoNameCreateCP = 10769,
};

// The selection mode of the modifiers (ControlPointList::SelectMode).
uint32_t ControlPointSelectMode(uint16_t modifiers);

// The layer, side and list a viewport's control-point tools work on; false
// without a layer.
bool ViewportControlPoints(Viewport* viewport, uint32_t& layer, uint32_t& side, ControlPointList*& list);

class ControlPointTool : public Tool {
  public:
    ControlPointTool(const char* name, const char* description);
    // Usable with a layer (texture viewports always).
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;

  private:
    const char* name;
    const char* description;
};

// Select and Move share the drag.
class SelectControlPointsTool : public ControlPointTool {
  public:
    SelectControlPointsTool();
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    // Drag state, public for tests.
    Point2i start;
    Point2i last;
    ControlPointList* list = nullptr;  // null outside a drag
    Viewport* dragView = nullptr;
    uint32_t side = 0;
    int32_t grabbed = -1;
    uint32_t mode = 0;
    uint8_t drawsRectangle = 1;  // 1: selection rectangle, 0: moving points
    bool allowHorizontal = true;
    bool allowVertical = true;

  protected:
    SelectControlPointsTool(const char* name, const char* description, bool moves);
    void EndDrag(bool cancelled);
    void StepMove(const Point2i& point);

    bool moves;
    RubberBandDrag band;
    Point3f up, right;     // model units per pixel at the grabbed point
    Point3f modelApplied;  // the model displacement applied so far
    Point2f textureApplied;
};

class MoveControlPointsTool : public SelectControlPointsTool {
  public:
    MoveControlPointsTool();
};

class SurfaceMoveTool : public ControlPointTool {
  public:
    SurfaceMoveTool();
    // Model viewports with a layer.
    bool CanUse(Viewport* viewport) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    ControlPointList* list = nullptr;
    ModelViewport* dragView = nullptr;
    uint32_t layer = 0;
    int32_t grabbed = -1;
    Point2i start;
    bool allowHorizontal = true;
    bool allowVertical = true;

  private:
    void Step(const Point2i& point);
};

class CreateControlPointsTool : public ControlPointTool {
  public:
    CreateControlPointsTool();
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;

  protected:
    CreateControlPointsTool(const char* name, const char* description, bool pairs);
    bool pairs;
};

class DualCreateControlPointsTool : public CreateControlPointsTool {
  public:
    DualCreateControlPointsTool();
    // Also needs the layer's mapping to be valid.
    bool CanUse(Viewport* viewport) override;
};

// The model point under a pixel: the picking ray against the model (both
// sides of the faces). False without a model or a hit.
bool ModelPointUnder(const ModelViewport& view, const Point2i& pixel, Point3f& hit);
