#pragma once

// Cylindrical projection around the gizmo's Y axis.
//
// In:  invXform (model space to gizmo space) and a model-space point p.
// Out: with q = invXform.XformPt(p): theta = atan2(q.z, -q.x) in double
//      precision, u = (theta + pi) / (2 pi), v = (q.y + 1) * 0.5 in single
//      precision. u grows from the -X side around through +Z; the seam
//      (u = 0 and u = 1) is the half-plane z = 0, x > 0: a point on it with
//      z = +0 gets u = 1, with z = -0 u = 0.
// Degenerate input: a point on the axis (x = z = 0) gets u = 0.5 or 1 by the
//      signs of its zeros (atan2's rules); u always lies in 0..1. Faces that
//      straddle the seam are repaired by RepairSeam (SeamRepair.h), not here.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"

Point2f ProjectCylindricalLocal(const Point3f& q);
Point2f ProjectCylindrical(const Matrix3& invXform, const Point3f& p);

// out[i] = ProjectCylindrical(invXform, pts[i]) for i < count, bit for bit.
void ProjectCylindricalPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out);
