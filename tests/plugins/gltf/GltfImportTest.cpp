// Import of glTF files made here: a cube with two materials (an embedded and
// an external image) stored three ways, a node tree with TRS and matrices,
// every index width and triangle mode, sparse accessors and normalised
// texture coordinates; embedded images written beside the model; and a table
// of damaged and hostile files, each refused with its own message.

#include <sys/stat.h>

#include <cmath>

#include "plugins/gltf/GltfFixtures.h"

using namespace gltftest;

namespace {

// Names for the componentType numbers of glTF, from which the builder's Indices also chooses one,
// two or four bytes per index.
constexpr int kUByte = 5121, kUShort = 5123, kUInt = 5125, kFloat = 5126;

// The unit cube, 4 vertices and 2 triangles per side; sides 0-2 use the
// material "Red/Paint" (embedded PNG, half opacity, clamped), sides 3-5 the
// material "Wood" (wood.png beside the model).
GltfBuilder Cube() {
    GltfBuilder b;
    // The corners run counter-clockwise as seen from outside, so (0, 1, 2) and (0, 2, 3) both face
    // outwards. On the first side the edges (0, 1, 0) and (0, 1, 1) have the cross product (1, 0,
    // 0).
    static const float kSides[6][4][3] = {
        {{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
        {{0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}},
        {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}}};
    json prims = json::array();
    for (int half = 0; half < 2; ++half) {
        std::vector<float> pos, uv;
        std::vector<uint32_t> idx;
        for (int s = half * 3; s < half * 3 + 3; ++s) {
            // Indices count from the start of their own primitive: the sides of each half begin at
            // 0, 4 and 8. The importer has to move those of the second half up by the 12 vertices
            // of the first.
            const uint32_t base = static_cast<uint32_t>(pos.size() / 3);
            for (int c = 0; c < 4; ++c) {
                pos.insert(pos.end(), kSides[s][c], kSides[s][c] + 3);
                // Corners 0 to 3 get (0, 0.75), (1, 0.75), (1, 0.25) and (0, 0.25). No v equals 1
                // - v, so a flipped coordinate can be told from an unflipped one.
                uv.push_back(c == 1 || c == 2 ? 1.0f : 0.0f);
                uv.push_back(c >= 2 ? 0.25f : 0.75f);
            }
            idx.insert(idx.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        }
        // The halves store their indices in 16 and 8 bits, so one mesh exercises both widths. The
        // positions of the first half are the first accessor made, which is why the bounds below
        // go to accessor 0.
        prims.push_back({{"attributes",
                          {{"POSITION", b.Floats(pos, "VEC3", 3)}, {"TEXCOORD_0", b.Floats(uv, "VEC2", 2)}}},
                         {"indices", b.Indices(idx, half == 0 ? kUShort : kUByte)},
                         {"material", half}});
    }
    b.doc["accessors"][0]["min"] = {0, 0, 0};
    b.doc["accessors"][0]["max"] = {1, 1, 1};
    b.Scene({b.Node({{"name", "Cube"}, {"mesh", b.Mesh(prims, "Cube")}})});
    b.doc["images"] =
        json::array({{{"bufferView", b.View(SmallPng())}, {"mimeType", "image/png"}}, {{"uri", "wood.png"}}});
    b.doc["samplers"] = json::array({{{"wrapS", 33071}, {"wrapT", 33071}}});
    b.doc["textures"] = json::array({{{"source", 0}, {"sampler", 0}}, {{"source", 1}}});
    // The slash and the control character do not belong in a file name: the layer is expected to
    // keep them, while its image becomes Red_Paint.png. The alpha of the base colour, 0.5, comes
    // back as the layer's opacity.
    b.doc["materials"] =
        json::array({{{"name", "Red/Paint\x01"},
                      {"pbrMetallicRoughness",
                       {{"baseColorTexture", {{"index", 0}}}, {"baseColorFactor", {1, 0, 0, 0.5}}}}},
                     {{"name", "Wood"}, {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 1}}}}}}});
    return b;
}

// One triangle under one node: the base of the hostile variants below.
GltfBuilder Triangle() {
    // The damaged variants edit this by number. Accessor and view 0 are the positions, bytes 0 to
    // 35 of bin, and accessor and view 1 are the three 16-bit indices, bytes 36 to 41. Anything
    // added before them would make those edits hit other data.
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    b.doc["accessors"][pos]["min"] = {0, 0, 0};
    b.doc["accessors"][pos]["max"] = {1, 1, 0};
    const int idx = b.Indices({0, 1, 2}, kUShort);
    b.Scene(
        {b.Node({{"mesh", b.Mesh(json::array({{{"attributes", {{"POSITION", pos}}}, {"indices", idx}}}))}})});
    return b;
}

