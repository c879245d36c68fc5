/*
 * Converts a point's direction to two angles and scales them to 0..1 texture coordinates. Every
 * entry point goes through the same angle helper, so they agree on seam and poles.
 */
#include "mapping/SphericalProjection.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;

inline void Angles(const Point3f& q, double& theta, double& phi) {
    float r = q.Length();
    Point3f n = r == 0.0f ? Point3f(1.0f, 0.0f, 0.0f) : Point3f(q.x / r, q.y / r, q.z / r);
    double ny = n.y;
    if (ny > 1.0) ny = 1.0;
    if (ny < -1.0) ny = -1.0;
    // Negating x puts the angle's jump on the +X side: for x = 1, z = +0 gives pi and u = 1, while
    // z = -0 gives -pi and u = 0.
    theta = std::atan2(static_cast<double>(n.z), -static_cast<double>(n.x));
    phi = std::asin(ny);
}

inline Point2f Spherical(const Point3f& q) {
    double theta, phi;
    Angles(q, theta, phi);
    return Point2f(static_cast<float>((theta + kPi) / (2.0 * kPi)),
                   static_cast<float>((phi + kPi / 2.0) / kPi));
}

}  // namespace

void SphericalAngles(const Point3f& q, double& theta, double& phi) {
    Angles(q, theta, phi);
}

Point2f ProjectSphericalLocal(const Point3f& q) {
    return Spherical(q);
}

Point2f ProjectSpherical(const Matrix3& invXform, const Point3f& p) {
    return Spherical(invXform.XformPt(p));
}

void ProjectSphericalPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = Spherical(invXform.XformPt(pts[i]));
}
