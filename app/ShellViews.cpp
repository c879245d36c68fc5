#include "app/ShellViews.h"

#include "app/LayersPanel.h"
#include "app/MainFrame.h"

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
    if (frame != nullptr) frame->CloseModelWindows();
    ToolViews::CloseAllViewports();
}

void ShellViews::PanelReset() {
    if (CProjectView* panel = CProjectView::Instance()) panel->Reset();
}

void ShellViews::PanelRebuild() {
    if (CProjectView* panel = CProjectView::Instance()) panel->Rebuild(panel->Current());
}

void ShellViews::PanelRefreshRow(uint32_t layer) {
    if (CProjectView* panel = CProjectView::Instance()) panel->RefreshRow(layer);
}
