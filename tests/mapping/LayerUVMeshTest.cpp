// The layer UV mesh: texture vertices grouped by model vertex, shared where
// coordinates agree bit for bit, in linear time.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "MeshFixtures.h"
#include "kernel/ParallelFor.h"
#include "mapping/LayerUVMesh.h"

namespace {

// The build as a plain insertion into per-vertex slot ranges: slot ranges
// start[k] .. start[k + 1] - 1, a miss inserted at the end of its range and
// every later range moved up by one. Quadratic; small meshes only.
std::unique_ptr<UVMesh> ReferenceBuild(const TriMesh& mesh, const Point2f* corners) {
    const uint32_t nv = mesh.numVerts, nf = mesh.numFaces;
    std::vector<Point2f> slots(nv);
    std::vector<uint32_t> start(nv + 1), offsets(3 * nf);
    std::vector<uint8_t> seen(nv, 0);
    for (uint32_t k = 0; k <= nv; ++k) start[k] = k;
    for (uint32_t f = 0; f < nf; ++f)
        for (int c = 0; c < 3; ++c) {
            uint32_t k = mesh.faces[f].v[c];
            Point2f uv = corners[3 * f + c];
            if (!seen[k]) {
                seen[k] = 1;
                slots[start[k]] = uv;
                offsets[3 * f + c] = 0;
                continue;
            }
            uint32_t hit = UINT32_MAX;
            for (uint32_t s = start[k]; s < start[k + 1]; ++s)
                if (slots[s].x == uv.x && slots[s].y == uv.y) {
                    hit = s - start[k];
                    break;
                }
            if (hit == UINT32_MAX) {
                hit = start[k + 1] - start[k];
                slots.insert(slots.begin() + start[k + 1], uv);
                for (uint32_t j = k + 1; j <= nv; ++j) ++start[j];
            }
            offsets[3 * f + c] = hit;
        }
    std::vector<TriFace> tf(nf);
    for (uint32_t f = 0; f < nf; ++f)
        for (int c = 0; c < 3; ++c) tf[f].v[c] = start[mesh.faces[f].v[c]] + offsets[3 * f + c];
    for (uint32_t k = 0; k < nv; ++k)
        if (!seen[k]) slots[start[k]] = Point2f(0.0f, 0.0f);
    return std::unique_ptr<UVMesh>(mapfix::MakeUVMesh(slots, tf));
}

void ExpectSameBits(const UVMesh& a, const UVMesh& b) {
    ASSERT_EQ(a.numTVerts, b.numTVerts);
    ASSERT_EQ(a.numTFaces, b.numTFaces);
    EXPECT_EQ(std::memcmp(a.tVerts, b.tVerts, sizeof(Point2f) * a.numTVerts), 0);
    EXPECT_EQ(std::memcmp(a.tFaces, b.tFaces, sizeof(TriFace) * a.numTFaces), 0);
}

TEST(LayerUVMesh, SplitsAVertexOnlyWhereItsCoordinatesDiffer) {
    // Two triangles share the edge 1-2; vertex 2 gets a different u in the
    // second face (a seam), vertex 3 is not used by any face.
    std::unique_ptr<TriMesh> mesh(mapfix::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}, {1, 1, 0}},
                                                   {{{0, 1, 2}}, {{1, 4, 2}}}));
    const Point2f corners[] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f},
                               {0.9f, 0.1f}, {0.9f, 0.9f}, {1.1f, 0.9f}};
    std::unique_ptr<UVMesh> uvs(BuildUVMeshFromCorners(*mesh, corners));
    // Groups: v0 {0.1,0.1}, v1 {0.9,0.1}, v2 {0.1,0.9},{1.1,0.9}, v3 unused, v4.
    const Point2f expectVerts[] = {{0.1f, 0.1f}, {0.9f, 0.1f}, {0.1f, 0.9f},
                                   {1.1f, 0.9f}, {0, 0},       {0.9f, 0.9f}};
    ASSERT_EQ(uvs->numTVerts, 6u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(uvs->tVerts[i], expectVerts[i]) << i;
    ASSERT_EQ(uvs->numTFaces, 2u);
    const uint32_t expectFaces[2][3] = {{0, 1, 2}, {1, 5, 3}};
    for (int f = 0; f < 2; ++f)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(uvs->tFaces[f].v[c], expectFaces[f][c]);
}

TEST(LayerUVMesh, MatchesTheInsertionBuildOnRandomMeshes) {
    std::mt19937 rng(7);
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        std::unique_ptr<TriMesh> mesh(mapfix::RandomMesh(seed, 40, 120));
        // Coordinates drawn from a small set so that corners of one vertex
        // often agree and sometimes differ, with a signed zero and a NaN.
        const Point2f pool[] = {{0, 0}, {-0.0f, 0},     {0.5f, 0.5f},
                                {1, 0}, {0.25f, 0.75f}, {std::numeric_limits<float>::quiet_NaN(), 0.5f}};
        std::uniform_int_distribution<int> pick(0, 5), nanChance(0, 40);
        std::vector<Point2f> corners(3 * mesh->numFaces);
        for (uint32_t i = 0; i < corners.size(); ++i) {
            int p = pick(rng);
            if (p == 5 && nanChance(rng) != 0) p = 2;
            corners[i] = pool[p];
            corners[i].y += static_cast<float>(mesh->faces[i / 3].v[i % 3] % 3) * 0.125f;
        }
        std::unique_ptr<UVMesh> got(BuildUVMeshFromCorners(*mesh, corners.data()));
        std::unique_ptr<UVMesh> want(ReferenceBuild(*mesh, corners.data()));
        ASSERT_TRUE(got->CheckMesh());
        ExpectSameBits(*got, *want);
    }
}

