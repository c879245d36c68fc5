#pragma once

// The projection of a gizmo, by type, over explicit inputs: the one place
// that dispatches on ProjectionType. Gizmo::ProjectPoint and ProjectFace,
// the gizmo mapper and the control-point mapper all come here, so a point
// projects to the same bits whichever path asks.
//
// Point: q = invXform.XformPt(p), then the formula of the type (one file
//   per type: PlanarProjection.h, CylindricalProjection.h, ...). Implicit
//   and custom UV use the render mesh and the UV mesh instead
//   (ImplicitProjection.h).
// Face: implicit and custom UV return the texture face's vertices; every
//   other type projects the three corners, and cylindrical and spherical
//   faces are then seam-repaired (SeamRepair.h); shrink wrap has no seam.
// A type value outside the table is projected as planar.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ProjectionType.h"

struct ProjectionSource {
    ProjectionType type = Planar;
    Matrix3 invXform = Matrix3::kIdentityMtx;  // model space to gizmo space
    const TriMesh* mesh = nullptr;             // the render mesh (implicit, custom UV)
    const UVMesh* uvs = nullptr;               // model UVs (implicit) or custom UVs (custom UV)
};

// Whether the type's faces are seam-repaired.
constexpr bool ProjectionHasSeam(ProjectionType type) {
    return type == Cylindrical || type == Spherical;
}
// Whether the type maps every corner through its vertex alone: no seam and
// no per-face texture data.
constexpr bool ProjectionIsPerVertex(ProjectionType type) {
    return type != Cylindrical && type != Spherical && type != Implicit && type != CustomUV;
}

Point2f ProjectPoint(const ProjectionSource& src, const Point3f& p);
void ProjectFace(const ProjectionSource& src, uint32_t face, const TriFace& vi, const Point3f* verts,
                 Point2f uv[3]);

// out[k] = ProjectPoint(src, verts[k]) for k < count (not for implicit or
// custom UV, whose coordinates are per face), spread over the worker threads.
void ProjectVertices(const ProjectionSource& src, const Point3f* verts, uint32_t count, Point2f* out);

// out[3 (f - first) + c] = corner c of ProjectFace(f) for the faces first ..
// first + count - 1, with vertexUVs the ProjectVertices result for the
// mesh's vertices (not read for implicit and custom UV).
void ProjectFaceRange(const ProjectionSource& src, const TriMesh& mesh, const Point2f* vertexUVs,
                      uint32_t first, uint32_t count, Point2f* out);
