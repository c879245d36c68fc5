#pragma once

// The render cache of the layers and the assembly of a layer's texture.
//
// Per layer (in layer index order, inserted and removed with the layers) a
// record holds three display-list caches: the texture pass, the wireframe
// of the faces the layer does not affect and that of the faces it affects.
// Three global caches serve when no layer is current: the base surface and
// the two wireframes.
//
// A layer's texture is RGBA at the size of its image's display copies:
// colour from the display colour copy; alpha from the alpha source (the
// image's own alpha or a separate alpha image) as alpha * k >> 8 with
// k = (int)(opacity * 256), or (int)(opacity * 255) everywhere without one.
// A direction that does not tile gets alpha 0 in its first and last rows
// (V) or columns (U), so a clamped layer fades out at its border instead of
// smearing its edge pixels over the model.

#include <cstdint>
#include <vector>

#include "render/DisplayList.h"

class TextureImage;

// Tiling bits of UploadLayerTexture.
enum : uint32_t {
    kTileU = 0x1,
    kTileV = 0x2,
};

// The tiling bits of a layer's flags.
uint32_t LayerTiling(uint32_t layerFlags);

struct LayerTextureRecord {
    DisplayListCache texturePass;
    DisplayListCache unaffectedWire;
    DisplayListCache affectedWire;
    // While the layer is painted: the texture pass's triangles alone, drawn
    // with the painted layer's texture object bound (see BindPaintTexture).
    DisplayListCache paintGeometry;
};

// InvalidateLists flags.
enum : uint32_t {
    kInvalidateAll = 0x001,         // every texture and wireframe list
    kInvalidateWireframes = 0x002,  // every wireframe list
    kInvalidateLayer = 0x100,       // the layer's texture and wireframe lists
    kInvalidateTexture = 0x200,     // the layer's texture list
};

// No particular layer: InvalidateLists then acts on the global lists.
constexpr uint32_t kNoRenderLayer = 0xFFFFFFFF;

class RenderCache {
  public:
    static RenderCache& Get();

    void AddLayerRecord(uint32_t index);
    void RemoveLayerRecord(uint32_t index);
    void ClearLayerRecords();
    // Marks the layer's texture list out of date.
    void MarkLayerTextureStale(uint32_t index);

    // Flag 1 drops every layer texture list and the base surface; flags 1
    // or 2 drop every wireframe list; then for the layer (or, with
    // kNoRenderLayer, the global lists) 0x100 or 0x200 drop its texture list
    // (the base surface) and 0x100 also its wireframe lists.
    void InvalidateLists(uint32_t flags, uint32_t layer);

    // The record of a layer; records up to the index are made on demand so
    // that a layer registered before the cache existed still has one.
    LayerTextureRecord& Layer(uint32_t index);
    uint32_t NumRecords() const { return static_cast<uint32_t>(records.size()); }

    DisplayListCache baseSurface;
    DisplayListCache unaffectedWire;
    DisplayListCache affectedWire;

  private:
    std::vector<LayerTextureRecord> records;
};

// The render cache's operations under the names the rest of the program
// uses for them.
void AddLayerRecord(uint32_t index);
void RemoveLayerRecord(uint32_t index);
void MarkLayerTextureStale(uint32_t index);
void InvalidateLists(uint32_t flags, uint32_t layer);

// Fills the colour part (fillColor) and the alpha part (fillAlpha) of an
// RGBA buffer of image.displayWidth x image.displayHeight pixels, rows
// bottom first. alpha is an alpha copy of the same size (rows padded to 4
// bytes) or null for a layer without alpha source.
void FillLayerRGBA(const TextureImage& image, const uint8_t* alpha, float opacity, uint32_t tiling,
                   uint8_t* rgba, bool fillColor, bool fillAlpha);

// A rectangle of display pixels: columns [x0, x1), rows [y0, y1) counted
// from the bottom row.
struct DisplayRect {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool IsEmpty() const { return x1 <= x0 || y1 <= y0; }
    int64_t Pixels() const { return IsEmpty() ? 0 : int64_t{x1 - x0} * (y1 - y0); }
};
DisplayRect UnionRect(const DisplayRect& a, const DisplayRect& b);

// FillLayerRGBA over a rectangle only: the same bytes there as a full fill.
void FillLayerRGBARect(const TextureImage& image, const uint8_t* alpha, float opacity, uint32_t tiling,
                       uint8_t* rgba, const DisplayRect& rect, bool fillColor, bool fillAlpha);

// The display pixels of a w x h display copy that the nearest-pixel rule
// takes from an image rectangle [left, right) x [top, bottom) of an image of
// imageW x imageH pixels (rows counted from the top), rounded outward and
// clipped to the copy.
DisplayRect DisplayRectOfImageRect(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t imageW,
                                   int32_t imageH, int32_t w, int32_t h);

// --- Painting -----------------------------------------------------------
// Gets a layer ready to be painted: an alpha image exists (a blank opaque
// one through Project::NewAlphaFile when the layer has none, which empties
// the history), the texture has its display copies, and the layer keeps an
// RGBA cache of the texture's display size. False when the layer has no
// texture or memory is short.
bool PrepareLayerForPainting(uint32_t layer);

// The alpha image of the layer changed over an image rectangle (rows from
// the top, pixels of the alpha image): the display alpha copy is rebuilt
// there, the RGBA cache's alpha refilled there when it is valid, and the
// rectangle waits to be uploaded to the painted layer's texture object.
// Returns that display rectangle.
DisplayRect RefreshLayerAlphaRect(uint32_t layer, int32_t left, int32_t top, int32_t right, int32_t bottom);

// While a stroke runs, the painted layer's texture lives in a texture
// object of its own, outside the texture display list: each frame binds it
// and uploads only the rectangles painted since the last frame
// (glTexSubImage2D), where a display list would specify the whole texture
// again. EndPaintTexture drops the layer's texture list so that later
// frames record it with the texture inside as usual.
void BeginPaintTexture(uint32_t layer);
void EndPaintTexture();
// The layer being painted, or kNoRenderLayer.
uint32_t PaintTextureLayer();
// Binds the painted layer's texture object, specifying it whole when it is
// new or its opacity, tiling or size changed and uploading the waiting
// rectangles otherwise. Needs a current context. False when the layer is
// not the painted one or its texture cannot be assembled.
bool BindPaintTexture(uint32_t layer, float opacity, uint32_t tiling);
// Bytes given to glTexSubImage2D and glTexImage2D by BindPaintTexture since
// the stroke began (for benchmarks and tests).
uint64_t PaintTextureBytesUploaded();

// The alpha copy a layer's texture takes its alpha from, built or resized to
// the texture's display size when needed; null for no alpha source. Throws
// FException kOutOfMemory.
const uint8_t* LayerAlphaCopy(uint32_t layer);

// Specifies the layer's texture to OpenGL (level 0, RGBA) with the given
// opacity and tiling, and sets its wrap modes: repeat where it tiles, clamp
// elsewhere. False when the layer has no image, its texture cannot be
// assembled (no memory) or it exceeds the context's maximum texture size.
// Layers with an RGBA cache (being painted) refresh only the parts the
// cache marks out of date.
bool UploadLayerTexture(uint32_t layer, float opacity, uint32_t tiling);

// Binds a 2 x 2 opaque white texture (the base surface's), specified in
// place so that it works inside a display list.
void SpecifyWhiteTexture();