// The tolerance allows for the rounding of transformed points. A mismatch is reported without
// ending the test.
void ExpectNear(const Point3f& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

// Holds a path and neither creates nor removes the folder; the damaged-file cases use it for a
// folder inside a TempDir.
struct Folder {
    std::string path;
    std::string File(const std::string& name) const { return path + "/" + name; }
};

// Google Test makes a new fixture object for each test, so every test starts with its own dir.
// What is written there stays for later imports of the same test, which the test of existing image
// files relies on.
class GltfImportTest : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) const {
        WriteBytes(dir.File(name), bytes);
        return dir.File(name);
    }
    TempDir dir;
};

}  // namespace

TEST_F(GltfImportTest, ACubeWithTwoMaterialsReadsTheSameFromEveryStorage) {
    const GltfBuilder cube = Cube();
    const std::string png = SmallPng();
    // Pass 0 is a .glb, pass 1 a .gltf with its buffer in a file and pass 2 a .gltf with a data
    // URI. Each has its own folder, or the image extracted by one pass would already lie there for
    // the next.
    for (int storage = 0; storage < 3; ++storage) {
        SCOPED_TRACE(storage);
        TempDir folder;
        // These bytes are no PNG, so an importer that looked into external images would have
        // something to report, and the test expects no message.
        WriteBytes(folder.File("wood.png"), "wood image, never read by the importer");
        std::string path;
        if (storage == 0) {
            path = folder.File("cube.glb");
            WriteBytes(path, cube.Glb());
        } else if (storage == 1) {
            path = folder.File("cube.gltf");
            // The name on disk has a space and the URI has %20, so the reader must decode the URI
            // before it looks for the file.
            WriteBytes(folder.File("cube data.bin"), cube.bin);
            WriteBytes(path, cube.Gltf("cube%20data.bin"));
        } else {
            path = folder.File("cube.gltf");
            WriteBytes(path, cube.Gltf(""));
        }
        RecordingUI ui;
        const Imported r = Import(path);
        ASSERT_TRUE(r.ok) << ui.All();
        EXPECT_TRUE(ui.messages.empty()) << ui.All();
        const TriMesh* mesh = r.Mesh();
        ASSERT_EQ(mesh->numFaces, 12u);
        ASSERT_EQ(mesh->numVerts, 24u);
        ASSERT_TRUE(mesh->CheckMesh());
        ExpectNear(mesh->verts[mesh->faces[0].v[1]], 1, 1, 0);
        // Face 6 opens the second primitive and face 7 is its second triangle, (0, 2, 3) in the
        // file's own numbers and (12, 14, 15) after the shift.
        EXPECT_EQ(mesh->faces[7].v[0], 12u);  // the second primitive follows the first
        ASSERT_EQ(r.Root()->NumChildren(), 1u);
        const HierObjNode* node = r.Root()->GetChild(0);
        EXPECT_STREQ(node->name.CStr(), "Cube");
        EXPECT_EQ(node->faceCount, 12u);
        EXPECT_EQ(node->vertCount, 24u);
        // Texture coordinates turn from glTF's top-left origin to ours.
        ASSERT_NE(r.uvs, nullptr);
        ASSERT_EQ(r.uvs->numTFaces, 12u);
        // The first corner has v 0.75 in the file and 1 - 0.75 = 0.25 here; the third has 0.25 and
        // becomes 0.75.
        EXPECT_FLOAT_EQ(r.uvs->tVerts[0].y, 0.25f);
        EXPECT_FLOAT_EQ(r.uvs->tVerts[2].x, 1.0f);
        EXPECT_FLOAT_EQ(r.uvs->tVerts[2].y, 0.75f);

        ASSERT_EQ(r.layers.size(), 2u);
        const LayerImportInfo& red = r.layers[0];
        EXPECT_STREQ(red.name.CStr(), "Red/Paint\x01");
        EXPECT_EQ(red.projType, 4u);
        EXPECT_FLOAT_EQ(red.opacity, 0.5f);
        EXPECT_EQ(red.tileU, 0);
        EXPECT_EQ(red.tileV, 0);
        // The embedded image lies beside the model, named safely from the material.
        EXPECT_EQ(std::string(red.texFile.CStr()), folder.File("Red_Paint.png"));
        EXPECT_EQ(ReadBytes(red.texFile.CStr()), png);
        const LayerImportInfo& wood = r.layers[1];
        // The external image is expected under its canonical path, with links resolved, so the
        // comparison also holds when the temporary folder lies behind a link.
        EXPECT_EQ(std::string(wood.texFile.CStr()),
                  std::filesystem::canonical(folder.File("wood.png")).string());
        EXPECT_FLOAT_EQ(wood.opacity, 1.0f);
        // The second texture names no sampler, and glTF then repeats the image; the clamped one
        // above gives 0.
        EXPECT_EQ(wood.tileU, 1);
        // Each mask covers the faces of the whole mesh, not only those of its primitive: three
        // sides of two triangles give faces 0 to 5 to the first material.
        for (uint32_t f = 0; f < 12; ++f) {
            EXPECT_EQ(red.faces[f], f < 6) << f;
            EXPECT_EQ(wood.faces[f], f >= 6) << f;
        }
        ASSERT_EQ(red.faces.GetSize(), 12u);
    }
}

