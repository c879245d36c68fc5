// Assembling a layer's RGBA texture, and the render cache's display lists.

#include "render/LayerTextures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "project/TextureImage.h"
#include "render/OffscreenGL.h"
#include "render/RenderFixtures.h"

namespace {

// A texture image whose display copies are w x h: colour (x, y, 7), alpha
// from the given function when given.
struct DisplayImage {
    DisplayImage(int32_t w, int32_t h) {
        image.CreateBlank(w, h, true, false, true);
        image.BuildDisplayColor(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = image.displayColor + TextureImage::ColorRowBytes(w) * y + 3 * x;
                p[0] = static_cast<uint8_t>(x);
                p[1] = static_cast<uint8_t>(y);
                p[2] = 7;
            }
        alpha.assign(TextureImage::AlphaRowBytes(w) * h, 0);
    }
    std::vector<uint8_t> Fill(float opacity, uint32_t tiling, bool withAlpha) {
        std::vector<uint8_t> rgba(static_cast<size_t>(image.displayWidth) * image.displayHeight * 4, 0xEE);
        FillLayerRGBA(image, withAlpha ? alpha.data() : nullptr, opacity, tiling, rgba.data(), true, true);
        return rgba;
    }
    TextureImage image;
    std::vector<uint8_t> alpha;
};

int AlphaAt(const std::vector<uint8_t>& rgba, int w, int x, int y) {
    return rgba[(static_cast<size_t>(y) * w + x) * 4 + 3];
}

TEST(LayerTexture, HalfOpacityWithoutAlphaSourceGives127InsideAClampedBorder) {
    DisplayImage d(6, 5);
    const std::vector<uint8_t> rgba = d.Fill(0.5f, 0, false);
    EXPECT_EQ(AlphaAt(rgba, 6, 2, 2), 127);
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(AlphaAt(rgba, 6, x, 0), 0);
        EXPECT_EQ(AlphaAt(rgba, 6, x, 4), 0);
    }
    for (int y = 0; y < 5; ++y) {
        EXPECT_EQ(AlphaAt(rgba, 6, 0, y), 0);
        EXPECT_EQ(AlphaAt(rgba, 6, 5, y), 0);
    }
    // The colour copy's red, green, blue, row by row.
    const size_t p = (static_cast<size_t>(3) * 6 + 4) * 4;
    EXPECT_EQ(rgba[p + 0], 4);
    EXPECT_EQ(rgba[p + 1], 3);
    EXPECT_EQ(rgba[p + 2], 7);
}

TEST(LayerTexture, TilingKeepsTheBorderOfTheTiledDirection) {
    DisplayImage d(4, 4);
    // Tiled in U, clamped in V: only the first and last rows are transparent.
    std::vector<uint8_t> rgba = d.Fill(1.0f, kTileU, false);
    EXPECT_EQ(AlphaAt(rgba, 4, 0, 1), 255);
    EXPECT_EQ(AlphaAt(rgba, 4, 3, 2), 255);
    EXPECT_EQ(AlphaAt(rgba, 4, 1, 0), 0);
    EXPECT_EQ(AlphaAt(rgba, 4, 1, 3), 0);
    rgba = d.Fill(1.0f, kTileU | kTileV, false);
    EXPECT_EQ(AlphaAt(rgba, 4, 0, 0), 255);
    EXPECT_EQ(AlphaAt(rgba, 4, 3, 3), 255);
}

TEST(LayerTexture, AlphaSourceIsScaledByOpacity) {
    DisplayImage d(4, 4);
    const size_t row = TextureImage::AlphaRowBytes(4);
    d.alpha[row * 1 + 1] = 255;
    d.alpha[row * 1 + 2] = 100;
    d.alpha[row * 2 + 1] = 0;
    struct Case {
        float opacity;
        int full, hundred;
    };
    // a = alpha * (int)(opacity * 256) >> 8
    // Out of range and NaN opacities are held to 0..1.
    for (const Case& c : {Case{1.0f, 255, 100}, Case{0.5f, 127, 50}, Case{0.25f, 63, 25}, Case{0.0f, 0, 0},
                          Case{2.0f, 255, 100}, Case{-1.0f, 0, 0}, Case{std::nanf(""), 0, 0}}) {
        const std::vector<uint8_t> rgba = d.Fill(c.opacity, kTileU | kTileV, true);
        EXPECT_EQ(AlphaAt(rgba, 4, 1, 1), c.full) << c.opacity;
        EXPECT_EQ(AlphaAt(rgba, 4, 2, 1), c.hundred) << c.opacity;
        EXPECT_EQ(AlphaAt(rgba, 4, 1, 2), 0) << c.opacity;
    }
}

