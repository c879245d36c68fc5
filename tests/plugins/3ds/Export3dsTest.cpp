/*
 * Builds small models in memory, writes them with Format3ds and checks the result in one of two
 * ways: by importing the file again and comparing shapes, corners and texture coordinates, or by
 * opening the lib3ds database and looking at single records. Model gathers the geometry and Layer
 * describes the materials; the fixture's Export turns both into a ModelExportInfo and writes to
 * one path in a temporary folder, so a second call replaces the first file. A test that expects a
 * message scripts the answer before it exports and inspects the prompt afterwards. Two plain tests
 * at the end cover the naming helpers.
 */
#include "plugins/3ds/Export3ds.h"

#include <gtest/gtest.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "common/ScriptedUI.h"
#include "kernel/FStream.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Strings3ds.h"
#include "plugins/3ds/Support3ds.h"

namespace {

// The array comes from MeshAlloc and is handed straight to a TriMesh or UVMesh, so nothing here
// frees it. Each mesh needs its own copy; passing one array to two meshes would make them share
// storage.
template <class T>
T* Copy(const std::vector<T>& v) {
    T* p = MeshAlloc<T>(v.size());
    std::copy(v.begin(), v.end(), p);
    return p;
}

// A model: a mesh in world positions and its node tree.
struct Model {
    std::vector<Point3f> verts;
    std::vector<TriFace> faces;
    std::vector<uint8_t> groups;

    // Adds a quad of two faces at the given corner; returns its first face.
    uint32_t Quad(const Point3f& at) {
        // The base index must be read before the corners are appended. For a second quad it is 4,
        // which gives the faces {4, 5, 6} and {5, 7, 6}.
        const uint32_t v = static_cast<uint32_t>(verts.size());
        for (const Point3f& d : {Point3f(0, 0, 0), Point3f(1, 0, 0), Point3f(0, 1, 0), Point3f(1, 1, 0)}) {
            verts.push_back(at + d);
        }
        // Both faces use the edge between v + 1 and v + 2, so these two vertices are shared; the
        // test on distinct UVs depends on that.
        faces.push_back(TriFace{{v, v + 1, v + 2}});
        faces.push_back(TriFace{{v + 1, v + 3, v + 2}});
        return static_cast<uint32_t>(faces.size() - 2);
    }

