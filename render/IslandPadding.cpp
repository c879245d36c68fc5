/*
 * Turns a coverage render into a byte mask and spreads island colours outward one ring at a time.
 * Covered pixels seed a frontier of open neighbours; each pass colours that whole frontier, marks
 * it covered and gathers the next frontier from it. Raster and mask are updated together, so
 * afterwards both describe the grown islands.
 */
#include "render/IslandPadding.h"

#include <array>
#include <cstddef>

namespace {

constexpr int kDX[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr int kDY[8] = {-1, -1, -1, 0, 0, 1, 1, 1};

}  // namespace

// OR-ing the three bytes keeps their top bits, so a pixel is covered when at least one channel
// reaches 128: (0, 130, 5) is covered, (127, 127, 127) is not.
std::vector<uint8_t> CoverageFromRaster(const uint8_t* bgr, uint32_t width, uint32_t height,
                                        uint32_t rowBytes) {
    std::vector<uint8_t> covered(static_cast<size_t>(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = bgr + static_cast<size_t>(rowBytes) * y;
        for (uint32_t x = 0; x < width; ++x)
            covered[static_cast<size_t>(y) * width + x] =
                (row[3 * x] | row[3 * x + 1] | row[3 * x + 2]) >= 128;
    }
    return covered;
}

void GrowIslands(uint8_t* bgr, uint32_t width, uint32_t height, uint32_t rowBytes,
                 std::vector<uint8_t>& covered, uint32_t rings) {
    if (rings == 0 || width == 0 || height == 0 || covered.size() != static_cast<size_t>(width) * height)
        return;
    const size_t n = covered.size();
    // 0 open, 1 covered, 2 waiting in the frontier.
    std::vector<uint8_t> state(n);
    for (size_t i = 0; i < n; ++i) state[i] = covered[i] ? 1 : 0;

    std::vector<uint32_t> frontier;
    auto enqueueNeighbours = [&](uint32_t x, uint32_t y) {
        for (int k = 0; k < 8; ++k) {
            const int64_t nx = static_cast<int64_t>(x) + kDX[k], ny = static_cast<int64_t>(y) + kDY[k];
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const size_t j = static_cast<size_t>(ny) * width + static_cast<size_t>(nx);
            // State 2 keeps a pixel from being queued twice when several covered pixels touch it.
            if (state[j] == 0) {
                state[j] = 2;
                frontier.push_back(static_cast<uint32_t>(j));
            }
        }
    };
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (state[static_cast<size_t>(y) * width + x] == 1) enqueueNeighbours(x, y);

    std::vector<std::array<uint8_t, 3>> colors;
    for (uint32_t ring = 0; ring < rings && !frontier.empty(); ++ring) {
        colors.resize(frontier.size());
        for (size_t f = 0; f < frontier.size(); ++f) {
            const uint32_t x = frontier[f] % width, y = frontier[f] / width;
            uint32_t sum[3] = {0, 0, 0}, count = 0;
            for (int k = 0; k < 8; ++k) {
                const int64_t nx = static_cast<int64_t>(x) + kDX[k], ny = static_cast<int64_t>(y) + kDY[k];
                if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
                // Pixels of the same ring are still in state 2 and are left out. Whatever is in
                // the frontier was queued by a covered neighbour, so count is at least 1 at the
                // division below.
                if (state[static_cast<size_t>(ny) * width + static_cast<size_t>(nx)] != 1) continue;
                const uint8_t* p = bgr + static_cast<size_t>(rowBytes) * static_cast<size_t>(ny) + 3 * nx;
                for (int c = 0; c < 3; ++c) sum[c] += p[c];
                ++count;
            }
            // Adding count / 2 rounds to nearest: neighbours 10 and 13 give (23 + 1) / 2 = 12.
            for (int c = 0; c < 3; ++c) colors[f][c] = static_cast<uint8_t>((sum[c] + count / 2) / count);
        }
        std::vector<uint32_t> ringPixels;
        ringPixels.swap(frontier);
        for (size_t f = 0; f < ringPixels.size(); ++f) {
            const uint32_t x = ringPixels[f] % width, y = ringPixels[f] / width;
            uint8_t* p = bgr + static_cast<size_t>(rowBytes) * y + 3 * x;
            for (int c = 0; c < 3; ++c) p[c] = colors[f][c];
            state[ringPixels[f]] = 1;
            covered[ringPixels[f]] = 1;
        }
        // Searching the new ring is enough, because open neighbours of older covered pixels were
        // queued in earlier passes.
        for (uint32_t j : ringPixels) enqueueNeighbours(j % width, j / width);
    }
}
