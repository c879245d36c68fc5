// Real clients of the glTF files: every kind of export passes the Khronos
// glTF validator, a model exported by Blender's own glTF exporter imports
// here with its hierarchy and texture coordinates, and Blender's glTF importer
// reads what ovbake --export-model writes, with the baked image on the
// material.
//
// The validator (npm) and Blender are installed by the test command, which
// sets OV_REQUIRE_GLTF_CLIENTS=1: there a missing client fails the test;
// elsewhere the test is skipped with the reason.

#include <sys/wait.h>

#include <cstdlib>
#include <set>

#include "kernel/FStream.h"
#include "kernel/TriObject.h"
#include "plugins/gltf/GltfFixtures.h"

using namespace gltftest;

namespace {

// Warnings the validator may give our exports, each with its reason.
const std::set<std::string> kAllowedWarnings = {};

bool Required() {
    const char* v = std::getenv("OV_REQUIRE_GLTF_CLIENTS");
    return v != nullptr && std::string(v) == "1";
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs a shell command; its standard output and error are returned.
int RunCommand(const std::string& command, std::string& output, const TempDir& dir) {
    const std::string log = dir.File("run.log");
    const int raw = std::system((command + " >" + Quote(log) + " 2>&1").c_str());
    output = ReadBytes(log);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

bool HaveCommand(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

#define REQUIRE_CLIENT(ok, what)                                                           \
    do {                                                                                   \
        if (!(ok)) {                                                                       \
            if (Required()) FAIL() << what << " is missing; the test command installs it"; \
            GTEST_SKIP() << what << " is not installed (scripts/test installs it)";        \
        }                                                                                  \
    } while (0)

std::string NpmDir() {
    return std::string(OV_SOURCE_DIR) + "/build/npm";
}

// A grid of n x n quads, so that the export needs 32-bit indices.
std::unique_ptr<TriObject> Grid(uint32_t n) {
    Point3f* v = MeshAlloc<Point3f>((n + 1) * (n + 1));
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            v[y * (n + 1) + x] = Point3f(float(x), float(y), float((x * y) % 3));
    TriFace* f = MeshAlloc<TriFace>(2 * n * n);
    for (uint32_t y = 0, k = 0; y < n; ++y) {
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x;
            f[k++] = TriFace{{a, a + 1, a + n + 2}};
            f[k++] = TriFace{{a, a + n + 2, a + n + 1}};
        }
    }
    return std::make_unique<TriObject>(new TriMesh((n + 1) * (n + 1), v, 2 * n * n, f));
}

}  // namespace

TEST(GltfClientsTest, EveryExportPassesTheValidator) {
    REQUIRE_CLIENT(HaveCommand("node"), "node");
    REQUIRE_CLIENT(std::filesystem::exists(NpmDir() + "/node_modules/gltf-validator"),
                   "the npm package gltf-validator");
    TempDir dir;
    RecordingUI ui;
    Imported scene = Import(Scene(dir.path));
    ASSERT_TRUE(scene.ok) << ui.All();
    std::vector<std::string> files;
    for (const char* name : {"layers.glb", "layers.gltf"}) {
        ExportRequest request(scene, dir.File(name));
        gltfplug::GltfFormat().ExportObject(&request.info);
        files.push_back(dir.File(name));
    }
    {
        // A layer without texture coordinates: its material has no texture.
        ExportRequest request(scene, dir.File("nouv.glb"));
        request.layers[1].uv = nullptr;
        gltfplug::GltfFormat().ExportObject(&request.info);
        files.push_back(dir.File("nouv.glb"));
    }
    {
        // No layers at all: plain material only.
        ExportRequest request(scene, dir.File("plain.glb"));
        request.info.numLayers = 0;
        gltfplug::GltfFormat().ExportObject(&request.info);
        files.push_back(dir.File("plain.glb"));
    }
    {
        const std::unique_ptr<TriObject> grid = Grid(200);
        ModelExportInfo info;
        const std::string out = dir.File("grid.glb");
        info.fileName = out.c_str();
        info.model = grid.get();
        gltfplug::GltfFormat().ExportObject(&info);
        files.push_back(out);
    }
    std::string command = "node " + Quote(std::string(OV_SOURCE_DIR) + "/tests/plugins/gltf/validate.js") +
                          " " + Quote(NpmDir());
    for (const std::string& f : files) command += " " + Quote(f);
    std::string output;
    ASSERT_EQ(RunCommand(command, output, dir), 0) << output;
    std::istringstream lines(output);
    std::string line;
    size_t checked = 0;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string f; std::getline(parts, f, '\t');) fields.push_back(f);
        ASSERT_GE(fields.size(), 3u) << line;
        SCOPED_TRACE(fields[0]);
        EXPECT_EQ(fields[1], "0") << line;
        for (size_t i = 3; i < fields.size(); ++i) {
            const std::string code = fields[i].substr(0, fields[i].find('@'));
            EXPECT_TRUE(kAllowedWarnings.count(code) != 0) << fields[i];
        }
        ++checked;
    }
    EXPECT_EQ(checked, files.size()) << output;
}

