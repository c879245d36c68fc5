// The "Layers" panel driven with real mouse and key events.

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QToolButton>

#include "ShellTestSupport.h"
#include "app/LayersPanel.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/OrvanaDoc.h"
#include "app/TextureWindow.h"
#include "kernel/UIServices.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "render/ModelViewport.h"
#include "shell/ShellCommands.h"
#include "tools/TextureViewport.h"
#include "tools/ToolManager.h"

namespace {

// Starts each test with the application running and a new project without layers. A failed
// assertion in SetUp makes the test framework skip the test body, so the bodies use the three
// pointers without checking them.
class LayersPanelTest : public ShellTest {
  protected:
    void SetUp() override {
        ASSERT_TRUE(Start());
        frame = app->MainFrame();
        ASSERT_TRUE(frame->OnCommand(cmd::kNewProject));
        Pump();
        panel = frame->LayersPanel();
        ASSERT_NE(panel, nullptr);
        list = panel->List();
    }

    // Joins the row texts from top to bottom with commas, giving an empty string for an empty
    // list. ProjectOrder builds the same form from the project, so comparing the two shows whether
    // list and data agree in names and order.
    std::string Names() {
        std::string s;
        for (int i = 0; i < list->count(); ++i) s += (i ? "," : "") + list->item(i)->text().toStdString();
        return s;
    }
    std::string ProjectOrder() {
        std::string s;
        for (LayerInfo* info : TheProject().layerInfos)
            s += std::string(s.empty() ? "" : ",") + info->name.CStr();
        return s;
    }
    // The point is in viewport coordinates, as visualItemRect returns them, so mouse events that
    // use it must go to list->viewport() and not to the list itself.
    QPoint RowCentre(int row) { return list->visualItemRect(list->item(row)).center(); }
    void ClickEye(int row, Qt::KeyboardModifiers mods = {}) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, panel->EyeRect(row).center());
        Pump(10);
    }
    // A row number and a layer index are different things: the row selects an entry of layerInfos,
    // and that entry's layerIndex finds the layer that carries the flag. After a reorder the two
    // numbers can differ.
    bool Hidden(int displayRow) {
        const LayerInfo* info = TheProject().layerInfos[displayRow];
        return (TheProject().Layer(info->layerIndex).flags & kLayerHidden) != 0;
    }
    // A check box or radio button is hit on its indicator and text only.
    static void ClickButton(QWidget* button) {
        // Without a position mouseClick aims at the centre, which in a wide box can lie beyond the
        // text. Six pixels from the left edge is on the indicator.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(6, button->height() / 2));
    }
    // Goes through the panel's button, so numbering, placing and selecting happen as for a user.
    // Starting from an empty project, the last layer made is the selected one.
    void NewLayers(int n) {
        for (int i = 0; i < n; ++i) QTest::mouseClick(panel->NewButton(), Qt::LeftButton);
        Pump(10);
    }

    // Borrowed from the running application and set again in SetUp; the tests do not delete them.
    CMainFrame* frame = nullptr;
    CProjectView* panel = nullptr;
    QListWidget* list = nullptr;
};

}  // namespace

TEST_F(LayersPanelTest, ShownExactlyWhileAProjectIsOpenAndToggledFromTheViewMenu) {
    QDockWidget* dock = frame->LayersDock();
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(dock->isFloating());
    EXPECT_EQ(dock->windowTitle(), QString("Layers"));
    // First shown at the document area's top right.
    const QPoint areaTopRight = frame->MdiArea()->mapToGlobal(frame->MdiArea()->rect().topRight());
    // Two pixels of tolerance allow for the rounding of edges and the window frame.
    EXPECT_LE(std::abs(dock->frameGeometry().right() - areaTopRight.x()), 2);
    EXPECT_LE(std::abs(dock->frameGeometry().top() - areaTopRight.y()), 2);

    // The command is a toggle: the first call hides the panel and the second brings it back, and
    // the menu's check mark must follow both times.
    ASSERT_TRUE(frame->OnCommand(cmd::kViewLayers));
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(frame->Action(cmd::kViewLayers)->isChecked());
    ASSERT_TRUE(frame->OnCommand(cmd::kViewLayers));
    EXPECT_TRUE(dock->isVisible());
    EXPECT_TRUE(frame->Action(cmd::kViewLayers)->isChecked());

    ASSERT_TRUE(frame->OnCommand(cmd::kCloseProject));
    Pump();
    EXPECT_FALSE(dock->isVisible());
    EXPECT_FALSE(frame->OnCommand(cmd::kViewLayers));  // no project: disabled
    EXPECT_FALSE(dock->isVisible());
}

