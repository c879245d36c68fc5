/*
 * Runs the whole program on a sample project and checks what its main frame shows and does. Each
 * test starts it through Start, with or without a project on the command line, sends commands or
 * input events, lets the event loop work with Pump, and then reads the widgets, the document or
 * the recorded prompts. Where a message is expected, its answer is queued in ui before the step
 * that raises it. Stop and a second Start stand for a new run of the program.
 */
#include <QComboBox>
#include <QDockWidget>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QWindow>
#include <filesystem>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaDoc.h"
#include "kernel/Rotation.h"
#include "kernel/UIServices.h"
#include "project/Project.h"
#include "render/ModelViewport.h"

namespace {

QString Sample() {
    return QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp";
}

// The titles keep their & mnemonic marks, so the expected lists must contain them too.
QStringList MenuTitles(QMenuBar* bar) {
    QStringList titles;
    for (QAction* action : bar->actions()) titles.append(action->text());
    return titles;
}

// Searches the bar as it is now and returns null when no title matches; the menu bar changes with
// the project, so a menu should be looked up again after one is opened or closed.
QMenu* TopMenu(QMainWindow* frame, const QString& title) {
    for (QAction* action : frame->menuBar()->actions()) {
        if (action->text() == title) return action->menu();
    }
    return nullptr;
}

}  // namespace

TEST_F(ShellTest, MenuBarIsSwappedWholeWithTheProject) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    EXPECT_EQ(MenuTitles(frame->menuBar()), (QStringList{"&File", "&View", "&Help"}));

    ASSERT_TRUE(app->OpenDocumentFile(Sample()));
    Pump();
    EXPECT_EQ(frame->MenuResourceShown(), kProjectMenu);
    EXPECT_EQ(MenuTitles(frame->menuBar()),
              (QStringList{"&File", "&Edit", "&View", "&Select", "&Action", "&Window", "&Help"}));
    EXPECT_TRUE(frame->windowTitle().startsWith("vase.ovp")) << frame->windowTitle().toStdString();
    // value(0) gives an empty string for an empty list, so a missing entry fails the comparison
    // instead of reading out of range.
    EXPECT_EQ(app->RecentFiles().value(0), QFileInfo(Sample()).absoluteFilePath());

    // Opening a menu updates its items: with a model, Export is on; Cut and
    // Close All never are; later features stay grey.
    QMenu* file = TopMenu(frame, "&File");
    ASSERT_NE(file, nullptr);
    // popup returns at once, unlike exec, so the actions can be examined while the menu is still
    // open.
    file->popup(frame->mapToGlobal(QPoint(10, 10)));
    Pump();
    EXPECT_TRUE(frame->Action(cmd::kExportModel)->isEnabled());
    EXPECT_TRUE(frame->Action(cmd::kOpenImage)->isEnabled());
    EXPECT_FALSE(frame->Action(cmd::kSaveAlpha)->isEnabled());
    EXPECT_FALSE(frame->Action(cmd::kCut)->isEnabled());
    EXPECT_FALSE(frame->Action(cmd::kCloseAll)->isEnabled());
    file->hide();

    ASSERT_TRUE(frame->OnCommand(cmd::kCloseProject));
    Pump();
    EXPECT_EQ(MenuTitles(frame->menuBar()), (QStringList{"&File", "&View", "&Help"}));
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    EXPECT_EQ(frame->windowTitle(), QString("Orvana PRO"));
}

TEST_F(ShellTest, HighlightedItemShowsItsStatusTextAndTooltip) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    QMenu* file = TopMenu(frame, "&File");
    ASSERT_NE(file, nullptr);
    file->popup(frame->mapToGlobal(QPoint(20, 20)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(file));
    QAction* open = frame->Action(cmd::kOpenProject);
    // The item's rectangle is in the menu's own coordinates, as mouseMove expects. The menu is
    // waited for first so that it is laid out and on the screen.
    const QRect item = file->actionGeometry(open);
    QTest::mouseMove(file, item.center());
    Pump(100);
    EXPECT_EQ(frame->MessagePane()->text().toStdString(), "Open an existing Orvana PRO project");
    EXPECT_EQ(open->toolTip().toStdString(), "Open Project");
    file->hide();
    Pump();
    // Once the menu is gone, the pane must drop the item's text and return to its idle message.
    EXPECT_EQ(frame->MessagePane()->text().toStdString(), "Ready");
}

