#pragma once

// A 2D point or vector of single-precision floats.

#include <cmath>

#include "kernel/OVExport.h"

class FStream;

class OV_API Point2f {
  public:
    float x, y;

    constexpr Point2f() : x(0.0f), y(0.0f) {}
    constexpr Point2f(float px, float py) : x(px), y(py) {}

    float& operator[](int i) { return i == 0 ? x : y; }
    float operator[](int i) const { return i == 0 ? x : y; }

    constexpr Point2f operator+(const Point2f& p) const { return Point2f(x + p.x, y + p.y); }
    constexpr Point2f operator-(const Point2f& p) const { return Point2f(x - p.x, y - p.y); }
    constexpr Point2f operator-() const { return Point2f(-x, -y); }
    constexpr Point2f operator*(float s) const { return Point2f(x * s, y * s); }
    constexpr Point2f operator/(float s) const { return Point2f(x / s, y / s); }
    Point2f& operator+=(const Point2f& p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    Point2f& operator-=(const Point2f& p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    Point2f& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    Point2f& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }
    constexpr bool operator==(const Point2f& p) const { return x == p.x && y == p.y; }
    constexpr bool operator!=(const Point2f& p) const { return !(*this == p); }

    constexpr float Dot(const Point2f& p) const { return x * p.x + y * p.y; }
    // The z component of the 3D cross product of the two vectors.
    constexpr float Cross(const Point2f& p) const { return x * p.y - y * p.x; }
    constexpr float LengthSquared() const { return x * x + y * y; }
    float Length() const { return static_cast<float>(std::sqrt(double(x) * x + double(y) * y)); }

    // 8 bytes: x, y as little-endian floats.
    void SaveOn(FStream& stream) const;
    // Reads both components before changing the point; a short stream throws
    // FException and leaves the point as it was.
    void RestoreFrom(FStream& stream);
};

constexpr Point2f operator*(float s, const Point2f& p) {
    return p * s;
}
