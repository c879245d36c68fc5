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
