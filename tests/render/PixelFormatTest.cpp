// Pixel-format choice over tables of offered formats.

#include "render/PixelFormat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds the descriptors that the tests score one by one against a request and then offer as
// tables to the chooser. A score of 0 is a perfect match, a larger one is worse, and -1 rules the
// format out. The chooser answers with a position counted from 1, so 0 is free to mean that
// nothing fits.
PixelFormatDesc Format(uint32_t flags, uint8_t color, uint8_t depth, uint8_t alpha = 0, uint8_t stencil = 0) {
    PixelFormatDesc d;
    d.flags = flags;
    d.colorBits = color;
    d.depthBits = depth;
    d.alphaBits = alpha;
    d.stencilBits = stencil;
    return d;
}

constexpr uint32_t kWindow = kPFDrawToWindow | kPFSupportOpenGL | kPFDoubleBuffer;
constexpr uint32_t kBitmap = kPFDrawToBitmap | kPFSupportOpenGL;

TEST(PixelFormat, ScoresPenaliseMissingBitsSixteenTimesAndSoftwareByAThousand) {
    const PixelFormatDesc want = WindowFormatRequest();  // 24 colour, 32 depth
    struct Case {
        PixelFormatDesc offered;
        int32_t score;
    };
    const Case cases[] = {
        {Format(kWindow, 24, 32), 0},
        {Format(kWindow, 24, 24), (32 - 24) * 16},
        {Format(kWindow, 32, 32), 32 - 24},
        {Format(kWindow, 24, 32, 8, 8), 0},  // counts not asked for cost nothing
        {Format(kWindow | kPFGenericFormat, 24, 32), 1000},
        {Format(kWindow, 24, 0), -1},                      // depth asked, none offered
        {Format(kWindow & ~kPFDoubleBuffer, 24, 32), -1},  // double buffering compared exactly
        {Format(kWindow | kPFStereo, 24, 32), -1},
        {Format(kBitmap | kPFDoubleBuffer, 24, 32), -1},  // cannot draw to a window
    };
    for (const Case& c : cases) EXPECT_EQ(ScorePixelFormat(c.offered, want), c.score);

    // Each variant below differs from a pairing that scores 0 in a single field, so the -1 can
    // only come from that field.
    PixelFormatDesc overlay = Format(kWindow, 24, 32);
    overlay.layerType = kPFOverlayPlane;
    EXPECT_EQ(ScorePixelFormat(overlay, want), -1);
    PixelFormatDesc indexed = Format(kWindow, 24, 32);
    indexed.pixelType = kPFTypeColorIndex;
    EXPECT_EQ(ScorePixelFormat(indexed, want), -1);
    // Here the request changes instead: it wants two auxiliary buffers, which Format never sets on
    // the offer.
    PixelFormatDesc aux = want;
    aux.auxBuffers = 2;
    EXPECT_EQ(ScorePixelFormat(Format(kWindow, 24, 32), aux), -1);
}

TEST(PixelFormat, LowestScoreWinsAndTiesKeepTheEarlierFormat) {
    const std::vector<PixelFormatDesc> formats = {
        Format(kWindow | kPFGenericFormat, 24, 32),  // 1: 1000
        Format(kWindow, 24, 16),                     // 2: 256
        Format(kWindow, 32, 32),                     // 3: 8
        Format(kWindow, 32, 32),                     // 4: 8, later
        Format(kBitmap, 24, 32),                     // 5: offscreen only
    };
    EXPECT_EQ(ChoosePixelFormat(formats, WindowFormatRequest()), 3);
    // Formats 1 to 4 lack kPFDrawToBitmap, so the offscreen request is left with 5.
    EXPECT_EQ(ChoosePixelFormat(formats, OffscreenFormatRequest()), 5);
    EXPECT_EQ(ChoosePixelFormat({}, WindowFormatRequest()), 0);
}

TEST(PixelFormat, AFormatThatCannotBeSetIsExcludedAndTheSearchRunsAgain) {
    const std::vector<PixelFormatDesc> formats = {Format(kWindow, 24, 16), Format(kWindow, 24, 32),
                                                  Format(kWindow, 24, 24)};
    std::vector<int32_t> tried;
    const int32_t chosen = ChoosePixelFormat(formats, WindowFormatRequest(), [&](int32_t n) {
        // Recording each attempt pins the order as well as the result: the scores are 256, 0 and
        // 128, so 2 is tried first, then 3, then 1.
        tried.push_back(n);
        return n == 1;
    });
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(tried, (std::vector<int32_t>{2, 3, 1}));
    // When every format is refused, the search must still end, with 0.
    EXPECT_EQ(ChoosePixelFormat(formats, WindowFormatRequest(), [](int32_t) { return false; }), 0);
}

}  // namespace