    // The vectors are copied, so a test can still compare against verts and faces after the mesh
    // exists, and can call Make again with another tree. The vertices stay in world positions: a
    // node's transform is stored beside them and is not applied here.
    std::unique_ptr<HierObject> Make(HierObjNode* root) const {
        auto* mesh = new TriMesh(static_cast<uint32_t>(verts.size()), Copy(verts),
                                 static_cast<uint32_t>(faces.size()), Copy(faces));
        // Without groups the mesh gets no smoothing array at all, which is a different input from
        // an array of zeros. When given, groups needs one entry per face.
        if (!groups.empty()) {
            mesh->SetSmoothGroups(Copy(groups), 0);
        }
        return std::make_unique<HierObject>(mesh, root);
    }
};

// A layer over the given faces whose texture coordinates are the vertex
// positions' x and y scaled by scale.
struct Layer {
    // An empty alpha means no mask. An alpha equal to tex stands for the texture's own alpha, and
    // the export marks that case with different map flags.
    std::string name, tex, alpha;
    std::vector<uint32_t> faces;
    // Two layers with different scales give a shared vertex two texture coordinates, which forces
    // the export to split it.
    float scale = 1.0f;
    float opacity = 1.0f;
};

// The fixture owns what the export info points to: records_ holds the layer array and uvs_ the
// texture meshes, and both must stay unchanged until ExportObject returns.
class Export3ds : public testing::Test {
  protected:
    // Exports model with the layers to dir/out.3ds.
    void Export(GeomObject* model, const std::vector<Layer>& layers) {
        const TriMesh* mesh = model->GetRenderMesh();
        uvs_.clear();
        // The records get their final number up front, so the array does not move while it is
        // filled, and nothing is left over from an earlier Export in the same test.
        records_.assign(layers.size(), ModelExportLayer());
        for (size_t i = 0; i < layers.size(); ++i) {
            std::vector<Point2f> tv;
            // There is one texture vertex per mesh vertex, in the same order, so the mesh's own
            // faces can serve as texture faces below. With scale 2 the vertex (1, 1, 0) gets (2,
            // 2).
            for (uint32_t v = 0; v < mesh->numVerts; ++v) {
                tv.emplace_back(mesh->verts[v].x * layers[i].scale, mesh->verts[v].y * layers[i].scale);
            }
            uvs_.push_back(std::make_unique<UVMesh>(
                mesh->numVerts, Copy(tv), mesh->numFaces,
                Copy(std::vector<TriFace>(mesh->faces, mesh->faces + mesh->numFaces))));
            ModelExportLayer& r = records_[i];
            r.name = layers[i].name.c_str();
            r.texFile = layers[i].tex.c_str();
            r.alphaFile = layers[i].alpha.c_str();
            r.uv = uvs_.back().get();
            // The set is sized for the whole mesh, not for the layer's own faces, because Set
            // takes mesh face indices.
            r.faces.SetSize(mesh->numFaces);
            for (uint32_t f : layers[i].faces) {
                r.faces.Set(f);
            }
            r.opacity = layers[i].opacity;
        }
        info_.fileName = out.c_str();
        info_.model = model;
        info_.modelColor[0] = 0.2f;
        info_.modelColor[1] = 0.4f;
        info_.modelColor[2] = 0.6f;
        // With no layers the count is 0 and data() may be null, so the export has to go by the
        // count.
        info_.numLayers = static_cast<uint32_t>(records_.size());
        info_.layers = records_.data();
        format_.ExportObject(&info_);
    }

    Database3ds ReadBack() const {
        // The bytes are kept in the fixture, so they stay in memory after the return, until the
        // next ReadBack replaces them.
        bytes_ = ReadBytes(out);
        return ReadDatabase(bytes_.data(), bytes_.size());
    }

    ScriptedUI ui;
    TempDir dir;
    // Members are initialised in the order of their declaration, so dir must stay above out.
    const std::string out = dir.File("out.3ds");

  private:
    Format3ds format_;
    ModelExportInfo info_;
    std::vector<ModelExportLayer> records_;
    std::vector<std::unique_ptr<UVMesh>> uvs_;
    // Mutable because ReadBack is const but stores the file's bytes here.
    mutable std::vector<uint8_t> bytes_;
};

// Three quads give faces 0 and 1 to left, 2 and 3 to right, and 4 and 5 to top. The tree puts one
// mesh node under another and one under a pure grouping node, so both kinds of parent are covered.
TEST_F(Export3ds, RoundTripKeepsMeshesUVsHierarchyAndMaterials) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    m.Quad(Point3f(3, 0, 1));
    m.Quad(Point3f(0, 5, 2));
    // One group per face. Faces 2 and 3 have none, which is the case that does not come back
    // unchanged.
    m.groups = {3, 3, 0, 0, 1, 2};
    auto* root = new HierObjNode();
    Rotation turn;
    turn.SetAxisAngle(Point3f(0, 0, 1), 30.0f);
    // The numbers after the pivot are first face, face count, first vertex and vertex count: left
    // owns faces 0 and 1 and vertices 0 to 3.
    auto* left = new HierObjNode(String("left"), Point3f(1, 0, 0), Rotation(), Point3f(1, 1, 1), Point3f(), 0,
                                 2, 0, 4, 0, 0);
    auto* right = new HierObjNode(String("right"), Point3f(0, 2, 0), turn, Point3f(2, 2, 2),
                                  Point3f(0.5f, 0, 0), 2, 2, 4, 4, 0, 0);
    // A face count of 0 makes this a node that only groups and moves its children.
    auto* group = new HierObjNode(String("group"), Point3f(0, 0, 7), Rotation(), Point3f(1, 1, 1), Point3f(),
                                  0, 0, 0, 0, 0, 0);
    auto* top =
        new HierObjNode(String("top"), Point3f(), Rotation(), Point3f(1, 1, 1), Point3f(), 4, 2, 8, 4, 0, 0);
    left->AddChild(right);
    root->AddChild(left);
    group->AddChild(top);
    root->AddChild(group);
    auto model = m.Make(root);
    const std::string skin = dir.Write("skin.png", {1});
    // The first layer covers faces 0 and 1 at half scale; the second has no name and covers faces
    // 2 to 4. Face 5 is in neither, so it must fall back to the base material.
    Export(model.get(),
           {{"Skin", skin, skin, {0, 1}, 0.5f, 0.75f}, {"", "/missing/longtexturename.jpeg", "", {2, 3, 4}}});
    ASSERT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(ui.Prompts().empty());

