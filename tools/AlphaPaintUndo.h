#pragma once

// The undo record of one paint or eraser stroke: the alpha pixels of the
// stroke's rectangle as they were before it, and the image's modified flag
// before. Undo and redo exchange the stored pixels with the image's, so the
// one copy serves both directions.
//
// The record names its layer (a layer observer, so deleting a layer leaves
// it pointing nowhere) and also keeps the image it painted: when that is no
// longer the layer's alpha image (the layers panel switched the alpha
// source, which keeps the history), undo and redo leave every image alone.
// Switching back makes the record work again, in step with the history.

#include <cstdint>
#include <memory>

#include "project/LayerObserver.h"
#include "project/UndoManager.h"
#include "tools/AlphaStroke.h"

class TextureImage;

class AlphaPaintUndo : public UndoAction, public LayerObserver {
  public:
    AlphaPaintUndo(uint32_t layer, TextureImage* image, const PixelRect& rect, bool modifiedBefore);

    // Copies the rectangle's pixels before the stroke from a raster of the
    // image's layout (the stroke's starting copy). False when the copy
    // cannot be had: no memory, or a record larger than the history may
    // hold at all (its memory limit).
    bool CopyPixels(const uint8_t* before, uint32_t memoryLimit);

    void Undo(uint8_t cancelled) override;
    void Redo() override;
    // Rectangle rows x padded width + 4.
    uint32_t MemoryUse() const override;

    const PixelRect& Rect() const { return rect; }
    const TextureImage* Image() const { return image; }

  private:
    // Exchanges the stored pixels with the image's when the image is still
    // the layer's alpha and the rectangle lies inside it.
    bool Exchange();

    TextureImage* image;  // not owned
    PixelRect rect;       // image pixels, rows from the top
    size_t rowBytes = 0;  // the rectangle's width padded to 4
    std::unique_ptr<uint8_t[]> pixels;
    bool modifiedBefore;
    bool holdsBefore = true;  // the stored pixels are those before the stroke
};

// The layer's alpha changed over an image rectangle (pixels of its alpha
// image, rows from the top): the texture windows showing it get
// notification 10 with the rectangle in texture pixels and repaint that
// area; with live set the display alpha copy and the RGBA cache are patched
// there for the model windows, otherwise the layer's GL alpha copy, texture
// list and RGBA cache alpha are marked out of date.
void AnnounceAlphaChange(uint32_t layer, const PixelRect& rect, bool live);
