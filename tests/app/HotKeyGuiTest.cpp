/*
 * Runs the whole application against a test settings store and checks that the shortcut table, the
 * menu texts, the QAction shortcuts and real key presses agree. A test edits the table through
 * SetShortcut, or starts from the stored or default rows, and then reads the actions of the main
 * frame or the tool manager's current tool. Tests about storage call Stop before they look at the
 * settings, because they check what exit has written. Tests that send shortcut keys first wait
 * until the frame is the active window, since Qt fires window shortcuts only there.
 */
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QStatusBar>
#include <QTest>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/HotKeyAccelerators.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "kernel/UIServices.h"
#include "mapping/Gizmo.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "tools/ToolManager.h"

namespace {

QString Sample() {
    return QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp";
}

uint32_t CurrentToolId() {
    return TheToolManager().FindToolId(TheToolManager().CurrentTool());
}

// Changes a command's key by copying the rows, editing those that match and handing the full set
// back to the table. A command that has no row leaves the rows as they were; no row is added for
// it.
void SetShortcut(HotKeyTable& table, uint16_t command, uint8_t keyFlags, uint16_t key) {
    auto rows = table.CopyEntries();
    for (HotKeyEntry& row : rows) {
        if (row.command == command) {
            row.keyFlags = keyFlags;
            row.key = key;
        }
    }
    table.ReplaceEntries(rows);
}

}  // namespace

TEST_F(ShellTest, MenusShowTheShortcutsAfterATabAndLoseThemWithTheShortcut) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(frame->Action(cmd::kNewProject)->text(), "&New Project\tCtrl+N");
    ASSERT_TRUE(app->OpenDocumentFile(Sample()));
    Pump();
    frame->UpdateCommandUI();
    QAction* undo = frame->Action(cmd::kUndo);
    // The name of the step comes from the undo manager, so the expected text is built from it
    // instead of being fixed here. The frame appends a tab and the shortcut.
    const QString undoText = QString::fromUtf8(TheUndoManager().GetMenuText(kCmdUndo).CStr());
    EXPECT_EQ(undo->text(), undoText + "\tCtrl+Z");
    // section('\t', 1) keeps what follows the tab, so this check holds whatever Redo is called at
    // this point.
    EXPECT_EQ(frame->Action(cmd::kRedo)->text().section('\t', 1), "Ctrl+Shift+Z");
    EXPECT_EQ(undo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Z));
    EXPECT_EQ(frame->Action(cmd::kSaveProject)->text(), "&Save Project\tCtrl+S");

    // The File menu as the user sees it, shortcuts right-aligned.
    QMenu* file = nullptr;
    // The menu is looked up by its title, ampersand included; a changed mnemonic leaves the
    // pointer null and stops the test below.
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == "&File") file = a->menu();
    ASSERT_NE(file, nullptr);
    // popup returns at once, where exec would block the test until the menu closes. Pump then lets
    // the menu be painted before it is grabbed.
    file->popup(frame->mapToGlobal(QPoint(10, 10)));
    Pump();
    QDir().mkpath(QString::fromUtf8(OV_ARTIFACT_DIR));
    EXPECT_TRUE(file->grab().save(QString::fromUtf8(OV_ARTIFACT_DIR) + "/hotkeys-file-menu.png"));
    file->hide();

    // A row whose key is 0 means no shortcut: the text loses the tab as well as the key name, and
    // the action's shortcut becomes empty.
    SetShortcut(app->HotKeys(), uint16_t(cmd::kUndo), 2, 0);
    frame->UpdateCommandUI();
    EXPECT_EQ(undo->text(), undoText);
    EXPECT_TRUE(undo->shortcut().isEmpty());

    // A character row with Alt is shown by its character.
    SetShortcut(app->HotKeys(), uint16_t(cmd::kSaveProject), HotKeyFlags::kAlt | 2, 'q');
    // No UpdateCommandUI or Pump comes in between, so the action has to be up to date once the
    // table is replaced. The text keeps the row's lower-case q, while the shortcut is the plain
    // key Q with Alt.
    EXPECT_EQ(frame->Action(cmd::kSaveProject)->text(), "&Save Project\tAlt+q");
    EXPECT_EQ(frame->Action(cmd::kSaveProject)->shortcut(), QKeySequence(Qt::ALT | Qt::Key_Q));
}