// Import passes null for both the layer count and the array here, so the reader must cope without
// either. The test above shows the file that would otherwise appear.
TEST_F(GltfImportTest, WithoutLayerPointersNothingIsSuggestedOrWritten) {
    const std::string path = Write("cube.glb", Cube().Glb());
    RecordingUI ui;
    const Imported r = Import(path, false);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.layers.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.File("Red_Paint.png")));
}

TEST_F(GltfImportTest, EmbeddedImagesNeverReplaceAFile) {
    const std::string path = Write("cube.glb", Cube().Glb());
    // This has the name the embedded image would get but other contents, so the importer has to
    // move on to the next free name.
    Write("Red_Paint.png", "someone else's picture");
    {
        // The block ends this RecordingUI before the next one is made, so each puts back the
        // services it found.
        RecordingUI ui;
        const Imported r = Import(path);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(std::string(r.layers[0].texFile.CStr()), dir.File("Red_Paint-2.png"));
    }
    EXPECT_EQ(ReadBytes(dir.File("Red_Paint.png")), "someone else's picture");
    {
        // A second import finds its own image again instead of a third copy.
        RecordingUI ui;
        const Imported r = Import(path);
        EXPECT_EQ(std::string(r.layers[0].texFile.CStr()), dir.File("Red_Paint-2.png"));
        EXPECT_FALSE(std::filesystem::exists(dir.File("Red_Paint-3.png")));
    }
    // Root can write to a folder whatever its mode, so under that account the write would succeed
    // and the expectations below would not hold.
    if (geteuid() != 0) {
        // A folder that cannot be written: the layer comes without its texture.
        TempDir ro;
        WriteBytes(ro.File("cube.glb"), Cube().Glb());
        // Mode 0555 allows entering and reading but no new files, so the model has to be there
        // already. The mode goes back right after the import, before an ASSERT can leave the test,
        // so that the folder can be emptied and removed.
        chmod(ro.path.c_str(), 0555);
        RecordingUI ui;
        const Imported r = Import(ro.File("cube.glb"));
        chmod(ro.path.c_str(), 0755);
        ASSERT_TRUE(r.ok);
        EXPECT_TRUE(r.layers[0].texFile.IsEmpty());
        ASSERT_EQ(ui.messages.size(), 1u);
        EXPECT_NE(ui.messages[0].find("could not be written beside the model as \"Red_Paint.png\""),
                  std::string::npos)
            << ui.All();
    }
}

