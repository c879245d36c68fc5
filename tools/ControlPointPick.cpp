/*
 * Finds the control-point half under a pixel, or the halves inside a rectangle, for model and
 * texture viewports. A pick sorts the projected points into a grid of cells cached per viewport,
 * asks the grid for candidates near the pixel, and passes these to an exact test that keeps the
 * best one. The grid just narrows the search: when it does not cover the queried box, a scan of
 * the whole list decides by the same test. Rectangle selection scans the list directly. The cache
 * is a static map without a lock, so picks must not run on several threads at once.
 */
#include "tools/ControlPointPick.h"

#include <cmath>
#include <unordered_map>

#include "kernel/BitArray.h"
#include "kernel/Frustum.h"
#include "mapping/ControlPointList.h"
#include "render/ModelViewport.h"
#include "tools/TextureViewport.h"

namespace {

constexpr float kPickHalf = 2.0f;  // the pick box is the pixel +- 2
// Candidates come from a slightly larger box than the exact test's, so
// that rounding between the grid's projection and the exact test never
// loses a point.
constexpr float kGridSlack = 1.0f;

// What a grid was built from; a different key means a new grid.
struct GridKey {
    const ControlPointList* list = nullptr;
    // Catches edits that leave the count unchanged, such as a moved point, as long as the edit
    // changes the revision.
    uint32_t revision = 0;
    uint32_t count = 0;
    Matrix3 camera;
    float fov = 0.0f;
    uint8_t ortho = 0;
    // Used by texture grids, while camera, fov and ortho serve model grids. Each builder leaves
    // the other's fields at their defaults, so they compare equal.
    int32_t zoom = 0, scrollX = 0, scrollY = 0, imageW = 0, imageH = 0;
    int32_t width = -1, height = -1;
    bool operator==(const GridKey& k) const {
        // The floats are compared exactly on purpose of the key: the slightest camera change must
        // give a new grid, since the stored positions are in pixels.
        return list == k.list && revision == k.revision && count == k.count && camera == k.camera &&
               fov == k.fov && ortho == k.ortho && zoom == k.zoom && scrollX == k.scrollX &&
               scrollY == k.scrollY && imageW == k.imageW && imageH == k.imageH && width == k.width &&
               height == k.height;
    }
};

// valid starts false, so the first pick in a viewport builds a grid whatever its key holds.
struct CachedGrid {
    GridKey key;
    PixelGrid grid;
    bool valid = false;
};

// One grid per viewport (the key holds everything the grid depends on, so
// a viewport made later at the same address never reuses a stale one).
CachedGrid& CacheOf(const Viewport* view) {
    static std::unordered_map<const Viewport*, CachedGrid> cache;
    // Creates an empty entry for a new viewport. References into an unordered_map survive later
    // insertions, so a returned grid stays valid when other viewports are added.
    return cache[view];
}

// The window position of a camera-space point, false when it has none
// (behind the eye in perspective).
bool ModelPixel(const ModelViewport& view, const Point3f& c, Point2f& out) {
    // A window without a size counts as one pixel, which keeps the aspect ratio free of a division
    // by zero.
    const float w = static_cast<float>(view.width > 0 ? view.width : 1);
    const float h = static_cast<float>(view.height > 0 ? view.height : 1);
    const float aspect = w / h;
    float x = c.x, y = c.y, extent;
    if (view.ortho) {
        extent = view.fovOrHeight;
    } else {
        // The camera looks along negative z, so z of 0 or more is at or behind the eye, where the
        // division below has no meaning.
        if (c.z >= 0.0f) return false;
        x = c.x / -c.z;
        y = c.y / -c.z;
        // The visible height at distance 1. With a 90 degree field the extent is 2; in a 200 by
        // 100 window the point (1, 0, -2) has x / -z = 0.5 and lands at 200 * (0.5 / 4 + 0.5) =
        // 125, 50.
        extent = static_cast<float>(2.0 * std::tan(view.fovOrHeight * 0.5 * 3.14159265358979323846 / 180.0));
    }
    // Written as a negation so that NaN is rejected along with zero and negative extents.
    if (!(extent > 0.0f)) return false;
    out.x = w * (x / (aspect * extent) + 0.5f);
    out.y = h * (0.5f - y / extent);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

Frustum PixelFrustum(const ModelViewport& view, const Point2i& pixel) {
    const float x = static_cast<float>(pixel.x), y = static_cast<float>(pixel.y);
    // Pixel (10, 20) gives the box from (8, 18) to (12, 22), around the whole-number coordinates
    // and not the pixel centre.
    return view.PickFrustum(Point2f(x - kPickHalf, y - kPickHalf), Point2f(x + kPickHalf, y + kPickHalf));
}

// The exact test of one model half and the nearest-wins rule.
struct ModelBest {
    int32_t index = kNoPick;
    float z = 0.0f;
    void Offer(const Frustum& f, const Matrix3& camera, const ControlPoint& cp, uint32_t i) {
        if (!cp.IsUsable(kSideModel) || !f.PtInFrustum(cp.modelPoint)) return;
        const float z2 = camera.XformPt(cp.modelPoint).z;
        // Larger z is nearer, as visible points have negative z: -3 wins over -5. Equal depths go
        // to the lower index, which makes the result independent of the order of offers; the grid
        // offers cell by cell, the linear scan by index.
        if (index == kNoPick || z2 > z || (z2 == z && static_cast<int32_t>(i) < index)) {
            index = static_cast<int32_t>(i);
            z = z2;
        }
    }
};

struct TextureBest {
    int32_t index = kNoPick;
    double d2 = 0.0;
    void Offer(const TextureViewport& view, const ControlPoint& cp, uint32_t i, const Point2i& pixel) {
        if (!cp.IsUsable(kSideTexture)) return;
        const Point2f p = TextureDisplayPosition(view, cp.texturePoint);
        // Measures from the pixel centre, unlike the model test; the grid query in PickTextureHalf
        // has to use the same centre.
        const double dx = static_cast<double>(p.x) - (pixel.x + 0.5);
        const double dy = static_cast<double>(p.y) - (pixel.y + 0.5);
        // The limit is a square: a point 2 pixels off in both directions is accepted with a
        // squared distance of 8. The smallest distance wins, then the lowest index.
        if (std::fabs(dx) > kPickHalf || std::fabs(dy) > kPickHalf) return;
        const double d = dx * dx + dy * dy;
        if (index == kNoPick || d < d2 || (d == d2 && static_cast<int32_t>(i) < index)) {
            index = static_cast<int32_t>(i);
            d2 = d;
        }
    }
};

const PixelGrid& ModelGrid(const ModelViewport& view, const ControlPointList& list) {
    CachedGrid& c = CacheOf(&view);
    GridKey key;
    key.list = &list;
    key.revision = list.revision;
    key.count = list.Count();
    key.camera = view.camera;
    key.fov = view.fovOrHeight;
    key.ortho = view.ortho;
    key.width = view.width;
    key.height = view.height;
    if (!c.valid || !(c.key == key)) {
        std::vector<Point2f> positions;
        std::vector<uint32_t> ids;
        positions.reserve(list.Count());
        ids.reserve(list.Count());
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const ControlPoint& cp = list.At(i);
            // Hidden halves stay in the grid: the exact test reads the flags.
            if (!cp.Has(kSideModel)) continue;
            Point2f p;
            // Points without a window position cannot be placed in a cell and are left out of the
            // grid.
            if (!ModelPixel(view, view.camera.XformPt(cp.modelPoint), p)) continue;
            positions.push_back(p);
            // Stores the list index, because skipped entries make the position in these vectors
            // differ from it.
            ids.push_back(i);
        }
        c.grid.Build(view.width, view.height, positions, ids);
        // The key is replaced together with the grid, so the next pick with the same view and list
        // reuses it.
        c.key = key;
        c.valid = true;
    }
    return c.grid;
}

const PixelGrid& TextureGrid(const TextureViewport& view, const ControlPointList& list) {
    CachedGrid& c = CacheOf(&view);
    GridKey key;
    key.list = &list;
    key.revision = list.revision;
    key.count = list.Count();
    key.zoom = view.zoom;
    key.scrollX = view.scrollX;
    key.scrollY = view.scrollY;
    key.imageW = view.imageWidth;
    key.imageH = view.imageHeight;
    key.width = view.width;
    key.height = view.height;
    if (!c.valid || !(c.key == key)) {
        std::vector<Point2f> positions;
        std::vector<uint32_t> ids;
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const ControlPoint& cp = list.At(i);
            // Hidden halves are kept here too, as TextureBest tests the flags for each candidate.
            if (!cp.Has(kSideTexture)) continue;
            positions.push_back(TextureDisplayPosition(view, cp.texturePoint));
            ids.push_back(i);
        }
        c.grid.Build(view.width, view.height, positions, ids);
        c.key = key;
        c.valid = true;
    }
    return c.grid;
}

}  // namespace

