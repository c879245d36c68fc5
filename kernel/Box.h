#pragma once

// An axis-aligned 3D box. The corners are meaningful only while isEmpty is 0;
// a new box is empty.

#include <cstdint>

#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class OV_API Box {
  public:
    uint8_t isEmpty;
    Point3f pmin, pmax;

    constexpr Box() : isEmpty(1) {}
    // A non-empty box with the given corners, stored as given.
    constexpr Box(const Point3f& lo, const Point3f& hi) : isEmpty(0), pmin(lo), pmax(hi) {}
    // Copies the flag and both corners.
    constexpr Box(const Box& b) = default;
    // Copies the flag, and the corners only when the source is not empty.
    constexpr Box& operator=(const Box& b) {
        if (this != &b) {
            isEmpty = b.isEmpty;
            if (!b.isEmpty) {
                pmin = b.pmin;
                pmax = b.pmax;
            }
        }
        return *this;
    }

    // False for an empty box. With inclusive set, pmin <= p <= pmax
    // componentwise; otherwise strictly pmin < p < pmax.
    constexpr bool PtInBox(const Point3f& p, uint8_t inclusive) const {
        if (isEmpty) return false;
        if (inclusive)
            return pmin.x <= p.x && p.x <= pmax.x && pmin.y <= p.y && p.y <= pmax.y && pmin.z <= p.z &&
                   p.z <= pmax.z;
        return pmin.x < p.x && p.x < pmax.x && pmin.y < p.y && p.y < pmax.y && pmin.z < p.z && p.z < pmax.z;
    }

    // An empty box becomes the single point p; otherwise each component below
    // pmin lowers pmin, else one above pmax raises pmax.
    constexpr void IncludePt(const Point3f& p) {
        if (isEmpty) {
            pmin = p;
            pmax = p;
            isEmpty = 0;
            return;
        }
        for (int c = 0; c < 3; ++c) {
            float v = c == 0 ? p.x : (c == 1 ? p.y : p.z);
            float& lo = c == 0 ? pmin.x : (c == 1 ? pmin.y : pmin.z);
            float& hi = c == 0 ? pmax.x : (c == 1 ? pmax.y : pmax.z);
            if (v < lo)
                lo = v;
            else if (v > hi)
                hi = v;
        }
    }
    constexpr void IncludePts(uint32_t count, const Point3f* pts) {
        for (uint32_t i = 0; i < count; ++i) IncludePt(pts[i]);
    }

    // Scales a non-empty box about its centre by factor; an empty box is left
    // alone.
    constexpr void Expand(float factor) {
        if (isEmpty) return;
        Point3f c = (pmin + pmax) * 0.5f;
        Point3f h = pmax - c;
        pmax = c + h * factor;
        pmin = c - h * factor;
    }

    // Grows to take in the other box; empty boxes add nothing.
    constexpr Box& operator+=(const Box& b) {
        if (b.isEmpty) return *this;
        if (isEmpty) {
            *this = b;
            return *this;
        }
        if (b.pmin.x < pmin.x) pmin.x = b.pmin.x;
        if (b.pmin.y < pmin.y) pmin.y = b.pmin.y;
        if (b.pmin.z < pmin.z) pmin.z = b.pmin.z;
        if (b.pmax.x > pmax.x) pmax.x = b.pmax.x;
        if (b.pmax.y > pmax.y) pmax.y = b.pmax.y;
        if (b.pmax.z > pmax.z) pmax.z = b.pmax.z;
        return *this;
    }

    constexpr Point3f Center() const { return (pmin + pmax) * 0.5f; }
    constexpr Point3f Size() const { return pmax - pmin; }
};