TEST_F(GltfImportTest, NodeTreeWithTrsAndMatricesPlacesTheMeshAndKeepsTheTransforms) {
    GltfBuilder b;
    const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
    const int nor = b.Floats({0, 0, 1, 0, 0, 1, 0, 0, 1}, "VEC3", 3);
    const int mesh = b.Mesh(json::array({{{"attributes", {{"POSITION", pos}, {"NORMAL", nor}}}}}));
    // In glTF's order x, y, z, w the quaternion (0, 0, s, s) is a quarter turn about z, since s is
    // both the sine and the cosine of 45 degrees.
    const float s = std::sqrt(0.5f);
    // Children and scene roots go by the order of these calls: Base 0, Arm 1, Tip 2, Mirror 3. A
    // glTF matrix is written column by column, so the last four numbers of Arm's hold its
    // translation (0, 1, 0).
    b.Node({{"name", "Base"},
            {"translation", {1, 2, 3}},
            {"rotation", {0, 0, s, s}},
            {"scale", {2, 2, 2}},
            {"children", {1}}});
    b.Node({{"name", "Arm"},
            {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1}},
            {"mesh", mesh},
            {"children", {2}}});
    b.Node({{"name", "Tip"}});
    b.Node({{"name", "Mirror"}, {"scale", {-1, 1, 1}}, {"mesh", mesh}});
    b.Scene({0, 3});
    const std::string path = Write("tree.glb", b.Glb());
    RecordingUI ui;
    const Imported r = Import(path);
    ASSERT_TRUE(r.ok) << ui.All();
    const HierObjNode* root = r.Root();
    ASSERT_EQ(root->NumChildren(), 2u);
    const HierObjNode* base = root->GetChild(0);
    EXPECT_STREQ(base->name.CStr(), "Base");
    ExpectNear(base->pos, 1, 2, 3);
    ExpectNear(base->scale, 2, 2, 2);
    EXPECT_NEAR(base->rot.w, s, 1e-6f);
    EXPECT_NEAR(base->rot.z, s, 1e-6f);
    EXPECT_EQ(base->faceCount, 0u);
    ASSERT_EQ(base->NumChildren(), 1u);
    const HierObjNode* arm = base->GetChild(0);
    EXPECT_STREQ(arm->name.CStr(), "Arm");
    ExpectNear(arm->pos, 0, 1, 0);
    ExpectNear(arm->scale, 1, 1, 1);
    EXPECT_EQ(arm->faceCount, 1u);
    ASSERT_EQ(arm->NumChildren(), 1u);
    EXPECT_STREQ(arm->GetChild(0)->name.CStr(), "Tip");

    // The mesh lies in scene space: (1, 0, 0) -> Arm (1, 1, 0) -> scale 2,
    // quarter turn about z, translation (1, 2, 3).
    const TriMesh* m = r.Mesh();
    // One mesh under two nodes gives its triangle twice, since each copy is placed by its own
    // node.
    ASSERT_EQ(m->numFaces, 2u);
    ExpectNear(m->verts[m->faces[0].v[1]], -1, 4, 3);
    // The origin goes to (0, 1, 0) in Arm, (0, 2, 0) after the scale, (-2, 0, 0) after the turn
    // and (-1, 2, 3) after the translation.
    ExpectNear(m->verts[m->faces[0].v[0]], -1, 2, 3);
    // The node's own transform gives the same matrix as the file's.
    const Matrix3 world = base->GetXform(0) * arm->GetXform(0);
    // The parent stands on the left of the product, so the point passes through Arm first and Base
    // last.
    ExpectNear(world.XformPt(Point3f(1, 0, 0)), -1, 4, 3);
    // Normals turn with the node; a mirrored node keeps its front faces.
    ExpectNear(m->normals[m->faces[0].v[0]], 0, 0, 1);
    const HierObjNode* mirror = root->GetChild(1);
    ASSERT_EQ(mirror->faceCount, 1u);
    const TriFace& f = m->faces[mirror->firstFace];
    const Point3f e1 = m->verts[f.v[1]] - m->verts[f.v[0]], e2 = m->verts[f.v[2]] - m->verts[f.v[0]];
    // The z part of the edges' cross product is positive when the triangle runs counter-clockwise
    // seen from +z. Mirroring x alone gives the edges (-1, 0) and (0, 1) and the product -1, so
    // the importer has to reverse the order of the corners.
    EXPECT_GT(e1.x * e2.y - e1.y * e2.x, 0.0f);
    // Whichever branch is taken, the vertex examined is firstVert + 1, the node's second one: (1,
    // 0, 0) mirrored to (-1, 0, 0). Reversing the face must not move the vertices themselves.
    ExpectNear(m->verts[f.v[0] == mirror->firstVert + 1 ? f.v[0] : mirror->firstVert + 1], -1, 0, 0);
}

