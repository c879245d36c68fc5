#pragma once

// The arithmetic of alpha painting, without windows or GL: the soft brush,
// one dab, the spaced walk from one pointer position to the next, and the
// stroke that keeps the alpha as it was at its start.
//
// Brush (size sx, sy pixels, scale kx, ky): width w = floor(sx * kx *
// 1.5513027365520746 + 0.5), made odd by adding 1 when even, height alike;
// sigma = k * f(size) * size * 0.5 with f = 1.1882022115191693 for sizes 0
// and 1, 0.7834429846942366 for 2 and 0.6590102289822608 from 3 up; the
// weight at column i, row j is floor(255 * exp(-(dx^2 + dy^2)) + 0.5) with
// dx = (i - w / 2) / sigmaX, dy = (j - h / 2) / sigmaY: a Gaussian that falls
// to about 1/255 at its rim.
//
// Dab at (px, py), with L = floor(level * 256 + 0.5), O = floor(opacity *
// 256 + 0.5), over the brush rectangle clipped to the image, per pixel of
// coverage c, weight m and start alpha a0:
//   c' = 255 - ((256 - c) * (255 - m) >> 8)
//   k  = c' * O >> 8
//   a  = (k * L + (256 - k) * a0) >> 8
// Coverage only grows and never passes 255, so dabs repeated within one
// stroke never paint beyond the stroke's opacity.
//
// Image pixels here are counted from the top row; the alpha raster is kept
// bottom row first with rows padded to 4 bytes, as the images keep it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/Point2i.h"
#include "tools/TextureViewport.h"

constexpr double kBrushSideFactor = 1.5513027365520746;
// Positions further than this from the origin count as no position.
constexpr int64_t kMaxPaintCoordinate = int64_t{1} << 24;

struct AlphaBrush {
    int32_t width = 0;
    int32_t height = 0;
    size_t rowBytes = 0;           // width rounded up to 4
    std::vector<uint8_t> mask;     // height rows of rowBytes weights
    float spacingDistance = 0.0f;  // pixels
    bool spacing = false;

    uint8_t Weight(int32_t i, int32_t j) const { return mask[rowBytes * static_cast<size_t>(j) + i]; }
};

// One side of the brush: odd, at least 1.
int32_t BrushSide(int32_t size, double scale);
// The Gaussian's width parameter for one side.
double BrushSigma(int32_t size, double scale);
// The brush for a size (sizes below 0 count as 0); spacing distance =
// spacingFraction times the smaller of the two scaled sizes.
AlphaBrush MakeAlphaBrush(int32_t sx, int32_t sy, float spacingFraction, bool doSpacing, double kx = 1.0,
                          double ky = 1.0);
// floor(value * 256 + 0.5), kept inside 0..256 (NaN counts as 0).
int32_t PaintFactor(float value);

// How dabs are computed: the same bytes one pixel at a time or 16 or 32
// pixels at a time. The widest the processor has is chosen at start; tests
// select each in turn. False (and no change) when the processor lacks it.
enum class DabKernel : uint8_t { kScalar, kSse2, kAvx2 };
bool SelectDabKernel(DabKernel kernel);
DabKernel SelectedDabKernel();

// A pixel position that may be no position at all.
struct PaintPoint {
    Point2i p;
    bool valid = false;
};
// A pixel position from real coordinates: floor of each, no position when
// either is not finite or beyond kMaxPaintCoordinate.
PaintPoint PaintPointFrom(double x, double y);

// An alpha raster as the paint code addresses it.
struct AlphaPixels {
    uint8_t* bits = nullptr;  // bottom row first
    int32_t width = 0;
    int32_t height = 0;
    size_t rowBytes = 0;
    // The row of image pixel row y counted from the top.
    uint8_t* Row(int32_t y) const { return bits + rowBytes * static_cast<size_t>(height - 1 - y); }
};

bool IsEmpty(const PixelRect& r);
// The smallest rectangle holding both; an empty one adds nothing.
PixelRect Union(const PixelRect& a, const PixelRect& b);
PixelRect Intersect(const PixelRect& a, const PixelRect& b);

class AlphaStroke {
  public:
    AlphaStroke() = default;
    AlphaStroke(const AlphaStroke&) = delete;
    AlphaStroke& operator=(const AlphaStroke&) = delete;

    // Starts painting the raster: the alpha is copied as it is now and the
    // coverage cleared. False (and no stroke) when the copies cannot be
    // allocated or the raster is empty.
    bool Begin(const AlphaPixels& target, AlphaBrush brush, float level, float opacity);
    bool IsActive() const { return target.bits != nullptr; }

    // One dab at p; returns the rectangle it changed (empty when it lies off
    // the image). The position becomes the last dab position either way.
    PixelRect Dab(const Point2i& p);
    // Continues the stroke to p (the spaced walk); returns the union of the
    // dabs it made. The walk is clipped to the image grown by the brush and
    // makes exactly the dabs of the unclipped walk there.
    PixelRect Segment(const Point2i& p);

    // Copies the starting alpha back over the whole raster.
    void Revert();
    // Releases the brush, the coverage and the starting copy; the raster
    // keeps what was painted.
    void End();

    // The alpha of the raster as it was at Begin, in the raster's layout.
    const uint8_t* StartPixels() const { return start.get(); }
    const AlphaPixels& Target() const { return target; }
    const AlphaBrush& Brush() const { return brush; }

    // Union of every dab rectangle of the stroke, image pixels from the top.
    PixelRect dirty;
    bool haveDab = false;
    Point2i lastPos;         // the last dab, and after a segment its end point
    float travelled = 0.0f;  // distance since the last dab
    // Every dab position (also those off the image) when set, for tests.
    bool recordDabs = false;
    std::vector<Point2i> dabs;
    uint64_t dabCount = 0;

  private:
    AlphaPixels target;
    AlphaBrush brush;
    int32_t levelFactor = 0;
    int32_t opacityFactor = 0;
    std::unique_ptr<uint8_t[]> start;     // rowBytes x height
    std::unique_ptr<uint8_t[]> coverage;  // width x height, rows from the top
    // Per brush row, the columns [left, right) whose weight is not 0.
    std::vector<int32_t> spanLeft, spanRight;
};
