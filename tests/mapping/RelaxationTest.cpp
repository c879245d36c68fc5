// Spring relaxation of a layer UV mesh and its fold repair.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "MeshFixtures.h"
#include "kernel/BitArray.h"
#include "kernel/ParallelFor.h"
#include "mapping/Relaxation.h"

namespace {

// An n x n grid of unit squares in the XY plane, two counter-clockwise
// triangles each, and a texture layout copying x, y scaled by `scale`
// (vertex for vertex).
struct Grid {
    std::unique_ptr<TriMesh> mesh;
    std::unique_ptr<UVMesh> uvs;
};

// Vertices and squares run row by row from y = 0, and square (x, y) owns face 2 * (y * n + x) and
// the one after it. Tests that address vertices or faces by number rely on this order. There are
// (n + 1) * (n + 1) vertices and 2 * n * n faces.
Grid MakeGrid(int n, float scale) {
    std::vector<Point3f> v;
    std::vector<Point2f> t;
    std::vector<TriFace> f;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) {
            v.emplace_back(static_cast<float>(x), static_cast<float>(y), 0.0f);
            t.emplace_back(x * scale, y * scale);
        }
    auto at = [&](int x, int y) { return static_cast<uint32_t>(y * (n + 1) + x); };
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            f.push_back({{at(x, y), at(x + 1, y), at(x + 1, y + 1)}});
            f.push_back({{at(x, y), at(x + 1, y + 1), at(x, y + 1)}});
        }
    return Grid{std::unique_ptr<TriMesh>(mapfix::MakeMesh(v, f)),
                std::unique_ptr<UVMesh>(mapfix::MakeUVMesh(t, f))};
}

BitArray AllFaces(uint32_t n) {
    BitArray b(n);
    b.SetAll(1);
    return b;
}

// Returns twice the area, positive when the corners run counter-clockwise; the tests read only the
// sign.
float SignedArea(const UVMesh& uvs, uint32_t f) {
    const TriFace& t = uvs.tFaces[f];
    Point2f a = uvs.tVerts[t.v[0]], b = uvs.tVerts[t.v[1]], c = uvs.tVerts[t.v[2]];
    return (b - a).Cross(c - a);
}

Point2f Centroid(const UVMesh& uvs) {
    double x = 0, y = 0;
    for (uint32_t i = 0; i < uvs.numTVerts; ++i) {
        x += uvs.tVerts[i].x;
        y += uvs.tVerts[i].y;
    }
    return Point2f(static_cast<float>(x / uvs.numTVerts), static_cast<float>(y / uvs.numTVerts));
}

