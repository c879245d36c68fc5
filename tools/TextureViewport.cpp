/*
 * Keeps the zoom level, scroll origin and title of a view onto one layer's texture, and converts
 * between window pixels, image pixels and UV. ZoomFraction turns the level into a ratio; with the
 * image size cached by TakeImageSize it gives the display size, which the UV conversions and
 * scroll limits use. Window coordinates are display coordinates minus the scroll origin. Image
 * notifications refresh the cached size and the title.
 */
#include "tools/TextureViewport.h"

#include <algorithm>
#include <cmath>

#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/TextureImage.h"

namespace {

String ImageTitle(const TextureImage& image) {
    String name = image.DisplayName(true);
    if (image.IsModified()) name += " *";
    return name;
}

// The product is formed in 64 bits, so a large size times the zoom cannot overflow before the
// division. The result is cut toward zero: 101 at 1/4 gives 25.
int32_t Scaled(int32_t size, int32_t num, int32_t den) {
    return static_cast<int32_t>(static_cast<int64_t>(size) * num / den);
}

}  // namespace

TextureViewport::TextureViewport(uint32_t layer) : LayerObserver(kPriorityTextureView, layer) {
    TakeImageSize();
}

// A missing image or a negative size counts as 0. The lower zoom limit depends on the size, so it
// is renewed before the zoom is clamped to it.
void TextureViewport::TakeImageSize() {
    const TextureImage* image = Image();
    imageWidth = image != nullptr ? std::max(image->width, 0) : 0;
    imageHeight = image != nullptr ? std::max(image->height, 0) : 0;
    minZoom = MinZoomFor(imageWidth, imageHeight);
    zoom = std::clamp(zoom, minZoom, kMaxZoom);
}

TextureImage* TextureViewport::Image() const {
    const Project& project = TheProject();
    return project.IsLayer(layerIndex) ? project.Layer(layerIndex).texture : nullptr;
}

bool TextureViewport::Create() {
    UpdateTitle();
    return true;
}

void TextureViewport::OnActivate(bool active) {
    Viewport::OnActivate(active);
    if (active) UpdateTitle();
}

void TextureViewport::Resize(uint16_t newWidth, uint16_t newHeight) {
    Viewport::Resize(newWidth, newHeight);
    // A larger window leaves less to scroll, so the present origin is passed through the limits
    // again.
    SetScrollOrigin(scrollX, scrollY, false);
}

bool TextureViewport::Notify(uint32_t code, uintptr_t) {
    if (code == kNotifyImage) TakeImageSize();
    if (code == kNotifyImage || code == kNotifyProjectLoaded) UpdateTitle();
    return false;
}

// Level 0 is 1/1, level 3 is 4/1 and level -3 is 1/4. Neither number can be 0, so both directions
// can divide.
void TextureViewport::ZoomFraction(int32_t level, int32_t& num, int32_t& den) {
    if (level >= 0) {
        num = level + 1;
        den = 1;
    } else {
        num = 1;
        den = 1 - level;
    }
}

void TextureViewport::ZoomFraction(int32_t& num, int32_t& den) const {
    ZoomFraction(zoom, num, den);
}

// Each halving of the size doubles the denominator 1 - m, so m runs 0, -1, -3, -7. An image of 256
// x 100 takes three halvings and gets -7, or 1/8, which shows it 32 pixels wide.
int32_t TextureViewport::MinZoomFor(int32_t w, int32_t h) {
    int32_t m = 0;
    while (w > 32 || h > 32) {
        m = 2 * m - 1;
        w /= 2;
        h /= 2;
    }
    return m;
}

int32_t TextureViewport::DisplayWidth() const {
    int32_t num, den;
    ZoomFraction(num, den);
    return Scaled(imageWidth, num, den);
}

int32_t TextureViewport::DisplayHeight() const {
    int32_t num, den;
    ZoomFraction(num, den);
    return Scaled(imageHeight, num, den);
}

void TextureViewport::SetZoom(int32_t num, int32_t den, const Point2i* anchor) {
    // The inverse of ZoomFraction for ratios with a 1 on either side: 4/1 gives 3 and 1/4 gives
    // -3.
    const int32_t level = std::clamp(num - den, minZoom, kMaxZoom);
    if (level == zoom) return;
    const Point2i at = anchor != nullptr ? *anchor : Point2i(width / 2, height / 2);
    Point2f uv;
    // Must come before the zoom changes, since it reads the old display size and scroll origin.
    // The result is not tested because the anchor may lie outside the image.
    ScreenToUV(at, uv);
    zoom = level;
    NotifyViewport(this, kNotifyTextureZoom);
    // With a zero origin, UVToScreen returns plain display coordinates. For a 512 pixel wide image
    // going from 1/1 to 2/1, anchor x 100 has u = 100.5/512, which lands at 201; the new origin
    // 101 brings it back to 100.
    scrollX = 0;
    scrollY = 0;
    Point2i p;
    UVToScreen(uv, p);
    SetScrollOrigin(p.x - at.x, p.y - at.y, false);
    InvalidateViewport(this);
}

