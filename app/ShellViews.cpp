#include "app/ShellViews.h"

#include "app/MainFrame.h"

void ShellViews::CloseModelWindows() {
    if (frame != nullptr) frame->CloseModelWindows();
}

void ShellViews::OpenModelWindow() {
    if (frame != nullptr) frame->NewModelWindow();
}

void ShellViews::CloseAllViewports() {
    if (frame != nullptr) frame->CloseModelWindows();
    ToolViews::CloseAllViewports();
}
