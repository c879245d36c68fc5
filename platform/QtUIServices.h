#pragma once

// The user-interface services of the windowed program: message boxes with
// the four button sets and icons, Qt file dialogs built from a
// FileDialogRequest, a nesting wait cursor and the main window. Needs a
// QApplication.

#include <QPointer>

#include "kernel/UIServices.h"

class QWidget;
class QFileDialog;
class QMessageBox;

class QtUIServices final : public UIServices {
  public:
    QtUIServices() = default;
    ~QtUIServices() override;

    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override;
    bool FileDialog(FileDialogRequest& request, std::string& path) override;
    void BeginWaitCursor() override;
    void EndWaitCursor() override;
    void* GetAppWindow() override { return mainWindow.data(); }

    // The window that dialogs are parented to; may be null.
    void SetMainWindow(QWidget* window) { mainWindow = window; }
    QWidget* MainWindow() const { return mainWindow.data(); }
    int WaitDepth() const { return waitDepth; }

    // Set up the boxes and dialogs without running them (tests inspect them;
    // the caller owns the result).
    static QMessageBox* MakeMessageBox(const std::string& text, const std::string& caption, uint16_t flags,
                                       QWidget* parent);
    static QFileDialog* MakeFileDialog(const FileDialogRequest& request, QWidget* parent);
    // The kernel's result of a box's clicked standard button.
    static uint16_t ResultOfButton(int standardButton, uint16_t flags);

    // Called with each box or dialog just before it runs (tests answer it
    // with real input); may be empty.
    static void SetBeforeExec(void (*hook)(QWidget* dialog));

  private:
    QPointer<QWidget> mainWindow;
    int waitDepth = 0;
};