// Enough faces for the grouping to run on the pool, in random order, so that
// a vertex's first and second coordinates lie in chunks of different
// threads; corners with one to four distinct coordinates per vertex, signed
// zeros that compare equal and NaNs that never do. Every thread count gives
// the bits of the one-thread build.
TEST(LayerUVMesh, ThePoolGroupsTheCornersAsOnePassDoes) {
    std::unique_ptr<TriMesh> mesh(mapfix::RandomMesh(11, 30000, 90000));
    std::mt19937 rng(5);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<Point2f> corners(3 * mesh->numFaces);
    for (uint32_t i = 0; i < corners.size(); ++i) {
        const uint32_t k = mesh->faces[i / 3].v[i % 3];
        const float u = static_cast<float>(k % 97) / 97.0f;
        const int r = pick(rng);
        corners[i] = r < 70   ? Point2f(u, 0.5f)                  // the usual coordinate
                     : r < 85 ? Point2f(u + 1.0f, 0.5f)           // across a seam
                     : r < 93 ? Point2f(u, 0.25f)                 // a third
                     : r < 96 ? Point2f(k % 2 ? 0.0f : -0.0f, 1)  // zeros of either sign
                     : r < 98 ? Point2f(u, 0.75f)                 // a fourth
                              : Point2f(nan, u);
    }
    SetWorkerThreadCount(1);
    std::unique_ptr<UVMesh> want(BuildUVMeshFromCorners(*mesh, corners.data()));
    for (uint32_t threads : {2u, 5u, 0u}) {
        SetWorkerThreadCount(threads);
        std::unique_ptr<UVMesh> got(BuildUVMeshFromCorners(*mesh, corners.data()));
        SCOPED_TRACE(threads);
        ExpectSameBits(*got, *want);
    }
    SetWorkerThreadCount(0);
}

TEST(LayerUVMesh, NaNCornersOfAFanCentreEachGetTheirOwnTextureVertex) {
    // Eight faces around vertex 0; its corners cycle through two numbers and
    // NaN, so NaN corners come after the vertex's first two coordinates.
    std::vector<Point3f> v(10);
    std::vector<TriFace> f;
    for (uint32_t i = 0; i < 8; ++i) f.push_back({{0, i + 1, i + 2}});
    std::unique_ptr<TriMesh> mesh(mapfix::MakeMesh(v, f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Point2f centre[] = {{0.1f, 0.1f}, {0.2f, 0.2f}, {nan, 0.5f}, {0.1f, 0.1f},
                              {0.3f, nan},  {0.3f, 0.3f}, {nan, 0.5f}, {0.3f, 0.3f}};
    std::vector<Point2f> corners;
    for (uint32_t i = 0; i < 8; ++i) {
        corners.push_back(centre[i]);
        corners.emplace_back(0.5f, i * 0.1f);
        corners.emplace_back(0.5f, (i + 1) * 0.1f);
    }
    std::unique_ptr<UVMesh> got(BuildUVMeshFromCorners(*mesh, corners.data()));
    ExpectSameBits(*got, *ReferenceBuild(*mesh, corners.data()));
    // Vertex 0: three distinct numbers and three NaN corners.
    EXPECT_EQ(got->numTVerts, 6u + 9u);
}

TEST(LayerUVMesh, ASeamOnEveryFaceCostsOneTextureVertexPerDistinctCoordinate) {
    // Every corner of every face maps to one of two coordinates per vertex,
    // alternating by face: each vertex gets exactly two texture vertices.
    std::unique_ptr<TriMesh> mesh(mapfix::RandomMesh(3, 1000, 20000));
    std::vector<Point2f> corners(3 * mesh->numFaces);
    std::vector<uint8_t> used(mesh->numVerts, 0), flipSeen(mesh->numVerts * 2, 0);
    for (uint32_t f = 0; f < mesh->numFaces; ++f)
        for (int c = 0; c < 3; ++c) {
            uint32_t k = mesh->faces[f].v[c];
            corners[3 * f + c] = Point2f(k * 0.001f + (f & 1), 0.5f);
            used[k] = 1;
            flipSeen[2 * k + (f & 1)] = 1;
        }
    uint32_t expected = 0;
    for (uint32_t k = 0; k < mesh->numVerts; ++k)
        expected += used[k] ? flipSeen[2 * k] + flipSeen[2 * k + 1] : 1;
    std::unique_ptr<UVMesh> uvs(BuildUVMeshFromCorners(*mesh, corners.data()));
    EXPECT_EQ(uvs->numTVerts, expected);
    for (uint32_t f = 0; f < mesh->numFaces; ++f)
        for (int c = 0; c < 3; ++c) ASSERT_EQ(uvs->tVerts[uvs->tFaces[f].v[c]], corners[3 * f + c]);
}

}  // namespace