TEST_F(ShellTest, ThreeDropsOpenTheFirstThatLoads) {
    ASSERT_TRUE(Start());
    const QString damaged = QString::fromStdString(temp.File("bad.ovp"));
    {
        QFile file(damaged);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("OVP?garbage");
    }
    const QString copy = QString::fromStdString(temp.File("copy.ovp"));
    ASSERT_TRUE(QFile::copy(Sample(), copy));
    QMimeData data;
    // The order carries the test: a file that fails, one that loads, and another that would load
    // as well.
    data.setUrls({QUrl::fromLocalFile(damaged), QUrl::fromLocalFile(Sample()), QUrl::fromLocalFile(copy)});
    ui->AnswerMessage(kDlgResultOK);  // the damaged file's message
    CMainFrame* frame = app->MainFrame();
    // As a drag would: enter, then drop over the document area.
    const QPoint at = frame->MdiArea()->geometry().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously, so the event objects and the mime data may live on the
    // stack.
    QApplication::sendEvent(frame, &drop);
    Pump();
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_TRUE(app->Document().IsOpen());
    // One prompt for three files: only the damaged one was reported.
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_NE(ui->Prompts()[0].text.find("bad.ovp"), std::string::npos);
    EXPECT_TRUE(app->Document().IsOpen());
    // The copy is a loadable project too, so finding the sample's path here shows that the drop
    // stopped at the first success.
    EXPECT_EQ(QString::fromUtf8(TheProject().projectPath.CStr()), QFileInfo(Sample()).absoluteFilePath());
}

TEST_F(ShellTest, ViewListShowsUserAfterTheCameraTurns) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    ASSERT_FALSE(frame->ModelWindows().empty());
    CModelView* view = frame->ModelWindows().front()->View();
    QComboBox* views = view->ViewList();
    EXPECT_EQ(views->currentText(), QString("User"));
    // Choosing "Top" with the keyboard: Up from "User" goes to "Bottom", then "Top".
    views->setFocus();
    QTest::keyClick(views, Qt::Key_Up);
    QTest::keyClick(views, Qt::Key_Up);
    Pump();
    EXPECT_EQ(views->currentText(), QString("Top"));
    // A right drag on the display rotates the camera (real mouse events on
    // the frame's window).
    QWidget* display = view->DisplayWidget();
    // The mouse events go to the top-level QWindow, so the display's centre has to be mapped into
    // that window's coordinates.
    QWidget* top = display->window();
    QWindow* handle = top->windowHandle();
    ASSERT_NE(handle, nullptr);
    // A copy, because the viewport's own camera changes during the drag.
    const Matrix3 before = view->Viewport()->camera;
    const QPoint c = display->mapTo(top, display->rect().center());
    QTest::mousePress(handle, Qt::RightButton, Qt::NoModifier, c);
    QTest::mouseMove(handle, c + QPoint(15, 0));
    QTest::mouseMove(handle, c + QPoint(30, 0));
    QTest::mouseRelease(handle, Qt::RightButton, Qt::NoModifier, c + QPoint(30, 0));
    Pump();
    EXPECT_FALSE(view->Viewport()->camera.GetRow(0) == before.GetRow(0)) << "the drag did not rotate";
    // Top no longer describes the camera after the turn, so the list falls back to User.
    EXPECT_EQ(views->currentText(), QString("User"));
}

