/*
 * Exercises a triangle mesh: who owns its normals, index validation, ray and nearest-face queries,
 * smoothing groups, bounding boxes and transforms. Most meshes come from shared fixtures or are
 * built from a few corners, so expected values can be worked out by hand. Normals have their own
 * triangle array, which may be the same pointer as the position triangles, and many checks turn on
 * that sharing. Normals are sums of unnormalised cross products, so their lengths carry area.
 */
#include "kernel/TriMesh.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "common/Fixtures.h"

namespace {

using fixtures::MakeMesh;

// Compares each coordinate within an absolute tolerance; callers widen it where the calculation
// rounds more.
void ExpectPoint(const Point3f& p, float x, float y, float z, float tol = 1e-6f) {
    EXPECT_NEAR(p.x, x, tol);
    EXPECT_NEAR(p.y, y, tol);
    EXPECT_NEAR(p.z, z, tol);
}

TEST(TriMesh, ConstructorsSetNormalOwnership) {
    std::unique_ptr<TriMesh> plain(fixtures::UnitTriangle());
    EXPECT_EQ(plain->autoNormals, 1);
    EXPECT_EQ(plain->numNormals, 0u);
    EXPECT_EQ(plain->normals, nullptr);
    // Sharing is expressed by pointer equality: with equal pointers the normals are indexed by
    // vertex.
    EXPECT_EQ(plain->normalFaces, plain->faces);
    EXPECT_EQ(plain->faceSel.GetSize(), 1u);
    EXPECT_EQ(plain->faceHidden.GetSize(), 1u);

    // Arrays from MeshAlloc are handed over to the mesh, so the test does not free them.
    Point3f* v = MeshAlloc<Point3f>(3);
    v[0] = {0, 0, 0}, v[1] = {1, 0, 0}, v[2] = {0, 1, 0};
    TriFace* f = MeshAlloc<TriFace>(1);
    f[0] = {{0, 1, 2}};
    Point3f* n = MeshAlloc<Point3f>(3);
    for (int i = 0; i < 3; ++i) n[i] = {0, 0, 1};
    TriMesh perVertex(3, v, 1, f, n);
    // Normals given by the caller switch off automatic ones. The constructor receives no count for
    // them and takes one per vertex.
    EXPECT_EQ(perVertex.autoNormals, 0);
    EXPECT_EQ(perVertex.numNormals, 3u);
    EXPECT_EQ(perVertex.normalFaces, perVertex.faces);

    // Copying the pointers as they stand would leave the copy's normalFaces inside the other mesh.
    // The copy has to point to its own faces instead.
    TriMesh copy(perVertex);
    EXPECT_NE(copy.faces, perVertex.faces);
    EXPECT_EQ(copy.normalFaces, copy.faces);  // shared stays shared
    EXPECT_EQ(copy.normals[2], Point3f(0, 0, 1));
    copy.verts[1].x = 7;
    EXPECT_EQ(perVertex.verts[1].x, 1.0f);
}

TEST(TriMesh, NormalsWithoutForceAreBuiltOnce) {
    std::unique_ptr<TriMesh> m(fixtures::TwoTriangles());
    m->CalcFaceNormals(0);
    ExpectPoint(m->faceNormals[0], 0, 0, 1);
    ExpectPoint(m->faceNormals[1], 0, 0, 1);
    m->CalcVertNormals(0);
    ASSERT_EQ(m->numNormals, 4u);
    EXPECT_EQ(m->normalFaces, m->faces);
    // Area-weighted and unnormalised: vertices 0 and 2 take both faces.
    ExpectPoint(m->normals[0], 0, 0, 2);
    // Each face's cross product has length 1. Vertex 1 belongs to one face and keeps 1, while the
    // shared vertices add up to 2.
    ExpectPoint(m->normals[1], 0, 0, 1);
    EXPECT_EQ(m->autoNormals, 1);

    const Point3f* fn = m->faceNormals;
    const Point3f* vn = m->normals;
    // Doubles the cross product of face 0 from 1 to 2, so a rebuilt normal can be told from a
    // stale one.
    m->verts[1] = {2, 0, 0};
    m->CalcFaceNormals(0);
    m->CalcVertNormals(0);
    EXPECT_EQ(m->faceNormals, fn);
    EXPECT_EQ(m->normals, vn);
    ExpectPoint(m->normals[1], 0, 0, 1);  // unchanged without force

    // Forcing the vertex normals also rebuilds the face normals they are summed from. Otherwise
    // the sums would use the old corners.
    m->CalcVertNormals(1);
    ExpectPoint(m->faceNormals[0], 0, 0, 2);
    ExpectPoint(m->normals[1], 0, 0, 2);
}

TEST(TriMesh, SetAndDumpVertNormals) {
    std::unique_ptr<TriMesh> m(fixtures::TwoTriangles());
    Point3f* n = MeshAlloc<Point3f>(2);
    n[0] = {0, 0, 1}, n[1] = {0, 0, -1};
    TriFace* nf = MeshAlloc<TriFace>(2);
    // Each face uses a single normal for its three corners, which indexing by vertex could not
    // express.
    nf[0] = {{0, 0, 0}}, nf[1] = {{1, 1, 1}};
    m->SetVertNormals(2, n, nf);
    EXPECT_EQ(m->autoNormals, 0);
    EXPECT_EQ(m->numNormals, 2u);
    EXPECT_TRUE(m->CheckMesh());
    // Dropping the normals also gives up their separate triangles and returns to sharing the
    // position faces.
    m->DumpVertNormals();
    EXPECT_EQ(m->normals, nullptr);
    EXPECT_EQ(m->numNormals, 0u);
    EXPECT_EQ(m->normalFaces, m->faces);

    // Without a count and triangles the array must hold one normal per vertex, here 4.
    m->SetVertNormals(MeshAlloc<Point3f>(4));
    EXPECT_EQ(m->autoNormals, 0);
    EXPECT_EQ(m->numNormals, 4u);
    // Null removes the normals and gives control back to the mesh, so autoNormals is set again.
    m->SetVertNormals(nullptr);
    EXPECT_EQ(m->autoNormals, 1);
    EXPECT_EQ(m->numNormals, 0u);
}

TEST(TriMesh, CheckMeshCatchesEveryBadIndex) {
    struct Case {
        const char* what;
        TriFace face;
        bool separateNormals;
        TriFace normalFace;
        bool valid;
    };
    // The index 0xFFFFFFFF would pass as -1 in a signed comparison, so the check has to be
    // unsigned. In the last row the position face is valid and only the normal index 2 is out of
    // range.
    const Case cases[] = {
        {"valid", {{0, 1, 2}}, false, {}, true},
        {"corner 2 past the vertices", {{0, 1, 3}}, false, {}, false},
        {"corner 0 far past", {{0xFFFFFFFF, 1, 2}}, false, {}, false},
        {"valid separate normals", {{0, 1, 2}}, true, {{1, 1, 0}}, true},
        {"normal index past the normals", {{0, 1, 2}}, true, {{0, 2, 0}}, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TriMesh> m(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {c.face}));
        if (c.separateNormals) {
            TriFace* nf = MeshAlloc<TriFace>(1);
            nf[0] = c.normalFace;
            m->SetVertNormals(2, MeshAlloc<Point3f>(2), nf);
        }
        EXPECT_EQ(m->CheckMesh(), c.valid) << c.what;
    }
    // Normals sharing the position triangles are indexed by vertex: two
    // normals for three vertices would be read past their end.
    std::unique_ptr<TriMesh> m(MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{{0, 1, 2}}}));
    // Passing the mesh's own faces asks for sharing. The second call passes them again, so
    // replacing the normals must not free that array.
    m->SetVertNormals(2, MeshAlloc<Point3f>(2), m->faces);
    EXPECT_FALSE(m->CheckMesh());
    m->SetVertNormals(3, MeshAlloc<Point3f>(3), m->faces);
    EXPECT_TRUE(m->CheckMesh());
}