// The relaxation as first written, one pass over the faces at a time on
// one thread: the reference the pooled relaxation must match bit for bit.
uint32_t ReferenceRelax(UVMesh& uvs, const TriMesh& mesh, int iterations) {
    struct Face {
        TriFace t;
        float rest[3];
    };
    // Edge e joins these two corners, in the same order as e0, e1 and e2 below, so that rest[e]
    // belongs to edge[e].
    const int edge[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    auto area2 = [](const Point2f& a, const Point2f& b, const Point2f& c) { return (c - b).Cross(a - b); };
    const uint32_t nv = uvs.numTVerts;
    std::vector<Face> tf;
    double a3 = 0.0, a2 = 0.0;
    for (uint32_t f = 0; f < mesh.numFaces; ++f) {
        const TriFace& t = uvs.tFaces[f];
        const TriFace& m = mesh.faces[f];
        const Point3f e0 = mesh.verts[m.v[1]] - mesh.verts[m.v[0]],
                      e1 = mesh.verts[m.v[2]] - mesh.verts[m.v[1]],
                      e2 = mesh.verts[m.v[0]] - mesh.verts[m.v[2]];
        tf.push_back({t, {e0.Length(), e1.Length(), e2.Length()}});
        a3 += e0.Cross(e1).Length();
        const Point2f& t0 = uvs.tVerts[t.v[0]];
        // The absolute value keeps a mirrored face from cancelling the area of the others.
        a2 += std::fabs(static_cast<double>((uvs.tVerts[t.v[1]] - t0).Cross(uvs.tVerts[t.v[2]] - t0)));
    }
    // The root of the area ratio turns model lengths into texture lengths: a layout at half size
    // has a quarter of the area, so scale = sqrt(0.25) = 0.5. Both sums hold doubled areas, which
    // cancels in the ratio. The model area must be above zero.
    const float scale = static_cast<float>(std::sqrt((a2 * 0.5) / (a3 * 0.5)));
    for (Face& f : tf)
        for (float& r : f.rest) r *= scale;
    Point2f* pos = uvs.tVerts;
    double cx = 0, cy = 0;
    for (uint32_t k = 0; k < nv; ++k) cx += pos[k].x, cy += pos[k].y;
    const double c0x = cx / nv, c0y = cy / nv;
    std::vector<Point2f> vel(nv), force(nv), prev(nv);
    std::vector<float> before(tf.size());
    uint32_t repairs = 0;
    for (int it = 0; it < iterations; ++it) {
        // All forces are gathered from the positions before the step; moving a vertex here would
        // make later faces see a half-finished step. The face and edge order also fixes how the
        // float sums round, which the bit comparison depends on.
        for (size_t i = 0; i < tf.size(); ++i) {
            const TriFace& t = tf[i].t;
            before[i] = area2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]);
            for (int e = 0; e < 3; ++e) {
                const Point2f d = pos[t.v[edge[e][1]]] - pos[t.v[edge[e][0]]];
                const float len = std::sqrt(d.x * d.x + d.y * d.y);
                Point2f kd(0.0f, 0.0f);
                // Corners that coincide have no direction to push along, and dividing by a zero
                // length would spread NaN, so such an edge adds no force.
                if (len != 0.0f) {
                    // kd has length |len - rest| along the edge: with rest 1 and len 2, k = 0.5
                    // and kd is half of d. For a compressed edge k is negative, which turns the
                    // pull into a push.
                    const float k = 1.0f - tf[i].rest[e] / len;
                    kd = Point2f(k * d.x, k * d.y);
                }
                force[t.v[edge[e][0]]] += kd;
                force[t.v[edge[e][1]]] -= kd;
            }
        }
        for (uint32_t k = 0; k < nv; ++k) {
            prev[k] = pos[k];
            // From standstill, a force of 1 gives a velocity of 0.5 and a move of 0.025; the next
            // step keeps 0.6 of that velocity.
            vel[k] = vel[k] * 0.6f + force[k] * (10.0f * 0.05f);
            pos[k] += vel[k] * 0.05f;
            force[k] = Point2f(0.0f, 0.0f);
        }
        // Runs after all vertices have moved, and in face order, because a repair changes pos and
        // vel that later faces then read. Visiting the faces in another order can end with other
        // positions.
        for (size_t i = 0; i < tf.size(); ++i) {
            const TriFace& t = tf[i].t;
            uint32_t moved;
            // The product is negative when the area changed sign in this step. A face that had no
            // area before the step gives 0 and is left alone.
            if (before[i] * area2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]) < 0.0f &&
                RepairFold(t.v[0], t.v[1], t.v[2], prev.data(), pos, vel.data(), moved) ==
                    FoldRepair::kRepaired)
                ++repairs;
        }
    }
    cx = cy = 0;
    for (uint32_t k = 0; k < nv; ++k) cx += pos[k].x, cy += pos[k].y;
    // Spring forces come in equal and opposite pairs, but a repair moves one vertex alone, so the
    // mean can wander; this shift puts it back.
    const Point2f shift(static_cast<float>(c0x - cx / nv), static_cast<float>(c0y - cy / nv));
    for (uint32_t k = 0; k < nv; ++k) pos[k] += shift;
    return repairs;
}

