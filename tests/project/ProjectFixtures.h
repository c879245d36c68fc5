#pragma once

// Fixtures of the project tests: byte builders for golden project files, a
// temporary folder, recording views and mapping engine, and a test base that
// gives every test an empty project, scripted dialogs and the test formats.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "common/TempDir.h"
#include "kernel/FStream.h"
#include "kernel/Matrix3.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerRecord.h"
#include "project/MappingEngine.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "testplugin/PrjFormatCodec.h"

namespace prjtest {

// Little-endian bytes of a golden file.
struct Bytes {
    std::string s;
    Bytes& U8(uint8_t v) {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    Bytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
    Bytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
    Bytes& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    Bytes& F32(float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return U32(v);
    }
    // A String in its stored form: a count of UTF-16 units, then the units
    // (ASCII text only here).
    Bytes& Str(const std::string& text) {
        U16(static_cast<uint16_t>(text.size()));
        for (char c : text) U16(static_cast<uint8_t>(c));
        return *this;
    }
    Bytes& Point(float x, float y, float z) { return F32(x).F32(y).F32(z); }
    // A Matrix3 in its stored form: rows 0-3, three floats each.
    Bytes& Mat(const Matrix3& m) {
        for (int r = 0; r < 4; ++r) Point(m.m[r][0], m.m[r][1], m.m[r][2]);
        return *this;
    }
    Bytes& Identity() { return Mat(Matrix3::kIdentityMtx); }
    Bytes& Bits(uint32_t numBits, uint32_t firstWord) {
        U32(numBits);
        for (uint32_t w = 0; w < (numBits + 31) / 32; ++w) U32(w == 0 ? firstWord : 0xFFFFFFFFu);
        return *this;
    }
    Bytes& Append(const Bytes& other) {
        s += other.s;
        return *this;
    }
};

using testutil::TempDir;

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A w x h test image whose pixel (x, y) has blue x, green y, red x + y, and,
// when withAlpha, alpha 10 * x + y.
inline prjfmt::ImageData TestImage(int32_t w, int32_t h, bool withAlpha) {
    prjfmt::ImageData img;
    img.width = w;
    img.height = h;
    img.color.assign(prjfmt::ColorRow(w) * h, 0);
    if (withAlpha) img.alpha.assign(prjfmt::AlphaRow(w) * h, 0);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            uint8_t* p = &img.color[prjfmt::ColorRow(w) * y + 3 * x];
            p[0] = static_cast<uint8_t>(x);
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x + y);
            if (withAlpha) img.alpha[prjfmt::AlphaRow(w) * y + x] = static_cast<uint8_t>(10 * x + y);
        }
    }
    return img;
}

inline void WriteImage(const std::string& path, int32_t w, int32_t h, bool withAlpha) {
    WriteFile(path, prjfmt::EncodeImage(TestImage(w, h, withAlpha)));
}

// The unit cube of tests/common as a model file, with texture coordinates
// when asked for.
inline prjfmt::ModelData CubeModel(bool withUVs) {
    prjfmt::ModelData m;
    m.verts = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1};
    m.faces = {0, 2, 1, 0, 3, 2, 4, 5, 6, 4, 6, 7, 0, 1, 5, 0, 5, 4,
               3, 7, 6, 3, 6, 2, 0, 4, 7, 0, 7, 3, 1, 2, 6, 1, 6, 5};
    if (withUVs) {
        for (size_t i = 0; i < 8; ++i) {
            m.uvs.push_back(m.verts[3 * i]);
            m.uvs.push_back(m.verts[3 * i + 1]);
        }
    }
    return m;
}

inline void WriteModel(const std::string& path, const prjfmt::ModelData& m) {
    WriteFile(path, prjfmt::EncodeModel(m));
}

