// Texture images: loading through the image plug-ins into the fixed raster
// layout, alpha files, blank images, file identity and display copies.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <vector>

#include "ProjectFixtures.h"
#include "kernel/ParallelFor.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

// The area-averaging downsample as it was first written, with one float row
// per source row: the reference the display copy must match byte for byte.
std::vector<uint8_t> ReferenceDisplayColor(const uint8_t* raster, int32_t width, int32_t height, int32_t w,
                                           int32_t h) {
    // One source row or column and its share of a destination pixel. The shares of one destination
    // pixel add up to 1, apart from float rounding, so a flat area keeps its value.
    struct Tap {
        uint32_t src;
        float weight;
    };
    // Lists the sources of each destination pixel along one axis: those of pixel i are
    // out[first[i]] up to, not including, out[first[i + 1]]. For 5 sources and 2 pixels the scale
    // is 2.5: pixel 0 covers 0 to 2.5 and takes sources 0, 1, 2 with weights 0.4, 0.4, 0.2; pixel
    // 1 takes 2, 3, 4 with 0.2, 0.4, 0.4.
    auto taps = [](int32_t src, int32_t dst, std::vector<uint32_t>& first, std::vector<Tap>& out) {
        first.assign(static_cast<size_t>(dst) + 1, 0);
        const double scale = static_cast<double>(src) / dst;
        for (int32_t i = 0; i < dst; ++i) {
            first[i] = static_cast<uint32_t>(out.size());
            double lo = i * scale, hi = (i + 1) * scale;
            // Rounding in the product can put the last end a little past the source, which would
            // inflate the span the weights are divided by.
            if (hi > src) hi = src;
            // A span this small would make the division below meaningless, so the pixel takes one
            // source at full weight, held to the last valid index.
            if (hi - lo < 1e-12) {
                out.push_back({static_cast<uint32_t>(lo < src ? lo : src - 1), 1.0f});
                continue;
            }
            const double span = hi - lo;
            // Starts at the source that contains lo. When enlarging, the span is shorter than one
            // source, so a pixel has one source, or two where it crosses a boundary.
            for (int32_t s = static_cast<int32_t>(lo); s < src && s < hi; ++s) {
                // The part of source s that lies inside the span; the first and last sources are
                // usually covered only partly.
                const double a = s > lo ? s : lo, b = s + 1 < hi ? s + 1 : hi;
                if (b > a) out.push_back({static_cast<uint32_t>(s), static_cast<float>((b - a) / span)});
            }
        }
        // Closes the last range, so that reading first[i + 1] is valid for the last pixel too.
        first[dst] = static_cast<uint32_t>(out.size());
    };
    // Rounds half up and clamps to 0..255. The test is written as a negation so that a NaN also
    // gives 0 instead of reaching the cast.
    auto toByte = [](float v) {
        v += 0.5f;
        if (!(v > 0.0f)) return uint8_t{0};
        if (v >= 255.0f) return uint8_t{255};
        return static_cast<uint8_t>(v);
    };
    std::vector<uint32_t> xFirst, yFirst;
    std::vector<Tap> xTaps, yTaps;
    taps(width, w, xFirst, xTaps);
    taps(height, h, yFirst, yTaps);
    const size_t srcRow = TextureImage::ColorRowBytes(width), dstRow = TextureImage::ColorRowBytes(w);
    // The horizontal pass runs first and keeps its result for every source row, as unpadded float
    // triples. Nothing is rounded to bytes until both passes are done.
    std::vector<float> rows(static_cast<size_t>(w) * 3 * height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = raster + srcRow * y;
        float* dst = rows.data() + static_cast<size_t>(w) * 3 * y;
        for (int32_t x = 0; x < w; ++x) {
            float b = 0, g = 0, r = 0;
            for (uint32_t t = xFirst[x]; t < xFirst[x + 1]; ++t) {
                const uint8_t* p = src + 3 * static_cast<size_t>(xTaps[t].src);
                b += p[0] * xTaps[t].weight;
                g += p[1] * xTaps[t].weight;
                r += p[2] * xTaps[t].weight;
            }
            // The raster holds blue first and the display copy red first, so the channels change
            // places here.
            dst[3 * x] = r;
            dst[3 * x + 1] = g;
            dst[3 * x + 2] = b;
        }
    }
    // The padding at the end of each row is never written below and stays 0; it is part of the
    // bytes the caller compares.
    std::vector<uint8_t> out(dstRow * h, 0);
    std::vector<float> acc(static_cast<size_t>(w) * 3);
    for (int32_t y = 0; y < h; ++y) {
        // The vertical pass sums whole rows in tap order. Float sums depend on their order, so
        // reordering these loops could change the last bit and, near a half, the resulting byte.
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (uint32_t t = yFirst[y]; t < yFirst[y + 1]; ++t) {
            const float* src = rows.data() + static_cast<size_t>(w) * 3 * yTaps[t].src;
            for (size_t i = 0; i < acc.size(); ++i) acc[i] += src[i] * yTaps[t].weight;
        }
        for (size_t i = 0; i < acc.size(); ++i) out[dstRow * y + i] = toByte(acc[i]);
    }
    return out;
}

