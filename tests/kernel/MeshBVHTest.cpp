#include "kernel/MeshBVH.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "common/Fixtures.h"
#include "kernel/TriMesh.h"

namespace {

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

Point3f RandomPoint(std::mt19937& rng, float lo, float hi) {
    std::uniform_real_distribution<float> d(lo, hi);
    float x = d(rng), y = d(rng), z = d(rng);
    return {x, y, z};
}

// Triangles of random size and orientation, some crossing each other.
TriMesh* Soup(std::mt19937& rng, uint32_t n) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    std::uniform_real_distribution<float> size(0.02f, 0.4f);
    for (uint32_t i = 0; i < n; ++i) {
        Point3f c = RandomPoint(rng, -1, 1);
        float s = size(rng);
        for (int k = 0; k < 3; ++k) v.push_back(c + RandomPoint(rng, -s, s));
        f.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    }
    return fixtures::MakeMesh(v, f);
}

// A flat grid of n x n squares of side 0.25 in z = 0, each split along a
// diagonal; coordinates are exact, so rays and points above edges and
// vertices produce exact ties between faces.
TriMesh* Grid(uint32_t n) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) v.push_back({0.25f * float(i), 0.25f * float(j), 0});
    for (uint32_t j = 0; j < n; ++j) {
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 2, d = a + n + 1;
            f.push_back({{a, b, c}});
            f.push_back({{a, c, d}});
        }
    }
    return fixtures::MakeMesh(v, f);
}

// A latitude-longitude sphere of radius 1: the pole caps hold thin faces.
TriMesh* Sphere(uint32_t rings, uint32_t segments) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    const double pi = 3.14159265358979323846;
    for (uint32_t r = 0; r <= rings; ++r) {
        double th = pi * r / rings;
        for (uint32_t s = 0; s < segments; ++s) {
            double ph = 2 * pi * s / segments;
            v.push_back({float(std::sin(th) * std::cos(ph)), float(std::sin(th) * std::sin(ph)),
                         float(std::cos(th))});
        }
    }
    for (uint32_t r = 0; r < rings; ++r) {
        for (uint32_t s = 0; s < segments; ++s) {
            uint32_t a = r * segments + s, b = r * segments + (s + 1) % segments;
            uint32_t c = a + segments, d = b + segments;
            f.push_back({{a, c, d}});  // degenerate at the first ring (a, b coincide at the pole)
            f.push_back({{a, d, b}});
        }
    }
    return fixtures::MakeMesh(v, f);
}

// Compares the tree with the plain scan over one set of queries.
void ExpectSameAnswers(TriMesh& mesh, const std::vector<Point3f>& origins, const std::vector<Point3f>& dirs,
                       const std::vector<Point3f>& points) {
    mesh.CalcFaceNormals(0);
    MeshBVH bvh;
    bvh.Build(mesh);
    ASSERT_TRUE(bvh.IsBuiltFor(mesh));
    int hits = 0;
    for (size_t i = 0; i < origins.size(); ++i) {
        for (uint8_t twoSided = 0; twoSided < 2; ++twoSided) {
            uint32_t fa = 0xDEAD, fb = 0xBEEF;
            float ta = -7, tb = -9;
            bool ha = bvh.IntersectRay(mesh, origins[i], dirs[i], fa, ta, twoSided);
            bool hb = mesh.IntersectRayLinear(origins[i], dirs[i], fb, tb, twoSided);
            ASSERT_EQ(ha, hb) << "ray " << i << " two-sided " << int(twoSided);
            if (ha) {
                ++hits;
                ASSERT_EQ(fa, fb) << "ray " << i;
                ASSERT_EQ(Bits(ta), Bits(tb)) << "ray " << i;
            }
        }
    }
    for (size_t i = 0; i < points.size(); ++i) {
        for (uint8_t hidden = 0; hidden < 2; ++hidden) {
            uint32_t fa = 0xDEAD, fb = 0xBEEF;
            Point3f wa, wb;
            float da = bvh.FindNearFace(mesh, points[i], fa, wa, hidden);
            float db = mesh.FindNearFaceLinear(points[i], fb, wb, hidden);
            ASSERT_EQ(Bits(da), Bits(db)) << "point " << i;
            if (db >= 0) {
                ASSERT_EQ(fa, fb) << "point " << i;
                ASSERT_EQ(Bits(wa.x), Bits(wb.x)) << "point " << i;
                ASSERT_EQ(Bits(wa.y), Bits(wb.y)) << "point " << i;
                ASSERT_EQ(Bits(wa.z), Bits(wb.z)) << "point " << i;
            }
        }
    }
    // The queries must actually exercise hits, or the comparison says little.
    if (!origins.empty()) {
        EXPECT_GT(hits, 0);
    }
}

void RandomRays(std::mt19937& rng, uint32_t n, float radius, float target, std::vector<Point3f>& origins,
                std::vector<Point3f>& dirs) {
    for (uint32_t i = 0; i < n; ++i) {
        Point3f o = RandomPoint(rng, -radius, radius);
        Point3f at = RandomPoint(rng, -target, target);
        origins.push_back(o);
        dirs.push_back(at - o);
    }
}

