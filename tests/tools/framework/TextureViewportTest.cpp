// The texture viewport's zoom, scroll origin and coordinate conversions.

#include <cmath>

#include "ToolFixtures.h"
#include "project/LayerInfo.h"
#include "project/TextureImage.h"
#include "tools/TextureDisplay.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

class TextureViewportTest : public ToolTest {
  protected:
    // A view of an image of w x h at level zoom in a window of the size.
    static void Size(TextureViewport& v, int32_t w, int32_t h, uint16_t winW, uint16_t winH,
                     int32_t zoom = 0) {
        v.imageWidth = w;
        v.imageHeight = h;
        v.minZoom = TextureViewport::MinZoomFor(w, h);
        v.zoom = zoom;
        v.Resize(winW, winH);
    }
};

TEST_F(TextureViewportTest, MinimumZoomHalvesTheImageToAtMost32Pixels) {
    struct Case {
        int32_t w, h, minZoom;
    };
    const Case cases[] = {
        {1024, 512, -31},  // 1 : 32 (32 x 16)
        {512, 512, -15},
        {32, 32, 0},
        {33, 1, -1},
        {1, 1, 0},
        {0, 0, 0},
        {16384, 1, -511},
        {0x7FFFFFFF, 1, -67108863},  // 26 halvings, no overflow
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextureViewport::MinZoomFor(c.w, c.h), c.minZoom) << c.w << "x" << c.h;
}

TEST_F(TextureViewportTest, ConversionsAtTheirEdges) {
    TextureViewport v(LayerObserver::kNoLayer);
    Point2f uv;
    // 256 x 256 at 1:1: the top-left pixel's centre, and the first pixel outside.
    Size(v, 256, 256, 300, 300);
    EXPECT_TRUE(v.ScreenToUV({0, 0}, uv));
    EXPECT_FLOAT_EQ(uv.x, 0.5f / 256);
    EXPECT_FLOAT_EQ(uv.y, 1 - 0.5f / 256);
    EXPECT_FALSE(v.ScreenToUV({256, 0}, uv));
    Point2i p;
    EXPECT_TRUE(v.UVToScreen({0.5f, 0.5f}, p));
    EXPECT_EQ(p.x, 128);
    EXPECT_EQ(p.y, 128);
    EXPECT_FALSE(v.UVToScreen({2.0f, 0.5f}, p));
    // Image pixels at 1:4 and 4:1.
    Size(v, 256, 256, 100, 100, -3);
    EXPECT_EQ(v.ScreenToImage({3, 3}).x, 12);
    Size(v, 256, 256, 100, 100, 3);
    EXPECT_EQ(v.ScreenToImage({7, 7}).y, 1);
    // An image rectangle covers whole window pixels, rounded outward.
    Size(v, 256, 256, 100, 100, -1);  // 1 : 2
    const PixelRect r = v.ImageRectToScreen({1, 1, 3, 4});
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 2);
    EXPECT_EQ(r.bottom, 2);
    Point2f up, right;
    v.UVPixelVectors(up, right);
    EXPECT_FLOAT_EQ(up.y, 1.0f / 128);
    EXPECT_FLOAT_EQ(right.x, 1.0f / 128);
    // No image: nothing divides by zero, nothing is inside.
    Size(v, 0, 0, 100, 100);
    EXPECT_FALSE(v.ScreenToUV({0, 0}, uv));
    v.UVPixelVectors(up, right);
    EXPECT_EQ(up.y, 0.0f);
    EXPECT_EQ(right.x, 0.0f);
    EXPECT_FALSE(v.UVToScreen({0.5f, 0.5f}, p));
}

