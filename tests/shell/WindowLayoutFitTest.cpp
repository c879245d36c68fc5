/*
 * Checks the repair of window layout values that come back from storage: child window rectangles,
 * zooms, scroll origins, cameras, view settings, texture window records and the panel rectangle.
 * The tests share no state and need no order. Most walk a table that pairs a stored value with the
 * value the window should get, and print the stored input or a label when a case fails. Damaged
 * values are pulled into range or refused, while usable ones have to come through unchanged.
 */
#include "shell/WindowLayoutFit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

// Rectangles are left, top, right, bottom. The size is settled first, between the minimum and the
// area, and then the window is moved without resizing. So {700, 550, 1000, 800} stays 300 x 250
// and ends at the right and bottom edges, at 500, 350. The INT_MIN to INT_MAX case has a width
// that does not fit in 32 bits, so sizes need wider arithmetic.
TEST(WindowLayoutFitTest, ChildWindowRectsAreFittedIntoTheDocumentArea) {
    struct Case {
        const char* what;
        PlacementRect stored;
        PlacementRect expected;
    };
    // Area 800 x 600, minimum 120 x 80.
    const Case cases[] = {
        {"inside stays", {10, 20, 410, 320}, {10, 20, 410, 320}},
        {"larger than the area takes it", {-50, -50, 5000, 4000}, {0, 0, 800, 600}},
        {"beyond the right and bottom moves in", {700, 550, 1000, 800}, {500, 350, 800, 600}},
        {"above and left moves in", {-400, -300, -100, -100}, {0, 0, 300, 200}},
        {"empty grows to the minimum", {100, 100, 100, 100}, {100, 100, 220, 180}},
        {"upside down counts by size", {300, 300, 100, 200}, {100, 200, 300, 300}},
        {"extreme coordinates", {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 800, 600}},
        {"extreme and far away", {INT_MAX - 10, INT_MAX - 10, INT_MAX, INT_MAX}, {680, 520, 800, 600}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitChildWindowRect(c.stored, 800, 600, 120, 80), c.expected) << c.what;
    }
    // An area smaller than the minimum (or none at all) bounds the result.
    EXPECT_EQ(FitChildWindowRect({0, 0, 500, 500}, 100, 50, 120, 80), (PlacementRect{0, 0, 100, 50}));
    // A negative area counts as zero, and the area wins over the minimum, so an empty rectangle at
    // the origin is left.
    EXPECT_EQ(FitChildWindowRect({5, 5, 500, 500}, -10, 0, 120, 80), (PlacementRect{0, 0, 0, 0}));
}

// The result is an exponent of two: 4 means 16:1 and -5 means 1:32. The upper limit is 4 in these
// cases, while the lower one is passed in per image. Ratios between powers go toward 1:1: 3:1
// gives 1 (2:1), and 1:3 gives -1 (1:2).
TEST(WindowLayoutFitTest, StoredZoomsBecomePowersOfTwoInsideTheViewsRange) {
    struct Case {
        uint16_t num, den;
        int32_t minExponent;
        int32_t expected;
    };
    const Case cases[] = {
        {1, 1, -5, 0},     {2, 1, -5, 1}, {1, 4, -5, -2},
        {16, 1, -5, 4},    {0, 0, -5, 0},  // nothing stored: 1:1
        {3, 1, -5, 1},                     // not a power of two: the one below
        {1, 3, -5, -1},    {6, 3, -5, 1},  // both parts above 1
        {65535, 1, -5, 4},                 // beyond 16:1
        {1, 1024, -5, -5},                 // below the image's smallest zoom
        {1, 2, 0, 0},                      // a 32-pixel image cannot be reduced
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StoredZoomExponent(c.num, c.den, c.minExponent), c.expected) << c.num << ":" << c.den;
    }
}

// The largest origin is the display size less the client size, here 1024 - 300 = 724 and 512 - 200
// = 312. Where the display is smaller than the window that difference is negative, and the origin
// has to be 0.
TEST(WindowLayoutFitTest, ScrollOriginsStayInsideTheDisplay) {
    struct Case {
        int32_t x, y;
        int32_t dispW, dispH, clientW, clientH;
        int32_t ex, ey;
    };
    const Case cases[] = {
        {30, 40, 1024, 512, 300, 200, 30, 40},
        {-5, 10000, 100, 100, 300, 200, 0, 0},  // display smaller than the window
        {5000, 5000, 1024, 512, 300, 200, 724, 312},
        {INT_MIN, INT_MAX, 1024, 512, 300, 200, 0, 312},
        {0, 1, 1024, 512, 300, 200, 0, 1},
    };
    for (const Case& c : cases) {
        // The clamp changes its first two arguments in place, so it gets copies and the table
        // keeps the inputs for the failure message.
        int32_t x = c.x, y = c.y;
        ClampScrollOrigin(x, y, c.dispW, c.dispH, c.clientW, c.clientH);
        EXPECT_EQ(x, c.ex) << c.x << "," << c.y;
        EXPECT_EQ(y, c.ey) << c.x << "," << c.y;
    }
}