    const Imported r = Import3dsFile(out);
    ASSERT_TRUE(r.read);
    // Shape lists each node as depth and name, a parent before its children, with the top nodes at
    // depth 1.
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:left", "2:right", "1:group", "2:top"}));
    const HierObjNode* back = r.Hier()->root->FindByName("right");
    ASSERT_NE(back, nullptr);
    ExpectNear(back->pos, Point3f(0, 2, 0));
    ExpectNear(back->scale, Point3f(2, 2, 2));
    ExpectNear(back->pivot, Point3f(0.5f, 0, 0));
    // The turn is about z, so z and w are the two components that carry it.
    EXPECT_NEAR(back->rot.z, turn.z, 1e-5f);
    EXPECT_NEAR(back->rot.w, turn.w, 1e-5f);
    ExpectNear(r.Hier()->root->FindByName("group")->pos, Point3f(0, 0, 7));

    // Every face comes back with its corners, texture coordinates and group.
    const TriMesh& mesh = r.Mesh();
    ASSERT_EQ(mesh.numFaces, 6u);
    ASSERT_NE(r.uvs, nullptr);
    for (const char* name : {"left", "right", "top"}) {
        const HierObjNode* a = model->root->FindByName(name);
        const HierObjNode* b = r.Hier()->root->FindByName(name);
        ASSERT_EQ(a->faceCount, b->faceCount) << name;
        for (uint32_t i = 0; i < a->faceCount; ++i) {
            // The import may place a node's run elsewhere in the merged mesh, so faces are matched
            // by their offset within the node and not by their absolute index.
            const uint32_t fa = a->firstFace + i, fb = b->firstFace + i;
            // A face without group goes out with mask 1 and comes back in group 1.
            EXPECT_EQ(mesh.smoothGroups[fb], m.groups[fa] ? m.groups[fa] : 1) << name << i;
            for (int c = 0; c < 3; ++c) {
                const Point3f pa = m.verts[m.faces[fa].v[c]];
                ExpectNear(mesh.verts[mesh.faces[fb].v[c]], pa);
                // The expected scale follows the layers: 0.5 for faces 0 and 1, 1 for faces 2 to
                // 4, and 0 for face 5, whose texture coordinates come back as (0, 0).
                const float s = fa < 2 ? 0.5f : (fa < 5 ? 1.0f : 0.0f);
                const Point2f uv = r.uvs->tVerts[r.uvs->tFaces[fb].v[c]];
                EXPECT_FLOAT_EQ(uv.x, pa.x * s) << name << i << c;
                EXPECT_FLOAT_EQ(uv.y, pa.y * s) << name << i << c;
            }
        }
    }

    // One layer per material used, with the 3DS map names.
    std::vector<std::string> layers;
    // Each entry reads name=texture/alpha:faces. The counts 2, 3 and 1 add up to the six faces, so
    // no face is lost or put into two layers.
    for (const LayerImportInfo& l : r.layers) {
        layers.push_back(std::string(l.name.CStr()) + "=" + l.texFile.CStr() + "/" + l.alphaFile.CStr() +
                         ":" + std::to_string(l.faces.NumberSet()));
    }
    EXPECT_EQ(layers,
              (std::vector<std::string>{"Skin=skin.png/skin.png:2", "Material=longtext.jpe/:3", "base=/:1"}));
    EXPECT_FLOAT_EQ(r.layers[0].opacity, 0.75f);
}

