/*
 * Checks the picture on the real screen, from a project file to captured pixels. A small project
 * with one flat-coloured layer is written, opened from the command line and compared with the
 * layer's colour in the middle and the background preference in the corners. Writing the project
 * needs the loaded plug-ins, so the program is started once for that, stopped, and started again
 * on the file. The display's count of painted frames decides when the capture is worth taking.
 */
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QImage>
#include <QMdiArea>
#include <QScreen>
#include <QTest>
#include <cmath>
#include <fstream>
#include <vector>

#include "ShellTestSupport.h"
#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "kernel/Point2i.h"
#include "mapping/Gizmo.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "shell/ShellCommands.h"

namespace {

// The layer's one colour; red and blue alike, so the test does not depend
// on the raster's channel order.
constexpr int kLayerRed = 190, kLayerGreen = 70, kLayerBlue = 190;

// Asks the plug-in host's formats in turn for one that can write colour images and whose file
// pattern contains "*.png". Returns 0 if none qualifies.
uint32_t PngFormat() {
    PluginHost& host = PluginHost::Get();
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        PluginImage* format = host.GetImageFormat(i);
        String pattern;
        if (format->CanWriteImage(kImgColor) && format->GetFilePattern(pattern) &&
            std::string(pattern.CStr()).find("*.png") != std::string::npos)
            return format->GetFormatID();
    }
    return 0;
}

// A square model facing +Z and one planar layer of a flat colour over it,
// saved as a project in the folder.
std::string WriteFlatProject(const testutil::TempDir& folder) {
    const std::string obj = folder.File("square.obj");
    {
        // The inner block closes the stream, so the file is complete before the import reads it.
        // The two triangles share corners 1 and 3 and together cover the square from -1 to 1.
        std::ofstream out(obj);
        out << "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n";
    }
    const std::string png = folder.File("flat.png");
    constexpr int kSize = 8;
    // Three bytes per pixel: 8 x 8 x 3 = 192 bytes, filled in 64 steps.
    std::vector<uint8_t> color(kSize * kSize * 3);
    for (size_t i = 0; i < color.size(); i += 3) {
        color[i] = kLayerRed;
        color[i + 1] = kLayerGreen;
        color[i + 2] = kLayerBlue;
    }
    // A failed step from here on returns an empty path, which the test checks before it goes on.
    if (!PluginHost::Get().WriteImageFile(String(png.c_str()), PngFormat(), kImgColor, 0,
                                          Point2i(kSize, kSize), color.data(), nullptr))
        return {};
    Project& project = TheProject();
    project.NewDocument();
    uint32_t formatId = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    if (!PluginHost::Get().ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr))
        return {};
    project.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
    const uint32_t layer = project.OpenImageIntoLayer(String(png.c_str()), LayerObserver::kNoLayer, false);
    if (layer == LayerObserver::kNoLayer) return {};
    project.FindLayerInfo(layer)->name = "Flat";
    // The type is set before the gizmo is fitted, and the mappings are rebuilt last so that they
    // use the final gizmo.
    project.Layer(layer).gizmo->SetType(Planar);
    project.Layer(layer).gizmo->Fit(false);
    project.RebuildAllMappings();
    const std::string ovp = folder.File("flat.ovp");
    if (!project.SaveDocument(String(ovp.c_str()))) return {};
    // Empties the shared project again, so what appears later has to come from the saved file.
    project.NewDocument();
    return ovp;
}

// Compares channel by channel and ignores alpha. With a tolerance of 12, a wanted 190 accepts 178
// to 202.
bool Near(QRgb pixel, int r, int g, int b, int tolerance) {
    return std::abs(qRed(pixel) - r) <= tolerance && std::abs(qGreen(pixel) - g) <= tolerance &&
           std::abs(qBlue(pixel) - b) <= tolerance;
}

std::string Describe(QRgb p) {
    return std::to_string(qRed(p)) + "," + std::to_string(qGreen(p)) + "," + std::to_string(qBlue(p));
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
    // The command toggles the panel. Had it been hidden at the start, the command would have
    // opened it, and this check stops the test.
    ASSERT_FALSE(frame->LayersDock()->isVisible());
    CModelView* view = window->View();
    CModelDisplay* display = view->DisplayWidget();
    // Up to 250 rounds of 20 ms, so about five seconds, ending early with the first frame.
    for (int i = 0; i < 250 && display->FramesPainted() == 0; ++i) Pump(20);
    // A frame painted at the final size, then time for it to reach the screen
    // (a loaded machine takes a while).
    const uint64_t before = display->FramesPainted();
    // The count was taken before maximising, so a higher one means a frame painted after this
    // request.
    window->showMaximized();
    for (int i = 0; i < 50 && display->FramesPainted() == before; ++i) Pump(20);
    Pump(300);

    // A second, longer wait for a slow machine; it ends at once if the new frame has already come.
    for (int i = 0; i < 250 && display->FramesPainted() == before; ++i) Pump(20);
    ASSERT_GT(display->FramesPainted(), before);
    Pump(300);

    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    ASSERT_FALSE(screen.isNull());
    QDir().mkpath(OV_ARTIFACT_DIR);
    screen.save(QString(OV_ARTIFACT_DIR) + "/shell_model_window.png");

    // The capture covers the whole screen, so the display's corner is mapped to global
    // coordinates. These serve directly as image coordinates, which needs a primary screen at the
    // origin and a device pixel ratio of 1.
    const QRect area(display->mapToGlobal(QPoint(0, 0)), display->size());
    const QRgb centre = screen.pixel(area.center());
    EXPECT_TRUE(Near(centre, kLayerRed, kLayerGreen, kLayerBlue, 12)) << "centre " << Describe(centre);
    const Point3f& bg = ThePreferences().background;
    // Background channels run from 0 to 1 and are rounded to bytes: 0.5 gives 127.5 and so 128.
    const int r = static_cast<int>(std::lround(bg.x * 255)), g = static_cast<int>(std::lround(bg.y * 255)),
              b = static_cast<int>(std::lround(bg.z * 255));
    // The samples lie three pixels inside the corners, clear of the display's edge. The model must
    // not reach them, since they are compared with the plain background.
    for (const QPoint& corner : {area.topLeft() + QPoint(3, 3), area.topRight() + QPoint(-3, 3),
                                 area.bottomLeft() + QPoint(3, -3), area.bottomRight() + QPoint(-3, -3)}) {
        const QRgb pixel = screen.pixel(corner);
        EXPECT_TRUE(Near(pixel, r, g, b, 2))
            << "corner " << Describe(pixel) << " background " << r << "," << g << "," << b;
    }
}