TEST_F(LayersPanelTest, NewLayersAreNumberedBelowTheSelectionAndRenamedInPlace) {
    // With no layer there is nothing to describe or delete, so both controls start disabled.
    EXPECT_FALSE(panel->InfoGroup()->isEnabled());
    EXPECT_FALSE(panel->DeleteButton()->isEnabled());
    NewLayers(3);
    EXPECT_EQ(Names(), "New Layer #1,New Layer #2,New Layer #3");
    EXPECT_EQ(ProjectOrder(), Names());
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_TRUE(panel->InfoGroup()->isEnabled());
    EXPECT_TRUE(TheProject().modified);

    // Rename the first row with the keyboard; spaces only and a tab are refused.
    struct Case {
        const char* typed;
        const char* expected;
    } cases[] = {{"Skin", "Skin"}, {"   ", "Skin"}, {"a\tb", "Skin"}};
    // The floating dock is a separate window, and key events for the editor need that window to be
    // active.
    frame->LayersDock()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->LayersDock()));
    for (const Case& c : cases) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(0));
        // Past the double-click time, F2 edits the selected row.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        QTest::keyClick(list, Qt::Key_F2);
        // The list creates the editor when editing begins, so it has to be looked up anew in every
        // round.
        QLineEdit* editor = list->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr) << c.typed;
        editor->selectAll();
        if (std::string(c.typed).find('\t') != std::string::npos) {
            editor->insert(QString::fromUtf8(c.typed));  // a tab key would move the focus
        } else {
            QTest::keyClicks(editor, c.typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        Pump(10);
        EXPECT_EQ(list->item(0)->text().toStdString(), c.expected) << '"' << c.typed << '"';
        // The stored name is checked beside the row text, since a refused name must not reach the
        // project either.
        EXPECT_EQ(std::string(TheProject().layerInfos[0]->name.CStr()), c.expected);
    }
}