TEST_F(ShellTest, NarrowingAModelWindowShrinksItsListsProportionally) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CModelWindow* window = app->MainFrame()->ModelWindows().front();
    CModelView* view = window->View();
    const TopRowTemplate& row = view->RowTemplate();
    // Entries 0, 2 and 3 of the row are the control-point, layer and view lists, in the order
    // RowWidths reports them. Entry 1 is left out.
    const std::vector<int> templateWidths = {row.entries[0].width, row.entries[2].width,
                                             row.entries[3].width};

    // window->size() - view->size() is what the window adds around its view; adding it to the
    // wanted size makes the view itself that size. With a window of 420 and a view of 400, for
    // example, 20 is added to the width.
    window->resize(window->size() - view->size() + QSize(row.formWidth + 300, 200));
    Pump();
    EXPECT_EQ(view->RowWidths(), templateWidths) << "wider than the template keeps the template widths";

    const int narrower = row.formWidth - 150;
    window->resize(window->size() - view->size() + QSize(narrower, 200));
    Pump();
    // The comparisons below mean nothing unless the view really took the narrower width, so the
    // test stops here if it did not.
    ASSERT_EQ(view->width(), narrower);
    const std::vector<int> widths = view->RowWidths();
    for (int i = 0; i < 3; ++i) EXPECT_LT(widths[i], templateWidths[i]) << i;
    // In proportion: the control-point and layer lists had equal widths.
    EXPECT_EQ(widths[0], widths[1]);
    // Widths are whole pixels, so the ratio can only be close to that of the template; 0.05 leaves
    // room for the rounding.
    EXPECT_NEAR(double(widths[2]) / widths[0], double(templateWidths[2]) / templateWidths[0], 0.05);
    // The lists follow each other left to right with their gaps.
    EXPECT_LT(view->ControlPointList()->geometry().right(), view->FollowToggle()->x());
    EXPECT_LT(view->LayerList()->geometry().right(), view->ViewList()->x());
}

TEST_F(ShellTest, StatusBarShowsTheLockKeysOfTheKeyboard) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    // Sends a key press through the X server rather than a Qt event, as the panes follow the
    // keyboard's lock state. It needs xdotool on the path; execute returns 0 only if the tool ran
    // and succeeded.
    auto xdotool = [](const char* key) { return QProcess::execute("xdotool", {"key", key}) == 0; };
    // The test relies on Caps Lock being off when it starts.
    EXPECT_EQ(frame->IndicatorPane(0)->text(), QString());
    ASSERT_TRUE(xdotool("Caps_Lock"));
    Pump(600);
    EXPECT_EQ(frame->IndicatorPane(0)->text(), QString("CAP"));
    EXPECT_EQ(frame->IndicatorPane(1)->text(), QString());
    // The second press switches the lock off again. It belongs to the display and not to the
    // program, so leaving it on would affect later tests.
    ASSERT_TRUE(xdotool("Caps_Lock"));
    Pump(600);
    EXPECT_EQ(frame->IndicatorPane(0)->text(), QString());
}

TEST_F(ShellTest, RenderMenuMarksTheViewportsModes) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CModelView* view = app->MainFrame()->ModelWindows().front()->View();
    ModelViewport* viewport = view->Viewport();
    ASSERT_EQ(viewport->renderMode, kRenderShaded);
    // Clicks the render button and picks the item with the given text. The timer is armed before
    // the click, because the click does not return until the menu has closed; text is captured by
    // value for the delayed call.
    auto choose = [&](const QString& text) {
        // The button's menu runs modally: pick the item once it is open.
        QTimer::singleShot(100, [text] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // With no popup open after the 100 ms, nothing is picked and the mode checks that
            // follow fail.
            if (menu == nullptr) return;
            for (QAction* action : menu->actions()) {
                if (action->text() == text)
                    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
            }
        });
        QTest::mouseClick(view->RenderButton(), Qt::LeftButton);
        Pump();
    };
    choose("&Wireframe");
    EXPECT_EQ(viewport->renderMode, kRenderWireframe);
    // Orthographic and Wireframe Move are switches beside the render mode, so choosing them leaves
    // Wireframe in force.
    choose("&Orthographic");
    EXPECT_NE(viewport->ortho, 0);
    choose("Wireframe &Move");
    EXPECT_NE(viewport->wireWhileMoving, 0);
    view->UpdateRenderMenu();
    QStringList checked;
    for (QAction* action : view->RenderMenu()->actions()) {
        if (action->isChecked()) checked.append(action->text());
    }
    // The order is that of the menu, not of the choices: Orthographic comes first although
    // Wireframe was picked before it.
    EXPECT_EQ(checked, (QStringList{"&Orthographic", "&Wireframe", "Wireframe &Move"}));
}

