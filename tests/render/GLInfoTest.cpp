// What the OpenGL information dialog shows of the offscreen context.

#include "render/GLInfo.h"

#include <gtest/gtest.h>

#include "render/OffscreenGL.h"

namespace {

TEST(GLInfo, OffscreenContextReportsItselfAndItsLimits) {
    const OpenGLInfo info = OffscreenOpenGLInfo();
    ASSERT_FALSE(info.vendor.empty());
    // The failure text is itself not empty, so a filled vendor alone would not prove that a
    // context answered.
    EXPECT_NE(info.vendor, NoOpenGLInfo().vendor);
    EXPECT_FALSE(info.renderer.empty());
    EXPECT_FALSE(info.version.empty());
    EXPECT_GT(info.extensions.size(), 10u);
    // An entry with a space in it would mean the extension list was not split at every space.
    for (const std::string& e : info.extensions) EXPECT_EQ(e.find(' '), std::string::npos);
    const std::string n = std::to_string(OffscreenGL::MaxTextureSize());
    // The bytes C3 97 are the multiplication sign in UTF-8, so a limit of 16384 reads "16384 ×
    // 16384".
    EXPECT_EQ(info.maxTextureSize, n + " \xC3\x97 " + n);
    int32_t w = 0, h = 0;
    OffscreenGL::MaxViewportDims(w, h);
    EXPECT_EQ(info.maxViewportSize, std::to_string(w) + " \xC3\x97 " + std::to_string(h));
}

TEST(GLInfo, WithoutAContextOnlyTheVendorLineShowsTheError) {
    const OpenGLInfo info = NoOpenGLInfo();
    EXPECT_EQ(info.vendor, "*** error ***");
    EXPECT_TRUE(info.renderer.empty());
    EXPECT_TRUE(info.extensions.empty());
    EXPECT_TRUE(info.maxTextureSize.empty());
}

}  // namespace
