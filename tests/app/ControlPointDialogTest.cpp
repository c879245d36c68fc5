// The control-point dialogs driven with real Qt input events: the rename
// dialog's defaults, refusals (with the focus back in the field) and the
// change it makes, Select By Name's list and choice, and Restart
// Auto-Naming's layer list, preview and checks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "app/ControlPointDialogs.h"
#include "kernel/UIServices.h"
#include "mapping/ControlPointList.h"
#include "render/RenderFixtures.h"
#include "tools/ControlPointCommands.h"

namespace {

// Runs action on the next modal dialog once it is shown.
void OnModal(std::function<void(QDialog*)> action) {
    // The zero-delay timer fires inside the dialog's own event loop, so OnModal must be called
    // before the call that blocks on the dialog. While no modal dialog is up it arms itself again;
    // a call expected to open none must therefore not be preceded by OnModal, or the action would
    // hit a later dialog.
    QTimer::singleShot(0, [action] {
        auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (modal == nullptr) {
            OnModal(action);
            return;
        }
        action(modal);
    });
}

// The dialog must own a QDialogButtonBox with an OK button; neither pointer is checked.
void ClickOk(QDialog* dialog) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
}

void ClickCancel(QDialog* dialog) {
    QTest::mouseClick(dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel),
                      Qt::LeftButton);
}

// Deleting the selection as a step of its own lets an empty text clear the field, since keyClicks
// then sends no key at all.
void Retype(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

// Three points on one layer, with the model half of point 0 selected. The undo history and the
// modified flag are reset last, so that whatever a test finds there comes from the dialog and not
// from this preparation.
class ControlPointDialogTest : public rendertest::RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        layer = AddLayer(nullptr, "leaves");
        const Point3f m(0, 0, 0);
        const Point2f t(0.5f, 0.5f);
        List().Create(&m, &t);       // 0 CtrlPt01
        List().Create(&m, &t);       // 1 CtrlPt02
        List().Create(nullptr, &t);  // 2 texture only
        List().Rename(2, "Tex05");
        List().SelectOnly(kSideModel, 0);
        TheUndoManager().Clear();
        TheProject().modified = 0;
    }
    // Looked up through the project at each call, so no pointer to the list is held between steps.
    ControlPointList& List() { return *TheProject().Layer(layer).controlPoints; }
    uint32_t layer = 0;
};

TEST_F(ControlPointDialogTest, RenameRefusesWithTheMessagesAndKeepsTheDialogOpen) {
    CRenameCPDlg dialog(List(), 0, kSideModel);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Rename Control Point");
    EXPECT_EQ(dialog.OldNameLabel()->text(), "CtrlPt01");
    EXPECT_EQ(dialog.NewNameField()->text(), "CtrlPt01");
    EXPECT_EQ(dialog.NewNameField()->maxLength(), 512);
    EXPECT_TRUE(dialog.MethodButton(1)->isChecked());
    // One attempt at OK: the name typed, the method button clicked and the message expected.
    struct Step {
        const char* name;
        int method;
        const char* caption;  // null: accepted
        const char* text;
    };
    // Names clash regardless of case: CTRLPT02 meets CtrlPt02. Point 2 has only a texture half, so
    // tex05 is refused under method 1 but accepted under method 0, where the model side is
    // renamed. The accepted step has to come last, because it closes the dialog and ends the loop.
    const Step steps[] = {
        {"", 1, "Invalid Name", "You must enter a new name for the control point."},
        {"CTRLPT02", 1, "Duplicate Name",
         "That control point name is already being used. Please enter a unique name."},
        {"tex05", 1, "Duplicate Name",
         "That control point name is already being used. Please enter a unique name."},
        {"tex05", 0, nullptr, nullptr},  // no model half of that name
    };
    for (const Step& s : steps) {
        Retype(dialog.NewNameField(), QString::fromUtf8(s.name));
        QTest::mouseClick(dialog.MethodButton(s.method), Qt::LeftButton);
        // Prompts of the step before are dropped, so OnlyPrompt sees just this one. The answer is
        // queued before the click because the message comes up while the click is being handled.
        ui.ClearPrompts();
        if (s.caption != nullptr) ui.AnswerMessage(kDlgResultOK);
        ClickOk(&dialog);
        if (s.caption == nullptr) {
            EXPECT_TRUE(ui.Prompts().empty());
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_FALSE(dialog.isVisible());
            break;
        }
        const ScriptedPrompt& prompt = ui.OnlyPrompt();
        EXPECT_EQ(prompt.caption, s.caption);
        EXPECT_EQ(prompt.text, s.text);
        EXPECT_EQ(prompt.flags, kDlgOK | kDlgIconStop);
        EXPECT_TRUE(dialog.isVisible()) << s.name;
        // After a refusal the focus must have left the method button clicked above and be back in
        // the name field.
        EXPECT_EQ(dialog.focusWidget(), dialog.NewNameField()) << s.name;
    }
    EXPECT_EQ(dialog.Method(), 0u);
    // The dialog changes nothing itself.
    EXPECT_STREQ(List().At(0).name, "CtrlPt01");
}

