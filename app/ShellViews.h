#pragma once

// The project's view hooks in the windowed program: what the tool layer
// and the renderer do, plus the model windows of the main frame.

#include "tools/ToolViews.h"

class CMainFrame;

class ShellViews : public ToolViews {
  public:
    void SetFrame(CMainFrame* value) { frame = value; }

    void CloseModelWindows() override;
    void OpenModelWindow() override;
    void CloseAllViewports() override;
    void FillWindowLayout(WindowLayout& layout) override;

    // The layers panel.
    void PanelReset() override;
    void PanelRebuild() override;
    void PanelRefreshRow(uint32_t layer) override;

    // Texture windows.
    bool HasTextureWindow(uint32_t layer) override;
    void TextureWindowOpened(uint32_t layer, bool projectLoading) override;
    void CloseTextureWindow(uint32_t layer) override;
    void NotifyTextureViewport(uint32_t layer, uint32_t code) override;
    void RedrawTextureViewport(uint32_t layer) override;
    // The layer's texture window rebuilds its control-point list (or only
    // its selection) and repaints its markers.
    void ControlPointsChanged(uint32_t layer, uint32_t side, bool selectionOnly) override;

  private:
    CMainFrame* frame = nullptr;
};
