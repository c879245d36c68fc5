// The texture display's pixel arithmetic without a window: where the image
// lands, nearest-pixel stretching, the alpha and composite rasters, marker
// shapes, the scroll bars, the zoom spin and the status line.

#include "tools/TextureDisplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "project/TextureImage.h"

static bool operator==(const PixelRect& a, const PixelRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const PixelRect& r) {
    return out << "(" << r.left << "," << r.top << "," << r.right << "," << r.bottom << ")";
}

namespace {

// A w x h colour raster (bottom row first, padded) whose pixel (x, y), rows
// from the top, is red x, green y, blue 7.
std::vector<uint8_t> ColorRaster(int w, int h) {
    const size_t row = TextureImage::ColorRowBytes(w);
    std::vector<uint8_t> bits(row * static_cast<size_t>(h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = bits.data() + static_cast<size_t>(h - 1 - y) * row + static_cast<size_t>(x) * 3;
            p[0] = 7;
            p[1] = static_cast<uint8_t>(y);
            p[2] = static_cast<uint8_t>(x);
        }
    }
    return bits;
}

struct Canvas {
    Canvas(int w, int h)
        : pixels(static_cast<size_t>(w * h), 0u), target{pixels.data(), w, h, static_cast<size_t>(w)} {}
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y * target.width + x)]; }
    int Count(uint32_t color) const {
        int n = 0;
        for (uint32_t p : pixels) n += p == color ? 1 : 0;
        return n;
    }
    std::vector<uint32_t> pixels;
    TargetRaster target;
};

}  // namespace

TEST(TextureDisplayTest, ImageBlitCoversTheAreaWithWholeSourcePixelsFromTwoToOne) {
    struct Case {
        PixelRect area;
        int32_t num, den, scrollX, scrollY;
        bool drawn;
        PixelRect dest, source;
    };
    const Case cases[] = {
        // 1:1, the area larger than the 64 x 32 image.
        {{0, 0, 100, 50}, 1, 1, 0, 0, true, {0, 0, 64, 32}, {0, 0, 64, 32}},
        // 4:1: a 5 x 5 area widened to the 4-pixel grid.
        {{5, 5, 10, 10}, 4, 1, 0, 0, true, {4, 4, 12, 12}, {1, 1, 3, 3}},
        // 4:1 scrolled: the grid is that of display coordinates.
        {{0, 0, 10, 10}, 4, 1, 2, 3, true, {-2, -3, 10, 13}, {0, 0, 3, 4}},
        // 3:1 (not a power of two) scrolled by one.
        {{0, 0, 4, 4}, 3, 1, 1, 1, true, {-1, -1, 5, 5}, {0, 0, 2, 2}},
        // 1:4: the 16 x 8 display, source four times the destination.
        {{0, 0, 10, 10}, 1, 4, 0, 0, true, {0, 0, 10, 8}, {0, 0, 40, 32}},
        // An area beside the image draws nothing.
        {{70, 0, 90, 10}, 1, 1, 0, 0, false, {}, {}},
    };
    for (const Case& c : cases) {
        PixelRect dest, source;
        const bool drawn = ImageBlit(c.area, c.num, c.den, c.scrollX, c.scrollY, 64, 32, dest, source);
        EXPECT_EQ(drawn, c.drawn) << c.area << " at " << c.num << ":" << c.den;
        if (!drawn) continue;
        EXPECT_EQ(dest, c.dest) << c.area << " at " << c.num << ":" << c.den;
        EXPECT_EQ(source, c.source) << c.area << " at " << c.num << ":" << c.den;
    }
}

