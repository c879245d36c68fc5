#pragma once

// Flashlight projection: coordinates as for the planar projection
// (PlanarProjection.h), but a flashlight lights only the faces that face it.
//
// Facing set: d = xform.XformVec(0, 0, -1), the direction in which the gizmo
//   projects; bit i is set exactly when face i's face normal dotted with d
//   is negative (strictly). The set has one bit per face of the mesh.
// In:  the gizmo transform (gizmo space to model space) and the render mesh;
//   its face normals are used when present, otherwise computed the same way
//   ((c1 - c0) x (c2 - c0)).
// Degenerate input: faces of zero area (zero normal) and faces seen edge-on
//   never face the flashlight; a mesh without faces gives an empty set.

#include "kernel/BitArray.h"
#include "kernel/Matrix3.h"
#include "kernel/TriMesh.h"
#include "mapping/PlanarProjection.h"

void ComputeFacingFaces(const Matrix3& xform, const TriMesh& mesh, BitArray& out);
