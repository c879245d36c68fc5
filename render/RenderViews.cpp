#include "render/RenderViews.h"

#include "render/LayerTextures.h"
#include "render/ModelViewport.h"
#include "render/StandIn.h"

void RenderViews::AddLayerRecord(uint32_t layer) {
    RenderCache::Get().AddLayerRecord(layer);
}

void RenderViews::RemoveLayerRecord(uint32_t layer) {
    RenderCache::Get().RemoveLayerRecord(layer);
}

void RenderViews::ClearLayerRecords() {
    // The project is emptied: the global lists showed its model.
    RenderCache::Get().ClearLayerRecords();
    RenderCache::Get().InvalidateLists(kInvalidateAll, kNoRenderLayer);
    StandInCache::Get().Forget();
}

void RenderViews::InvalidateLayerTexture(uint32_t layer) {
    RenderCache::Get().InvalidateLists(kInvalidateTexture, layer);
}

void RenderViews::InvalidateLists(uint32_t mask, uint32_t layer) {
    // The project's value for no layer becomes the renderer's own; other layer numbers pass
    // unchanged.
    RenderCache::Get().InvalidateLists(mask, layer == kNoLayerForLists ? kNoRenderLayer : layer);
}

void RenderViews::FaceSelectionChanged() {
    RenderCache::Get().InvalidateLists(kInvalidateWireframes, kNoRenderLayer);
}

void RenderViews::SetModelLightsDirty() {
    ModelViewport::MarkAllLightsDirty();
}

void RenderViews::GizmoChanged(uint32_t layer) {
    ModelViewport::LayerGeometryChanged(layer);
}

void RenderViews::ControlPointsChanged(uint32_t layer, uint32_t side, bool) {
    // Control points of a side other than 0 leave the model viewports alone. The unnamed flag is
    // ignored, so a mere selection change on side 0 is reported too.
    if (side == 0) ModelViewport::LayerGeometryChanged(layer);
}

void RenderViews::ResetModelCameras() {
    RenderCache::Get().InvalidateLists(kInvalidateAll, kNoRenderLayer);
    StandInCache::Get().Forget();
    ModelViewport::ForgetHomeCamera();
}
