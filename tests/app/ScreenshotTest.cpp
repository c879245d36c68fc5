#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <vector>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "kernel/Point2i.h"
#include "mapping/Gizmo.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "shell/ShellCommands.h"

namespace {

// The layer's one colour; red and blue alike, so the test does not depend
// on the raster's channel order.
constexpr int kLayerRed = 190, kLayerGreen = 70, kLayerBlue = 190;

// Compares channel by channel and ignores alpha. With a tolerance of 12, a wanted 190 accepts 178
// to 202.
bool Near(QRgb pixel, int r, int g, int b, int tolerance) {
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string Describe(QRgb p) {
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
}

// A square model facing +Z and one planar layer of a flat colour over it,
// saved as a project in the folder.
std::string WriteFlatProject(const testutil::TempDir& folder) {
    const uint8_t colour[3] = {kLayerBlue, kLayerGreen, kLayerRed};
    return WritePlanarProject(folder, "flat", kSquareObj, colour, 8, {"Flat"});
}

}  // namespace

TEST_F(ShellTest, ModelWindowShowsTheLayerColourOverTheBackground) {
    // The plug-ins are loaded by a first start, which also writes the project.
    ASSERT_TRUE(Start());
    const std::string ovp = WriteFlatProject(temp);
    ASSERT_FALSE(ovp.empty());
    Stop();

    ASSERT_TRUE(Start({}, {QString::fromStdString(ovp)}));
    CMainFrame* frame = app->MainFrame();
    ASSERT_EQ(frame->ModelWindows().size(), 1u);
    CModelWindow* window = frame->ModelWindows().front();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    // The Layers panel floats over the document area's top right corner,
    // where the capture reads the background: the user closes it first.
    ASSERT_TRUE(frame->OnCommand(cmd::kViewLayers));
    ASSERT_FALSE(frame->LayersDock()->isVisible());
    CModelView* view = window->View();
    CModelDisplay* display = view->DisplayWidget();
    for (int i = 0; i < 250 && display->FramesPainted() == 0; ++i) Pump(20);
    // A frame painted at the final size, then time for it to reach the screen
    // (a loaded machine takes a while).
    const uint64_t before = display->FramesPainted();
    window->showMaximized();
    for (int i = 0; i < 50 && display->FramesPainted() == before; ++i) Pump(20);
    Pump(300);

    for (int i = 0; i < 250 && display->FramesPainted() == before; ++i) Pump(20);
    ASSERT_GT(display->FramesPainted(), before);
    Pump(300);

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    QDir().mkpath(OV_ARTIFACT_DIR);
    screen.save(QString(OV_ARTIFACT_DIR) + "/shell_model_window.png");

    const QRect area(display->mapToGlobal(QPoint(0, 0)), display->size());
    // Beside the centre: the square's diagonal edge, outlined for the
    // window's layer, runs through the centre itself.
    const QRgb centre = screen.pixel(area.center() + QPoint(area.width() / 12, 0));
    EXPECT_TRUE(Near(centre, kLayerRed, kLayerGreen, kLayerBlue, 12)) << "centre " << Describe(centre);
    const Point3f& bg = ThePreferences().background;
    const int r = static_cast<int>(std::lround(bg.x * 255)), g = static_cast<int>(std::lround(bg.y * 255)),
              b = static_cast<int>(std::lround(bg.z * 255));
    for (const QPoint& corner : {area.topLeft() + QPoint(3, 3), area.topRight() + QPoint(-3, 3),
                                 area.bottomLeft() + QPoint(3, -3), area.bottomRight() + QPoint(-3, -3)}) {
        const QRgb pixel = screen.pixel(corner);
        EXPECT_TRUE(Near(pixel, r, g, b, 2))
            << "corner " << Describe(pixel) << " background " << r << "," << g << "," << b;
    }
}
