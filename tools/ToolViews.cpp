/*
 * Passes the project's view requests on to the viewport registry's free functions, and finds the
 * active viewport's layer for the GetActiveLayer hook and for direct callers alike.
 */
#include "tools/ToolViews.h"

#include "project/Project.h"
#include "project/Viewport.h"
#include "render/ModelViewport.h"
#include "tools/TextureViewport.h"

void ToolViews::RedrawAllViewports() {
    InvalidateAllOfKind(kModelViewportKind);
    InvalidateAllOfKind(kTextureViewportKind);
}

void ToolViews::InvalidateAllOfKind(uint32_t kind) {
    ::InvalidateAllOfKind(kind);
}

void ToolViews::NotifyAllOfKind(uint32_t kind, uint32_t code) {
    ::NotifyAllOfKind(kind, code);
}

void ToolViews::CloseAllViewports() {
    for (uint32_t kind : {kModelViewportKind, kTextureViewportKind}) {
        // The loop walks its own copy, because RemoveViewport changes the registry while it runs.
        const std::vector<Viewport*> list = ViewportList(kind);
        for (Viewport* v : list) RemoveViewport(v);
    }
}

bool ToolViews::GetActiveLayer(uint32_t& layer, uint32_t& kind) {
    return ActiveViewportLayer(layer, kind);
}

bool ActiveViewportLayer(uint32_t& layer, uint32_t& kind) {
    Viewport* active = ActiveViewport();
    if (active == nullptr) return false;
    // A viewport of neither class below leaves this value in place for the IsLayer test.
    uint32_t index = LayerObserver::kNoLayer;
    if (auto* model = dynamic_cast<ModelViewport*>(active))
        index = model->CurrentLayer();
    else if (auto* texture = dynamic_cast<TextureViewport*>(active))
        index = texture->layerIndex;
    // The outputs are written only past this test, so a false return leaves the caller's values
    // alone.
    if (!TheProject().IsLayer(index)) return false;
    layer = index;
    kind = active->GetKind();
    return true;
}
