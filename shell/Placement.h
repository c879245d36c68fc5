#pragma once

// Where the main frame and its bars open: the stored placements in the
// settings store and the rules that fit them to the screen. Pure functions
// and plain records; the frame only applies what they return.

#include <cstdint>

class SettingsStore;

struct PlacementRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const PlacementRect&) const = default;
};

// The smallest main window the stored rectangle may give.
constexpr int32_t kMinMainWidth = 200;
constexpr int32_t kMinMainHeight = 100;

// Fits a stored main-window rectangle into the work area: a side longer than
// the work area is cut to it, a width below 200 or a height below 100 is
// raised to that minimum (never beyond the work area), then the rectangle is
// shifted to lie inside the work area. Sides given upside down count as
// their absolute size.
PlacementRect FitMainWindowRect(const PlacementRect& stored, const PlacementRect& workArea);

// "Main Window"/"Position": 16 bytes, left, top, right, bottom as signed
// 32-bit little-endian integers. False when the value is missing or has
// another size.
bool ReadMainWindowRect(SettingsStore& store, PlacementRect& rect);
bool WriteMainWindowRect(SettingsStore& store, const PlacementRect& rect);

// Docking sides of a bar (the top four bits of a 16-bit style word).
enum : uint32_t {
    kDockLeft = 0x1000,
    kDockTop = 0x2000,
    kDockRight = 0x4000,
    kDockBottom = 0x8000,
};

// The stored placement of a control bar under its key ("Toolbar",
// "Brush Options"): "Floating" (1 byte), "Style" (4 bytes), "Position"
// (8 bytes: x, y in main-frame client coordinates), "Visible" (1 byte).
struct BarPlacement {
    bool floating = false;
    uint32_t style = kDockLeft;
    int32_t x = 0;
    int32_t y = 0;
    bool visible = true;
    bool operator==(const BarPlacement&) const = default;
};

// Each value that is missing or has another size keeps the default's value.
BarPlacement ReadBarPlacement(SettingsStore& store, const char* key, const BarPlacement& defaults);
// True when every value was written.
bool WriteBarPlacement(SettingsStore& store, const char* key, const BarPlacement& placement);

// The side a docked bar sits on: the first side bit of the style, left when
// none is set; allowed masks the sides the bar may take (the tool palette:
// left and right), and a side outside it becomes the first allowed one.
uint32_t DockSideOfStyle(uint32_t style, uint32_t allowed);

// Default placements.
BarPlacement DefaultToolPalettePlacement();
// The brush options bar floats at the top right of the document area, below
// the layers panel.
BarPlacement DefaultBrushOptionsPlacement(const PlacementRect& documentArea, int32_t barWidth,
                                          int32_t layersPanelHeight, int32_t sizingBorderWidth,
                                          int32_t sizingBorderHeight, int32_t smallCaptionHeight);

// Whether the bars' placement is written at close: never while the frame is
// minimised or maximised.
inline bool ShouldWriteBarPlacement(bool minimised, bool maximised) {
    return !minimised && !maximised;
}

// A floating bar's top-left corner kept inside the work area (screen
// coordinates), so that at least its size fits where possible.
void KeepInsideWorkArea(int32_t& x, int32_t& y, int32_t width, int32_t height, const PlacementRect& workArea);
