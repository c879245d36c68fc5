#pragma once

// The window layout a project file brings, made safe before any window is
// touched: child-window and panel rectangles fitted into the area they live
// in, texture zooms and scroll origins clamped, model cameras and view
// settings checked, and records of layers that no longer exist dropped.
// Pure functions; the frame applies what they return.

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/Matrix3.h"
#include "project/ProjectRecords.h"
#include "shell/Placement.h"

// The layers panel's frame state as the window layout keeps it; any other
// value reads as floating.
enum : uint8_t {
    kPanelFloating = 0,
    kPanelDockedLeft = 1,
    kPanelDockedRight = 2,
};

// The most model windows a project reopens; further records are ignored.
constexpr size_t kMaxRestoredModelWindows = 16;

// Fits a stored child-window rectangle (document-area client coordinates)
// into an area of areaWidth x areaHeight: sides given upside down count as
// their absolute size, a side longer than the area is cut to it, one below
// the minimum raised to it (never beyond the area), then the rectangle is
// shifted to lie inside. Extreme coordinates do not overflow.
PlacementRect FitChildWindowRect(const PlacementRect& stored, int32_t areaWidth, int32_t areaHeight,
                                 int32_t minWidth, int32_t minHeight);

// True when the layers panel rectangle was stored at all: a file that never
// had one holds four zeros (or an empty rectangle).
bool HasStoredPanelRect(const int32_t rect[4]);

// The texture zoom a stored fraction stands for, as a power-of-two exponent
// (2:1 is 1, 1:4 is -2): each part taken as the whole power of two at or
// below it (0 counts as 1), then clamped to [minExponent, 4].
int32_t StoredZoomExponent(uint16_t numerator, uint16_t denominator, int32_t minExponent);

// A scroll origin inside the display: below 1 becomes 0, beyond
// display size - client size (at least 0) becomes that maximum.
void ClampScrollOrigin(int32_t& x, int32_t& y, int32_t displayWidth, int32_t displayHeight,
                       int32_t clientWidth, int32_t clientHeight);

// A camera that a model view can take: every entry finite and the three axes
// independent. Anything else is replaced by a view of the whole model.
bool IsUsableStoredCamera(const Matrix3& camera);

// A model window's view settings as stored (setting0 projection, setting1
// field of view or visible height, setting2 render mode, setting3 wireframe
// while moving, setting4 the reserved flag), each brought into its range.
struct ModelViewSettings {
    uint8_t ortho = 0;
    bool fovValid = false;  // false: the view keeps its own field of view
    float fovOrHeight = 45.0f;
    uint8_t renderMode = 0;
    uint8_t wireWhileMoving = 0;
    uint8_t reserved = 0;
};
ModelViewSettings StoredViewSettings(const ModelWindowState& state);
// The stored form of a view's settings, in the same order.
void StoreViewSettings(ModelWindowState& state, const ModelViewSettings& settings);

// The texture-window records to apply: those whose layer exists and has an
// open texture window (hasWindow), the first record of each layer only.
std::vector<TextureWindowState> UsableTextureWindows(const std::vector<TextureWindowState>& records,
                                                     uint32_t numLayers,
                                                     const std::function<bool(uint32_t)>& hasWindow);