void TextureViewport::SetScrollOrigin(int32_t x, int32_t y, bool notify) {
    // An image smaller than the window has limit 0 and stays at the origin.
    const int32_t maxX = std::max(DisplayWidth() - static_cast<int32_t>(width), 0);
    const int32_t maxY = std::max(DisplayHeight() - static_cast<int32_t>(height), 0);
    x = x < 1 ? 0 : std::min(x, maxX);
    y = y < 1 ? 0 : std::min(y, maxY);
    // An unchanged origin returns before the notification, so observers hear only of real moves.
    if (x == scrollX && y == scrollY) return;
    scrollX = x;
    scrollY = y;
    if (notify) NotifyViewport(this, kNotifyScrollOrigin);
}

bool TextureViewport::ScreenToUV(const Point2i& point, Point2f& uv) const {
    const int32_t dw = DisplayWidth(), dh = DisplayHeight();
    if (dw <= 0 || dh <= 0) {
        uv = Point2f(0.0f, 0.0f);
        return false;
    }
    const float x = static_cast<float>(point.x + scrollX), y = static_cast<float>(point.y + scrollY);
    // The half addresses pixel centres: at a display width of 4, pixels 0 to 3 give 0.125 to
    // 0.875. V is flipped because it grows upward while y grows downward.
    uv.x = (x + 0.5f) / static_cast<float>(dw);
    uv.y = 1.0f - (y + 0.5f) / static_cast<float>(dh);
    // Points off the image still get their UV; only the result tells them apart.
    return uv.x >= 0.0f && uv.x < 1.0f && uv.y >= 0.0f && uv.y < 1.0f;
}

bool TextureViewport::UVToScreen(const Point2f& uv, Point2i& point) const {
    const double dw = DisplayWidth(), dh = DisplayHeight();
    if (dw <= 0 || dh <= 0) {
        point = Point2i(-scrollX, -scrollY);
        return false;
    }
    // Truncation undoes the half pixel of ScreenToUV: 4 * 0.125 = 0.5 returns to pixel 0.
    const double x = std::trunc(dw * uv.x), y = std::trunc((1.0 - uv.y) * dh);
    // Coordinates far outside the image stay representable.
    point.x = static_cast<int32_t>(std::clamp(x, -1.0e9, 1.0e9)) - scrollX;
    point.y = static_cast<int32_t>(std::clamp(y, -1.0e9, 1.0e9)) - scrollY;
    // Tests the window's bounds, not the image's.
    return point.x >= 0 && point.x < width && point.y >= 0 && point.y < height;
}

// The UV step of one window pixel; an empty image gives zero vectors instead of a division by
// zero.
void TextureViewport::UVPixelVectors(Point2f& up, Point2f& right) const {
    const int32_t dw = DisplayWidth(), dh = DisplayHeight();
    up = Point2f(0.0f, dh > 0 ? 1.0f / static_cast<float>(dh) : 0.0f);
    right = Point2f(dw > 0 ? 1.0f / static_cast<float>(dw) : 0.0f, 0.0f);
}

Point2i TextureViewport::ScreenToImage(const Point2i& point) const {
    int32_t num, den;
    ZoomFraction(num, den);
    // The ratio is swapped to go back: 10 becomes 40 at 1/4 and 2 at 4/1. The result is not
    // limited to the image.
    return Point2i(Scaled(scrollX + point.x, den, num), Scaled(scrollY + point.y, den, num));
}

PixelRect TextureViewport::ImageRectToScreen(const PixelRect& r) const {
    int32_t num, den;
    ZoomFraction(num, den);
    PixelRect out;
    out.left = Scaled(r.left, num, den) - scrollX;
    out.top = Scaled(r.top, num, den) - scrollY;
    // Right and bottom round up, so a small rectangle does not vanish when zoomed out: at 1/4,
    // edges 5 and 6 become 1 and 2, where plain division would give 1 and 1.
    out.right = Scaled(r.right + den - 1, num, den) - scrollX;
    out.bottom = Scaled(r.bottom + den - 1, num, den) - scrollY;
    return out;
}

void TextureViewport::SetDisplayMode(uint16_t mode, bool notify) {
    if (mode == displayMode) return;
    displayMode = mode;
    if (notify) NotifyViewport(this, kNotifyLayerDisplay);
    InvalidateViewport(this);
}

void TextureViewport::SetMeshOverlay(bool on, bool notify) {
    const uint8_t value = on ? 1 : 0;
    if (value == meshOverlay) return;
    meshOverlay = value;
    if (notify) NotifyViewport(this, kNotifyLayerDisplay);
    InvalidateViewport(this);
}

void TextureViewport::UpdateTitle() {
    Project& project = TheProject();
    const TextureImage* texture = Image();
    // Without a texture the previous title stays.
    if (texture == nullptr) return;
    const LayerInfo* info = project.FindLayerInfo(layerIndex);
    const String layerName = info != nullptr ? info->name : String();
    const TextureImage* alpha = project.GetAlphaImage(layerIndex);
    String text;
    // The alpha image is named only when it is a separate image from the texture.
    if (alpha != nullptr && alpha != texture)
        text.printf("%s (%s/%s)", layerName.CStr(), ImageTitle(*texture).CStr(), ImageTitle(*alpha).CStr());
    else
        text.printf("%s (%s)", layerName.CStr(), ImageTitle(*texture).CStr());
    title = text;
    // The title is stored even without a host to show it.
    if (host != nullptr) host->SetHostTitle(title);
}
