#include "ShellTestSupport.h"

#include <QElapsedTimer>
#include <QSurfaceFormat>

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

void ShellTest::TearDown() {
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
        std::ofstream out(obj);
        out << objText;
    }
    const std::string png = folder.File(stem + ".png");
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
    CModelDisplay::PrepareApplication();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
