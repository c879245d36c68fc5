#pragma once

// The one tool manager: it owns one instance of every tool, keeps the
// current tool, and answers for the tool IDs as a command group. It also
// gives the program its first current tool: the first viewport that
// activates chooses the default tool of its kind (rotate for model
// viewports, pan for texture viewports); later activations keep it.

#include <cstdint>
#include <utility>
#include <vector>

#include "tools/CommandGroup.h"
#include "tools/Tool.h"

// Tool IDs.
enum : uint32_t {
    kToolSelectCtrlPts = 0x9000,
    kToolCreateCtrlPts = 0x9001,
    kToolDualCreateCtrlPts = 0x9002,
    kToolMoveCtrlPts = 0x9003,
    kToolSurfaceMove = 0x9004,
    kToolZoom = 0x9010,
    kToolPan = 0x9011,
    kToolRotate = 0x9012,
    kToolTruck = 0x9013,
    kToolScaleGizmo = 0x9020,
    kToolMoveGizmo = 0x9021,
    kToolRotateGizmo = 0x9022,
    kToolSelectFaces = 0x9030,
    kToolSelectSubObjects = 0x9031,
    kToolEraser = 0x9150,
    kToolPaintbrush = 0x9151,
};

// The default tool of a viewport kind.
uint32_t DefaultToolOfKind(uint32_t kind);

class ToolManager : public CommandGroup {
  public:
    // Empty: no tools, no current tool. TheToolManager() fills itself with
    // the program's tools.
    ToolManager();
    ~ToolManager() override;  // destroys the tools
    ToolManager(const ToolManager&) = delete;
    ToolManager& operator=(const ToolManager&) = delete;

    // Appends a tool (owned from then on) under its command ID.
    void AddTool(uint32_t id, Tool* tool);
    Tool* FindTool(uint32_t id) const;
    // The ID under which the tool is registered, 0 when it is not.
    uint32_t FindToolId(const Tool* tool) const;

    // The old tool is told SetActive(false), the new one SetActive(true);
    // the same tool again does nothing.
    void SetCurrentTool(Tool* tool);
    Tool* CurrentTool() const { return currentTool; }

    // A first current tool for a viewport of this kind, when there is none.
    void ChooseDefaultTool(uint32_t kind);

    // CommandGroup: a tool ID makes that tool current (even when it cannot
    // be used in the active viewport); it is enabled while any viewport
    // exists; name and description come from the tool for the active
    // viewport. Other IDs are answered as by the base.
    void Execute(uint32_t id, uint32_t argument) override;
    bool GetState(uint32_t id) override;
    void GetName(uint32_t id, String& out) override;
    void GetDescription(uint32_t id, uint16_t modifiers, String& out) override;

    Tool* currentTool = nullptr;
    std::vector<std::pair<uint32_t, Tool*>> tools;  // registration order
};

// The program's tool manager, with every tool of the program registered in
// order; created on first use. It installs the viewport activation hook.
ToolManager& TheToolManager();
