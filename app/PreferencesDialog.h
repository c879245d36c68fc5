#pragma once

// The "Preferences" dialog: the categories at the left, the page of the
// chosen one in the frame at the right, "Restore Defaults", OK and Cancel.
// It edits working copies only: the caller decides what OK means.
//
// Leaving a page stores it first; when the page refuses, the category does
// not change and OK does not close the dialog. The category last shown is
// remembered for the rest of the run and chosen again the next time.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

#include "project/Preferences.h"
#include "shell/HotKeyTable.h"

class CPreferencePage;
class HotKeyTable;
class QFrame;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CPreferencesDlg : public QDialog {
    Q_OBJECT
  public:
    CPreferencesDlg(Preferences& working, std::vector<HotKeyEntry>& rows, QWidget* parent = nullptr);
    ~CPreferencesDlg() override;

    // The window of the page shown, or null.
    CPreferencePage* ShownPage() const { return shown; }
    QTreeWidget* Categories() const { return tree; }
    QFrame* PageFrame() const { return frame; }
    QPushButton* RestoreButton() const { return restore; }
    QPushButton* OkButton() const { return ok; }
    QPushButton* CancelButton() const { return cancel; }
    // The tree item of a group (kPref*), or null.
    QTreeWidgetItem* ItemOfGroup(uint32_t group) const;

    // The group shown last in this run; 0 when none has been.
    static uint32_t RememberedGroup();
    static void ForgetRememberedGroup();

    // Stores the shown page and destroys its window; false (and nothing
    // destroyed) when the page refuses. Called before the selection moves.
    bool LeavePage();

  public slots:
    void accept() override;
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    struct Page;
    void ShowPage(QTreeWidgetItem* item);
    CPreferencePage* MakeWindow(const Page& page, QWidget* parent);
    void RestoreDefaults();

    Preferences& working;
    std::vector<HotKeyEntry>& rows;
    std::vector<Page> pages;
    QTreeWidget* tree = nullptr;
    QFrame* frame = nullptr;
    QPushButton* restore = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    CPreferencePage* shown = nullptr;
};

// The "Preferences" command: runs the dialog on copies of the live record
// and of the hot-key table; OK hands both over and repaints every viewport,
// Cancel drops them. True when the user pressed OK.
bool RunPreferencesCommand(QWidget* parent, HotKeyTable& table);
