/*
 * Checks the 3DS import on three kinds of input: sample models installed with Assimp, files
 * assembled chunk by chunk in memory, and damaged data. Import3dsFile runs the whole path and
 * returns an Imported, which tells whether the file was opened and read and holds the model, its
 * texture mesh and the suggested layers. The tests rely on the difference between a file that is
 * not opened, which stays silent so that another format may try it, and one that is opened but
 * refused, which shows exactly one message. The last test loads the built plugin and goes through
 * its exported functions instead.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lib3ds/mesh.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "common/ScriptedUI.h"
#include "plugins/3ds/ChunkBuilder.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Strings3ds.h"
#include "plugins/3ds/Support3ds.h"

namespace {

// The tests on real files, and the damaged cases made from them, need these models to be installed
// at this place.
const std::string kModels = "/usr/share/assimp/models/3DS/";
// Three points as x, y, z: the origin, one unit along x and one unit along y.
const std::vector<float> kTriangle = {0, 0, 0, 1, 0, 0, 0, 1, 0};

// The node runs must split the merged mesh into disjoint, complete pieces.
void ExpectRunsPartitionTheMesh(const Imported& r) {
    const TriMesh& m = r.Mesh();
    std::vector<std::pair<uint32_t, uint32_t>> faces, verts;
    for (auto [n, d] : Flatten(r.Hier()->root)) {
        // Grouping nodes own no faces, so they contribute no run.
        if (n->faceCount > 0) {
            faces.emplace_back(n->firstFace, n->faceCount);
            verts.emplace_back(n->firstVert, n->vertCount);
        }
    }
    for (auto* runs : {&faces, &verts}) {
        std::sort(runs->begin(), runs->end());
        // In sorted order each run must begin where the one before it ended: a gap or an overlap
        // makes first differ from next. Two runs (0, 12) and (12, 12) pass and end at 24, which
        // must then be the total of the mesh.
        uint32_t next = 0;
        for (auto [first, count] : *runs) {
            EXPECT_EQ(first, next);
            next = first + count;
        }
        EXPECT_EQ(next, runs == &faces ? m.numFaces : m.numVerts);
    }
}

// One sample file with what its import must give. The shape lists nodes as depth and name; the
// layers also include materials without a texture, shown by nothing after the equals sign.
struct RealFile {
    const char* file;
    uint32_t faces;
    std::vector<std::string> shape;
    std::vector<std::string> layers;  // "name=texture"
    bool staticPose;                  // the first keys reproduce the stored vertices
};

// For files whose staticPose is false the comparison with the stored vertices is skipped. Camera01
// shows that a node without geometry can be the parent of a mesh.
const RealFile kRealFiles[] = {
    {"CameraRollAnim.3ds", 12, {"1:Box01"}, {}, true},
    {"CameraRollAnimWithChildObject.3ds", 24, {"1:Box01", "1:Camera01", "2:Box02"}, {}, false},
    {"RotatingCube.3DS", 12, {"1:Box01"}, {}, false},
    {"TargetCameraAnim.3ds", 12, {"1:Box01"}, {}, true},
    {"cube_with_diffuse_texture.3DS", 12, {"1:Quader01"}, {"01 - Default=TEST.PNG"}, true},
    {"cube_with_specular_texture.3DS", 12, {"1:Quader01"}, {"01 - Default="}, true},
    {"cubes_with_alpha.3DS",
     60,
     {"1:Quader01", "1:Quader02", "1:Quader03", "1:Quader04", "1:Quader05"},
     {"04 - Default=", "01 - Default=BERETTA_.JPG", "05 - Default=", "03 - Default=", "Transparent="},
     true},
    {"fels.3ds", 768, {"1:Default"}, {"Default="}, true},
    {"test1.3ds",
     108,
     {"1:Box01", "1:Box02", "1:Box04", "1:Box05", "1:Box06", "1:Box07", "1:Box08", "1:Box09", "1:Box10"},
     {"2 - Default=IMAGE1.JPG", "1 - Default=CWALL02.JPG", "3 - Default=IMAGE2.JPG"},
     true},
};

class RealFiles : public testing::TestWithParam<RealFile> {};

// The table's expectations are checked first, then rules that hold for any of the files, and last,
// for static poses, each vertex against a separate reading of the file through lib3ds.
TEST_P(RealFiles, ImportWithHierarchyUVsAndLayers) {
    ScriptedUI ui;
    const RealFile& f = GetParam();
    const std::string path = kModels + f.file;
    const Imported r = Import3dsFile(path);
    ASSERT_TRUE(r.opened && r.read);
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_NE(r.Hier(), nullptr);
    const TriMesh& m = r.Mesh();
    EXPECT_TRUE(m.CheckMesh());
    EXPECT_EQ(m.numFaces, f.faces);
    EXPECT_EQ(Shape(r), f.shape);
    ExpectRunsPartitionTheMesh(r);
    // A file without texture coordinates gives no texture mesh. If there is one, it needs a
    // texture face for each face of the merged mesh.
    if (r.uvs) {
        EXPECT_EQ(r.uvs->numTFaces, m.numFaces);
        EXPECT_TRUE(r.uvs->CheckMesh());
    }
    std::vector<std::string> layers;
    for (const LayerImportInfo& l : r.layers) {
        layers.push_back(std::string(l.name.CStr()) + "=" + l.texFile.CStr());
        EXPECT_EQ(l.projType, 4u);
        // A layer's face set spans the merged mesh, not just one object. The next check makes sure
        // that a material no face uses is not suggested.
        EXPECT_EQ(l.faces.GetSize(), m.numFaces);
        EXPECT_GT(l.faces.NumberSet(), 0u);
    }
    EXPECT_EQ(layers, f.layers);

    if (!f.staticPose) {
        return;
    }
    // 3DS stores world positions: placing each object by its node's first keys
    // must land it where the file has it.
    const std::vector<uint8_t> bytes = ReadBytes(path);
    Database3ds db = ReadDatabase(bytes.data(), bytes.size());
    ASSERT_TRUE(db);
    for (auto [n, d] : Flatten(r.Hier()->root)) {
        if (n->faceCount == 0) {
            continue;
        }
        // Looking a mesh up by node name works here because these files use each mesh once, under
        // its own name. A named instance would not be found this way.
        const Lib3dsMesh* src = lib3ds_file_mesh_by_name(db.get(), n->name.CStr());
        ASSERT_NE(src, nullptr) << n->name.CStr();
        ASSERT_EQ(src->points, n->vertCount);
        for (uint32_t i = 0; i < n->vertCount; ++i) {
            const float* p = src->pointL[i].pos;
            // The vertices went through the mesh matrix and the node keys, so a small rounding
            // error is allowed.
            ExpectNear(m.verts[n->firstVert + i], Point3f(p[0], p[1], p[2]), 1e-3f);
        }
    }
}

// Import, export with the suggested textured layers over the file's own UVs,
// import again: the meshes, the hierarchy, the UVs and the materials stay.
TEST_P(RealFiles, SurviveExportAndImport) {
    ScriptedUI ui;
    TempDir dir;
    const Imported first = Import3dsFile(kModels + GetParam().file);
    ASSERT_TRUE(first.read);
    std::vector<ModelExportLayer> layers;
    // Materials without a texture are not passed on, so their faces go out in no layer.
    for (const LayerImportInfo& l : first.layers) {
        if (l.texFile.IsEmpty()) {
            continue;
        }
        ModelExportLayer e;
        e.name = l.name;
        e.texFile = l.texFile;
        e.alphaFile = l.alphaFile;
        // The layers share one texture mesh, which belongs to first; first must therefore outlive
        // the export.
        e.uv = first.uvs.get();
        e.faces = l.faces;
        e.opacity = l.opacity;
        layers.push_back(e);
    }
    const std::string out = dir.File("again.3ds");
    ModelExportInfo info;
    info.fileName = out.c_str();
    info.model = first.object.get();
    info.numLayers = static_cast<uint32_t>(layers.size());
    info.layers = layers.data();
    Format3ds().ExportObject(&info);
    // No prompt also means that no two layers share a face, since the export would have asked
    // about that.
    EXPECT_TRUE(ui.Prompts().empty());

    const Imported second = Import3dsFile(out);
    ASSERT_TRUE(second.read);
    EXPECT_EQ(Shape(second), Shape(first));
    const TriMesh& a = first.Mesh();
    const TriMesh& b = second.Mesh();
    ASSERT_EQ(b.numFaces, a.numFaces);
    // Faces keep their node and their order within it.
    for (auto [na, depth] : Flatten(first.Hier()->root)) {
        if (na->faceCount == 0) {
            continue;
        }
        // Nodes are matched by name and faces by their offset in the node, because the second file
        // may order its objects differently.
        const HierObjNode* nb = second.Hier()->root->FindByName(na->name.CStr());
        ASSERT_NE(nb, nullptr) << na->name.CStr();
        ASSERT_EQ(nb->faceCount, na->faceCount);
        for (uint32_t i = 0; i < na->faceCount; ++i) {
            const uint32_t fa = na->firstFace + i, fb = nb->firstFace + i;
            // Faces outside the exported layers lose their texture coordinates, so only textured
            // ones can be compared.
            const bool textured = std::any_of(layers.begin(), layers.end(),
                                              [&](const ModelExportLayer& l) { return l.faces[fa] != 0; });
            for (int c = 0; c < 3; ++c) {
                ExpectNear(b.verts[b.faces[fb].v[c]], a.verts[a.faces[fa].v[c]], 1e-2f);
                if (textured && first.uvs) {
                    ASSERT_NE(second.uvs, nullptr);
                    const Point2f ua = first.uvs->tVerts[first.uvs->tFaces[fa].v[c]];
                    const Point2f ub = second.uvs->tVerts[second.uvs->tFaces[fb].v[c]];
                    // Texture coordinates are passed through without arithmetic and must match
                    // exactly, while positions may be off by 0.01 after being taken in and out of
                    // node space.
                    EXPECT_EQ(ua.x, ub.x);
                    EXPECT_EQ(ua.y, ub.y);
                }
            }
        }
    }
    std::vector<std::string> want, got;
    for (const ModelExportLayer& l : layers) {
        want.push_back(l.name.CStr());
    }
    // The second import may also list a base material for faces that had no layer. It has no
    // texture file and is left out before the names are compared.
    for (const LayerImportInfo& l : second.layers) {
        if (!l.texFile.IsEmpty()) {
            got.push_back(l.name.CStr());
        }
    }
    // The order of the materials in the file is not part of what is checked.
    std::sort(want.begin(), want.end());
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
}

INSTANTIATE_TEST_SUITE_P(Assimp, RealFiles, testing::ValuesIn(kRealFiles),
                         [](const testing::TestParamInfo<RealFile>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so fels.3ds becomes fels_3ds. The cast keeps
                             // isalnum defined for characters with a negative value.
                             std::string name = info.param.file;
                             std::replace_if(
                                 name.begin(), name.end(),
                                 [](char c) { return !isalnum(static_cast<unsigned char>(c)); }, '_');
                             return name;
                         });

// An empty file, a text file and a missing one must all fail to open without a word, because a
// message here would appear even when another format can read the file.
TEST(Import3ds, FilesThatAreNot3dsAreLeftToOtherFormats) {
    ScriptedUI ui;
    TempDir dir;
    EXPECT_FALSE(Import3dsFile("/usr/share/assimp/models/invalid/empty.3ds").opened);
    EXPECT_FALSE(Import3dsFile(dir.Write("a.obj", {'v', ' ', '0', ' ', '0', ' ', '0', '\n'})).opened);
    EXPECT_FALSE(Import3dsFile(dir.File("missing.3ds")).opened);
    EXPECT_TRUE(ui.Prompts().empty());
}

// The bytes come from a function, so they are built when the test runs and not while the table is
// initialised; one case is very large and others read a file.
struct DamagedCase {
    const char* name;
    std::function<std::vector<uint8_t>()> make;
    uint16_t message;
};

std::vector<uint8_t> RealBytes() {
    return ReadBytes(kModels + "test1.3ds");
}

const DamagedCase kDamaged[] = {
    {"TruncatedDownload",
     [] {
         // The outermost chunk still states the full length, which now reaches 100 bytes past the
         // end of the data.
         auto b = RealBytes();
         b.resize(b.size() - 100);
         return b;
     },
     kStr3dsInvalid},
    {"ZeroChunkLength",
     [] {
         // The main chunk's header takes 6 bytes, 2 for the identifier and 4 for the length, so
         // the next identifier is at 6 and its length at 8 to 11. A length of 0 does not even
         // cover its own header, and a reader that trusted it would not advance.
         auto b = RealBytes();
         std::fill(b.begin() + 8, b.begin() + 12, 0);  // length of the first sub-chunk
         return b;
     },
     kStr3dsInvalid},
    {"FaceIndexPastThePoints",
     [] {
         // Three points allow the indices 0 to 2, so 3 is the first bad one.
         return File({Object("o", {Points(kTriangle), Faces({0, 1, 3})})});
     },
     kStr3dsBadIndices},
    {"MoreFacesThanCanBeRead",
     [] {
         // Each object carries 65535 faces, the most that a 16-bit count can state. Rounding the
         // quotient down and adding one object gives a total just above kMaxFileFaces, whatever
         // its value is.
         const Chunk faces = Faces(std::vector<uint16_t>(3 * 65535, 0));
         return File(std::vector<Chunk>(kMaxFileFaces / 65535 + 1, Object("o", {Points({0, 0, 0}), faces})));
     },
     kStr3dsNoMemory},
    {"OnlyMaterials", [] { return File({Chunk(LIB3DS_MAT_ENTRY).Child(Chunk(LIB3DS_MAT_NAME).Str("m"))}); },
     kStr3dsNoMesh},
    {"NodeWithoutItsMesh",
     [] {
         // The arguments of KfObject are the mesh name, the node's identifier and its parent's;
         // 65535 means that there is no parent. No object here is called ghost.
         return File({Object("o", {Points(kTriangle), Faces({0, 1, 2})})}, {KfObject("ghost", 0, 65535)});
     },
     kStr3dsInvalid},
    {"NodeWhoseParentIsMissing",
     [] {
         // The mesh exists, but no node has the identifier 7.
         return File({Object("o", {Points(kTriangle), Faces({0, 1, 2})})}, {KfObject("o", 0, 7)});
     },
     kStr3dsInvalid},
};

class DamagedFiles : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFiles, AreRefusedWithTheirMessage) {
    ScriptedUI ui;
    // A single answer is queued, matching the one message that a refusal may show.
    ui.AnswerMessage(kDlgResultOK);
    TempDir dir;
    const Imported r = Import3dsFile(dir.Write("bad.3ds", GetParam().make()));
    EXPECT_TRUE(r.opened);
    EXPECT_FALSE(r.read);
    // A refusal must not hand out partial results: model, texture mesh and layers all stay empty.
    EXPECT_EQ(r.object, nullptr);
    EXPECT_EQ(r.uvs, nullptr);
    EXPECT_TRUE(r.layers.empty());
    const ScriptedPrompt& p = ui.OnlyPrompt();
    EXPECT_EQ(p.text, Text3ds(GetParam().message));
    EXPECT_EQ(p.caption, "3DS Import");
    EXPECT_EQ(p.flags, kDlgOK | kDlgIconStop);
}

INSTANTIATE_TEST_SUITE_P(BadInput, DamagedFiles, testing::ValuesIn(kDamaged),
                         [](const testing::TestParamInfo<DamagedCase>& info) {
                             return std::string(info.param.name);
                         });

// Files put together from chunks are written to one name in a temporary folder and read from
// there, so a second Read in a test replaces the first file.
class Import3dsBuilt : public testing::Test {
  protected:
    Imported Read(const std::vector<uint8_t>& bytes, bool wantLayers = true) {
        return Import3dsFile(dir.Write("t.3ds", bytes), wantLayers);
    }
    ScriptedUI ui;
    TempDir dir;
};

// The identifiers 5, 9 and 3 are neither in order nor without gaps, so links have to be resolved
// by identifier and not by position. The kid's parent 9 is zeta.
TEST_F(Import3dsBuilt, ParentsAndSiblingsFollowTheFileNotTheNames) {
    // The child comes first and names a parent that follows; the top nodes
    // are in reverse alphabetical order.
    const Imported r =
        Read(File({Object("kid", {Points(kTriangle), Faces({0, 1, 2})}),
                   Object("zeta", {Points(kTriangle), Faces({0, 1, 2})}),
                   Object("alpha", {Points(kTriangle), Faces({0, 1, 2})})},
                  {KfObject("kid", 5, 9), KfObject("zeta", 9, 65535), KfObject("alpha", 3, 65535)}));
    ASSERT_TRUE(r.read);
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:zeta", "2:kid", "1:alpha"}));
    // The merged mesh keeps the file's object order too.
    const HierObjNode* root = r.Hier()->root;
    // Each object has one face, so the first faces 0, 1 and 2 show the order kid, zeta, alpha,
    // while the tree lists zeta before its child.
    EXPECT_EQ(root->FindByName("kid")->firstFace, 0u);
    EXPECT_EQ(root->FindByName("zeta")->firstFace, 1u);
    EXPECT_EQ(root->FindByName("alpha")->firstFace, 2u);
}

// Both nodes name the mesh "box", and their instance names become the names in the tree.
TEST_F(Import3dsBuilt, SecondInstanceOfAMeshIsACopyWithItsOwnPlace) {
    const Imported r =
        Read(File({Object("box", {Points(kTriangle), Faces({0, 1, 2}),
                                  Chunk(LIB3DS_TEX_VERTS).U16(3).F32s({0, 0, 1, 0, 0, 1})})},
                  {KfObject("box", 0, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("a")}),
                   KfObject("box", 1, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("b"), PosTrack(10, 0, 0)})}));
    ASSERT_TRUE(r.read);
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:a", "1:b"}));
    const TriMesh& m = r.Mesh();
    // Each instance gets its own 3 vertices and 1 face, because the two are placed differently and
    // the merged mesh holds final positions.
    ASSERT_EQ(m.numFaces, 2u);
    ASSERT_EQ(m.numVerts, 6u);
    for (uint32_t i = 0; i < 3; ++i) {
        ExpectNear(m.verts[3 + i], m.verts[i] + Point3f(10, 0, 0));
    }
    // The copy reuses the texture vertices of the mesh it copies.
    ASSERT_NE(r.uvs, nullptr);
    // The count is exactly 3, so there is no extra zero vertex either when each object has
    // matching coordinates.
    EXPECT_EQ(r.uvs->numTVerts, 3u);
    EXPECT_EQ(r.uvs->tFaces[1].v[1], r.uvs->tFaces[0].v[1]);
}

TEST_F(Import3dsBuilt, ObjectWithoutNodeKeepsItsWorldPosition) {
    const std::vector<float> world = {3, 4, 5, 7, -1, 2, -6, 0.5f, 9};
    for (float mirror : {1.0f, -1.0f}) {
        // A rotation about z, a scale, a translation, and a mirror in x when
        // the determinant is to be negative.
        const Imported r =
            Read(File({Object("o", {Points(world), Faces({0, 1, 2}),
                                    MeshMatrix({0, 2 * mirror, 0, -2, 0, 0, 0, 0, 2, 5, 6, 7})})}));
        ASSERT_TRUE(r.read);
        const TriMesh& m = r.Mesh();
        for (uint32_t i = 0; i < 3; ++i) {
            ExpectNear(m.verts[i], Point3f(world[3 * i], world[3 * i + 1], world[3 * i + 2]));
        }
        // The file has no keyframer section, so this node is made from the object: its name is the
        // object's and its place comes from the mesh matrix.
        const HierObjNode* node = r.Hier()->root->GetChild(0);
        EXPECT_STREQ(node->name.CStr(), "o");
        ExpectNear(node->pos, Point3f(5, 6, 7));
        // The absolute value is taken because a mirrored matrix may carry its sign in this scale.
        EXPECT_NEAR(std::fabs(node->scale.x), 2.0f, 1e-4f);
    }
}

TEST_F(Import3dsBuilt, NodeKeysPlaceTheMeshAroundItsPivot) {
    // The object's frame is a translation by 10 in x; its node moves by
    // (1, 2, 3), turns 90 degrees about z, scales by 2 about pivot (1, 0, 0).
    const float quarter = static_cast<float>(M_PI / 2);
    // The stored points are in world space, so the frame has to be removed first: (11, 0, 0)
    // becomes the local point (1, 0, 0), and the other two become (0, 0, 0) and (0, 1, 0). The
    // keys then replace that frame instead of adding to it.
    const Imported r = Read(File({Object("m", {Points({11, 0, 0, 10, 0, 0, 10, 1, 0}), Faces({0, 1, 2}),
                                               MeshMatrix({1, 0, 0, 0, 1, 0, 0, 0, 1, 10, 0, 0})})},
                                 {KfObject("m", 0, 65535,
                                           {Chunk(LIB3DS_PIVOT).F32s({1, 0, 0}), PosTrack(1, 2, 3),
                                            RotTrack(quarter, 0, 0, 1), SclTrack(2, 2, 2)})}));
    ASSERT_TRUE(r.read);
    const TriMesh& m = r.Mesh();
    // Local (1,0,0) is the pivot itself: it goes to the position.
    ExpectNear(m.verts[0], Point3f(1, 2, 3));
    // Local (0,0,0): -1 in x from the pivot, scaled to -2, turned by the
    // negated axis (x toward -y) to (0, 2, 0), moved.
    ExpectNear(m.verts[1], Point3f(1, 4, 3));
    // Local (0,1,0): (-1, 1, 0) from the pivot, (-2, 2, 0) scaled, turned to (2, 2, 0).
    ExpectNear(m.verts[2], Point3f(3, 4, 3));
    const HierObjNode* node = r.Hier()->root->GetChild(0);
    ExpectNear(node->pos, Point3f(1, 2, 3));
    ExpectNear(node->scale, Point3f(2, 2, 2));
    ExpectNear(node->pivot, Point3f(1, 0, 0));
    // The node's own transform reproduces the placement.
    ExpectNear(node->GetXform(1).XformPt(Point3f(0, 1, 0)), m.verts[2]);
}

// The dummy has no object in the file and takes its name from the instance chunk. It has the
// identifier 0, which the mesh node gives as its parent.
TEST_F(Import3dsBuilt, DummyNodesGroupAndMoveTheirChildren) {
    const Imported r = Read(
        File({Object("m", {Points(kTriangle), Faces({0, 1, 2})})},
             {KfObject("$$$DUMMY", 0, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("grp"), PosTrack(5, 0, 0)}),
              KfObject("m", 1, 0)}));
    ASSERT_TRUE(r.read);
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:grp", "2:m"}));
    const HierObjNode* grp = r.Hier()->root->GetChild(0);
    EXPECT_EQ(grp->faceCount, 0u);
    ExpectNear(grp->pos, Point3f(5, 0, 0));
    // The mesh node has no position key of its own, so its point (1, 0, 0) moves by the parent's 5
    // to (6, 0, 0).
    ExpectNear(r.Mesh().verts[1], Point3f(6, 0, 0));
}

TEST_F(Import3dsBuilt, SmoothingMasksBecomeGroupsOfTheirLowestBit) {
    const Imported r =
        Read(File({Object("o", {Points({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
                                Faces({0, 1, 2, 1, 3, 2, 0, 2, 3})
                                    .Child(Chunk(LIB3DS_SMOOTH_GROUP).U32(0x0C).U32(0).U32(0x80000000u))})}));
    ASSERT_TRUE(r.read);
    const TriMesh& m = r.Mesh();
    ASSERT_NE(m.smoothGroups, nullptr);
    // Groups count from 1 and 0 means none. The mask 0x0C has bits 2 and 3 set, and the lower one
    // gives group 3; the top bit, 31, gives group 32.
    EXPECT_EQ(m.smoothGroups[0], 3);
    EXPECT_EQ(m.smoothGroups[1], 0);
    EXPECT_EQ(m.smoothGroups[2], 32);
    EXPECT_NE(m.normals, nullptr);
    EXPECT_TRUE(m.CheckMesh());
}

// Object b states two texture vertices for three points, so they cannot be paired and are dropped.
// Its face still needs valid indices, which is what the shared zero vertex is for.
TEST_F(Import3dsBuilt, ObjectsWithoutMatchingUVsUseTheZeroTextureVertex) {
    const Imported r =
        Read(File({Object("a", {Points(kTriangle), Faces({0, 1, 2}),
                                Chunk(LIB3DS_TEX_VERTS).U16(3).F32s({0.5f, 0.5f, 1, 0.5f, 0.5f, 1})}),
                   Object("b", {Points(kTriangle), Faces({0, 1, 2}),
                                Chunk(LIB3DS_TEX_VERTS).U16(2).F32s({1, 1, 1, 1})})}));
    ASSERT_TRUE(r.read);
    ASSERT_NE(r.uvs, nullptr);
    // The zero vertex at index 0 and the three of object a make 4; the two of object b are not
    // added.
    ASSERT_EQ(r.uvs->numTVerts, 4u);
    EXPECT_EQ(r.uvs->tVerts[0].x, 0.0f);
    EXPECT_EQ(r.uvs->tVerts[0].y, 0.0f);
    // With the zero vertex in front, object a's indices move up by one: corner 0 uses 1, and
    // corner 1 uses 2, which holds (1, 0.5).
    EXPECT_EQ(r.uvs->tFaces[0].v[0], 1u);
    EXPECT_EQ(r.uvs->tVerts[r.uvs->tFaces[0].v[1]].x, 1.0f);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(r.uvs->tFaces[1].v[c], 0u);
    }
}

// The map's strength of 50 percent becomes an opacity of 0.5, and the material's opacity map
// supplies the alpha file.
TEST_F(Import3dsBuilt, MaterialsSuggestLayersOverEveryInstance) {
    const Chunk wood =
        std::move(Chunk(LIB3DS_MAT_ENTRY)
                      .Child(Chunk(LIB3DS_MAT_NAME).Str("wood"))
                      .Child(Chunk(LIB3DS_MAT_TEXMAP)
                                 .Child(Chunk(LIB3DS_INT_PERCENTAGE).U16(50))
                                 .Child(Chunk(LIB3DS_MAT_MAPNAME).Str("wood.png"))
                                 .Child(Chunk(LIB3DS_MAT_MAP_TILING).U16(1)))
                      .Child(Chunk(LIB3DS_MAT_OPACMAP).Child(Chunk(LIB3DS_MAT_MAPNAME).Str("mask.png"))));
    // The material group lists one face, with index 1, so face 0 of the box has no material.
    const Chunk box = Object(
        "box", {Points({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}),
                Faces({0, 1, 2, 1, 3, 2}).Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str("wood").U16(1).U16(1))});
    const std::vector<Chunk> nodes = {KfObject("box", 0, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("a")}),
                                      KfObject("box", 1, 65535, {Chunk(LIB3DS_INSTANCE_NAME).Str("b")})};
    const Imported r = Read(File({wood, box}, nodes));
    ASSERT_TRUE(r.read);
    ASSERT_EQ(r.layers.size(), 1u);
    const LayerImportInfo& l = r.layers[0];
    EXPECT_STREQ(l.name.CStr(), "wood");
    EXPECT_STREQ(l.texFile.CStr(), "wood.png");
    EXPECT_STREQ(l.alphaFile.CStr(), "mask.png");
    EXPECT_FLOAT_EQ(l.opacity, 0.5f);
    EXPECT_EQ(l.tileU, 1);
    EXPECT_EQ(l.tileV, 1);
    EXPECT_EQ(l.hidden, 0);
    EXPECT_EQ(l.projType, 4u);
    // Two instances of two faces make 4. Face 1 of the box is face 1 in the first copy and 2 + 1 =
    // 3 in the second, so the layer must hold both.
    ASSERT_EQ(l.faces.GetSize(), 4u);
    EXPECT_EQ(l.faces[0], 0);
    EXPECT_EQ(l.faces[1], 1);
    EXPECT_EQ(l.faces[2], 0);
    EXPECT_EQ(l.faces[3], 1);

    // Without layer pointers nothing is suggested, and the model still comes.
    const Imported bare = Read(File({wood, box}, nodes), false);
    EXPECT_TRUE(bare.read);
    EXPECT_TRUE(bare.layers.empty());
}

// The faces name a material "x" that the file does not define. The name alone is not enough to
// suggest a layer, and it must not stop the import.
TEST_F(Import3dsBuilt, FileWithoutMaterialsSuggestsNothing) {
    const Imported r = Read(
        File({Object("o", {Points(kTriangle),
                           Faces({0, 1, 2}).Child(Chunk(LIB3DS_MSH_MAT_GROUP).Str("x").U16(1).U16(0))})}));
    ASSERT_TRUE(r.read);
    EXPECT_TRUE(r.layers.empty());
}

// Answers every message box with OK and counts the captions.
class AcceptAllUI final : public UIServices {
  public:
    // Installs itself for as long as it lives and puts the earlier services back at the end, so
    // objects of this kind have to be destroyed in the reverse order of their creation.
    AcceptAllUI() : previous_(GetUIServices()) { SetUIServices(this); }
    ~AcceptAllUI() override { SetUIServices(previous_); }
    // Any number of messages is accepted, unlike with scripted answers, because it is not known
    // beforehand whether an input will be refused.
    uint16_t MessageBox(const std::string&, const std::string& caption, uint16_t) override {
        captions.push_back(caption);
        return kDlgResultOK;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
    std::vector<std::string> captions;

  private:
    // Not owned; it only has to live longer than this object.
    UIServices* previous_;
};

// Every input that once broke the reader stays here: it must be read, or
// refused with one message.
TEST(Import3ds, KeptCrashInputsAreReadOrRefused) {
    size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(OV_TEST_DATA_DIR "/3ds")) {
        ++files;
        // Made anew for each file, so captions holds just the messages of that one import.
        AcceptAllUI ui;
        const Imported r = Import3dsFile(e.path().string());
        // A file that was read must give a valid mesh without a message. One that was opened and
        // refused must show one message, and one that did not open needs no further check.
        if (r.read) {
            EXPECT_TRUE(ui.captions.empty()) << e.path();
            EXPECT_TRUE(r.Mesh().CheckMesh()) << e.path();
        } else if (r.opened) {
            EXPECT_EQ(ui.captions, std::vector<std::string>{"3DS Import"}) << e.path();
        }
    }
    // An empty folder would otherwise let the test pass without having read anything.
    EXPECT_GT(files, 0u);
}

TEST(Plugin3ds, LibraryAnswersTheHandshakeAndReads) {
    // RTLD_NOW resolves the symbols at once, so a missing one fails here and not at a later call.
    // RTLD_LOCAL keeps the library's symbols from being used to resolve those of libraries loaded
    // later.
    void* lib = dlopen(OV_PLUGIN_DIR "/zembra.so", RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << dlerror();
    // The two functions are looked up by their plain names, so the library must export them
    // without C++ name mangling.
    auto version = reinterpret_cast<GetLibVersionFn>(dlsym(lib, "GetLibVersion"));
    auto desc = reinterpret_cast<GetPluginDescFn>(dlsym(lib, "GetPluginDesc"));
    ASSERT_TRUE(version && desc);
    EXPECT_EQ(version(), 336u);
    PluginDesc* d = desc();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->GetNumImageFmt(), 0u);
    ASSERT_EQ(d->GetNumGeomFmt(), 1u);
    PluginGeom* g = d->GetGeomFmt(0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->GetFormatID(), 4669u);
    String name, pattern;
    EXPECT_TRUE(g->GetFormatName(name) && g->GetFilePattern(pattern));
    EXPECT_STREQ(name.CStr(), "3DS Files");
    EXPECT_STREQ(pattern.CStr(), "*.3ds");
    EXPECT_TRUE(g->CanImport());
    EXPECT_TRUE(g->CanExport());
    GeomObject* object = nullptr;
    UVMesh* uvs = nullptr;
    // Reading before OpenFile has to fail quietly. The null pointers mean that no layers are
    // wanted, which is allowed in the successful call below too.
    EXPECT_FALSE(g->ReadObject(&object, &uvs, nullptr, nullptr));  // nothing open
    ASSERT_TRUE(g->OpenFile(String((kModels + "test1.3ds").c_str())));
    ASSERT_TRUE(g->ReadObject(&object, &uvs, nullptr, nullptr));
    // The same count as for test1.3ds in the table above, now reached through the plugin
    // interface.
    EXPECT_EQ(static_cast<TriObject*>(object)->mesh->numFaces, 108u);
    // The objects must be deleted before dlclose, since the code of their destructors may be in
    // the library.
    delete object;
    delete uvs;
    dlclose(lib);
}

}  // namespace
