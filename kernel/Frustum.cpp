/*
 * Tests points and face directions against a perspective or parallel view volume. The constructors
 * derive the half extents and use them as the selection rectangle unless the caller supplies one.
 * PtInFrustum moves a point into view space, where the view looks down negative z, and checks
 * depth before the rectangle; IsFrontFacing needs eyePos only for perspective.
 */
#include "kernel/Frustum.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

Frustum::Frustum()
    : isOrtho(1),
      viewMtx(Matrix3::kIdentityMtx),
      selRect(0.0f, 0.0f, 0.0f, 0.0f),
      nearDist(0.0f),
      farDist(0.0f),
      halfWidth(0.0f),
      halfHeight(0.0f) {}

Frustum::Frustum(const Matrix3& view, float nearD, float farD, float fovDegrees, float aspect,
                 const Rect* sel)
    : isOrtho(0), viewMtx(view), nearDist(nearD), farDist(farD) {
    // Dividing by 360 halves the full vertical angle while converting to radians: 90 degrees at
    // near distance 2 gives tan(45°) * 2 = 2.
    halfHeight = static_cast<float>(std::tan(fovDegrees * kPi / 360.0) * nearD);
    halfWidth = aspect * halfHeight;
    if (sel)
        selRect = *sel;
    else
        selRect.SetRect(-halfWidth, -halfHeight, halfWidth, halfHeight);
    // The view matrix takes the eye to the origin, so its inverse takes the origin back to the
    // eye.
    eyePos = view.Inverse().XformPt(Point3f(0.0f, 0.0f, 0.0f));
}

Frustum::Frustum(const Matrix3& view, float nearD, float farD, const Point2f& size, const Rect* sel)
    : isOrtho(1), viewMtx(view), nearDist(nearD), farDist(farD) {
    halfWidth = size.x / 2.0f;
    halfHeight = size.y / 2.0f;
    if (sel)
        selRect = *sel;
    else
        selRect.SetRect(-halfWidth, -halfHeight, halfWidth, halfHeight);
}

bool Frustum::PtInFrustum(const Point3f& p) const {
    Point3f v = viewMtx.XformPt(p);
    if (v.z > -nearDist) return false;
    // A far distance of 0 or less means no far limit.
    if (farDist > 0.0f && v.z < -farDist) return false;
    if (!isOrtho) {
        // Project onto the near plane. A point at the eye (z = 0, possible
        // only with a zero near distance) has no projection.
        if (v.z == 0.0f) return false;
        // z is negative here, so the minus keeps the sign of x: x = 3, z = -6, near 2 gives 1.
        float px = -v.x * nearDist / v.z;
        float py = -v.y * nearDist / v.z;
        v.x = px;
        v.y = py;
    }
    return selRect.PtInRect(Point2f(v.x, v.y));
}

bool Frustum::IsFrontFacing(const Point3f& p, const Point3f& n) const {
    if (isOrtho) return viewMtx.XformVec(n).z > 0.0f;
    return n.Dot(p - eyePos) < 0.0f;
}
