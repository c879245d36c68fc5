/*
 * Runs the preferences command in a live shell, works the modal dialog with clicks and keys, then
 * checks what reached the preferences record, the hot key table and the viewports. RunDialog()
 * waits inside the command while a timer hands the open dialog to the test's callback, which has
 * to close it. Written() turns a record into bytes to compare before and after, and
 * CountingViewport counts repaints. The record is shared by the whole process, so it is reset to
 * defaults around each test.
 */
#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <map>
#include <tuple>

#include "ShellTestSupport.h"
#include "app/CHotKeyEdit.h"
#include "app/ColorSwatchButton.h"
#include "app/HotKeyPage.h"
#include "app/MainFrame.h"
#include "app/PreferencePages.h"
#include "app/PreferencesDialog.h"
#include "kernel/UIServices.h"
#include "project/Preferences.h"
#include "project/SettingsStore.h"
#include "project/Viewport.h"

namespace {

// A viewport that counts the repaints and notifications its window gets.
class CountingViewport : public Viewport, public ViewportHost {
  public:
    // The object is its own host, so what is sent to the viewport's window lands in the counters
    // below. It is registered for its whole lifetime; a test declares it before it runs the
    // dialog.
    explicit CountingViewport(uint32_t kind) : kind(kind) {
        host = this;
        AddViewport(this);
    }
    // Unregisters first, or a pointer to a dead stack object would stay registered after the test.
    ~CountingViewport() override { RemoveViewport(this); }
    uint32_t GetKind() const override { return kind; }
    void InvalidateHost() override { ++repaints; }
    bool HandleNotify(uint32_t code, uintptr_t) override {
        codes.push_back(code);
        return true;
    }
    int repaints = 0;
    // Codes in the order they came. The tests expect this to stay empty: a preference change
    // reaches a viewport as a repaint, not as a notification.
    std::vector<uint32_t> codes;

  private:
    uint32_t kind;
};

// Every value a record writes, by "group/name": two records are equal when
// they write the same bytes.
class RecordingStore : public SettingsStore {
  public:
    // Reads always miss, since this store only collects what is written to it.
    ReadResult ReadBinary(const char*, const char*, void*, uint32_t) override { return ReadResult::kMissing; }
    ReadResult ReadBinaryAnySize(const char*, const char*, std::vector<uint8_t>&, uint32_t) override {
        return ReadResult::kMissing;
    }
    bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) override {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies the bytes, as data belongs to the caller. A name written twice keeps only the
        // last value.
        values[std::string(group) + "/" + name].assign(bytes, bytes + size);
        return true;
    }
    std::map<std::string, std::vector<uint8_t>> values;
};

// The shortcuts of a table: a row without a key has none, whatever its flags.
std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> Shortcuts(const std::vector<HotKeyEntry>& rows) {
    std::vector<std::tuple<uint16_t, uint8_t, uint16_t>> out;
    // With key 0 the flags count as 0, so two keyless rows of one command are equal even if their
    // flags differ. The order of the rows still matters.
    for (const HotKeyEntry& row : rows) out.emplace_back(row.command, row.key ? row.keyFlags : 0, row.key);
    return out;
}

// Values that WritePreferences() does not write are not part of the comparison.
std::map<std::string, std::vector<uint8_t>> Written(const Preferences& p) {
    RecordingStore store;
    p.WritePreferences(store);
    return store.values;
}

class PreferencesDialogTest : public ShellTest {
  protected:
    void SetUp() override {
        // The remembered category outlives a dialog and decides which page opens first, so an
        // earlier test would otherwise change where this one starts.
        CPreferencesDlg::ForgetRememberedGroup();
        ThePreferences().SetDefaults(kPrefAllGroups);
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        frame->activateWindow();
        // Focus and key checks need an active window, so no test begins before the frame is one.
        ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    }

    void TearDown() override {
        ShellTest::TearDown();
        // Comes after the base has shut down, so the next test does not inherit this one's edits.
        ThePreferences().SetDefaults(kPrefAllGroups);
    }