TEST(LayerTexture, OnlyThePartsAskedForAreWritten) {
    DisplayImage d(4, 4);
    std::vector<uint8_t> rgba(4 * 4 * 4, 0xEE);
    FillLayerRGBA(d.image, nullptr, 1.0f, kTileU | kTileV, rgba.data(), false, true);
    EXPECT_EQ(rgba[0], 0xEE);  // colour left alone
    EXPECT_EQ(rgba[3], 255);
    std::fill(rgba.begin(), rgba.end(), 0xEE);
    FillLayerRGBA(d.image, nullptr, 1.0f, 0, rgba.data(), true, false);
    EXPECT_EQ(rgba[3], 0xEE);  // alpha and its border left alone
    EXPECT_EQ(rgba[2], 7);
}

class RenderCacheTest : public rendertest::RenderTest {
  protected:
    // Every list of the cache made valid, inside an offscreen context.
    void Record(RenderCache& cache) {
        for (DisplayListCache* c : All(cache)) {
            if (c->Begin()) c->End();
        }
    }
    static std::vector<DisplayListCache*> All(RenderCache& cache) {
        std::vector<DisplayListCache*> all = {&cache.baseSurface, &cache.unaffectedWire, &cache.affectedWire};
        for (uint32_t i = 0; i < cache.NumRecords(); ++i) {
            LayerTextureRecord& r = cache.Layer(i);
            all.insert(all.end(), {&r.texturePass, &r.unaffectedWire, &r.affectedWire});
        }
        return all;
    }
    // Which lists are still valid, in the order of All.
    static std::vector<int> Valid(RenderCache& cache) {
        std::vector<int> v;
        for (DisplayListCache* c : All(cache)) v.push_back(c->IsValid() ? 1 : 0);
        return v;
    }
    OffscreenGL surface;
};