TEST_F(LayersPanelTest, AClickOnTheSelectedRowRenamesButADoubleClickOnlyShowsTheTexture) {
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp"));
    Pump(50);
    // Thirty pixels right of the row's centre keeps the click on the name and away from the eye.
    const QPoint name = RowCentre(1) + QPoint(30, 0);
    // Tests visibility as well as existence, because Qt deletes a closed editor later and a hidden
    // one may still be found.
    auto editing = [this] {
        QLineEdit* editor = list->findChild<QLineEdit*>();
        return editor != nullptr && editor->isVisible();
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
    Pump(10);
    ASSERT_EQ(list->currentRow(), 1);
    const uint32_t layer = TheProject().layerInfos[1]->layerIndex;

    // The selected row double-clicked: its texture window, and no editor once
    // the double-click time has passed.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, name);
    // Waits longer than the rename delay; a rename left pending by the first click would have
    // opened its editor by now.
    QTest::qWait(QApplication::doubleClickInterval() + 150);
    Pump(10);
    CTextureWindow* window = frame->TextureWindowFor(layer);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(editing());

    // One click on the selected row opens the name editor after that time.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, name);
    // Right after the click no editor may be open, because a second click could still turn it into
    // a double-click.
    EXPECT_FALSE(editing());
    QTest::qWait(QApplication::doubleClickInterval() + 150);
    EXPECT_TRUE(editing());
    QLineEdit* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    // Escape leaves the editor without taking over a text, so the sample's layer name stays.
    QTest::keyClick(editor, Qt::Key_Escape);
    Pump(10);
    EXPECT_FALSE(editing());
}

TEST_F(LayersPanelTest, EyeTogglesAndAltClickSolosOrShowsAll) {
    NewLayers(3);
    ClickEye(1);
    EXPECT_TRUE(Hidden(1));
    // Holds whether or not a click on the eye selects its row. What it rules out is row 1 being
    // current while its box still shows the layer as visible.
    EXPECT_FALSE(panel->VisibleBox()->isChecked() && list->currentRow() == 1);
    ClickEye(1);
    EXPECT_FALSE(Hidden(1));

    // All three layers are visible here, so Alt-click on row 0 keeps that one and hides the other
    // two.
    ClickEye(0, Qt::AltModifier);
    EXPECT_FALSE(Hidden(0));
    EXPECT_TRUE(Hidden(1));
    EXPECT_TRUE(Hidden(2));
    // Alt-click on the only visible layer shows them all again.
    ClickEye(0, Qt::AltModifier);
    for (int row = 0; row < 3; ++row) EXPECT_FALSE(Hidden(row)) << row;

    // The selected layer's "Visible" box follows, and drives the flag.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(2));
    Pump(10);
    ASSERT_TRUE(panel->VisibleBox()->isChecked());
    // All layers were made visible above, so this click unchecks the box and must set the hidden
    // flag of row 2.
    ClickButton(panel->VisibleBox());
    EXPECT_TRUE(Hidden(2));
}

TEST_F(LayersPanelTest, DeleteAsksWithNoPreselectedAndNoKeepsEverything) {
    NewLayers(2);
    // Creating the layers marked the project as modified. Clearing the mark lets the check after
    // "No" show that refusing the question changes nothing.
    TheProject().modified = 0;
    // The reply has to be queued first, because the question is asked while the click is being
    // handled.
    ui->AnswerMessage(kDlgResultNo);
    QTest::mouseClick(panel->DeleteButton(), Qt::LeftButton);
    Pump(10);
    ASSERT_EQ(ui->Prompts().size(), 1u);
    const ScriptedPrompt& prompt = ui->Prompts()[0];
    EXPECT_EQ(prompt.caption, "Delete Layer");
    EXPECT_EQ(prompt.text,
              "Are you sure you want to delete the layer \"New Layer #2\"? This operation cannot be undone.");
    // The second button of a yes/no box is No, so pressing Return by habit does not delete the
    // layer.
    EXPECT_EQ(prompt.flags, kDlgYesNo | kDlgIconExclamation | kDlgDefaultSecond);
    EXPECT_EQ(Names(), "New Layer #1,New Layer #2");
    EXPECT_EQ(TheProject().NumLayers(), 2u);
    EXPECT_EQ(TheProject().modified, 0);

    ui->AnswerMessage(kDlgResultYes);
    QTest::mouseClick(panel->DeleteButton(), Qt::LeftButton);
    Pump(10);
    EXPECT_EQ(Names(), "New Layer #1");
    EXPECT_EQ(TheProject().NumLayers(), 1u);
    // One layer is left, but the selection does not move on to it: after a deletion no layer is
    // current.
    EXPECT_EQ(panel->Current(), nullptr);
    EXPECT_TRUE(TheProject().modified);
}

TEST_F(LayersPanelTest, DraggingARowReordersTheLayersWithAnInsertionLine) {
    NewLayers(3);
    // Drag the top row below the last: it goes to the end.
    const QPoint start = RowCentre(0) + QPoint(30, 0);
    const QRect last = list->visualItemRect(list->item(2));
    // Eight pixels under the last row is still in the list but on no row, which has to count as
    // the place after the end.
    const QPoint below(start.x(), last.bottom() + 8);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, start);
    // A short first move lets the list recognise the drag before the pointer goes to its target; a
    // single jump would not resemble a real drag.
    QTest::mouseMove(list->viewport(), start + QPoint(0, 10));
    QTest::mouseMove(list->viewport(), below);
    Pump(10);
    // The position counts gaps, not rows: with three rows, 0 is above the first and 3 is below the
    // last.
    EXPECT_EQ(panel->DropMarkPosition(), 3);
    QWidget* mark = list->viewport()->findChild<QWidget*>("dropMark");
    ASSERT_NE(mark, nullptr);
    EXPECT_TRUE(mark->isVisible());
    EXPECT_EQ(mark->height(), 2);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, below);
    Pump(10);
    EXPECT_EQ(Names(), "New Layer #2,New Layer #3,New Layer #1");
    EXPECT_EQ(ProjectOrder(), Names());
    // The selection travels with the dragged layer, which went from row 0 to row 2.
    EXPECT_EQ(list->currentRow(), 2);
    EXPECT_FALSE(mark->isVisible());

    // Dropped on its own place: nothing changes.
    const QPoint own = RowCentre(1) + QPoint(30, 0);
    QTest::mousePress(list->viewport(), Qt::LeftButton, {}, own);
    QTest::mouseMove(list->viewport(), own + QPoint(0, 6));
    QTest::mouseMove(list->viewport(), own + QPoint(0, 1));
    // The pointer is back within the dragged row, where a drop would not change the order, so
    // there is no gap to mark and the position is -1.
    EXPECT_EQ(panel->DropMarkPosition(), -1);
    QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, own + QPoint(0, 1));
    Pump(10);
    EXPECT_EQ(Names(), "New Layer #2,New Layer #3,New Layer #1");
}

