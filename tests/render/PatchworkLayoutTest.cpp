// The patchwork's measuring and layout rules without a project: size
// classes, cell counts, the grid's rectangles, and a property test of the
// layout over random mixes of patch sizes and output sizes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "render/Patchwork.h"

namespace {

// A job of head patches of the given classes, in that table order, laid out
// in w x h.
PatchworkJob JobOf(const std::vector<uint8_t>& classes, uint32_t w, uint32_t h) {
    PatchworkJob job;
    uint32_t counts[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < classes.size(); ++i) {
        Patch p;
        p.layer = static_cast<uint32_t>(i);
        p.sizeClass = classes[i];
        p.head = static_cast<int32_t>(i);
        job.patches.push_back(std::move(p));
        ++counts[classes[i] - 1];
    }
    job.cells = PatchCellCount(counts);
    job.width = w;
    job.height = h;
    return job;
}

struct PixelRect {
    int32_t left, bottom, right, top;
    bool operator==(const PixelRect&) const = default;
};

std::ostream& operator<<(std::ostream& os, const PixelRect& r) {
    return os << "(" << r.left << ", " << r.bottom << ")-(" << r.right << ", " << r.top << ")";
}

std::vector<PixelRect> RectsOf(const PatchworkJob& job) {
    std::vector<PixelRect> rects;
    for (const Patch& p : job.patches) rects.push_back({p.left, p.bottom, p.right, p.top});
    return rects;
}

// The layout rule as first written: a patch is tried at column c above
// fill(c) only, and raises the columns it covers by its height. Valid for
// mixes of one class, which never reach past the grid.
std::vector<PixelRect> ReferenceLayout(const std::vector<uint8_t>& classes, uint32_t W, uint32_t H) {
    uint32_t counts[4] = {0, 0, 0, 0};
    for (uint8_t c : classes) ++counts[c - 1];
    uint32_t n = PatchCellCount(counts);
    int f = H < W ? 0 : 1;
    int cx = 0, cy = 0;
    while (n > 1) {
        if (f == 0)
            ++cx;
        else
            ++cy;
        f = 1 - f;
        n = (n + 1) / 2;
    }
    const int columns = f == 0 ? 1 << (cx + 2) : 1 << (cx + 1);
    const int rows = f == 0 ? 1 << (cy + 1) : 1 << (cy + 2);
    const float uw = static_cast<float>(W) / columns, uh = static_cast<float>(H) / rows;
    const int units[5][2][2] = {{}, {{1, 1}, {1, 1}}, {{2, 1}, {1, 2}}, {{2, 2}, {2, 2}}, {{4, 2}, {2, 4}}};
    std::vector<int> fill(static_cast<size_t>(columns), 0);
    std::vector<PixelRect> rects(classes.size(), PixelRect{0, 0, 0, 0});
    std::vector<bool> placed(classes.size(), false);
    for (int c = 0; c < columns; ++c) {
        while (fill[c] < rows) {
            int next = -1;
            for (int cls = 4; cls >= 1 && next < 0; --cls)
                for (size_t i = 0; i < classes.size() && next < 0; ++i)
                    if (!placed[i] && classes[i] == cls) next = static_cast<int>(i);
            if (next < 0) return rects;
            const int w = units[classes[next]][f][0], h = units[classes[next]][f][1];
            if (fill[c] > rows - h) {
                fill[c] = rows;
                continue;
            }
            const int x0 = static_cast<int>(std::floor(c * uw + 1)),
                      y0 = static_cast<int>(std::floor(fill[c] * uh + 1));
            rects[next] = {x0, y0, x0 + w * static_cast<int>(uw) - 2, y0 + h * static_cast<int>(uh) - 2};
            placed[next] = true;
            for (int k = c; k < c + w && k < columns; ++k) fill[k] += h;
        }
    }
    return rects;
}

TEST(PatchworkCoverage, TrianglesMeetTheClosedUnitSquare) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        Point2f t[3];
        bool meets, inside;
    };
    const Case cases[] = {
        {"inside", {{0.2f, 0.2f}, {0.8f, 0.2f}, {0.5f, 0.8f}}, true, true},
        {"enclosing the square", {{-1, -1}, {3, -1}, {-1, 3}}, true, false},
        {"across an edge", {{0.5f, 0.5f}, {1.5f, 0.5f}, {1.5f, 0.7f}}, true, false},
        {"touching a corner", {{1, 1}, {2, 1}, {1, 2}}, true, false},
        // Its box overlaps the square, but its long edge passes beyond the corner.
        {"beyond a corner", {{1.1f, 0.95f}, {0.95f, 1.1f}, {1.3f, 1.3f}}, false, false},
        {"segment across", {{-0.5f, 0.5f}, {1.5f, 0.5f}, {0.5f, 0.5f}}, true, false},
        {"segment beyond a corner", {{1.5f, 0.6f}, {0.6f, 1.5f}, {1.05f, 1.05f}}, false, false},
        {"point inside", {{0.3f, 0.3f}, {0.3f, 0.3f}, {0.3f, 0.3f}}, true, true},
        {"point outside", {{1.2f, 0.5f}, {1.2f, 0.5f}, {1.2f, 0.5f}}, false, false},
        {"NaN", {{nan, 0.5f}, {0.5f, 0.5f}, {0.6f, 0.6f}}, false, false},
        {"infinite", {{0.5f, 0.5f}, {inf, 0.5f}, {0.6f, 0.6f}}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TriangleMeetsUnitSquare(c.t), c.meets) << c.name;
        EXPECT_EQ(TriangleInUnitSquare(c.t), c.inside) << c.name;
    }
}

