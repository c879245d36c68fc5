/*
 * Converts window and bar placements between records and fixed-size little-endian values in the
 * settings store, and computes positions that suit the screen. The main rectangle is read whole or
 * not at all, while a bar is read value by value over its defaults. Reading does no fitting, so a
 * stored rectangle must still go through FitMainWindowRect, and a floating bar's corner through
 * KeepInsideWorkArea. Both do their sums in 64 bits, so extreme stored coordinates cannot overflow
 * before the result is narrowed.
 */
#include "shell/Placement.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "project/SettingsStore.h"

namespace {

// Shifting an unsigned copy fixes the byte order whatever the host's own order: -2 is stored as FE
// FF FF FF.
void PutI32(uint8_t* out, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(bits >> (8 * i));
    }
}

// Inverse of PutI32. Each byte is widened to 32 unsigned bits before its shift, so a high top byte
// never passes through a signed int.
int32_t GetI32(const uint8_t* in) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) {
        bits |= static_cast<uint32_t>(in[i]) << (8 * i);
    }
    return static_cast<int32_t>(bits);
}

// One axis of the fit: a length cut to the work area, raised to the
// minimum, then an origin that keeps the span inside.
void FitAxis(int32_t start, int32_t end, int32_t areaStart, int32_t areaEnd, int32_t minimum,
             int32_t& outStart, int32_t& outEnd) {
    // A work area whose end lies before its start counts as length 0.
    const int64_t area = std::max<int64_t>(0, int64_t(areaEnd) - areaStart);
    int64_t low = std::min(start, end);
    int64_t length = std::llabs(int64_t(end) - start);
    length = std::min(length, area);
    // The minimum is itself capped by the area, so length never exceeds area and the clamp below
    // gets ordered bounds. With area 0 to 1920 and minimum 200, a stored 1900 to 2000 grows to
    // length 200, moves to 1720 and ends at 1920.
    length = std::max<int64_t>(length, std::min<int64_t>(minimum, area));
    low = std::clamp<int64_t>(low, areaStart, areaStart + area - length);
    outStart = static_cast<int32_t>(low);
    outEnd = static_cast<int32_t>(low + length);
}

}  // namespace

PlacementRect FitMainWindowRect(const PlacementRect& stored, const PlacementRect& workArea) {
    PlacementRect fitted;
    FitAxis(stored.left, stored.right, workArea.left, workArea.right, kMinMainWidth, fitted.left,
            fitted.right);
    FitAxis(stored.top, stored.bottom, workArea.top, workArea.bottom, kMinMainHeight, fitted.top,
            fitted.bottom);
    return fitted;
}

bool ReadMainWindowRect(SettingsStore& store, PlacementRect& rect) {
    uint8_t bytes[16];
    // On failure rect is left untouched, so a value the caller put there beforehand survives.
    if (store.ReadBinary("Main Window", "Position", bytes, sizeof bytes) != SettingsStore::ReadResult::kOk) {
        return false;
    }
    rect = {GetI32(bytes), GetI32(bytes + 4), GetI32(bytes + 8), GetI32(bytes + 12)};
    return true;
}

bool WriteMainWindowRect(SettingsStore& store, const PlacementRect& rect) {
    uint8_t bytes[16];
    PutI32(bytes, rect.left);
    PutI32(bytes + 4, rect.top);
    PutI32(bytes + 8, rect.right);
    PutI32(bytes + 12, rect.bottom);
    return store.WriteBinary("Main Window", "Position", bytes, sizeof bytes);
}

