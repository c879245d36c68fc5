#pragma once

// Spherical projection around the gizmo's origin, poles on its Y axis.
//
// In:  invXform (model space to gizmo space) and a model-space point p.
// Out: with q = invXform.XformPt(p), r = |q| and n = q / r (single
//      precision): theta = atan2(n.z, -n.x), phi = asin(n.y) in double
//      precision; u = (theta + pi) / (2 pi), v = (phi + pi/2) / pi. The seam
//      is the half-plane z = 0, x > 0, as for the cylindrical projection.
// Degenerate input: r exactly 0 (the gizmo's own origin) uses the direction
//      (1, 0, 0), giving (1, 0.5). n.y is clamped to -1..1 before asin so
//      rounding can never produce NaN. Points on the Y axis get u = 0.5 or 1
//      by the signs of their zero coordinates, as for the cylinder.
//
// SphericalAngles is shared with the shrink-wrap projection.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"

// theta and phi of the direction of gizmo-space point q, as above.
void SphericalAngles(const Point3f& q, double& theta, double& phi);

Point2f ProjectSphericalLocal(const Point3f& q);
Point2f ProjectSpherical(const Matrix3& invXform, const Point3f& p);

// out[i] = ProjectSpherical(invXform, pts[i]) for i < count, bit for bit.
void ProjectSphericalPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out);
