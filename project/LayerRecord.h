#pragma once

// The per-layer mapping state the project keeps in its layer table, indexed
// by layer index. The table's release callback destroys everything a record
// owns. Records are moved as bytes by the table.

#include <cstdint>

class TextureImage;
class ControlPointList;
class Gizmo;
class Mapper;
class UVMesh;

// flags bits; the others stay 0.
enum : uint32_t {
    kLayerUseControlPoints = 0x01,
    kLayerTileU = 0x02,
    kLayerTileV = 0x04,
    kLayerHidden = 0x08,
    kLayerRelax = 0x10,
    kLayerFlagMask = 0x1F,
};

// renderBits: owned by the texture upload code.
enum : uint32_t {
    kRenderColorValid = 0x1,
    kRenderAlphaValid = 0x2,
    kRenderBitMask = 0x3,
};

struct LayerRecord {
    uint32_t renderBits;              // changed only through Project::SetRenderBits
    uint32_t flags;                   // changed only through Project::SetLayerFlags
    TextureImage* texture;            // owned, may be null
    ControlPointList* controlPoints;  // owned
    Gizmo* gizmo;                     // owned
    Mapper* mapper;                   // owned by the mapping engine, may be null
    UVMesh* layerUVs;                 // owned, may be null: cached relaxed coordinates
    uint8_t* renderBuffer;            // owned (new[]), may be null: GL width x height x 4 bytes
    // The size renderBuffer was allocated for; it is read at no other size.
    int32_t renderWidth;
    int32_t renderHeight;
};