TEST_F(RenderCacheTest, InvalidationFlagsDropTheirLists) {
    surface.Create(4, 4);
    RenderCache& cache = RenderCache::Get();
    cache.ClearLayerRecords();
    cache.AddLayerRecord(0);
    cache.AddLayerRecord(1);
    struct Case {
        uint32_t flags, layer;
        std::vector<int> valid;  // base, wires, then per layer texture, wires
    };
    const Case cases[] = {
        {kInvalidateAll, kNoRenderLayer, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {kInvalidateWireframes, kNoRenderLayer, {1, 0, 0, 1, 0, 0, 1, 0, 0}},
        {kInvalidateTexture, 1, {1, 1, 1, 1, 1, 1, 0, 1, 1}},
        {kInvalidateLayer, 0, {1, 1, 1, 0, 0, 0, 1, 1, 1}},
        {kInvalidateTexture, kNoRenderLayer, {0, 1, 1, 1, 1, 1, 1, 1, 1}},
        {kInvalidateLayer, kNoRenderLayer, {0, 0, 0, 1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        Record(cache);
        ASSERT_EQ(Valid(cache), std::vector<int>(9, 1));
        cache.InvalidateLists(c.flags, c.layer);
        EXPECT_EQ(Valid(cache), c.valid) << "flags " << c.flags << " layer " << c.layer;
    }
    // Deleted names wait until a context frees them.
    EXPECT_GT(PendingDeletedLists(), 0u);
    FlushDeletedLists();
    EXPECT_EQ(PendingDeletedLists(), 0u);
    surface.Release();
}

TEST_F(RenderCacheTest, RecordsFollowTheLayers) {
    UseSquareModel();
    RenderCache& cache = RenderCache::Get();
    AddLayer(rendertest::SolidImage(64, 64, {1, 2, 3}), "a");
    AddLayer(rendertest::SolidImage(64, 64, {1, 2, 3}), "b");
    AddLayer(rendertest::SolidImage(64, 64, {1, 2, 3}), "c");
    ASSERT_EQ(cache.NumRecords(), 3u);
    surface.Create(4, 4);
    LayerTextureRecord& last = cache.Layer(2);
    ASSERT_TRUE(last.texturePass.Begin());
    last.texturePass.End();
    const uint32_t name = last.texturePass.Name();
    TheProject().DeleteLayer(0);
    ASSERT_EQ(cache.NumRecords(), 2u);
    // The record of former layer 2 is now record 1, list and all.
    EXPECT_EQ(cache.Layer(1).texturePass.Name(), name);
    EXPECT_TRUE(cache.Layer(1).texturePass.IsValid());
    surface.Release();
}

// The program may end while lists are still recorded (a model window open at
// exit): the render cache's destructor then hands their names to the list of
// freed names, which must still be there. Run in a fresh process, where the
// sanitizer build reports any touch of freed memory.
TEST(RenderCacheExit, ListsStillRecordedAtProgramEndAreHandedInSafely) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            OffscreenGL surface;
            surface.Create(4, 4);
            DisplayListCache& base = RenderCache::Get().baseSurface;
            // A name freed and flushed leaves the list of freed names with
            // storage of its own, then a list stays recorded to the end.
            if (base.Begin()) base.End();
            base.Delete();
            FlushDeletedLists();
            if (base.Begin()) base.End();
            const bool recorded = base.IsValid();
            surface.Release();
            std::exit(recorded ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

// Random alpha images of a size other than their display copy: patching the
// copy over the display pixels an image rectangle feeds gives the bytes of a
// full rebuild, and filling the RGBA over that rectangle gives the bytes of
// a full fill, for every tiling.
TEST(PartialAlphaUpdate, EqualsAFullRebuild) {
    std::srand(20);
    struct Size {
        int32_t w, h, dw, dh;
    };
    const Size sizes[] = {
        {37, 23, 64, 64}, {200, 90, 64, 128}, {64, 64, 64, 64}, {1, 1, 64, 64}, {130, 7, 128, 64}};
    for (const Size& s : sizes) {
        TextureImage alpha;
        alpha.CreateBlank(s.w, s.h, false, true, false);
        const size_t row = TextureImage::AlphaRowBytes(s.w);
        for (size_t i = 0; i < row * s.h; ++i) alpha.alphaRaster[i] = static_cast<uint8_t>(std::rand());
        alpha.BuildDisplayAlpha(s.dw, s.dh);
        DisplayImage color(s.dw, s.dh);
        for (int round = 0; round < 20; ++round) {
            const int32_t l = std::rand() % s.w, t = std::rand() % s.h;
            const int32_t r = l + 1 + std::rand() % (s.w - l), b = t + 1 + std::rand() % (s.h - t);
            for (int32_t y = t; y < b; ++y)
                for (int32_t x = l; x < r; ++x)
                    alpha.alphaRaster[row * (s.h - 1 - y) + x] = static_cast<uint8_t>(std::rand());
            const DisplayRect d = DisplayRectOfImageRect(l, t, r, b, s.w, s.h, s.dw, s.dh);
            alpha.UpdateDisplayAlpha(d.x0, d.y0, d.x1, d.y1);
            TextureImage full;
            full.CreateBlank(s.w, s.h, false, true, false);
            std::copy(alpha.alphaRaster, alpha.alphaRaster + row * s.h, full.alphaRaster);
            full.BuildDisplayAlpha(s.dw, s.dh);
            const size_t bytes = TextureImage::AlphaRowBytes(s.dw) * s.dh;
            ASSERT_TRUE(std::equal(full.displayAlpha, full.displayAlpha + bytes, alpha.displayAlpha))
                << s.w << "x" << s.h << " rect " << l << "," << t << "-" << r << "," << b;

            const uint32_t tiling = static_cast<uint32_t>(round % 4);
            std::copy(alpha.displayAlpha, alpha.displayAlpha + bytes, color.alpha.begin());
            std::vector<uint8_t> patched = color.Fill(0.75f, tiling, true);
            // Spoil the rectangle's alpha, then refill only there.
            for (int32_t y = d.y0; y < d.y1; ++y)
                for (int32_t x = d.x0; x < d.x1; ++x)
                    patched[(static_cast<size_t>(y) * s.dw + x) * 4 + 3] ^= 0x5A;
            FillLayerRGBARect(color.image, color.alpha.data(), 0.75f, tiling, patched.data(), d, false, true);
            ASSERT_EQ(patched, color.Fill(0.75f, tiling, true)) << "tiling " << tiling;
        }
    }
}

// The display pixels an image rectangle feeds, exactly: a 4-pixel image on
// an 8-pixel copy doubles every column; an 8-pixel image on a 4-pixel copy
// feeds only every second column; rows turn over (the copy is bottom-up).
TEST(PartialAlphaUpdate, DisplayRectangleOfAnImageRectangle) {
    struct Case {
        int32_t l, t, r, b, w, h, dw, dh;
        DisplayRect want;
    };
    const Case cases[] = {
        {1, 0, 2, 4, 4, 4, 8, 8, {2, 0, 4, 8}},        // column 1 -> display columns 2, 3
        {1, 0, 2, 8, 8, 8, 4, 4, {1, 0, 1, 4}},        // column 1 is skipped by the copy: nothing
        {2, 0, 4, 8, 8, 8, 4, 4, {1, 0, 2, 4}},        // columns 2, 3 -> display column 1
        {0, 0, 4, 1, 4, 4, 4, 4, {0, 3, 4, 4}},        // the top row is the copy's last
        {-5, -5, 100, 100, 4, 4, 4, 4, {0, 0, 4, 4}},  // clipped to the image
    };
    for (const Case& c : cases) {
        const DisplayRect d = DisplayRectOfImageRect(c.l, c.t, c.r, c.b, c.w, c.h, c.dw, c.dh);
        if (c.want.IsEmpty()) {
            EXPECT_TRUE(d.IsEmpty());
            continue;
        }
        EXPECT_EQ(d.x0, c.want.x0);
        EXPECT_EQ(d.y0, c.want.y0);
        EXPECT_EQ(d.x1, c.want.x1);
        EXPECT_EQ(d.y1, c.want.y1);
    }
}

}  // namespace
