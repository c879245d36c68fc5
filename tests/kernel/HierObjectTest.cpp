/*
 * Checks a tree of named nodes, each owning a run of a mesh's faces, and how selection works
 * through it. Strip and Tree build a matching pair, six faces in three squares with faces 0-3
 * under one node and 4-5 under another, and the selection tests hand fresh copies to a HierObject.
 * Sel then writes the mesh's selection as one digit per face, so an expected outcome reads face by
 * face. The node tests need no mesh.
 */
#include "kernel/HierObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "kernel/Frustum.h"
#include "kernel/TriMesh.h"

namespace {

void ExpectPoint(const Point3f& p, float x, float y, float z) {
    EXPECT_NEAR(p.x, x, 1e-5f);
    EXPECT_NEAR(p.y, y, 1e-5f);
    EXPECT_NEAR(p.z, z, 1e-5f);
}

// n unit squares along x in z = 0 (faces 2k and 2k + 1 in square k).
TriMesh* Strip(uint32_t n) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (uint32_t i = 0; i <= n; ++i) v.push_back({float(i), 0, 0});
    for (uint32_t i = 0; i <= n; ++i) v.push_back({float(i), 1, 0});
    // Bottom corners are 0..n and top corners n + 1..2n + 1. With n = 3, square 0 gives faces {0,
    // 1, 5} and {0, 5, 4}, the first below the square's diagonal and the second above it. Both
    // wind counter-clockwise seen from +z.
    for (uint32_t k = 0; k < n; ++k) {
        f.push_back({{k, k + 1, n + 2 + k}});
        f.push_back({{k, n + 2 + k, n + 1 + k}});
    }
    return fixtures::MakeMesh(v, f);
}

std::string Sel(const HierObject& o) {
    std::string s;
    for (uint32_t i = 0; i < o.mesh->numFaces; ++i) s += o.mesh->faceSel[i] ? '1' : '0';
    return s;
}

// root (group) -> "body" faces 0-3, -> "wheel" faces 4-5; "body" -> "Lamp"
// (group) -> "lamp" (no faces).
HierObjNode* Tree() {
    auto* root = new HierObjNode();
    // The numbers are start and count pairs for faces, vertices and normals. The face runs must
    // fit the six faces of Strip(3).
    auto* body = new HierObjNode("body", 0, 4, 0, 6, 0, 0);
    auto* wheel = new HierObjNode("wheel", 4, 2, 4, 4, 0, 0);
    auto* lampGroup = new HierObjNode("Lamp", 9, 0, 9, 0, 9, 0);
    lampGroup->AddChild(new HierObjNode("lamp", 0, 0, 0, 0, 0, 0));
    body->AddChild(lampGroup);
    root->AddChild(body);
    root->AddChild(wheel);
    return root;
}

TEST(HierObjNode, TransformTakesPivotScaleRotationAndPosition) {
    // With the pivot, (2, 0, 0) becomes (1, 0, 0), is doubled to (2, 0, 0) and then moved to (2,
    // 0, 5).
    HierObjNode n("n", Point3f(0, 0, 5), Rotation::sIdentity, Point3f(2, 2, 2), Point3f(1, 0, 0), 0, 0, 0, 0,
                  0, 0);
    Matrix3 m = n.GetXform(1);
    ExpectPoint(m.XformPt({1, 0, 0}), 0, 0, 5);
    ExpectPoint(m.XformPt({2, 0, 0}), 2, 0, 5);
    ExpectPoint(n.GetXform(0).XformPt({1, 0, 0}), 2, 0, 5);  // without the pivot

    // Rotation after scaling: 90 degrees about z turns x toward y.
    Rotation r;
    r.SetAxisAngle({0, 0, 1}, 90);
    // (1, 0, 0) is scaled to (3, 0, 0), turned to (0, 3, 0) and moved to (1, 3, 0). Turning before
    // scaling would end at (1, 1, 0).
    HierObjNode turned("t", Point3f(1, 0, 0), r, Point3f(3, 1, 1), Point3f(0, 0, 0), 0, 0, 0, 0, 0, 0);
    ExpectPoint(turned.GetXform(1).XformPt({1, 0, 0}), 1, 3, 0);

    HierObjNode d;
    EXPECT_EQ(d.GetXform(1), Matrix3::kIdentityMtx);
}

TEST(HierObjNode, EmptyRunsStartAtZero) {
    // A zero count resets the start it came with, so 7 and 9 are dropped while the vertex run of 3
    // keeps its start 8.
    HierObjNode n("n", 7, 0, 8, 3, 9, 0);
    EXPECT_EQ(n.firstFace, 0u);
    EXPECT_EQ(n.firstVert, 8u);
    EXPECT_EQ(n.firstNorm, 0u);
    EXPECT_STREQ(n.name, "n");
    EXPECT_EQ(n.scale, Point3f(1, 1, 1));
}