TEST_F(GltfImportTest, EveryIndexWidthAndTriangleModeGivesTheSameFaces) {
    struct Case {
        int componentType;  // 0: no index accessor
        // The glTF primitive mode: 4 is a list of triangles, 5 a strip and 6 a fan.
        int mode;
        std::vector<uint32_t> indices;
        std::vector<TriFace> faces;
    };
    // Every second triangle of a strip swaps two corners to keep its direction: 0, 1, 3, 2 gives
    // (0, 1, 3) and then (1, 2, 3), not (1, 3, 2). A fan names its shared vertex last, hence (1,
    // 2, 0). In the last case four vertices without indices make one triangle, and the fourth is
    // left over.
    const std::vector<Case> cases = {
        {kUByte, 4, {0, 1, 2, 0, 2, 3}, {{{0, 1, 2}}, {{0, 2, 3}}}},
        {kUShort, 4, {0, 1, 2, 0, 2, 3}, {{{0, 1, 2}}, {{0, 2, 3}}}},
        {kUInt, 4, {0, 1, 2, 0, 2, 3}, {{{0, 1, 2}}, {{0, 2, 3}}}},
        {kUShort, 5, {0, 1, 3, 2}, {{{0, 1, 3}}, {{1, 2, 3}}}},
        // Repeated indices join strips and make no face.
        {kUInt, 5, {0, 1, 3, 3, 3, 2}, {{{0, 1, 3}}}},
        {kUByte, 6, {0, 1, 2, 3}, {{{1, 2, 0}}, {{2, 3, 0}}}},
        {0, 6, {}, {{{1, 2, 0}}, {{2, 3, 0}}}},
        {0, 4, {}, {{{0, 1, 2}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.componentType << " mode " << c.mode);
        GltfBuilder b;
        json prim = {
            {"attributes", {{"POSITION", b.Floats({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, "VEC3", 3)}}},
            {"mode", c.mode}};
        // Without the key the vertices are used in stored order, as if the indices were 0, 1, 2,
        // 3.
        if (c.componentType != 0) prim["indices"] = b.Indices(c.indices, c.componentType);
        b.Scene({b.Node({{"mesh", b.Mesh(json::array({prim}))}})});
        TempDir folder;
        WriteBytes(folder.File("m.glb"), b.Glb());
        RecordingUI ui;
        const Imported r = Import(folder.File("m.glb"));
        ASSERT_TRUE(r.ok) << ui.All();
        ASSERT_EQ(r.Mesh()->numFaces, c.faces.size());
        for (size_t i = 0; i < c.faces.size(); ++i)
            for (int k = 0; k < 3; ++k) EXPECT_EQ(r.Mesh()->faces[i].v[k], c.faces[i].v[k]) << i;
        // No primitive here has TEXCOORD_0, and the importer is expected to return no coordinates
        // at all rather than a mesh of zeros.
        EXPECT_EQ(r.uvs, nullptr);
    }
}

TEST_F(GltfImportTest, SparseAccessorsAndNormalisedTextureCoordinates) {
    for (int type : {kUByte, kUShort}) {
        SCOPED_TRACE(type);
        GltfBuilder b;
        const int pos = b.Floats({0, 0, 0, 1, 0, 0, 0, 1, 0}, "VEC3", 3);
        // Replaces one of the three positions: vertex 2 becomes (5, 5, 5) and the others keep the
        // values of the base view. The second index in the list lies beyond the count of 1 and
        // only fills the view to 4 bytes.
        b.doc["accessors"][pos]["sparse"] = {
            {"count", 1},
            {"indices",
             {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<uint16_t>{2, 0}))},
              {"componentType", kUShort}}},
            {"values", {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<float>{5, 5, 5}))}}}};
        // In a normalised accessor the largest integer stands for 1.0, so 255 and 65535 must both
        // be read as 1.
        const float max = type == kUByte ? 255.0f : 65535.0f;
        // Each element padded to 4 bytes, as vertex attributes are laid out.
        std::string uv;
        const float corners[3][2] = {{0, 0}, {max, 0}, {max, max}};
        for (const auto& c : corners) {
            for (float v : c) {
                const uint16_t q = static_cast<uint16_t>(v);
                // Copies one byte or two per coordinate, low byte first on a little-endian host. A
                // pair takes 2 bytes and 2 of padding, or exactly 4, so the stride of 4 serves
                // both types.
                uv.append(reinterpret_cast<const char*>(&q), type == kUByte ? 1 : 2);
            }
            while (uv.size() % 4 != 0) uv += '\0';
        }
        const int tex = b.Accessor(b.View(uv, 4), type, 3, "VEC2", true);
        b.Scene({b.Node(
            {{"mesh", b.Mesh(json::array({{{"attributes", {{"POSITION", pos}, {"TEXCOORD_0", tex}}}}}))}})});
        const std::string path = Write("sparse.glb", b.Glb());
        RecordingUI ui;
        const Imported r = Import(path);
        ASSERT_TRUE(r.ok) << ui.All();
        ExpectNear(r.Mesh()->verts[2], 5, 5, 5);
        ExpectNear(r.Mesh()->verts[1], 1, 0, 0);
        ASSERT_NE(r.uvs, nullptr);
        // The first corner has v 0 and comes back as 1 - 0 = 1, the third has v 1 and comes back
        // as 0. An integer left unscaled would show up here as a value far from that range.
        EXPECT_FLOAT_EQ(r.uvs->tVerts[0].y, 1.0f);
        EXPECT_FLOAT_EQ(r.uvs->tVerts[1].x, 1.0f);
        EXPECT_FLOAT_EQ(r.uvs->tVerts[2].y, 0.0f);
    }
}

TEST_F(GltfImportTest, PointsAndLinesAreSkippedWithOneWarning) {
    GltfBuilder b = Triangle();
    const int pos = b.doc["meshes"][0]["primitives"][0]["attributes"]["POSITION"];
    // Both extra primitives reuse the triangle's positions, so their mode is all that sets them
    // apart. Two skipped primitives must still give a single message and leave the triangle in
    // place.
    b.doc["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", pos}}}, {"mode", 0}});
    b.doc["meshes"][0]["primitives"].push_back({{"attributes", {{"POSITION", pos}}}, {"mode", 1}});
    const std::string path = Write("mixed.glb", b.Glb());
    RecordingUI ui;
    const Imported r = Import(path);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Mesh()->numFaces, 1u);
    ASSERT_EQ(ui.messages.size(), 1u) << ui.All();
    EXPECT_NE(ui.messages[0].find("points or lines were skipped"), std::string::npos);
}