TEST_F(LayersPanelTest, OpacityFieldRefusesTextsOutsideTheRangeAndAlphaRadiosFallBack) {
    NewLayers(1);
    LayerInfo* info = TheProject().layerInfos[0];
    QLineEdit* edit = panel->OpacityEdit();
    EXPECT_EQ(edit->text(), QString("100"));
    // One text for each way to fail: no number, above 100, below 0, and nothing at all.
    for (const char* text : {"abc", "101", "-1", ""}) {
        edit->setFocus();
        edit->selectAll();
        // Emptying the field first is needed for the last text: typing "" sends no keys, so the
        // old 100 would be confirmed and the case would test nothing.
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(edit->text(), QString("100")) << text;
        EXPECT_FLOAT_EQ(info->opacity, 1.0f) << text;
    }
    edit->selectAll();
    QTest::keyClicks(edit, "35");
    QTest::keyClick(edit, Qt::Key_Return);
    // The field shows percent while the layer stores a fraction, so 35 becomes 0.35. The slider is
    // set along with it.
    EXPECT_FLOAT_EQ(info->opacity, 0.35f);
    EXPECT_EQ(panel->OpacitySlider()->value(), 35);
    // The slider with the keyboard: a page step is 10.
    panel->OpacitySlider()->setFocus();
    QTest::keyClick(panel->OpacitySlider(), Qt::Key_PageUp);
    // The slider stood at 35 and one page step makes it 45; the field and the stored 0.45 must
    // follow.
    EXPECT_EQ(edit->text(), QString("45"));
    EXPECT_FLOAT_EQ(info->opacity, 0.45f);

    // A texture without alpha: "From Image" is not offered and "None" stays.
    auto* texture = new TextureImage;
    texture->CreateBlank(8, 8, true, false, true);
    TheProject().SetLayerTexture(info->layerIndex, texture);
    // The texture was set on the project directly, past the panel, so the panel has to be told to
    // read the row again.
    panel->RefreshRow(info->layerIndex);
    EXPECT_FALSE(panel->AlphaRadio(kAlphaFromImage)->isEnabled());
    EXPECT_TRUE(panel->AlphaRadio(kAlphaNone)->isChecked());
    // A disabled radio button ignores the click, so the layer's alpha source must not change.
    ClickButton(panel->AlphaRadio(kAlphaFromImage));
    EXPECT_EQ(info->alphaSource, kAlphaNone);
    // "File:" is taken and can be left again.
    ClickButton(panel->AlphaRadio(kAlphaFile));
    // No alpha file has been chosen yet; the choice is accepted all the same, and the radio button
    // must not jump back.
    EXPECT_EQ(info->alphaSource, kAlphaFile);
    EXPECT_TRUE(panel->AlphaRadio(kAlphaFile)->isChecked());
    ClickButton(panel->AlphaRadio(kAlphaNone));
    EXPECT_EQ(info->alphaSource, kAlphaNone);
    EXPECT_TRUE(panel->AlphaRadio(kAlphaNone)->isChecked());

    QDir().mkpath(OV_ARTIFACT_DIR);
    frame->LayersDock()->grab().save(QString(OV_ARTIFACT_DIR) + "/layers_panel.png");
}