TEST_F(ControlPointDialogTest, RunRenamesInOneGroupAndAnUnchangedNameLeavesNoHistory) {
    OnModal([](QDialog* d) { ClickOk(d); });  // the old name, unchanged
    EXPECT_FALSE(CRenameCPDlg::Run(nullptr, List(), kSideModel));
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    EXPECT_EQ(TheProject().modified, 0);

    OnModal([](QDialog* d) {
        Retype(d->findChild<QLineEdit*>(), "Leaf");
        ClickOk(d);
    });
    EXPECT_TRUE(CRenameCPDlg::Run(nullptr, List(), kSideModel));
    EXPECT_STREQ(List().At(0).name, "Leaf");
    // An assertion rather than an expectation, since GroupAt(0) on the next line needs a group to
    // exist.
    ASSERT_EQ(TheUndoManager().GroupCount(), 1u);
    EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Rename CP");
    EXPECT_EQ(TheProject().modified, 1);

    OnModal([](QDialog* d) {
        Retype(d->findChild<QLineEdit*>(), "Other");
        ClickCancel(d);
    });
    EXPECT_FALSE(CRenameCPDlg::Run(nullptr, List(), kSideModel));
    EXPECT_STREQ(List().At(0).name, "Leaf");
    // Not exactly one selected half: no dialog at all.
    List().SelectAll(kSideModel);
    // SelectAll leaves the model halves of points 0 and 1 selected, which is one too many. No
    // OnModal action is waiting here, so a dialog that did open would block the test.
    EXPECT_FALSE(CRenameCPDlg::Run(nullptr, List(), kSideModel));
}

TEST_F(ControlPointDialogTest, SelectByNameListsTheVisibleHalvesAndReturnsTheChoice) {
    // With its texture half hidden, point 1 drops out of the list: row 0 is point 0 and row 1 is
    // point 2.
    List().At(1).flags |= kCPTextureHidden;
    {
        CSelectByNameDlg dialog(List(), kSideTexture);
        EXPECT_EQ(dialog.windowTitle(), "Select By Name");
        ASSERT_EQ(dialog.PointList()->count(), 2);
        EXPECT_EQ(dialog.PointList()->itemText(0), "CtrlPt01");
        EXPECT_EQ(dialog.PointList()->itemText(1), "Tex05");
        EXPECT_EQ(dialog.PointList()->currentIndex(), -1);
        EXPECT_EQ(dialog.ChosenIndex(), -1);
    }
    OnModal([](QDialog* d) { ClickOk(d); });  // OK without a choice
    EXPECT_EQ(CSelectByNameDlg::Choose(List(), kSideTexture), -1);
    OnModal([](QDialog* d) {
        auto* list = d->findChild<QComboBox*>();
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Down);
        ClickOk(d);
    });
    // The first Down goes from no choice to row 0 and the second to row 1. The result is 2, the
    // index of the point in the control-point list, not its row in the dialog.
    EXPECT_EQ(CSelectByNameDlg::Choose(List(), kSideTexture), 2);
    OnModal([](QDialog* d) {
        d->findChild<QComboBox*>()->setCurrentIndex(0);
        ClickCancel(d);
    });
    // Cancel discards the choice although row 0 was current.
    EXPECT_EQ(CSelectByNameDlg::Choose(List(), kSideTexture), -1);
    ControlPointList empty(LayerObserver::kNoLayer);
    OnModal([](QDialog* d) { ClickOk(d); });
    EXPECT_EQ(CSelectByNameDlg::Choose(empty, kSideModel), -1);
}