TEST(TextureDisplayTest, StretchNearestShowsTheImagePixelUnderEveryWindowPixel) {
    const std::vector<uint8_t> bits = ColorRaster(6, 4);
    const SourceRaster src{bits.data(), 6, 4, TextureImage::ColorRowBytes(6), RasterKind::kBgr24BottomUp};
    struct Case {
        int32_t num, den, scrollX, scrollY;
    };
    for (const Case& c :
         {Case{1, 1, 0, 0}, Case{4, 1, 0, 0}, Case{4, 1, 3, 2}, Case{1, 2, 0, 0}, Case{3, 1, 2, 1}}) {
        Canvas canvas(20, 12);
        const PixelRect area{0, 0, 20, 12};
        PixelRect dest, source;
        ASSERT_TRUE(ImageBlit(area, c.num, c.den, c.scrollX, c.scrollY, 6, 4, dest, source));
        StretchNearest(src, source, dest, canvas.target);
        const PixelRect shown = ImageDisplayRect(c.num, c.den, c.scrollX, c.scrollY, 6, 4);
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) {
                if (x < shown.left || x >= shown.right || y < shown.top || y >= shown.bottom) continue;
                // The image pixel the viewport's ScreenToImage names.
                const int ix = (x + c.scrollX) * c.den / c.num, iy = (y + c.scrollY) * c.den / c.num;
                EXPECT_EQ(canvas.At(x, y), PackRgb(ix, iy, 7))
                    << x << "," << y << " at " << c.num << ":" << c.den << " scrolled " << c.scrollX;
            }
        }
    }
}

// At 1:1 whole rows are converted many pixels at a time: every run length
// and start column around the vector widths gives the pixel the formula
// names, for each source kind, and nothing outside the run is written. The
// one-pixel-at-a-time conversion is held to the same.
TEST(TextureDisplayTest, OneToOneRowsOfEveryLengthConvertEachPixelExactly) {
    constexpr int W = 80, H = 3;
    std::vector<uint8_t> bgr(TextureImage::ColorRowBytes(W) * H), grey(TextureImage::AlphaRowBytes(W) * H);
    std::vector<uint32_t> rgb(static_cast<size_t>(W) * H);
    uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    for (uint8_t& b : bgr) b = next();
    for (uint8_t& b : grey) b = next();
    for (uint32_t& p : rgb) p = 0xFF000000u | (uint32_t{next()} << 16) | (uint32_t{next()} << 8) | next();
    const SourceRaster sources[] = {
        {bgr.data(), W, H, TextureImage::ColorRowBytes(W), RasterKind::kBgr24BottomUp},
        {grey.data(), W, H, TextureImage::AlphaRowBytes(W), RasterKind::kGrey8BottomUp},
        {reinterpret_cast<const uint8_t*>(rgb.data()), W, H, static_cast<size_t>(W) * 4,
         RasterKind::kRgb32TopDown}};
    auto expected = [&](const SourceRaster& src, int x, int y) -> uint32_t {
        switch (src.kind) {
            case RasterKind::kBgr24BottomUp: {
                const uint8_t* p = src.bits + (H - 1 - y) * src.rowBytes + static_cast<size_t>(x) * 3;
                return PackRgb(p[2], p[1], p[0]);
            }
            case RasterKind::kGrey8BottomUp: {
                const uint8_t g = src.bits[(H - 1 - y) * src.rowBytes + static_cast<size_t>(x)];
                return PackRgb(g, g, g);
            }
            default:
                return rgb[static_cast<size_t>(y) * W + x];
        }
    };
    constexpr uint32_t kUntouched = 0x12345678u;
    for (const bool vector : {true, false}) {
        UseVectorRows(vector);
        for (const SourceRaster& src : sources) {
            for (int from = 0; from < 20; ++from) {
                for (int n = 1; from + n <= W; ++n) {
                    // The run lands one pixel in from the canvas's left edge.
                    Canvas canvas(W + 2, H);
                    std::fill(canvas.pixels.begin(), canvas.pixels.end(), kUntouched);
                    const PixelRect source{from, 0, from + n, H}, dest{1, 0, 1 + n, H};
                    StretchNearest(src, source, dest, canvas.target);
                    for (int y = 0; y < H; ++y) {
                        ASSERT_EQ(canvas.At(0, y), kUntouched);
                        for (int x = 0; x < n; ++x)
                            ASSERT_EQ(canvas.At(1 + x, y), expected(src, from + x, y))
                                << "kind " << static_cast<int>(src.kind) << " from " << from << " length "
                                << n << " pixel " << x << " vector " << vector;
                        for (int x = 1 + n; x < W + 2; ++x) ASSERT_EQ(canvas.At(x, y), kUntouched);
                    }
                }
            }
        }
    }
    UseVectorRows(true);
}