// Layer b has no faces, yet its material is looked up below, so an unused layer is still expected
// to be written.
TEST_F(Export3ds, MaterialAndNodeRecordsInTheFile) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    auto* root = new HierObjNode();
    auto* group =
        new HierObjNode(String(""), Point3f(), Rotation(), Point3f(1, 1, 1), Point3f(), 0, 0, 0, 0, 0, 0);
    group->AddChild(
        new HierObjNode(String(""), Point3f(), Rotation(), Point3f(1, 1, 1), Point3f(), 0, 2, 0, 4, 0, 0));
    root->AddChild(group);
    auto model = m.Make(root);
    Export(model.get(),
           {{"a", "a.png", "", {0}, 1.0f, 0.5f}, {"b", "b.png", "b.png", {}}, {"c", "c.png", "m.png", {1}}});
    Database3ds db = ReadBack();
    ASSERT_TRUE(db);

    const Lib3dsMaterial* base = lib3ds_file_material_by_name(db.get(), "base");
    ASSERT_NE(base, nullptr);
    // The tolerance is one step of an 8-bit colour channel, since a colour may be rounded to bytes
    // on its way through the file.
    EXPECT_NEAR(base->diffuse[1], 0.4f, 1.0f / 255);
    EXPECT_NEAR(base->ambient[2], 0.6f, 1.0f / 255);
    EXPECT_FLOAT_EQ(base->shininess, 0.25f);
    EXPECT_FLOAT_EQ(base->shin_strength, 0.05f);
    const Lib3dsMaterial* a = lib3ds_file_material_by_name(db.get(), "a");
    ASSERT_NE(a, nullptr);
    EXPECT_STREQ(a->texture1_map.name, "a.png");
    // The layer's opacity of 0.5 goes out as the strength of the texture map.
    EXPECT_FLOAT_EQ(a->texture1_map.percent, 0.5f);
    EXPECT_EQ(a->texture1_map.flags, 2u | LIB3DS_IGNORE_ALPHA);  // no alpha: differs from the texture
    EXPECT_STREQ(a->opacity_map.name, "");
    const Lib3dsMaterial* b = lib3ds_file_material_by_name(db.get(), "b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->texture1_map.flags, 2u);  // alpha is the texture's own
    const Lib3dsMaterial* c = lib3ds_file_material_by_name(db.get(), "c");
    ASSERT_NE(c, nullptr);
    EXPECT_STREQ(c->opacity_map.name, "m.png");
    // A mask that is a different file from the texture gets its own opacity map at full strength.
    EXPECT_FLOAT_EQ(c->opacity_map.percent, 1.0f);
    EXPECT_EQ(c->opacity_map.flags, 2u | LIB3DS_IGNORE_ALPHA);

    // The unnamed mesh node is "mesh", the unnamed grouping node a dummy
    // "dummy" with the fixed box; the mesh node is its child.
    const Lib3dsMesh* mesh = lib3ds_file_mesh_by_name(db.get(), "mesh");
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->faceL[0].material, "a");
    EXPECT_STREQ(mesh->faceL[1].material, "c");
    EXPECT_EQ(mesh->faceL[0].flags, 7);
    // The model has no smoothing array, and its faces still go out with mask 1, like faces without
    // a group in the round trip.
    EXPECT_EQ(mesh->faceL[0].smoothing, 1u);
    const Lib3dsNode* dummy = db->nodes;
    ASSERT_NE(dummy, nullptr);
    EXPECT_STREQ(dummy->name, "$$$DUMMY");
    EXPECT_STREQ(dummy->data.object.instance, "dummy");
    EXPECT_FLOAT_EQ(dummy->data.object.bbox_min[0], -10.0f);
    EXPECT_FLOAT_EQ(dummy->data.object.bbox_max[2], 10.0f);
    ASSERT_NE(dummy->childs, nullptr);
    EXPECT_STREQ(dummy->childs->name, "mesh");
    EXPECT_EQ(dummy->childs->parent_id, dummy->node_id);
    // The node sits at the origin, but a position key must be there all the same.
    EXPECT_NE(dummy->childs->data.object.pos_track.keyL, nullptr);
}

