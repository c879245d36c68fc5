/*
 * Checks how window and bar positions are stored, restored and fitted to the screen. A stored main
 * window rectangle is read as it is and fitted to a work area in a separate step, so the two are
 * tested apart. Bars store four separate values under their own group, and each of these falls
 * back to a default by itself. The remaining tests cover the pure rules for dock side, default
 * position, when to write, and keeping a floating bar in view.
 */
#include "shell/Placement.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "project/SettingsStore.h"

namespace {

// Keeps raw bytes under "group/name", so tests can inspect or damage a stored value directly.
// Setting readOnly stops writes while reads go on working.
class MemoryStore : public SettingsStore {
  public:
    ReadResult ReadBinary(const char* group, const char* name, void* buffer, uint32_t size) override {
        auto it = values.find(std::string(group) + "/" + name);
        if (it == values.end()) return ReadResult::kMissing;
        // A value of another size fails before the copy, which leaves the caller's buffer
        // untouched and keeps memcpy within both buffers.
        if (it->second.size() != size) return ReadResult::kFailed;
        std::memcpy(buffer, it->second.data(), size);
        return ReadResult::kOk;
    }
    ReadResult ReadBinaryAnySize(const char* group, const char* name, std::vector<uint8_t>& out,
                                 uint32_t maxSize) override {
        auto it = values.find(std::string(group) + "/" + name);
        if (it == values.end()) return ReadResult::kMissing;
        if (it->second.size() > maxSize) return ReadResult::kFailed;
        out.assign(it->second.begin(), it->second.end());
        return ReadResult::kOk;
    }
    bool WriteBinary(const char* group, const char* name, const void* data, uint32_t size) override {
        if (readOnly) return false;
        // The explicit size keeps zero bytes inside the value; without it the string would end at
        // the first one.
        values[std::string(group) + "/" + name] = std::string(static_cast<const char*>(data), size);
        return true;
    }
    std::map<std::string, std::string> values;
    bool readOnly = false;
};

const PlacementRect kWork{0, 0, 1280, 1000};

}  // namespace