TEST(TextureDisplayTest, FillOutsideLeavesTheImageRectangle) {
    Canvas canvas(10, 10);
    FillOutside(canvas.target, PixelRect{0, 0, 10, 10}, PixelRect{2, 3, 6, 8}, 5u);
    EXPECT_EQ(canvas.Count(5u), 100 - 4 * 5);
    EXPECT_EQ(canvas.At(2, 3), 0u);
    EXPECT_EQ(canvas.At(6, 3), 5u);
    EXPECT_EQ(canvas.At(1, 7), 5u);
}

TEST(TextureDisplayTest, CompositeShowsTheModelColourThroughTransparentPixels) {
    // A 4 x 2 texture: pixel (0, 0) colour (0, 0, 7), pixel (3, 1) (3, 1, 7).
    const std::vector<uint8_t> color = ColorRaster(4, 2);
    const uint32_t model = PackRgb(200, 100, 50);
    struct Case {
        uint8_t alpha;
    };
    for (const uint8_t alpha : {uint8_t{0}, uint8_t{128}, uint8_t{255}}) {
        std::vector<uint8_t> a(TextureImage::AlphaRowBytes(4) * 2, alpha);
        std::vector<uint32_t> out(8, 0);
        CompositeRows(color.data(), a.data(), 4, 2, 4, 2, model, out.data(), PixelRect{0, 0, 4, 2});
        const uint32_t px = out[1 * 4 + 3];  // colour (3, 1, 7)
        EXPECT_EQ((px >> 16) & 0xFF, (3u * (alpha + 1u) + 200u * (255u - alpha)) >> 8) << int(alpha);
        EXPECT_EQ((px >> 8) & 0xFF, (1u * (alpha + 1u) + 100u * (255u - alpha)) >> 8) << int(alpha);
        EXPECT_EQ(px & 0xFF, (7u * (alpha + 1u) + 50u * (255u - alpha)) >> 8) << int(alpha);
    }
    // Alpha 255 is the texture itself; no alpha raster is opaque.
    std::vector<uint32_t> out(8, 0);
    CompositeRows(color.data(), nullptr, 0, 0, 4, 2, model, out.data(), PixelRect{0, 0, 4, 2});
    EXPECT_EQ(out[1 * 4 + 3], PackRgb(3, 1, 7));
    EXPECT_EQ(CompositeChannel(10, 0, 200), (10u + 255u * 200u) / 256u);

    // A 2 x 1 alpha over the 4 x 2 texture, nearest pixel: left half 0, right 255.
    std::vector<uint8_t> small(TextureImage::AlphaRowBytes(2), 0);
    small[1] = 255;
    CompositeRows(color.data(), small.data(), 2, 1, 4, 2, model, out.data(), PixelRect{0, 0, 4, 2});
    EXPECT_EQ(out[0 * 4 + 3], PackRgb(3, 0, 7));
    EXPECT_EQ(out[1 * 4 + 1], PackRgb((1 + 200 * 255) >> 8, (1 + 100 * 255) >> 8, (7 + 50 * 255) >> 8));
    // Only the rectangle is written.
    std::vector<uint32_t> partial(8, 0);
    CompositeRows(color.data(), nullptr, 0, 0, 4, 2, model, partial.data(), PixelRect{1, 0, 2, 1});
    EXPECT_EQ(std::count(partial.begin(), partial.end(), 0u), 7);
}

