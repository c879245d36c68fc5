// "Create Patchwork..." in the running program's Action menu: enabled with a
// model and a layer, and a click opens "Generate Patchwork Map".

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTimer>

#include "ShellTestSupport.h"
#include "app/CPatchworkDlg.h"
#include "app/MainFrame.h"
#include "shell/ShellCommands.h"

TEST_F(ShellTest, CreatePatchworkOpensItsDialogFromTheActionMenu) {
    ASSERT_TRUE(Start());
    CMainFrame* frame = app->MainFrame();
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp"));
    Pump();
    QMenu* action = nullptr;
    for (QAction* a : frame->menuBar()->actions())
        if (a->text() == "&Action") action = a->menu();
    ASSERT_NE(action, nullptr);
    // popup() returns at once, so the test can go on and click the entry itself.
    action->popup(frame->mapToGlobal(QPoint(40, 40)));
    Pump();
    QAction* create = frame->Action(cmd::kCreatePatchwork);
    EXPECT_EQ(create->text(), "Create &Patchwork...\tCtrl+P");
    ASSERT_TRUE(create->isEnabled());

    QString title;
    // Armed before the click, because a modal dialog can hold that click in its own event loop
    // until it is closed. The timer fires inside that loop, notes the title and rejects the
    // dialog. If no such dialog is up after 200 ms, the title stays empty and the last check
    // fails.
    QTimer::singleShot(200, [&] {
        if (auto* dialog = dynamic_cast<CPatchworkDlg*>(QApplication::activeModalWidget())) {
            title = dialog->windowTitle();
            dialog->reject();
        }
    });
    QTest::mouseClick(action, Qt::LeftButton, Qt::NoModifier, action->actionGeometry(create).center());
    Pump();
    EXPECT_EQ(title, "Generate Patchwork Map");
}
