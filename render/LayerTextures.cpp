/*
 * Keeps one record of display lists per layer beside three global lists, and builds the RGBA
 * pixels that a layer's texture is specified from. The records are addressed by layer index, so
 * inserting or removing a layer must shift them in step. An upload first makes sure the display
 * copies exist, then fetches the alpha copy at the same size, fills the buffer and hands it to
 * OpenGL. A layer with its own render buffer keeps the filled pixels between uploads, and its
 * render bits tell which half must be filled again.
 */
#include "render/LayerTextures.h"

#include <GL/gl.h>

#include <algorithm>
#include <memory>
#include <new>

#include "kernel/FStream.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"

uint32_t LayerTiling(uint32_t layerFlags) {
    return ((layerFlags & kLayerTileU) ? kTileU : 0u) | ((layerFlags & kLayerTileV) ? kTileV : 0u);
}

RenderCache& RenderCache::Get() {
    static RenderCache cache;
    return cache;
}

// The reference points into a vector, so a later call that adds, removes or clears records can
// leave it dangling. Fetch it again after such a call.
LayerTextureRecord& RenderCache::Layer(uint32_t index) {
    if (index >= records.size()) records.resize(static_cast<size_t>(index) + 1);
    return records[index];
}

void RenderCache::AddLayerRecord(uint32_t index) {
    // Pads the gap when the index lies past the end: with 2 records and index 5, the vector grows
    // to 5 and the insertion makes 6. Without this the insertion position would be out of range.
    if (index > records.size()) records.resize(index);
    records.insert(records.begin() + index, LayerTextureRecord());
}

void RenderCache::RemoveLayerRecord(uint32_t index) {
    if (index < records.size()) records.erase(records.begin() + index);
}

void RenderCache::ClearLayerRecords() {
    records.clear();
}

void RenderCache::MarkLayerTextureStale(uint32_t index) {
    // Unlike the Delete calls in InvalidateLists, this goes through Invalidate and creates no
    // record for an index that has none.
    if (index < records.size()) records[index].texturePass.Invalidate();
}

// The flag groups are handled one after another and may be combined. The layer argument matters
// just for kInvalidateLayer and kInvalidateTexture; an index without a record is ignored there, as
// it has no lists to drop.
void RenderCache::InvalidateLists(uint32_t flags, uint32_t layer) {
    if (flags & kInvalidateAll) {
        for (LayerTextureRecord& r : records) r.texturePass.Delete();
        baseSurface.Delete();
    }
    if (flags & (kInvalidateAll | kInvalidateWireframes)) {
        for (LayerTextureRecord& r : records) {
            r.unaffectedWire.Delete();
            r.affectedWire.Delete();
        }
        unaffectedWire.Delete();
        affectedWire.Delete();
    }
    if (!(flags & (kInvalidateLayer | kInvalidateTexture))) return;
    if (layer == kNoRenderLayer) {
        baseSurface.Delete();
        if (flags & kInvalidateLayer) {
            unaffectedWire.Delete();
            affectedWire.Delete();
        }
        return;
    }
    if (layer >= records.size()) return;
    records[layer].texturePass.Delete();
    if (flags & kInvalidateLayer) {
        records[layer].unaffectedWire.Delete();
        records[layer].affectedWire.Delete();
    }
}

void AddLayerRecord(uint32_t index) {
    RenderCache::Get().AddLayerRecord(index);
}

void RemoveLayerRecord(uint32_t index) {
    RenderCache::Get().RemoveLayerRecord(index);
}

void MarkLayerTextureStale(uint32_t index) {
    RenderCache::Get().MarkLayerTextureStale(index);
}

void InvalidateLists(uint32_t flags, uint32_t layer) {
    RenderCache::Get().InvalidateLists(flags, layer);
}

