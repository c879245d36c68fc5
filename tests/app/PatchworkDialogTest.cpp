// "Generate Patchwork Map" and "Patchwork Layout" driven with real Qt input
// events under Xvfb: the checks on OK with the focus sent back, the file
// button, the layout view's selection and "Layer Position" buttons (OK
// keeps the order, Cancel drops it), and a generation that closes the
// dialog and adds the layer. Screenshots go to build/artifacts/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>

#include "app/CPatchLayoutDlg.h"
#include "app/CPatchView.h"
#include "app/CPatchworkDlg.h"
#include "app/ColorSwatchButton.h"
#include "render/PatchworkStrings.h"
#include "render/RenderFixtures.h"

namespace {

using rendertest::RGB;

void SaveShot(QWidget* widget, const char* name) {
    const QString folder = QStringLiteral(OV_ARTIFACT_DIR);
    QDir().mkpath(folder);
    widget->grab().save(folder + "/" + name);
}

// Runs check on the next modal dialog once it is shown.
void OnModal(std::function<void(QWidget*)> check) {
    QTimer::singleShot(0, [check] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            OnModal(check);  // not up yet
            return;
        }
        check(modal);
    });
}

void ClickAt(QWidget* widget, QPointF p) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, p.toPoint());
}

void Retype(QLineEdit* edit, const char* text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, QString::fromUtf8(text));
}

class PatchworkDialogTest : public rendertest::RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        UseSquareModel();
        base = AddLayer(rendertest::SolidImage(32, 32, {200, 40, 40}), "base");
        MakePlanar(base, IdentityPlanar());
        top = AddLayer(rendertest::SolidImage(32, 32, {40, 40, 200}), "top", 0.5f);
        MakePlanar(top, IdentityPlanar());
    }
    uint32_t base = 0, top = 0;
    rendertest::TempDir dir;
};

TEST_F(PatchworkDialogTest, OkChecksTheFieldsAndSendsTheFocusBack) {
    CPatchworkDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(dlg.windowTitle(), "Generate Patchwork Map");
    EXPECT_EQ(dlg.NameEdit()->text(), "Patchwork");
    EXPECT_EQ(dlg.WidthEdit()->text(), "1024");
    SaveShot(&dlg, "patchwork-dialog.png");

    QPushButton* ok = dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    struct Case {
        const char *width, *height;
        bool withFile;
        QWidget* focus;
        const char* message;
    };
    const Case cases[] = {
        {"31", "256", false, dlg.WidthEdit(), "greater than 32."},
        {"256", "abc", false, dlg.HeightEdit(), "greater than 32."},
        {"256", "256", false, dlg.FileButton(), "You must specify an output filename."},
    };
    for (const Case& c : cases) {
        ui.ClearPrompts();
        Retype(dlg.WidthEdit(), c.width);
        Retype(dlg.HeightEdit(), c.height);
        ui.AnswerMessage(kDlgResultOK);
        QTest::mouseClick(ok, Qt::LeftButton);
        ASSERT_EQ(ui.Prompts().size(), 1u) << c.width << " x " << c.height;
        EXPECT_NE(ui.Prompts()[0].text.find(c.message), std::string::npos) << ui.Prompts()[0].text;
        EXPECT_EQ(ui.Prompts()[0].caption, "Patchwork");
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.focusWidget(), c.focus) << c.width << " x " << c.height;
    }
    EXPECT_EQ(TheProject().NumLayers(), 2u);
}

