/*
 * Imports the .obj files found in two folders of installed sample models and checks that the
 * reader either hands out a consistent model or ends in one of the accepted refusals. Outcome
 * turns one import into a short text and, on success, checks the mesh, the UVs, the nodes and the
 * layer sets on the way. The test gathers these texts by file name, checks their form, then
 * compares files of known content with exact results. A missing folder is passed over, and without
 * any file the test is skipped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "plugins/obj/ObjStrings.h"
#include "plugins/obj/ObjTestUtil.h"

using namespace objtest;

namespace {

const char* const kModelDirs[] = {"/usr/share/assimp/models/OBJ", "/usr/share/assimp/models/invalid"};

// What reading a file gave: "ok <faces> <nodes>", "refused" (OpenFile said
// no) or the message shown.
std::string Outcome(const std::string& path) {
    quillo::ObjFormat format;
    if (!format.OpenFile(String(path.c_str()))) return "refused";
    // Installed only after OpenFile has accepted the file, so just the messages of the read are
    // recorded. The destructor puts the former services back.
    RecordingUI ui(kDlgResultNo);
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    uint32_t numLayers = 0;
    LayerImportInfo* layers = nullptr;
    const bool ok = format.ReadObject(&model, &uvs, &numLayers, &layers);
    // Owned from here on, so the failing return frees them as well.
    std::unique_ptr<GeomObject> m(model);
    std::unique_ptr<UVMesh> u(uvs);
    std::unique_ptr<LayerImportInfo[]> l(layers);
    if (!ok) {
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(ui.messages.size(), 1u) << path;
        return ui.messages.empty() ? "no message" : ui.messages[0];
    }
    // A model handed out is consistent: valid indices, UVs face for face,
    // nodes covering every face once, layer sets sized to the faces.
    const HierObject& h = *static_cast<HierObject*>(model);
    const TriMesh& mesh = *h.mesh;
    EXPECT_TRUE(mesh.CheckMesh()) << path;
    if (uvs != nullptr) {
        EXPECT_TRUE(uvs->CheckMesh()) << path;
        EXPECT_EQ(uvs->numTFaces, mesh.numFaces) << path;
    }
    // The face at which the following node must start. Two nodes of 4 and 8 faces must begin at 0
    // and 4 and leave 12 here, the face count of the mesh; a gap or an overlap breaks one of the
    // equalities.
    uint32_t next = 0;
    for (uint32_t i = 0; i < h.root->NumChildren(); ++i) {
        const HierObjNode* n = h.root->GetChild(i);
        EXPECT_EQ(n->firstFace, next) << path;
        next += n->faceCount;
        for (uint32_t f = n->firstFace; f < n->firstFace + n->faceCount; ++f) {
            for (int k = 0; k < 3; ++k) EXPECT_LT(mesh.faces[f][k] - n->firstVert, n->vertCount) << path;
        }
    }
    EXPECT_EQ(next, mesh.numFaces) << path;
    for (uint32_t i = 0; i < numLayers; ++i) EXPECT_EQ(layers[i].faces.GetSize(), mesh.numFaces) << path;
    return "ok " + std::to_string(mesh.numFaces) + " " + std::to_string(h.root->NumChildren());
}

}  // namespace

TEST(ObjRealFilesTest, EveryFileImportsOrIsRefusedWithAMessage) {
    std::map<std::string, std::string> outcomes;
    for (const char* dir : kModelDirs) {
        if (!std::filesystem::is_directory(dir)) continue;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            if (entry.path().extension() != ".obj") continue;
            // The key is the bare file name, so if both folders hold the same name, the outcome
            // read later replaces the earlier one.
            outcomes[entry.path().filename().string()] = Outcome(entry.path().string());
        }
    }
    if (outcomes.empty()) GTEST_SKIP() << "the real-world model files are not installed";

    const std::string invalid = std::string("OBJ Import: ") + quillo::ObjText(2051);
    const std::string empty = std::string("OBJ Import: ") + quillo::ObjText(2049);
    for (const auto& [name, outcome] : outcomes) {
        // From position 0 rfind can match only at the start, which makes this a prefix test.
        EXPECT_TRUE(outcome.rfind("ok ", 0) == 0 || outcome == "refused" || outcome == invalid ||
                    outcome == empty)
            << name << ": " << outcome;
    }
    // Files whose content is known.
    const std::map<std::string, std::string> known = {
        {"box.obj", "ok 12 1"},
        {"box_without_lineending.obj", "ok 12 1"},
        {"regr_3429812.obj", "ok 4 3"},
        {"cube_usemtl.obj", "ok 12 1"},
        {"multiple_spaces.obj", "ok 1 1"},
        {"point_cloud.obj", empty},       // positions, no face
        {"testline.obj", empty},          // lines only
        {"number_formats.obj", invalid},  // "3.1+e2" is no number
        {"malformed.obj", invalid},       // index 12 of 8 positions
        {"malformed2.obj", invalid},      // a face without corners
        {"empty.obj", "refused"},
        {"box_UTF16BE.obj", "refused"},
    };
    for (const auto& [name, outcome] : known) {
        auto it = outcomes.find(name);
        if (it != outcomes.end()) {
            EXPECT_EQ(it->second, outcome) << name;
        }
    }
}