TEST_F(LayersPanelTest, ImageAndAlphaButtonsLoadTheChosenFilesAndACancelChangesNothing) {
    const std::string sample = std::string(OV_SAMPLE_DIR);
    NewLayers(1);
    LayerInfo* info = TheProject().layerInfos[0];
    const uint32_t layer = info->layerIndex;
    EXPECT_EQ(panel->ImageButton()->text(), QString("(click to set)"));
    // The alpha file button depends on the "File:" choice, which a new layer does not start with.
    EXPECT_FALSE(panel->AlphaFileButton()->isEnabled());

    // A cancelled dialog leaves the layer as it was.
    TheProject().modified = 0;
    ui->CancelFileDialog();
    QTest::mouseClick(panel->ImageButton(), Qt::LeftButton);
    Pump(10);
    // The stored texture is checked as well as the modified mark, so a cancel that cleared or
    // replaced the image would show up.
    EXPECT_EQ(TheProject().Layer(layer).texture, nullptr);
    EXPECT_EQ(TheProject().modified, 0);

    ui->AnswerOpen(sample + "/tiles.png");
    QTest::mouseClick(panel->ImageButton(), Qt::LeftButton);
    Pump(10);
    ASSERT_EQ(ui->Prompts().back().kind, ScriptedPrompt::kOpenFile);
    const TextureImage* texture = TheProject().Layer(layer).texture;
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(std::string(texture->fileName.CStr()), sample + "/tiles.png");
    // The button shows the bare file name, while the texture keeps the full path.
    EXPECT_EQ(panel->ImageButton()->text(), QString("tiles.png"));
    EXPECT_TRUE(TheProject().modified);

    // "File:" enables the alpha file button, which loads the separate alpha image.
    ClickButton(panel->AlphaRadio(kAlphaFile));
    ASSERT_EQ(info->alphaSource, kAlphaFile);
    EXPECT_TRUE(panel->AlphaFileButton()->isEnabled());
    EXPECT_EQ(panel->AlphaFileButton()->text(), QString("(click to set)"));
    ui->AnswerOpen(sample + "/glow_mask.png");
    QTest::mouseClick(panel->AlphaFileButton(), Qt::LeftButton);
    Pump(10);
    ASSERT_NE(info->alphaImage, nullptr);
    EXPECT_EQ(std::string(info->alphaImage->fileName.CStr()), sample + "/glow_mask.png");
    EXPECT_EQ(panel->AlphaFileButton()->text(), QString("glow_mask.png"));
    EXPECT_EQ(info->alphaSource, kAlphaFile);
    // The texture stays.
    EXPECT_EQ(TheProject().Layer(layer).texture, texture);
}

