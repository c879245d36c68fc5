/*
 * Passes the tool layer's view requests on to the main frame, its texture windows and the layers
 * panel. Requests for windows go through the frame pointer, which starts out null, so until
 * SetFrame supplies a frame they do nothing or answer false. The panel requests look up the
 * panel's instance on each call and do not need the frame. Closing all viewports and changing
 * control points also run the ToolViews version, with or without a frame.
 */
#include "app/ShellViews.h"

#include "app/LayersPanel.h"
#include "app/MainFrame.h"
#include "app/TextureWindow.h"
#include "project/Viewport.h"
#include "render/ModelViewport.h"

void ShellViews::CloseModelWindows() {
    if (frame != nullptr) frame->CloseModelWindows();
}

void ShellViews::OpenModelWindow() {
    if (frame != nullptr) frame->NewModelWindow();
}

void ShellViews::FillWindowLayout(WindowLayout& layout) {
    if (frame != nullptr) frame->FillWindowLayout(layout);
}

void ShellViews::CloseAllViewports() {
    if (frame != nullptr) {
        frame->CloseModelWindows();
        frame->CloseTextureWindows();
    }
    ToolViews::CloseAllViewports();
}

void ShellViews::PanelReset() {
    if (CProjectView* panel = CProjectView::Instance()) panel->Reset();
}

void ShellViews::PanelRebuild() {
    // Current() is evaluated before Rebuild starts, so the panel gets back the value it held until
    // then.
    if (CProjectView* panel = CProjectView::Instance()) panel->Rebuild(panel->Current());
}

void ShellViews::PanelRefreshRow(uint32_t layer) {
    if (CProjectView* panel = CProjectView::Instance()) panel->RefreshRow(layer);
}

bool ShellViews::HasTextureWindow(uint32_t layer) {
    return frame != nullptr && frame->TextureWindowFor(layer) != nullptr;
}

void ShellViews::TextureWindowOpened(uint32_t layer, bool projectLoading) {
    if (frame != nullptr) frame->TextureWindowOpened(layer, projectLoading);
}

void ShellViews::CloseTextureWindow(uint32_t layer) {
    if (frame != nullptr) frame->CloseTextureWindowForReload(layer);
}

void ShellViews::NotifyTextureViewport(uint32_t layer, uint32_t code) {
    if (CTextureWindow* window = frame != nullptr ? frame->TextureWindowFor(layer) : nullptr)
        NotifyViewport(&window->Viewport(), code);
}

void ShellViews::RedrawTextureViewport(uint32_t layer) {
    if (CTextureWindow* window = frame != nullptr ? frame->TextureWindowFor(layer) : nullptr)
        InvalidateViewport(&window->Viewport());
}

void ShellViews::ControlPointsChanged(uint32_t layer, uint32_t side, bool selectionOnly) {
    ToolViews::ControlPointsChanged(layer, side, selectionOnly);
    // The model forms showing the layer keep their control-point lists.
    for (ModelViewport* view : ModelViewport::All())
        if (view->CurrentLayer() == layer)
            NotifyViewport(view, selectionOnly ? kNotifyControlPointSelection : kNotifyControlPoints);
    if (CTextureWindow* window = frame != nullptr ? frame->TextureWindowFor(layer) : nullptr) {
        NotifyViewport(&window->Viewport(),
                       selectionOnly ? kNotifyControlPointSelection : kNotifyControlPoints);
        // The form answers the notification by refilling its list, which paints no markers, so the
        // display is invalidated separately.
        InvalidateViewport(&window->Viewport());
    }
}