// With an alpha of the texture's size rows are composited several pixels
// at a time: every alpha value over random colours and model colours, in
// rectangles of every width and start column around the vector widths,
// gives the formula's pixels and leaves the rest of the cache alone; the
// one-pixel-at-a-time composite is held to the same.
TEST(TextureDisplayTest, CompositeRowsOfEveryWidthMatchTheFormula) {
    constexpr int W = 64, H = 8;
    uint32_t seed = 99;
    auto next = [&] { return seed = seed * 1103515245u + 12345u, static_cast<uint8_t>(seed >> 16); };
    std::vector<uint8_t> color(TextureImage::ColorRowBytes(W) * H), alpha(TextureImage::AlphaRowBytes(W) * H);
    for (uint8_t& b : color) b = next();
    // Every alpha value occurs; 0 and 255 several times.
    for (size_t i = 0; i < alpha.size(); ++i) alpha[i] = static_cast<uint8_t>(i % 3 == 0 ? (i % 2) * 255 : i);
    constexpr uint32_t kUntouched = 0x12345678u;
    for (const bool vector : {true, false}) {
        UseVectorRows(vector);
        for (const uint32_t model :
             {PackRgb(200, 100, 50), PackRgb(0, 255, 7), PackRgb(next(), next(), next())}) {
            for (int left = 0; left < 9; ++left) {
                for (int right = left + 1; right <= W; ++right) {
                    std::vector<uint32_t> out(static_cast<size_t>(W) * H, kUntouched);
                    const PixelRect rect{left, 1, right, H - 1};
                    CompositeRows(color.data(), alpha.data(), W, H, W, H, model, out.data(), rect);
                    for (int y = 0; y < H; ++y) {
                        for (int x = 0; x < W; ++x) {
                            const uint32_t got = out[static_cast<size_t>(y) * W + x];
                            if (x < left || x >= right || y < 1 || y >= H - 1) {
                                ASSERT_EQ(got, kUntouched) << x << "," << y;
                                continue;
                            }
                            const size_t row = static_cast<size_t>(H - 1 - y);
                            const uint8_t* p = color.data() + row * TextureImage::ColorRowBytes(W) + x * 3;
                            const uint32_t a = alpha[row * TextureImage::AlphaRowBytes(W) + x];
                            ASSERT_EQ(got, PackRgb(CompositeChannel(p[2], a, (model >> 16) & 0xFF),
                                                   CompositeChannel(p[1], a, (model >> 8) & 0xFF),
                                                   CompositeChannel(p[0], a, model & 0xFF)))
                                << "pixel " << x << "," << y << " alpha " << a << " in " << left << ".."
                                << right << " vector " << vector;
                        }
                    }
                }
            }
        }
    }
    UseVectorRows(true);
}

TEST(TextureDisplayTest, AlphaStretchesToTheTexturesSizeByNearestPixel) {
    // 2 x 2 alpha, rows from the top: 10 20 / 30 40 (stored bottom row first).
    std::vector<uint8_t> alpha(TextureImage::AlphaRowBytes(2) * 2);
    const size_t in = TextureImage::AlphaRowBytes(2);
    alpha[1 * in + 0] = 10;
    alpha[1 * in + 1] = 20;
    alpha[0 * in + 0] = 30;
    alpha[0 * in + 1] = 40;
    const size_t outRow = TextureImage::AlphaRowBytes(5);
    std::vector<uint8_t> out(outRow * 4, 0);
    StretchAlphaRows(alpha.data(), 2, 2, out.data(), 5, 4, PixelRect{0, 0, 5, 4});
    auto at = [&](int x, int y) {
        return out[static_cast<size_t>(4 - 1 - y) * outRow + static_cast<size_t>(x)];
    };
    EXPECT_EQ(at(0, 0), 10);
    EXPECT_EQ(at(2, 0), 10);  // 2 * 2 / 5 = 0
    EXPECT_EQ(at(3, 1), 20);
    EXPECT_EQ(at(4, 2), 40);
    EXPECT_EQ(at(0, 3), 30);

    // Patching rectangles of a stretched alpha (and of the composite over
    // it), as painting does under each dab, gives the bytes of a full
    // rebuild and leaves the rest alone.
    constexpr int AW = 13, AH = 7, W = 40, H = 30;
    std::vector<uint8_t> small(TextureImage::AlphaRowBytes(AW) * AH);
    for (size_t i = 0; i < small.size(); ++i) small[i] = static_cast<uint8_t>(i * 37);
    std::vector<uint8_t> color(TextureImage::ColorRowBytes(W) * H);
    for (size_t i = 0; i < color.size(); ++i) color[i] = static_cast<uint8_t>(i * 11);
    std::vector<uint8_t> full(TextureImage::AlphaRowBytes(W) * H, 0);
    StretchAlphaRows(small.data(), AW, AH, full.data(), W, H, PixelRect{0, 0, W, H});
    std::vector<uint32_t> fullComposite(static_cast<size_t>(W) * H, 0);
    const uint32_t model = PackRgb(200, 100, 50);
    CompositeRows(color.data(), small.data(), AW, AH, W, H, model, fullComposite.data(),
                  PixelRect{0, 0, W, H});
    std::vector<uint8_t> patched(full.size(), 0);
    std::vector<uint32_t> patchedComposite(fullComposite.size(), 0);
    // Rectangles over the whole raster in uneven pieces, the first checked
    // alone, and one reaching past the raster's corner.
    std::vector<PixelRect> parts;
    const int xs[] = {0, 3, 17, 25, 40}, ys[] = {0, 2, 9, 30};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i) parts.push_back(PixelRect{xs[i], ys[j], xs[i + 1], ys[j + 1]});
    parts.push_back(PixelRect{25, 5, 45, 31});
    for (size_t k = 0; k < parts.size(); ++k) {
        StretchAlphaRows(small.data(), AW, AH, patched.data(), W, H, parts[k]);
        CompositeRows(color.data(), small.data(), AW, AH, W, H, model, patchedComposite.data(), parts[k]);
        if (k == 0) {
            // Only the first piece (0, 0)-(3, 2) so far.
            EXPECT_EQ(patched[static_cast<size_t>(H - 1 - 1) * TextureImage::AlphaRowBytes(W) + 3], 0);
            EXPECT_EQ(patchedComposite[1 * W + 3], 0u);
            EXPECT_EQ(patchedComposite[1 * W + 2], fullComposite[1 * W + 2]);
        }
    }
    EXPECT_EQ(patched, full);
    EXPECT_EQ(patchedComposite, fullComposite);
}

