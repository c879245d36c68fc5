/*
 * Turns a layer's display copies into RGBA pixels and loads them into OpenGL textures, and keeps
 * the per-layer display lists in step with the layers. LayerAlphaCopy brings the alpha copy up to
 * date, FillLayerRGBARect merges it with colour, opacity and tiling, and UploadLayerTexture sends
 * the result to the bound texture, reusing the layer's RGBA cache when it has one. While a layer
 * is painted, PrepareLayerForPainting sets up its buffers, BeginPaintTexture selects it,
 * RefreshLayerAlphaRect patches the cache and collects a pending rectangle, BindPaintTexture
 * uploads just that rectangle where it can, and EndPaintTexture drops the texture. The valid bits
 * in renderBits decide what is refilled, so whatever changes a layer's look must clear them.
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
#include "render/StandIn.h"

uint32_t LayerTiling(uint32_t layerFlags) {
    return ((layerFlags & kLayerTileU) ? kTileU : 0u) | ((layerFlags & kLayerTileV) ? kTileV : 0u);
}

RenderCache& RenderCache::Get() {
    static RenderCache cache;
    return cache;
}

// Records appear on demand: asking for an index past the end creates every record up to it. Do not
// keep the reference across a call that adds or removes records, since they may move.
LayerTextureRecord& RenderCache::Layer(uint32_t index) {
    if (index >= records.size()) records.resize(static_cast<size_t>(index) + 1);
    return records[index];
}

// Keeps record numbers equal to layer numbers: records from index on move up by one. With 2
// records and index 4, the list first grows to 4 and the new one becomes the fifth.
void RenderCache::AddLayerRecord(uint32_t index) {
    if (index > records.size()) records.resize(index);
    records.insert(records.begin() + index, LayerTextureRecord());
}

// Later records move down by one. A layer that never got a record needs no removal, because
// records are created lazily.
void RenderCache::RemoveLayerRecord(uint32_t index) {
    if (index < records.size()) records.erase(records.begin() + index);
}

void RenderCache::ClearLayerRecords() {
    records.clear();
}

// Invalidates instead of deleting, so the list names are kept and the next Begin records again.
// The wireframes and the layer's RGBA valid bits stay as they are.
void RenderCache::MarkLayerTextureStale(uint32_t index) {
    if (index < records.size()) {
        records[index].texturePass.Invalidate();
        records[index].paintGeometry.Invalidate();
    }
}

// The flags combine. kInvalidateAll covers all surfaces and wireframes, kInvalidateWireframes only
// the wireframes; kInvalidateLayer and kInvalidateTexture act on the one given layer, and only the
// former takes its wireframes too.
void RenderCache::InvalidateLists(uint32_t flags, uint32_t layer) {
    if (flags & kInvalidateAll) {
        for (LayerTextureRecord& r : records) {
            r.texturePass.Delete();
            r.paintGeometry.Delete();
        }
        baseSurface.Delete();
        // The stand-in's buffers live in the same contexts as the lists.
        StandInCache::Get().DropBuffers();
        Project& project = TheProject();
        // Only the alpha bit is cleared: the cached colour bytes do not depend on opacity or
        // tiling and can be used again.
        for (uint32_t i = 0; i < project.NumLayers(); ++i) project.SetRenderBits(i, kRenderAlphaValid, 0);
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
    // kNoRenderLayer addresses the surface and wireframes that belong to no layer, so no record
    // and no valid bits are involved.
    if (layer == kNoRenderLayer) {
        baseSurface.Delete();
        if (flags & kInvalidateLayer) {
            unaffectedWire.Delete();
            affectedWire.Delete();
        }
        return;
    }
    // The RGBA cache's alpha part depends on what the list showed (alpha
    // source, opacity, tiling): it is refilled with the list.
    Project& project = TheProject();
    // Done before the record check, because a layer can hold an RGBA cache without having a
    // display list record yet.
    if (project.IsLayer(layer)) project.SetRenderBits(layer, kRenderAlphaValid, 0);
    if (layer >= records.size()) return;
    records[layer].texturePass.Delete();
    records[layer].paintGeometry.Delete();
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

// The smallest rectangle around both, which may include pixels that neither covers. An empty input
// is passed over so that its coordinates cannot stretch the result, for example towards 0, 0.
DisplayRect UnionRect(const DisplayRect& a, const DisplayRect& b) {
    if (a.IsEmpty()) return b;
    if (b.IsEmpty()) return a;
    return DisplayRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                       std::max(a.y1, b.y1)};
}

void FillLayerRGBA(const TextureImage& image, const uint8_t* alpha, float opacity, uint32_t tiling,
                   uint8_t* rgba, bool fillColor, bool fillAlpha) {
    FillLayerRGBARect(image, alpha, opacity, tiling, rgba,
                      DisplayRect{0, 0, image.displayWidth, image.displayHeight}, fillColor, fillAlpha);
}

// rgba is always the buffer of the whole image, with rows of exactly w * 4 bytes, even when rect
// is small. rect is half-open in display pixels and is clipped to the image here. Colour and alpha
// are filled independently, and the part not asked for keeps its bytes.
void FillLayerRGBARect(const TextureImage& image, const uint8_t* alpha, float opacity, uint32_t tiling,
                       uint8_t* rgba, const DisplayRect& rect, bool fillColor, bool fillAlpha) {
    const int32_t w = image.displayWidth, h = image.displayHeight;
    if (w <= 0 || h <= 0) return;
    const int32_t x0 = std::max(rect.x0, 0), y0 = std::max(rect.y0, 0);
    const int32_t x1 = std::min(rect.x1, w), y1 = std::min(rect.y1, h);
    if (x1 <= x0 || y1 <= y0) return;
    const size_t rgbaRow = static_cast<size_t>(w) * 4;
    if (fillColor && image.displayColor != nullptr) {
        const size_t srcRow = TextureImage::ColorRowBytes(w);
        for (int32_t y = y0; y < y1; ++y) {
            const uint8_t* src = image.displayColor + srcRow * y + static_cast<size_t>(x0) * 3;
            uint8_t* dst = rgba + rgbaRow * y + static_cast<size_t>(x0) * 4;
            for (int32_t x = x0; x < x1; ++x, src += 3, dst += 4) {
                dst[0] = src[0];
                dst[1] = src[1];
                dst[2] = src[2];
            }
        }
    }
    if (!fillAlpha) return;
    // Kept inside 0..1; a NaN from a damaged file counts as 0.
    const float o = opacity > 0.0f ? (opacity < 1.0f ? opacity : 1.0f) : 0.0f;
    // A direction that does not tile is transparent on its first and last
    // lines, so a clamped layer fades out at its border.
    const bool clampU = !(tiling & kTileU), clampV = !(tiling & kTileV);
    if (alpha != nullptr) {
        // Scaling by 256 makes full opacity exact: k = 256 gives a * 256 >> 8 = a. At opacity 0.5,
        // k is 128 and alpha 255 becomes 127.
        const uint32_t k = static_cast<uint32_t>(o * 256.0f);
        // alpha * k >> 8 for every alpha value, looked up per pixel.
        uint8_t scaled[256];
        for (uint32_t a = 0; a < 256; ++a) scaled[a] = static_cast<uint8_t>(std::min(255u, a * k >> 8));
        const size_t srcRow = TextureImage::AlphaRowBytes(w);
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* __restrict dst = rgba + rgbaRow * y + 3;
            if (clampV && (y == 0 || y == h - 1)) {
                for (int32_t x = x0; x < x1; ++x) dst[static_cast<size_t>(x) * 4] = 0;
                continue;
            }
            const uint8_t* __restrict src = alpha + srcRow * y;
            for (int32_t x = x0; x < x1; ++x) dst[static_cast<size_t>(x) * 4] = scaled[src[x]];
        }
    } else {
        // Without an alpha copy the opacity alone sets the alpha: 0.5 gives 127, 1 gives 255.
        const uint8_t a = static_cast<uint8_t>(o * 255.0f);
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* dst = rgba + rgbaRow * y + 3;
            const uint8_t value = (clampV && (y == 0 || y == h - 1)) ? 0 : a;
            for (int32_t x = x0; x < x1; ++x) dst[static_cast<size_t>(x) * 4] = value;
        }
    }
    // Runs after the alpha fill, which would otherwise overwrite the cleared edge. A partial
    // rectangle clears a column only when it reaches it, so patching the interior leaves the edges
    // alone.
    if (clampU) {
        for (int32_t y = y0; y < y1; ++y) {
            uint8_t* row = rgba + rgbaRow * y + 3;
            if (x0 == 0) row[0] = 0;
            if (x1 == w) row[static_cast<size_t>(w - 1) * 4] = 0;
        }
    }
}

namespace {

// The first display index whose source index floor(d * src / dst) reaches s.
int64_t FirstDisplayIndex(int64_t s, int64_t src, int64_t dst) {
    // ceil(s * dst / src) for s >= 0.
    return s <= 0 ? 0 : (s * dst + src - 1) / src;
}

}  // namespace

// Finds the display pixels whose sampled source pixel lies inside the image rectangle. With 1024
// image columns shown in 512, columns [3, 5) give display [2, 3), as display column 2 samples
// column 4. Columns [3, 4) give an empty result, because no display column samples column 3.
DisplayRect DisplayRectOfImageRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t imageW,
                                   int32_t imageH, int32_t w, int32_t h) {
    if (imageW <= 0 || imageH <= 0 || w <= 0 || h <= 0) return DisplayRect{};
    left = std::clamp(left, 0, imageW);
    right = std::clamp(right, 0, imageW);
    top = std::clamp(top, 0, imageH);
    bottom = std::clamp(bottom, 0, imageH);
    if (right <= left || bottom <= top) return DisplayRect{};
    // Image rows [top, bottom) are raster rows [imageH - bottom, imageH - top).
    DisplayRect r;
    r.x0 = static_cast<int32_t>(FirstDisplayIndex(left, imageW, w));
    r.x1 = static_cast<int32_t>(std::min<int64_t>(FirstDisplayIndex(right, imageW, w), w));
    // The first index that samples at or past the right edge is the exclusive end, so neighbouring
    // rectangles meet without gap or overlap.
    r.y0 = static_cast<int32_t>(FirstDisplayIndex(imageH - bottom, imageH, h));
    r.y1 = static_cast<int32_t>(std::min<int64_t>(FirstDisplayIndex(imageH - top, imageH, h), h));
    if (r.IsEmpty()) return DisplayRect{};
    return r;
}

// Returns the alpha copy at the texture's display size, rebuilding it when it is absent, stale or
// of another size. Null means the layer has no alpha. The copy belongs to the alpha image, and
// building it may throw FException, which the callers here catch.
const uint8_t* LayerAlphaCopy(uint32_t layer) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return nullptr;
    TextureImage* texture = project.Layer(layer).texture;
    TextureImage* alpha = project.GetAlphaImage(layer);
    if (texture == nullptr || alpha == nullptr || !alpha->HasAlpha()) return nullptr;
    const int32_t w = texture->displayWidth, h = texture->displayHeight;
    // A separate alpha image follows its texture's display size exactly; the
    // texture's own alpha copy has that size by construction.
    if (alpha->displayAlpha == nullptr || alpha->displayWidth != w || alpha->displayHeight != h ||
        !(alpha->flags & kImageGLAlphaValid)) {
        if (alpha != texture) alpha->ReleaseDisplayCopies(w, h);
        alpha->BuildDisplayAlpha(w, h);
    }
    return alpha->displayAlpha;
}

// Works on whichever texture object is bound and leaves its filters to the caller. Every false
// return comes before glTexImage2D, so the bound texture then keeps its previous image.
bool UploadLayerTexture(uint32_t layer, float opacity, uint32_t tiling) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return false;
    LayerRecord& record = project.Layer(layer);
    TextureImage* image = record.texture;
    if (image == nullptr || !image->HasColor()) return false;

    const uint8_t* alpha = nullptr;
    try {
        // The colour copy has to exist first: LayerAlphaCopy sizes the alpha to the texture's
        // display width and height.
        if (image->displayColor == nullptr) ResizeGLCopies(*image, 0, 0);
        alpha = LayerAlphaCopy(layer);
    } catch (const FException&) {
        return false;
    }
    const int32_t w = image->displayWidth, h = image->displayHeight;
    if (image->displayColor == nullptr || w <= 0 || h <= 0) return false;
    // Larger images would make glTexImage2D fail with a GL error and no image, so they are refused
    // before any pixel memory is allocated.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (w > maxSize || h > maxSize) return false;

    std::unique_ptr<uint8_t[]> temporary;
    if (record.renderBuffer != nullptr && (record.renderWidth != w || record.renderHeight != h)) {
        // The cache was made for another display size: never read it at this
        // one. It is made again at the new size.
        project.ReleaseRenderBuffer(layer);
        record.renderBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4];
        if (record.renderBuffer != nullptr) {
            record.renderWidth = w;
            record.renderHeight = h;
        }
    }
    uint8_t* buffer = record.renderBuffer;
    // When both bits are set nothing is filled and the cached bytes go out as they are. The
    // opacity and tiling arguments then have no effect on the pixels, so a caller that changes
    // either must have kRenderAlphaValid cleared first. A newly allocated cache likewise needs
    // both bits clear.
    bool fillColor = true, fillAlpha = true;
    if (buffer != nullptr) {
        fillColor = !(record.renderBits & kRenderColorValid);
        fillAlpha = !(record.renderBits & kRenderAlphaValid);
    } else {
        // A layer without a cache is not given one here: the pixels are built in full in a buffer
        // that lives only for this call.
        temporary.reset(new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4]);
        if (!temporary) return false;
        buffer = temporary.get();
    }
    FillLayerRGBA(*image, alpha, opacity, tiling, buffer, fillColor, fillAlpha);

    // Reads tightly packed rows of w * 4 bytes, so GL_UNPACK_ROW_LENGTH and the skip values must
    // be 0, as BindPaintTexture leaves them.
    glTexImage2D(GL_TEXTURE_2D, 0, 4, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, buffer);
    // Set only for the cache, since the temporary buffer is gone after the return.
    if (record.renderBuffer != nullptr) project.SetRenderBits(layer, kRenderBitMask, kRenderBitMask);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, (tiling & kTileU) ? GL_REPEAT : GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, (tiling & kTileV) ? GL_REPEAT : GL_CLAMP);
    return true;
}

// Specifies level 0 of the bound texture as opaque white and sets neither filter nor wrap mode.
void SpecifyWhiteTexture() {
    static const uint8_t kWhite[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                              255, 255, 255, 255, 255, 255, 255, 255};
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
}

// --- Painting -------------------------------------------------------------

bool PrepareLayerForPainting(uint32_t layer) {
    // Makes sure the layer has an alpha raster to paint into, current display copies and an RGBA
    // cache of the display size. Calling it again reuses whatever is still valid. On false, the
    // parts already made stay with the layer.
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return false;
    TextureImage* texture = project.Layer(layer).texture;
    if (texture == nullptr || !texture->HasColor()) return false;
    try {
        const TextureImage* alpha = project.GetAlphaImage(layer);
        if (alpha == nullptr || !alpha->HasAlpha() || alpha->alphaRaster == nullptr)
            project.NewAlphaFile(layer);
        if (texture->displayColor == nullptr) ResizeGLCopies(*texture, 0, 0);
        if (LayerAlphaCopy(layer) == nullptr) return false;
    } catch (const FException&) {
        return false;
    }
    // Fetched again because NewAlphaFile may have given the layer a different alpha image.
    const TextureImage* alpha = project.GetAlphaImage(layer);
    if (alpha == nullptr || alpha->alphaRaster == nullptr) return false;
    LayerRecord& record = project.Layer(layer);
    const int32_t w = texture->displayWidth, h = texture->displayHeight;
    if (w <= 0 || h <= 0) return false;
    // Only allocates; the pixels are filled by the next UploadLayerTexture.
    if (record.renderBuffer == nullptr || record.renderWidth != w || record.renderHeight != h) {
        project.ReleaseRenderBuffer(layer);
        record.renderBuffer = new (std::nothrow) uint8_t[static_cast<size_t>(w) * h * 4];
        if (record.renderBuffer == nullptr) return false;
        record.renderWidth = w;
        record.renderHeight = h;
    }
    return true;
}

namespace {

// One layer at a time has a paint texture. The opacity, tiling and size are those of the last full
// upload, kept so that BindPaintTexture can tell whether the texture still matches.
struct PaintTextureState {
    uint32_t layer = kNoRenderLayer;
    GLuint name = 0;
    bool specified = false;
    float opacity = 0.0f;
    uint32_t tiling = 0;
    int32_t width = 0, height = 0;
    // Display pixels changed in the RGBA cache but not yet sent to the texture.
    DisplayRect pending;
    uint64_t bytesUploaded = 0;
};

PaintTextureState& PaintState() {
    static PaintTextureState state;
    return state;
}

}  // namespace

// Carries a change in the alpha raster, given as a rectangle of image pixels, through the display
// alpha and the RGBA cache. Returns the display rectangle affected, which is empty when nothing
// was patched.
DisplayRect RefreshLayerAlphaRect(uint32_t layer, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return DisplayRect{};
    LayerRecord& record = project.Layer(layer);
    const TextureImage* texture = record.texture;
    TextureImage* alpha = project.GetAlphaImage(layer);
    if (texture == nullptr || alpha == nullptr) return DisplayRect{};
    const int32_t w = texture->displayWidth, h = texture->displayHeight;
    if (alpha->displayAlpha == nullptr || alpha->displayWidth != w || alpha->displayHeight != h ||
        !(alpha->flags & kImageGLAlphaValid)) {
        // No usable copy to patch: the next upload rebuilds it whole.
        alpha->flags &= static_cast<uint16_t>(~kImageGLAlphaValid);
        // The cleared bit also makes BindPaintTexture choose a full upload, so no pending
        // rectangle is needed.
        project.SetRenderBits(layer, kRenderAlphaValid, 0);
        return DisplayRect{};
    }
    const DisplayRect r = DisplayRectOfImageRect(left, top, right, bottom, alpha->width, alpha->height, w, h);
    if (r.IsEmpty()) return r;
    alpha->UpdateDisplayAlpha(r.x0, r.y0, r.x1, r.y1);
    // A cache whose alpha is already invalid is skipped, since the next upload refills all of it.
    if (record.renderBuffer != nullptr && record.renderWidth == w && record.renderHeight == h &&
        (record.renderBits & kRenderAlphaValid)) {
        const LayerInfo* info = project.FindLayerInfo(layer);
        const float opacity = info != nullptr ? info->opacity : 1.0f;
        // The colour is left alone. The opacity and tiling used here should equal those given to
        // BindPaintTexture, or the patch would differ from the pixels around it.
        FillLayerRGBARect(*texture, alpha->displayAlpha, opacity, LayerTiling(record.flags),
                          record.renderBuffer, r, false, true);
        PaintTextureState& state = PaintState();
        if (state.layer == layer) state.pending = UnionRect(state.pending, r);
    }
    return r;
}

// Starting on another layer ends the previous one. Starting again on the same layer keeps the
// texture name but forces a full upload at the next bind.
void BeginPaintTexture(uint32_t layer) {
    PaintTextureState& state = PaintState();
    if (state.layer != layer) EndPaintTexture();
    state.layer = layer;
    state.specified = false;
    state.pending = DisplayRect{};
    state.bytesUploaded = 0;
}

void EndPaintTexture() {
    PaintTextureState& state = PaintState();
    if (state.layer != kNoRenderLayer) {
        RenderCache& cache = RenderCache::Get();
        // Tested first because Layer would create the missing records. Deleting the lists makes
        // the next draw record them again with the painted alpha.
        if (state.layer < cache.NumRecords()) {
            cache.Layer(state.layer).texturePass.Delete();
            cache.Layer(state.layer).paintGeometry.Delete();
        }
    }
    // The name is queued because no context need be current here; FlushDeletedLists frees it
    // later.
    if (state.name != 0) DeleteTextureLater(state.name);
    state.name = 0;
    state.layer = kNoRenderLayer;
    state.specified = false;
    state.pending = DisplayRect{};
}

uint32_t PaintTextureLayer() {
    return PaintState().layer;
}

// Counts from the last BeginPaintTexture and stays readable after EndPaintTexture, which does not
// reset it.
uint64_t PaintTextureBytesUploaded() {
    return PaintState().bytesUploaded;
}

// Leaves the paint texture bound and up to date when it returns true. False means that the layer
// is not the one being painted or that its texture could not be made, and the caller cannot rely
// on the binding.
bool BindPaintTexture(uint32_t layer, float opacity, uint32_t tiling) {
    PaintTextureState& state = PaintState();
    if (layer == kNoRenderLayer || state.layer != layer) return false;
    Project& project = TheProject();
    if (!project.IsLayer(layer)) return false;
    const LayerRecord& record = project.Layer(layer);
    const TextureImage* texture = record.texture;
    if (texture == nullptr) return false;
    if (state.name == 0) {
        glGenTextures(1, &state.name);
        if (state.name == 0) return false;
        state.specified = false;
    }
    glBindTexture(GL_TEXTURE_2D, state.name);
    // A partial upload is possible only if the texture was specified with these same settings and
    // the cache is fully valid; any difference sends the whole image.
    const bool whole = !state.specified || state.opacity != opacity || state.tiling != tiling ||
                       state.width != texture->displayWidth || state.height != texture->displayHeight ||
                       record.renderBuffer == nullptr ||
                       (record.renderBits & kRenderBitMask) != kRenderBitMask;
    if (whole) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Only level 0 is ever specified, and the default minifying filter needs mipmaps, without
        // which the texture would be incomplete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        if (!UploadLayerTexture(layer, opacity, tiling)) {
            state.specified = false;
            return false;
        }
        state.specified = true;
        state.opacity = opacity;
        state.tiling = tiling;
        state.width = texture->displayWidth;
        state.height = texture->displayHeight;
        // The full upload already contains the pending pixels.
        state.pending = DisplayRect{};
        state.bytesUploaded += static_cast<uint64_t>(state.width) * state.height * 4;
        return true;
    }
    const DisplayRect r = state.pending;
    state.pending = DisplayRect{};
    if (!r.IsEmpty()) {
        // The source is the whole cache, so the unpack settings pick the rectangle out of it. At
        // width 512, a rectangle from (16, 32) to (48, 40) starts at pixel 32 * 512 + 16 = 16400
        // and sends 32 x 8 pixels, or 1024 bytes.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, state.width);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, r.x0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, r.y0);
        glTexSubImage2D(GL_TEXTURE_2D, 0, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, GL_RGBA, GL_UNSIGNED_BYTE,
                        record.renderBuffer);
        // Unpack settings are context state; left set, they would shift the source of every later
        // upload, including the one in UploadLayerTexture.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        state.bytesUploaded += static_cast<uint64_t>(r.Pixels()) * 4;
    }
    return true;
}