    // Runs the command; act drives the dialog once it is on the screen and
    // must close it. True when act ran.
    bool RunDialog(const std::function<void(CPreferencesDlg&)>& act) {
        bool ran = false;
        // OnCommand() does not return until the dialog closes, so act has to run from a timer
        // inside the dialog's own event loop.
        auto* poll = new QTimer(frame);
        QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
            auto* dialog = qobject_cast<CPreferencesDlg*>(QApplication::activeModalWidget());
            // Not up yet: the timer tries again 20 ms later.
            if (dialog == nullptr || !dialog->isVisible()) return;
            // Stopped before act, which processes events itself; another tick would run act a
            // second time on the same dialog.
            poll->stop();
            EXPECT_TRUE(QTest::qWaitForWindowActive(dialog));
            // Set before act, so an act left early by a failed ASSERT counts as run; that failure
            // is reported on its own.
            ran = true;
            act(*dialog);
            // A failed ASSERT leaves only act, perhaps before it has closed the dialog. Without
            // the reject() the command would never return and the test would hang.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                dialog->reject();
            }
        });
        poll->start(20);
        // True after Cancel as well as after OK: it tells that the command was handled, not that
        // changes were kept.
        EXPECT_TRUE(frame->OnCommand(cmd::kPreferences));
        delete poll;
        return ran;
    }

    // Chooses a category with a mouse click on its item.
    static void ClickCategory(CPreferencesDlg& dialog, uint32_t group) {
        QTreeWidget* tree = dialog.Categories();
        QTreeWidgetItem* item = dialog.ItemOfGroup(group);
        ASSERT_NE(item, nullptr);
        // visualItemRect() is in viewport coordinates, so the click goes to the tree's viewport
        // and not to the tree.
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    }

    // A click on a radio button's circle (its middle may be past the text).
    static void ClickRadio(QAbstractButton* radio) {
        QTest::mouseClick(radio, Qt::LeftButton, {}, QPoint(8, radio->height() / 2));
    }

    // The category's item is selected in the tree.
    static bool IsChosen(CPreferencesDlg& dialog, uint32_t group) {
        // Asks the selection model because the selected and the current item can differ; a refused
        // page change has to put both back.
        QTreeWidget* tree = dialog.Categories();
        const int row = tree->indexOfTopLevelItem(dialog.ItemOfGroup(group));
        return tree->selectionModel()->isSelected(tree->model()->index(row, 0));
    }

    // Lets a modal colour dialog opened by the next action pick a colour.
    static void AnswerColorDialog(const QColor& color) {
        // Call this before the click that opens the chooser, as that click does not return until
        // the chooser closes. It fires once, without a retry. The colour is captured by value
        // because the caller's temporary is gone by then.
        QTimer::singleShot(50, [color] {
            auto* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(chooser, nullptr);
            chooser->setCurrentColor(color);
            chooser->accept();
        });
    }

    static void SaveShot(QWidget* w, const char* name) {
        QDir().mkpath(QString::fromUtf8(OV_ARTIFACT_DIR));
        w->grab().save(QString::fromUtf8(OV_ARTIFACT_DIR) + "/" + name + ".png");
    }

    // Belongs to the running app, so it is stale after Stop(); the restart test asks the new app
    // for its frame.
    CMainFrame* frame = nullptr;
};

TEST_F(PreferencesDialogTest, OkWithNothingChangedRepaintsEveryViewportAndReinstallsTheHotKeys) {
    CountingViewport model(kModelViewportKind);
    CountingViewport texture(kTextureViewportKind);
    const auto before = Written(ThePreferences());
    // A shortcut lost outside the table comes back only through a reinstall.
    QAction* newProject = frame->Action(cmd::kNewProject);
    newProject->setShortcut(QKeySequence());

    // Colors comes first because it is the page already open, which the check on the previous page
    // relies on.
    const uint16_t pages[] = {kPrefColors,    kPrefModelWindows, kPrefTextureWindows,
                              kPrefSelection, kPrefOpenGL,       kPrefHotKeys};
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        // With none remembered the first category is shown.
        ASSERT_NE(dialog.ShownPage(), nullptr);
        EXPECT_EQ(dialog.ShownPage()->Group(), uint32_t{kPrefColors});
        EXPECT_EQ(dialog.Categories()->topLevelItemCount(), 6);
        // Every page once, each window made on entry and gone on leaving.
        for (uint16_t group : pages) {
            QPointer<CPreferencePage> previous = dialog.ShownPage();
            ClickCategory(dialog, group);
            ASSERT_NE(dialog.ShownPage(), nullptr);
            EXPECT_EQ(dialog.ShownPage()->Group(), group);
            EXPECT_TRUE(IsChosen(dialog, group));
            // Clicking the category already shown need not replace its page. Each later click has
            // to destroy the page it leaves, which turns the QPointer null.
            if (group != kPrefColors) {
                EXPECT_TRUE(previous.isNull()) << group;
            }
            // The page sits inside the frame.
            EXPECT_TRUE(dialog.PageFrame()->geometry().contains(dialog.ShownPage()->geometry())) << group;
            SaveShot(&dialog, ("preferences-page-" + std::to_string(group)).c_str());
        }
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    }));
    EXPECT_EQ(Written(ThePreferences()), before);
    // One repaint each although no value changed, so OK repaints without looking for a difference.
    EXPECT_EQ(model.repaints, 1);
    EXPECT_EQ(texture.repaints, 1);
    EXPECT_TRUE(model.codes.empty());
    EXPECT_TRUE(texture.codes.empty());
    EXPECT_EQ(newProject->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_N));
    // Hot Keys was the last category clicked, so it is the one remembered.
    EXPECT_EQ(CPreferencesDlg::RememberedGroup(), uint32_t{kPrefHotKeys});
}