TEST(PlacementTest, MainWindowRectIsFittedToTheWorkArea) {
    struct Case {
        const char* what;
        PlacementRect stored;
        PlacementRect work;
        PlacementRect expected;
    };
    // Size is settled first, then position. The 10 x 10 window at 1250, 980 grows to 200 x 100,
    // would end at 1450, 1080, and is moved back to 1080, 900. The work area outranks the minimum,
    // so a 150 x 90 area gives a 150 x 90 window. In the last case the width is 2^32 - 1, more
    // than a 32-bit signed integer holds.
    const Case cases[] = {
        {"inside stays", {100, 50, 900, 650}, kWork, {100, 50, 900, 650}},
        {"larger than the screen takes the work area", {-100, -100, 3000, 2000}, kWork, {0, 0, 1280, 1000}},
        {"50 x 50 opens at 200 x 100", {300, 300, 350, 350}, kWork, {300, 300, 500, 400}},
        {"off-screen right and below moves in", {5000, 4000, 5400, 4300}, kWork, {880, 700, 1280, 1000}},
        {"off-screen left and above moves in", {-900, -700, -500, -400}, kWork, {0, 0, 400, 300}},
        {"raised minimum near the edge stays inside", {1250, 980, 1260, 990}, kWork, {1080, 900, 1280, 1000}},
        {"upside-down sides count by size", {500, 400, 100, 100}, kWork, {100, 100, 500, 400}},
        {"work area with an offset origin", {0, 0, 100, 80}, {200, 30, 1480, 1030}, {200, 30, 400, 130}},
        {"work area smaller than the minimum", {0, 0, 800, 600}, {0, 0, 150, 90}, {0, 0, 150, 90}},
        {"extreme values do not overflow",
         {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
         kWork,
         {0, 0, 1280, 1000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitMainWindowRect(c.stored, c.work), c.expected) << c.what;
    }
}

TEST(PlacementTest, MainWindowRectRoundTripsAsSixteenLittleEndianBytes) {
    MemoryStore store;
    ASSERT_TRUE(WriteMainWindowRect(store, {-5, 10, 800, 600}));
    const std::string& bytes = store.values.at("Main Window/Position");
    ASSERT_EQ(bytes.size(), 16u);
    // -5 is 0xFFFFFFFB, low byte first. The right side, 800 or 0x320, starts at offset 8. The
    // length 4 is needed because the second literal contains zero bytes.
    EXPECT_EQ(std::string(bytes.data(), 4), std::string("\xFB\xFF\xFF\xFF", 4));
    EXPECT_EQ(std::string(bytes.data() + 8, 4), std::string("\x20\x03\x00\x00", 4));
    PlacementRect back;
    ASSERT_TRUE(ReadMainWindowRect(store, back));
    EXPECT_EQ(back, (PlacementRect{-5, 10, 800, 600}));

    // A value of another size is no placement.
    store.values["Main Window/Position"] = std::string(12, '\0');
    EXPECT_FALSE(ReadMainWindowRect(store, back));
    store.values.clear();
    EXPECT_FALSE(ReadMainWindowRect(store, back));
}

TEST(PlacementTest, BarPlacementTakesEachValueOrItsDefault) {
    MemoryStore store;
    const BarPlacement defaults = DefaultToolPalettePlacement();
    EXPECT_EQ(ReadBarPlacement(store, "Toolbar", defaults), defaults);

    // A negative x has to survive the round trip, as a bar may lie left of the origin.
    const BarPlacement stored{true, kDockRight, -20, 340, false};
    ASSERT_TRUE(WriteBarPlacement(store, "Toolbar", stored));
    EXPECT_EQ(store.values.at("Toolbar/Floating").size(), 1u);
    EXPECT_EQ(store.values.at("Toolbar/Style").size(), 4u);
    EXPECT_EQ(store.values.at("Toolbar/Position").size(), 8u);
    EXPECT_EQ(store.values.at("Toolbar/Visible").size(), 1u);
    EXPECT_EQ(ReadBarPlacement(store, "Toolbar", defaults), stored);

    // A wrong-sized value falls back for that value only.
    store.values["Toolbar/Position"] = std::string(4, '\x01');
    // Both coordinates share the one 8-byte Position value, so they fall back together while the
    // style and the two flags keep their stored values.
    BarPlacement expected = stored;
    expected.x = defaults.x;
    expected.y = defaults.y;
    EXPECT_EQ(ReadBarPlacement(store, "Toolbar", defaults), expected);

    // Another bar's key is separate.
    EXPECT_EQ(ReadBarPlacement(store, "Brush Options", defaults), defaults);
    store.readOnly = true;
    EXPECT_FALSE(WriteBarPlacement(store, "Toolbar", stored));
}

TEST(PlacementTest, DockSideFollowsTheStyleWithinTheAllowedSides) {
    // A style that names an allowed side wins. Otherwise left is taken if it is allowed, as for
    // top or for no side at all, and right if it is the only one left.
    const uint32_t leftRight = kDockLeft | kDockRight;
    EXPECT_EQ(DockSideOfStyle(kDockRight, leftRight), kDockRight);
    EXPECT_EQ(DockSideOfStyle(kDockLeft, leftRight), kDockLeft);
    EXPECT_EQ(DockSideOfStyle(kDockTop, leftRight), kDockLeft);
    EXPECT_EQ(DockSideOfStyle(0, leftRight), kDockLeft);
    EXPECT_EQ(DockSideOfStyle(kDockBottom, kDockRight), kDockRight);
}

TEST(PlacementTest, BrushOptionsDefaultFloatsHiddenAtTheTopRightOfTheDocumentArea) {
    // Measured from the document area's right and top edges, not the screen's: the results are 704
    // and 266.
    const BarPlacement p = DefaultBrushOptionsPlacement({10, 40, 1010, 740}, 300, 200, 4, 4, 18);
    EXPECT_TRUE(p.floating);
    EXPECT_FALSE(p.visible);
    EXPECT_EQ(p.x, 1010 - 8 - 300 + 2);
    EXPECT_EQ(p.y, 40 + 200 + 18 + 8);
}

TEST(PlacementTest, BarsAreWrittenOnlyInTheRestoredState) {
    // Either flag alone is enough to suppress the write.
    EXPECT_TRUE(ShouldWriteBarPlacement(false, false));
    EXPECT_FALSE(ShouldWriteBarPlacement(true, false));
    EXPECT_FALSE(ShouldWriteBarPlacement(false, true));
}

TEST(PlacementTest, FloatingBarIsKeptInsideTheWorkArea) {
    int32_t x = 5000;
    int32_t y = -300;
    // Changes x and y in place but not the size: the largest x that fits is 1280 - 200 = 1080, and
    // the negative y rises to 0. A bar that already fits is not moved.
    KeepInsideWorkArea(x, y, 200, 100, kWork);
    EXPECT_EQ(x, 1080);
    EXPECT_EQ(y, 0);
    x = 100;
    y = 100;
    KeepInsideWorkArea(x, y, 200, 100, kWork);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
}