TEST(HierObjNode, CountAndFindDepthFirst) {
    std::unique_ptr<HierObjNode> root(Tree());
    // The first flag counts nodes with faces, "body" and "wheel"; the second counts the rest,
    // which includes the root itself.
    EXPECT_EQ(root->CountDescendants(1, 0), 2u);
    EXPECT_EQ(root->CountDescendants(0, 1), 3u);
    EXPECT_EQ(root->CountDescendants(1, 1), 5u);

    EXPECT_EQ(root->FindByName("lamp")->NumChildren(), 0u);  // case-sensitive: not "Lamp"
    EXPECT_EQ(root->FindByName("Lamp")->NumChildren(), 1u);
    EXPECT_EQ(root->FindByName("LAMP"), nullptr);
    EXPECT_EQ(root->FindByName(""), root.get());  // the node itself first
    const HierObjNode* croot = root.get();
    EXPECT_STREQ(croot->FindByName("wheel")->name, "wheel");

    // Faces 3 and 4 sit on either side of a run boundary: a run's end is exclusive, so 6 belongs
    // to no node.
    EXPECT_STREQ(root->FindMeshFace(3)->name, "body");
    EXPECT_STREQ(root->FindMeshFace(4)->name, "wheel");
    EXPECT_EQ(root->FindMeshFace(6), nullptr);
    EXPECT_EQ(root->FindMeshFace(9), nullptr);  // a group's run holds nothing
}

TEST(HierObjNode, DeepTreesAreDeletedWithoutRecursion) {
    auto* root = new HierObjNode();
    HierObjNode* tip = root;
    for (int i = 0; i < 200000; ++i) {
        // Node i holds only face i, so finding the last face has to walk the whole chain.
        auto* child = new HierObjNode("c", uint32_t(i), 1, 0, 0, 0, 0);
        tip->AddChild(child);
        tip = child;
    }
    EXPECT_EQ(root->CountDescendants(1, 0), 200000u);
    EXPECT_EQ(root->FindMeshFace(199999), tip);
    delete root;  // must not exhaust the stack
}

TEST(HierObject, SubObjectSelectionNeedsTwoNodesWithFaces) {
    HierObject many(Strip(3), Tree());
    EXPECT_TRUE(many.SupportsSubSel());
    HierObject one(Strip(3), new HierObjNode("all", 0, 6, 0, 8, 0, 0));
    EXPECT_FALSE(one.SupportsSubSel());
    HierObject none(Strip(3), nullptr);
    EXPECT_FALSE(none.SupportsSubSel());
    TriObject plain(Strip(1));
    EXPECT_FALSE(plain.SupportsSubSel());
}

TEST(HierObject, BoxSelectsWholeNodes) {
    // The rectangle ends at x = 1.5, inside square 1. "body" is therefore half covered, while
    // "wheel", from x = 2 on, lies outside.
    const Matrix3 view = TransMatrix(Point3f(0, 0, -5));
    const Rect square0(-1, -1, 1.5f, 2);  // square 0 whole, square 1 touched
    struct Case {
        const char* what;
        uint32_t flags;
        const char* hidden;
        const char* after;
    };
    // In the third case faces 2 and 3 are hidden, so they don't stop "body" from being inside, yet
    // they stay unselected themselves. The fourth case makes sure the same allowance does not pull
    // in "wheel" through its hidden face 4.
    const Case cases[] = {
        {"window: a node partly inside is not taken", kSelSubObj | kSelWindow, "000000", "000000"},
        {"crossing: a node touched is taken whole", kSelSubObj, "000000", "111100"},
        {"window: hidden faces count as inside", kSelSubObj | kSelWindow, "001100", "110000"},
        {"crossing: a node outside with a hidden face is not taken", kSelSubObj, "000010", "111100"},
        {"faces without sub-object mode", kSelWindow, "000000", "110000"},
    };
    for (const Case& c : cases) {
        HierObject o(Strip(3), Tree());
        for (int i = 0; i < 6; ++i) o.mesh->faceHidden.Set(uint32_t(i), c.hidden[i] == '1');
        Frustum f(view, 1, 100, Point2f(10, 10), &square0);
        fixtures::RecordingSink sink;
        // Each object starts with nothing selected, so a change is reported exactly when some face
        // ends up selected.
        EXPECT_EQ(o.SelectBox(f, c.flags), std::string(c.after) != "000000") << c.what;
        EXPECT_EQ(Sel(o), c.after) << c.what;
    }
}

TEST(HierObject, ClickSelectsTheNodeOfTheHitFace) {
    HierObject o(Strip(3), Tree());
    o.mesh->faceHidden.Set(2);
    o.mesh->faceSel.Set(5);
    fixtures::RecordingSink sink;
    // y > x in square 0, so the ray hits face 1, which stands for all of "body".
    EXPECT_TRUE(o.SelectPt({0.3f, 0.7f, 1}, {0, 0, -1}, kSelSubObj | kSelAdd));
    EXPECT_EQ(Sel(o), "110101");  // "body" without its hidden face, added to "wheel"'s face
    EXPECT_EQ(sink.actions.size(), 1u);
    EXPECT_TRUE(o.SelectPt({9, 9, 1}, {0, 0, -1}, kSelSubObj));  // empty space clears
    EXPECT_EQ(Sel(o), "000000");
    EXPECT_TRUE(o.SelectPt({2.7f, 0.3f, 1}, {0, 0, -1}, kSelToggle));  // single face without the flag
    EXPECT_EQ(Sel(o), "000010");
}

}  // namespace
