/*
 * Packs the patches into a grid of units whose shape follows the target image. The grid starts
 * with just enough cells for the measured total; if a greedy pass leaves patches over, the grid is
 * split once more and everything is placed again. Pixel rectangles are then turned into 0..1 cells
 * and copied to the merged patches. Size classes and the cell count must be set beforehand.
 */
#include <algorithm>
#include <cmath>

#include "render/Patchwork.h"

namespace {

struct Grid {
    uint32_t columns = 0;
    uint32_t rows = 0;
    double uw = 0.0;  // unit size in pixels
    double uh = 0.0;
    int f = 0;  // orientation: 0 wide units, 1 tall units
};

// The grid for a number of cells, split extra more times than the cells
// need. False when it would need more than 2^24 columns or rows.
bool GridFor(uint32_t cells, uint32_t width, uint32_t height, uint32_t extra, Grid& grid) {
    // Splits alternate direction, starting across the longer side. For 640 x 480 and 3 cells, one
    // column split and one row split leave f at 0, giving 8 columns and 4 rows of 80 x 120 pixels,
    // or four cells of 4 x 2 units.
    int f = height < width ? 0 : 1;
    uint32_t cx = 0, cy = 0;
    auto split = [&] {
        if (f == 0)
            ++cx;
        else
            ++cy;
        f = 1 - f;
    };
    for (uint64_t n = cells; n > 1; n = (n + 1) / 2) split();
    for (uint32_t k = 0; k < extra; ++k) split();
    if (cx > 22 || cy > 22) return false;
    grid.f = f;
    grid.columns = f == 0 ? 1u << (cx + 2) : 1u << (cx + 1);
    grid.rows = f == 0 ? 1u << (cy + 1) : 1u << (cy + 2);
    grid.uw = static_cast<double>(width) / grid.columns;
    grid.uh = static_cast<double>(height) / grid.rows;
    return true;
}

// Classes 4, 3, 2 and 1 take 8, 4, 2 and 1 units, the same weights PatchCellCount uses, so a class
// 4 patch fills one cell.
void UnitsOf(uint8_t sizeClass, int f, uint32_t& w, uint32_t& h) {
    switch (sizeClass) {
        case 4:
            w = f == 0 ? 4 : 2;
            h = f == 0 ? 2 : 4;
            break;
        case 3:
            w = h = 2;
            break;
        case 2:
            w = f == 0 ? 2 : 1;
            h = f == 0 ? 1 : 2;
            break;
        default:
            w = h = 1;
            break;
    }
}

// One pass over the grid; false when patches are left after the last column.
bool Place(PatchworkJob& job, const Grid& grid) {
    for (Patch& p : job.patches) p.placed = 0;
    // fill[c] is the height in units already used in column c, counted from the bottom.
    std::vector<uint32_t> fill(grid.columns, 0);
    const int32_t unitW = static_cast<int32_t>(std::floor(grid.uw));
    const int32_t unitH = static_cast<int32_t>(std::floor(grid.uh));
    // Larger classes go first; within a class, layoutOrder decides.
    auto nextPatch = [&]() -> Patch* {
        for (uint8_t cls = 4; cls >= 1; --cls)
            for (const uint32_t i : job.layoutOrder) {
                Patch& p = job.patches[i];
                if (!p.excluded && !p.placed && p.sizeClass == cls) return &p;
            }
        return nullptr;
    };
    for (uint32_t c = 0; c < grid.columns; ++c) {
        while (fill[c] < grid.rows) {
            Patch* p = nextPatch();
            if (p == nullptr) return true;
            uint32_t w = 1, h = 1;
            UnitsOf(p->sizeClass, grid.f, w, h);
            // If the largest remaining patch does not fit here, the column is closed without
            // trying smaller ones.
            if (c + w > grid.columns) {
                fill[c] = grid.rows;
                break;
            }
            // A wide patch rests on the highest column it spans; free units beneath it are given
            // up.
            const uint32_t base = *std::max_element(fill.begin() + c, fill.begin() + c + w);
            if (base + h > grid.rows) {
                fill[c] = grid.rows;
                break;
            }
            // One pixel is kept free on each side: a 4 x 2 patch at the origin of the 80 x 120
            // grid spans 1 to 319 and 1 to 239. The max calls stop one-pixel units from producing
            // an inverted rectangle.
            p->left = static_cast<int32_t>(std::floor(c * grid.uw + 1.0));
            p->bottom = static_cast<int32_t>(std::floor(base * grid.uh + 1.0));
            p->right = std::max(p->left, p->left + static_cast<int32_t>(w) * unitW - 2);
            p->top = std::max(p->bottom, p->bottom + static_cast<int32_t>(h) * unitH - 2);
            p->placed = 1;
            std::fill(fill.begin() + c, fill.begin() + c + w, base + h);
        }
    }
    return nextPatch() == nullptr;
}

}  // namespace

bool LayoutPatches(PatchworkJob& job) {
    if (job.width == 0 || job.height == 0) return false;
    if (job.NumHeads() == 0) return true;
    if (job.layoutOrder.size() != job.patches.size()) {
        job.layoutOrder.resize(job.patches.size());
        for (size_t i = 0; i < job.patches.size(); ++i) job.layoutOrder[i] = static_cast<uint32_t>(i);
    }
    // Each retry halves the units in one direction, so the loop ends in a fit or in units below
    // one pixel.
    for (uint32_t extra = 0;; ++extra) {
        Grid grid;
        // Below one pixel per unit, neighbouring cells would share pixels.
        if (!GridFor(job.cells, job.width, job.height, extra, grid) || grid.uw < 1.0 || grid.uh < 1.0)
            return false;
        if (Place(job, grid)) break;
    }
    const double w = job.width, h = job.height;
    for (Patch& p : job.patches) {
        if (p.excluded) continue;
        p.cell = Rect(static_cast<float>(p.left / w), static_cast<float>(p.bottom / h),
                      static_cast<float>(p.right / w), static_cast<float>(p.top / h));
    }
    // Needs a separate pass, since a merged patch may precede its head in the array.
    for (Patch& p : job.patches) {
        if (!p.excluded || p.head < 0 || p.head == &p - job.patches.data()) continue;
        const Patch& head = job.patches[static_cast<size_t>(p.head)];
        p.cell = head.cell;
        p.left = head.left;
        p.bottom = head.bottom;
        p.right = head.right;
        p.top = head.top;
        p.placed = head.placed;
    }
    return true;
}