TEST(TextureDisplayTest, MarkersHaveTheirPixelGeometry) {
    const uint32_t ink = 0xFF00FF00u;
    const PixelRect all{0, 0, 40, 40};
    {
        // Dot, point size 11: an 11 x 11 square centred on the point.
        Canvas canvas(40, 40);
        DrawMarker(canvas.target, ControlPointMarker(0, 20, 20, 11.0f), ink, all);
        EXPECT_EQ(canvas.Count(ink), 121);
        EXPECT_EQ(canvas.At(15, 15), ink);
        EXPECT_EQ(canvas.At(25, 25), ink);
        EXPECT_EQ(canvas.At(26, 20), 0u);
        EXPECT_EQ(canvas.At(14, 20), 0u);
    }
    {
        // Cross, size 5 (half 2): two lines of five pixels through the point.
        Canvas canvas(40, 40);
        DrawMarker(canvas.target, ControlPointMarker(1, 20, 20, 5.0f), ink, all);
        EXPECT_EQ(canvas.Count(ink), 9);
        EXPECT_EQ(canvas.At(18, 20), ink);
        EXPECT_EQ(canvas.At(22, 20), ink);
        EXPECT_EQ(canvas.At(23, 20), 0u);  // the end point is not drawn
        EXPECT_EQ(canvas.At(20, 18), ink);
        EXPECT_EQ(canvas.At(20, 23), 0u);
    }
    {
        // X, size 5: both diagonals of five pixels.
        Canvas canvas(40, 40);
        DrawMarker(canvas.target, ControlPointMarker(2, 20, 20, 5.0f), ink, all);
        EXPECT_EQ(canvas.Count(ink), 9);
        for (int d = -2; d <= 2; ++d) {
            EXPECT_EQ(canvas.At(20 + d, 20 + d), ink) << d;
            EXPECT_EQ(canvas.At(20 + d, 20 - d), ink) << d;
        }
        EXPECT_EQ(canvas.At(23, 23), 0u);
        EXPECT_EQ(canvas.At(23, 17), 0u);
    }
    {
        // Clipped to the update area; below one pixel a dot draws nothing.
        Canvas canvas(40, 40);
        DrawMarker(canvas.target, ControlPointMarker(0, 2, 2, 11.0f), ink, PixelRect{0, 0, 40, 40});
        EXPECT_EQ(canvas.Count(ink), 8 * 8);
        Canvas empty(40, 40);
        DrawMarker(empty.target, ControlPointMarker(0, 20, 20, 0.5f), ink, all);
        EXPECT_EQ(empty.Count(ink), 0);
        EXPECT_EQ(MarkerHalf(0.5f), 0);
        EXPECT_EQ(MarkerHalf(-3.0f), 0);
    }
}