TEST_F(PreferencesDialogTest, AGizmoColourRepaintsModelWindowsWithoutTouchingTextureWindows) {
    CountingViewport model(kModelViewportKind);
    CountingViewport texture(kTextureViewportKind);
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        auto* colors = qobject_cast<CColorsPage*>(dialog.ShownPage());
        ASSERT_NE(colors, nullptr);
        ColorSwatchButton* gizmo = colors->Swatch(9);
        EXPECT_EQ(gizmo->ControlId(), 1083);
        QSignalSpy spy(gizmo, &ColorSwatchButton::Notified);
        AnswerColorDialog(QColor(0, 0, 255));
        QTest::mouseClick(gizmo, Qt::LeftButton);
        // The chooser has opened and closed by the time mouseClick() returns, so its single
        // notification is already here.
        ASSERT_EQ(spy.size(), 1);
        EXPECT_EQ(spy[0][0].toInt(), kSwatchNotifyCode);
        EXPECT_EQ(spy[0][1].toInt(), 1083);
        EXPECT_EQ(gizmo->Color(), QColor(0, 0, 255));
        // Enter in the page is the dialog's OK.
        QTest::keyClick(gizmo, Qt::Key_Return);
    }));
    // Channels 0 to 255 are stored as 0 to 1, so (0, 0, 255) becomes (0, 0, 1).
    EXPECT_EQ(ThePreferences().gizmoNormal, Point3f(0, 0, 1));
    // Assign repaints the model windows, the command then repaints both.
    EXPECT_EQ(model.repaints, 2);
    EXPECT_EQ(texture.repaints, 1);
    EXPECT_TRUE(texture.codes.empty());
}

TEST_F(PreferencesDialogTest, RestoreDefaultsResetsOnlyThePageShownAndCancelKeepsTheLiveRecordAndTable) {
    // Set on the live record so that the dialog opens with a colour other than the default: 0.2,
    // 0.4 and 0.6 times 255 give the 51, 102 and 153 expected on the first swatch.
    ThePreferences().background = Point3f(0.2f, 0.4f, 0.6f);
    const auto before = Written(ThePreferences());
    const auto table = app->HotKeys().Entries();
    CountingViewport model(kModelViewportKind);
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        // A shortcut edited on the Hot Keys page, committed when it is left.
        ClickCategory(dialog, kPrefHotKeys);
        auto* keys = qobject_cast<CHotKeysPage*>(dialog.ShownPage());
        ASSERT_NE(keys, nullptr);
        keys->Editor()->Field()->setFocus();
        // F7 goes to whichever command is selected when the page opens. Which one does not matter,
        // as the whole table is compared at the end.
        QTest::keyClick(keys->Editor()->Field(), Qt::Key_F7);

        ClickCategory(dialog, kPrefModelWindows);
        auto* windows = qobject_cast<CModelWindowsPage*>(dialog.ShownPage());
        ASSERT_NE(windows, nullptr);
        windows->ThicknessSlider()->setValue(7);

        ClickCategory(dialog, kPrefColors);
        auto* colors = qobject_cast<CColorsPage*>(dialog.ShownPage());
        ASSERT_NE(colors, nullptr);
        EXPECT_EQ(colors->Swatch(0)->Color(), QColor(51, 102, 153));
        QTest::mouseClick(dialog.RestoreButton(), Qt::LeftButton);
        EXPECT_EQ(colors->Swatch(0)->Color(), QColor(0, 0, 0));
        EXPECT_EQ(colors->Swatch(1)->Color(), QColor(191, 191, 191));

        // The other page kept its edit.
        ClickCategory(dialog, kPrefModelWindows);
        // The earlier page was destroyed when it was left, so the pointer is fetched again. The 7
        // therefore comes from what the dialog kept, not from the old slider.
        windows = qobject_cast<CModelWindowsPage*>(dialog.ShownPage());
        ASSERT_NE(windows, nullptr);
        EXPECT_EQ(windows->ThicknessSlider()->value(), 7);
        // Escape in the page is the dialog's Cancel.
        QTest::keyClick(windows->ThicknessSlider(), Qt::Key_Escape);
    }));
    EXPECT_EQ(Written(ThePreferences()), before);
    EXPECT_EQ(app->HotKeys().Entries(), table);
    // Cancel repaints nothing, unlike an OK without changes.
    EXPECT_EQ(model.repaints, 0);
}