TEST_F(Export3ds, PlainMeshObjectIsOneNodeNamedMesh) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    // A TriObject has no node tree, so the export has to make up the single node and its name.
    TriObject model(new TriMesh(4, Copy(m.verts), 2, Copy(m.faces)));
    Export(&model, {});
    const Imported r = Import3dsFile(out);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:mesh"}));
    EXPECT_EQ(r.Mesh().numFaces, 2u);
}

// The node owns the middle quad, faces 2 and 3, and already uses the name "mesh". The other two
// quads must be gathered into one extra node, whose default name then moves on to "mesh01".
TEST_F(Export3ds, FacesNoNodeOwnsAreExportedToo) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    m.Quad(Point3f(5, 0, 0));
    m.Quad(Point3f(9, 0, 0));
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("mesh"), 2, 2, 4, 4, 0, 0));
    auto model = m.Make(root);
    Export(model.get(), {});
    const Imported r = Import3dsFile(out);
    ASSERT_TRUE(r.read);
    EXPECT_EQ(Shape(r), (std::vector<std::string>{"1:mesh", "1:mesh01"}));
    const HierObjNode* loose = r.Hier()->root->FindByName("mesh01");
    ASSERT_NE(loose, nullptr);
    ASSERT_EQ(loose->faceCount, 4u);
    // Faces 0, 1, 4 and 5 in their order.
    const uint32_t was[4] = {0, 1, 4, 5};
    for (uint32_t i = 0; i < 4; ++i) {
        for (int c = 0; c < 3; ++c) {
            // The vertices may be renumbered by the export, so positions are compared instead of
            // indices.
            ExpectNear(r.Mesh().verts[r.Mesh().faces[loose->firstFace + i].v[c]],
                       m.verts[m.faces[was[i]].v[c]]);
        }
    }
}

TEST_F(Export3ds, VertexIsWrittenOncePerDistinctUV) {
    Model m;
    m.Quad(Point3f(0, 0, 0));  // faces 0 and 1 share vertices 1 and 2
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("q"), 0, 2, 0, 4, 0, 0));
    auto model = m.Make(root);
    // At equal scales the shared vertices 1 and 2 have one UV each, so 4 points are enough. At
    // scale 2 vertex 1 needs (1, 0) for face 0 and (2, 0) for face 1, and vertex 2 needs (0, 1)
    // and (0, 2), which makes 4 + 2 = 6.
    for (const auto& [scaleB, points] : {std::pair<float, uint32_t>{1.0f, 4}, {2.0f, 6}}) {
        Export(model.get(), {{"a", "a.png", "", {0}}, {"b", "b.png", "", {1}, scaleB}});
        Database3ds db = ReadBack();
        ASSERT_TRUE(db);
        const Lib3dsMesh* q = lib3ds_file_mesh_by_name(db.get(), "q");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->points, points);
        // A 3DS mesh has no separate texture faces: texel i belongs to point i, so the two counts
        // must agree.
        EXPECT_EQ(q->texels, points);
    }
}

// A scale of -1 in x gives the transform a negative determinant, and the pivot is off the origin.
// Corners are compared one by one, so a face with reversed winding would fail too.
TEST_F(Export3ds, PivotAndMirroredTransformRoundTrip) {
    Model m;
    m.Quad(Point3f(2, 3, 4));
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("mirror"), Point3f(1, 1, 1), Rotation(), Point3f(-1, 2, 1),
                                   Point3f(0.25f, 0.5f, 0), 0, 2, 0, 4, 0, 0));
    auto model = m.Make(root);
    Export(model.get(), {});
    const Imported r = Import3dsFile(out);
    ASSERT_TRUE(r.read);
    for (uint32_t f = 0; f < 2; ++f) {
        for (int c = 0; c < 3; ++c) {
            ExpectNear(r.Mesh().verts[r.Mesh().faces[f].v[c]], m.verts[m.faces[f].v[c]]);
        }
    }
}

