#pragma once

// The project's view hooks as far as the renderer answers them: the per-layer
// render records and their display lists follow the layers, and changes of
// textures, faces and lights reach the caches and the model viewports. The
// application's views derive from this class and add the windows and the
// panel; a headless program installs it as it is.

#include "project/ProjectViews.h"

class RenderViews : public ProjectViews {
  public:
    void AddLayerRecord(uint32_t layer) override;
    void RemoveLayerRecord(uint32_t layer) override;
    void ClearLayerRecords() override;
    void InvalidateLayerTexture(uint32_t layer) override;
    void InvalidateLists(uint32_t mask, uint32_t layer) override;
    void FaceSelectionChanged() override;
    void SetModelLightsDirty() override;
    void GizmoChanged(uint32_t layer) override;
    void ControlPointsChanged(uint32_t layer, uint32_t side, bool selectionOnly) override;
    // A new model: every list shows the old one, and the home camera framed it.
    void ResetModelCameras() override;
};