TEST_F(PreferencesDialogTest, AKilobyteEntryThePageCannotStoreKeepsThePageAndTheDialog) {
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        ClickCategory(dialog, kPrefOpenGL);
        auto* page = qobject_cast<COpenGLPage*>(dialog.ShownPage());
        ASSERT_NE(page, nullptr);
        EXPECT_FALSE(page->KilobyteField()->isEnabled());
        ClickRadio(page->ModeRadio(1));
        EXPECT_TRUE(page->KilobyteField()->isEnabled());
        EXPECT_TRUE(page->KilobyteLabel()->isEnabled());
        // The kilobyte field and the dimension radios exclude each other: mode 1 enables the field
        // and greys out all six radios.
        for (int i = 0; i < 6; ++i) EXPECT_FALSE(page->DimensionRadio(i)->isEnabled()) << i;
        EXPECT_EQ(page->KilobyteField()->text(), "1024");

        struct Case {
            const char* text;
            const char* message;
            bool byOk;
        };
        // The two cases also cover both ways off the page, another category and OK. The second is
        // one past the limit: 4194304 * 1024 is exactly 2^32, which no longer fits in 32 bits,
        // while 4194303 * 1024 does.
        const Case refused[] = {
            {"12kb", "Please enter an unsigned integer.", false},
            {"4194304", "Please enter an integer between 0 and 4194303.", true},
        };
        for (const Case& c : refused) {
            ui->ClearPrompts();
            // Queued before the entry is submitted, because the message comes up, and needs its
            // answer, during that click.
            ui->AnswerMessage(kDlgResultOK);
            page->KilobyteField()->setFocus();
            // Without the selection the keys would be added to the text already in the field.
            page->KilobyteField()->selectAll();
            QTest::keyClicks(page->KilobyteField(), c.text);
            if (c.byOk) {
                QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
            } else {
                ClickCategory(dialog, kPrefColors);
            }
            ASSERT_EQ(ui->Prompts().size(), 1u) << c.text;
            EXPECT_EQ(ui->Prompts()[0].text, c.message);
            EXPECT_TRUE(dialog.isVisible());
            // The same page object, not a new one with the same group: the entry is checked before
            // the page is destroyed.
            EXPECT_EQ(dialog.ShownPage(), page) << c.text;
            EXPECT_EQ(dialog.Categories()->currentItem(), dialog.ItemOfGroup(kPrefOpenGL));
            EXPECT_TRUE(IsChosen(dialog, kPrefOpenGL));
            // The mouse click had moved the selection to Colors, so the refusal has to take it
            // back.
            EXPECT_FALSE(IsChosen(dialog, kPrefColors));
            EXPECT_EQ(dialog.focusWidget(), page->KilobyteField());
        }
        SaveShot(&dialog, "preferences-opengl-memory");
        page->KilobyteField()->selectAll();
        QTest::keyClicks(page->KilobyteField(), "2048");
        QTest::keyClick(page->KilobyteField(), Qt::Key_Enter);
    }));
    EXPECT_EQ(ThePreferences().textureMemoryMode, 1);
    // Entered in kilobytes, stored in bytes: 2048 * 1024 = 2097152.
    EXPECT_EQ(ThePreferences().maxMemory, 2097152u);

    // The dialog opens on the category shown last.
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        ASSERT_NE(dialog.ShownPage(), nullptr);
        EXPECT_EQ(dialog.ShownPage()->Group(), uint32_t{kPrefOpenGL});
        dialog.CancelButton()->click();
    }));
}

