/*
 * Turns the spherical projection's angles into polar coordinates on the image, through one helper
 * shared by the single-point and batch functions.
 */
#include "mapping/ShrinkWrapProjection.h"

#include <cmath>
#include <numbers>

#include "mapping/SphericalProjection.h"

namespace {

inline Point2f ShrinkWrap(const Point3f& q) {
    constexpr double kPi = std::numbers::pi;
    double theta, phi;
    SphericalAngles(q, theta, phi);
    // The radius falls linearly as phi rises: the equator, phi = 0, gives 0.5 - 0.25 = 0.25,
    // halfway to the rim.
    double rho = 0.5 - (phi + kPi / 2.0) / (2.0 * kPi);
    return Point2f(static_cast<float>(0.5 + rho * std::cos(theta)),
                   static_cast<float>(0.5 + rho * std::sin(theta)));
}

}  // namespace

Point2f ProjectShrinkWrapLocal(const Point3f& q) {
    return ShrinkWrap(q);
}

Point2f ProjectShrinkWrap(const Matrix3& invXform, const Point3f& p) {
    return ShrinkWrap(invXform.XformPt(p));
}

void ProjectShrinkWrapPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = ShrinkWrap(invXform.XformPt(pts[i]));
}
