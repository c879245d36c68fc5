/*
 * Converts between axis-angle form and quaternions, composes rotations and applies them to points.
 * Angles are halved on the way in and doubled on the way out. Points are turned through the matrix
 * from MakeMatrix, so its signs decide the direction of turning. Stored quaternions are not
 * normalised here, so components set directly must already have unit length.
 */
#include "kernel/Rotation.h"

#include <cmath>
#include <cstring>

#include "kernel/Matrix3.h"

// constinit fixes the value at compile time, so static initialisers elsewhere can rely on it.
constinit const Rotation Rotation::sIdentity(1.0f, 0.0f, 0.0f, 0.0f);

namespace {

constexpr double kPi = 3.14159265358979323846;

double Clamp1(double v) {
    return v < -1.0 ? -1.0 : (v > 1.0 ? 1.0 : v);
}

}  // namespace

// Comparing bytes makes 0.0 and -0.0 differ, and a NaN equal to an identical NaN.
bool Rotation::operator==(const Rotation& r) const {
    float a[4] = {w, x, y, z}, b[4] = {r.w, r.x, r.y, r.z};
    return std::memcmp(a, b, sizeof(a)) == 0;
}

Rotation Rotation::operator*(const Rotation& q) const {
    Rotation out(w * q.w - x * q.x - y * q.y - z * q.z, w * q.x + x * q.w + y * q.z - z * q.y,
                 w * q.y - x * q.z + y * q.w + z * q.x, w * q.z + x * q.y - y * q.x + z * q.w);
    // Rounding can push w of a product of unit quaternions past 1, where
    // acos (GetAxisAngle) would give NaN.
    if (out.w > 1.0f) out.w = 1.0f;
    if (out.w < -1.0f) out.w = -1.0f;
    return out;
}

Point3f Rotation::operator*(const Point3f& p) const {
    Matrix3 r;
    MakeMatrix(r);
    return r.XformVec(p);
}

void Rotation::SetAxisAngle(const Point3f& axis, float degrees) {
    if (degrees == 0.0f) {
        *this = sIdentity;
        return;
    }
    // Half the angle in radians: 90 degrees gives pi / 4, so w is about 0.7071.
    double half = degrees * kPi / 360.0;
    double s = std::sin(half);
    w = static_cast<float>(std::cos(half));
    double len = std::sqrt(double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z);
    if (len == 0.0) {
        x = static_cast<float>(s);
        y = 0.0f;
        z = 0.0f;
        return;
    }
    // Dividing by len lets the axis have any nonzero length.
    x = static_cast<float>(axis.x * s / len);
    y = static_cast<float>(axis.y * s / len);
    z = static_cast<float>(axis.z * s / len);
}

void Rotation::GetAxisAngle(Point3f& axis, float& degrees) const {
    // w is clamped so that a quaternion a rounding step off unit length
    // still gives an angle rather than NaN.
    degrees = static_cast<float>(std::acos(Clamp1(w)) * 360.0 / kPi);
    axis = Point3f(1.0f, 0.0f, 0.0f);
    if (degrees == 0.0f) return;
    Point3f v(x, y, z);
    if (v.Length() > 0.0f) axis = v.Normalized();
}

void Rotation::RotateFromTo(const Point3f& from, const Point3f& to) {
    Point3f a = from.Cross(to);
    // This also stops zero vectors before the division by lens.
    if (a.Length() < 1e-5f) {
        *this = sIdentity;
        return;
    }
    a = a.Normalized();
    double lens = double(from.Length()) * to.Length();
    double half = std::acos(Clamp1(from.Dot(to) / lens)) / 2.0;
    double s = std::sin(half);
    w = static_cast<float>(std::cos(half));
    x = static_cast<float>(a.x * s);
    y = static_cast<float>(a.y * s);
    z = static_cast<float>(a.z * s);
}

// Rows 0-2 are the images of the axes: for 90 degrees about z, w and z are about 0.7071, so row 0
// is about (0, 1, 0) and x turns to y.
void Rotation::MakeMatrix(Matrix3& out) const {
    float ww = w * w, xx = x * x, yy = y * y, zz = z * z;
    out.m[0][0] = ww + xx - yy - zz;
    out.m[0][1] = 2.0f * (x * y + w * z);
    out.m[0][2] = 2.0f * (x * z - w * y);
    out.m[1][0] = 2.0f * (x * y - w * z);
    out.m[1][1] = ww - xx + yy - zz;
    out.m[1][2] = 2.0f * (y * z + w * x);
    out.m[2][0] = 2.0f * (x * z + w * y);
    out.m[2][1] = 2.0f * (y * z - w * x);
    out.m[2][2] = ww - xx - yy + zz;
    out.m[3][0] = 0.0f;
    out.m[3][1] = 0.0f;
    out.m[3][2] = 0.0f;
}