// Counting sort into one flat array: the entries of cell c are items[start[c]] up to, but not
// including, items[start[c + 1]]. Cells with 2, 0 and 1 entries give start = {0, 2, 2, 3}.
// positions and ids must have the same length.
void PixelGrid::Build(int32_t w, int32_t h, const std::vector<Point2f>& positions,
                      const std::vector<uint32_t>& ids) {
    width = w > 0 ? w : 0;
    height = h > 0 ? h : 0;
    cols = static_cast<int32_t>((static_cast<float>(width) + 2 * kMargin) / kCell) + 1;
    rows = static_cast<int32_t>((static_cast<float>(height) + 2 * kMargin) / kCell) + 1;
    const size_t cells = static_cast<size_t>(cols) * static_cast<size_t>(rows);
    // One element more than there are cells, so that the last cell has an end as well.
    start.assign(cells + 1, 0);
    std::vector<uint32_t> cellOf(positions.size(), UINT32_MAX);
    const float right = static_cast<float>(width) + kMargin, bottom = static_cast<float>(height) + kMargin;
    for (size_t k = 0; k < positions.size(); ++k) {
        const Point2f& p = positions[k];
        // Drops points beyond the margin around the window; the negated form also drops NaN, which
        // could not be turned into a cell number.
        if (!(p.x >= -kMargin && p.x <= right && p.y >= -kMargin && p.y <= bottom)) continue;
        cellOf[k] = static_cast<uint32_t>(Cell(p.y, rows) * cols + Cell(p.x, cols));
        // Counts one slot further on, so that the running sum below turns the counts into start
        // offsets.
        ++start[cellOf[k] + 1];
    }
    for (size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    items.assign(start[cells], 0);
    // A separate write position per cell, because start must keep its values for later queries.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    // Ids go in in the order given, so each cell lists its entries in order.
    for (size_t k = 0; k < positions.size(); ++k)
        if (cellOf[k] != UINT32_MAX) items[fill[cellOf[k]]++] = ids[k];
}

Point2f TextureDisplayPosition(const TextureViewport& view, const Point2f& uv) {
    const double dw = view.DisplayWidth(), dh = view.DisplayHeight();
    // The v coordinate runs upwards and window y downwards, hence 1 - v. For a 200 by 100 display
    // scrolled by (10, 0), uv (0.25, 0.75) gives 50 - 10 = 40 and 25.
    return Point2f(static_cast<float>(dw * uv.x - view.scrollX),
                   static_cast<float>((1.0 - uv.y) * dh - view.scrollY));
}

int32_t PickModelHalfLinear(const ModelViewport& view, const ControlPointList& list, const Point2i& pixel) {
    const Frustum f = PixelFrustum(view, pixel);
    ModelBest best;
    for (uint32_t i = 0; i < list.Count(); ++i) best.Offer(f, view.camera, list.At(i), i);
    return best.index;
}

int32_t PickModelHalf(const ModelViewport& view, const ControlPointList& list, const Point2i& pixel) {
    // Avoids building and caching a grid for an empty list.
    if (list.Count() == 0) return kNoPick;
    const PixelGrid& grid = ModelGrid(view, list);
    const Frustum f = PixelFrustum(view, pixel);
    ModelBest best;
    // The query reaches 3 pixels each way for an exact test of 2; the extra candidates are
    // rejected in Offer.
    const float x = static_cast<float>(pixel.x), y = static_cast<float>(pixel.y), r = kPickHalf + kGridSlack;
    const bool covered = grid.Query(x - r, y - r, x + r, y + r,
                                    [&](uint32_t i) { best.Offer(f, view.camera, list.At(i), i); });
    // When the box is not covered, candidates already offered may be incomplete, so best is
    // discarded and the whole list is scanned.
    return covered ? best.index : PickModelHalfLinear(view, list, pixel);
}

int32_t PickTextureHalfLinear(const TextureViewport& view, const ControlPointList& list,
                              const Point2i& pixel) {
    TextureBest best;
    for (uint32_t i = 0; i < list.Count(); ++i) best.Offer(view, list.At(i), i, pixel);
    return best.index;
}

int32_t PickTextureHalf(const TextureViewport& view, const ControlPointList& list, const Point2i& pixel) {
    if (list.Count() == 0) return kNoPick;
    const PixelGrid& grid = TextureGrid(view, list);
    TextureBest best;
    // Adds the half pixel so that the box is centred where TextureBest measures from.
    const float x = static_cast<float>(pixel.x) + 0.5f, y = static_cast<float>(pixel.y) + 0.5f;
    const float r = kPickHalf + kGridSlack;
    const bool covered =
        grid.Query(x - r, y - r, x + r, y + r, [&](uint32_t i) { best.Offer(view, list.At(i), i, pixel); });
    return covered ? best.index : PickTextureHalfLinear(view, list, pixel);
}

int32_t PickHalf(const Viewport& view, const ControlPointList& list, const Point2i& pixel) {
    if (const auto* model = dynamic_cast<const ModelViewport*>(&view))
        return PickModelHalf(*model, list, pixel);
    if (const auto* texture = dynamic_cast<const TextureViewport*>(&view))
        return PickTextureHalf(*texture, list, pixel);
    // A viewport of neither kind has nothing to pick.
    return kNoPick;
}

void HalvesInRect(const Viewport& view, const ControlPointList& list, const Point2i& a, const Point2i& b,
                  BitArray& out) {
    // One bit per list entry, cleared first: earlier contents of out are lost, and a viewport of
    // neither kind gives all zeros.
    out.SetSize(list.Count());
    out.SetAll(0);
    // The corners may come in any order. A drag from (30, 5) to (10, 20) becomes x 10 to 30 and y
    // 5 to 20.
    const int32_t x0 = a.x < b.x ? a.x : b.x, x1 = a.x < b.x ? b.x : a.x;
    const int32_t y0 = a.y < b.y ? a.y : b.y, y1 = a.y < b.y ? b.y : a.y;
    if (const auto* model = dynamic_cast<const ModelViewport*>(&view)) {
        const Frustum f = model->PickFrustum(Point2f(static_cast<float>(x0), static_cast<float>(y0)),
                                             Point2f(static_cast<float>(x1), static_cast<float>(y1)));
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const ControlPoint& cp = list.At(i);
            if (cp.IsUsable(kSideModel) && f.PtInFrustum(cp.modelPoint)) out.Set(i);
        }
    } else if (const auto* texture = dynamic_cast<const TextureViewport*>(&view)) {
        for (uint32_t i = 0; i < list.Count(); ++i) {
            const ControlPoint& cp = list.At(i);
            if (!cp.IsUsable(kSideTexture)) continue;
            const Point2f p = TextureDisplayPosition(*texture, cp.texturePoint);
            // Points exactly on an edge count as inside.
            if (p.x >= static_cast<float>(x0) && p.x <= static_cast<float>(x1) &&
                p.y >= static_cast<float>(y0) && p.y <= static_cast<float>(y1))
                out.Set(i);
        }
    }
}