class TextureImageTest : public ProjectTest {
  protected:
    // Only builds a name inside the test's temporary folder; the file need not exist, which the
    // missing-file test relies on.
    String Path(const char* name) { return String(dir.File(name).c_str()); }
};

TEST_F(TextureImageTest, RowsArePaddedToFourBytes) {
    // Three bytes a pixel, rounded up to a multiple of four: 1 pixel is 3 bytes, stored as 4, and
    // 5 pixels are 15, stored as 16.
    EXPECT_EQ(TextureImage::ColorRowBytes(1), 4u);
    EXPECT_EQ(TextureImage::ColorRowBytes(4), 12u);
    EXPECT_EQ(TextureImage::ColorRowBytes(5), 16u);
    EXPECT_EQ(TextureImage::AlphaRowBytes(5), 8u);
    EXPECT_EQ(TextureImage::AlphaRowBytes(0), 0u);
}

TEST_F(TextureImageTest, LoadsColourAndAlphaInTheRasterLayout) {
    prjtest::WriteImage(dir.File("a.prji"), 5, 3, true);
    TextureImage img;
    img.LoadFromFile(Path("a.prji"), false);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    // Compares the whole flag word, so this also checks that a fresh load is not marked modified.
    EXPECT_EQ(img.flags, kImageHasColor | kImageHasAlpha);
    EXPECT_EQ(img.formatId, prjfmt::kImageFormatId);
    EXPECT_STREQ(img.formatName.CStr(), "PRJ test image");
    EXPECT_EQ(img.fileSize, prjtest::ReadFile(dir.File("a.prji")).size());
    // Pixel (4, 2): blue 4, green 2, red 6; alpha 42.
    const uint8_t* p = img.colorRaster + TextureImage::ColorRowBytes(5) * 2 + 3 * 4;
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 6);
    EXPECT_EQ(img.alphaRaster[TextureImage::AlphaRowBytes(5) * 2 + 4], 42);
    // Three rows of 16 colour bytes and three of 8 alpha bytes, 72 in all, padding included.
    EXPECT_EQ(img.MemoryUse(), 16u * 3 + 8u * 3);
}

TEST_F(TextureImageTest, AnAlphaFileIsTheGreyAverageOfItsColours) {
    prjtest::WriteImage(dir.File("g.prji"), 4, 4, true);
    TextureImage img;
    img.LoadFromFile(Path("g.prji"), true);
    EXPECT_EQ(img.flags, kImageHasAlpha);
    EXPECT_EQ(img.colorRaster, nullptr);
    // Pixel (3, 2): (3 + 2 + 5) / 3 = 3, whatever the file's own alpha says.
    EXPECT_EQ(img.alphaRaster[TextureImage::AlphaRowBytes(4) * 2 + 3], 3);
}

TEST_F(TextureImageTest, LoadFailuresLeaveAnEmptyImage) {
    TextureImage img;
    try {
        img.LoadFromFile(Path("missing.prji"), false);
        // Reached only if the load did not throw; it ends the test.
        FAIL();
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kFileNotFound);
    }
    EXPECT_EQ(img.flags, 0);
    EXPECT_EQ(img.colorRaster, nullptr);

    // This file exists but holds just five bytes, so the failure comes from its content and not
    // from finding it. The same image object is used again after the first failure.
    prjtest::WriteFile(dir.File("bad.prji"), "PRJI\x05");
    EXPECT_THROW(img.LoadFromFile(Path("bad.prji"), false), FException);
    EXPECT_EQ(img.flags, 0);
}