TEST_F(PreferencesDialogTest, DimensionRadiosStopAtTheOpenGLMaximum) {
    // The limit is static and shared by later tests, so it is put back at the end. An ASSERT that
    // fails in the callback leaves only the callback, so the restore still runs.
    const uint16_t measured = Preferences::GLMaxTextureSize();
    Preferences::SetGLMaxTextureSize(1024);
    ThePreferences().maxDimension = 1024;
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        ClickCategory(dialog, kPrefOpenGL);
        auto* page = qobject_cast<COpenGLPage*>(dialog.ShownPage());
        ASSERT_NE(page, nullptr);
        // Radio 4 stands for 1024, the maximum set above, and is still allowed; radio 5 lies
        // beyond it.
        EXPECT_TRUE(page->DimensionRadio(4)->isChecked());
        EXPECT_TRUE(page->DimensionRadio(4)->isEnabled());
        EXPECT_FALSE(page->DimensionRadio(5)->isEnabled());
        ClickRadio(page->ModeRadio(1));
        EXPECT_FALSE(page->DimensionRadio(5)->isEnabled());
        ClickRadio(page->ModeRadio(0));
        // Returning to mode 0 enables the radios again, but only up to the maximum, not the whole
        // row.
        EXPECT_FALSE(page->DimensionRadio(5)->isEnabled());
        EXPECT_FALSE(page->KilobyteField()->isEnabled());
        ClickRadio(page->DimensionRadio(3));
        EXPECT_TRUE(page->DimensionRadio(3)->isChecked());
        SaveShot(&dialog, "preferences-opengl-1024");
        dialog.OkButton()->click();
    }));
    // Radio 3 stands for 512.
    EXPECT_EQ(ThePreferences().maxDimension, 512);
    Preferences::SetGLMaxTextureSize(measured);
}

TEST_F(PreferencesDialogTest, AnEditSurvivesARestartWithTheSameRecordAndTable) {
    EXPECT_TRUE(RunDialog([&](CPreferencesDlg& dialog) {
        ClickCategory(dialog, kPrefTextureWindows);
        auto* texture = qobject_cast<CTextureWindowsPage*>(dialog.ShownPage());
        ASSERT_NE(texture, nullptr);
        texture->SizeSlider()->setValue(5);
        ClickRadio(texture->StyleRadio(2));
        ClickCategory(dialog, kPrefModelWindows);
        auto* model = qobject_cast<CModelWindowsPage*>(dialog.ShownPage());
        ASSERT_NE(model, nullptr);
        EXPECT_TRUE(model->SimplifyBox()->isChecked());  // on by default
        // Clicks near the left edge, on the box itself, since the widget's middle may lie past its
        // text.
        QTest::mouseClick(model->SimplifyBox(), Qt::LeftButton, {},
                          QPoint(6, model->SimplifyBox()->height() / 2));
        EXPECT_FALSE(model->SimplifyBox()->isChecked());
        ClickCategory(dialog, kPrefSelection);
        auto* selection = qobject_cast<CFaceSelectionPage*>(dialog.ShownPage());
        ASSERT_NE(selection, nullptr);
        ClickRadio(selection->Radio(1));
        ClickCategory(dialog, kPrefHotKeys);
        auto* keys = qobject_cast<CHotKeysPage*>(dialog.ShownPage());
        ASSERT_NE(keys, nullptr);
        CHotKeyPage* editor = keys->Editor();
        const auto found = editor->Commands()->findItems("Save Project", Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        editor->Commands()->setCurrentItem(found[0]);
        editor->Field()->setFocus();
        QTest::keyClick(editor->Field(), Qt::Key_F7);
        QTest::mouseClick(dialog.OkButton(), Qt::LeftButton);
    }));
    EXPECT_EQ(ThePreferences().texturePointSize, 5.0f);
    EXPECT_EQ(ThePreferences().textureCtrlPtStyle, 2);
    EXPECT_EQ(ThePreferences().simplifyWhileMoving, 0);
    // Radio 1 stores 0 here, while the style radio above stores its own index, 2.
    EXPECT_EQ(ThePreferences().selectInside, 0);
    EXPECT_EQ(frame->Action(cmd::kSaveProject)->text(), "&Save Project\tF7");
    // Both are copied before Stop(), since the table is reached through the running app.
    const auto record = Written(ThePreferences());
    const auto table = app->HotKeys().Entries();

    Stop();
    // Clears the record in memory, so the edited values can only return through what Start()
    // loads. The mask spares the OpenGL group, so for that group a match shows only that the
    // restart left it the same.
    ThePreferences().SetDefaults(kPrefAllGroups & ~kPrefOpenGL);
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ui->Prompts().empty());
    EXPECT_EQ(Written(ThePreferences()), record);
    // Compared through Shortcuts() because the flags of a row without a key may differ after the
    // restart without changing any shortcut.
    EXPECT_EQ(Shortcuts(app->HotKeys().Entries()), Shortcuts(table));
    EXPECT_EQ(app->MainFrame()->Action(cmd::kSaveProject)->text(), "&Save Project\tF7");
}

}  // namespace
