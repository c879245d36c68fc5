// Growing baked islands into the background.

#include "render/IslandPadding.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A w x h grey raster (one value per pixel, stored as BGR with padded rows).
struct Raster {
    Raster(uint32_t w, uint32_t h) : w(w), h(h), row((w * 3 + 3) & ~3u), bgr(row * h, 0), covered(w * h, 0) {}
    void Set(uint32_t x, uint32_t y, uint8_t v) {
        for (int c = 0; c < 3; ++c) bgr[row * y + 3 * x + c] = v;
        covered[y * w + x] = 1;
    }
    int At(uint32_t x, uint32_t y) const { return bgr[row * y + 3 * x]; }
    uint32_t w, h, row;
    std::vector<uint8_t> bgr, covered;
};

TEST(IslandPadding, EachRingTakesTheAverageOfItsCoveredNeighbours) {
    Raster r(7, 1);
    r.Set(3, 0, 200);
    GrowIslands(r.bgr.data(), r.w, r.h, r.row, r.covered, 2);
    EXPECT_EQ(r.At(3, 0), 200);
    EXPECT_EQ(r.At(2, 0), 200);
    EXPECT_EQ(r.At(1, 0), 200);
    EXPECT_EQ(r.At(0, 0), 0);  // three pixels away: beyond two rings
    EXPECT_EQ(r.covered, (std::vector<uint8_t>{0, 1, 1, 1, 1, 1, 0}));

    // Between two islands the pixel touching both averages them, rounded.
    Raster m(3, 1);
    m.Set(0, 0, 100);
    m.Set(2, 0, 201);
    GrowIslands(m.bgr.data(), m.w, m.h, m.row, m.covered, 1);
    EXPECT_EQ(m.At(1, 0), 151);
}

TEST(IslandPadding, DiagonalNeighboursCount) {
    Raster r(3, 3);
    r.Set(0, 0, 90);
    GrowIslands(r.bgr.data(), r.w, r.h, r.row, r.covered, 1);
    EXPECT_EQ(r.At(1, 1), 90);
    EXPECT_EQ(r.At(2, 2), 0);
    EXPECT_EQ(r.covered[2 * 3 + 2], 0);
}

TEST(IslandPadding, NothingHappensWithoutRingsOrIslands) {
    Raster r(4, 4);
    GrowIslands(r.bgr.data(), r.w, r.h, r.row, r.covered, 5);
    EXPECT_EQ(r.bgr, std::vector<uint8_t>(r.row * r.h, 0));
    r.Set(1, 1, 7);
    const std::vector<uint8_t> before = r.bgr;
    GrowIslands(r.bgr.data(), r.w, r.h, r.row, r.covered, 0);
    EXPECT_EQ(r.bgr, before);
}

TEST(IslandPadding, CoverageIsWhereTheCoverageRenderDrewWhite) {
    Raster r(2, 1);
    r.Set(1, 0, 255);
    EXPECT_EQ(CoverageFromRaster(r.bgr.data(), 2, 1, r.row), (std::vector<uint8_t>{0, 1}));
}

}  // namespace