TEST_F(TextureImageTest, BlankImagesAreBlackOpaqueUnnamedAndModified) {
    TextureImage img;
    img.CreateBlank(3, 2, true, true, true);
    EXPECT_EQ(img.flags, kImageHasColor | kImageHasAlpha | kImageModified);
    EXPECT_STREQ(img.DisplayName(true).CStr(), "Untitled");
    // The loops run over full padded rows, 12 colour and 4 alpha bytes each, so the padding has to
    // hold the fill value too.
    for (size_t i = 0; i < TextureImage::ColorRowBytes(3) * 2; ++i) ASSERT_EQ(img.colorRaster[i], 0);
    for (size_t i = 0; i < TextureImage::AlphaRowBytes(3) * 2; ++i) ASSERT_EQ(img.alphaRaster[i], 255);
    EXPECT_FALSE(img.HasFileChanged());
}

TEST_F(TextureImageTest, AddAlphaChannelFillsOpaqueAndMarksModified) {
    prjtest::WriteImage(dir.File("c.prji"), 2, 2, false);
    TextureImage img;
    img.LoadFromFile(Path("c.prji"), false);
    EXPECT_FALSE(img.HasAlpha());
    img.AddAlphaChannel(true);
    EXPECT_TRUE(img.HasAlpha());
    EXPECT_TRUE(img.IsModified());
    EXPECT_EQ(img.alphaRaster[0], 255);
}

TEST_F(TextureImageTest, FileChangesAreSeenByTheLastWriteTime) {
    const std::string file = dir.File("t.prji");
    prjtest::WriteImage(file, 2, 2, false);
    TextureImage img;
    img.LoadFromFile(String(file.c_str()), false);
    EXPECT_FALSE(img.HasFileChanged());
    // Sets access and write time to a moment long before the file was written. An older time must
    // count as a change just as a newer one would.
    struct utimbuf times {
        1000000, 1000000
    };
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_TRUE(img.HasFileChanged());
    // A deleted file has not "changed": nothing to reload.
    unlink(file.c_str());
    EXPECT_FALSE(img.HasFileChanged());
}

TEST_F(TextureImageTest, DisplayNameWithAndWithoutFolders) {
    prjtest::WriteImage(dir.File("sub/name.prji"), 2, 2, false);
    TextureImage img;
    img.LoadFromFile(Path("sub/name.prji"), false);
    EXPECT_STREQ(img.DisplayName(true).CStr(), "name.prji");
    EXPECT_EQ(std::string(img.DisplayName(false).CStr()), dir.File("sub/name.prji"));
}

// The alpha display copy: the nearest source pixel of each display pixel,
// rows padded with 255.
std::vector<uint8_t> ReferenceDisplayAlpha(const uint8_t* raster, int32_t width, int32_t height, int32_t w,
                                           int32_t h) {
    const size_t srcRow = TextureImage::AlphaRowBytes(width), dstRow = TextureImage::AlphaRowBytes(w);
    std::vector<uint8_t> out(dstRow * h, 255);
    // Source index is x * width / w, rounded down: from 5 columns to 17, column 4 reads 20 / 17 =
    // 1. The 64-bit products keep large sizes from overflowing before the division.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            out[dstRow * y + x] = raster[srcRow * (int64_t{y} * height / h) + int64_t{x} * width / w];
    return out;
}

// Shrinking by whole factors (2, 4 and 8 among them) and by fractional
// ones, enlarging, the same size, one row and one column: every display
// copy, colour and alpha, equals the reference's bytes at every thread
// count.
TEST_F(TextureImageTest, DisplayCopiesAreTheReferenceSamplesAtEveryThreadCount) {
    struct Case {
        int32_t width, height, w, h;
    };
    // Whole factors are 8 in 512 to 64, 2 and 4 in 1000 x 700 to 500 x 175, and 4 in 1028 to 257.
    // 64 x 640 to 640 x 64 enlarges one axis while shrinking the other.
    const Case cases[] = {{1000, 700, 333, 250}, {512, 512, 64, 64}, {5, 7, 17, 13},
                          {301, 301, 301, 301},  {1, 900, 1, 37},    {900, 1, 31, 1},
                          {257, 1023, 256, 9},   {64, 640, 640, 64}, {1000, 700, 500, 175},
                          {1028, 9, 257, 3}};
    for (const Case& c : cases) {
        TextureImage img;
        img.CreateBlank(c.width, c.height, true, true, false);
        // A fixed seed gives the same pixels on every run, so a mismatch can be reproduced. The
        // top byte is taken because the low bits of such a generator repeat after short periods.
        uint32_t seed = 99;
        // Noise goes into the row padding as well, so a copy that read padding as pixels would
        // differ from the reference.
        const size_t bytes = TextureImage::ColorRowBytes(c.width) * c.height;
        for (size_t i = 0; i < bytes; ++i) {
            seed = seed * 1664525u + 1013904223u;
            img.colorRaster[i] = static_cast<uint8_t>(seed >> 24);
        }
        const size_t alphaBytes = TextureImage::AlphaRowBytes(c.width) * c.height;
        for (size_t i = 0; i < alphaBytes; ++i) img.alphaRaster[i] = static_cast<uint8_t>(i * 7 + i / 13);
        const std::vector<uint8_t> want = ReferenceDisplayColor(img.colorRaster, c.width, c.height, c.w, c.h);
        const std::vector<uint8_t> wantAlpha =
            ReferenceDisplayAlpha(img.alphaRaster, c.width, c.height, c.w, c.h);
        // The same image is rebuilt for each count, so the later passes also cover building over
        // copies that already exist.
        for (uint32_t threads : {1u, 3u, 0u}) {
            SetWorkerThreadCount(threads);
            img.BuildDisplayColor(c.w, c.h);
            img.BuildDisplayAlpha(c.w, c.h);
            ASSERT_NE(img.displayColor, nullptr);
            ASSERT_NE(img.displayAlpha, nullptr);
            // The length comes from the reference, so row padding is compared too, and the display
            // copy must hold at least that many bytes.
            EXPECT_TRUE(std::equal(want.begin(), want.end(), img.displayColor))
                << c.width << "x" << c.height << " to " << c.w << "x" << c.h << ", " << threads << " threads";
            EXPECT_TRUE(std::equal(wantAlpha.begin(), wantAlpha.end(), img.displayAlpha))
                << "alpha " << c.width << "x" << c.height << " to " << c.w << "x" << c.h << ", " << threads
                << " threads";
        }
    }
    SetWorkerThreadCount(0);
}

