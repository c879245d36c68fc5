// Export through the glTF format: import -> export -> import keeps meshes,
// texture coordinates, the node tree and the layer suggestions, as .glb and
// as .gltf with its .bin and images; overlapping layers are asked about;
// textures glTF cannot carry are left out with a message; a failed write
// keeps the previous file.

#include <sys/stat.h>

#include <cmath>

#include "kernel/FStream.h"
#include "kernel/TriObject.h"
#include "plugins/gltf/GltfFixtures.h"

using namespace gltftest;

namespace {

// Positions of every face corner, in face order, and texture coordinates of
// the faces a layer textures (the others carry none in glTF).
void ExpectSameCorners(const Imported& a, const Imported& b) {
    // Corners are compared through the face indices, so the copy may number, split or merge its
    // vertices differently as long as the faces keep their order.
    const TriMesh* ma = a.Mesh();
    const TriMesh* mb = b.Mesh();
    // A failed ASSERT leaves only this helper, not the calling test; here it keeps the loop from
    // indexing faces that b does not have.
    ASSERT_EQ(ma->numFaces, mb->numFaces);
    ASSERT_NE(b.uvs, nullptr);
    for (uint32_t f = 0; f < ma->numFaces; ++f) {
        for (int c = 0; c < 3; ++c) {
            const Point3f pa = ma->verts[ma->faces[f].v[c]], pb = mb->verts[mb->faces[f].v[c]];
            EXPECT_NEAR(pa.x, pb.x, 1e-5f) << f << "/" << c;
            EXPECT_NEAR(pa.y, pb.y, 1e-5f) << f << "/" << c;
            EXPECT_NEAR(pa.z, pb.z, 1e-5f) << f << "/" << c;
            // One layer holding the face is enough. Corners of a face in no layer are checked for
            // position only.
            bool textured = false;
            for (const LayerImportInfo& l : a.layers) textured = textured || l.faces[f];
            if (!textured) continue;
            const Point2f ua = a.uvs->tVerts[a.uvs->tFaces[f].v[c]],
                          ub = b.uvs->tVerts[b.uvs->tFaces[f].v[c]];
            EXPECT_NEAR(ua.x, ub.x, 1e-6f) << f << "/" << c;
            EXPECT_NEAR(ua.y, ub.y, 1e-6f) << f << "/" << c;
        }
    }
}

// Walks both trees in step and pairs children by index, so a changed order of siblings fails as
// well as a changed parent.
void ExpectSameTree(const HierObjNode* a, const HierObjNode* b) {
    EXPECT_STREQ(a->name.CStr(), b->name.CStr());
    EXPECT_EQ(a->faceCount, b->faceCount) << a->name.CStr();
    EXPECT_EQ(a->firstFace, b->firstFace) << a->name.CStr();
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR((&a->pos.x)[i], (&b->pos.x)[i], 1e-5f) << a->name.CStr();
        EXPECT_NEAR((&a->scale.x)[i], (&b->scale.x)[i], 1e-5f) << a->name.CStr();
    }
    // A quaternion and its negative are the same rotation. For unit quaternions the dot product is
    // then 1 or -1, as with w = 1 against w = -1, and fabs accepts both.
    EXPECT_NEAR(
        std::fabs(a->rot.w * b->rot.w + a->rot.x * b->rot.x + a->rot.y * b->rot.y + a->rot.z * b->rot.z),
        1.0f, 1e-5f);
    // Must come before the loop, which uses a's child count to index b's children.
    ASSERT_EQ(a->NumChildren(), b->NumChildren()) << a->name.CStr();
    for (uint32_t i = 0; i < a->NumChildren(); ++i) ExpectSameTree(a->GetChild(i), b->GetChild(i));
}

}  // namespace

