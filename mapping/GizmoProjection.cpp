/*
 * Chooses the projection formula by type and runs it for single points, single faces or large
 * ranges on worker threads. The bulk path has two stages: ProjectVertices fills one coordinate per
 * vertex, then ProjectFaceRange copies these to the face corners and repairs seams. Implicit and
 * custom UV skip the first stage, as their coordinates belong to faces.
 */
#include "mapping/GizmoProjection.h"

#include "kernel/ParallelFor.h"
#include "mapping/CylindricalProjection.h"
#include "mapping/ImplicitProjection.h"
#include "mapping/PlanarProjection.h"
#include "mapping/SeamRepair.h"
#include "mapping/ShrinkWrapProjection.h"
#include "mapping/SphericalProjection.h"

namespace {

// Chunk sizes of the parallel loops: large enough that a chunk costs far
// more than handing it out.
constexpr uint32_t kVertexChunk = 16384;
constexpr uint32_t kFaceChunk = 16384;

using PointsFn = void (*)(const Matrix3&, const Point3f*, uint32_t, Point2f*);

// Must pair types with formulas just as ProjectPoint does, or bulk and single results would
// differ. Implicit and custom UV would fall into the planar default, so callers keep them out.
PointsFn PointsFunction(ProjectionType type) {
    switch (type) {
        case Cylindrical:
            return ProjectCylindricalPoints;
        case Spherical:
            return ProjectSphericalPoints;
        case ShrinkWrap:
            return ProjectShrinkWrapPoints;
        default:
            return ProjectPlanarPoints;
    }
}

}  // namespace

Point2f ProjectPoint(const ProjectionSource& src, const Point3f& p) {
    switch (src.type) {
        case Cylindrical:
            return ProjectCylindrical(src.invXform, p);
        case Spherical:
            return ProjectSpherical(src.invXform, p);
        case ShrinkWrap:
            return ProjectShrinkWrap(src.invXform, p);
        case Implicit:
        case CustomUV:
            return ProjectImplicitPoint(src.mesh, src.uvs, p);
        default:
            return ProjectPlanar(src.invXform, p);
    }
}

void ProjectFace(const ProjectionSource& src, uint32_t face, const TriFace& vi, const Point3f* verts,
                 Point2f uv[3]) {
    // The coordinates come from the face index alone; vi and verts are not read.
    if (src.type == Implicit || src.type == CustomUV) {
        ProjectImplicitFace(src.uvs, face, uv);
        return;
    }
    for (int c = 0; c < 3; ++c) uv[c] = ProjectPoint(src, verts[vi.v[c]]);
    if (ProjectionHasSeam(src.type)) RepairSeam(uv);
}

void ProjectVertices(const ProjectionSource& src, const Point3f* verts, uint32_t count, Point2f* out) {
    PointsFn fn = PointsFunction(src.type);
    // Each chunk writes just its own part of out, so the workers need no lock.
    ParallelFor(count, kVertexChunk, [&](uint32_t begin, uint32_t end) {
        fn(src.invXform, verts + begin, end - begin, out + begin);
    });
}

void ProjectFaceRange(const ProjectionSource& src, const TriMesh& mesh, const Point2f* pv, uint32_t first,
                      uint32_t count, Point2f* out) {
    if (src.type == Implicit || src.type == CustomUV) {
        // Output is counted from the start of the range: with first = 100, i = 2 reads face 102
        // and writes out[6] to out[8]. The size_t cast keeps 3 * i from wrapping at 32 bits.
        ParallelFor(count, kFaceChunk, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i)
                ProjectImplicitFace(src.uvs, first + i, out + 3 * size_t(i));
        });
        return;
    }
    // Faces gather the corners' vertex projections, the very bits
    // ProjectPoint gives, and repair the seam.
    const bool seam = ProjectionHasSeam(src.type);
    const TriFace* faces = mesh.faces + first;
    ParallelFor(count, kFaceChunk, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i) {
            Point2f* uv = out + 3 * size_t(i);
            const TriFace& t = faces[i];
            uv[0] = pv[t.v[0]];
            uv[1] = pv[t.v[1]];
            uv[2] = pv[t.v[2]];
            // Repairs the face's own copy and leaves pv alone, because neighbouring faces share
            // those vertices and may need them unshifted.
            if (seam) RepairSeam(uv);
        }
    });
}
