/*
 * Starts and stops the application object for the windowed tests, builds small project files for
 * them and works out where model points land in the display. Start makes a COrvanaApp and Stop
 * takes it down, then empties the project and the undo history, which are global and would carry
 * over into the next start. WritePlanarProject works on that same global project and on the
 * plug-in host, so tests call it between a Start and a Stop, then open the path it returns with a
 * second Start.
 */
#include "ShellTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QSurfaceFormat>

#include <cmath>
#include <fstream>

#include "app/CModelDisplay.h"
#include "app/ProgramStrings.h"
#include "kernel/Point2i.h"
#include "kernel/String.h"
#include "mapping/Gizmo.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"

void ShellTest::TearDown() {
    // A test may have called Stop itself; app is null then and this second call returns at once.
    Stop();
}

bool ShellTest::Start(StartupConfig config, const QStringList& files) {
    if (config.programFolder.isEmpty()) config.programFolder = QString::fromUtf8(OV_BIN_DIR);
    if (config.programName.isEmpty()) config.programName = "OVStudio";
    if (config.settingsFile.isEmpty()) config.settingsFile = QString::fromStdString(SettingsFile());
    app = std::make_unique<COrvanaApp>(config);
    const bool ok = app->InitInstance(files);
    Pump();
    return ok;
}

void ShellTest::Stop() {
    if (app == nullptr) return;
    // Nothing to save: the tests decide themselves what they save.
    TheProject().modified = 0;
    app->ExitInstance();
    app.reset();
    TheProject().NewDocument();
    TheUndoManager().Clear();
    Pump();
}

void ShellTest::Pump(int ms) {
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is checked, so even Pump(0) handles queued events once. The
    // last round may overrun ms a little.
    do {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    } while (timer.elapsed() < ms);
}

std::string ResText(uint16_t id) {
    RegisterProgramStrings();
    String text;
    return text.LoadResString(id) ? std::string(text.CStr()) : std::string();
}

uint32_t PngFormatId() {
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

const char* const kSquareObj =
    "v -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n";

std::string WritePlanarProject(const testutil::TempDir& folder, const std::string& stem,
                               const std::string& objText, const uint8_t bgr[3], int size,
                               const std::vector<std::string>& layerNames) {
    const std::string obj = folder.File(stem + ".obj");
    {
        // The inner block closes the stream, so the whole text is on disk before ImportModel opens
        // the file.
        std::ofstream out(obj);
        out << objText;
    }
    const std::string png = folder.File(stem + ".png");
    // Pixels are packed without row padding: size 8 gives rows of 24 bytes, 192 in total.
    std::vector<uint8_t> color(size_t(size) * size * 3);
    for (size_t i = 0; i < color.size(); i += 3) {
        color[i] = bgr[0];
        color[i + 1] = bgr[1];
        color[i + 2] = bgr[2];
    }
    if (!PluginHost::Get().WriteImageFile(String(png.c_str()), PngFormatId(), kImgColor, 0,
                                          Point2i(size, size), color.data(), nullptr))
        return {};
    Project& project = TheProject();
    project.NewDocument();
    uint32_t formatId = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    if (!PluginHost::Get().ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr))
        return {};
    project.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
    for (const std::string& name : layerNames) {
        const uint32_t layer =
            project.OpenImageIntoLayer(String(png.c_str()), LayerObserver::kNoLayer, false);
        if (layer == LayerObserver::kNoLayer) return {};
        if (!name.empty()) project.FindLayerInfo(layer)->name = name.c_str();
        project.Layer(layer).gizmo->SetType(Planar);
        project.Layer(layer).gizmo->Fit(false);
    }
    // One rebuild after the loop covers the gizmo of every layer and comes before the save.
    project.RebuildAllMappings();
    const std::string ovp = folder.File(stem + ".ovp");
    if (!project.SaveDocument(String(ovp.c_str()))) return {};
    project.NewDocument();
    return ovp;
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    // Application-wide Qt settings such as context sharing have to be in place before the
    // QApplication is constructed.
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}

QImage GrabScreen(const char* name) {
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    QDir().mkpath(OV_ARTIFACT_DIR);
    screen.save(QString(OV_ARTIFACT_DIR) + "/" + name);
    return screen;
}

QPoint ModelPlanePixel(const ModelViewport& v, float x, float y) {
    const Point3f q = v.camera.XformPt(Point3f(x, y, 0.0f));
    // In an orthographic view fovOrHeight is the height of the view in model units. Rows run down
    // while y runs up, hence 0.5 minus: with height 4 and 400 rows, y = 1 gives (0.5 - 0.25) * 400
    // = row 100.
    if (v.ortho) {
        return QPoint(static_cast<int>(std::lround((q.x / (v.Aspect() * v.fovOrHeight) + 0.5f) * v.width)),
                      static_cast<int>(std::lround((0.5f - q.y / v.fovOrHeight) * v.height)));
    }
    // The camera looks along -z, so the point needs a negative q.z. s projects it onto the near
    // plane, whose height is h. At 90 degrees, y = 1 and z = -2 give 0.25, a quarter of the height
    // above the centre.
    const float s = v.nearDist / -q.z;
    const float h = 2.0f * std::tan(v.fovOrHeight * 0.5f * 3.14159265f / 180.0f) * v.nearDist;
    return QPoint(static_cast<int>(std::lround((q.x * s / (v.Aspect() * h) + 0.5f) * v.width)),
                  static_cast<int>(std::lround((0.5f - q.y * s / h) * v.height)));
}