TEST_F(TextureImageTest, DisplayCopiesAverageColourAndSampleAlpha) {
    // 4 x 2 image: the 2 x 1 copy averages 2 x 2 blocks.
    prjtest::WriteImage(dir.File("d.prji"), 4, 2, true);
    TextureImage img;
    img.LoadFromFile(Path("d.prji"), false);
    img.BuildDisplayColor(2, 1);
    img.BuildDisplayAlpha(2, 1);
    ASSERT_NE(img.displayColor, nullptr);
    // Masked because the loaded image carries its colour and alpha flags as well.
    EXPECT_EQ(img.flags & (kImageGLColorValid | kImageGLAlphaValid), kImageGLColorValid | kImageGLAlphaValid);
    // Left block: blue (0,1,0,1)/4 = 0.5, green (0,0,1,1)/4 = 0.5, red 1.
    // Stored red, green, blue: 1, 1 (0.5 rounds up), 1.
    EXPECT_EQ(img.displayColor[0], 1);
    EXPECT_EQ(img.displayColor[1], 1);
    EXPECT_EQ(img.displayColor[2], 1);
    // Right block: blue 2.5, green 0.5, red 3 -> red 3, green 1, blue 3.
    EXPECT_EQ(img.displayColor[3], 3);
    EXPECT_EQ(img.displayColor[4], 1);
    EXPECT_EQ(img.displayColor[5], 3);
    // Nearest alpha: pixels (0, 0) and (2, 0).
    EXPECT_EQ(img.displayAlpha[0], 0);
    // The alpha of source pixel (2, 0) is 10 * 2 + 0; an average over the block would give another
    // value.
    EXPECT_EQ(img.displayAlpha[1], 20);
}

TEST_F(TextureImageTest, ResizeGLCopiesRebuildsOnlyOnAChangeOfSize) {
    prjtest::WriteImage(dir.File("e.prji"), 100, 90, true);
    TextureImage img;
    img.LoadFromFile(Path("e.prji"), false);
    EXPECT_TRUE(ResizeGLCopies(img, 256, 256));
    // The copy takes power-of-two sizes near the image's own and not the 256 passed in: 100
    // becomes 128 and 90 becomes 64.
    EXPECT_EQ(img.displayWidth, 128);
    EXPECT_EQ(img.displayHeight, 64);
    ASSERT_NE(img.displayAlpha, nullptr);
    // The same limits lead to the same size, so there is nothing to rebuild.
    EXPECT_FALSE(ResizeGLCopies(img, 256, 256));
    EXPECT_TRUE(ResizeGLCopies(img, 64, 64));
    EXPECT_EQ(img.displayWidth, 64);
    // Because the size outlives the pixels, a matching displayWidth does not show that a copy
    // exists; the flags and pointers do.
    img.ReleasePixels();
    EXPECT_EQ(img.flags, 0);
    EXPECT_EQ(img.displayWidth, 64);  // the size stays
    EXPECT_EQ(img.displayColor, nullptr);
}

}  // namespace