BarPlacement ReadBarPlacement(SettingsStore& store, const char* key, const BarPlacement& defaults) {
    using R = SettingsStore::ReadResult;
    BarPlacement placement = defaults;
    uint8_t flag = 0;
    if (store.ReadBinary(key, "Floating", &flag, 1) == R::kOk) {
        placement.floating = flag != 0;
    }
    uint8_t style[4];
    if (store.ReadBinary(key, "Style", style, 4) == R::kOk) {
        placement.style = static_cast<uint32_t>(GetI32(style));
    }
    uint8_t position[8];
    // Both coordinates share one value, so x and y are replaced together or both stay at their
    // defaults.
    if (store.ReadBinary(key, "Position", position, 8) == R::kOk) {
        placement.x = GetI32(position);
        placement.y = GetI32(position + 4);
    }
    if (store.ReadBinary(key, "Visible", &flag, 1) == R::kOk) {
        placement.visible = flag != 0;
    }
    return placement;
}

bool WriteBarPlacement(SettingsStore& store, const char* key, const BarPlacement& placement) {
    const uint8_t floating = placement.floating ? 1 : 0;
    const uint8_t visible = placement.visible ? 1 : 0;
    uint8_t style[4];
    PutI32(style, static_cast<int32_t>(placement.style));
    uint8_t position[8];
    PutI32(position, placement.x);
    PutI32(position + 4, placement.y);
    // Each later write stands to the left of && so that it runs even after an earlier one failed;
    // the other way round, one failure would skip the rest.
    bool ok = store.WriteBinary(key, "Floating", &floating, 1);
    ok = store.WriteBinary(key, "Style", style, 4) && ok;
    ok = store.WriteBinary(key, "Position", position, 8) && ok;
    ok = store.WriteBinary(key, "Visible", &visible, 1) && ok;
    return ok;
}

// Sides are tried in the order left, top, right, bottom. With left and right allowed (0x5000),
// style 0x6000 gives right, because top is masked out, and style 0xA000 gives left through the
// second loop. An empty mask also gives left.
uint32_t DockSideOfStyle(uint32_t style, uint32_t allowed) {
    for (uint32_t side : {kDockLeft, kDockTop, kDockRight, kDockBottom}) {
        if ((style & side) != 0 && (allowed & side) != 0) {
            return side;
        }
    }
    for (uint32_t side : {kDockLeft, kDockTop, kDockRight, kDockBottom}) {
        if ((allowed & side) != 0) {
            return side;
        }
    }
    return kDockLeft;
}

BarPlacement DefaultToolPalettePlacement() {
    return BarPlacement{false, kDockLeft, 0, 0, true};
}

BarPlacement DefaultBrushOptionsPlacement(const PlacementRect& documentArea, int32_t barWidth,
                                          int32_t layersPanelHeight, int32_t sizingBorderWidth,
                                          int32_t sizingBorderHeight, int32_t smallCaptionHeight) {
    BarPlacement placement;
    placement.floating = true;
    placement.style = kDockTop;
    placement.visible = false;
    // With right edge 1000, border width 4 and bar width 200, x is 1000 - 8 - 200 + 2 = 794.
    placement.x = documentArea.right - 2 * sizingBorderWidth - barWidth + 2;
    placement.y = documentArea.top + layersPanelHeight + smallCaptionHeight + 2 * sizingBorderHeight;
    return placement;
}

void KeepInsideWorkArea(int32_t& x, int32_t& y, int32_t width, int32_t height,
                        const PlacementRect& workArea) {
    // The outer max keeps the upper bound from falling below the lower one, which std::clamp
    // requires. A bar wider than the area therefore sits at its left edge and sticks out on the
    // right; a negative size counts as 0. In an area from 0 to 800, a bar 300 wide at x 700 moves
    // to 500.
    const int64_t maxX = std::max<int64_t>(workArea.left, int64_t(workArea.right) - std::max(0, width));
    const int64_t maxY = std::max<int64_t>(workArea.top, int64_t(workArea.bottom) - std::max(0, height));
    x = static_cast<int32_t>(std::clamp<int64_t>(x, workArea.left, maxX));
    y = static_cast<int32_t>(std::clamp<int64_t>(y, workArea.top, maxY));
}
