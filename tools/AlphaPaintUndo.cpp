/*
 * Keeps one paint stroke's alpha rectangle so it can be swapped in and out of the image, and tells
 * the views which area changed. A record is built first, then CopyPixels fills it from the raster
 * as it was before the stroke; until that succeeds, undo and redo do nothing. Both directions go
 * through Exchange, which swaps the bytes, flips holdsBefore and announces the change as not live.
 */
#include "tools/AlphaPaintUndo.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/TextureImage.h"
#include "project/Viewport.h"
#include "render/LayerTextures.h"
#include "tools/TextureViewport.h"

namespace {

// floor(v * num / den) and ceil(v * num / den) for den > 0, v >= 0.
int32_t ScaleDown(int32_t v, int32_t num, int32_t den) {
    return static_cast<int32_t>(int64_t{v} * num / den);
}
// Adding den - 1 before the division rounds up; the 64-bit product keeps large coordinates from
// overflowing.
int32_t ScaleUp(int32_t v, int32_t num, int32_t den) {
    return static_cast<int32_t>((int64_t{v} * num + den - 1) / den);
}

}  // namespace

void AnnounceAlphaChange(uint32_t layer, const PixelRect& rect, bool live) {
    Project& project = TheProject();
    if (!project.IsLayer(layer) || IsEmpty(rect)) return;
    TextureImage* alpha = project.GetAlphaImage(layer);
    const TextureImage* texture = project.Layer(layer).texture;
    if (alpha == nullptr || texture == nullptr || alpha->width <= 0 || alpha->height <= 0) return;
    // The texture windows are sized by the texture; a separate alpha image
    // of another size is stretched over it.
    PixelRect inTexture = rect;
    // Edges round outward so that partly covered texture pixels repaint too: with alpha 100 wide
    // and texture 256 wide, columns 10 to 11 become 25 to 29 (from 25.6 and 28.16).
    if (alpha->width != texture->width || alpha->height != texture->height) {
        inTexture.left = ScaleDown(rect.left, texture->width, alpha->width);
        inTexture.top = ScaleDown(rect.top, texture->height, alpha->height);
        inTexture.right = ScaleUp(rect.right, texture->width, alpha->width);
        inTexture.bottom = ScaleUp(rect.bottom, texture->height, alpha->height);
    }
    const std::vector<Viewport*> views = ViewportList(kTextureViewportKind);
    for (Viewport* v : views) {
        auto* view = dynamic_cast<TextureViewport*>(v);
        if (view == nullptr || view->layerIndex != layer || !IsRegisteredViewport(view)) continue;
        // The message carries the address of a local, valid only until this function returns.
        NotifyViewport(view, kNotifyAlphaRect, reinterpret_cast<uintptr_t>(&inTexture));
        const PixelRect s = view->ImageRectToScreen(inTexture);
        InvalidateViewportRect(view, Point2i(s.left, s.top), Point2i(s.right - s.left, s.bottom - s.top));
    }
    // Both branches concern the layer's own alpha, so the rectangle passed here stays in alpha
    // pixels, not texture pixels.
    if (live) {
        RefreshLayerAlphaRect(layer, rect.left, rect.top, rect.right, rect.bottom);
    } else {
        alpha->flags &= static_cast<uint16_t>(~kImageGLAlphaValid);
        Views().InvalidateLists(kListsTexture, layer);
    }
}

AlphaPaintUndo::AlphaPaintUndo(uint32_t layer, TextureImage* img, const PixelRect& r, bool before)
    : LayerObserver(kPriorityLayerData, layer), image(img), rect(r), modifiedBefore(before) {
    // An inverted rectangle counts as width 0, so the cast to size_t cannot wrap; a width of 13
    // gives rows of 16 bytes.
    const int32_t w = std::max(rect.right - rect.left, 0);
    rowBytes = (static_cast<size_t>(w) + 3) & ~size_t{3};
}

uint32_t AlphaPaintUndo::MemoryUse() const {
    const uint64_t rows = static_cast<uint64_t>(std::max(rect.bottom - rect.top, 0));
    // Saturates instead of wrapping, so a huge record cannot pass the limit check in CopyPixels as
    // a small one.
    return static_cast<uint32_t>(std::min<uint64_t>(rows * rowBytes + 4, UINT32_MAX));
}

bool AlphaPaintUndo::CopyPixels(const uint8_t* before, uint32_t memoryLimit) {
    if (image == nullptr || before == nullptr || IsEmpty(rect)) return false;
    if (rect.left < 0 || rect.top < 0 || rect.right > image->width || rect.bottom > image->height)
        return false;
    if (MemoryUse() > memoryLimit) return false;
    const size_t rows = static_cast<size_t>(rect.bottom - rect.top);
    pixels.reset(new (std::nothrow) uint8_t[rowBytes * rows]);
    if (!pixels) return false;
    const size_t srcRow = TextureImage::AlphaRowBytes(image->width);
    const size_t w = static_cast<size_t>(rect.right - rect.left);
    for (size_t j = 0; j < rows; ++j) {
        // The record runs top down and the raster bottom up: in an image 100 high, rectangle row
        // 10 is read from raster row 89.
        const size_t row = static_cast<size_t>(image->height - 1 - (rect.top + static_cast<int32_t>(j)));
        uint8_t* dst = pixels.get() + rowBytes * j;
        std::memcpy(dst, before + srcRow * row + rect.left, w);
        std::memset(dst + w, 0, rowBytes - w);
    }
    return true;
}

bool AlphaPaintUndo::Exchange() {
    Project& project = TheProject();
    // A refusal leaves holdsBefore as it was, so after a skipped undo the matching redo is skipped
    // as well.
    if (!pixels || !project.IsLayer(layerIndex) || project.GetAlphaImage(layerIndex) != image) return false;
    if (image->alphaRaster == nullptr || rect.right > image->width || rect.bottom > image->height)
        return false;
    const size_t srcRow = TextureImage::AlphaRowBytes(image->width);
    const size_t w = static_cast<size_t>(rect.right - rect.left);
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t* a = image->alphaRaster + srcRow * static_cast<size_t>(image->height - 1 - y) + rect.left;
        uint8_t* b = pixels.get() + rowBytes * static_cast<size_t>(y - rect.top);
        // Only the w real pixels are swapped; the padding bytes stay in the record.
        std::swap_ranges(a, a + w, b);
    }
    holdsBefore = !holdsBefore;
    AnnounceAlphaChange(layerIndex, rect, false);
    Views().RedrawAllViewports();
    return true;
}

void AlphaPaintUndo::Undo(uint8_t) {
    if (!holdsBefore || !Exchange()) return;
    image->SetModified(modifiedBefore);
    Views().NotifyTextureViewport(layerIndex, kNotifyImage);
}

void AlphaPaintUndo::Redo() {
    if (holdsBefore || !Exchange()) return;
    // The stroke itself changed the image, so redoing it marks the image modified whatever the
    // flag was before.
    image->SetModified(true);
    Views().NotifyTextureViewport(layerIndex, kNotifyImage);
}
