#pragma once

// The project's view hooks as far as the tool layer answers them: the
// viewport registry's redraws, invalidations and notifications, closing
// every viewport, and the active viewport's layer. The application's views
// derive from this class and add the windows and the panel.

#include "render/RenderViews.h"

class ToolViews : public RenderViews {
  public:
    void RedrawAllViewports() override;
    void InvalidateAllOfKind(uint32_t kind) override;
    void NotifyAllOfKind(uint32_t kind, uint32_t code) override;
    // Every viewport leaves the registry (the windows that host them are
    // the shell's to close); no viewport is active afterwards.
    void CloseAllViewports() override;
    bool GetActiveLayer(uint32_t& layer, uint32_t& kind) override;
};

// The active viewport's current layer and its kind; false when there is no
// active viewport or it shows no layer of the project.
bool ActiveViewportLayer(uint32_t& layer, uint32_t& kind);