// Records what the project tells the windows.
class RecordingViews : public ProjectViews {
  public:
    void PanelReset() override { log.push_back("PanelReset"); }
    void PanelRebuild() override { log.push_back("PanelRebuild"); }
    void PanelRefreshRow(uint32_t layer) override {
        log.push_back("PanelRefreshRow " + std::to_string(layer));
    }
    void RedrawAllViewports() override { log.push_back("RedrawAll"); }
    void CloseTextureWindow(uint32_t layer) override {
        log.push_back("CloseTexture " + std::to_string(layer));
    }
    void NotifyTextureViewport(uint32_t layer, uint32_t code) override {
        log.push_back("NotifyTexture " + std::to_string(layer) + " " + std::to_string(code));
    }
    void InvalidateLayerTexture(uint32_t layer) override {
        log.push_back("InvalidateTexture " + std::to_string(layer));
    }
    void AddLayerRecord(uint32_t layer) override { log.push_back("AddRecord " + std::to_string(layer)); }
    void RemoveLayerRecord(uint32_t layer) override {
        log.push_back("RemoveRecord " + std::to_string(layer));
    }
    void ControlPointsChanged(uint32_t layer, uint32_t side, bool selectionOnly) override {
        log.push_back("CP " + std::to_string(layer) + " " + std::to_string(side) +
                      (selectionOnly ? " sel" : ""));
    }
    void InvalidateAllOfKind(uint32_t kind) override {
        log.push_back("InvalidateKind " + std::to_string(kind));
    }
    void NotifyAllOfKind(uint32_t kind, uint32_t code) override {
        log.push_back("NotifyKind " + std::to_string(kind) + " " + std::to_string(code));
    }
    void SetModelLightsDirty() override { log.push_back("LightsDirty"); }
    void InvalidateLists(uint32_t mask, uint32_t layer) override {
        log.push_back("InvalidateLists " + std::to_string(mask) + " " +
                      (layer == kNoLayerForLists ? std::string("-") : std::to_string(layer)));
    }
    void ResetModelCameras() override { log.push_back("ResetCameras"); }
    void FaceSelectionChanged() override { log.push_back("FaceSelection"); }

    size_t Count(const std::string& entry) const {
        size_t n = 0;
        for (const std::string& e : log) n += e == entry ? 1 : 0;
        return n;
    }
    std::vector<std::string> log;
};

// A mapping engine that only counts rebuilds and fits; "valid" layers are
// the ones listed.
class RecordingEngine : public MappingEngine {
  public:
    void RebuildMapping(uint32_t layer) override { rebuilds.push_back(layer); }
    void ReleaseMapping(LayerRecord& record) override {
        delete record.layerUVs;
        record.layerUVs = nullptr;
        record.mapper = nullptr;
    }
    bool IsMappingValid(uint32_t layer) override {
        for (uint32_t v : valid) {
            if (v == layer) return true;
        }
        return false;
    }
    const UVMesh* GetLayerUVMesh(uint32_t layer) override {
        return IsMappingValid(layer) ? layerUVs : nullptr;
    }
    void FitGizmo(Gizmo&, bool selectedOnly) override { fits.push_back(selectedOnly); }

    std::vector<uint32_t> rebuilds;
    std::vector<bool> fits;
    std::vector<uint32_t> valid;
    const UVMesh* layerUVs = nullptr;  // what valid layers report as their UV mesh
};

// Every test starts with an empty project, the program's texts, scripted
// dialogs, recording views and engine, default preferences and the test
// formats loaded.
class ProjectTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool once = [] {
            RegisterProgramStrings();
            PluginHost::Get().LoadPlugins(String(OV_PRJ_TEST_PLUGIN_DIR));
            Preferences::SetGLMaxTextureSize(2048);
            return true;
        }();
        (void)once;
        TheUndoManager().Install();
        SetProjectViews(&views);
        SetMappingEngine(&engine);
        Project& p = TheProject();
        p.keepModel = 0;
        p.Clear();
        p.projectPath = String(dir.File("project.ovp").c_str());
        ThePreferences().SetDefaults(kPrefAllGroups);
        TheUndoManager().memoryLimit = 1u << 30;
        views.log.clear();
        engine.rebuilds.clear();
        engine.fits.clear();
    }
    void TearDown() override {
        Project& p = TheProject();
        p.keepModel = 0;
        p.Clear();
        SetProjectViews(nullptr);
        SetMappingEngine(nullptr);
    }

    Project& project() { return TheProject(); }

    // Installs the cube (with UVs when asked for) as the project's model.
    void InstallCube(bool withUVs, uint32_t formatId = prjfmt::kModelFormatId) {
        const std::string path = dir.File("cube.prjm");
        WriteModel(path, CubeModel(withUVs));
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        uint32_t id = 0;
        ASSERT_TRUE(PluginHost::Get().ImportModel(String(path.c_str()), &id, &model, &uvs, nullptr, nullptr));
        project().ReplaceModel(String(path.c_str()), formatId, model, uvs);
    }

    // A layer with a LayerInfo at the end of the display order.
    uint32_t AddNamedLayer(const char* name) {
        const uint32_t index = project().AddLayer(nullptr);
        LayerInfo* info = new LayerInfo(index);
        info->name = name;
        project().layerInfos.Append(info);
        return index;
    }

    TempDir dir;
    ScriptedUI ui;
    RecordingViews views;
    RecordingEngine engine;
};

}  // namespace prjtest
