#pragma once

// The arithmetic of the brush options bar and of its gradient sliders,
// without widgets: the slider's range, steps and position, its percent text
// and how a typed percent is read, its thumb and its pointer mapping, the
// gradient's columns, the size spin's acceleration, and the bar's handlers,
// each of which writes the live preferences (the paint tools read them at
// the next stroke, and they are saved at exit).

#include <cstdint>
#include <string>

// Horizontal-scroll notification kinds a slider sends its parent.
enum class SliderScroll : uint8_t {
    kLineLeft = 0,
    kLineRight = 1,
    kPageLeft = 2,
    kPageRight = 3,
    kThumbPosition = 4,
    kThumbTrack = 5,
    kLeft = 6,
    kRight = 7,
    kEndScroll = 8,
};

struct SliderModel {
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t position = 0;
    int32_t lineStep = 1;
    int32_t pageStep = 10;

    // The position is pulled into the new range.
    void SetRange(int32_t min, int32_t max);
    // Each returns the old step.
    int32_t SetLineStep(int32_t step);
    int32_t SetPageStep(int32_t step);
    // Clamped to the range; true when the position changed.
    bool SetPos(int32_t pos);

    // (position - minimum) / (maximum - minimum) x 100 with no decimals,
    // rounded to nearest ("%.0f"); "0" for an empty range.
    std::string PercentText() const;
    // Empty: accepted, nothing changes. Any character but a digit, or a
    // number above 100: refused. Otherwise the position becomes minimum +
    // trunc((maximum - minimum) x number x 0.01 + 0.5). True when accepted.
    bool ReadPercentText(const std::string& text);

    // The position for a pointer at x over a track starting at trackLeft:
    // the minimum at or left of its left edge, the maximum at or right of
    // its right edge (trackLeft + trackWidth - 1).
    int32_t PositionAt(int32_t x, int32_t trackLeft, int32_t trackWidth) const;
    // The thumb's centre column: trackLeft + trunc(t x (trackWidth - 1) +
    // 0.5) with t the position's fraction of the range (0 when empty).
    int32_t ThumbX(int32_t trackLeft, int32_t trackWidth) const;
    // A key: the kind it notifies and the new position (line and page steps,
    // Home and End); false for a key the slider does not take.
    enum class Key { kPageUp, kPageDown, kHome, kEnd, kLeft, kUp, kRight, kDown };
    SliderScroll KeyScroll(Key key, int32_t& newPosition) const;
};

// One channel of the gradient's column i of n: start + (end - start) x i /
// (n - 1), integer division (start for a single column).
uint8_t GradientChannel(uint8_t start, uint8_t end, int32_t i, int32_t n);

// The size spin's step after the arrow has been held this long: 1 at first,
// 2 after 1 second, 4 after 2, 8 after 3, 16 after 4.
int32_t SpinStepAfter(double seconds);

// The bar's slider range and steps.
constexpr int32_t kBrushSliderMax = 2560;
constexpr int32_t kBrushSliderLine = 10;
constexpr int32_t kBrushSliderPage = 256;
constexpr int32_t kBrushSizeMin = 1;
constexpr int32_t kBrushSizeMax = 99;

// The slider position of a preference value: trunc(0.5 + value x 2560).
int32_t BrushSliderPosition(float value);
// The spacing field's text: trunc(0.5 + spacing x 100) as a whole number.
std::string BrushSpacingText(float spacing);

// Handlers, each writing ThePreferences().
void BrushLevelMoved(int32_t position);    // brushIntensity = position / 2560
void BrushOpacityMoved(int32_t position);  // brushOpacity = position / 2560
// size = the spin's value; when it differs from the last size, both sides
// become it and brushSize = (size, size): true then (the preview is redrawn).
bool BrushSizeChanged(int32_t size, int32_t lastSize[2]);
void BrushSpacingToggled(bool on);  // doSpacing
// Digits only and not empty: spacing = number x 0.01, true; otherwise
// nothing changes.
bool BrushSpacingEdited(const std::string& text);
void BrushUpdate3DToggled(bool on);  // update3D
