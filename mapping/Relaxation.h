#pragma once

// Spring relaxation of a layer UV mesh, so that its triangles take the
// proportions of the model's triangles while the layout keeps its total
// area and its centre.
//
// In:  the layer UV mesh (changed in place), the render mesh it runs
//      parallel to, and the set F of faces to relax (one bit per model face).
// Steps (all in single precision except the area and centroid sums):
//   1. Rest lengths: the 3D edge lengths of every face of F (corner 0-1,
//      1-2, 2-0), scaled by sqrt(A2 / A3), the ratio of the total texture
//      area to the total model area over F.
//   2. The texture vertices used by F are marked; c0 = their centroid.
//   3. Velocities start at 0.
//   4. 150 times: springs (each edge of each face of F pulls its two
//      texture vertices toward its own rest length: k = 1 - rest / L, force
//      k d on one end and -k d on the other; zero-length edges pull
//      nothing), a step of every marked vertex (velocity = 0.6 velocity +
//      0.5 force, position += 0.05 velocity), then fold repair (step 4c):
//      a face of F whose texture triangle changed orientation during the
//      step finds the moment its area went through 0, the vertex that
//      crossed the opposite edge is reflected back across it and its
//      velocity is reflected across the edge's direction.
//   5. Every marked vertex moves by c0 - c1, c1 the new centroid.
// Degenerate input, where the layout is left exactly as it was: F empty,
//   zero total model area (A3 = 0) or zero total texture area (A2 = 0), or
//   areas that are not finite. Faces of F beyond the UV mesh or the render
//   mesh, or with a texture index past the texture vertices, are left out.
//   A result that is not finite everywhere is thrown away and the layout
//   put back as it was. A layout already folded before relaxing keeps its
//   fold: springs see lengths, not orientation, and the repair acts only on
//   faces that turn over during a step.
//   Fold repair skips a face whose area has no root in [0, 1] during the
//   step, whose collapse line is parallel to the v axis (W(r).x = 0, where
//   the crossing vertex cannot be told), or whose crossed edge has zero
//   length.
// Deterministic: the springs, the steps and the search for folded faces run
// on the worker pool, but each vertex sums its pulls in face order and the
// repairs are made in face order, so the bits are those of one pass over
// the faces, at every thread count.

#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

struct RelaxOptions {
    int iterations = 150;
    bool foldRepair = true;  // off only to measure what the repair prevents
    // Out: the number of fold repairs made.
    uint32_t* foldsRepaired = nullptr;
};

// Returns false when the layout was left unchanged (degenerate input).
bool RelaxUVMesh(UVMesh& uvs, const TriMesh& mesh, const BitArray& faces, const RelaxOptions& options = {});

// The fold repair of one face (corners a, b, c: texture vertex indices),
// step 4c above: prev holds the positions before the step, pos the current
// ones, vel the velocities. On kRepaired, moved is the vertex that was
// reflected back across the opposite edge.
enum class FoldRepair { kNotFlipped, kRepaired, kSkipped };
FoldRepair RepairFold(uint32_t a, uint32_t b, uint32_t c, const Point2f* prev, Point2f* pos, Point2f* vel,
                      uint32_t& moved);