TEST_F(PatchworkDialogTest, TheLayoutKeepsItsNewOrderOnOkAndDropsItOnCancel) {
    CPatchworkDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    Retype(dlg.WidthEdit(), "256");
    Retype(dlg.HeightEdit(), "256");

    // The patches: "top" (drawn last) first; both fill a cell, "top" in the
    // lower one. Click the upper one ("base"), move it to the top of the
    // order, and keep the order.
    bool checked = false;
    OnModal([&](QWidget* modal) {
        auto* layout = dynamic_cast<CPatchLayoutDlg*>(modal);
        ASSERT_NE(layout, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(layout));
        EXPECT_EQ(layout->windowTitle(), "Patchwork Layout");
        const PatchworkJob& job = layout->Job();
        ASSERT_EQ(job.patches.size(), 2u);
        EXPECT_EQ(job.patches[0].layer, top);
        EXPECT_EQ(job.patches[0].bottom, 1);
        EXPECT_FALSE(layout->MoveButton(0)->isEnabled());  // nothing selected
        CPatchView* view = layout->View();
        ClickAt(view, view->ToWidget(0.5f, 0.75f));
        EXPECT_EQ(view->Selected(), 1);
        EXPECT_TRUE(layout->MoveButton(0)->isEnabled());
        EXPECT_TRUE(layout->MoveButton(2)->isEnabled());   // "Move Forward"
        EXPECT_FALSE(layout->MoveButton(1)->isEnabled());  // already the last
        EXPECT_FALSE(layout->MoveButton(3)->isEnabled());
        QTest::mouseClick(layout->MoveButton(0), Qt::LeftButton);
        EXPECT_EQ(layout->LayerOrder(), (std::vector<uint32_t>{base, top}));
        EXPECT_EQ(job.patches[1].bottom, 1);  // "base" now takes the lower cell
        EXPECT_GT(job.patches[0].bottom, job.patches[1].top);
        QTest::mouseClick(layout->ShowMeshesBox(), Qt::LeftButton);
        EXPECT_TRUE(view->ShowMeshes());
        SaveShot(layout, "patchwork-layout.png");
        // The view draws the cells where the job puts them: the selected
        // lower cell in the highlight colour, the mesh lines in white.
        const QImage shot = view->grab().toImage();
        const QPointF lower = view->ToWidget(0.3f, 0.3f), upper = view->ToWidget(0.3f, 0.8f);
        EXPECT_NE(shot.pixelColor(lower.toPoint()), shot.pixelColor(upper.toPoint()));
        layout->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        checked = true;
    });
    QTest::mouseClick(dlg.LayoutButton(), Qt::LeftButton);
    ASSERT_TRUE(checked);
    EXPECT_EQ(dlg.LayerOrder(), (std::vector<uint32_t>{base, top}));

    // Cancel drops a change.
    checked = false;
    OnModal([&](QWidget* modal) {
        auto* layout = dynamic_cast<CPatchLayoutDlg*>(modal);
        ASSERT_NE(layout, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(layout));
        CPatchView* view = layout->View();
        ClickAt(view, view->ToWidget(0.5f, 0.75f));  // "top", now in the upper cell
        EXPECT_EQ(view->Selected(), 0);
        QTest::mouseClick(layout->MoveButton(0), Qt::LeftButton);
        EXPECT_EQ(layout->LayerOrder(), (std::vector<uint32_t>{top, base}));
        layout->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        checked = true;
    });
    QTest::mouseClick(dlg.LayoutButton(), Qt::LeftButton);
    ASSERT_TRUE(checked);
    EXPECT_EQ(dlg.LayerOrder(), (std::vector<uint32_t>{base, top}));
}

TEST_F(PatchworkDialogTest, OkGeneratesTheLayerAndCloses) {
    CPatchworkDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    Retype(dlg.NameEdit(), "Atlas");
    Retype(dlg.WidthEdit(), "128");
    Retype(dlg.HeightEdit(), "64");
    const std::string file = dir.File("atlas.png");
    ui.AnswerSave(file);
    QTest::mouseClick(dlg.FileButton(), Qt::LeftButton);
    EXPECT_EQ(dlg.FileButton()->text(), "atlas.png");
    EXPECT_FALSE(dlg.CollapseBox()->isChecked());
    QTest::mouseClick(dlg.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(ui.Prompts().size(), 1u);  // the save dialog only
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    Project& p = TheProject();
    ASSERT_EQ(p.NumLayers(), 3u);
    EXPECT_STREQ(p.FindLayerInfo(dlg.NewLayer())->name.CStr(), "Atlas");
    EXPECT_TRUE(std::filesystem::exists(file));
    // The next dialog starts from this one's settings.
    CPatchworkDlg next;
    EXPECT_EQ(next.WidthEdit()->text(), "128");
    EXPECT_EQ(next.HeightEdit()->text(), "64");
    EXPECT_EQ(next.FileButton()->text(), "atlas.png");
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