TEST_F(Export3ds, TooManyFacesInOneNodeIsRefusedButSplitIsExported) {
    Model m;
    // Six vertices form two separate triangles, which are repeated to reach the face count. The
    // vertex count stays tiny, so only the number of faces can cause the refusal.
    m.verts = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}};
    // 65536 is one more than a 16-bit face count can hold. The halves use different vertices, so
    // they can later be given to two nodes with separate vertex runs.
    for (uint32_t i = 0; i < 65536; ++i) {
        const uint32_t b = i < 32768 ? 0 : 3;
        m.faces.push_back(TriFace{{b, b + 1, b + 2}});
    }
    // One node with all faces: refused before the file is created.
    {
        auto* root = new HierObjNode();
        root->AddChild(new HierObjNode(String("big"), 0, 65536, 0, 6, 0, 0));
        auto model = m.Make(root);
        // The answer must be queued first, because the message appears while Export is running.
        ui.AnswerMessage(kDlgResultOK);
        Export(model.get(), {});
        const ScriptedPrompt& p = ui.OnlyPrompt();
        EXPECT_EQ(p.text, Text3ds(kStr3dsTooLarge));
        EXPECT_EQ(p.caption, "3DS Export");
        EXPECT_EQ(p.flags, kDlgOK | kDlgIconStop);
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Without this the refusal above would still be listed and the check for no prompts below
    // would fail.
    ui.ClearPrompts();
    {
        auto* root = new HierObjNode();
        root->AddChild(new HierObjNode(String("a"), 0, 32768, 0, 3, 0, 0));
        root->AddChild(new HierObjNode(String("b"), 32768, 32768, 3, 3, 0, 0));
        auto model = m.Make(root);
        Export(model.get(), {});
        EXPECT_TRUE(ui.Prompts().empty());
        const Imported r = Import3dsFile(out);
        ASSERT_TRUE(r.read);
        EXPECT_EQ(r.Mesh().numFaces, 65536u);
    }
}

// Keyframer node identifiers are 16-bit and 65535 marks a top node, so a
// hierarchy of more nodes cannot be linked in the file.
TEST_F(Export3ds, HierarchyPastTheNodeIdentifiersIsRefused) {
    Model m;
    m.Quad(Point3f());
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("quad"), 0, 2, 0, 4, 0, 0));
    // Together with the quad there are 65536 nodes below the root, while only the 65535
    // identifiers from 0 to 65534 are free for them.
    for (uint32_t i = 0; i < 65535; ++i) {
        root->AddChild(new HierObjNode());
    }
    auto model = m.Make(root);
    ui.AnswerMessage(kDlgResultOK);
    Export(model.get(), {});
    EXPECT_EQ(ui.OnlyPrompt().text, Text3ds(kStr3dsTooLarge));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// Many nodes without names, with a taken counter name among them, get the
// names the counter scheme gives one at a time, past two digits.
TEST_F(Export3ds, UnnamedNodesTakeSuccessiveCounterNames) {
    Model m;
    m.Quad(Point3f());
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("quad"), 0, 2, 0, 4, 0, 0));
    std::vector<std::string> given = {"quad"};
    std::vector<std::string> expected;
    for (uint32_t i = 0; i < 104; ++i) {
        // The second node takes "Dummy03" in another case. Nodes 0, 2 and 3 become dummy, dummy01
        // and dummy02; node 4 finds 03 taken, since case is ignored, and becomes dummy04.
        const std::string wanted = i == 1 ? "Dummy03" : "";
        auto* node = new HierObjNode();
        node->name = wanted.c_str();
        root->AddChild(node);
        given.push_back(UniqueName3ds(wanted.empty() ? "dummy" : wanted, 10, given));
        expected.push_back(given.back());
    }
    ASSERT_EQ(expected[4], "dummy04");
    // A counter of three digits replaces the last letter of the base name, so dummy turns into
    // dumm103.
    ASSERT_EQ(expected.back(), "dumm103");
    auto model = m.Make(root);
    Export(model.get(), {});
    Database3ds db = ReadBack();
    ASSERT_TRUE(db);
    std::vector<std::string> written;
    // The nodes are direct children of the root, so following next along the top level reaches
    // them. A dummy's real name is in its instance field; "quad" is skipped by the test on the
    // node name.
    for (const Lib3dsNode* n = db->nodes; n; n = n->next) {
        if (std::string(n->name) == "$$$DUMMY") {
            written.emplace_back(n->data.object.instance);
        }
    }
    // Only the names matter here, not the order of the siblings, so both lists are sorted.
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
}