void FillLayerRGBA(const TextureImage& image, const uint8_t* alpha, float opacity, uint32_t tiling,
                   uint8_t* rgba, bool fillColor, bool fillAlpha) {
    // The caller's buffer must hold w * h * 4 bytes. Source rows are stepped by their own row
    // size, which may include padding, while RGBA rows are packed.
    const int32_t w = image.displayWidth, h = image.displayHeight;
    if (w <= 0 || h <= 0) return;
    if (fillColor && image.displayColor != nullptr) {
        const size_t srcRow = TextureImage::ColorRowBytes(w);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = image.displayColor + srcRow * y;
            uint8_t* dst = rgba + static_cast<size_t>(w) * 4 * y;
            for (int32_t x = 0; x < w; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    // Leaving here also keeps the cleared border from the previous alpha fill, since the colour
    // loop does not touch byte 3.
    if (!fillAlpha) return;
    // Kept inside 0..1; a NaN from a damaged file counts as 0.
    const float o = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
    if (alpha != nullptr) {
        // Scaling by 256 makes full opacity exact: k = 256 turns 255 into 255 * 256 >> 8 = 255.
        // With opacity 0.5, k is 128 and an alpha of 200 becomes 100.
        const uint32_t k = static_cast<uint32_t>(o * 256.0f);
        const size_t srcRow = TextureImage::AlphaRowBytes(w);
        for (int32_t y = 0; y < h; ++y) {
            const uint8_t* src = alpha + srcRow * y;
            uint8_t* dst = rgba + static_cast<size_t>(w) * 4 * y + 3;
            for (int32_t x = 0; x < w; ++x, dst += 4)
                *dst = static_cast<uint8_t>(std::min(255u, src[x] * k >> 8));
        }
    } else {
        const uint8_t a = static_cast<uint8_t>(o * 255.0f);
        const size_t n = static_cast<size_t>(w) * h;
        for (size_t i = 0; i < n; ++i) rgba[i * 4 + 3] = a;
    }
    // The borders are cleared after the alpha fill, which would otherwise overwrite them. An image
    // one pixel high has the same first and last row, so it becomes fully transparent when V does
    // not tile.
    if (!(tiling & kTileV)) {
        uint8_t* bottom = rgba + 3;
        uint8_t* top = rgba + static_cast<size_t>(w) * 4 * (h - 1) + 3;
        for (int32_t x = 0; x < w; ++x) bottom[x * 4] = top[x * 4] = 0;
    }
    if (!(tiling & kTileU)) {
        for (int32_t y = 0; y < h; ++y) {
            uint8_t* row = rgba + static_cast<size_t>(w) * 4 * y + 3;
            row[0] = 0;
            row[static_cast<size_t>(w - 1) * 4] = 0;
        }
    }
}

const uint8_t* LayerAlphaCopy(uint32_t layer) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return nullptr;
    TextureImage* texture = project.Layer(layer).texture;
    TextureImage* alpha = project.GetAlphaImage(layer);
    if (texture == nullptr || alpha == nullptr || !alpha->HasAlpha()) return nullptr;
    const int32_t w = texture->displayWidth, h = texture->displayHeight;
    // A separate alpha image follows its texture's display size exactly; the
    // texture's own alpha copy has that size by construction.
    if (alpha->displayAlpha == nullptr || alpha->displayWidth != w || alpha->displayHeight != h) {
        if (alpha != texture) alpha->ReleaseDisplayCopies(w, h);
        alpha->BuildDisplayAlpha(w, h);
    }
    return alpha->displayAlpha;
}

bool UploadLayerTexture(uint32_t layer, float opacity, uint32_t tiling) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return false;
    LayerRecord& record = project.Layer(layer);
    TextureImage* image = record.texture;
    if (image == nullptr || !image->HasColor()) return false;

    const uint8_t* alpha = nullptr;
    try {
        // The display copies must exist before LayerAlphaCopy runs, because it sizes the alpha to
        // them; for the same reason w and h are read only after both steps.
        if (image->displayColor == nullptr) ResizeGLCopies(*image, 0, 0);
        alpha = LayerAlphaCopy(layer);
    } catch (const FException&) {
        return false;
    }
    const int32_t w = image->displayWidth, h = image->displayHeight;
    if (image->displayColor == nullptr || w <= 0 || h <= 0) return false;
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    // OpenGL rejects a level larger than this limit, so the upload is refused before a buffer is
    // allocated or filled.
    if (w > maxSize || h > maxSize) return false;

    std::unique_ptr<uint8_t[]> temporary;
    uint8_t* buffer = record.renderBuffer;
    bool fillColor = true, fillAlpha = true;
    if (buffer != nullptr) {
        // Opacity and tiling are baked into the alpha bytes. For a cached buffer, a change to
        // either shows only if kRenderAlphaValid was cleared before this call.
        fillColor = !(record.renderBits & kRenderColorValid);
        fillAlpha = !(record.renderBits & kRenderAlphaValid);
    } else {
        temporary.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
        if (!temporary) return false;
        buffer = temporary.get();
    }
    FillLayerRGBA(*image, alpha, opacity, tiling, buffer, fillColor, fillAlpha);

    // glTexImage2D copies the pixels before it returns, even while a display list is compiled, so
    // the temporary buffer may be freed afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    if (record.renderBuffer != nullptr) project.SetRenderBits(layer, kRenderBitMask, kRenderBitMask);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (tiling & kTileU) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (tiling & kTileV) ? GL_REPEAT : GL_CLAMP);
    return true;
}

// Applies to whichever GL_TEXTURE_2D texture is current and leaves its wrap and filter parameters
// as they were.
void SpecifyWhiteTexture() {
    static const uint8_t kWhite[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
}
