/*
 * Turns slider positions, typed digits and pointer columns into one another, and stores the brush
 * settings in the shared object that ThePreferences() returns. Text input passes through one digit
 * parser, whose negative result means refusal, and an accepted percent reaches the slider through
 * its clamping setter. The pointer and key methods only compute a position, so a caller has to
 * hand it to SetPos to move the slider. The brush handlers keep no state here; the size handler
 * compares against an array its caller owns.
 */
#include "tools/BrushOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "project/Preferences.h"

namespace {

// The value of a text of digits only (at most 9 of them), or -1.
int64_t DigitsValue(const std::string& text) {
    // Nine digits reach at most 999999999, so the sum cannot overflow. A sign is refused like any
    // other non-digit, which leaves -1 free to mean failure.
    if (text.empty() || text.size() > 9) return -1;
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

void SliderModel::SetRange(int32_t min, int32_t max) {
    minimum = min;
    maximum = max;
    // std::clamp requires its low bound not to exceed its high one, so the ends are ordered first
    // and a reversed range still works.
    position = std::clamp(position, std::min(min, max), std::max(min, max));
}

int32_t SliderModel::SetLineStep(int32_t step) {
    return std::exchange(lineStep, step);
}

int32_t SliderModel::SetPageStep(int32_t step) {
    return std::exchange(pageStep, step);
}

bool SliderModel::SetPos(int32_t pos) {
    pos = std::clamp(pos, std::min(minimum, maximum), std::max(minimum, maximum));
    if (pos == position) return false;
    position = pos;
    return true;
}

std::string SliderModel::PercentText() const {
    const double range = static_cast<double>(maximum) - minimum;
    const double percent = range != 0.0 ? (static_cast<double>(position) - minimum) / range * 100.0 : 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", percent);
    return text;
}

bool SliderModel::ReadPercentText(const std::string& text) {
    if (text.empty()) return true;
    const int64_t number = DigitsValue(text);
    if (number < 0 || number > 100) return false;
    const double range = static_cast<double>(maximum) - minimum;
    // With a range of 0 to 2560, "33" gives trunc(844.8 + 0.5) = 845, which PercentText shows as
    // 33 again.
    SetPos(minimum + static_cast<int32_t>(std::trunc(range * static_cast<double>(number) * 0.01 + 0.5)));
    return true;
}

// With trackLeft 10, trackWidth 101 and a range of 0 to 2560, x = 35 gives t = 25 / 100 and
// position 640; ThumbX maps 640 back to column 35. The trackWidth <= 1 test also keeps the
// division from having a zero divisor.
int32_t SliderModel::PositionAt(int32_t x, int32_t trackLeft, int32_t trackWidth) const {
    double t;
    if (x <= trackLeft)
        t = 0.0;
    else if (x >= trackLeft + trackWidth - 1 || trackWidth <= 1)
        t = 1.0;
    else
        t = static_cast<double>(x - trackLeft) / (trackWidth - 1);
    const double range = static_cast<double>(maximum) - minimum;
    return minimum + static_cast<int32_t>(std::trunc(range * t + 0.5));
}

int32_t SliderModel::ThumbX(int32_t trackLeft, int32_t trackWidth) const {
    const double range = static_cast<double>(maximum) - minimum;
    const double t = range != 0.0 ? (static_cast<double>(position) - minimum) / range : 0.0;
    return trackLeft + static_cast<int32_t>(std::trunc(t * (trackWidth - 1) + 0.5));
}

// The result in p is not clamped: page up at position 5 with a page step of 10 gives -5, which
// SetPos pulls back into the range.
SliderScroll SliderModel::KeyScroll(Key key, int32_t& p) const {
    switch (key) {
        case Key::kPageUp:
            p = position - pageStep;
            return SliderScroll::kPageLeft;
        case Key::kPageDown:
            p = position + pageStep;
            return SliderScroll::kPageRight;
        case Key::kEnd:
            p = maximum;
            return SliderScroll::kRight;
        case Key::kHome:
            p = minimum;
            return SliderScroll::kLeft;
        case Key::kLeft:
        case Key::kUp:
            p = position - lineStep;
            return SliderScroll::kLineLeft;
        case Key::kRight:
        case Key::kDown:
        default:
            p = position + lineStep;
            return SliderScroll::kLineRight;
    }
}

uint8_t GradientChannel(uint8_t start, uint8_t end, int32_t i, int32_t n) {
    if (n <= 1) return start;
    // The difference is signed, so falling gradients work: 200 to 100 with i = 1 and n = 4 gives
    // 200 - 33 = 167.
    return static_cast<uint8_t>(start + (static_cast<int32_t>(end) - start) * i / (n - 1));
}

int32_t SpinStepAfter(double seconds) {
    // Longest time first, since the first match wins: 2.5 seconds gives 4.
    if (seconds >= 4.0) return 16;
    if (seconds >= 3.0) return 8;
    if (seconds >= 2.0) return 4;
    if (seconds >= 1.0) return 2;
    return 1;
}

int32_t BrushSliderPosition(float value) {
    return static_cast<int32_t>(std::trunc(0.5 + static_cast<double>(value) * kBrushSliderMax));
}

std::string BrushSpacingText(float spacing) {
    // Adding 0.5 absorbs float error: 0.29f times 100 lies just below 29 and would otherwise be
    // cut to 28.
    return std::to_string(static_cast<int32_t>(std::trunc(0.5 + static_cast<double>(spacing) * 100.0)));
}

void BrushLevelMoved(int32_t position) {
    // The factor is 1 / 2560, the inverse of BrushSliderPosition: 1280 is stored as 0.5.
    ThePreferences().brushIntensity = static_cast<float>(position) * 0.000390625f;
}

void BrushOpacityMoved(int32_t position) {
    ThePreferences().brushOpacity = static_cast<float>(position) * 0.000390625f;
}

bool BrushSizeChanged(int32_t size, int32_t lastSize[2]) {
    // Both sides must match, so an unequal pair such as 5 and 7 counts as changed even for size 5
    // and becomes square.
    if (size == lastSize[0] && size == lastSize[1]) return false;
    lastSize[0] = lastSize[1] = size;
    ThePreferences().brushSize[0] = ThePreferences().brushSize[1] = size;
    return true;
}

void BrushSpacingToggled(bool on) {
    ThePreferences().doSpacing = on ? 1 : 0;
}

bool BrushSpacingEdited(const std::string& text) {
    const int64_t number = DigitsValue(text);
    if (number < 0) return false;
    ThePreferences().spacing = static_cast<float>(static_cast<double>(number) * 0.01);
    return true;
}

void BrushUpdate3DToggled(bool on) {
    ThePreferences().update3D = on ? 1 : 0;
}
