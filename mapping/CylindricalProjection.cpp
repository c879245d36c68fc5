/*
 * Turns the angle around the Y axis into u and the height into v, with one shared formula behind
 * the single and array versions.
 */
#include "mapping/CylindricalProjection.h"

#include <cmath>
#include <numbers>

namespace {

inline Point2f Cylindrical(const Point3f& q) {
    constexpr double kPi = std::numbers::pi;
    // Negating x puts the seam on the +X side; q = (0, 0, 1) gives theta = pi / 2 and u = 0.75.
    double theta = std::atan2(static_cast<double>(q.z), -static_cast<double>(q.x));
    return Point2f(static_cast<float>((theta + kPi) / (2.0 * kPi)), (q.y + 1.0f) * 0.5f);
}

}  // namespace

Point2f ProjectCylindricalLocal(const Point3f& q) {
    return Cylindrical(q);
}

Point2f ProjectCylindrical(const Matrix3& invXform, const Point3f& p) {
    return Cylindrical(invXform.XformPt(p));
}

void ProjectCylindricalPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = Cylindrical(invXform.XformPt(pts[i]));
}
