#pragma once

// Shrink-wrap projection: the sphere of directions around the gizmo's origin
// is wrapped into the disc inscribed in the image, the +Y pole at the centre
// and the -Y pole on the rim.
//
// In:  invXform (model space to gizmo space) and a model-space point p.
// Out: theta, phi as for the spherical projection (SphericalAngles);
//      rho = 0.5 - (phi + pi/2) / (2 pi), u = 0.5 + rho cos(theta),
//      v = 0.5 + rho sin(theta), all in double precision and rounded once
//      to float. The +Y pole maps to (0.5, 0.5), the -Y pole to a point 0.5
//      from the centre. There is no seam: faces are never repaired.
// Degenerate input: the gizmo's origin uses the direction (1, 0, 0).

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"

Point2f ProjectShrinkWrapLocal(const Point3f& q);
Point2f ProjectShrinkWrap(const Matrix3& invXform, const Point3f& p);

// out[i] = ProjectShrinkWrap(invXform, pts[i]) for i < count, bit for bit.
void ProjectShrinkWrapPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out);