TEST_F(ControlPointDialogTest, RestartAutoNamingPreviewsChecksAndRenames) {
    // Created after leaves but sorted before it, so the dialog's rows and the project's layers run
    // in different orders.
    const uint32_t bark = AddLayer(nullptr, "Bark");
    CRestartNamingDlg dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.windowTitle(), "Restart Auto-Naming");
    EXPECT_TRUE(dialog.AllLayersButton()->isChecked());
    EXPECT_FALSE(dialog.LayerList()->isEnabled());
    ASSERT_EQ(dialog.LayerList()->count(), 2);
    EXPECT_EQ(dialog.LayerList()->itemText(0), "Bark");  // sorted
    EXPECT_EQ(dialog.LayerList()->itemText(1), "leaves");
    EXPECT_EQ(dialog.BaseNameField()->maxLength(), 512);
    QTest::keyClicks(dialog.BaseNameField(), "Leaf");
    // The preview joins the base name and the first number in two digits; with no base name it
    // stays empty instead of showing a bare 01.
    EXPECT_EQ(dialog.Preview()->text(), "Leaf01");
    Retype(dialog.BaseNameField(), "");
    EXPECT_EQ(dialog.Preview()->text(), "");

    // An empty base name, then the single layer without a layer.
    ui.AnswerMessage(kDlgResultOK);
    ClickOk(&dialog);
    EXPECT_EQ(ui.OnlyPrompt().text, "You must specify a base name for new control point names.");
    EXPECT_EQ(ui.OnlyPrompt().caption, "Restart Auto-Naming");
    EXPECT_EQ(ui.OnlyPrompt().flags, kDlgOK | kDlgIconStop);
    EXPECT_EQ(dialog.focusWidget(), dialog.BaseNameField());
    QTest::keyClicks(dialog.BaseNameField(), "Knot");
    QTest::mouseClick(dialog.SingleLayerButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.LayerList()->isEnabled());
    // The first refusal's prompt must go before the second click, or OnlyPrompt would have two to
    // deal with.
    ui.ClearPrompts();
    ui.AnswerMessage(kDlgResultOK);
    ClickOk(&dialog);
    EXPECT_EQ(ui.OnlyPrompt().text, "You must select a layer for which to restart autonaming.");
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.focusWidget(), dialog.LayerList());
    // Neither refused OK has changed the base name of the first layer.
    EXPECT_STREQ(List().baseName, "CtrlPt");

    // Row 0 is Bark; the checks below show that the row is mapped back to the right layer and that
    // leaves keeps its own base name.
    dialog.LayerList()->setCurrentIndex(0);
    ui.ClearPrompts();
    ClickOk(&dialog);
    EXPECT_TRUE(ui.Prompts().empty());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_STREQ(TheProject().Layer(bark).controlPoints->baseName, "Knot");
    EXPECT_EQ(TheProject().Layer(bark).controlPoints->nextModelNumber, 1u);
    EXPECT_STREQ(List().baseName, "CtrlPt");
    // Restarting the naming changes the base name and the next number without adding an undo
    // group.
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

}  // namespace

// Widgets need a QApplication before the first test builds a dialog, so it is created here and
// lives until all tests have run.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
