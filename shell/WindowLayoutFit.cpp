/*
 * Stored rectangles, zooms, scroll origins, cameras and view settings are turned here into values
 * a window can take. A rectangle passes through FitSpan once for each axis, and a zoom fraction
 * through FloorLog2 once for each part; the other functions stand alone. No state is kept between
 * calls.
 */
#include "shell/WindowLayoutFit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// One axis: the length cut to the area and raised to the minimum, the start
// moved so that the span lies inside [0, area].
void FitSpan(int32_t start, int32_t end, int32_t area, int32_t minimum, int32_t& outStart, int32_t& outEnd) {
    // 64-bit throughout, because end - start can exceed int32_t for extreme coordinates. A
    // negative area counts as 0.
    const int64_t extent = std::max<int64_t>(area, 0);
    int64_t low = std::min(start, end);
    int64_t length = std::llabs(int64_t(end) - start);
    length = std::min(length, extent);
    // The minimum is itself capped at the extent, so extent - length cannot go negative and the
    // clamp below has a valid range. For 900..700, area 800 and minimum 100, low 700 and length
    // 200 give 600..800.
    length = std::max<int64_t>(length, std::min<int64_t>(std::max(minimum, 0), extent));
    low = std::clamp<int64_t>(low, 0, extent - length);
    outStart = static_cast<int32_t>(low);
    outEnd = static_cast<int32_t>(low + length);
}

int32_t FloorLog2(uint32_t v) {
    int32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

PlacementRect FitChildWindowRect(const PlacementRect& stored, int32_t areaWidth, int32_t areaHeight,
                                 int32_t minWidth, int32_t minHeight) {
    PlacementRect out;
    FitSpan(stored.left, stored.right, areaWidth, minWidth, out.left, out.right);
    FitSpan(stored.top, stored.bottom, areaHeight, minHeight, out.top, out.bottom);
    return out;
}

bool HasStoredPanelRect(const int32_t rect[4]) {
    return rect[2] != rect[0] && rect[3] != rect[1];
}

int32_t StoredZoomExponent(uint16_t numerator, uint16_t denominator, int32_t minExponent) {
    // 5:2 gives 2 - 1 = 1, and 0:4 gives 0 - 2 = -2.
    const int32_t exponent = FloorLog2(numerator) - FloorLog2(denominator);
    // std::clamp needs its lower bound at or below the upper one, so a minExponent above 4 yields
    // 4.
    const int32_t lower = std::min(minExponent, 4);
    return std::clamp(exponent, lower, 4);
}

void ClampScrollOrigin(int32_t& x, int32_t& y, int32_t displayWidth, int32_t displayHeight,
                       int32_t clientWidth, int32_t clientHeight) {
    const int64_t maxX = std::max<int64_t>(int64_t(displayWidth) - clientWidth, 0);
    const int64_t maxY = std::max<int64_t>(int64_t(displayHeight) - clientHeight, 0);
    x = x < 1 ? 0 : static_cast<int32_t>(std::min<int64_t>(x, maxX));
    y = y < 1 ? 0 : static_cast<int32_t>(std::min<int64_t>(y, maxY));
}

bool IsUsableStoredCamera(const Matrix3& camera) {
    for (const auto& row : camera.m) {
        for (float v : row) {
            if (!std::isfinite(v)) return false;
        }
    }
    const Point3f x = camera.GetRow(0), y = camera.GetRow(1), z = camera.GetRow(2);
    // The triple product is zero when the rows are linearly dependent. It can overflow even with
    // finite entries, hence the second finiteness test.
    const float det = x.Dot(y.Cross(z));
    return std::isfinite(det) && std::fabs(det) > 1e-12f;
}

ModelViewSettings StoredViewSettings(const ModelWindowState& state) {
    ModelViewSettings s;
    s.ortho = state.setting0 != 0 ? 1 : 0;
    // A field of view or visible height must be a positive finite number;
    // the view keeps a perspective angle inside its own limits.
    s.fovValid = std::isfinite(state.setting1) && state.setting1 > 0.0f;
    if (s.fovValid) s.fovOrHeight = state.setting1;
    s.renderMode = state.setting2 <= 2 ? state.setting2 : 0;
    s.wireWhileMoving = state.setting3 != 0 ? 1 : 0;
    s.reserved = state.setting4;
    return s;
}

// fovValid has no stored field; StoredViewSettings derives it again from setting1.
void StoreViewSettings(ModelWindowState& state, const ModelViewSettings& settings) {
    state.setting0 = settings.ortho;
    state.setting1 = settings.fovOrHeight;
    state.setting2 = settings.renderMode;
    state.setting3 = settings.wireWhileMoving;
    state.setting4 = settings.reserved;
}

std::vector<TextureWindowState> UsableTextureWindows(const std::vector<TextureWindowState>& records,
                                                     uint32_t numLayers,
                                                     const std::function<bool(uint32_t)>& hasWindow) {
    std::vector<TextureWindowState> out;
    std::vector<bool> taken(numLayers, false);
    for (const TextureWindowState& r : records) {
        if (r.layer < 0 || static_cast<uint32_t>(r.layer) >= numLayers) continue;
        const auto layer = static_cast<uint32_t>(r.layer);
        // A layer is marked as taken only once its record is accepted, and hasWindow is asked only
        // about layers in range.
        if (taken[layer] || !hasWindow(layer)) continue;
        taken[layer] = true;
        out.push_back(r);
    }
    return out;
}