// A crumpled layout with many folds, corners shared within faces and more
// faces than one chunk of the pool: the same bits and the same number of
// repairs as the reference, at every thread count.
TEST(Relaxation, ThePoolGivesTheBitsOfOnePassOverTheFaces) {
    Grid ref = MakeGrid(140, 0.01f);  // 39200 faces: more than one block of the pool's split
    uint32_t seed = 7;
    for (uint32_t i = 0; i < ref.uvs->numTVerts; ++i) {
        seed = seed * 1664525u + 1013904223u;
        ref.uvs->tVerts[i].x += static_cast<float>(seed >> 8) / 16777216.0f * 0.03f;
        seed = seed * 1664525u + 1013904223u;
        ref.uvs->tVerts[i].y += static_cast<float>(seed >> 8) / 16777216.0f * 0.03f;
    }
    // Two faces whose corners share a texture vertex.
    ref.uvs->tFaces[100].v[1] = ref.uvs->tFaces[100].v[0];
    ref.uvs->tFaces[35001].v[2] = ref.uvs->tFaces[35001].v[1];
    const UVMesh start(*ref.uvs);
    const uint32_t want = ReferenceRelax(*ref.uvs, *ref.mesh, 40);
    ASSERT_GT(want, 0u) << "the layout should fold";
    for (uint32_t threads : {1u, 2u, 5u, 0u}) {
        SetWorkerThreadCount(threads);
        UVMesh uvs(start);
        uint32_t repairs = 0;
        RelaxOptions options;
        options.iterations = 40;
        options.foldsRepaired = &repairs;
        ASSERT_TRUE(RelaxUVMesh(uvs, *ref.mesh, AllFaces(ref.mesh->numFaces), options));
        EXPECT_EQ(repairs, want) << threads << " threads";
        EXPECT_EQ(std::memcmp(uvs.tVerts, ref.uvs->tVerts, sizeof(Point2f) * uvs.numTVerts), 0)
            << threads << " threads";
    }
    // A set with holes, so that some texture vertices take no part, and the
    // faces in shuffled order, so that nearly every vertex is shared between
    // blocks: the pool against the one-thread pass.
    BitArray some = AllFaces(ref.mesh->numFaces);
    for (uint32_t f = 0; f < ref.mesh->numFaces; f += 7) some.Set(f, 0);
    some.SetRange(12000, 3000, 0);
    std::unique_ptr<TriMesh> shuffled(new TriMesh(*ref.mesh));
    UVMesh shuffledStart(start);
    for (uint32_t f = ref.mesh->numFaces - 1; f > 0; --f) {
        seed = seed * 1664525u + 1013904223u;
        const uint32_t g = (seed >> 8) % (f + 1);
        std::swap(shuffled->faces[f], shuffled->faces[g]);
        std::swap(shuffledStart.tFaces[f], shuffledStart.tFaces[g]);
    }
    struct Case {
        const char* what;
        const TriMesh& mesh;
        const UVMesh& start;
        const BitArray& faces;
    };
    const BitArray all = AllFaces(ref.mesh->numFaces);
    const Case cases[] = {{"some faces", *ref.mesh, start, some},
                          {"shuffled faces", *shuffled, shuffledStart, all}};
    RelaxOptions options;
    options.iterations = 12;
    for (const Case& c : cases) {
        UVMesh oneThread(c.start);
        SetWorkerThreadCount(1);
        ASSERT_TRUE(RelaxUVMesh(oneThread, c.mesh, c.faces, options)) << c.what;
        for (uint32_t threads : {2u, 0u}) {
            SetWorkerThreadCount(threads);
            UVMesh uvs(c.start);
            ASSERT_TRUE(RelaxUVMesh(uvs, c.mesh, c.faces, options));
            EXPECT_EQ(std::memcmp(uvs.tVerts, oneThread.tVerts, sizeof(Point2f) * uvs.numTVerts), 0)
                << threads << " threads, " << c.what;
        }
    }
    SetWorkerThreadCount(0);
}

TEST(Relaxation, AConformalLayoutStaysWhereItIs) {
    // Texture triangles are the model's at half size: every spring is at its
    // scaled rest length already.
    Grid g = MakeGrid(4, 0.5f);
    UVMesh before(*g.uvs);
    ASSERT_TRUE(RelaxUVMesh(*g.uvs, *g.mesh, AllFaces(g.mesh->numFaces)));
    for (uint32_t i = 0; i < g.uvs->numTVerts; ++i) {
        EXPECT_NEAR(g.uvs->tVerts[i].x, before.tVerts[i].x, 1e-5f);
        EXPECT_NEAR(g.uvs->tVerts[i].y, before.tVerts[i].y, 1e-5f);
    }
}

