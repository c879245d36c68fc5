#include "render/OffscreenGL.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// Draws a red left half and a blue right half and checks the raster layout:
// bottom-up BGR rows padded to 4 bytes.
TEST(OffscreenGL, RendersIntoPaddedBottomUpBgrRows) {
    OffscreenGL surface;
    surface.Create(5, 3);  // 15 bytes a row, padded to 16
    ASSERT_EQ(OffscreenGL::RowBytes(5), 16u);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, 5, 0, 3, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_QUADS);
    glColor3f(1, 0, 0);  // bottom row only, full width
    glVertex2f(0, 0);
    glVertex2f(5, 0);
    glVertex2f(5, 1);
    glVertex2f(0, 1);
    glColor3f(0, 0, 1);  // the last column of the upper rows
    glVertex2f(4, 1);
    glVertex2f(5, 1);
    glVertex2f(5, 3);
    glVertex2f(4, 3);
    glEnd();
    std::vector<uint8_t> pixels(OffscreenGL::RowBytes(5) * 3, 0xAB);
    surface.ReadPixels(pixels.data());
    surface.Release();

    auto at = [&](int x, int y) { return &pixels[y * 16 + x * 3]; };
    EXPECT_EQ(at(0, 0)[2], 255);  // row 0 is the bottom row: red in BGR order
    EXPECT_EQ(at(0, 0)[0], 0);
    EXPECT_EQ(at(4, 2)[0], 255);  // top right pixel is blue
    EXPECT_EQ(at(4, 2)[2], 0);
    EXPECT_EQ(at(1, 2)[0], 0);    // top left stays black
    EXPECT_EQ(pixels[15], 0xAB);  // padding is not written
}

TEST(OffscreenGL, RefusesSizesBeyondTheViewportLimit) {
    int32_t maxW = 0, maxH = 0;
    OffscreenGL::MaxViewportDims(maxW, maxH);
    ASSERT_GT(maxW, 0);
    OffscreenGL surface;
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 16},
                        {16, 0},
                        {static_cast<uint32_t>(maxW) + 1, 16},
                        {16, static_cast<uint32_t>(maxH) + 1}}) {
        try {
            surface.Create(w, h);
            ADD_FAILURE() << w << " x " << h << " was accepted";
        } catch (const OffscreenGL::Failure& failure) {
            EXPECT_EQ(failure.code, OffscreenGL::kTooLarge) << w << " x " << h;
        }
        EXPECT_FALSE(surface.IsValid());
    }
    EXPECT_GE(OffscreenGL::MaxTextureSize(), 1024);
}

TEST(OffscreenGL, SurfacesCanBeRecreatedAtAnotherSize) {
    OffscreenGL surface;
    surface.Create(64, 64);
    surface.Create(8, 4);
    EXPECT_EQ(surface.Width(), 8u);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> pixels(OffscreenGL::RowBytes(8) * 4);
    surface.ReadPixels(pixels.data());
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[pixels.size() - 2], 255);
    surface.Destroy();
    EXPECT_FALSE(surface.IsValid());
}

}  // namespace