TEST(TriMesh, BaryCoordsDropTheDominantAxis) {
    struct Case {
        Point3f c0, c1, c2, p, expect;
    };
    // The weights add up to 1. In the second case y and z remain: 0.5 goes to corner 1, 0.25 to
    // corner 2, and corner 0 gets the remaining 0.25. Dropping the axis where the normal is
    // largest keeps the projected triangle from collapsing to a line.
    const Case cases[] = {
        // z dropped: the point is projected along z.
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0.25f, 0.25f, 5}, {0.5f, 0.25f, 0.25f}},
        // x dropped.
        {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-3, 0.5f, 0.25f}, {0.25f, 0.5f, 0.25f}},
        // y dropped.
        {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0.5f, 9, 0.5f}, {0.0f, 0.5f, 0.5f}},
        // Outside: a negative weight.
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {-1.0f, 2.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TriMesh> m(MakeMesh({c.c0, c.c1, c.c2}, {{{0, 1, 2}}}));
        ExpectPoint(m->CalcBaryCoords(0, c.p), c.expect.x, c.expect.y, c.expect.z);
    }
}

TEST(TriMesh, IntersectRayCases) {
    struct Case {
        const char* what;
        Point3f origin, dir;
        uint8_t twoSided;
        bool hit;
        float t;
    };
    // The parameter t counts in lengths of the direction: from z = 1 with a step of -4 the plane
    // is reached at 0.25. One-sided hits need a ray running against the normal, which is +z here.
    // A zero direction misses even though its origin lies on the face, because there is nothing to
    // divide by.
    const Case cases[] = {
        {"front hit", {0.2f, 0.2f, 1}, {0, 0, -1}, 0, true, 1.0f},
        {"long direction scales t", {0.2f, 0.2f, 1}, {0, 0, -4}, 0, true, 0.25f},
        {"back side one-sided", {0.2f, 0.2f, -1}, {0, 0, 1}, 0, false, 0},
        {"back side two-sided", {0.2f, 0.2f, -1}, {0, 0, 1}, 1, true, 1.0f},
        {"face behind the origin", {0.2f, 0.2f, 1}, {0, 0, 1}, 1, false, 0},
        {"beside the face", {0.8f, 0.8f, 1}, {0, 0, -1}, 1, false, 0},
        {"parallel to the face", {0.2f, 0.2f, 1}, {1, 0, 0}, 1, false, 0},
        {"zero direction", {0.2f, 0.2f, 0}, {0, 0, 0}, 1, false, 0},
    };
    std::unique_ptr<TriMesh> m(fixtures::UnitTriangle());
    for (const Case& c : cases) {
        uint32_t face = 99;
        float t = -1;
        EXPECT_EQ(m->IntersectRay(c.origin, c.dir, face, t, c.twoSided), c.hit) << c.what;
        // Nothing is checked about face and t after a miss, so callers should look at the result
        // first.
        if (c.hit) {
            EXPECT_EQ(face, 0u) << c.what;
            EXPECT_FLOAT_EQ(t, c.t) << c.what;
        }
    }
}

