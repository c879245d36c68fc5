// Texture sizes for OpenGL: the power-of-two rule and the two budget modes.

#include <gtest/gtest.h>

#include "project/TextureBudget.h"

namespace {

// Checks how image sizes are rounded for OpenGL and how a budget is spread over the layers.
// GLSize() gives a power of two from 64 up to the limit, which is itself rounded up, so a limit of
// 65 allows 128. ComputeTextureBudget() returns one width and height pair per layer, and in memory
// mode it halves sides until the total fits or they reach 64.
TEST(GLSizeRuleTest, NearestPowerOfTwoSwitchingAtOneAndAHalf) {
    struct Case {
        int32_t limit, size, expected;
    } cases[] = {
        {512, 100, 128},
        {512, 95, 64},
        {512, 4000, 512},
        {40, 4000, 64},
        {100, 4000, 128},
        {512, 96, 128},
        {64, 4000, 64},
        {65, 4000, 128},
        {2048, 1, 64},
        {2048, 3000, 2048},
        {1 << 30, 2147483647, 1 << 30},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GLSize(c.limit, c.size), c.expected) << "limit " << c.limit << " size " << c.size;
    }
}

TEST(TextureBudgetPassTest, MaxDimensionGivesEveryLayerTheSameLimits) {
    // Image sizes play no part in this mode, so even the layer without an image gets a pair.
    const auto pairs = ComputeTextureBudget(kBudgetMaxDimension, 256, 2048, {{1000, 90}, {0, 0}});
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (GLSizePair{256, 256}));
    EXPECT_EQ(pairs[1], (GLSizePair{256, 256}));
    // Applied to the 1000 x 90 image: 256 x 64.
    EXPECT_EQ(GLSize(pairs[0].width, 1000), 256);
    // 90 is below 96, one and a half times 64, so it rounds down.
    EXPECT_EQ(GLSize(pairs[0].height, 90), 64);
}

TEST(TextureBudgetPassTest, MaxMemoryHalvesTheLargestSideFirst) {
    // 1 MB for a 1024 x 1024 and a 512 x 512 texture: the first goes
    // 1024x512, 512x512, 512x256, 256x256, then the second 512x256.
    auto pairs = ComputeTextureBudget(kBudgetMaxMemory, 1048576, 1024, {{1024, 1024}, {512, 512}});
    EXPECT_EQ(pairs[0], (GLSizePair{256, 256}));
    EXPECT_EQ(pairs[1], (GLSizePair{512, 256}));
    // At four bytes a texel, the step before still needed 1310720 bytes, over the 1048576 allowed.
    EXPECT_EQ(uint64_t(pairs[0].width) * pairs[0].height * 4 + uint64_t(pairs[1].width) * pairs[1].height * 4,
              786432u);

    // Two 1024 x 1024 textures: seven halvings.
    pairs = ComputeTextureBudget(kBudgetMaxMemory, 1048576, 2048, {{1024, 1024}, {1024, 1024}});
    EXPECT_EQ(pairs[0], (GLSizePair{256, 256}));
    EXPECT_EQ(pairs[1], (GLSizePair{512, 256}));
}

TEST(TextureBudgetPassTest, MaxMemoryStopsAt64AndSkipsLayersWithoutImage) {
    // One byte can never be met: two 64 x 64 textures take 32768, so the lower limit wins over the
    // budget.
    const auto pairs = ComputeTextureBudget(kBudgetMaxMemory, 1, 2048, {{0, 0}, {300, 70}, {5000, 5000}});
    EXPECT_EQ(pairs[0], (GLSizePair{0, 0}));
    EXPECT_EQ(pairs[1], (GLSizePair{64, 64}));
    EXPECT_EQ(pairs[2], (GLSizePair{64, 64}));
}

TEST(TextureBudgetPassTest, MaxMemoryStartsFromTheGLMaximum) {
    // The budget is ample, so nothing is halved: 5000 is capped at 1024, and 300, below 384,
    // becomes 256.
    const auto pairs = ComputeTextureBudget(kBudgetMaxMemory, 0xFFFFFFFFu, 1024, {{5000, 300}});
    EXPECT_EQ(pairs[0], (GLSizePair{1024, 256}));
}

}  // namespace