TEST_F(ShellTest, SingleKeyToolShortcutsFireInTheFrameButNotInATextField) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(app->OpenDocumentFile(Sample()));
    Pump();
    CMainFrame* frame = app->MainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));

    QWidget* target = frame->MdiArea();
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Z);
    EXPECT_EQ(CurrentToolId(), uint32_t(kToolZoom));
    QTest::keyClick(target, Qt::Key_P);
    EXPECT_EQ(CurrentToolId(), uint32_t(kToolPan));

    // A text field in the frame takes the key itself.
    auto* field = new QLineEdit(frame);
    // The field has to live inside the frame, because a field in a window of its own would not
    // compete with the frame's shortcuts.
    frame->statusBar()->addWidget(field);
    field->show();
    field->setFocus();
    Pump();
    QTest::keyClick(field, Qt::Key_Z);
    QTest::keyClick(field, Qt::Key_R);
    EXPECT_EQ(field->text(), "zr");
    // Z and R select Zoom and Rotate when the focus is elsewhere, so Pan, chosen before the field
    // took the focus, proves that neither shortcut fired.
    EXPECT_EQ(CurrentToolId(), uint32_t(kToolPan));
    // Del deletes in the field, not the control points.
    QTest::keyClick(field, Qt::Key_Left);
    // The cursor stood after "zr"; Left put it before the r, so Delete removes the r and "z"
    // remains.
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->text(), "z");
}

TEST_F(ShellTest, HotKeysSurviveARestartAndAreWrittenOnlyWithThePreferences) {
    ASSERT_TRUE(Start());
    SetShortcut(app->HotKeys(), uint16_t(cmd::kSaveProject), 0x0F, 'S');
    SetShortcut(app->HotKeys(), uint16_t(kToolPan), 0, 0);
    // Copied while the application still runs, to compare with what the next start loads.
    const auto rows = app->HotKeys().CopyEntries();
    Stop();
    {
        QSettings raw(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
        // 154 bytes, against 161 for the untouched table in the next test: the Pan row, left
        // without a key, takes no room in the store.
        EXPECT_EQ(raw.value("Settings/Hot Keys/Table").toByteArray().size(), 22 * 7);
    }
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->HotKeys().Entries(), rows);
    EXPECT_EQ(app->MainFrame()->Action(cmd::kSaveProject)->text(), "&Save Project\tCtrl+Shift+S");
    EXPECT_TRUE(ui->Prompts().empty());
    Stop();

    // A damaged table: a string where the bytes belong. The message shows
    // once and the defaults stay.
    {
        QSettings raw(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
        // The enclosing block matters: QSettings writes pending changes when it is destroyed, so
        // the text is in the store before Start reads it.
        raw.setValue("Settings/Hot Keys/Table", QStringLiteral("garbage"));
    }
    // The answer is queued before Start because the message comes up during startup, when the test
    // has no chance to reply.
    ui->AnswerMessage(kDlgResultOK);
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->HotKeys().Entries(), HotKeyTable::DefaultEntries());
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_EQ(ui->Prompts()[0].text, ResText(1056));
}