TEST_F(Export3ds, VerticesSplitPastTheLimitAreRefused) {
    // 40000 vertices each taking two (u, v) pairs make 80000 written ones.
    Model m;
    for (uint32_t i = 0; i < 40000; ++i) {
        m.verts.push_back(Point3f(static_cast<float>(i), 0, 0));
    }
    // Each triple of vertices gets two faces of opposite winding. That makes 26666 faces, well
    // inside the face limit, so the refusal can only come from the vertices.
    for (uint32_t i = 0; i + 2 < 40000; i += 3) {
        m.faces.push_back(TriFace{{i, i + 1, i + 2}});
        m.faces.push_back(TriFace{{i, i + 2, i + 1}});
    }
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("n"), 0, static_cast<uint32_t>(m.faces.size()), 0, 40000, 0, 0));
    auto model = m.Make(root);
    std::vector<uint32_t> odd;
    // Only the odd faces are textured. The vertex at x = 5 needs (10, 0) for its odd face and (0,
    // 0) for its even one, so it is written twice.
    for (uint32_t f = 1; f < m.faces.size(); f += 2) {
        odd.push_back(f);
    }
    ui.AnswerMessage(kDlgResultOK);
    Export(model.get(), {{"a", "a.png", "", odd, 2.0f}});
    EXPECT_EQ(ui.OnlyPrompt().text, Text3ds(kStr3dsTooLarge));
    EXPECT_FALSE(std::filesystem::exists(out));
}

// A 3DS face holds a single material name, so layers that share a face cannot both be kept, and
// the user is asked first.
TEST_F(Export3ds, OverlappingLayersAskBeforeWriting) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    auto* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("q"), 0, 2, 0, 4, 0, 0));
    auto model = m.Make(root);
    // Disjoint layers: no question.
    Export(model.get(), {{"a", "a.png", "", {0}}, {"b", "b.png", "", {1}}});
    EXPECT_TRUE(ui.Prompts().empty());
    // One shared face: asked; Cancel leaves the previous file as it was.
    const std::vector<uint8_t> before = ReadBytes(out);
    ui.AnswerMessage(kDlgResultCancel);
    // Faces 0 and 1 are both shared, by different pairs of layers, and there must still be a
    // single question.
    Export(model.get(), {{"a", "a.png", "", {0}}, {"b", "b.png", "", {0, 1}}, {"c", "c.png", "", {1}}});
    const ScriptedPrompt& p = ui.OnlyPrompt();
    EXPECT_EQ(p.text, Text3ds(kStr3dsBlended));
    EXPECT_EQ(p.caption, "3DS Export");
    EXPECT_EQ(p.flags, kDlgOKCancel | kDlgIconQuestion);
    // Comparing the bytes shows that the file was neither truncated nor rewritten.
    EXPECT_EQ(ReadBytes(out), before);
    // OK writes, the later layer winning the shared face.
    ui.ClearPrompts();
    ui.AnswerMessage(kDlgResultOK);
    Export(model.get(), {{"a", "a.png", "", {0}}, {"b", "b.png", "", {0, 1}}});
    EXPECT_EQ(ui.Prompts().size(), 1u);
    Database3ds db = ReadBack();
    ASSERT_TRUE(db);
    EXPECT_STREQ(lib3ds_file_mesh_by_name(db.get(), "q")->faceL[0].material, "b");
}