void HideSome(TriMesh& m, std::mt19937& rng) {
    for (uint32_t i = 0; i < m.numFaces; ++i)
        if (rng() % 7 == 0) m.faceHidden.Set(i);
}

TEST(MeshBVH, RandomSoupMatchesScan) {
    std::mt19937 rng(1234);
    std::unique_ptr<TriMesh> m(Soup(rng, 1500));
    HideSome(*m, rng);
    std::vector<Point3f> o, d, p;
    RandomRays(rng, 250, 3, 1, o, d);
    for (int i = 0; i < 250; ++i) p.push_back(RandomPoint(rng, -1.5f, 1.5f));
    ExpectSameAnswers(*m, o, d, p);
}

TEST(MeshBVH, GridTiesOnEdgesAndVerticesMatchScan) {
    std::mt19937 rng(99);
    std::unique_ptr<TriMesh> m(Grid(16));
    std::vector<Point3f> o, d, p;
    std::uniform_int_distribution<int> cell(0, 64);
    for (int i = 0; i < 200; ++i) {
        // On grid lines, diagonals and vertices, straight down and slanted.
        float x = 0.0625f * float(cell(rng)), y = 0.0625f * float(cell(rng));
        if (i % 3 == 0) y = x;
        o.push_back({x, y, 2});
        d.push_back(i % 2 == 0 ? Point3f(0, 0, -1) : Point3f(0.25f, -0.5f, -1));
        p.push_back({x, y, i % 4 == 0 ? 0.0f : 0.75f});
        p.push_back({x - 11.0f, y, 0.5f});  // beside the grid: ties between edge faces
    }
    ExpectSameAnswers(*m, o, d, p);
    HideSome(*m, rng);
    ExpectSameAnswers(*m, o, d, p);
}

TEST(MeshBVH, SphereWithPoleSliversMatchesScan) {
    std::mt19937 rng(7);
    std::unique_ptr<TriMesh> m(Sphere(30, 40));
    HideSome(*m, rng);
    std::vector<Point3f> o, d, p;
    RandomRays(rng, 200, 4, 0.9f, o, d);
    // Rays from inside, and points near the surface, far away and at the
    // centre (where every face is nearly equally near).
    for (int i = 0; i < 50; ++i) {
        o.push_back({0, 0, 0});
        d.push_back(RandomPoint(rng, -1, 1));
    }
    for (int i = 0; i < 200; ++i) {
        Point3f q = RandomPoint(rng, -1, 1);
        float len = q.Length();
        if (len > 0) p.push_back(q * ((0.9f + 0.2f * float(i % 5) / 4) / len));
    }
    p.push_back({0, 0, 0});
    p.push_back({0, 0, 1.5f});
    p.push_back({100, -200, 50});
    ExpectSameAnswers(*m, o, d, p);
}

TEST(MeshBVH, ThinAndCollapsedFacesMatchScan) {
    // Needles, slivers and faces of zero area, kept out of the tree or bounded
    // by their edges.
    std::mt19937 rng(5);
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (uint32_t i = 0; i < 600; ++i) {
        Point3f a = RandomPoint(rng, -1, 1), b = a + RandomPoint(rng, -0.3f, 0.3f);
        Point3f c;
        switch (i % 4) {
            case 0:
                c = (a + b) * 0.5f;
                break;  // collinear
            case 1:
                c = a;
                break;  // repeated corner
            case 2:
                c = (a + b) * 0.5f + Point3f(1e-6f, -1e-6f, 1e-6f);
                break;  // sliver
            default:
                c = a + RandomPoint(rng, -0.3f, 0.3f);
                break;
        }
        v.push_back(a), v.push_back(b), v.push_back(c);
        f.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    }
    std::unique_ptr<TriMesh> m(fixtures::MakeMesh(v, f));
    std::vector<Point3f> o, d, p;
    RandomRays(rng, 300, 3, 1, o, d);
    for (int i = 0; i < 300; ++i) p.push_back(RandomPoint(rng, -1.2f, 1.2f));
    ExpectSameAnswers(*m, o, d, p);
}

TEST(MeshBVH, FacesSharingOneCentreMatchScan) {
    // Copies of one face and faces collapsed onto one point have boxes with
    // the same centre; a group of them too large for one leaf cannot be split
    // by position.
    std::unique_ptr<TriMesh> grid(Grid(16));
    std::vector<Point3f> v(grid->verts, grid->verts + grid->numVerts);
    std::vector<TriFace> f(grid->faces, grid->faces + grid->numFaces);
    for (uint32_t copies : {5u, 7u}) {
        std::vector<Point3f> vc = v;
        std::vector<TriFace> fc = f;
        for (uint32_t i = 0; i < copies; ++i) fc.push_back(fc[37]);
        const uint32_t point = static_cast<uint32_t>(vc.size());
        vc.push_back({1.3f, 2.1f, 0.4f});
        for (uint32_t i = 0; i < copies; ++i) fc.push_back({{point, point, point}});
        std::unique_ptr<TriMesh> m(fixtures::MakeMesh(vc, fc));
        std::vector<Point3f> o, d, p;
        for (int i = 0; i < 65; ++i) {
            float x = 0.0625f * float(i);
            o.push_back({x, 4.0f - x, 2});
            d.push_back({0.01f, -0.02f, -1});
            p.push_back({x, x * 0.5f, 0.3f});
        }
        p.push_back({1.3f, 2.1f, 0.4f});
        ExpectSameAnswers(*m, o, d, p);
    }
}