TEST_F(ShellTest, RecentFilesAreListedAndKeptAcrossRuns) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    QMenu* file = TopMenu(frame, "&File");
    file->popup(frame->mapToGlobal(QPoint(10, 10)));
    Pump();
    QAction* first = frame->Action(cmd::kRecentFile1);
    EXPECT_TRUE(file->actions().contains(first));
    EXPECT_EQ(first->text(), QString("&1 vase.ovp"));
    EXPECT_TRUE(first->isEnabled());
    file->hide();
    // Ending the first run before starting the second means the list read below has to come from
    // what was saved, not from memory.
    Stop();

    // Started without a project, so the document opened at the end can only come from the
    // recent-file command.
    ASSERT_TRUE(Start());
    EXPECT_EQ(app->RecentFiles(), QStringList{QFileInfo(Sample()).absoluteFilePath()});
    ASSERT_TRUE(app->MainFrame()->OnCommand(cmd::kRecentFile1));
    EXPECT_TRUE(app->Document().IsOpen());
}

TEST_F(ShellTest, ExitAsksToSaveAModifiedProjectAndCancelKeepsTheProgram) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    TheProject().modified = 1;
    ui->AnswerMessage(kDlgResultCancel);
    frame->OnCommand(cmd::kExit);
    Pump();
    ASSERT_EQ(ui->Prompts().size(), 1u);
    EXPECT_NE(ui->Prompts()[0].text.find("vase.ovp"), std::string::npos) << ui->Prompts()[0].text;
    // The mask keeps the low four bits, which hold the set of buttons, and ignores the other flags
    // such as the icon.
    EXPECT_EQ(ui->Prompts()[0].flags & 0x0F, kDlgYesNoCancel);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_TRUE(app->Document().IsOpen());

    // No lets the exit go ahead without saving the project.
    ui->AnswerMessage(kDlgResultNo);
    frame->OnCommand(cmd::kExit);
    Pump();
    EXPECT_FALSE(frame->isVisible());
}

// A project named on the command line opens before the frame is on the
// screen; the Layers panel still comes up at the document area's top right,
// on the screen.
TEST_F(ShellTest, LayersPanelOfACommandLineProjectOpensOnTheScreenAtTheDocumentAreasTopRight) {
    ASSERT_TRUE(Start({}, {Sample()}));
    CMainFrame* frame = app->MainFrame();
    QDockWidget* dock = frame->LayersDock();
    // The panel may come up some time after Start returns, so its visibility is waited for, up to
    // five seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dock->isVisible(); }, 5000));
    Pump();
    EXPECT_TRUE(dock->isFloating());
    const QRect avail = frame->screen()->availableGeometry();
    // frameGeometry includes the title bar and borders, so the whole panel with its decoration
    // must lie in the usable part of the screen.
    EXPECT_TRUE(avail.contains(dock->frameGeometry()))
        << dock->frameGeometry().x() << "," << dock->frameGeometry().y();
    const QPoint areaTopRight = frame->MdiArea()->mapToGlobal(frame->MdiArea()->rect().topRight());
    // Both sides use QRect's inclusive right edge, left + width - 1, so they compare without a
    // correction; two pixels of difference are allowed.
    EXPECT_LE(std::abs(dock->frameGeometry().right() - areaTopRight.x()), 2);
    EXPECT_LE(std::abs(dock->frameGeometry().top() - areaTopRight.y()), 2);
}
