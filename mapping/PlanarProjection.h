#pragma once

// Planar projection: the gizmo's square (-1..1 on its X and Y axes) spans the
// whole image.
//
// In:  invXform (model space to gizmo space) and a model-space point p.
// Out: with q = invXform.XformPt(p): u = (q.x + 1) * 0.5, v = (q.y + 1) * 0.5,
//      in single precision; q.z plays no part, so points behind the gizmo
//      project like points in front of it.
// Degenerate input: none. A singular gizmo inverts to a finite (huge)
// matrix, so finite points still give finite coordinates.
//
// The flashlight projection uses the same formula (FlashlightProjection.h
// adds its facing restriction).

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"

inline Point2f ProjectPlanarLocal(const Point3f& q) {
    return Point2f((q.x + 1.0f) * 0.5f, (q.y + 1.0f) * 0.5f);
}

Point2f ProjectPlanar(const Matrix3& invXform, const Point3f& p);

// out[i] = ProjectPlanar(invXform, pts[i]) for i < count, bit for bit.
void ProjectPlanarPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out);
