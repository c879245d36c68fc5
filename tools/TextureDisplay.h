#pragma once

// The pixel arithmetic of the texture display, without a window: where the
// image lands for an update area, nearest-pixel stretching from the image
// rasters into a 32-bit off-screen raster, the alpha and composite caches,
// the control-point marker shapes and one-pixel lines, the scroll bars'
// layout and steps, the zoom spin and the status line of the texture form.
//
// Off-screen rasters are 32-bit 0xFFRRGGBB pixels, rows top down. Image
// rasters keep the layout of TextureImage (bottom row first, rows padded to
// 4 bytes).

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/TextureViewport.h"

bool IsEmptyRect(const PixelRect& r);
PixelRect IntersectRect(const PixelRect& a, const PixelRect& b);

enum class RasterKind : uint8_t {
    kBgr24BottomUp,  // a texture's colour raster
    kGrey8BottomUp,  // an alpha raster, shown as grey
    kRgb32TopDown,   // the composite cache
};

struct SourceRaster {
    const uint8_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t rowBytes = 0;
    RasterKind kind = RasterKind::kBgr24BottomUp;
};

struct TargetRaster {
    uint32_t* bits = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    size_t stride = 0;  // in pixels
};

// The image's place for an update area (window pixels): dest is the part of
// the area the image covers, widened from 2:1 on to whole image pixels (each
// covering num x num window pixels, starting on a multiple of num in display
// coordinates); source is dest in image pixels (dest x den / num). False
// when the image covers none of the area.
bool ImageBlit(const PixelRect& area, int32_t num, int32_t den, int32_t scrollX, int32_t scrollY,
               int32_t imageWidth, int32_t imageHeight, PixelRect& dest, PixelRect& source);

// The image's display rectangle in window pixels.
PixelRect ImageDisplayRect(int32_t num, int32_t den, int32_t scrollX, int32_t scrollY, int32_t imageWidth,
                           int32_t imageHeight);

// Nearest-pixel stretch of the source rectangle (image pixels, rows from
// the top) onto the destination rectangle, clipped to the target.
void StretchNearest(const SourceRaster& src, const PixelRect& source, const PixelRect& dest,
                    const TargetRaster& target);
// Whole rows at 1:1 are converted several pixels at a time where the
// processor can (the default); off, one at a time. The same pixels either
// way; tests compare the two.
void UseVectorRows(bool on);
void FillRect(const TargetRaster& target, const PixelRect& r, uint32_t color);
// Fills the part of the area outside the inner rectangle.
void FillOutside(const TargetRaster& target, const PixelRect& area, const PixelRect& inner, uint32_t color);

// A colour component 0..1 as a byte, times 255 truncated.
uint8_t ColorByte(float component);
constexpr uint32_t PackRgb(uint32_t r, uint32_t g, uint32_t b) {
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// One composite channel: a = alpha + 1; (colour x a + model x (256 - a)) >> 8.
constexpr uint32_t CompositeChannel(uint32_t color, uint32_t alpha, uint32_t model) {
    return (color * (alpha + 1) + model * (255 - alpha)) >> 8;
}

// The alpha raster of an aw x ah alpha image stretched (nearest pixel) to w x
// h, written into out (w x h, bottom row first, rows padded to 4) over rect
// (pixels of the w x h raster, rows from the top).
void StretchAlphaRows(const uint8_t* alpha, int32_t aw, int32_t ah, uint8_t* out, int32_t w, int32_t h,
                      const PixelRect& rect);
// The composite of a w x h colour raster over the model colour by an aw x
// ah alpha raster taken at the nearest pixel (null: opaque) into out (w x h,
// 32-bit, rows top down) over rect (rows from the top).
void CompositeRows(const uint8_t* bgr, const uint8_t* alpha, int32_t aw, int32_t ah, int32_t w, int32_t h,
                   uint32_t modelRgb, uint32_t* out, const PixelRect& rect);

// The window points of n texture coordinates, each as
// TextureViewport::UVToScreen gives it for a display of dispW x dispH
// pixels scrolled to (scrollX, scrollY), worked out in one pass for the
// mesh overlay. A coordinate that is not finite has no point: usable[i] is
// 0 for it, 1 otherwise.
void UVsToScreen(const Point2f* uvs, size_t n, int32_t dispW, int32_t dispH, int32_t scrollX, int32_t scrollY,
                 Point2i* out, uint8_t* usable);

// Whether a closed outline through the three points can touch a pixel of
// the area: false when their bounding box, grown by two pixels for the
// pen, misses it.
bool TriangleMayTouch(const Point2i& a, const Point2i& b, const Point2i& c, const PixelRect& area);

// Control-point markers: style 0 a filled square, 1 a cross, 2 an X.
struct MarkerShape {
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    bool filled = false;
    PixelRect square;
    int numLines = 0;
    Line lines[2] = {};
};
MarkerShape ControlPointMarker(uint16_t style, int32_t x, int32_t y, float pointSize);
// Half the marker size: max(trunc(size x 0.5), 0).
int32_t MarkerHalf(float pointSize);

// A one-pixel line from (x0, y0) towards (x1, y1), the end point left out,
// clipped to clip and the target.
void DrawLine(const TargetRaster& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color,
              const PixelRect& clip);
void DrawMarker(const TargetRaster& target, const MarkerShape& shape, uint32_t color, const PixelRect& clip);

// Scroll bars: which are shown and the visible extent for a display size
// and the full client size; barWidth is a vertical bar's width, barHeight a
// horizontal bar's height.
struct ScrollLayout {
    bool horizontal = false;
    bool vertical = false;
    int32_t width = 0;  // the visible extent
    int32_t height = 0;
};
ScrollLayout LayoutScrollBars(int32_t dispW, int32_t dispH, int32_t fullW, int32_t fullH, int32_t barWidth,
                              int32_t barHeight);

enum class ScrollStep : uint8_t { kLineBack, kLineForward, kPageBack, kPageForward, kTrack, kStart, kEnd };
constexpr int32_t kScrollLine = 8;
// The new origin on one axis (clamped to 0 .. max(size - page, 0)).
int32_t ScrollTarget(ScrollStep step, int32_t origin, int32_t page, int32_t size, int32_t trackPosition);

// The zoom spin: positions from the exponent of the smallest zoom to 4;
// position p is 2^p : 1 for p >= 0, 1 : 2^-p below.
constexpr int32_t kZoomSpinMax = 4;
int32_t ZoomExponent(int32_t num, int32_t den);
int32_t ZoomSpinMin(int32_t minZoom);
int32_t ZoomSpinPosition(int32_t zoom);
void ZoomSpinFraction(int32_t position, int32_t& num, int32_t& den);

// The three status texts along the bottom of the texture form, 5 pixels
// apart: the first and third a third each of what the margins leave less
// the two gaps, the second the rest.
struct StatusSlots {
    int32_t x[3] = {0, 0, 0};
    int32_t width[3] = {0, 0, 0};
};
StatusSlots LayoutStatusTexts(int32_t clientWidth, int32_t leftMargin, int32_t rightMargin);