TEST(TextureDisplayTest, ScrollBarsAppearWhereTheDisplayExceedsTheClient) {
    struct Case {
        int32_t dispW, dispH;
        bool horizontal, vertical;
        int32_t width, height;
    };
    const Case cases[] = {
        {100, 100, false, false, 200, 200}, {300, 100, true, false, 200, 184},
        {300, 190, true, true, 184, 184},  // the horizontal bar makes the vertical one needed
        {100, 300, false, true, 184, 200},  {190, 300, true, true, 184, 184},  // and the other way round
        {200, 200, false, false, 200, 200},
    };
    for (const Case& c : cases) {
        const ScrollLayout l = LayoutScrollBars(c.dispW, c.dispH, 200, 200, 16, 16);
        EXPECT_EQ(l.horizontal, c.horizontal) << c.dispW << "x" << c.dispH;
        EXPECT_EQ(l.vertical, c.vertical) << c.dispW << "x" << c.dispH;
        EXPECT_EQ(l.width, c.width) << c.dispW << "x" << c.dispH;
        EXPECT_EQ(l.height, c.height) << c.dispW << "x" << c.dispH;
    }
}

TEST(TextureDisplayTest, ScrollStepsMoveByLinesPagesThumbAndEnds) {
    struct Case {
        ScrollStep step;
        int32_t origin, track, expected;
    };
    // Display 1000, page 300: positions 0 .. 700.
    const Case cases[] = {
        {ScrollStep::kLineForward, 0, 0, 8},     {ScrollStep::kLineBack, 5, 0, 0},
        {ScrollStep::kLineForward, 696, 0, 700}, {ScrollStep::kPageForward, 100, 0, 400},
        {ScrollStep::kPageBack, 100, 0, 0},      {ScrollStep::kPageForward, 600, 0, 700},
        {ScrollStep::kTrack, 0, 333, 333},       {ScrollStep::kTrack, 0, 900, 700},
        {ScrollStep::kStart, 400, 0, 0},         {ScrollStep::kEnd, 0, 0, 700},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScrollTarget(c.step, c.origin, 300, 1000, c.track), c.expected) << static_cast<int>(c.step);
    // A display smaller than the page does not scroll.
    EXPECT_EQ(ScrollTarget(ScrollStep::kEnd, 0, 300, 200, 0), 0);
}

TEST(TextureDisplayTest, ZoomSpinRunsFromTheSmallestZoomToSixteenToOne) {
    struct Case {
        int32_t minZoom, spinMin;
    };
    for (const Case& c : {Case{0, 0}, Case{-1, -1}, Case{-3, -2}, Case{-15, -4}, Case{-31, -5}})
        EXPECT_EQ(ZoomSpinMin(c.minZoom), c.spinMin) << c.minZoom;
    struct Level {
        int32_t zoom, position;
    };
    for (const Level& l :
         {Level{0, 0}, Level{1, 1}, Level{3, 2}, Level{15, 4}, Level{-1, -1}, Level{-3, -2}, Level{-15, -4}})
        EXPECT_EQ(ZoomSpinPosition(l.zoom), l.position) << l.zoom;
    // Two steps down from 1:1 give 1:4, the level the viewport stores as -3.
    int32_t num, den;
    ZoomSpinFraction(ZoomSpinPosition(0) - 2, num, den);
    EXPECT_EQ(num, 1);
    EXPECT_EQ(den, 4);
    EXPECT_EQ(num - den, -3);
    ZoomSpinFraction(kZoomSpinMax, num, den);
    EXPECT_EQ(num - den, TextureViewport::kMaxZoom);
    // 3:1 (not a power of two) counts as 2:1.
    EXPECT_EQ(ZoomExponent(3, 1), 1);
}

TEST(TextureDisplayTest, StatusTextsShareTheWidthInThirds) {
    struct Case {
        int32_t width;
        StatusSlots expected;
    };
    const Case cases[] = {
        {300, {{4, 103, 202}, {94, 94, 94}}},
        {301, {{4, 103, 203}, {94, 95, 94}}},
        {302, {{4, 103, 204}, {94, 96, 94}}},
        {10, {{4, 9, 14}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const StatusSlots s = LayoutStatusTexts(c.width, 4, 4);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(s.x[i], c.expected.x[i]) << c.width << " text " << i;
            EXPECT_EQ(s.width[i], c.expected.width[i]) << c.width << " text " << i;
        }
    }
}
