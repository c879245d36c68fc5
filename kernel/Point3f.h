#pragma once

// A 3D point or vector of single-precision floats. Points are row vectors:
// a transform is applied as point x matrix (see Matrix3).

#include <cmath>

#include "kernel/OVExport.h"

class FStream;
class Matrix3;
class Rotation;

class OV_API Point3f {
  public:
    float x, y, z;

    constexpr Point3f() : x(0.0f), y(0.0f), z(0.0f) {}
    constexpr Point3f(float px, float py, float pz) : x(px), y(py), z(pz) {}

    // Component 0, 1 or 2.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr Point3f operator+(const Point3f& p) const { return Point3f(x + p.x, y + p.y, z + p.z); }
    constexpr Point3f operator-(const Point3f& p) const { return Point3f(x - p.x, y - p.y, z - p.z); }
    constexpr Point3f operator-() const { return Point3f(-x, -y, -z); }
    constexpr Point3f operator*(float s) const { return Point3f(x * s, y * s, z * s); }
    constexpr Point3f operator/(float s) const { return Point3f(x / s, y / s, z / s); }
    Point3f& operator+=(const Point3f& p) {
        x += p.x;
        y += p.y;
        z += p.z;
        return *this;
    }
    Point3f& operator-=(const Point3f& p) {
        x -= p.x;
        y -= p.y;
        z -= p.z;
        return *this;
    }
    Point3f& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Point3f& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }
    constexpr bool operator==(const Point3f& p) const { return x == p.x && y == p.y && z == p.z; }
    constexpr bool operator!=(const Point3f& p) const { return !(*this == p); }

    // The point becomes m.XformPt(*this).
    Point3f& operator*=(const Matrix3& m);
    // The point becomes the rotation applied to it (r * point).
    Point3f& operator*=(const Rotation& r);

    constexpr float Dot(const Point3f& p) const { return x * p.x + y * p.y + z * p.z; }
    constexpr Point3f Cross(const Point3f& p) const {
        return Point3f(y * p.z - z * p.y, z * p.x - x * p.z, x * p.y - y * p.x);
    }
    // Componentwise product.
    constexpr Point3f Mul(const Point3f& p) const { return Point3f(x * p.x, y * p.y, z * p.z); }
    constexpr float LengthSquared() const { return x * x + y * y + z * z; }
    float Length() const {
        return static_cast<float>(std::sqrt(double(x) * x + double(y) * y + double(z) * z));
    }
    // The unit vector of the same direction; a zero vector stays zero.
    Point3f Normalized() const {
        float len = Length();
        return len > 0.0f ? Point3f(x / len, y / len, z / len) : *this;
    }

    // Index 0, 1 or 2 of the component of smallest / largest absolute value;
    // on ties the lower index wins.
    int MinComponent() const {
        float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        int i = ay < ax ? 1 : 0;
        return az < (i == 0 ? ax : ay) ? 2 : i;
    }
    int MaxComponent() const {
        float ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        int i = ay > ax ? 1 : 0;
        return az > (i == 0 ? ax : ay) ? 2 : i;
    }

    // 12 bytes: x, y, z as little-endian floats.
    void SaveOn(FStream& stream) const;
    // Reads all components before changing the point; a short stream throws
    // FException and leaves the point as it was.
    void RestoreFrom(FStream& stream);
};

constexpr Point3f operator*(float s, const Point3f& p) {
    return p * s;
}
