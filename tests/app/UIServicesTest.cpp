/*
 * Tests the Qt implementation of the UI services in two ways: some checks build a dialog and
 * inspect it without showing it, others run it through the service call with a scripted user. In
 * the second kind, the service calls the installed hook before the dialog runs, the hook queues a
 * timer, and the timer passes the dialog to gAnswer, which clicks, types or closes it. The hook
 * and gAnswer are shared by the whole file, so a test sets both before its first call and clears
 * the hook at its end.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>

#include "ShellTestSupport.h"
#include "platform/QtUIServices.h"

namespace {

// What the hook does with the dialog about to run.
std::function<void(QWidget*)> gAnswer;

// Acting on the dialog inside the hook would be too early, because its event loop has not started.
// A zero timer fires once that loop runs. The dialog is also the timer's context object, so the
// call is dropped if the dialog dies first. gAnswer is read when the timer fires, not when it is
// queued.
void AnswerLater(QWidget* dialog) {
    QTimer::singleShot(0, dialog, [dialog] { gAnswer(dialog); });
}

}  // namespace

TEST(QtUIServicesTest, MessageBoxesOfferTheirButtonSetAndIcon) {
    struct Case {
        uint16_t flags;
        QMessageBox::StandardButtons buttons;
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {kDlgOK | kDlgIconStop, QMessageBox::Ok, QMessageBox::Critical},
        {kDlgOKCancel | kDlgIconQuestion, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question},
        {kDlgYesNo | kDlgIconExclamation, QMessageBox::Yes | QMessageBox::No, QMessageBox::Warning},
        {kDlgYesNoCancel | kDlgIconInformation, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
         QMessageBox::Information},
    };
    for (const Case& c : cases) {
        // No parent is passed, so nothing else deletes the box and the unique_ptr owns it.
        std::unique_ptr<QMessageBox> box(QtUIServices::MakeMessageBox("text", "caption", c.flags, nullptr));
        EXPECT_EQ(box->standardButtons(), c.buttons) << c.flags;
        EXPECT_EQ(box->icon(), c.icon) << c.flags;
        EXPECT_EQ(box->windowTitle(), QString("caption"));
    }
}

TEST(QtUIServicesTest, ClickedButtonGivesTheKernelsResultAndClosingGivesTheSafeOne) {
    QtUIServices ui;
    QtUIServices::SetBeforeExec(AnswerLater);
    struct Case {
        uint16_t flags;
        QMessageBox::StandardButton click;  // NoButton: closed with Escape
        uint16_t result;
    };
    // The last three rows close the box without a click. Escape must then give Cancel where that
    // button exists, No for a Yes/No pair, and OK when that is the only button.
    const Case cases[] = {
        {kDlgYesNoCancel, QMessageBox::No, kDlgResultNo},
        {kDlgYesNo, QMessageBox::Yes, kDlgResultYes},
        {kDlgOKCancel, QMessageBox::Cancel, kDlgResultCancel},
        {kDlgYesNoCancel, QMessageBox::NoButton, kDlgResultCancel},
        {kDlgYesNo, QMessageBox::NoButton, kDlgResultNo},
        {kDlgOK, QMessageBox::NoButton, kDlgResultOK},
    };
    for (const Case& c : cases) {
        // The case is captured by value because gAnswer outlives the loop variable and stays
        // installed after the loop.
        gAnswer = [c](QWidget* dialog) {
            auto* box = static_cast<QMessageBox*>(dialog);
            if (c.click == QMessageBox::NoButton) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                QTest::mouseClick(box->button(c.click), Qt::LeftButton);
            }
        };
        EXPECT_EQ(ui.MessageBox("question", "caption", c.flags), c.result) << c.flags << " " << c.click;
    }
    // The answer of the last case is still installed. It could only press Escape, so an invalid
    // result has to come from the flags themselves.
    EXPECT_EQ(ui.MessageBox("bad", "caption", 0x0F), kDlgResultInvalid);
    // The hook is static and would outlive ui, so leaving it set would affect dialogs in later
    // tests.
    QtUIServices::SetBeforeExec(nullptr);
}

TEST(QtUIServicesTest, TheProgramsQuestionsCanPreselectTheSecondButton) {
    struct Case {
        uint16_t flags;
        QMessageBox::StandardButton preselected;
    } cases[] = {
        {kDlgYesNo, QMessageBox::Yes},
        {kDlgYesNo | kDlgDefaultSecond, QMessageBox::No},
        {kDlgYesNoCancel | kDlgDefaultSecond, QMessageBox::No},
        {kDlgOKCancel | kDlgDefaultSecond, QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        std::unique_ptr<QMessageBox> box(QtUIServices::MakeMessageBox("text", "caption", c.flags, nullptr));
        // The upcast gives both sides the same pointer type. The comparison is by identity: the
        // default button must be the very button the box created for that role.
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), box->button(c.preselected)) << c.flags;
    }
    // Return answers the preselected button.
    QtUIServices ui;
    QtUIServices::SetBeforeExec(AnswerLater);
    // Return presses whichever button is the default. Without the second-button flag that would be
    // Yes, so the No expected below shows that the flag reaches a running dialog.
    gAnswer = [](QWidget* dialog) { QTest::keyClick(dialog, Qt::Key_Return); };
    EXPECT_EQ(ui.MessageBox("delete?", "caption", kDlgYesNo | kDlgIconExclamation | kDlgDefaultSecond),
              kDlgResultNo);
    QtUIServices::SetBeforeExec(nullptr);
    // A plug-in cannot ask for it.
    EXPECT_FALSE(IsValidDialogFlags(kDlgYesNo | kDlgDefaultSecond));
    EXPECT_TRUE(IsValidProgramDialogFlags(kDlgYesNo | kDlgDefaultSecond));
    EXPECT_FALSE(IsValidProgramDialogFlags(0x200));
}

TEST(QtUIServicesTest, FileDialogTakesFiltersAndReportsTheChosenOne) {
    testutil::TempDir folder;
    FileDialogRequest request;
    request.open = false;
    request.title = "Save Map";
    // Descriptions and pattern lists alternate between the bars. The first description already
    // shows its pattern and stays as it is, while "Images" gains its list with the semicolon
    // turned into a space.
    request.filter = "PNG (*.png)|*.png|Images|*.bmp;*.tga|All Files (*.*)|*.*||";
    // The index counts from zero, so 1 preselects the Images entry.
    request.filterIndex = 1;
    request.defaultExt = "png";
    request.initialPath = folder.File("start.png");
    std::unique_ptr<QFileDialog> dialog(QtUIServices::MakeFileDialog(request, nullptr));
    EXPECT_EQ(dialog->windowTitle(), QString("Save Map"));
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"PNG (*.png)", "Images (*.bmp *.tga)", "All Files (*.*)"}));
    EXPECT_EQ(dialog->selectedNameFilter(), QString("Images (*.bmp *.tga)"));
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->defaultSuffix(), QString("png"));
    EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite));

    // Run it: the user picks the third filter and a name; the request comes
    // back with that filter's index.
    QtUIServices ui;
    QtUIServices::SetBeforeExec(AnswerLater);
    const std::string chosen = folder.File("out.tga");
    gAnswer = [chosen](QWidget* widget) {
        auto* fileDialog = static_cast<QFileDialog*>(widget);
        fileDialog->selectNameFilter("All Files (*.*)");
        fileDialog->selectFile(QString::fromStdString(chosen));
        // accept is protected in QFileDialog, so it is called by name through the meta-object
        // system.
        QMetaObject::invokeMethod(fileDialog, "accept");
    };
    std::string path;
    ASSERT_TRUE(ui.FileDialog(request, path));
    EXPECT_EQ(path, chosen);
    // The request is updated in place: it went in with 1 and comes back with 2, the position of
    // "All Files".
    EXPECT_EQ(request.filterIndex, 2);
    gAnswer = [](QWidget* widget) { static_cast<QFileDialog*>(widget)->reject(); };
    EXPECT_FALSE(ui.FileDialog(request, path));
    QtUIServices::SetBeforeExec(nullptr);
}

TEST(QtUIServicesTest, WaitCursorNestsAndUnwinds) {
    QtUIServices ui;
    ui.BeginWaitCursor();
    ui.BeginWaitCursor();
    // This must be an ASSERT, since the next line dereferences the pointer. Qt returns null when
    // no override cursor is set.
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.EndWaitCursor();
    // One of the two levels is still open, so the cursor has to stay.
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ui.EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui.EndWaitCursor();  // one end too many changes nothing
    EXPECT_EQ(ui.WaitDepth(), 0);
    ui.BeginWaitCursor();
    // Destroying the services takes their cursor away.
    {
        QtUIServices inner;
        inner.BeginWaitCursor();
    }
    // The inner object may remove only the level it pushed itself. The one begun by ui just before
    // is still in force.
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.EndWaitCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}
