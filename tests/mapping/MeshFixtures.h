/*
 * Builds small triangle and texture meshes in memory from plain vectors. The shape generators fill
 * a vertex vector and a face vector and hand both to MakeMesh, which copies them into MeshAlloc
 * arrays and creates the mesh with new. Nothing here frees the result, so a caller puts the raw
 * pointer into a smart pointer, as the tests do. The random generators draw from an engine seeded
 * by the caller, so one build repeats the same mesh for the same seed.
 */
#pragma once

// Small meshes for the mapping tests, built in code.

#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

namespace mapfix {

inline TriMesh* MakeMesh(const std::vector<Point3f>& v, const std::vector<TriFace>& f) {
    Point3f* verts = MeshAlloc<Point3f>(v.size());
    TriFace* faces = MeshAlloc<TriFace>(f.size());
    for (size_t i = 0; i < v.size(); ++i) verts[i] = v[i];
    for (size_t i = 0; i < f.size(); ++i) faces[i] = f[i];
    return new TriMesh(static_cast<uint32_t>(v.size()), verts, static_cast<uint32_t>(f.size()), faces);
}

// The length of v need not match the model's vertex count, because f indexes v alone; what ties
// the two meshes together is that face i here belongs to face i of the model.
inline UVMesh* MakeUVMesh(const std::vector<Point2f>& v, const std::vector<TriFace>& f) {
    Point2f* tv = MeshAlloc<Point2f>(v.size());
    TriFace* tf = MeshAlloc<TriFace>(f.size());
    for (size_t i = 0; i < v.size(); ++i) tv[i] = v[i];
    for (size_t i = 0; i < f.size(); ++i) tf[i] = f[i];
    return new UVMesh(static_cast<uint32_t>(v.size()), tv, static_cast<uint32_t>(f.size()), tf);
}

// The cube -1..1 with outward faces, two triangles per side.
inline TriMesh* UnitCube() {
    // Bits 0, 1 and 2 of the index choose the sign of x, y and z, so vertex 5 (binary 101) is (1,
    // -1, 1).
    std::vector<Point3f> v;
    for (int i = 0; i < 8; ++i)
        v.emplace_back(i & 1 ? 1.0f : -1.0f, i & 2 ? 1.0f : -1.0f, i & 4 ? 1.0f : -1.0f);
    const std::vector<TriFace> f = {{{0, 2, 3}}, {{0, 3, 1}}, {{4, 5, 7}}, {{4, 7, 6}},
                                    {{0, 1, 5}}, {{0, 5, 4}}, {{2, 6, 7}}, {{2, 7, 3}},
                                    {{0, 4, 6}}, {{0, 6, 2}}, {{1, 3, 7}}, {{1, 7, 5}}};
    return MakeMesh(v, f);
}

// A closed-around cylinder of radius 1 about Y from y = -1 to 1, `sides`
// segments, no caps; vertex 0 of each ring lies on +X (the seam).
inline TriMesh* Cylinder(int sides) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (int ring = 0; ring < 2; ++ring)
        for (int s = 0; s < sides; ++s) {
            double a = 2.0 * std::numbers::pi * s / sides;
            v.emplace_back(static_cast<float>(std::cos(a)), ring == 0 ? -1.0f : 1.0f,
                           static_cast<float>(std::sin(a)));
        }
    for (int s = 0; s < sides; ++s) {
        // The modulus closes the ring: with 8 sides, segment 7 has a = 7, b = 0, c = 15 and d = 8.
        uint32_t a = s, b = (s + 1) % sides, c = sides + s, d = sides + (s + 1) % sides;
        f.push_back({{a, c, b}});
        f.push_back({{b, c, d}});
    }
    return MakeMesh(v, f);
}

// A UV sphere of radius `radius` about the origin.
inline TriMesh* Sphere(int stacks, int slices, float radius = 1.0f) {
    // Needs at least 2 stacks, since both pole fans index an inner ring; with exactly 2 they share
    // the single ring.
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    v.emplace_back(0.0f, radius, 0.0f);
    for (int i = 1; i < stacks; ++i) {
        double phi = std::numbers::pi * i / stacks;
        for (int j = 0; j < slices; ++j) {
            double th = 2.0 * std::numbers::pi * j / slices;
            v.emplace_back(static_cast<float>(radius * std::sin(phi) * std::cos(th)),
                           static_cast<float>(radius * std::cos(phi)),
                           static_cast<float>(radius * std::sin(phi) * std::sin(th)));
        }
    }
    v.emplace_back(0.0f, -radius, 0.0f);
    const uint32_t south = static_cast<uint32_t>(v.size() - 1);
    // Vertex 0 is the north pole, so ring 1 starts at index 1. j wraps around: with 8 slices at(2,
    // 8) is 9, the first vertex of ring 2.
    auto at = [&](int i, int j) { return static_cast<uint32_t>(1 + (i - 1) * slices + (j % slices)); };
    for (int j = 0; j < slices; ++j) f.push_back({{0, at(1, j + 1), at(1, j)}});
    for (int i = 1; i + 1 < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            f.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
            f.push_back({{at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)}});
        }
    for (int j = 0; j < slices; ++j) f.push_back({{south, at(stacks - 1, j), at(stacks - 1, j + 1)}});
    return MakeMesh(v, f);
}

// Random triangles over a small pool of shared vertices in -2..2.
inline TriMesh* RandomMesh(uint32_t seed, uint32_t numVerts, uint32_t numFaces) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-2.0f, 2.0f);
    // numVerts must be at least 1, because 0 - 1 wraps to the largest uint32_t.
    std::uniform_int_distribution<uint32_t> pick(0, numVerts - 1);
    std::vector<Point3f> v(numVerts);
    for (Point3f& p : v) p = Point3f(coord(rng), coord(rng), coord(rng));
    std::vector<TriFace> f(numFaces);
    // The three draws are independent, so a face may name a vertex twice and some vertices may
    // belong to no face.
    for (TriFace& t : f) t = {{pick(rng), pick(rng), pick(rng)}};
    return MakeMesh(v, f);
}

// An n x n latitude-longitude grid wrapped once around the unit sphere,
// positions jittered at random: shared vertices, small faces, and columns
// on both sides of the seam at +X.
inline TriMesh* NoisySphereGrid(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            // phi runs from 0.05 pi to 0.95 pi, which keeps the rows off the poles, where a whole
            // row would shrink to one point. Columns 0 and n have the same angle but separate
            // vertices and jitter, so the seam stays open.
            double phi = std::numbers::pi * (0.05 + 0.9 * i / n), th = 2.0 * std::numbers::pi * j / n;
            v.emplace_back(static_cast<float>(std::sin(phi) * std::cos(th)) + jitter(rng),
                           static_cast<float>(std::cos(phi)) + jitter(rng),
                           static_cast<float>(std::sin(phi) * std::sin(th)) + jitter(rng));
        }
    auto at = [&](int i, int j) { return static_cast<uint32_t>(i * (n + 1) + j); };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            f.push_back({{at(i, j), at(i, j + 1), at(i + 1, j)}});
            f.push_back({{at(i, j + 1), at(i + 1, j + 1), at(i + 1, j)}});
        }
    return MakeMesh(v, f);
}

}  // namespace mapfix
