// The control-point tools in the program's windows, driven by real Qt
// mouse events: a Dual Create click in a texture window puts the marker at
// the clicked pixel and its pair in the model window; Select None turns
// the marker into the unselected colour; a click in a model window marks
// its pixel until undone. Screenshots go to build/artifacts/.

#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <vector>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/TextureWindow.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "shell/ShellCommands.h"
#include "tools/Commands.h"
#include "tools/TextureViewport.h"
#include "tools/ToolManager.h"

namespace {

// A square facing +Z under one planar layer of a dark grey image, saved as a
// project.
std::string WriteSquareProject(const testutil::TempDir& folder) {
    const uint8_t grey[3] = {60, 60, 60};
    return WritePlanarProject(folder, "square", kSquareObj, grey, 64);
}

QRgb Rgb(const Point3f& c) {
    return qRgb(static_cast<int>(std::lround(c.x * 255)), static_cast<int>(std::lround(c.y * 255)),
                static_cast<int>(std::lround(c.z * 255)));
}

bool Near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 2 && std::abs(qGreen(a) - qGreen(b)) <= 2 &&
           std::abs(qBlue(a) - qBlue(b)) <= 2;
}

int CountNear(const QImage& screen, const QRect& area, QRgb colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) n += Near(screen.pixel(x, y), colour) ? 1 : 0;
    return n;
}

QImage Screen(const char* name) {
    for (int i = 0; i < 15; ++i) QTest::qWait(20);
    return GrabScreen(name);
}

}  // namespace

TEST_F(ShellTest, DualCreateInATextureWindowMarksThePixelAndPairsItOnTheModel) {
    ASSERT_TRUE(Start());
    const std::string ovp = WriteSquareProject(temp);
    ASSERT_FALSE(ovp.empty());
    Stop();
    ASSERT_TRUE(Start({}, {QString::fromStdString(ovp)}));
    CMainFrame* frame = app->MainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_EQ(frame->ModelWindows().size(), 1u);
    if (frame->LayersDock()->isVisible()) frame->OnCommand(cmd::kViewLayers);
    CModelWindow* modelWindow = frame->ModelWindows().front();
    CModelDisplay* modelDisplay = modelWindow->View()->DisplayWidget();
    const uint32_t layer = 0;
    modelDisplay->Viewport().SetCurrentLayer(layer, true);
    modelWindow->View()->RebuildLayerList();

    CTextureWindow* window = frame->OpenTextureWindow(layer);
    ASSERT_NE(window, nullptr);
    window->move(modelWindow->x() + modelWindow->width() + 10, 0);
    window->resize(320, 320);
    Pump(200);
    TextureViewport& view = window->Viewport();
    view.SetZoom(4, 1, nullptr);  // 4:1, the 64 x 64 image fills 256 x 256
    Pump(200);
    QWidget* client = window->Display()->Client();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(client->window()));

    ASSERT_TRUE(ExecuteCommand(kToolDualCreateCtrlPts));
    const Point2i pixel(150, 90);
    Point2f uv;
    ASSERT_TRUE(view.ScreenToUV(pixel, uv));
    const QImage before = Screen("cp_dual_create_before.png");
    const QRect modelArea(modelDisplay->mapToGlobal(QPoint(0, 0)), modelDisplay->size());
    const QRgb selected = Rgb(ThePreferences().ctrlPtSel), unselected = Rgb(ThePreferences().ctrlPtUnsel);
    const int selectedBefore = CountNear(before, modelArea, selected);

    QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(pixel.x, pixel.y));
    Pump(100);
    const ControlPointList& points = *TheProject().Layer(layer).controlPoints;
    ASSERT_EQ(points.Count(), 1u);
    ASSERT_TRUE(points.At(0).IsComplete());
    EXPECT_TRUE(ui->Prompts().empty());
    EXPECT_NEAR(points.At(0).texturePoint.x, uv.x, 1e-6);
    EXPECT_NEAR(points.At(0).texturePoint.y, uv.y, 1e-6);

    // The new pair is selected on both sides: the texture window's marker
    // sits on the clicked pixel, and the model window shows its half.
    for (int i = 0; i < 50 && modelDisplay->FramesPainted() == 0; ++i) Pump(20);
    const QImage after = Screen("cp_dual_create_after.png");
    const QPoint at = client->mapToGlobal(QPoint(pixel.x, pixel.y));
    EXPECT_TRUE(Near(after.pixel(at), selected)) << std::hex << after.pixel(at);
    EXPECT_FALSE(Near(before.pixel(at), selected));
    EXPECT_GT(CountNear(after, modelArea, selected), selectedBefore);
    // Both forms list the point with it chosen, and offer the rename.
    EXPECT_EQ(window->View()->ControlPointList()->currentText(), "CtrlPt01");
    EXPECT_TRUE(window->View()->RenameButton()->isEnabled());
    EXPECT_EQ(modelWindow->View()->ControlPointList()->currentText(), "CtrlPt01");
    EXPECT_TRUE(modelWindow->View()->RenameButton()->isEnabled());

    // Select None in the texture window: the marker turns unselected.
    window->Display()->setFocus(Qt::OtherFocusReason);
    client->setFocus(Qt::OtherFocusReason);
    SetActiveViewport(&view, true);
    ASSERT_TRUE(frame->OnCommand(cmd::kSelectNoCPs));
    const QImage none = Screen("cp_dual_create_unselected.png");
    EXPECT_TRUE(Near(none.pixel(at), unselected)) << std::hex << none.pixel(at);
    EXPECT_FALSE(window->View()->RenameButton()->isEnabled());
    EXPECT_TRUE(modelWindow->View()->RenameButton()->isEnabled());  // the model half stays selected
}