TEST(TriMesh, IntersectRayTiesAndHiddenFaces) {
    std::unique_ptr<TriMesh> m(fixtures::TwoTriangles());
    uint32_t face = 99;
    float t = 0;
    // Through the shared diagonal: both faces hit at t = 1, the lower wins.
    ASSERT_TRUE(m->IntersectRay({0.5f, 0.5f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_EQ(face, 0u);
    m->faceHidden.Set(0);
    ASSERT_TRUE(m->IntersectRay({0.5f, 0.5f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_EQ(face, 1u);
    // Hidden faces are skipped even when both sides count.
    m->faceHidden.Set(1);
    EXPECT_FALSE(m->IntersectRay({0.5f, 0.5f, 1}, {0, 0, -1}, face, t, 1));

    // The nearer of two stacked faces wins whatever its index.
    std::unique_ptr<TriMesh> stack(MakeMesh(
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{{0, 1, 2}}, {{3, 4, 5}}}));
    ASSERT_TRUE(stack->IntersectRay({0.2f, 0.2f, 3}, {0, 0, -1}, face, t, 0));
    // From z = 3 the face at z = 1 is reached at t = 2 and the one at z = 0 at t = 3. The first
    // face found is therefore not simply kept.
    EXPECT_EQ(face, 1u);
    EXPECT_FLOAT_EQ(t, 2.0f);

    TriMesh empty;
    EXPECT_FALSE(empty.IntersectRay({0, 0, 1}, {0, 0, -1}, face, t, 1));
}

TEST(TriMesh, FindNearFaceCases) {
    struct Case {
        const char* what;
        Point3f p;
        float dist;
        Point3f bary;
    };
    // Outside the triangle the nearest point lies on an edge or corner, so the weights never go
    // negative. For (2, 2, 0) it is (0.5, 0.5, 0): 1.5 squared twice gives 4.5, and the two ends
    // of that edge share the weight equally.
    const Case cases[] = {
        {"above the inside", {0.25f, 0.25f, 2}, 2.0f, {0.5f, 0.25f, 0.25f}},
        {"onto the hypotenuse", {2, 2, 0}, std::sqrt(4.5f), {0, 0.5f, 0.5f}},
        {"corner 0", {-1, -1, 3}, std::sqrt(11.0f), {1, 0, 0}},
        {"corner 1 beyond the edge", {3, -1, 0}, std::sqrt(5.0f), {0, 1, 0}},
        {"onto the edge c0-c1", {0.5f, -2, 0}, 2.0f, {0.5f, 0.5f, 0}},
    };
    std::unique_ptr<TriMesh> m(fixtures::UnitTriangle());
    for (const Case& c : cases) {
        uint32_t face = 99;
        Point3f w;
        EXPECT_NEAR(m->FindNearFace(c.p, face, w, 0), c.dist, 1e-5f) << c.what;
        EXPECT_EQ(face, 0u) << c.what;
        ExpectPoint(w, c.bary.x, c.bary.y, c.bary.z, 1e-5f);
    }
}

TEST(TriMesh, FindNearFaceHiddenTiesAndEmpty) {
    std::unique_ptr<TriMesh> m(fixtures::TwoTriangles());
    uint32_t face = 99;
    Point3f w;
    // Above the diagonal both faces are at distance 1: the lower index wins.
    EXPECT_FLOAT_EQ(m->FindNearFace({0.5f, 0.5f, 1}, face, w, 0), 1.0f);
    EXPECT_EQ(face, 0u);
    m->faceHidden.Set(0);
    // The point lies above face 0, so face 1 can only win because face 0 is hidden. The last
    // argument of 1 in the next call brings hidden faces back in.
    m->FindNearFace({0.9f, 0.1f, 1}, face, w, 0);
    EXPECT_EQ(face, 1u);
    m->FindNearFace({0.9f, 0.1f, 1}, face, w, 1);
    EXPECT_EQ(face, 0u);
    m->faceHidden.Set(1);
    // A distance cannot be negative, so -1 marks that no face was considered.
    EXPECT_EQ(m->FindNearFace({0.5f, 0.5f, 1}, face, w, 0), -1.0f);

    TriMesh empty;
    EXPECT_EQ(empty.FindNearFace({0, 0, 0}, face, w, 1), -1.0f);
}

TEST(TriMesh, ZeroAreaFaceIsMeasuredByItsEdges) {
    // A face collapsed onto the segment (0,0,0)-(2,0,0): its distance is the
    // distance to that segment, with weights on the segment's ends.
    std::unique_ptr<TriMesh> m(MakeMesh({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}}, {{{0, 1, 2}}}));
    uint32_t face = 99;
    Point3f w;
    // The foot of the point is (0.5, 0, 0), and offsets 3 and 4 give 5. It lies a quarter of the
    // way along the segment, hence weights 0.75 and 0.25. The third corner, in the middle, gets
    // none.
    EXPECT_FLOAT_EQ(m->FindNearFace({0.5f, 3, 4}, face, w, 0), 5.0f);
    EXPECT_EQ(face, 0u);
    ExpectPoint(w, 0.75f, 0.25f, 0);
    // Here the foot would fall before the segment, so the distance is taken to its first end.
    EXPECT_FLOAT_EQ(m->FindNearFace({-3, 4, 0}, face, w, 0), 5.0f);
    ExpectPoint(w, 1, 0, 0);
    // Never hit by a ray.
    float t;
    // The cross product is zero, so the face has no plane for the ray to meet.
    EXPECT_FALSE(m->IntersectRay({0.5f, 0, 1}, {0, 0, -1}, face, t, 1));
}

TEST(TriMesh, GroupNormalsCreaseBetweenGroups) {
    std::unique_ptr<TriMesh> m(fixtures::TwoTriangles());
    m->verts[3].z = 1;  // tilt face 1 so its normal differs from face 0's
    uint8_t* g = MeshAlloc<uint8_t>(2);
    // The group values run against the face order, to show that normals are numbered by group
    // value and not by first face.
    g[0] = 2, g[1] = 1;
    ASSERT_TRUE(m->SetSmoothGroups(g, 1));
    EXPECT_EQ(m->autoNormals, 0);
    // Group 1 (face 1: vertices 0, 2, 3) is numbered first, then group 2
    // (face 0: vertices 0, 1, 2): two normals at each shared vertex.
    ASSERT_EQ(m->numNormals, 6u);
    ASSERT_NE(m->normalFaces, m->faces);
    EXPECT_TRUE(m->CheckMesh());
    const TriFace& n0 = m->normalFaces[0];
    const TriFace& n1 = m->normalFaces[1];
    // The numbers follow the corner order of face 1, which is 0, 2, 3, so normal 1 belongs to
    // vertex 2.
    EXPECT_EQ(n1.v[0], 0u);
    EXPECT_EQ(n1.v[1], 1u);
    EXPECT_EQ(n1.v[2], 2u);
    EXPECT_EQ(n0.v[0], 3u);
    EXPECT_EQ(n0.v[1], 4u);
    EXPECT_EQ(n0.v[2], 5u);
    for (int c = 0; c < 3; ++c) {
        // Each group holds one face, so the sum at a corner is exactly that face's normal and can
        // be compared without a tolerance.
        EXPECT_EQ(m->normals[n0.v[c]], m->faceNormals[0]);
        EXPECT_EQ(m->normals[n1.v[c]], m->faceNormals[1]);
    }
}

TEST(TriMesh, GroupNormalsOneGroupIsPerVertex) {
    std::unique_ptr<TriMesh> m(fixtures::Cube());
    uint8_t* g = MeshAlloc<uint8_t>(12);
    for (int i = 0; i < 12; ++i) g[i] = 5;
    ASSERT_TRUE(m->SetSmoothGroups(g, 1));
    // With a single group no vertex needs a second normal, so the position triangles can serve as
    // normal triangles.
    EXPECT_EQ(m->numNormals, m->numVerts);
    EXPECT_EQ(m->normalFaces, m->faces);
    // Corner 0 takes two faces of each of its three sides (areas 1 each).
    ExpectPoint(m->normals[0], -2, -2, -2);

    // Faces of one group meeting at a vertex share one smooth normal; the
    // other group's faces there get their own.
    std::unique_ptr<TriMesh> c(fixtures::Cube());
    uint8_t* split = MeshAlloc<uint8_t>(12);
    for (int i = 0; i < 12; ++i) split[i] = i < 2 ? 1 : 0;  // bottom apart from the rest
    ASSERT_TRUE(c->SetSmoothGroups(split, 1));
    ASSERT_TRUE(c->CheckMesh());
    const Point3f& bottom = c->normals[c->normalFaces[0].v[0]];  // vertex 0 in group 1
    // Group 0 is an ordinary group: its faces are smoothed together and not left without normals.
    const Point3f& sides = c->normals[c->normalFaces[4].v[0]];   // vertex 0 in group 0
    // The two bottom faces add up to -2 along z. The side normal loses just that part and keeps -2
    // along x and y.
    ExpectPoint(bottom, 0, 0, -2);
    ExpectPoint(sides, -2, -2, 0);
    // Compares indices and not values: both side faces must refer to the same normal.
    EXPECT_EQ(c->normalFaces[8].v[0], c->normalFaces[4].v[0]);

    // Without groups the mesh has no normals.
    EXPECT_TRUE(c->SetSmoothGroups(nullptr, 1));
    EXPECT_EQ(c->normals, nullptr);
}

TEST(TriMesh, BoundBoxVertexChoice) {
    std::unique_ptr<TriMesh> m(
        MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {-1, 0, 2}}, {{{0, 1, 2}}, {{0, 2, 4}}}));
    // Reused for all the calls. The later boxes are smaller, so each call has to start afresh
    // instead of extending the previous box.
    Box box;
    m->GetBoundBox(box, nullptr, 0);
    ASSERT_FALSE(box.isEmpty);
    ExpectPoint(box.pmin, -1, 0, 0);
    ExpectPoint(box.pmax, 5, 5, 5);  // the unused vertex counts

    // Once a face is hidden, only vertices of visible faces count. The unused vertex at 5 drops
    // out together with vertex 4.
    m->faceHidden.Set(1);
    m->GetBoundBox(box, nullptr, 0);
    ExpectPoint(box.pmin, 0, 0, 0);
    ExpectPoint(box.pmax, 1, 1, 0);

    m->faceHidden.SetAll(0);
    m->faceSel.Set(1);
    const Matrix3 shift = TransMatrix(Point3f(10, 0, 0));
    // The last argument restricts the box to selected faces. Face 1 spans -1 to 0 in x, and the
    // shift is applied before measuring, which gives 9 to 10.
    m->GetBoundBox(box, &shift, 1);
    ExpectPoint(box.pmin, 9, 0, 0);
    ExpectPoint(box.pmax, 10, 1, 2);

    m->faceHidden.SetAll(1);
    m->GetBoundBox(box, nullptr, 0);
    EXPECT_TRUE(box.isEmpty);
    TriMesh empty;
    empty.GetBoundBox(box, nullptr, 0);
    EXPECT_TRUE(box.isEmpty);
}

TEST(TriMesh, XformMeshKeepsNormalsPerpendicular) {
    // A face tilted 45 degrees, stretched along x: the moved face normal is
    // rebuilt from the moved corners and the vertex normal follows the
    // cofactor matrix, so both stay perpendicular to the moved face.
    std::unique_ptr<TriMesh> m(MakeMesh({{0, 0, 0}, {1, 0, 1}, {0, 1, 0}}, {{{0, 1, 2}}}));
    // The normals must exist before the transform, otherwise there would be nothing for it to
    // carry along.
    m->CalcVertNormals(0);
    const Matrix3 stretch = ScaleMatrix(Point3f(3, 1, 1));
    m->XformMesh(stretch);
    ExpectPoint(m->verts[1], 3, 0, 1);
    const Point3f edge1 = m->verts[1] - m->verts[0];
    const Point3f edge2 = m->verts[2] - m->verts[0];
    EXPECT_NEAR(m->faceNormals[0].Dot(edge1), 0, 1e-5);
    // The normal starts as (-1, 0, 1). The stretch matrix itself would turn it into (-3, 0, 1),
    // whose product with the moved edge (3, 0, 1) is -8. The cofactors 1, 3, 3 give (-1, 0, 3) and
    // a product of 0.
    EXPECT_NEAR(m->normals[0].Dot(edge1), 0, 1e-5);
    EXPECT_NEAR(m->normals[0].Dot(edge2), 0, 1e-5);
    EXPECT_EQ(m->faceNormals[0], edge1.Cross(edge2));

    // A rotation turns normals like the matrix itself.
    std::unique_ptr<TriMesh> r(fixtures::UnitTriangle());
    r->CalcVertNormals(0);
    Matrix3 rot = Matrix3::kIdentityMtx;
    // The angle is in degrees; a quarter turn takes +z to -y.
    rot.RotateX(90);
    r->XformMesh(rot);
    ExpectPoint(r->normals[0], 0, -1, 0, 1e-6f);
    ExpectPoint(r->faceNormals[0], 0, -1, 0, 1e-6f);
}

}  // namespace