TEST_F(TextureViewportTest, TheScrollOriginStaysInsideTheImage) {
    TextureViewport v(LayerObserver::kNoLayer);
    struct Host : ViewportHost {
        void InvalidateHost() override {}
        bool HandleNotify(uint32_t code, uintptr_t) override {
            codes.push_back(code);
            return true;
        }
        std::vector<uint32_t> codes;
    } host;
    v.host = &host;
    Size(v, 50, 50, 100, 100);
    v.SetScrollOrigin(-5, 10000, true);  // smaller than the window: 0, 0
    EXPECT_EQ(v.scrollX, 0);
    EXPECT_EQ(v.scrollY, 0);
    EXPECT_TRUE(host.codes.empty());  // unchanged: no notification
    Size(v, 400, 300, 100, 100);
    v.SetScrollOrigin(1000, 150, true);
    EXPECT_EQ(v.scrollX, 300);
    EXPECT_EQ(v.scrollY, 150);
    v.SetScrollOrigin(300, 150, true);
    EXPECT_EQ(host.codes, (std::vector<uint32_t>{kNotifyScrollOrigin}));
    // A larger window clamps the origin again, silently.
    v.Resize(350, 250);
    EXPECT_EQ(v.scrollX, 50);
    EXPECT_EQ(v.scrollY, 50);
    v.SetScrollOrigin(0, 0, false);
    EXPECT_EQ(host.codes.size(), 1u);
    v.host = nullptr;
}

TEST_F(TextureViewportTest, ZoomingKeepsTheImagePointUnderTheAnchor) {
    TextureViewport v(LayerObserver::kNoLayer);
    struct Case {
        int32_t w, h;
        Point2i anchor;
        int32_t num, den, level;
        bool keeps;  // false where the image no longer reaches the anchor
    };
    const Case cases[] = {
        {200, 200, {50, 50}, 2, 1, 1, true},  // about the window centre
        {200, 200, {13, 71}, 4, 1, 3, true},      {1024, 512, {70, 20}, 16, 1, 15, true},
        {200, 200, {50, 50}, 40, 1, 15, true},     // clamped to 16:1
        {1024, 512, {50, 50}, 1, 64, -31, false},  // clamped to the minimum
    };
    for (const Case& c : cases) {
        Size(v, c.w, c.h, 100, 100);
        Point2f before;
        v.ScreenToUV(c.anchor, before);
        v.SetZoom(c.num, c.den, &c.anchor);
        EXPECT_EQ(v.zoom, c.level);
        if (!c.keeps) continue;
        Point2f after;
        v.ScreenToUV(c.anchor, after);
        // Within one display pixel.
        EXPECT_NEAR(after.x, before.x, 1.0 / v.DisplayWidth() + 1e-6);
        EXPECT_NEAR(after.y, before.y, 1.0 / v.DisplayHeight() + 1e-6);
    }
    // Without an anchor the window centre stays; a huge image at 16:1 keeps
    // its display size in range.
    Size(v, 16384, 1, 100, 100);
    v.SetZoom(16, 1, nullptr);
    EXPECT_EQ(v.DisplayWidth(), 16384 * 16);
    EXPECT_EQ(v.scrollY, 0);
}

TEST_F(TextureViewportTest, DisplaySettingsNotifyOnlyWhenTheyChange) {
    TextureViewport v(LayerObserver::kNoLayer);
    struct Host : ViewportHost {
        void InvalidateHost() override { ++repaints; }
        bool HandleNotify(uint32_t code, uintptr_t) override {
            codes.push_back(code);
            return true;
        }
        int repaints = 0;
        std::vector<uint32_t> codes;
    } host;
    v.host = &host;
    v.SetDisplayMode(kDisplayColor, true);  // the initial mode
    v.SetDisplayMode(kDisplayAlpha, true);
    v.SetDisplayMode(kDisplayColorOverModel, false);
    v.SetMeshOverlay(true, true);
    v.SetMeshOverlay(true, true);
    EXPECT_EQ(host.codes, (std::vector<uint32_t>{kNotifyLayerDisplay, kNotifyLayerDisplay}));
    EXPECT_EQ(host.repaints, 3);
    v.host = nullptr;
}

