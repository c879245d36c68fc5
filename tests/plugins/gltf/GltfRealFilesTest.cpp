// Every glTF file of Debian's assimp-testmodels (sample models and files
// made to break importers) is read or refused with one message, never a
// crash; a few are checked in detail. The files stay where the package put
// them: layer suggestions are asked for only on copies.

#include <cmath>

#include "plugins/gltf/GltfFixtures.h"

using namespace gltftest;

namespace {

const std::string kModels = "/usr/share/assimp/models/glTF2";

std::vector<std::string> AllFiles() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::recursive_directory_iterator(kModels, ec)) {
        const std::string ext = e.path().extension().string();
        if (ext == ".gltf" || ext == ".glb") files.push_back(e.path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

// A copy of the model's folder, so that embedded images may be written.
std::string CopyOf(const std::string& file, const TempDir& dir) {
    const std::filesystem::path p(file);
    std::filesystem::copy(p.parent_path(), dir.path, std::filesystem::copy_options::recursive);
    return dir.File(p.filename().string());
}

}  // namespace

TEST(GltfRealFilesTest, EveryFileIsReadOrRefusedWithOneMessage) {
    const std::vector<std::string> files = AllFiles();
    if (files.empty()) GTEST_SKIP() << "assimp-testmodels is not installed";
    size_t read = 0;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        RecordingUI ui;
        const Imported r = Import(file, false);
        if (r.ok) {
            ++read;
            ASSERT_TRUE(r.Mesh()->CheckMesh());
            EXPECT_GT(r.Mesh()->numFaces, 0u);
            if (r.uvs != nullptr) {
                EXPECT_EQ(r.uvs->numTFaces, r.Mesh()->numFaces);
                EXPECT_TRUE(r.uvs->CheckMesh());
            }
            EXPECT_LE(ui.messages.size(), 1u) << ui.All();
        } else {
            EXPECT_EQ(r.model, nullptr);
            // Files this reader does not take at all are asked of no one.
            EXPECT_LE(ui.messages.size(), 1u) << ui.All();
        }
    }
    EXPECT_GT(read, files.size() / 2);
}

TEST(GltfRealFilesTest, SampleAndHostileFilesInDetail) {
    if (!std::filesystem::exists(kModels)) GTEST_SKIP() << "assimp-testmodels is not installed";
    struct Case {
        const char* file;
        uint32_t faces;  // 0: refused
        const char* message;
    };
    const Case cases[] = {
        {"BoxTextured-glTF/BoxTextured.gltf", 12, ""},
        {"BoxTextured-glTF-Binary/BoxTextured.glb", 12, ""},
        {"BoxTextured-glTF-Embedded/BoxTextured.gltf", 12, ""},
        {"IndexOutOfRange/IndexOutOfRange.gltf", 0, "refers to vertex"},
        {"BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb", 0, "not a finite number"},
        {"RecursiveNodes/RecursiveNodes.gltf", 0, "cycle"},
        {"MissingBin/BoxTextured.gltf", 0, "does not exist"},
        {"draco/2CylinderEngine.gltf", 0, "Draco"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        const std::string path = CopyOf(kModels + "/" + c.file, dir);
        RecordingUI ui;
        const Imported r = Import(path);
        if (c.faces == 0) {
            EXPECT_FALSE(r.ok);
            ASSERT_EQ(ui.messages.size(), 1u) << ui.All();
            EXPECT_NE(ui.messages[0].find(c.message), std::string::npos) << ui.All();
            continue;
        }
        ASSERT_TRUE(r.ok) << ui.All();
        EXPECT_EQ(r.Mesh()->numFaces, c.faces);
        ASSERT_NE(r.uvs, nullptr);
        ASSERT_EQ(r.layers.size(), 1u);
        // The textured box's one material shows the logo, from its own file
        // or written out of the file's buffer.
        const std::string tex = r.layers[0].texFile.CStr();
        ASSERT_FALSE(tex.empty());
        EXPECT_EQ(ReadBytes(tex).substr(1, 3), "PNG");
        EXPECT_EQ(r.layers[0].faces.NumberSet(), c.faces);
    }
}
