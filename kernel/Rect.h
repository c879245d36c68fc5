#pragma once

// An axis-aligned 2D rectangle. It is empty when minX > maxX or minY > maxY;
// a rectangle of zero width or height is not empty. Operations that produce
// an empty rectangle store the canonical empty one, (0, 0, -0.01, -0.01).

#include "kernel/OVExport.h"
#include "kernel/Point2f.h"

class OV_API Rect {
  public:
    float minX, minY, maxX, maxY;

    // The canonical empty rectangle.
    constexpr Rect() : minX(0.0f), minY(0.0f), maxX(-0.01f), maxY(-0.01f) {}
    // Same as SetRect(x0, y0, x1, y1).
    constexpr Rect(float x0, float y0, float x1, float y1) : minX(x0), minY(y0), maxX(x1), maxY(y1) {
        if (IsEmpty()) SetEmpty();
    }
    constexpr Rect(const Point2f& pmin, const Point2f& pmax) : Rect(pmin.x, pmin.y, pmax.x, pmax.y) {}
    constexpr Rect(const Rect& r) = default;
    constexpr Rect& operator=(const Rect& r) {
        if (this != &r) {
            minX = r.minX;
            minY = r.minY;
            maxX = r.maxX;
            maxY = r.maxY;
        }
        return *this;
    }

    // Stores the first corner as the minimum and the second as the maximum,
    // unchanged (no sorting); an empty result becomes the canonical empty one.
    constexpr void SetRect(float x0, float y0, float x1, float y1) {
        minX = x0;
        minY = y0;
        maxX = x1;
        maxY = y1;
        if (IsEmpty()) SetEmpty();
    }
    constexpr void SetRect(const Point2f& pmin, const Point2f& pmax) {
        SetRect(pmin.x, pmin.y, pmax.x, pmax.y);
    }
    // Minimum corner = origin, maximum = origin + size.
    constexpr void SetRectWH(float x, float y, float w, float h) { SetRect(x, y, x + w, y + h); }
    constexpr void SetRectWH(const Point2f& origin, const Point2f& size) {
        SetRect(origin.x, origin.y, origin.x + size.x, origin.y + size.y);
    }

    // All bounds inclusive; emptiness is not checked (no point lies in the
    // canonical empty rectangle).
    constexpr bool PtInRect(const Point2f& p) const {
        return minX <= p.x && p.x <= maxX && minY <= p.y && p.y <= maxY;
    }
    constexpr bool IsEmpty() const { return minX > maxX || minY > maxY; }
    constexpr void SetEmpty() {
        minX = 0.0f;
        minY = 0.0f;
        maxX = -0.01f;
        maxY = -0.01f;
    }

    // Componentwise maximum of the minima and minimum of the maxima; an empty
    // result becomes the canonical empty rectangle.
    constexpr void Intersect(const Rect& r) {
        SetRect(minX > r.minX ? minX : r.minX, minY > r.minY ? minY : r.minY, maxX < r.maxX ? maxX : r.maxX,
                maxY < r.maxY ? maxY : r.maxY);
    }
    // Componentwise minimum of the minima and maximum of the maxima. Emptiness
    // is not considered: the union with the canonical empty rectangle takes in
    // (0, 0).
    constexpr void Union(const Rect& r) {
        if (r.minX < minX) minX = r.minX;
        if (r.minY < minY) minY = r.minY;
        if (r.maxX > maxX) maxX = r.maxX;
        if (r.maxY > maxY) maxY = r.maxY;
    }

    constexpr float Width() const { return maxX - minX; }
    constexpr float Height() const { return maxY - minY; }
    constexpr Point2f Min() const { return Point2f(minX, minY); }
    constexpr Point2f Max() const { return Point2f(maxX, maxY); }
    constexpr bool operator==(const Rect& r) const {
        return minX == r.minX && minY == r.minY && maxX == r.maxX && maxY == r.maxY;
    }
    constexpr bool operator!=(const Rect& r) const { return !(*this == r); }
};