TEST_F(ShellTest, DualCreateInAModelWindowMarksTheClickedPixel) {
    ASSERT_TRUE(Start());
    const std::string ovp = WriteSquareProject(temp);
    ASSERT_FALSE(ovp.empty());
    Stop();
    ASSERT_TRUE(Start({}, {QString::fromStdString(ovp)}));
    CMainFrame* frame = app->MainFrame();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    ASSERT_EQ(frame->ModelWindows().size(), 1u);
    if (frame->LayersDock()->isVisible()) frame->OnCommand(cmd::kViewLayers);
    CModelWindow* modelWindow = frame->ModelWindows().front();
    CModelDisplay* display = modelWindow->View()->DisplayWidget();
    display->Viewport().SetCurrentLayer(0, true);
    for (int i = 0; i < 100 && display->FramesPainted() == 0; ++i) Pump(20);

    ASSERT_TRUE(ExecuteCommand(kToolDualCreateCtrlPts));
    const QPoint click(display->width() / 2 + 17, display->height() / 2 - 11);
    const QImage before = Screen("cp_model_dual_create_before.png");
    const QPoint at = display->mapToGlobal(click);
    const QRgb selected = Rgb(ThePreferences().ctrlPtSel);
    EXPECT_FALSE(Near(before.pixel(at), selected));
    QTest::mouseClick(display, Qt::LeftButton, Qt::NoModifier, click);
    Pump(100);
    const ControlPointList& points = *TheProject().Layer(0).controlPoints;
    ASSERT_EQ(points.Count(), 1u);
    EXPECT_TRUE(points.At(0).IsComplete());
    EXPECT_TRUE(ui->Prompts().empty());  // on the texture: no question
    const QImage after = Screen("cp_model_dual_create_after.png");
    EXPECT_TRUE(Near(after.pixel(at), selected)) << std::hex << after.pixel(at);
    EXPECT_EQ(modelWindow->View()->ControlPointList()->currentText(), "CtrlPt01");
    // Undo takes the pair and its marker away.
    ASSERT_TRUE(frame->OnCommand(cmd::kUndo));
    EXPECT_EQ(points.Count(), 0u);
    const QImage undone = Screen("cp_model_dual_create_undone.png");
    EXPECT_FALSE(Near(undone.pixel(at), selected));
}