TEST_F(TextureViewportTest, TheTitleNamesTheLayerAndItsImages) {
    const uint32_t layer = AddLayer(rendertest::SolidImage(64, 32, {1, 2, 3}), "Bark");
    TextureImage& texture = *TheProject().Layer(layer).texture;
    texture.fileName = "/tmp/bark.png";
    texture.SetModified(false);
    TextureViewport v(layer);
    EXPECT_EQ(v.imageWidth, 64);
    EXPECT_EQ(v.minZoom, -1);
    ASSERT_TRUE(AddViewport(&v));  // Create sets the title
    EXPECT_STREQ(v.title, "Bark (bark.png)");
    texture.SetModified(true);
    NotifyViewport(&v, kNotifyImage);
    EXPECT_STREQ(v.title, "Bark (bark.png *)");
    // The layer goes away: the view follows, and reads no freed image.
    TheProject().DeleteLayer(layer);
    EXPECT_EQ(v.layerIndex, LayerObserver::kNoLayer);
    EXPECT_EQ(v.Image(), nullptr);
    NotifyViewport(&v, kNotifyImage);
    EXPECT_EQ(v.imageWidth, 0);
    RemoveViewport(&v);
}

// The mesh overlay works out all its points in one pass: the same points
// as UVToScreen at every zoom and origin, far coordinates included; a
// coordinate that is not finite has none.
TEST_F(TextureViewportTest, TheMeshOverlaysPointsAreThoseOfUVToScreen) {
    TextureViewport v(LayerObserver::kNoLayer);
    const Point2f uvs[] = {{0.0f, 0.0f},       {1.0f, 1.0f},   {0.5f, 0.5f},
                           {0.3333f, 0.6667f}, {-0.25f, 1.5f}, {1e12f, -1e12f},
                           {0.999f, 0.001f},   {NAN, 0.5f},    {0.5f, INFINITY}};
    constexpr size_t n = sizeof(uvs) / sizeof(uvs[0]);
    for (const int32_t zoom : {-7, -3, 0, 1, 3, 15}) {
        for (const Point2i origin : {Point2i(0, 0), Point2i(37, 11), Point2i(1000, 3000)}) {
            Size(v, 1000, 700, 300, 200, zoom);
            v.scrollX = origin.x;
            v.scrollY = origin.y;
            Point2i points[n];
            uint8_t usable[n];
            UVsToScreen(uvs, n, v.DisplayWidth(), v.DisplayHeight(), v.scrollX, v.scrollY, points, usable);
            for (size_t i = 0; i < n; ++i) {
                if (!std::isfinite(uvs[i].x) || !std::isfinite(uvs[i].y)) {
                    EXPECT_EQ(usable[i], 0) << i;
                    continue;
                }
                Point2i p;
                v.UVToScreen(uvs[i], p);
                EXPECT_EQ(usable[i], 1) << i;
                EXPECT_EQ(points[i], p) << i << " at zoom " << zoom << " from " << origin.x;
            }
        }
    }
    // A triangle is handed to the painter when its corners' box, grown by
    // two pixels, meets the area.
    const PixelRect area{100, 50, 108, 250};
    struct Case {
        Point2i a, b, c;
        bool touches;
    };
    const Case cases[] = {{{90, 60}, {98, 60}, {94, 70}, true},     // ends two pixels left of the strip
                          {{90, 60}, {97, 60}, {94, 70}, false},    // three pixels left
                          {{109, 60}, {120, 60}, {115, 70}, true},  // two to the right
                          {{110, 60}, {120, 60}, {115, 70}, false},
                          {{0, 0}, {1000, 0}, {500, 1000}, true},   // around the whole area
                          {{104, 0}, {105, 0}, {104, 47}, false}};  // above it
    for (const Case& c : cases)
        EXPECT_EQ(TriangleMayTouch(c.a, c.b, c.c, area), c.touches) << c.a.x << "," << c.a.y;
}

}  // namespace