TEST_F(LayersPanelTest, ModelWindowsFollowThePanelWhileTheirToggleIsOn) {
    NewLayers(3);
    // A model window opened while the panel shows the third row maps that layer.
    const uint32_t third = TheProject().layerInfos[2]->layerIndex;
    // NewLayers leaves the third layer selected, and the new windows are expected to start from
    // that selection.
    ASSERT_EQ(panel->Current(), TheProject().layerInfos[2]);
    CModelWindow* following = frame->NewModelWindow();
    CModelWindow* independent = frame->NewModelWindow();
    Pump(20);
    EXPECT_EQ(following->View()->Viewport()->CurrentLayer(), third);
    // The entry is one above the layer index, so layer 2 is entry 3; entry 0 does not stand for a
    // layer.
    EXPECT_EQ(following->View()->LayerList()->currentIndex(), static_cast<int>(third) + 1);
    EXPECT_EQ(independent->View()->Viewport()->CurrentLayer(), third);

    QTest::mouseClick(independent->View()->FollowToggle(), Qt::LeftButton);
    ASSERT_FALSE(independent->View()->FollowsPanel());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(0) + QPoint(30, 0));
    Pump(10);
    const uint32_t top = TheProject().layerInfos[0]->layerIndex;
    EXPECT_EQ(following->View()->Viewport()->CurrentLayer(), top);
    EXPECT_EQ(following->View()->LayerList()->currentIndex(), static_cast<int>(top) + 1);
    // The window with its toggle off keeps the third layer although the panel now shows the first.
    EXPECT_EQ(independent->View()->Viewport()->CurrentLayer(), third);

    // Choosing a layer in a following window selects it in the panel; the
    // other window's toggle switched on selects its layer there.
    QComboBox* layers = following->View()->LayerList();
    layers->setFocus();
    frame->MdiArea()->setActiveSubWindow(following);
    QTest::keyClick(layers, Qt::Key_Down);
    Pump(10);
    const uint32_t chosen = following->View()->Viewport()->CurrentLayer();
    // The box lists layers by index, so Key_Down moves from the top layer to the one with the next
    // index.
    EXPECT_EQ(chosen, top + 1);
    ASSERT_NE(panel->Current(), nullptr);
    EXPECT_EQ(panel->Current()->layerIndex, chosen);
    EXPECT_EQ(independent->View()->Viewport()->CurrentLayer(), third);
    QTest::mouseClick(independent->View()->FollowToggle(), Qt::LeftButton);
    Pump(10);
    ASSERT_NE(panel->Current(), nullptr);
    EXPECT_EQ(panel->Current()->layerIndex, third);
    // Switching the toggle on changes the panel, not the window: the third layer is selected in
    // the panel, and from there it reaches the other following window.
    EXPECT_EQ(following->View()->Viewport()->CurrentLayer(), third);
}

TEST_F(LayersPanelTest, FloatingHeightIsKeptAcrossDocking) {
    QDockWidget* dock = frame->LayersDock();
    ASSERT_TRUE(dock->isFloating());
    const int height = dock->height() + 90;
    dock->resize(dock->width(), height);
    Pump(20);
    // The frame records the height while the panel floats; this is the value that has to survive
    // the docked period.
    EXPECT_EQ(frame->FloatingPanelHeight(), height);
    dock->setFloating(false);
    Pump(20);
    dock->setFloating(true);
    // Docking lets the main window's layout set the height, so floating again must bring back the
    // recorded one. The longer wait leaves time for the resize.
    Pump(50);
    EXPECT_EQ(dock->height(), height);
}

