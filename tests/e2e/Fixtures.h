#pragma once

// What the fixture generator and the session share about the fixtures.

namespace e2e {

constexpr int kGridQuads = 16;
constexpr int kImageSize = 64;

struct Rgb {
    int r, g, b;
};

// The colour of a quadrant of the image: right (u > 0.5) or left, top
// (v > 0.5) or bottom. Every channel differs between quadrants, and red and
// blue are never swapped into another quadrant's colour.
inline Rgb QuadrantColour(bool right, bool top) {
    if (top) return right ? Rgb{40, 170, 60} : Rgb{200, 40, 40};
    return right ? Rgb{220, 200, 40} : Rgb{50, 60, 200};
}

}  // namespace e2e