// Failures of the file system are reported as exceptions, unlike the size limits, which show a
// message. The test fills its own info because the fixture's Export has a fixed path.
TEST_F(Export3ds, WriteFailuresThrowAndLeaveNothingBehind) {
    Model m;
    m.Quad(Point3f(0, 0, 0));
    TriObject model(new TriMesh(4, Copy(m.verts), 2, Copy(m.faces)));
    Format3ds format;
    ModelExportInfo info;
    info.model = &model;
    info.fileName = dir.File("no/such/folder/out.3ds").c_str();
    EXPECT_THROW(format.ExportObject(&info), FException);
    // A folder where the file should go: the write fails, no temporary file stays.
    std::filesystem::create_directory(dir.File("taken.3ds"));
    info.fileName = dir.File("taken.3ds").c_str();
    EXPECT_THROW(format.ExportObject(&info), FException);
    size_t entries = 0;
    // The single entry expected is the folder taken.3ds itself. The count covers both attempts, so
    // a leftover of the first one would show here as well.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.File(""))) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(UniqueName3ds, CounterScheme) {
    // maxLen counts bytes: the last case has six characters of two bytes each, and the limit of 10
    // leaves five of them.
    struct Case {
        std::string name;
        size_t maxLen;
        std::vector<std::string> taken;
        std::string expected;
    };
    // With "a" and a01 to a99 taken, the next counter is 100, and its third digit replaces the
    // only letter.
    std::vector<std::string> a99 = {"a"};
    for (int i = 1; i <= 99; ++i) {
        a99.push_back((i < 10 ? "a0" : "a") + std::to_string(i));
    }
    // Names are compared without regard to case, but the wanted spelling is kept. If two digits
    // fit they are appended: 14 letters plus 01 fill the limit of 16. If they do not fit they
    // replace the last two letters, so 15 letters become 13 plus 01, and 16 become 14 plus 01.
    const std::vector<Case> cases = {
        {"Skin", 16, {}, "Skin"},
        {"skin", 16, {"base", "Skin"}, "skin01"},
        {"SKIN", 16, {"Skin", "skin01"}, "SKIN02"},
        {"base", 16, {"base"}, "base01"},
        {"Material", 16, {"base", "Skin", "skin01"}, "Material"},
        {"abcdefghijklmnopq", 16, {}, "abcdefghijklmnop"},
        {"abcdefghijklmn", 16, {"abcdefghijklmn"}, "abcdefghijklmn01"},
        {"abcdefghijklmno", 16, {"abcdefghijklmno"}, "abcdefghijklm01"},
        {"abcdefghijklmnop", 16, {"abcdefghijklmnop"}, "abcdefghijklmn01"},
        {"a", 16, a99, "100"},
        {"abcdefgh", 10, {"abcdefgh"}, "abcdefgh01"},
        {"abcdefghi", 10, {"abcdefghi"}, "abcdefg01"},
        {"dummy", 10, {"dummy", "dummy01"}, "dummy02"},
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
         10,
         {},
         "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UniqueName3ds(c.name, c.maxLen, c.taken), c.expected) << c.name;
    }
}

TEST(MapName3ds, ExistingFilesKeepTheirNameOthersAreCutTo8Dot3) {
    TempDir dir;
    const std::string longName(36, 'x');
    // The file must really exist: that alone lets the name of 40 characters through uncut. The
    // folder is dropped in either case.
    const std::string existing = dir.Write(longName + ".png", {0});
    EXPECT_EQ(MapName3ds(existing), longName + ".png");
    // The base is cut to 8 characters and the extension to 3. Without an extension no dot is
    // added, and a name that already fits passes unchanged.
    EXPECT_EQ(MapName3ds("/no/such/longtexturename.jpeg"), "longtext.jpe");
    EXPECT_EQ(MapName3ds("/no/such/noextensionname"), "noextens");
    EXPECT_EQ(MapName3ds("short.tga"), "short.tga");
}

}  // namespace