// Rows 0 to 2 of the matrix hold the axes and row 3 the translation. Moving the camera is
// harmless, but an axis of length zero leaves a matrix that cannot be inverted.
TEST(WindowLayoutFitTest, CamerasThatAreNotFiniteOrFlatAreRefused) {
    EXPECT_TRUE(IsUsableStoredCamera(Matrix3::kIdentityMtx));
    Matrix3 moved = Matrix3::kIdentityMtx;
    moved.m[3][2] = -20.0f;
    EXPECT_TRUE(IsUsableStoredCamera(moved));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (float bad : {nan, inf}) {
        Matrix3 m = Matrix3::kIdentityMtx;
        m.m[3][0] = bad;  // the translation as well as the axes
        EXPECT_FALSE(IsUsableStoredCamera(m));
    }
    Matrix3 flat = Matrix3::kIdentityMtx;
    flat.m[2][2] = 0.0f;  // the Z axis gone
    EXPECT_FALSE(IsUsableStoredCamera(flat));
    Matrix3 zero;
    for (auto& row : zero.m)
        for (float& v : row) v = 0.0f;
    EXPECT_FALSE(IsUsableStoredCamera(zero));
}

// Flags become 0 or 1 (7 gives 1, 200 gives 1), and render mode 9 falls back to 0. The field of
// view counts as valid only when it is finite and above zero.
TEST(WindowLayoutFitTest, ViewSettingsAreBroughtIntoRangeAndRoundTrip) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        uint8_t s0;
        float s1;
        uint8_t s2, s3, s4;
        uint8_t ortho;
        bool fovValid;
        uint8_t mode, wire;
    };
    const Case cases[] = {
        {0, 45.0f, 0, 0, 0, 0, true, 0, 0},
        {1, 12.5f, 2, 1, 0, 1, true, 2, 1},
        {7, 30.0f, 9, 200, 3, 1, true, 0, 1},  // flags above 1, mode out of range
        {0, nan, 1, 0, 0, 0, false, 1, 0},
        {0, -3.0f, 1, 0, 0, 0, false, 1, 0},
        {1, 0.0f, 1, 0, 0, 1, false, 1, 0},
        {0, std::numeric_limits<float>::infinity(), 0, 0, 0, 0, false, 0, 0},
    };
    for (const Case& c : cases) {
        ModelWindowState state;
        state.setting0 = c.s0;
        state.setting1 = c.s1;
        state.setting2 = c.s2;
        state.setting3 = c.s3;
        state.setting4 = c.s4;
        const ModelViewSettings s = StoredViewSettings(state);
        EXPECT_EQ(s.ortho, c.ortho) << c.s1;
        EXPECT_EQ(s.fovValid, c.fovValid) << c.s1;
        // The value is compared only when valid, since NaN never equals itself and would fail the
        // check.
        if (c.fovValid) {
            EXPECT_EQ(s.fovOrHeight, c.s1);
        }
        EXPECT_EQ(s.renderMode, c.mode) << c.s1;
        EXPECT_EQ(s.wireWhileMoving, c.wire) << c.s1;
        // This value passes through untouched: a stored 3 stays 3 and is not reduced to a flag.
        EXPECT_EQ(s.reserved, c.s4);
    }
    // What a view stores reads back unchanged.
    ModelViewSettings view;
    // These values are already in range, so a difference after reading back comes from the storing
    // or reading, not from a correction.
    view.ortho = 1;
    view.fovOrHeight = 3.25f;
    view.renderMode = 2;
    view.wireWhileMoving = 1;
    view.reserved = 1;
    ModelWindowState stored;
    StoreViewSettings(stored, view);
    const ModelViewSettings back = StoredViewSettings(stored);
    EXPECT_EQ(back.ortho, 1);
    EXPECT_TRUE(back.fovValid);
    EXPECT_EQ(back.fovOrHeight, 3.25f);
    EXPECT_EQ(back.renderMode, 2);
    EXPECT_EQ(back.wireWhileMoving, 1);
    EXPECT_EQ(back.reserved, 1);
}

TEST(WindowLayoutFitTest, TextureWindowRecordsOfMissingLayersOrWindowsAreSkipped) {
    // The left edge serves as a tag that tells two records of the same layer apart.
    auto record = [](int32_t layer, int32_t left) {
        TextureWindowState s;
        s.layer = layer;
        s.placement.rect[0] = left;
        return s;
    };
    // Layers 0-3 exist; layer 2 has no window (its texture failed to load).
    const std::vector<TextureWindowState> records = {record(-7, 0), record(0, 1), record(4, 2), record(2, 3),
                                                     record(3, 4),  record(0, 5), record(1, 6)};
    // Layers -7 and 4 fall outside 0 to 3, the callback refuses 2, and the second record of 0 is a
    // duplicate. The rest keep the order of the records, 0, 3, 1, and are not sorted by layer.
    const auto usable = UsableTextureWindows(records, 4, [](uint32_t layer) { return layer != 2; });
    ASSERT_EQ(usable.size(), 3u);
    EXPECT_EQ(usable[0].layer, 0);
    EXPECT_EQ(usable[0].placement.rect[0], 1);  // the first record of layer 0 wins
    EXPECT_EQ(usable[1].layer, 3);
    EXPECT_EQ(usable[2].layer, 1);
    // With no layers nothing is usable, even though this callback accepts every layer.
    EXPECT_TRUE(UsableTextureWindows(records, 0, [](uint32_t) { return true; }).empty());
}

// Both dimensions must be above zero: the flat one is 190 wide but 0 high. A negative left edge is
// fine, as the last one still measures 200 x 395.
TEST(WindowLayoutFitTest, PanelRectIsStoredOnlyWhenItHasAnArea) {
    const int32_t none[4] = {0, 0, 0, 0};
    const int32_t flat[4] = {10, 10, 200, 10};
    const int32_t some[4] = {-20, 5, 180, 400};
    EXPECT_FALSE(HasStoredPanelRect(none));
    EXPECT_FALSE(HasStoredPanelRect(flat));
    EXPECT_TRUE(HasStoredPanelRect(some));
}
