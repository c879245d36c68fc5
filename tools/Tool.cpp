/*
 * Supplies the do-nothing input handlers that tools override as needed, the cursor request they
 * share through one hook, and a usability test based on the viewport's layer.
 */
#include "tools/Tool.h"

#include "project/Project.h"
#include "project/Viewport.h"
#include "render/ModelViewport.h"

namespace {

ToolCursorHook gCursorHook = nullptr;
uint16_t gLastCursor = kCursorArrow;

}  // namespace

Tool::~Tool() = default;

void Tool::SetActive(bool value) {
    active = value ? 1 : 0;
}

void Tool::OnHover(Viewport*, const Point2i&, uint16_t) {}
void Tool::OnButtonDown(Viewport*, const Point2i&, uint16_t) {}
void Tool::OnDrag(Viewport*, const Point2i&, uint16_t) {}
void Tool::OnButtonUp(Viewport*, const Point2i&, uint16_t) {}
void Tool::OnCancel(Viewport*) {}

void SetToolCursor(uint16_t id) {
    // Stored before the hook test, so LastToolCursor reports the request even while no hook is
    // installed.
    gLastCursor = id;
    if (gCursorHook != nullptr) gCursorHook(id);
}

void SetToolCursorHook(ToolCursorHook hook) {
    gCursorHook = hook;
}

uint16_t LastToolCursor() {
    return gLastCursor;
}

bool UsableWithLayer(Viewport* viewport) {
    if (viewport == nullptr) return false;
    if (viewport->GetKind() == kTextureViewportKind) return true;
    // A viewport that is not a ModelViewport gives null here and is refused.
    auto* model = dynamic_cast<ModelViewport*>(viewport);
    return model != nullptr && TheProject().IsLayer(model->CurrentLayer());
}
