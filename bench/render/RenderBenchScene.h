#pragma once

// The scene of the rendering benchmarks: a torus of 1M triangles with its
// own texture coordinates (one grid vertex per texture vertex, so the
// layout is the grid itself) and four 1024 x 1024 layer images, as plain
// arrays. The benchmarks build the project from it for our renderer and
// hand the same arrays to the minimal programs they are compared with.

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace benchscene {

constexpr uint32_t kAround = 1000;  // quads around the ring
constexpr uint32_t kAcross = 500;   // quads around the tube
constexpr uint32_t kNumFaces = 2 * kAround * kAcross;
constexpr int32_t kImageSize = 1024;
constexpr uint32_t kNumLayers = 4;
constexpr float kOpacity[kNumLayers] = {1.0f, 0.7f, 0.5f, 0.3f};

struct Torus {
    std::vector<float> positions;  // x, y, z per vertex
    std::vector<float> uvs;        // u, v per vertex (texture vertex i = vertex i)
    std::vector<uint32_t> faces;   // three indices per face, counter-clockwise outside
};

// around x across quads (kAround x kAcross by default), two triangles each.
inline Torus MakeTorus(uint32_t around = kAround, uint32_t across = kAcross) {
    Torus t;
    const uint32_t cols = around + 1, rows = across + 1;
    t.positions.reserve(static_cast<size_t>(cols) * rows * 3);
    t.uvs.reserve(static_cast<size_t>(cols) * rows * 2);
    for (uint32_t j = 0; j < rows; ++j) {
        const double b = 2 * std::numbers::pi * j / across;
        for (uint32_t i = 0; i < cols; ++i) {
            const double a = 2 * std::numbers::pi * i / around;
            const double r = 1.0 + 0.4 * std::cos(b);
            t.positions.push_back(static_cast<float>(r * std::cos(a)));
            t.positions.push_back(static_cast<float>(0.4 * std::sin(b)));
            t.positions.push_back(static_cast<float>(-r * std::sin(a)));
            t.uvs.push_back(static_cast<float>(i) / around);
            t.uvs.push_back(static_cast<float>(j) / across);
        }
    }
    t.faces.reserve(static_cast<size_t>(around) * across * 6);
    for (uint32_t j = 0; j < across; ++j)
        for (uint32_t i = 0; i < around; ++i) {
            const uint32_t a = j * cols + i, b = a + 1, c = a + cols + 1, d = a + cols;
            t.faces.insert(t.faces.end(), {a, b, c, a, c, d});
        }
    return t;
}

// Layer image k as bottom-up BGR rows (padded to 4 bytes, here exact).
inline std::vector<uint8_t> MakeImage(uint32_t k) {
    std::vector<uint8_t> bgr(static_cast<size_t>(kImageSize) * kImageSize * 3);
    for (int32_t y = 0; y < kImageSize; ++y)
        for (int32_t x = 0; x < kImageSize; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * kImageSize + x) * 3];
            p[0] = static_cast<uint8_t>((x * (k + 1)) ^ y);
            p[1] = static_cast<uint8_t>(x + y * k);
            p[2] = static_cast<uint8_t>(((x / 64 + y / 64) % 2) * 200 + k * 10);
        }
    return bgr;
}

}  // namespace benchscene