// A false from OpenFile says that the file is not glTF, not that it is damaged. The last file is
// cut to 30 bytes, the 20 in front of the JSON text and ten of the text, and is still accepted.
TEST_F(GltfImportTest, OpenFileTakesOnlyGltf) {
    EXPECT_FALSE(gltfplug::GltfFormat().OpenFile(String(Write("a.obj", "v 0 0 0\n").c_str())));
    EXPECT_FALSE(gltfplug::GltfFormat().OpenFile(String(Write("b.json", "{\"other\": 1}").c_str())));
    EXPECT_FALSE(gltfplug::GltfFormat().OpenFile(String(dir.File("missing.glb").c_str())));
    EXPECT_TRUE(gltfplug::GltfFormat().OpenFile(String(Write("c.gltf", Triangle().Gltf("")).c_str())));
    // A damaged binary file is still taken, so that the reader says why.
    EXPECT_TRUE(
        gltfplug::GltfFormat().OpenFile(String(Write("d.glb", Triangle().Glb().substr(0, 30)).c_str())));
}

// Each hostile or damaged file is refused with its own message, reads
// nothing outside the model's folder and leaves no output behind.
TEST_F(GltfImportTest, HostileAndDamagedFilesAreRefusedWithAClearMessage) {
    struct Case {
        const char* what;
        std::function<std::string(const Folder&)> make;  // writes the model, returns its path
        // A piece of the text that must appear in the one message shown, so a refusal for another
        // reason fails the case.
        const char* message;
    };
    // The returned function holds a copy of edit because it runs later, in the loop over the
    // cases, when the parameter is gone. The edit changes the builder, so Glb still writes chunk
    // lengths that fit the result.
    auto glb = [](std::function<void(GltfBuilder&)> edit) {
        return [edit](const Folder& d) {
            GltfBuilder b = Triangle();
            edit(b);
            WriteBytes(d.File("m.glb"), b.Glb());
            return d.File("m.glb");
        };
    };
    auto gltfWithBuffer = [](const std::string& uri) {
        return [uri](const Folder& d) {
            WriteBytes(d.File("m.gltf"), Triangle().Gltf(uri));
            return d.File("m.gltf");
        };
    };
    // Changes the finished bytes instead, for damage that Glb does not produce itself, such as
    // wrong lengths or a cut end.
    auto raw = [](std::function<void(std::string&)> edit) {
        return [edit](const Folder& d) {
            std::string bytes = Triangle().Glb();
            edit(bytes);
            WriteBytes(d.File("m.glb"), bytes);
            return d.File("m.glb");
        };
    };
    auto setU32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    // The raw edits go by offset: the version is at 4, the JSON length at 12 and the first JSON
    // byte at 20. Dropping the last 8 bytes leaves the total in the header 8 too large.
    const std::vector<Case> cases = {
        {"truncated", raw([](std::string& s) { s.resize(s.size() - 8); }), "declares"},
        {"version 1", raw([&](std::string& s) { setU32(s, 4, 1); }), "version is 1"},
        {"JSON chunk past the end", raw([&](std::string& s) { setU32(s, 12, 1u << 30); }), "JSON chunk"},
        {"BIN chunk past the end", raw([&](std::string& s) {
             uint32_t json;
             std::memcpy(&json, &s[12], 4);
             // The header of the binary chunk follows the JSON text, at 20 plus its length. The
             // size of the whole file is more than what remains after that point, so the chunk
             // cannot fit.
             setU32(s, 20 + json, static_cast<uint32_t>(s.size()));
         }),
         "binary chunk"},
        {"not JSON", raw([](std::string& s) { s[20] = '!'; }), "invalid or corrupt"},
        {"JSON nested deeply",
         [](const Folder& d) {
             // The text is well-formed JSON with 5000 arrays inside each other, so the expected
             // message speaks of the depth and not of the syntax.
             std::string text = "{\"asset\":{\"version\":\"2.0\"},\"extras\":" + std::string(5000, '[') +
                                std::string(5000, ']') + "}";
             WriteBytes(d.File("m.gltf"), text);
             return d.File("m.gltf");
         },
         "levels deep"},
        {"empty buffer", glb([](GltfBuilder& b) {
             // The entry set here keeps Glb from writing its own, so the file declares 0 bytes for
             // a buffer whose chunk has 44.
             b.doc["buffers"] = json::array({{{"byteLength", 0}}});
         }),
         "invalid or corrupt"},
        {"child out of range", glb([](GltfBuilder& b) { b.doc["nodes"][0]["children"] = {7}; }),
         "names the child 7"},
        {"node is its own child", glb([](GltfBuilder& b) { b.doc["nodes"][0]["children"] = {0}; }), "cycle"},
        {"cycle away from the scene", glb([](GltfBuilder& b) {
             // Nodes 1 and 2 are each other's child and node 0 takes node 1 as well, which gives
             // node 1 the parents 0 and 2. The message is expected to name that rather than the
             // cycle.
             b.doc["nodes"].push_back({{"children", {2}}});
             b.doc["nodes"].push_back({{"children", {1}}});
             b.doc["nodes"][0]["children"] = {1};
         }),
         "more than one parent"},
        {"two parents", glb([](GltfBuilder& b) {
             b.doc["nodes"].push_back(json::object());
             b.doc["nodes"].push_back({{"children", {1}}});
             b.doc["nodes"][0]["children"] = {1};
             b.doc["scenes"][0]["nodes"] = {0, 2};
         }),
         "more than one parent"},
        {"scene root is a child", glb([](GltfBuilder& b) {
             // Node 0 has a single parent but is also listed as a root, which would place it in
             // the scene twice.
             b.doc["nodes"].push_back({{"children", {0}}});
             b.doc["scenes"][0]["nodes"] = {0, 1};
         }),
         "more than one parent"},
        {"tree too deep", glb([](GltfBuilder& b) {
             // Builds a chain of 301 nodes. Node i - 1 is already there when it gets the child i,
             // and node i is added right after.
             for (int i = 1; i <= 300; ++i) {
                 b.doc["nodes"][i - 1]["children"] = {i};
                 b.doc["nodes"].push_back(json::object());
             }
         }),
         "levels deep"},
        {"scene missing", glb([](GltfBuilder& b) { b.doc["scene"] = 3; }), "scene 3"},
        {"mesh missing", glb([](GltfBuilder& b) { b.doc["nodes"][0]["mesh"] = 9; }), "mesh 9"},
        {"projective matrix", glb([](GltfBuilder& b) {
             // Read column by column, the fourth number belongs to the bottom row, which must be
             // 0, 0, 0, 1 in a transform without perspective.
             b.doc["nodes"][0]["matrix"] = {1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
         }),
         "invalid transform"},
        {"accessor past its view", glb([](GltfBuilder& b) { b.doc["accessors"][0]["count"] = 4; }),
         "reaches past"},
        {"accessor offset past its view",
         glb([](GltfBuilder& b) { b.doc["accessors"][0]["byteOffset"] = 4; }), "reaches past"},
        {"view past the buffer", glb([](GltfBuilder& b) { b.doc["bufferViews"][0]["byteLength"] = 4000; }),
         "reaches past"},
        {"stride below the element", glb([](GltfBuilder& b) { b.doc["bufferViews"][0]["byteStride"] = 4; }),
         "reaches past"},
        {"index past the vertices", glb([](GltfBuilder& b) { b.bin[36] = 9; }), "refers to vertex 9"},
        {"position not finite", glb([](GltfBuilder& b) {
             // Bytes 4 to 7 are the y of the first vertex. Infinity has to come in through the
             // buffer, as JSON has no number for it.
             const float inf = INFINITY;
             std::memcpy(&b.bin[4], &inf, 4);
         }),
         "not a finite number"},
        {"float indices", glb([](GltfBuilder& b) { b.doc["accessors"][1]["componentType"] = kFloat; }),
         "cannot have"},
        {"sparse index out of range", glb([](GltfBuilder& b) {
             // Index 3 is one past the last of the three positions.
             b.doc["accessors"][0]["sparse"] = {
                 {"count", 1},
                 {"indices",
                  {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<uint32_t>{3}))},
                   {"componentType", kUInt}}},
                 {"values", {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<float>{1, 1, 1}))}}}};
         }),
         "sparse part"},
        {"positions of no vertex", glb([](GltfBuilder& b) {
             // With a count of 0 even the index 0 is out of range, so the value has no element to
             // go to.
             b.doc["accessors"][0]["count"] = 0;
             b.doc["accessors"][0]["sparse"] = {
                 {"count", 1},
                 {"indices",
                  {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<uint32_t>{0}))},
                   {"componentType", kUInt}}},
                 {"values", {{"bufferView", b.View(GltfBuilder::Bytes(std::vector<float>{1, 1, 1}))}}}};
         }),
         "sparse part"},
        {"Draco required",
         glb([](GltfBuilder& b) { b.doc["extensionsRequired"] = {"KHR_draco_mesh_compression"}; }), "Draco"},
        {"Draco without fallback", glb([](GltfBuilder& b) {
             // Without its bufferView the accessor offers no plain data, and only the compressed
             // copy is left. The extension is not listed as required, so the reader has to notice
             // this at the primitive.
             b.doc["accessors"][0].erase("bufferView");
             b.doc["meshes"][0]["primitives"][0]["extensions"] = {
                 {"KHR_draco_mesh_compression", {{"bufferView", 0}, {"attributes", {{"POSITION", 0}}}}}};
         }),
         "Draco"},
        {"no triangles", glb([](GltfBuilder& b) { b.doc["meshes"][0]["primitives"][0]["mode"] = 0; }),
         "does not contain any triangle"},
        {"buffer above the folder", gltfWithBuffer("../secret.bin"), "outside the model's folder"},
        {"absolute buffer path", gltfWithBuffer("/etc/passwd"), "outside the model's folder"},
        {"http buffer", gltfWithBuffer("http://example.com/m.bin"), "never fetched"},
        {"file URI with a host", gltfWithBuffer("file://example.com/m.bin"), "never fetched"},
        {"buffer through a link out",
         [](const Folder& d) {
             // The name lies inside the folder and only its target lies outside, so a check of the
             // URI text alone would let it through.
             symlink("/etc/hostname", d.File("link.bin").c_str());
             WriteBytes(d.File("m.gltf"), Triangle().Gltf("link.bin"));
             return d.File("m.gltf");
         },
         "outside the model's folder"},
        {"buffer is a folder",
         [](const Folder& d) {
             std::filesystem::create_directory(d.File("dir.bin"));
             WriteBytes(d.File("m.gltf"), Triangle().Gltf("dir.bin"));
             return d.File("m.gltf");
         },
         "not name a regular file"},
        {"buffer is a pipe",
         [](const Folder& d) {
             // Nothing writes to this pipe, so an ordinary open for reading would block and the
             // test would hang. The kind of file has to be known before that.
             mkfifo(d.File("pipe.bin").c_str(), 0600);
             WriteBytes(d.File("m.gltf"), Triangle().Gltf("pipe.bin"));
             return d.File("m.gltf");
         },
         "not name a regular file"},
        {"buffer missing", gltfWithBuffer("gone.bin"), "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The model's folder inside a folder that holds a secret, which must
        // never be read.
        TempDir outer;
        // The triangle's buffer needs 36 + 6 = 42 bytes. The 44 here are enough, so a reader that
        // followed the path out of the folder would succeed and fail the test.
        WriteBytes(outer.File("secret.bin"), std::string(44, 'x'));
        const Folder d{outer.File("model")};
        std::filesystem::create_directory(d.path);
        const std::string path = c.make(d);
        RecordingUI ui;
        const Imported r = Import(path);
        EXPECT_FALSE(r.ok);
        // Import takes over whatever pointer ReadObject left, so null here shows that a refusal
        // hands out no model.
        EXPECT_EQ(r.model, nullptr);
        ASSERT_EQ(ui.messages.size(), 1u) << ui.All();
        EXPECT_NE(ui.messages[0].find("glTF Import: "), std::string::npos);
        EXPECT_NE(ui.messages[0].find(c.message), std::string::npos) << ui.messages[0];
    }
}