TEST_F(ShellTest, AnEmptyStoreGivesTheDefaultsAndExitWritesEveryPreferenceAndTheTable) {
    ASSERT_TRUE(Start());
    EXPECT_TRUE(ui->Prompts().empty());
    EXPECT_EQ(app->HotKeys().Entries(), HotKeyTable::DefaultEntries());
    Stop();
    QSettings raw(QString::fromStdString(SettingsFile()), QSettings::NativeFormat);
    int preferences = 0;
    for (const char* group :
         {"Colors", "Model Windows", "Texture Windows", "OpenGL", "Selection", "Paintbrush"}) {
        raw.beginGroup(QStringLiteral("Settings/") + group);
        // childKeys counts the keys directly in the open group, so endGroup has to follow before
        // the next full group path is opened.
        preferences += int(raw.childKeys().size());
        raw.endGroup();
    }
    EXPECT_EQ(preferences, 29);
    EXPECT_EQ(raw.value("Settings/Hot Keys/Table").toByteArray().size(), 23 * 7);
}

// No document is opened here, so the tool keys must work from the actions the frame has right
// after startup.
TEST_F(ShellTest, ToolShortcutsAreLiveWithoutAProject) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    EXPECT_EQ(frame->Action(kToolZoom)->shortcut(), QKeySequence(Qt::Key_Z));
    frame->MdiArea()->setFocus();
    QTest::keyClick(frame->MdiArea(), Qt::Key_R);
    EXPECT_EQ(CurrentToolId(), uint32_t(kToolRotate));
    QTest::keyClick(frame->MdiArea(), Qt::Key_Z);
    EXPECT_EQ(CurrentToolId(), uint32_t(kToolZoom));
}

TEST_F(ShellTest, UndoAndRedoMenuTextsNameTheGizmoDragWithTheirShortcuts) {
    ASSERT_TRUE(Start());
    ASSERT_TRUE(app->OpenDocumentFile(Sample()));
    Pump();
    CMainFrame* frame = app->MainFrame();
    frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame));
    ASSERT_FALSE(frame->ModelWindows().empty());
    CModelDisplay* display = frame->ModelWindows()[0]->View()->DisplayWidget();
    QElapsedTimer waited;
    // The drag needs a display that has drawn. The wait ends with the first frame or after five
    // seconds, and the assertion below reports the second case.
    waited.start();
    while (display->FramesPainted() == 0 && waited.elapsed() < 5000) Pump(20);
    ASSERT_GT(display->FramesPainted(), 0);

    // A layer whose gizmo the tool can move.
    ModelViewport* viewport = frame->ModelWindows()[0]->View()->Viewport();
    // The loop does not stop at a match, so the last suitable layer ends up current. IsLayer
    // guards the access, as an index below NumLayers need not hold a layer.
    for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) {
        const Gizmo* g = TheProject().IsLayer(i) ? TheProject().Layer(i).gizmo : nullptr;
        if (g != nullptr && g->type != Implicit && g->type != CustomUV) viewport->SetCurrentLayer(i, true);
    }
    ASSERT_TRUE(frame->OnCommand(kToolMoveGizmo));
    ASSERT_EQ(TheToolManager().FindToolId(TheToolManager().CurrentTool()), uint32_t(kToolMoveGizmo));
    // The events go to the native window, with positions in frame coordinates, so Qt itself finds
    // the widget under the pointer as it does for a real mouse.
    QWindow* handle = frame->windowHandle();
    const QPoint c = display->mapTo(frame, QPoint(display->width() / 2, display->height() / 2));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, c);
    QTest::mouseMove(handle, c + QPoint(10, 0));
    QTest::mouseMove(handle, c + QPoint(20, 5));
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, c + QPoint(20, 5));
    Pump();
    frame->UpdateCommandUI();
    EXPECT_EQ(frame->Action(cmd::kUndo)->text(), "Undo Move Gizmo\tCtrl+Z");

    // Ctrl+Z takes it back; the names move to Redo.
    display->setFocus();
    QTest::keyClick(display, Qt::Key_Z, Qt::ControlModifier);
    Pump();
    frame->UpdateCommandUI();
    // The drag had two moves, yet one Ctrl+Z leaves nothing to undo: press, moves and release form
    // a single step.
    EXPECT_FALSE(TheUndoManager().CanUndo());
    EXPECT_EQ(frame->Action(cmd::kRedo)->text(), "Redo Move Gizmo\tCtrl+Shift+Z");
}