TEST_F(LayersPanelTest, ToolKeysTypedIntoTheLayerNameEditorAreText) {
    NewLayers(1);
    // Zoom is the starting tool because none of the three keys typed below selects it, so a
    // shortcut that fired would show as a changed tool.
    ASSERT_TRUE(frame->OnCommand(kToolZoom));
    frame->LayersDock()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame->LayersDock()));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(0));
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    QTest::keyClick(list, Qt::Key_F2);
    QLineEdit* editor = list->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    // P, R and T are the Pan, Rotate and Truck tools' keys everywhere else.
    QTest::keyClicks(editor, "PRT");
    EXPECT_EQ(editor->text(), "PRT");
    EXPECT_EQ(TheToolManager().FindToolId(TheToolManager().CurrentTool()), uint32_t(kToolZoom));
    QTest::keyClick(editor, Qt::Key_Return);
    Pump(10);
    EXPECT_EQ(std::string(TheProject().layerInfos[0]->name.CStr()), "PRT");
}

TEST_F(LayersPanelTest, WindowButtonsShowTheTextureOrTheMaskAndAVanishedMaskGoesBackToColour) {
    ASSERT_TRUE(app->OpenDocumentFile(QString::fromUtf8(OV_SAMPLE_DIR) + "/vase.ovp"));
    Pump(50);
    // Finds rows by name, so the test does not depend on the order of layers in the sample. A
    // missing name is recorded as a failure and row 0 is returned, which keeps later calls on a
    // valid row.
    auto rowOf = [this](const char* name) {
        for (int i = 0; i < list->count(); ++i) {
            if (list->item(i)->text() == name) return i;
        }
        ADD_FAILURE() << name;
        return 0;
    };
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, RowCentre(rowOf("Glow")) + QPoint(30, 0));
    Pump(10);
    ASSERT_NE(panel->Current(), nullptr);
    const uint32_t glow = panel->Current()->layerIndex;
    // The button for the mask is enabled only with a mask to show, so the test relies on this
    // sample layer taking its alpha from a file.
    ASSERT_EQ(panel->Current()->alphaSource, kAlphaFile);
    EXPECT_TRUE(panel->ShowColorButton()->isEnabled());
    EXPECT_TRUE(panel->ShowAlphaButton()->isEnabled());

    QTest::mouseClick(panel->ShowColorButton(), Qt::LeftButton);
    Pump(20);
    CTextureWindow* window = frame->TextureWindowFor(glow);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), window);
    EXPECT_EQ(window->Viewport().displayMode, kDisplayColor);
    QTest::mouseClick(panel->ShowAlphaButton(), Qt::LeftButton);
    Pump(10);
    // The window that is already open switches from colour to mask; the same pointer is read
    // before and after the click.
    EXPECT_EQ(window->Viewport().displayMode, kDisplayAlpha);

    // "None" takes the mask away: the window shows the colour image again.
    ClickButton(panel->AlphaRadio(kAlphaNone));
    Pump(10);
    EXPECT_EQ(panel->Current()->alphaSource, kAlphaNone);
    // Nobody touched the window itself: the change of the alpha source has to reach it and end the
    // mask display, which has nothing left to show.
    EXPECT_EQ(window->Viewport().displayMode, kDisplayColor);
    EXPECT_FALSE(panel->ShowAlphaButton()->isEnabled());

    // A maximised active window: the window shown next is maximised too. A
    // double-click on a row's name shows its layer's window.
    frame->ModelWindows().front()->showMaximized();
    // The next window takes over the maximised state from the active one, so the maximised model
    // window must be active before the double-click.
    frame->MdiArea()->setActiveSubWindow(frame->ModelWindows().front());
    Pump(20);
    const int band = rowOf("Band");
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, RowCentre(band) + QPoint(30, 0));
    Pump(20);
    // A list row and an index into layerInfos name the same layer, so the row found by name can be
    // used for both.
    CTextureWindow* bandWindow = frame->TextureWindowFor(TheProject().layerInfos[band]->layerIndex);
    ASSERT_NE(bandWindow, nullptr);
    EXPECT_EQ(frame->MdiArea()->activeSubWindow(), bandWindow);
    EXPECT_TRUE(bandWindow->isMaximized());
}