namespace {

// Runs Blender headless with one of the scripts beside this test.
int Blender(const std::string& script, const std::string& file, std::string& output, const TempDir& dir) {
    return RunCommand("timeout 300 blender -b --factory-startup --python " +
                          Quote(std::string(OV_SOURCE_DIR) + "/tests/plugins/gltf/" + script) + " -- " +
                          Quote(file),
                      output, dir);
}

// The JSON Blender's import script printed after "RESULT ".
json BlenderResult(const std::string& output) {
    const size_t at = output.find("RESULT ");
    if (at == std::string::npos) return json();
    const size_t end = output.find('\n', at);
    return json::parse(output.substr(at + 7, end == std::string::npos ? std::string::npos : end - at - 7),
                       nullptr, false);
}

}  // namespace

TEST(GltfClientsTest, AModelBlenderExportsImportsWithItsHierarchyAndCoordinates) {
    REQUIRE_CLIENT(HaveCommand("blender"), "blender");
    TempDir dir;
    std::string output;
    ASSERT_EQ(Blender("blender_export.py", dir.File("rig.glb"), output, dir), 0) << output;
    RecordingUI ui;
    const Imported r = Import(dir.File("rig.glb"));
    ASSERT_TRUE(r.ok) << ui.All() << output;
    const HierObjNode* rig = r.Root()->FindByName("Rig");
    ASSERT_NE(rig, nullptr);
    // Blender writes y up: its (1, 2, 3) is (1, 3, -2) in the file.
    EXPECT_NEAR(rig->pos.x, 1.0f, 1e-5f);
    EXPECT_NEAR(rig->pos.y, 3.0f, 1e-5f);
    EXPECT_NEAR(rig->pos.z, -2.0f, 1e-5f);
    ASSERT_EQ(rig->NumChildren(), 2u);
    const HierObjNode* box = rig->FindByName("Box");
    const HierObjNode* deck = rig->FindByName("Deck");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(deck, nullptr);
    EXPECT_EQ(box->faceCount, 12u);
    EXPECT_EQ(deck->faceCount, 2u);
    ASSERT_NE(r.uvs, nullptr);
    ASSERT_EQ(r.uvs->numTFaces, r.Mesh()->numFaces);
    // Blender's default cube and plane are unwrapped inside the unit square.
    for (uint32_t i = 0; i < r.uvs->numTVerts; ++i) {
        EXPECT_GE(r.uvs->tVerts[i].x, -1e-5f);
        EXPECT_LE(r.uvs->tVerts[i].x, 1.0f + 1e-5f);
        EXPECT_GE(r.uvs->tVerts[i].y, -1e-5f);
        EXPECT_LE(r.uvs->tVerts[i].y, 1.0f + 1e-5f);
    }
    // The deck lies two units above the rig's origin in Blender (z), so in
    // the file its vertices are two units along y from the rig.
    const TriMesh* m = r.Mesh();
    for (uint32_t v = deck->firstVert; v < deck->firstVert + deck->vertCount; ++v)
        EXPECT_NEAR(m->verts[v].y, 5.0f, 1e-4f);
}

#ifdef OV_SAMPLE_DIR
TEST(GltfClientsTest, BlenderReadsTheModelOvbakeExportsWithTheBakedImage) {
    REQUIRE_CLIENT(HaveCommand("blender"), "blender");
    TempDir dir;
    std::string output;
    const std::string bake = "timeout 300 " + Quote(std::string(OV_BIN_DIR) + "/ovbake") + " " +
                             Quote(std::string(OV_SAMPLE_DIR) + "/vase.ovp") + " -o " +
                             Quote(dir.File("map.png")) + " --size 128 --export-model " +
                             Quote(dir.File("vase.glb"));
    ASSERT_EQ(RunCommand(bake, output, dir), 0) << output;
    ASSERT_EQ(Blender("blender_import.py", dir.File("vase.glb"), output, dir), 0) << output;
    const json result = BlenderResult(output);
    ASSERT_TRUE(result.is_object()) << output;
    ASSERT_FALSE(result["meshes"].empty()) << output;
    for (const json& mesh : result["meshes"]) {
        SCOPED_TRACE(mesh.dump());
        EXPECT_GT(mesh["polygons"].get<int>(), 0);
        EXPECT_EQ(mesh["uv_layers"].get<int>(), 1);
        ASSERT_EQ(mesh["images"].size(), 1u);
        EXPECT_EQ(mesh["images"][0][0].get<std::string>(), "map");
        EXPECT_EQ(mesh["images"][0][1].get<int>(), 128);
        EXPECT_EQ(mesh["images"][0][2].get<int>(), 128);
    }
}
#endif