TEST(GltfExportTest, ImportExportImportKeepsMeshesCoordinatesTreeAndLayers) {
    for (const char* ext : {".glb", ".gltf"}) {
        SCOPED_TRACE(ext);
        TempDir dir;
        RecordingUI ui;
        Imported first = Import(Scene(dir.path));
        ASSERT_TRUE(first.ok) << ui.All();
        ASSERT_EQ(first.layers.size(), 2u);
        // One face for each of the two layers and one in neither; the last is what the colour
        // check at the end relies on.
        ASSERT_EQ(first.Mesh()->numFaces, 3u);

        // A folder of its own keeps the exported files apart from those of the source scene.
        std::filesystem::create_directory(dir.File("out"));
        const std::string out = dir.File(std::string("out/copy") + ext);
        ExportRequest request(first, out);
        gltfplug::GltfFormat().ExportObject(&request.info);
        EXPECT_TRUE(ui.messages.empty()) << ui.All();
        // Side files take their names from the stem of the output: "copy" gives copy.bin and
        // copy_0.png. The image must arrive byte for byte, not encoded again.
        if (std::string(ext) == ".gltf") {
            EXPECT_TRUE(std::filesystem::exists(dir.File("out/copy.bin")));
            EXPECT_EQ(ReadBytes(dir.File("out/copy_0.png")), SmallPng());
        }

        Imported second = Import(out);
        ASSERT_TRUE(second.ok) << ui.All();
        ExpectSameCorners(first, second);
        ExpectSameTree(first.Root(), second.Root());
        ASSERT_EQ(second.layers.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_STREQ(second.layers[i].name.CStr(), first.layers[i].name.CStr());
            EXPECT_TRUE(second.layers[i].faces == first.layers[i].faces) << i;
            EXPECT_FLOAT_EQ(second.layers[i].opacity, first.layers[i].opacity);
            EXPECT_EQ(second.layers[i].tileU, first.layers[i].tileU);
            // Contents are compared rather than paths, because the second import may name its
            // texture files differently. For .glb this also shows that the embedded image can be
            // read back through a file path.
            EXPECT_EQ(ReadBytes(second.layers[i].texFile.CStr()), SmallPng()) << i;
        }
        // The untextured face keeps the model colour as its plain material.
        const std::string text = std::string(ext) == ".gltf" ? ReadBytes(out) : ReadBytes(out).substr(20);
        // In a .glb the JSON starts after 20 bytes, the 12-byte file header and the 8-byte header
        // of the first chunk. The match is on exact text, so a writer that prints numbers or
        // spacing differently fails here.
        EXPECT_NE(text.find("\"baseColorFactor\":[0.5,0.0,0.0,1.0]"), std::string::npos);
    }
}

TEST(GltfExportTest, OverlappingLayersAreAskedAboutAndTheLaterLayerWins) {
    TempDir dir;
    RecordingUI ui(kDlgResultCancel);
    Imported model = Import(Scene(dir.path));
    ASSERT_TRUE(model.ok);
    model.layers[1].faces.Set(0);  // face 0 now in both layers
    const std::string out = dir.File("both.glb");
    ExportRequest request(model, out);
    gltfplug::GltfFormat().ExportObject(&request.info);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("glTF Export: The glTF exporter writes one texture per face"),
              std::string::npos);
    // Cancel has to stop the export before anything appears under the output name.
    EXPECT_FALSE(std::filesystem::exists(out));

    ui.answer = kDlgResultOK;
    // Cleared so that the count below covers the second export alone, which must ask again.
    ui.messages.clear();
    gltfplug::GltfFormat().ExportObject(&request.info);
    EXPECT_EQ(ui.messages.size(), 1u);
    const Imported back = Import(out);
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.layers.size(), 1u);  // the first layer keeps no face
    // Wood held face 1 and was given face 0 above, so it comes back with both. The layer before it
    // had only face 0 and lost it, which is why Wood is now at index 0.
    EXPECT_STREQ(back.layers[0].name.CStr(), "Wood");
    EXPECT_TRUE(back.layers[0].faces[0]);
    EXPECT_TRUE(back.layers[0].faces[1]);
}

