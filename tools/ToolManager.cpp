/*
 * Keeps the owned tools as pairs of ID and pointer and switches between them. Execute and the
 * first viewport activation both go through SetCurrentTool, which keeps the tools' active flags in
 * step with currentTool. An ID without a tool falls through to CommandGroup.
 */
#include "tools/ToolManager.h"

#include "project/Viewport.h"
#include "tools/Tools.h"

uint32_t DefaultToolOfKind(uint32_t kind) {
    return kind == kTextureViewportKind ? kToolPan : kToolRotate;
}

ToolManager::ToolManager() = default;

ToolManager::~ToolManager() {
    for (auto& entry : tools) delete entry.second;
}

void ToolManager::AddTool(uint32_t id, Tool* tool) {
    if (tool != nullptr) tools.emplace_back(id, tool);
}

Tool* ToolManager::FindTool(uint32_t id) const {
    // With a repeated ID the tool registered first is found; the later one is still owned and
    // deleted.
    for (const auto& entry : tools)
        if (entry.first == id) return entry.second;
    return nullptr;
}

uint32_t ToolManager::FindToolId(const Tool* tool) const {
    for (const auto& entry : tools)
        if (entry.second == tool) return entry.first;
    return 0;
}

void ToolManager::SetCurrentTool(Tool* tool) {
    if (tool == currentTool) return;
    if (currentTool != nullptr) currentTool->SetActive(false);
    currentTool = tool;
    if (currentTool != nullptr) currentTool->SetActive(true);
}

void ToolManager::ChooseDefaultTool(uint32_t kind) {
    // When the default tool is not registered, FindTool gives null, the manager stays without a
    // current tool and the next call tries again.
    if (currentTool == nullptr) SetCurrentTool(FindTool(DefaultToolOfKind(kind)));
}

void ToolManager::Execute(uint32_t id, uint32_t argument) {
    if (Tool* tool = FindTool(id)) {
        SetCurrentTool(tool);
        return;
    }
    CommandGroup::Execute(id, argument);
}

bool ToolManager::GetState(uint32_t id) {
    if (FindTool(id) != nullptr) return AnyViewport();
    return CommandGroup::GetState(id);
}

void ToolManager::GetName(uint32_t id, String& out) {
    if (Tool* tool = FindTool(id)) {
        tool->GetName(ActiveViewport(), out);
        return;
    }
    CommandGroup::GetName(id, out);
}

void ToolManager::GetDescription(uint32_t id, uint16_t modifiers, String& out) {
    if (Tool* tool = FindTool(id)) {
        tool->GetDescription(ActiveViewport(), modifiers, out);
        return;
    }
    CommandGroup::GetDescription(id, modifiers, out);
}

ToolManager& TheToolManager() {
    static ToolManager manager;
    // Runs once, after manager is constructed. The tools are added to manager directly, because
    // calling TheToolManager here would re-enter this initialisation; the hook's lambda calls it
    // only when it is run.
    static const bool filled = [] {
        RegisterProgramTools(manager);
        SetViewportActivationHook([](uint32_t kind) { TheToolManager().ChooseDefaultTool(kind); });
        return true;
    }();
    (void)filled;
    return manager;
}
