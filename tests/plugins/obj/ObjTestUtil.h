#pragma once

// Helpers of the OBJ plug-in tests: a temporary folder, files written from
// text, an import through the format object, and a summary of an imported
// model that is easy to compare.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjFormat.h"
#include "plugins/obj/ObjReadAll.h"

namespace objtest {

// A folder removed with everything in it at the end of the test.
class TempDir {
  public:
    TempDir() {
        char tmpl[] = "/tmp/ov-obj-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }
    std::string path;
};

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// UI services that answer every question with a fixed answer, cancel every
// file dialog and record the messages.
class RecordingUI final : public UIServices {
  public:
    explicit RecordingUI(uint16_t answer = kDlgResultNo) : answer(answer), previous(GetUIServices()) {
        SetUIServices(this);
    }
    ~RecordingUI() override { SetUIServices(previous); }
    uint16_t MessageBox(const std::string& text, const std::string& caption, uint16_t flags) override {
        messages.push_back(caption + ": " + text);
        const uint16_t buttons = flags & 0x0F;
        if (buttons == kDlgOK) return kDlgResultOK;
        if (buttons == kDlgOKCancel) return answer == kDlgResultOK ? kDlgResultOK : kDlgResultCancel;
        return answer;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }

    uint16_t answer;
    std::vector<std::string> messages;

  private:
    UIServices* previous;
};

// What ReadObject handed out.
struct Imported {
    bool ok = false;
    std::unique_ptr<GeomObject> model;
    std::unique_ptr<UVMesh> uvs;
    uint32_t numLayers = 0;
    std::unique_ptr<LayerImportInfo[]> layers;

    const HierObject& Hier() const { return *static_cast<const HierObject*>(model.get()); }
    const TriMesh& Mesh() const { return *static_cast<const HierObject*>(model.get())->mesh; }
};

// Reads the text at several thread counts, with chunk boundaries at every
// statement and further apart, and expects the result or error of the
// one-thread two-pass read each time; on one thread also the one-pass read,
// whatever the size of the text.
// Returns the one-thread result.
inline std::string ExpectSameAtEveryThreadCount(const std::string& text, const std::string& what,
                                                std::initializer_list<uint64_t> chunks = {1, 61}) {
    SetWorkerThreadCount(1);
    const std::string reference = ReadAll(text, true, 0, nullptr, true, UINT64_MAX);
    EXPECT_TRUE(ReadAll(text, true, 0, nullptr, true, 0) == reference)
        << what << ": one pass: " << ReadAll(text, true, 0, nullptr, true, 0).substr(0, 8) << " instead of "
        << reference.substr(0, 8);
    for (uint32_t threads : {2u, 7u, 16u}) {
        SetWorkerThreadCount(threads);
        for (uint64_t chunk : chunks) {
            uint32_t used = 0;
            const std::string result = ReadAll(text, true, chunk, &used);
            // A text that reads has a position and a face statement, so
            // small chunks split it: the threaded way really ran.
            if (chunk != 0 && text.size() >= 2 * chunk && result.rfind("ok ", 0) == 0) {
                EXPECT_GT(used, 1u) << what << ": " << threads << " threads, chunks of " << chunk << " bytes";
            }
            EXPECT_TRUE(result == reference)
                << what << ": " << threads << " threads, chunks of " << chunk
                << " bytes: " << result.substr(0, 8) << " instead of " << reference.substr(0, 8);
        }
    }
    SetWorkerThreadCount(0);
    return reference;
}

// Every file the tests import goes through ExpectSameAtEveryThreadCount
// too, so the whole corpus of the tests checks the threaded read.
inline Imported ReadPath(const std::string& path, bool wantLayers = true) {
    ExpectSameAtEveryThreadCount(ReadText(path), path);
    quillo::ObjFormat format;
    Imported r;
    EXPECT_TRUE(format.OpenFile(String(path.c_str()))) << path;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    LayerImportInfo* layers = nullptr;
    r.ok =
        format.ReadObject(&model, &uvs, wantLayers ? &r.numLayers : nullptr, wantLayers ? &layers : nullptr);
    r.model.reset(model);
    r.uvs.reset(uvs);
    r.layers.reset(layers);
    return r;
}

inline Imported ReadText(const TempDir& dir, const std::string& text, bool wantLayers = true) {
    return ReadPath(dir.Write("model.obj", text), wantLayers);
}

using Faces = std::vector<std::vector<uint32_t>>;

inline Faces FaceList(const TriFace* faces, uint32_t n) {
    Faces out;
    for (uint32_t i = 0; i < n; ++i) out.push_back({faces[i][0], faces[i][1], faces[i][2]});
    return out;
}

// Per face and corner: the position, texture coordinate and normal values,
// whatever the indexing. Two models that agree here look and map the same.
struct CornerValues {
    std::vector<Point3f> pos;
    std::vector<Point2f> uv;
    std::vector<Point3f> nrm;
};

inline CornerValues Corners(const TriMesh& mesh, const UVMesh* uvs) {
    CornerValues c;
    for (uint32_t f = 0; f < mesh.numFaces; ++f) {
        for (int k = 0; k < 3; ++k) {
            c.pos.push_back(mesh.verts[mesh.faces[f][k]]);
            if (uvs != nullptr) c.uv.push_back(uvs->tVerts[uvs->tFaces[f][k]]);
            if (mesh.autoNormals == 0 && mesh.normals != nullptr) {
                c.nrm.push_back(mesh.normals[mesh.normalFaces[f][k]]);
            }
        }
    }
    return c;
}

// The child nodes as (name, firstFace, faceCount).
inline std::vector<std::string> NodeSummary(const HierObject& obj) {
    std::vector<std::string> out;
    for (uint32_t i = 0; i < obj.root->NumChildren(); ++i) {
        const HierObjNode* n = obj.root->GetChild(i);
        out.push_back(std::string(n->name.CStr()) + " " + std::to_string(n->firstFace) + "+" +
                      std::to_string(n->faceCount) + " v" + std::to_string(n->firstVert) + "+" +
                      std::to_string(n->vertCount) + " n" + std::to_string(n->firstNorm) + "+" +
                      std::to_string(n->normCount));
    }
    return out;
}

}  // namespace objtest