TEST_F(LayersPanelTest, AnOpenedProjectStartsOnItsTopLayerInThePanelAndTheModelWindows) {
    const uint8_t grey[3] = {128, 128, 128};
    const std::string path = WritePlanarProject(temp, "two", kSquareObj, grey, 16, {"Lower", "Upper"});
    ASSERT_FALSE(path.empty());
    // Opened twice: over the empty project, then over itself.
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_TRUE(app->OpenDocumentFile(QString::fromStdString(path))) << pass;
        Pump(50);
        ASSERT_EQ(list->count(), 2);
        // Read again in each pass, because opening a document replaces the project's layer data
        // and an earlier pointer would be stale.
        const LayerInfo* top = TheProject().layerInfos[0];
        EXPECT_EQ(panel->Current(), top) << pass;
        EXPECT_TRUE(list->item(0)->isSelected());
        EXPECT_TRUE(panel->ImageButton()->isVisible());
        EXPECT_EQ(panel->ImageButton()->text(), "two.png");
        const std::vector<CModelWindow*> windows = frame->ModelWindows();
        ASSERT_FALSE(windows.empty());
        for (CModelWindow* window : windows) {
            EXPECT_EQ(window->View()->Viewport()->CurrentLayer(), top->layerIndex);
            EXPECT_EQ(window->View()->LayerList()->currentText().toStdString(), top->name.CStr());
        }
        // Choosing where to start is no edit.
        EXPECT_EQ(TheProject().modified, 0);
        // The palette's tools that need a current layer can be used at once.
        EXPECT_TRUE(frame->OnCommand(kToolMoveGizmo)) << pass;
    }
}

TEST_F(LayersPanelTest, TheFloatingPanelAlwaysShowsSeveralRowsOfItsList) {
    QDockWidget* dock = frame->LayersDock();
    ASSERT_TRUE(dock->isFloating());
    // Sizes are dependable only after the window is on the screen and its layout has run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dock));
    // Taken before there are layers, to check below that filling the group does not change the
    // panel's height.
    const int firstHeight = dock->height();
    // Eight layers, the last selected: the Layer Info group fills.
    NewLayers(8);
    Pump(50);
    ASSERT_NE(panel->Current(), nullptr);
    ASSERT_TRUE(panel->TileVBox()->isVisible());
    // Integer division counts whole rows: a viewport 130 pixels high with rows of 20 gives 6. The
    // list must have at least one row, since the row height comes from the first.
    auto visibleRows = [this] {
        return list->viewport()->height() / list->visualItemRect(list->item(0)).height();
    };
    // The box is converted to dock coordinates, because its own position is relative to its
    // parent. contains requires it to lie completely inside, so a cut-off edge fails.
    auto groupInside = [this, dock] {
        const QRect box(panel->TileVBox()->mapTo(dock, QPoint(0, 0)), panel->TileVBox()->size());
        return dock->rect().contains(box);
    };
    // The panel kept the height it had without a selection, and its list
    // still has room for several rows.
    EXPECT_EQ(dock->height(), firstHeight);
    EXPECT_GE(visibleRows(), 6);
    EXPECT_TRUE(groupInside());
    // Made as small as it goes, the list keeps six rows and the group stays
    // whole; the panel takes more room again as the user asks.
    dock->resize(dock->width(), 60);
    Pump(50);
    EXPECT_GT(dock->height(), 60);
    EXPECT_GE(visibleRows(), 6);
    EXPECT_TRUE(groupInside());
    const int minimum = dock->height();
    dock->resize(dock->width(), minimum + 120);
    Pump(50);
    // The 120 extra pixels must go to the list and not to the group below it, which takes the
    // guaranteed six rows to at least nine.
    EXPECT_GE(visibleRows(), 9);
    QDir().mkpath(OV_ARTIFACT_DIR);
    dock->grab().save(QString(OV_ARTIFACT_DIR) + "/layers_panel_rows.png");
}
