#pragma once

// A texture window's view of one layer's image: the zoom and scroll state
// and the conversions between window pixels, image pixels and texture
// coordinates that the tools of texture windows use. Headless: the texture
// display window paints it.
//
// Zoom level z: z >= 0 shows the image magnified (z + 1) : 1, z < 0 reduced
// 1 : (1 - z); at most 15 (16 : 1), at least minZoom, the level at which
// halving the image brings both sides to 32 pixels or fewer. The scroll
// origin is the display pixel at the window's top-left corner. Texture
// coordinates have v upward, image rows run downward.
//
// The view follows its layer (a LayerObserver) and reads the layer's
// current texture each time rather than keeping a pointer to it, so a
// texture replaced under the window is never read after it was freed; the
// image size it is sized by is taken again when the image changes
// (notification 8).

#include <cstdint>

#include "kernel/Point2f.h"
#include "kernel/Point2i.h"
#include "kernel/String.h"
#include "project/LayerObserver.h"
#include "project/Viewport.h"

class TextureImage;

// Display modes.
enum : uint16_t {
    kDisplayNothing = 0,
    kDisplayColor = 1,
    kDisplayAlpha = 2,
    kDisplayColorOverModel = 3,
};

// An integer rectangle: left and top inside, right and bottom outside.
struct PixelRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

class TextureViewport : public Viewport, public LayerObserver {
  public:
    static constexpr int32_t kMaxZoom = 15;

    explicit TextureViewport(uint32_t layer);

    // Viewport.
    uint32_t GetKind() const override { return kTextureViewportKind; }
    bool Create() override;  // the title; always succeeds
    void OnActivate(bool active) override;
    // The origin is clamped to the new size (no notification).
    void Resize(uint16_t newWidth, uint16_t newHeight) override;
    // 8 (image changed) and 9 (project loaded) renew the title; no code is
    // consumed.
    bool Notify(uint32_t code, uintptr_t argument) override;

    // The layer's texture now, or null.
    TextureImage* Image() const;

    void ZoomFraction(int32_t& num, int32_t& den) const;
    static void ZoomFraction(int32_t level, int32_t& num, int32_t& den);
    // The smallest level for an image of w x h.
    static int32_t MinZoomFor(int32_t w, int32_t h);
    // The image size at the current zoom (integer division).
    int32_t DisplayWidth() const;
    int32_t DisplayHeight() const;

    // Sets the level num - den (clamped) keeping the image point under the
    // anchor (the window centre when null) where it is; notification 1.
    void SetZoom(int32_t num, int32_t den, const Point2i* anchor);
    // Clamps the origin to 0 .. display size - client size; notification 0
    // when notify is set and the origin moved.
    void SetScrollOrigin(int32_t x, int32_t y, bool notify);

    // Window point to texture coordinates; true when inside the image.
    bool ScreenToUV(const Point2i& point, Point2f& uv) const;
    // Texture coordinates to a window point; true when inside the client.
    bool UVToScreen(const Point2f& uv, Point2i& point) const;
    // The texture-coordinate steps of one window pixel up and right.
    void UVPixelVectors(Point2f& up, Point2f& right) const;
    // Window point to image pixel (rows from the top).
    Point2i ScreenToImage(const Point2i& point) const;
    // Image rectangle to the window rectangle that covers it, rounded out.
    PixelRect ImageRectToScreen(const PixelRect& imageRect) const;

    void SetDisplayMode(uint16_t mode, bool notify);
    void SetMeshOverlay(bool on, bool notify);
    // "%s (%s)" with the layer's name and the texture's name, or
    // "%s (%s/%s)" with a separate alpha image; " *" after a modified
    // image's name. Nothing without a texture.
    void UpdateTitle();

    int32_t zoom = 0;
    int32_t minZoom = 0;
    int32_t scrollX = 0;
    int32_t scrollY = 0;
    uint16_t displayMode = kDisplayColor;
    uint8_t meshOverlay = 0;
    // The size of the image the view is sized by.
    int32_t imageWidth = 0;
    int32_t imageHeight = 0;
    String title;

  private:
    void TakeImageSize();
};
