#pragma once

// A 2D point of signed 32-bit integers (pixel positions).

#include <cmath>
#include <cstdint>

#include "kernel/OVExport.h"

class FStream;

class OV_API Point2i {
  public:
    int32_t x, y;

    constexpr Point2i() : x(0), y(0) {}
    constexpr Point2i(int32_t px, int32_t py) : x(px), y(py) {}

    constexpr Point2i operator+(const Point2i& p) const { return Point2i(x + p.x, y + p.y); }
    constexpr Point2i operator-(const Point2i& p) const { return Point2i(x - p.x, y - p.y); }
    constexpr Point2i operator-() const { return Point2i(-x, -y); }
    constexpr Point2i operator*(int32_t s) const { return Point2i(x * s, y * s); }
    Point2i& operator+=(const Point2i& p) {
        x += p.x;
        y += p.y;
        return *this;
    }
    Point2i& operator-=(const Point2i& p) {
        x -= p.x;
        y -= p.y;
        return *this;
    }
    constexpr bool operator==(const Point2i& p) const { return x == p.x && y == p.y; }
    constexpr bool operator!=(const Point2i& p) const { return !(*this == p); }

    // Euclidean length of the integer components, summed in double so that
    // large coordinates neither overflow nor lose precision before the root.
    float Length() const { return static_cast<float>(std::sqrt(double(x) * x + double(y) * y)); }

    // 8 bytes: x, y as little-endian signed 32-bit integers.
    void SaveOn(FStream& stream) const;
    // Reads both components before changing the point; a short stream throws
    // FException and leaves the point as it was.
    void RestoreFrom(FStream& stream);
};