TEST(Relaxation, FoldRepairKeepsSquashedTrianglesFromTurningOver) {
    // A 2 x 2 grid whose layout is squashed to a thin strip: the springs
    // throw vertices through opposite edges, and the repair reflects them
    // back. Without the repair four triangles end up mirrored.
    const Point2f layout[] = {
        {0.0347772241f, 0.00292038079f}, {0.223136023f, 0.00312602031f}, {0.508907378f, -0.00159937912f},
        {0.0364601687f, 0.0110387523f},  {0.257296652f, 0.0246828347f},  {0.477510065f, 0.0248950347f},
        {-0.0221219398f, 0.0246882662f}, {0.203347474f, 0.0252092015f},  {0.54211694f, 0.0260261856f}};
    Grid with = MakeGrid(2, 0.25f), without = MakeGrid(2, 0.25f);
    for (uint32_t i = 0; i < 9; ++i) with.uvs->tVerts[i] = without.uvs->tVerts[i] = layout[i];
    for (uint32_t f = 0; f < 8; ++f) ASSERT_GT(SignedArea(*with.uvs, f), 0.0f);
    const Point2f c0 = Centroid(*with.uvs);

    uint32_t repairs = 0;
    RelaxOptions on;
    on.foldsRepaired = &repairs;
    ASSERT_TRUE(RelaxUVMesh(*with.uvs, *with.mesh, AllFaces(8), on));
    EXPECT_GT(repairs, 0u);
    for (uint32_t f = 0; f < 8; ++f) EXPECT_GT(SignedArea(*with.uvs, f), 0.0f) << f;
    const Point2f c1 = Centroid(*with.uvs);
    EXPECT_NEAR(c1.x, c0.x, 1e-6f);
    EXPECT_NEAR(c1.y, c0.y, 1e-6f);

    RelaxOptions off;
    off.foldRepair = false;
    ASSERT_TRUE(RelaxUVMesh(*without.uvs, *without.mesh, AllFaces(8), off));
    uint32_t mirrored = 0;
    // This is the control run: with the repair off the same layout must turn faces over, or the
    // first half could pass without needing the repair.
    for (uint32_t f = 0; f < 8; ++f) mirrored += SignedArea(*without.uvs, f) < 0.0f;
    EXPECT_GT(mirrored, 0u);
}

TEST(Relaxation, OnlyTheFacesOfTheSetMoveAndTheResultRepeats) {
    Grid a = MakeGrid(6, 0.1f), b = MakeGrid(6, 0.1f);
    for (Grid* g : {&a, &b})
        for (uint32_t i = 0; i < g->uvs->numTVerts; ++i)
            g->uvs->tVerts[i].x += 0.02f * std::sin(i * 1.7f);  // a distorted layout
    BitArray faces(a.mesh->numFaces);
    // Each row has 6 squares of 2 faces, so two rows are faces 0 to 23.
    faces.SetRange(0, 24, 1);  // the two bottom rows of squares
    UVMesh before(*a.uvs);
    ASSERT_TRUE(RelaxUVMesh(*a.uvs, *a.mesh, faces));
    ASSERT_TRUE(RelaxUVMesh(*b.uvs, *b.mesh, faces));
    EXPECT_EQ(std::memcmp(a.uvs->tVerts, b.uvs->tVerts, sizeof(Point2f) * a.uvs->numTVerts), 0);
    // Vertices of rows 3 and above belong to no face of the set.
    uint32_t changedBelow = 0;
    for (uint32_t i = 0; i < a.uvs->numTVerts; ++i) {
        // Two rows of squares touch three rows of 7 vertices, indices 0 to 20.
        bool inSet = i < 3 * 7;
        if (!inSet) {
            EXPECT_EQ(a.uvs->tVerts[i], before.tVerts[i]) << i;
        } else {
            changedBelow += a.uvs->tVerts[i] != before.tVerts[i];
        }
    }
    // Guards against a relaxation that moves nothing, which would pass the checks above.
    EXPECT_GT(changedBelow, 0u);
}

TEST(Relaxation, DegenerateInputLeavesTheLayoutAlone) {
    struct Case {
        const char* what;
        bool flatModel, flatTexture, emptySet;
    };
    const Case cases[] = {{"model of zero area", true, false, false},
                          {"texture of zero area", false, true, false},
                          {"no face in the set", false, false, true}};
    for (const Case& c : cases) {
        Grid g = MakeGrid(3, 0.3f);
        // With y at 0 the whole model lies on the X axis. Its area is the divisor in the
        // rest-length scale, so no usable scale exists.
        if (c.flatModel)
            for (uint32_t i = 0; i < g.mesh->numVerts; ++i) g.mesh->verts[i].y = 0.0f;
        if (c.flatTexture)
            for (uint32_t i = 0; i < g.uvs->numTVerts; ++i) g.uvs->tVerts[i].y = 0.5f;
        UVMesh before(*g.uvs);
        BitArray faces = AllFaces(g.mesh->numFaces);
        if (c.emptySet) faces.SetAll(0);
        EXPECT_FALSE(RelaxUVMesh(*g.uvs, *g.mesh, faces)) << c.what;
        EXPECT_EQ(std::memcmp(g.uvs->tVerts, before.tVerts, sizeof(Point2f) * before.numTVerts), 0) << c.what;
    }
}

