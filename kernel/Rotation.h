#pragma once

// A rotation as a unit quaternion, scalar part first. Angles are in degrees.
// The product q1 * q2 applies q2 first.

#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class Matrix3;

class OV_API Rotation {
  public:
    float w, x, y, z;

    // The identity rotation.
    constexpr Rotation() : w(1.0f), x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Rotation(float pw, float px, float py, float pz) : w(pw), x(px), y(py), z(pz) {}
    constexpr Rotation(const Rotation&) = default;
    constexpr Rotation& operator=(const Rotation&) = default;

    // Byte-wise equality of the four components.
    bool operator==(const Rotation& r) const;
    bool operator!=(const Rotation& r) const { return !(*this == r); }

    // The Hamilton product this * q, with w clamped to [-1, 1].
    Rotation operator*(const Rotation& q) const;
    // The point rotated by the matrix of MakeMatrix.
    Point3f operator*(const Point3f& p) const;
    // (w, -x, -y, -z).
    constexpr Rotation Conjugate() const { return Rotation(w, -x, -y, -z); }

    // An angle of exactly 0 gives the identity; a zero axis stands for the
    // x axis.
    void SetAxisAngle(const Point3f& axis, float degrees);
    // The axis is (1, 0, 0) when the angle is 0 or the vector part is zero.
    void GetAxisAngle(Point3f& axis, float& degrees) const;
    // The rotation that turns from toward to; parallel or opposite vectors
    // (|from x to| < 1e-5) give the identity.
    void RotateFromTo(const Point3f& from, const Point3f& to);
    // Writes rows 0-2 and a zero translation; column 3 is not touched.
    void MakeMatrix(Matrix3& out) const;

    static const Rotation sIdentity;
};
