// The brush options bar's arithmetic and handlers, without widgets.

#include "tools/BrushOptions.h"

#include <gtest/gtest.h>

#include "project/Preferences.h"

namespace {

// Checks the slider arithmetic and the preference writes behind the brush options bar by calling
// them directly. BarSlider sets the range before the position because SetPos clamps to the range,
// and the bar's positions below are on a scale from 0 to 2560. The first test converts between
// positions and percent texts, then calls the handlers and reads the outcome from the shared
// preferences, so its later checks depend on the earlier calls. The second test uses local sliders
// and free functions and touches no preferences.
SliderModel BarSlider(int32_t position = 0) {
    SliderModel s;
    s.SetRange(0, kBrushSliderMax);
    s.SetLineStep(kBrushSliderLine);
    s.SetPageStep(kBrushSliderPage);
    s.SetPos(position);
    return s;
}

TEST(BrushOptions, PercentTextsAndWhatTheFieldsAccept) {
    // brushIntensity 0.5 places the slider at 1280 and shows "50".
    EXPECT_EQ(BrushSliderPosition(0.5f), 1280);
    EXPECT_EQ(BarSlider(1280).PercentText(), "50");
    EXPECT_EQ(BarSlider(845).PercentText(), "33");
    EXPECT_EQ(BarSlider(2560).PercentText(), "100");
    struct Case {
        const char* text;
        bool accepted;
        int32_t position;  // from 1280
    };
    const Case cases[] = {
        {"33", true, 845},  // 2560 x 0.33 + 0.5, truncated
        {"101", false, 1280}, {"1a", false, 1280}, {"-5", false, 1280}, {"", true, 1280},
        {"0", true, 0},     {"100", true, 2560}, {"007", true, 179},
    };
    for (const Case& c : cases) {
        // A fresh slider for each case shows that refused text leaves the position at 1280. Empty
        // text is accepted and leaves it there too. "007" reads as 7 percent: 2560 x 0.07 + 0.5 =
        // 179.7, cut to 179.
        SliderModel s = BarSlider(1280);
        EXPECT_EQ(s.ReadPercentText(c.text), c.accepted) << c.text;
        EXPECT_EQ(s.position, c.position) << c.text;
    }
    // The handlers write the live preferences.
    Preferences& prefs = ThePreferences();
    // The handlers write to shared state, so the test starts from the defaults and puts them back
    // at its end.
    prefs.SetDefaults(kPrefPaintbrush);
    BrushLevelMoved(845);
    EXPECT_FLOAT_EQ(prefs.brushIntensity, 845.0f / 2560.0f);
    BrushOpacityMoved(2560);
    EXPECT_FLOAT_EQ(prefs.brushOpacity, 1.0f);
    const float spacing = prefs.spacing;
    EXPECT_FALSE(BrushSpacingEdited("1a"));
    // Unlike ReadPercentText, the spacing handler refuses empty text.
    EXPECT_FALSE(BrushSpacingEdited(""));
    EXPECT_FLOAT_EQ(prefs.spacing, spacing);
    EXPECT_TRUE(BrushSpacingEdited("0"));
    EXPECT_FLOAT_EQ(prefs.spacing, 0.0f);
    EXPECT_TRUE(BrushSpacingEdited("40"));
    EXPECT_FLOAT_EQ(prefs.spacing, 0.4f);
    EXPECT_EQ(BrushSpacingText(0.25f), "25");
    BrushSpacingToggled(false);
    EXPECT_EQ(prefs.doSpacing, 0);
    EXPECT_FLOAT_EQ(prefs.spacing, 0.4f);  // untouched by the box
    BrushUpdate3DToggled(false);
    EXPECT_EQ(prefs.update3D, 0);
    int32_t last[2] = {16, 16};
    // A size equal to the one in last reports no change; 7 differs and goes to both dimensions.
    EXPECT_FALSE(BrushSizeChanged(16, last));
    EXPECT_TRUE(BrushSizeChanged(7, last));
    EXPECT_EQ(prefs.brushSize[0], 7);
    EXPECT_EQ(prefs.brushSize[1], 7);
    prefs.SetDefaults(kPrefPaintbrush);
}

TEST(BrushOptions, SliderRangePointerThumbKeysAndGradient) {
    SliderModel s = BarSlider(100);
    // The setters return the previous step, here the one BarSlider had set.
    EXPECT_EQ(s.SetLineStep(20), kBrushSliderLine);
    EXPECT_EQ(s.SetPageStep(300), kBrushSliderPage);
    s.SetRange(200, 400);  // the position is pulled into the range
    EXPECT_EQ(s.position, 200);
    // SetPos reports whether the position moved. 150 clamps to 200, where the slider already
    // stands, while 500 clamps to 400 and moves it.
    EXPECT_FALSE(s.SetPos(150));
    EXPECT_TRUE(s.SetPos(500));
    EXPECT_EQ(s.position, 400);

    // A 101-pixel track from x = 7: clicks at or beyond its ends give the
    // ends of the range; in between, the nearest position.
    const SliderModel bar = BarSlider();
    // 101 pixels span 100 steps, so one pixel is worth 25.6 positions. x = 57 is 50 pixels in,
    // which gives 1280.
    EXPECT_EQ(bar.PositionAt(7, 7, 101), 0);
    EXPECT_EQ(bar.PositionAt(-30, 7, 101), 0);
    EXPECT_EQ(bar.PositionAt(107, 7, 101), 2560);
    EXPECT_EQ(bar.PositionAt(500, 7, 101), 2560);
    EXPECT_EQ(bar.PositionAt(57, 7, 101), 1280);
    EXPECT_EQ(bar.PositionAt(8, 7, 101), 26);  // 25.6 rounds up
    EXPECT_EQ(BarSlider(0).ThumbX(7, 101), 7);
    EXPECT_EQ(BarSlider(2560).ThumbX(7, 101), 107);
    EXPECT_EQ(BarSlider(1280).ThumbX(7, 101), 57);

    struct KeyCase {
        SliderModel::Key key;
        SliderScroll kind;
        int32_t position;  // from 1000
    };
    const KeyCase keys[] = {
        {SliderModel::Key::kPageUp, SliderScroll::kPageLeft, 744},
        {SliderModel::Key::kPageDown, SliderScroll::kPageRight, 1256},
        {SliderModel::Key::kHome, SliderScroll::kLeft, 0},
        {SliderModel::Key::kEnd, SliderScroll::kRight, 2560},
        {SliderModel::Key::kLeft, SliderScroll::kLineLeft, 990},
        {SliderModel::Key::kUp, SliderScroll::kLineLeft, 990},
        {SliderModel::Key::kRight, SliderScroll::kLineRight, 1010},
        {SliderModel::Key::kDown, SliderScroll::kLineRight, 1010},
    };
    for (const KeyCase& k : keys) {
        int32_t p = 0;
        // KeyScroll returns the kind of scroll and puts the new position in p. A page is 256, so
        // 1000 becomes 744 or 1256; a line is 10.
        EXPECT_EQ(BarSlider(1000).KeyScroll(k.key, p), k.kind);
        EXPECT_EQ(p, k.position);
    }
    // Columns from black to white over 5 columns, and a single column.
    const uint8_t want[5] = {0, 63, 127, 191, 255};
    // The step is divided by the column count less one, so the last column reaches the end colour
    // exactly. Fractions are dropped: 255 x 1 / 4 = 63.75 gives 63.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(GradientChannel(0, 255, i, 5), want[i]);
    EXPECT_EQ(GradientChannel(212, 0, 2, 5), 106);
    // A single column would make that divisor zero; the start value is expected instead.
    EXPECT_EQ(GradientChannel(9, 200, 0, 1), 9);

    const double held[] = {0.0, 0.9, 1.0, 2.5, 3.0, 4.0, 60.0};
    const int32_t steps[] = {1, 1, 2, 4, 8, 16, 16};
    // The step doubles at each whole unit of holding time and stops growing at 16: 2.5 gives 4,
    // 3.0 gives 8, and 60.0 still gives 16.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(SpinStepAfter(held[i]), steps[i]) << held[i];
}

}  // namespace
