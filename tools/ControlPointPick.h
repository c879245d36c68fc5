#pragma once

// Picking control points at a window pixel, and the halves inside a
// rectangle, for the control-point tools.
//
// Model viewports: a pick frustum around the 4 x 4 pixel box (pixel +- 2);
// among the usable model halves inside it the one nearest the camera wins
// (largest camera-space z), a tie keeps the earlier entry. Texture
// viewports: the usable texture halves whose display position lies within
// 2 pixels of the pixel's centre on both axes; the closest wins, a tie keeps
// the earlier entry.
//
// Both picks go through a grid of the halves' window positions, kept per
// viewport and built again when the points (the list's revision) or the
// view (camera, projection, size, zoom, scroll) changed. Candidates from the
// grid get the same exact test as a scan of every entry, so the grid never
// changes which entry wins.

#include <cstdint>
#include <vector>

#include "kernel/Point2f.h"
#include "kernel/Point2i.h"
#include "kernel/Point3f.h"

class BitArray;
class ControlPointList;
class ModelViewport;
class TextureViewport;
class Viewport;

constexpr int32_t kNoPick = -1;

// The picked entry's index, or kNoPick.
int32_t PickModelHalf(const ModelViewport& view, const ControlPointList& list, const Point2i& pixel);
int32_t PickTextureHalf(const TextureViewport& view, const ControlPointList& list, const Point2i& pixel);
// The same for either kind of viewport.
int32_t PickHalf(const Viewport& view, const ControlPointList& list, const Point2i& pixel);

// The same answers from a scan of every entry (the grid's reference).
int32_t PickModelHalfLinear(const ModelViewport& view, const ControlPointList& list, const Point2i& pixel);
int32_t PickTextureHalfLinear(const TextureViewport& view, const ControlPointList& list,
                              const Point2i& pixel);

// One bit per entry: its usable half of the viewport's side lies inside the
// rectangle spanned by the two corners (in any order).
void HalvesInRect(const Viewport& view, const ControlPointList& list, const Point2i& a, const Point2i& b,
                  BitArray& out);

// The texture half's position in display pixels of the window (not
// truncated): x = dispW * u - scrollX, y = (1 - v) * dispH - scrollY.
Point2f TextureDisplayPosition(const TextureViewport& view, const Point2f& uv);

// A uniform grid of 2D positions over a window of a given size: positions
// more than kMargin pixels outside it are left out.
class PixelGrid {
  public:
    static constexpr float kCell = 8.0f;
    static constexpr float kMargin = 8.0f;

    void Build(int32_t width, int32_t height, const std::vector<Point2f>& positions,
               const std::vector<uint32_t>& ids);
    // Calls visit(id) for every position that may lie in [x0, x1] x [y0, y1]
    // (whole cells). False when the rectangle leaves the covered area: the
    // caller scans every entry then.
    template <class Visit>
    bool Query(float x0, float y0, float x1, float y1, Visit visit) const {
        if (x0 < -kMargin || y0 < -kMargin || x1 > static_cast<float>(width) + kMargin ||
            y1 > static_cast<float>(height) + kMargin)
            return false;
        const int32_t c0 = Cell(x0, cols), c1 = Cell(x1, cols);
        const int32_t r0 = Cell(y0, rows), r1 = Cell(y1, rows);
        for (int32_t r = r0; r <= r1; ++r)
            for (int32_t c = c0; c <= c1; ++c) {
                const uint32_t cell = static_cast<uint32_t>(r * cols + c);
                for (uint32_t k = start[cell]; k < start[cell + 1]; ++k) visit(items[k]);
            }
        return true;
    }

  private:
    int32_t Cell(float v, int32_t n) const {
        int32_t c = static_cast<int32_t>((v + kMargin) / kCell);
        return c < 0 ? 0 : (c >= n ? n - 1 : c);
    }
    int32_t width = 0, height = 0;
    int32_t cols = 1, rows = 1;
    std::vector<uint32_t> start;  // cols * rows + 1 offsets into items
    std::vector<uint32_t> items;  // entry indices, cell by cell
};