TEST(PatchworkMeasure, ClassesUseStrictComparisonsAgainstTheLargestArea) {
    struct Case {
        double area, largest;
        uint8_t cls;
    };
    const Case cases[] = {
        {100, 100, 4},     {50.0001, 100, 4}, {50, 100, 3}, {25.0001, 100, 3}, {25, 100, 2},
        {12.5001, 100, 2}, {12.5, 100, 1},    {0, 100, 1},  {1, 1e9, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PatchClass(c.area, c.largest), c.cls) << c.area << " of " << c.largest;
}

TEST(PatchworkMeasure, CellCountRoundsUpTheFractionsOfCells) {
    struct Case {
        uint32_t counts[4];  // classes 1..4
        uint32_t cells;
    };
    const Case cases[] = {
        {{0, 0, 0, 1}, 1}, {{0, 0, 0, 2}, 2}, {{1, 0, 0, 0}, 1}, {{8, 0, 0, 0}, 1}, {{9, 0, 0, 0}, 2},
        {{0, 0, 3, 0}, 2}, {{1, 1, 1, 1}, 2}, {{0, 4, 0, 0}, 1}, {{0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(PatchCellCount(c.counts), c.cells);
}

TEST(PatchworkLayout, EdgeCasesGiveTheirRectangles) {
    struct Case {
        std::vector<uint8_t> classes;
        uint32_t w, h;
        std::vector<PixelRect> rects;
    };
    const Case cases[] = {
        // One cell, 4 x 2 units of 160 x 240.
        {{4}, 640, 480, {{1, 1, 639, 479}}},
        // Two equal patches: 4 x 4 units of 128.
        {{4, 4}, 512, 512, {{1, 1, 511, 255}, {1, 257, 511, 511}}},
        // A tall output turns the units: 2 x 4 of 240 x 160.
        {{4}, 480, 640, {{1, 1, 479, 639}}},
        // Largest first, whatever the table order.
        {{1, 4}, 512, 512, {{1, 257, 127, 383}, {1, 1, 511, 255}}},
    };
    for (const Case& c : cases) {
        PatchworkJob job = JobOf(c.classes, c.w, c.h);
        ASSERT_TRUE(LayoutPatches(job));
        EXPECT_EQ(RectsOf(job), c.rects) << c.w << " x " << c.h;
        EXPECT_FLOAT_EQ(job.patches[0].cell.minX, static_cast<float>(c.rects[0].left) / c.w);
        EXPECT_FLOAT_EQ(job.patches[0].cell.maxY, static_cast<float>(c.rects[0].top) / c.h);
    }
}

TEST(PatchworkLayout, ChainedPatchesShareTheirHeadsCell) {
    PatchworkJob job = JobOf({4, 1}, 256, 256);
    job.patches[1].excluded = 1;
    job.patches[1].head = 0;
    job.patches[0].next = 1;
    uint32_t counts[4] = {0, 0, 0, 1};
    job.cells = PatchCellCount(counts);
    ASSERT_TRUE(LayoutPatches(job));
    EXPECT_EQ(RectsOf(job)[1], RectsOf(job)[0]);
    EXPECT_EQ(RectsOf(job)[0], (PixelRect{1, 1, 255, 255}));
}

TEST(PatchworkLayout, TheLayoutOrderDecidesAmongPatchesOfOneClass) {
    PatchworkJob job = JobOf({3, 3}, 512, 512);
    job.layoutOrder = {1, 0};
    ASSERT_TRUE(LayoutPatches(job));
    EXPECT_EQ(job.patches[1].bottom, 1);
    EXPECT_GT(job.patches[0].bottom, job.patches[1].top);
}

TEST(PatchworkLayout, AnOutputTooSmallForItsPatchesFails) {
    // 200 class-4 patches in 32 x 32 would need units below one pixel.
    PatchworkJob job = JobOf(std::vector<uint8_t>(200, 4), 32, 32);
    EXPECT_FALSE(LayoutPatches(job));
}

// Random mixes of classes and output sizes: every head is placed inside the
// image, no two cells share a pixel, neighbours keep two free pixels when the
// units allow it, no cell inverts; mixes of one class give the first
// rule's rectangles.
TEST(PatchworkLayout, RandomMixesPlaceEveryPatchApart) {
    std::mt19937 rng(20261219);
    std::uniform_int_distribution<int> count(1, 40), cls(1, 4), size(32, 4096), mixKind(0, 3);
    for (int round = 0; round < 600; ++round) {
        const uint32_t w = static_cast<uint32_t>(size(rng)), h = static_cast<uint32_t>(size(rng));
        const int n = count(rng);
        const bool single = mixKind(rng) == 0;
        const uint8_t only = static_cast<uint8_t>(cls(rng));
        std::vector<uint8_t> classes;
        for (int i = 0; i < n; ++i) classes.push_back(single ? only : static_cast<uint8_t>(cls(rng)));
        PatchworkJob job = JobOf(classes, w, h);
        // At most 40 patches need units of at least one pixel at 32 x 32.
        ASSERT_TRUE(LayoutPatches(job)) << n << " patches in " << w << " x " << h;
        for (const Patch& p : job.patches) {
            ASSERT_TRUE(p.placed);
            EXPECT_GE(p.left, 0);
            EXPECT_GE(p.bottom, 0);
            EXPECT_LE(p.left, p.right);
            EXPECT_LE(p.bottom, p.top);
            EXPECT_LE(p.right, static_cast<int32_t>(w));
            EXPECT_LE(p.top, static_cast<int32_t>(h));
            EXPECT_FALSE(std::isnan(p.cell.minX) || std::isnan(p.cell.maxY));
        }
        // Two free pixels between neighbours when the cells are two pixels or
        // more across; narrower cells still never share a pixel.
        for (size_t i = 0; i < job.patches.size(); ++i)
            for (size_t j = i + 1; j < job.patches.size(); ++j) {
                const Patch& a = job.patches[i];
                const Patch& b = job.patches[j];
                const bool roomy = a.right - a.left >= 2 && b.right - b.left >= 2 && a.top - a.bottom >= 2 &&
                                   b.top - b.bottom >= 2;
                const int32_t gap = roomy ? 2 : 1;
                const bool apart = a.right + gap <= b.left || b.right + gap <= a.left ||
                                   a.top + gap <= b.bottom || b.top + gap <= a.bottom;
                EXPECT_TRUE(apart) << "patches " << i << " and " << j << " in " << w << " x " << h << ": "
                                   << PixelRect{a.left, a.bottom, a.right, a.top} << " "
                                   << PixelRect{b.left, b.bottom, b.right, b.top};
            }
        if (single) {
            EXPECT_EQ(RectsOf(job), ReferenceLayout(classes, w, h)) << n << " of class " << int(only);
        }
    }
}

TEST(PatchworkLayout, LayerPositionButtonsMoveTheSelectedEntry) {
    struct Case {
        size_t index;
        PatchMove move;
        std::vector<uint32_t> order;
        size_t selected;
    };
    const Case cases[] = {
        {2, PatchMove::kToTop, {7, 5, 6, 8}, 0},   {1, PatchMove::kToBottom, {5, 7, 8, 6}, 3},
        {2, PatchMove::kForward, {5, 7, 6, 8}, 1}, {2, PatchMove::kBackward, {5, 6, 8, 7}, 3},
        {0, PatchMove::kForward, {5, 6, 7, 8}, 0}, {3, PatchMove::kBackward, {5, 6, 7, 8}, 3},
        {9, PatchMove::kToTop, {5, 6, 7, 8}, 9},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> order = {5, 6, 7, 8};
        EXPECT_EQ(MovePatchInOrder(order, c.index, c.move), c.selected);
        EXPECT_EQ(order, c.order);
    }
}

TEST(PatchworkLayout, ClicksFindTheCellUnderThemAndNotTheGaps) {
    PatchworkJob job = JobOf({4, 4}, 512, 512);
    ASSERT_TRUE(LayoutPatches(job));
    EXPECT_EQ(PatchAtPoint(job, 0.5f, 0.25f), 0);
    EXPECT_EQ(PatchAtPoint(job, 0.5f, 0.75f), 1);
    EXPECT_EQ(PatchAtPoint(job, 0.5f, 256.0f / 512), -1);  // the gap between them
    EXPECT_EQ(PatchAtPoint(job, 0.0f, 0.5f), -1);          // the border
}

}  // namespace