TEST(Relaxation, FoldRepairReflectsTheVertexThatCrossed) {
    // Corners a = 0, b = 1, c = 2; one vertex moved through the opposite
    // edge during the step and comes back mirrored across it.
    struct Case {
        const char* what;
        Point2f prev[3], pos[3];
        FoldRepair result;
        uint32_t moved;
        Point2f movedTo;
    };
    // Halfway through the step in the first row c is at (0.5, 0), on the line a-b and between its
    // ends, so c is the corner reflected, from y = -1 to 1. In the fourth row the three corners
    // meet on x = 0, a line parallel to v, and the expected result is kSkipped with the positions
    // unchanged.
    const Case cases[] = {
        {"c crosses a-b",
         {{0, 0}, {1, 0}, {0.5f, 1}},
         {{0, 0}, {1, 0}, {0.5f, -1}},
         FoldRepair::kRepaired,
         2,
         {0.5f, 1}},
        {"a crosses b-c",
         {{0.5f, 1}, {0, 0}, {1, 0}},
         {{0.5f, -1}, {0, 0}, {1, 0}},
         FoldRepair::kRepaired,
         0,
         {0.5f, 1}},
        {"b crosses c-a",
         {{0, 0}, {0.5f, -1}, {1, 0}},
         {{0, 0}, {0.5f, 1}, {1, 0}},
         FoldRepair::kRepaired,
         1,
         {0.5f, -1}},
        {"collapse line parallel to v",
         {{0, 0}, {0, 1}, {-1, 0.5f}},
         {{0, 0}, {0, 1}, {1, 0.5f}},
         FoldRepair::kSkipped,
         0,
         {}},
        {"no flip",
         {{0, 0}, {1, 0}, {0.5f, 1}},
         {{0, 0}, {1, 0}, {0.5f, 0.2f}},
         FoldRepair::kNotFlipped,
         0,
         {}},
    };
    for (const Case& c : cases) {
        Point2f pos[3] = {c.pos[0], c.pos[1], c.pos[2]};
        Point2f vel[3] = {{0, 0}, {0, 0}, {0, 0}};
        uint32_t moved = 99;
        FoldRepair r = RepairFold(0, 1, 2, c.prev, pos, vel, moved);
        EXPECT_EQ(r, c.result) << c.what;
        if (r == FoldRepair::kRepaired) {
            EXPECT_EQ(moved, c.moved) << c.what;
            EXPECT_NEAR(pos[moved].x, c.movedTo.x, 1e-6f) << c.what;
            EXPECT_NEAR(pos[moved].y, c.movedTo.y, 1e-6f) << c.what;
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(pos[k], c.pos[k]) << c.what;
        }
    }
}

TEST(Relaxation, FoldRepairTurnsAVelocityThatDrivesTheVertexBack) {
    // c moving down through a-b at speed 20: the reflection turns the
    // velocity up, and the displacement (0, 2) is added to it.
    const Point2f prev[3] = {{0, 0}, {1, 0}, {0.5f, 1}};
    Point2f pos[3] = {{0, 0}, {1, 0}, {0.5f, -1}};
    Point2f vel[3] = {{0, 0}, {0, 0}, {0, -20}};
    uint32_t moved = 0;
    // The mirror line is y = 0: the velocity -20 becomes 20, the vertex goes from y = -1 to 1, and
    // 20 + 2 = 22.
    ASSERT_EQ(RepairFold(0, 1, 2, prev, pos, vel, moved), FoldRepair::kRepaired);
    EXPECT_NEAR(vel[2].x, 0.0f, 1e-6f);
    EXPECT_NEAR(vel[2].y, 22.0f, 1e-5f);
}

}  // namespace