TEST(MeshBVH, StaleNormalsAndFarQueriesMatchScan) {
    // Face normals that no longer belong to their corners (moved in place
    // without rebuilding) still give the scan's answers.
    std::mt19937 rng(11);
    std::unique_ptr<TriMesh> m(Soup(rng, 800));
    m->CalcFaceNormals(0);
    for (uint32_t i = 0; i < m->numVerts; i += 5) m->verts[i] = m->verts[i] + RandomPoint(rng, -0.2f, 0.2f);
    m->MeshChanged();
    std::vector<Point3f> o, d, p;
    RandomRays(rng, 300, 50, 1, o, d);
    for (int i = 0; i < 300; ++i) p.push_back(RandomPoint(rng, -30, 30));
    ExpectSameAnswers(*m, o, d, p);
}

TEST(MeshBVH, NonFiniteMeshIsNotIndexedButAnswers) {
    std::mt19937 rng(3);
    std::unique_ptr<TriMesh> m(Soup(rng, 300));
    m->verts[7].y = std::numeric_limits<float>::quiet_NaN();
    m->CalcFaceNormals(0);
    MeshBVH bvh;
    bvh.Build(*m);
    EXPECT_FALSE(bvh.IsIndexed());
    uint32_t fa, fb;
    float ta, tb;
    Point3f origin(0, 0, 3), dir(0.01f, 0.02f, -1);
    bool ha = bvh.IntersectRay(*m, origin, dir, fa, ta, 1);
    ASSERT_EQ(ha, m->IntersectRayLinear(origin, dir, fb, tb, 1));
    if (ha) {
        EXPECT_EQ(fa, fb);
    }
}

TEST(MeshBVH, MeshRebuildsItsTreeAfterChanges) {
    // Large enough for TriMesh to use its tree.
    std::unique_ptr<TriMesh> m(Grid(20));
    uint32_t face;
    float t;
    ASSERT_TRUE(m->IntersectRay({1.1f, 1.3f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_FLOAT_EQ(t, 1.0f);

    // Moved as a whole: the answer follows the mesh.
    m->XformMesh(TransMatrix(Point3f(0, 0, 0.5f)));
    ASSERT_TRUE(m->IntersectRay({1.1f, 1.3f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_FLOAT_EQ(t, 0.5f);

    // Edited in place and announced.
    for (uint32_t i = 0; i < m->numVerts; ++i) m->verts[i].z = -1;
    m->CalcFaceNormals(1);
    m->MeshChanged();
    ASSERT_TRUE(m->IntersectRay({1.1f, 1.3f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_FLOAT_EQ(t, 2.0f);
    Point3f w;
    uint32_t nf, lf;
    Point3f lw;
    EXPECT_EQ(m->FindNearFace({1.1f, 1.3f, 1}, nf, w, 0), m->FindNearFaceLinear({1.1f, 1.3f, 1}, lf, lw, 0));
    EXPECT_EQ(nf, lf);

    // Replacing an array is noticed without an announcement.
    TriMesh copy(*m);
    EXPECT_TRUE(copy.IntersectRay({1.1f, 1.3f, 1}, {0, 0, -1}, face, t, 0));
    EXPECT_FLOAT_EQ(t, 2.0f);
}

TEST(MeshBVH, ConcurrentFirstQueriesPrepareOnce) {
    // A fresh mesh without face normals, queried from several threads at once:
    // one prepares normals and tree, all get the scan's answers.
    std::mt19937 rng(21);
    std::unique_ptr<TriMesh> reference(Soup(rng, 2000));
    std::vector<Point3f> points;
    for (int i = 0; i < 64; ++i) points.push_back(RandomPoint(rng, -1.2f, 1.2f));
    std::vector<uint32_t> expected(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        Point3f w;
        reference->FindNearFaceLinear(points[i], expected[i], w, 0);
    }
    TriMesh fresh(*reference);
    MeshFree(fresh.faceNormals);
    fresh.faceNormals = nullptr;
    std::vector<int> wrong(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (size_t i = 0; i < points.size(); ++i) {
                uint32_t face = 0;
                Point3f w;
                fresh.FindNearFace(points[i], face, w, 0);
                wrong[t] += face != expected[i] ? 1 : 0;
            }
        });
    }
    for (std::thread& th : threads) th.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
}

}  // namespace