TEST_F(GltfImportTest, ImagesOverTheReaderLimitOrOutsideTheFolderAreLeftOut) {
    GltfBuilder b = Cube();
    std::string huge = SmallPng();
    const uint32_t side = 0x00005000;  // 20480 x 20480 in the header
    // In a PNG the width lies at offset 16 and the height at 20, behind 8 bytes of signature and 4
    // each for the length and type of IHDR. Both are big-endian, hence the swap. The pixel data
    // stays that of a 2 x 2 image, so only the header gives the large size.
    for (int at : {16, 20}) {
        const uint32_t be = __builtin_bswap32(side);
        std::memcpy(&huge[static_cast<size_t>(at)], &be, 4);
    }
    b.doc["images"][1] = {{"uri", "../wood.png"}};
    b.doc["images"].push_back({{"bufferView", b.View(huge)}, {"mimeType", "image/png"}});
    // The huge image was added as number 2 and now serves the first material, while the second
    // still uses image 1, whose URI leaves the folder. Each layer so meets a different refusal.
    b.doc["textures"][0]["source"] = 2;
    const std::string path = Write("big.glb", b.Glb());
    RecordingUI ui;
    const Imported r = Import(path);
    ASSERT_TRUE(r.ok) << ui.All();
    // An unusable image costs the layer its texture and nothing else: the import succeeds, both
    // layers remain, and the two complaints share one message.
    ASSERT_EQ(r.layers.size(), 2u);
    EXPECT_TRUE(r.layers[0].texFile.IsEmpty());
    EXPECT_TRUE(r.layers[1].texFile.IsEmpty());
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_NE(ui.messages[0].find("20480 x 20480 pixels"), std::string::npos) << ui.All();
    EXPECT_NE(ui.messages[0].find("outside the model's folder"), std::string::npos) << ui.All();
}

// Every prefix of a valid file is read or refused cleanly (under the
// sanitizers this is a bounds test of the container and JSON checks).
TEST_F(GltfImportTest, EveryPrefixOfAFileIsRefusedCleanly) {
    const std::string bytes = Cube().Glb();
    // One RecordingUI takes the messages of all passes. Their text is not examined, only that each
    // import is refused.
    RecordingUI ui;
    // The loop ends before the full size, so each file is cut short, the first one to nothing. As
    // 7 and 4 have no common factor, the cuts fall on every position within a 4-byte word.
    for (size_t n = 0; n < bytes.size(); n += 7) {
        WriteBytes(dir.File("p.glb"), bytes.substr(0, n));
        const Imported r = Import(dir.File("p.glb"), false);
        EXPECT_FALSE(r.ok) << n;
    }
}
