/*
 * Checks the OBJ exporter by building small models, exporting them to a temporary folder and
 * either comparing the text or reading it back. Most models come from importing OBJ text; a few
 * are assembled by hand to get trees and names that matter at the edges. Request wraps a model and
 * its layers for Export, which runs the format on it. For round trips, ExportImported writes an
 * imported model out again, and FaceKeys turns both imports into sorted lists that can be compared
 * face by face. A UI object exists during each export, so prompts can be answered or shown to be
 * absent.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "common/ScriptedUI.h"
#include "kernel/FStream.h"
#include "plugins/obj/ObjExport.h"
#include "plugins/obj/ObjStrings.h"
#include "plugins/obj/ObjTestUtil.h"

using namespace objtest;

namespace {

// An export request over a model with the given layers; the layers' UV
// meshes and face sets are the caller's.
struct Request {
    // info.layers points into the layers vector, which the constructor sizes once. Resizing the
    // vector later, or copying a Request, would leave info pointing at the wrong storage.
    ModelExportInfo info;
    std::vector<ModelExportLayer> layers;

    // Each layer still has to be filled through Layer() before the export; with numLayers 0 the
    // model is exported as having no layers.
    Request(const std::string& path, GeomObject* model, size_t numLayers) : layers(numLayers) {
        info.fileName = path.c_str();
        info.model = model;
        info.numLayers = static_cast<uint32_t>(numLayers);
        info.layers = layers.data();
    }
    // Sizes the face set for the whole model and returns the slot by reference, so a caller can
    // mark faces in the same statement. The UV mesh is kept only as a pointer and must outlive the
    // export.
    ModelExportLayer& Layer(size_t i, const char* name, const UVMesh* uv, uint32_t numFaces) {
        layers[i].name = name;
        layers[i].uv = uv;
        layers[i].faces.SetSize(numFaces);
        return layers[i];
    }
};

// Uses a fresh format object for each call and catches nothing, so exceptions from the exporter
// reach the test.
void Export(const ModelExportInfo& info) {
    quillo::ObjFormat format;
    format.ExportObject(&info);
}

// A unit square cut along the diagonal from corner 1 to corner 3. Both groups use these two
// corners, so an export that gives each group its own vertices writes six positions for the four
// read here.
const std::string kTwoGroups =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n"
    "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "g a\nf 1/1 2/2 3/3\ng b\nf 1/1 3/3 4/4\n";

// One face as everything a person sees of it: group, material, then the
// positions, texture coordinates and normals of its corners.
struct FaceKey {
    std::string group;
    std::string material;
    // Three corners of eight floats: corner k starts at k * 8 with x, y, z, then u, v, then the
    // normal. The v coordinate of corner 1 is therefore values[12].
    std::array<float, 24> values;
};

// The faces in the order an export writes them: group by group, within a
// group material by material, then in face order.
std::vector<FaceKey> FaceKeys(const Imported& r) {
    // Sorting tuples of child index, layer index and face index gives the export order, and the
    // face index keeps the order stable within one material.
    const TriMesh& m = r.Mesh();
    std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> order;
    for (uint32_t f = 0; f < m.numFaces; ++f) {
        uint32_t node = 0;
        // Finds the last child whose first face is not beyond f. This needs children in ascending
        // face order and at least one child. With first faces 0, 4 and 4, face 4 belongs to child
        // 2, so an empty node before it is passed over.
        while (node + 1 < r.Hier().root->NumChildren() && r.Hier().root->GetChild(node + 1)->firstFace <= f)
            ++node;
        // The highest layer holding the face wins, the same rule the exporter follows for
        // overlaps. A face in no layer falls to layer 0, so the model must have at least one.
        uint32_t material = 0;
        for (uint32_t l = 0; l < r.numLayers; ++l) {
            if (r.layers[l].faces[f]) material = l;
        }
        order.emplace_back(node, material, f);
    }
    std::sort(order.begin(), order.end());
    std::vector<FaceKey> keys;
    for (auto [node, material, f] : order) {
        FaceKey key;
        key.group = r.Hier().root->GetChild(node)->name.CStr();
        // Export writes material names with ASCII letters and digits only.
        key.material = quillo::MaterialNames({r.layers[material].name.CStr()}, {false, true})[1];
        for (int k = 0; k < 3; ++k) {
            const Point3f& v = m.verts[m.faces[f][k]];
            // A model without UVs yields zeros here, which matches the zero coordinates
            // ExportImported writes for it.
            const Point2f t = r.uvs ? r.uvs->tVerts[r.uvs->tFaces[f][k]] : Point2f(0, 0);
            // Normals count only when the mesh carries given ones. They are brought to unit length
            // because the exporter writes them that way, so a source normal of 0 0 2 still matches
            // its exported 0 0 1.
            const Point3f n = m.autoNormals == 0 ? m.normals[m.normalFaces[f][k]].Normalized() : Point3f();
            const float vals[8] = {v.x, v.y, v.z, t.x, t.y, n.x, n.y, n.z};
            for (int j = 0; j < 8; ++j) key.values[k * 8 + j] = vals[j];
        }
        keys.push_back(key);
    }
    return keys;
}

// Exports what was imported, each suggested layer with the imported UVs (or,
// for a model without them, coordinates that are all zero).
void ExportImported(const Imported& r, const std::string& path) {
    const uint32_t numFaces = r.Mesh().numFaces;
    // One texture vertex shared by all corners, but a full set of faces: the exporter refuses a UV
    // mesh with fewer faces than the model. It is declared before the request, which keeps a
    // pointer to it.
    UVMesh zero(1, MeshAlloc<Point2f>(1), numFaces, MeshAlloc<TriFace>(numFaces));
    zero.tVerts[0] = Point2f(0, 0);
    for (uint32_t f = 0; f < numFaces; ++f) zero.tFaces[f] = TriFace{{0, 0, 0}};
    Request req(path, r.model.get(), r.numLayers);
    for (uint32_t l = 0; l < r.numLayers; ++l) {
        // The imported face set replaces the one Layer() has just sized.
        req.Layer(l, r.layers[l].name.CStr(), r.uvs ? r.uvs.get() : &zero, numFaces).faces =
            r.layers[l].faces;
    }
    Export(req.info);
}

}  // namespace

// Indices start at 1 and run on through the file instead of restarting per group, so the second
// group's face is 4/4 5/5 6/6. The comment line keeps the layer's own name, while usemtl gets an
// underscore for the space.
TEST(ObjExportTest, OneLayerOverTwoGroups) {
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir, kTwoGroups, false);
    ASSERT_TRUE(r.ok);
    Request req(dir.File("out.obj"), r.model.get(), 1);
    req.Layer(0, "My Layer", r.uvs.get(), 2).faces.SetAll(1);
    Export(req.info);
    EXPECT_EQ(ReadText(dir.File("out.obj")),
              "# begin mesh \"a\"\n"
              "g a\n"
              "v 0.000000 0.000000 0.000000\n"
              "v 1.000000 0.000000 0.000000\n"
              "v 1.000000 1.000000 0.000000\n"
              "# use material \"My Layer\"\n"
              "usemtl My_Layer\n"
              "vt 0.000000 0.000000\n"
              "vt 1.000000 0.000000\n"
              "vt 1.000000 1.000000\n"
              "f 1/1 2/2 3/3\n"
              "g\n"
              "# begin mesh \"b\"\n"
              "g b\n"
              "v 0.000000 0.000000 0.000000\n"
              "v 1.000000 1.000000 0.000000\n"
              "v 0.000000 1.000000 0.000000\n"
              "# use material \"My Layer\"\n"
              "usemtl My_Layer\n"
              "vt 0.000000 0.000000\n"
              "vt 1.000000 1.000000\n"
              "vt 0.000000 1.000000\n"
              "f 4/4 5/5 6/6\n"
              "g\n");
    EXPECT_TRUE(ui.messages.empty());
}

// The group "my part" comes out as "my", the normal 0 0 2 is written at unit length, and 2e10
// appears in exponent form while the small values keep six decimals. Without UVs the corners take
// the form 1//1.
TEST(ObjExportTest, WithoutLayersEveryFaceIsDefaultAndGivenNormalsAreWritten) {
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir,
                          "v 0 0 0\nv 2e10 0 0\nv 0 0.5 0\nvn 0 0 2\n"
                          "g my part\nf 1//1 2//1 3//1\n",
                          false);
    ASSERT_TRUE(r.ok);
    Request req(dir.File("out.obj"), r.model.get(), 0);
    Export(req.info);
    EXPECT_EQ(ReadText(dir.File("out.obj")),
              "# begin mesh \"my\"\n"
              "g my\n"
              "v 0.000000 0.000000 0.000000\n"
              "v 2.000000e+10 0.000000 0.000000\n"
              "v 0.000000 0.500000 0.000000\n"
              "vn 0.000000 0.000000 1.000000\n"
              "# no material\n"
              "usemtl default\n"
              "f 1//1 2//1 3//1\n"
              "g\n");

    // Normals the program computed are not written; a plain object is one
    // unnamed group.
    TriMesh* mesh = new TriMesh(r.Mesh());
    mesh->DumpVertNormals();
    mesh->SetVertNormals(nullptr);
    TriObject plain(mesh);
    Request req2(dir.File("plain.obj"), &plain, 0);
    Export(req2.info);
    EXPECT_EQ(ReadText(dir.File("plain.obj")),
              "# begin mesh\n"
              "g \n"
              "v 0.000000 0.000000 0.000000\n"
              "v 2.000000e+10 0.000000 0.000000\n"
              "v 0.000000 0.500000 0.000000\n"
              "# no material\n"
              "usemtl default\n"
              "f 1 2 3\n"
              "g\n");
}

TEST(ObjExportTest, MaterialNamesAreSanitisedAndUnique) {
    using quillo::MaterialNames;
    // The result has one entry more than the layers: entry 0 names the faces of no layer, and
    // used[i + 1] belongs to layers[i].
    const std::vector<std::string> layers = {"Skin",   "skin",          "My Layer", "",
                                             "unused", "K\xC3\xB6rper", "Skin"};
    std::vector<bool> used = {true, true, true, true, true, false, true, true};
    // Names are compared without regard to case, so "skin" becomes skin01 and the last "Skin"
    // becomes Skin02. The empty name falls back to "default", which entry 0 already holds, hence
    // default01. An unused layer gets an empty string, and the two bytes of the UTF-8 letter give
    // a single underscore.
    EXPECT_EQ(MaterialNames(layers, used), (std::vector<std::string>{"default", "Skin", "skin01", "My_Layer",
                                                                     "default01", "", "K_rper", "Skin02"}));
    // While every face has a layer, "default" is free for a layer of that name.
    used[0] = false;
    EXPECT_EQ(MaterialNames({"Default", "default"}, {false, true, true}),
              (std::vector<std::string>{"default", "Default", "default01"}));
    // From the hundredth repeat on, the digits take the place of the name's
    // last character.
    std::vector<std::string> many(102, "ab");
    std::vector<bool> all(103, true);  // with faces of no layer
    // Entry 1 is the plain name and entry k + 1 is repeat k. Repeat 99 is ab99 at entry 100, and
    // repeat 100 becomes a100 at entry 101, so the length stays at four characters.
    const std::vector<std::string> names = MaterialNames(many, all);
    EXPECT_EQ(names[1], "ab");
    EXPECT_EQ(names[2], "ab01");
    EXPECT_EQ(names[100], "ab99");
    EXPECT_EQ(names[101], "a100");
    EXPECT_EQ(names[102], "a101");
}

TEST(ObjExportTest, OverlappingLayersAskFirstAndTheLaterLayerWins) {
    TempDir dir;
    Imported r;
    {
        // The import has a UI object of its own, which is gone before the scripted one is created.
        RecordingUI quiet;
        r = ReadText(dir, kTwoGroups, false);
    }
    ASSERT_TRUE(r.ok);
    const std::string path = dir.Write("out.obj", "previous contents");
    Request req(path, r.model.get(), 2);
    // The first layer covers both faces and the second only face 1, so face 1 is the one in
    // dispute.
    req.Layer(0, "first", r.uvs.get(), 2).faces.SetAll(1);
    req.Layer(1, "second", r.uvs.get(), 2).faces.Set(1);
    {
        ScriptedUI ui;
        ui.AnswerMessage(kDlgResultCancel);
        Export(req.info);
        EXPECT_EQ(ui.OnlyPrompt().text, quillo::ObjText(2561));
        EXPECT_EQ(ui.OnlyPrompt().caption, "Wavefront Export");
        EXPECT_EQ(ui.OnlyPrompt().flags, kDlgOKCancel | kDlgIconStop);
    }
    // Cancelling must leave an existing file as it was, so the question has to come before the
    // file is opened for writing.
    EXPECT_EQ(ReadText(path), "previous contents");
    {
        ScriptedUI ui;
        ui.AnswerMessage(kDlgResultOK);
        Export(req.info);
    }
    // Face 0 goes to "first" and the disputed face 1 to "second", although "first" holds it too.
    const std::string text = ReadText(path);
    EXPECT_NE(text.find("# begin mesh \"a\"\ng a\n"), std::string::npos);
    EXPECT_NE(text.find("usemtl first\nvt 0.000000 0.000000\nvt 1.000000 0.000000\nvt 1.000000 1.000000\n"
                        "f 1/1 2/2 3/3\ng\n"),
              std::string::npos);
    EXPECT_NE(text.find("usemtl second\nvt 0.000000 0.000000\nvt 1.000000 1.000000\nvt 0.000000 1.000000\n"
                        "f 4/4 5/5 6/6\ng\n"),
              std::string::npos);
    // Layers that do not overlap export without a question.
    req.layers[0].faces.Set(1, 0);
    RecordingUI ui;
    Export(req.info);
    EXPECT_TRUE(ui.messages.empty());
}

TEST(ObjExportTest, FileErrorsReachTheCaller) {
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir, kTwoGroups, false);
    ASSERT_TRUE(r.ok);
    Request req(dir.File("no/such/folder/out.obj"), r.model.get(), 0);
    // Caught by hand because the error code is checked as well as the type.
    try {
        Export(req.info);
        FAIL() << "no error";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kFileNotFound);
    }
    // A layer whose UV mesh has fewer faces than the model is refused
    // before anything is written.
    UVMesh small;
    Request req2(dir.File("out.obj"), r.model.get(), 1);
    req2.Layer(0, "a", &small, 2).faces.SetAll(1);
    EXPECT_THROW(Export(req2.info), FException);
    // The missing file shows that the check ran before the output was created.
    EXPECT_FALSE(std::filesystem::exists(dir.File("out.obj")));
}

TEST(ObjExportTest, ImportExportImportKeepsTheModel) {
    TempDir dir;
    // A generated model: a grid split into groups and materials, with
    // texture coordinates and unit normals, some quads and some triangles.
    std::mt19937 rng(3);
    // Offsets of at most 0.25 keep neighbouring grid points at least 0.5 apart along their axis,
    // so no two positions coincide. The seed is fixed, but the distribution may differ between
    // standard libraries; the test therefore compares two imports and no literal coordinates.
    std::uniform_real_distribution<float> jitter(-0.25f, 0.25f);
    std::string text;
    const int n = 12;
    for (int y = 0; y <= n; ++y) {
        for (int x = 0; x <= n; ++x) {
            text += "v " + std::to_string(x + jitter(rng)) + " " + std::to_string(y + jitter(rng)) + " " +
                    std::to_string(jitter(rng)) + "\n";
            text += "vt " + std::to_string(x / float(n)) + " " + std::to_string(y / float(n)) + "\n";
        }
    }
    text += "vn 0 0 1\nvn 0.6 0 0.8\nvn 0 0.6 0.8\n";
    const char* groups[] = {"left", "right", "top"};
    const char* materials[] = {"wood", "stone", "default"};
    // Row by row and counted from 1, as OBJ wants: with 13 points to a row, idx(0, 1) is 14.
    auto idx = [&](int x, int y) { return std::to_string(y * (n + 1) + x + 1); };
    for (int y = 0; y < n; ++y) {
        // The group changes with each row and comes round again every third one, so the faces of a
        // group are scattered over the file.
        text += std::string("g ") + groups[y % 3] + "\n";
        for (int x = 0; x < n; ++x) {
            // Materials form blocks three columns wide that shift by one per row: x = 4, y = 1
            // gives (1 + 1) % 3 = 2, "default".
            text += std::string("usemtl ") + materials[(x / 3 + y) % 3] + "\n";
            const std::string c[4] = {idx(x, y), idx(x + 1, y), idx(x + 1, y + 1), idx(x, y + 1)};
            const std::string nr = std::to_string(1 + (x + y) % 3);
            // One number serves for position and texture coordinate because the two lists were
            // written in step. The normal is the same for all corners of a cell.
            auto corner = [&](const std::string& i) { return i + "/" + i + "/" + nr; };
            // A quarter of the cells are written as two triangles split from c[0] to c[2]; the
            // rest are quads that the importer has to split.
            if ((x + y) % 4 == 0) {
                text += "f " + corner(c[0]) + " " + corner(c[1]) + " " + corner(c[2]) + "\n";
                text += "f " + corner(c[0]) + " " + corner(c[2]) + " " + corner(c[3]) + "\n";
            } else {
                text +=
                    "f " + corner(c[0]) + " " + corner(c[1]) + " " + corner(c[2]) + " " + corner(c[3]) + "\n";
            }
        }
    }
    std::vector<std::string> sources = {dir.Write("grid.obj", text)};
    for (const char* f : {"spider.obj", "box.obj", "regr01.obj", "cube_usemtl.obj"}) {
        const std::string p = std::string("/usr/share/assimp/models/OBJ/") + f;
        // The sample models are optional: those not installed are left out, and the generated grid
        // is always tested.
        if (std::filesystem::exists(p)) sources.push_back(p);
    }
    for (const std::string& src : sources) {
        RecordingUI ui;
        Imported first = ReadPath(src);
        ASSERT_TRUE(first.ok) << src;
        ExportImported(first, dir.File("again.obj"));
        Imported second = ReadPath(dir.File("again.obj"));
        ASSERT_TRUE(second.ok) << src;
        EXPECT_EQ(second.Mesh().numFaces, first.Mesh().numFaces) << src;
        EXPECT_EQ(second.Mesh().numVerts, first.Mesh().numVerts) << src;
        // This holds for sources without texture coordinates too, since ExportImported supplies
        // zeros for them.
        EXPECT_NE(second.uvs, nullptr) << src;
        EXPECT_EQ(second.Mesh().autoNormals, first.Mesh().autoNormals) << src;
        const std::vector<FaceKey> keys1 = FaceKeys(first), keys2 = FaceKeys(second);
        // Must stop the test on a mismatch, because the loop below indexes both lists by the
        // length of the first.
        ASSERT_EQ(keys2.size(), keys1.size());
        for (size_t i = 0; i < keys1.size(); ++i) {
            ASSERT_EQ(keys2[i].group, keys1[i].group) << src << " face " << i;
            ASSERT_EQ(keys2[i].material, keys1[i].material) << src << " face " << i;
            for (int j = 0; j < 24; ++j) {
                const float a = keys1[i].values[j], b = keys2[i].values[j];
                // Six written decimals can shift a value by half a millionth, and the relative
                // part allows for float rounding of large values. For a = 100 the tolerance is
                // about 0.0001.
                ASSERT_NEAR(b, a, 1e-6f + 1e-6f * std::fabs(a)) << src << " face " << i << " value " << j;
            }
        }
        std::vector<std::string> names1, names2;
        for (const HierObjNode* node : {first.Hier().root}) {
            for (uint32_t i = 0; i < node->NumChildren(); ++i)
                names1.push_back(node->GetChild(i)->name.CStr());
        }
        for (uint32_t i = 0; i < second.Hier().root->NumChildren(); ++i) {
            names2.push_back(second.Hier().root->GetChild(i)->name.CStr());
        }
        EXPECT_EQ(names2, names1) << src;
        std::vector<std::pair<std::string, uint32_t>> layers1, layers2;
        for (uint32_t l = 0; l < first.numLayers; ++l) {
            // Layers without faces are ignored on both sides, and the lists are sorted, so neither
            // empty layers nor a changed layer order counts as a difference.
            if (first.layers[l].faces.NumberSet() != 0) {
                // Runs the source name through the exporter's own clean-up, as a single used layer
                // at entry 1. With entry 0 unused, a layer called "default" keeps that name. The
                // second import already holds cleaned names, so they are taken as they are.
                layers1.emplace_back(quillo::MaterialNames({first.layers[l].name.CStr()}, {false, true})[1],
                                     first.layers[l].faces.NumberSet());
            }
        }
        for (uint32_t l = 0; l < second.numLayers; ++l) {
            if (second.layers[l].faces.NumberSet() != 0) {
                layers2.emplace_back(second.layers[l].name.CStr(), second.layers[l].faces.NumberSet());
            }
        }
        std::sort(layers1.begin(), layers1.end());
        std::sort(layers2.begin(), layers2.end());
        EXPECT_EQ(layers2, layers1) << src;
    }
}

TEST(ObjExportTest, NumbersIgnoreTheProcessLocale) {
    // Under a decimal-comma locale the C library would read "1.5" as 1 and
    // write 1,500000.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied because a later setlocale call may overwrite the string it returned before.
    const std::string saved = previous != nullptr ? previous : "C";
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE.UTF-8 locale";
    TempDir dir;
    RecordingUI ui;
    Imported r = ReadText(dir, "v 1.5 0 0\nv 0 2.25 0\nv 0 0 -0.125\nf 1 2 3\n", false);
    Request req(dir.File("out.obj"), r.model.get(), 0);
    // No assertion may run before the locale is restored: a failed ASSERT returns from the test at
    // once and would leave the decimal comma in force for the tests that follow.
    if (r.ok) Export(req.info);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_TRUE(r.ok);
    // 1.5 is exact in binary, so plain equality is enough.
    EXPECT_EQ(r.Mesh().verts[0], Point3f(1.5f, 0, 0));
    EXPECT_NE(
        ReadText(dir.File("out.obj")).find("v 1.500000 0.000000 0.000000\nv 0.000000 2.250000 0.000000\n"),
        std::string::npos);
}

TEST(ObjExportTest, NoFaceIsLostAndNamesCannotBreakTheirLines) {
    TempDir dir;
    RecordingUI ui;
    // A tree whose root owns the faces: no child node would write them, so
    // the model is written as one group.
    TriMesh* mesh = new TriMesh(3, MeshAlloc<Point3f>(3), 1, MeshAlloc<TriFace>(1));
    mesh->verts[0] = Point3f(0, 0, 0);
    mesh->verts[1] = Point3f(1, 0, 0);
    mesh->verts[2] = Point3f(0, 1, 0);
    mesh->faces[0] = TriFace{{0, 1, 2}};
    // After the name come pairs of first index and count for faces, vertices and normals. The root
    // thus owns face 0 and vertices 0 to 2, while its only child owns nothing.
    HierObjNode* root = new HierObjNode(String("root"), 0, 1, 0, 3, 0, 0);
    root->AddChild(new HierObjNode(String("empty"), 0, 0, 0, 0, 0, 0));
    HierObject model(mesh, root);
    UVMesh uv(1, MeshAlloc<Point2f>(1), 1, MeshAlloc<TriFace>(1));
    uv.tVerts[0] = Point2f(0.5f, 0.5f);
    uv.tFaces[0] = TriFace{{0, 0, 0}};
    Request req(dir.File("out.obj"), &model, 1);
    // Written as it stands, the line break would start a face statement of its own. It becomes a
    // space in the comment line and an underscore in the usemtl name.
    req.Layer(0, "two\nf 1 1 1", &uv, 1).faces.SetAll(1);
    Export(req.info);
    EXPECT_EQ(ReadText(dir.File("out.obj")),
              "# begin mesh\n"
              "g \n"
              "v 0.000000 0.000000 0.000000\n"
              "v 1.000000 0.000000 0.000000\n"
              "v 0.000000 1.000000 0.000000\n"
              "# use material \"two f 1 1 1\"\n"
              "usemtl two_f_1_1_1\n"
              "vt 0.500000 0.500000\n"
              "f 1/1 2/1 3/1\n"
              "g\n");
}

TEST(ObjExportTest, GroupNamesReadBackAsTheirGroups) {
    TempDir dir;
    RecordingUI ui;
    // Three nodes of one triangle each, whose names would otherwise join the
    // next line to the group statement or turn into a comment.
    const char* names[] = {"end\\", "#hash", "in\\side"};
    TriMesh* mesh = new TriMesh(9, MeshAlloc<Point3f>(9), 3, MeshAlloc<TriFace>(3));
    HierObjNode* root = new HierObjNode();
    // Node n owns face n and the three vertices from 3 * n on, so no vertex is shared between
    // groups.
    for (uint32_t n = 0; n < 3; ++n) {
        mesh->verts[3 * n] = Point3f(float(n), 0, 0);
        mesh->verts[3 * n + 1] = Point3f(float(n) + 1, 0, 0);
        mesh->verts[3 * n + 2] = Point3f(float(n), 1, 0);
        mesh->faces[n] = TriFace{{3 * n, 3 * n + 1, 3 * n + 2}};
        root->AddChild(new HierObjNode(String(names[n]), n, 1, 3 * n, 3, 0, 0));
    }
    HierObject model(mesh, root);
    Request req(dir.File("out.obj"), &model, 0);
    Export(req.info);
    const std::string text = ReadText(dir.File("out.obj"));
    // Each pattern has a line break on both sides, so it matches a whole line. A backslash is
    // replaced only at the end of a name, where it would continue the line; inside a name it
    // stays.
    for (const char* line : {"\ng end_\n", "\ng _hash\n", "\ng in\\side\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    Imported r = ReadPath(dir.File("out.obj"), false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.Mesh().numVerts, 9u);
    // Each summary gives first index and count for faces, vertices and normals: the third group
    // has face 2 and vertices 6 to 8.
    EXPECT_EQ(NodeSummary(r.Hier()), (std::vector<std::string>{"end_ 0+1 v0+3 n0+0", "_hash 1+1 v3+3 n0+0",
                                                               "in\\side 2+1 v6+3 n0+0"}));
}
