#pragma once

// Implicit and custom-UV projections: the coordinates come from a UV mesh
// that runs parallel to the model's render mesh (texture face i belongs to
// model face i) - the model's own coordinates for the implicit type, the
// gizmo's custom mesh for the custom-UV type. The gizmo transform plays no
// part.
//
// Point: the nearest face of the render mesh (TriMesh::FindNearFace, hidden
//   faces included) and the barycentric weights b of the nearest point on it
//   give b0 t0 + b1 t1 + b2 t2 over that face's texture vertices.
// Face: the three texture vertices of the texture face with the face's
//   index, as they are.
// Degenerate input: no mesh, no faces or no UV mesh gives (0, 0); so does a
//   face beyond the UV mesh's faces or a texture face indexing past its
//   vertices (a UV mesh that does not match the model), corner by corner.

#include <cstdint>

#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

Point2f ProjectImplicitPoint(const TriMesh* mesh, const UVMesh* uvs, const Point3f& p);
void ProjectImplicitFace(const UVMesh* uvs, uint32_t face, Point2f uv[3]);