TEST(GltfExportTest, TexturesGltfCannotCarryAreLeftOutWithAMessage) {
    TempDir dir;
    RecordingUI ui;
    Imported model = Import(Scene(dir.path));
    ASSERT_TRUE(model.ok);
    // Two different reasons to drop a texture: this file exists but its content is neither PNG nor
    // JPEG, while gone.png is never created.
    WriteBytes(dir.File("wood.bmp"), "BM not a png");
    model.layers[0].texFile = dir.File("wood.bmp").c_str();
    model.layers[1].texFile = dir.File("gone.png").c_str();
    const std::string out = dir.File("left.glb");
    ExportRequest request(model, out);
    gltfplug::GltfFormat().ExportObject(&request.info);
    // Both textures are reported in a single message, so the user is interrupted once.
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("wood.bmp\" (layer \"Paint\"): glTF takes only PNG and JPEG"),
              std::string::npos)
        << ui.All();
    EXPECT_NE(ui.messages[0].find("gone.png\" (layer \"Wood\")"), std::string::npos) << ui.All();
    // Losing the textures does not stop the export: the file is still written and can be imported.
    const Imported back = Import(out);
    ASSERT_TRUE(back.ok);
    EXPECT_TRUE(back.layers.empty());  // the materials carry no texture now
}

TEST(GltfExportTest, AFailedWriteKeepsThePreviousFile) {
    if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    TempDir dir;
    RecordingUI ui;
    Imported model = Import(Scene(dir.path));
    ASSERT_TRUE(model.ok);
    std::filesystem::create_directory(dir.File("ro"));
    WriteBytes(dir.File("ro/old.glb"), "previous export");
    // Only the folder loses its write permission; old.glb itself could still be overwritten in
    // place. The expected exception therefore depends on the exporter having to create a new entry
    // in the folder. The old file has to be written before this line.
    chmod(dir.File("ro").c_str(), 0555);
    ExportRequest request(model, dir.File("ro/old.glb"));
    EXPECT_THROW(gltfplug::GltfFormat().ExportObject(&request.info), FException);
    // Restored before the checks, because TempDir cannot delete old.glb from a folder without
    // write permission.
    chmod(dir.File("ro").c_str(), 0755);
    EXPECT_EQ(ReadBytes(dir.File("ro/old.glb")), "previous export");
    // The one entry is old.glb, so the failed export left no partial file beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.File("ro")), {}), 1);
}

TEST(GltfExportTest, APlainTriObjectBecomesOneNode) {
    TempDir dir;
    RecordingUI ui;
    Point3f* v = MeshAlloc<Point3f>(3);
    v[0] = Point3f(0, 0, 0);
    v[1] = Point3f(1, 0, 0);
    v[2] = Point3f(0, 1, 0);
    TriFace* f = MeshAlloc<TriFace>(1);
    f[0] = TriFace{{0, 1, 2}};
    TriObject object(new TriMesh(3, v, 1, f));
    // Filled in by hand, because ExportRequest is built from an Imported and here there is only a
    // bare object without layers.
    ModelExportInfo info;
    const std::string out = dir.File("tri.glb");
    info.fileName = out.c_str();
    info.model = &object;
    gltfplug::GltfFormat().ExportObject(&info);
    const Imported back = Import(out);
    ASSERT_TRUE(back.ok) << ui.All();
    EXPECT_EQ(back.Mesh()->numFaces, 1u);
    // The source has no node tree, yet the import yields a root with one child, and that child
    // holds the face.
    ASSERT_EQ(back.Root()->NumChildren(), 1u);
    EXPECT_EQ(back.Root()->GetChild(0)->faceCount, 1u);
    // Without texture coordinates in the source the import gives null, not an empty UVMesh.
    EXPECT_EQ(back.uvs, nullptr);
}
