#pragma once

// The live links' windows: the dialogs of Zap ("TolvikLink Output"), of New
// and Open with a pending link ("TolvikLink"), the global map dialog in link
// mode, "TolvikLink Status", and what the program does for the live-link
// host (a model sent by a link becomes a new project in a maximised window;
// the end of a conversation the user never took over ends the program).

#include <QString>

#include "plugin/host/LiveLinkHost.h"
#include "project/LinkZap.h"

class CMainFrame;
class COrvanaApp;
class QDialog;
class QWidget;

class LinkWindows final : public LinkUI, public LiveLinkHost::Shell {
  public:
    explicit LinkWindows(COrvanaApp& app);
    ~LinkWindows() override;

    // LinkUI.
    Output AskOutput(const String& hostName) override;
    Replace AskReplace(const String& hostName) override;
    bool RunMapDialog(const LinkMapOptions& options, int32_t& target, std::vector<String>& files) override;
    void HideApplication() override;
    void EndProgram() override;

    // LiveLinkHost::Shell.
    bool IsProjectOpen() override;
    void InstallModel(GeomObject* model, UVMesh* uvs) override;

    // "TolvikLink Status": the host names of the registered links.
    static void ShowLinkStatus(QWidget* parent);

    // A two-choice dialog (radio buttons "first" and "second", OK, Cancel).
    static QDialog* MakeChoiceDialog(QWidget* parent, const QString& caption, const QString& text,
                                     const QString& first, const QString& second, bool secondPreselected);

  private:
    COrvanaApp& app;
};
