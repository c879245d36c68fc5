#pragma once

// Conversion of a lib3ds database into the program's model: one HierObject
// whose mesh merges every mesh object (and a copy per extra instance), the
// merged texture coordinates, the node tree with the first key of each
// keyframer track, and one suggested layer per material.
//
// Mesh objects come in file order, and keyframer nodes depth first from
// lib3ds's node tree, parents before children, siblings in file order - when
// the inventory of the chunk check is given; otherwise in lib3ds's order
// (sorted by name). A camera, light or
// target node that has object nodes below it joins the tree as a grouping
// node carrying its first position key, so the objects keep their place.

#include <lib3ds/file.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/3ds/ChunkValidator.h"

// Why a 3DS import failed; each has its own message.
enum Error3ds : int {
    kErr3dsNoMesh = 1,      // no mesh geometry
    kErr3dsInvalid = 2,     // invalid or unreadable data
    kErr3dsBadIndices = 3,  // a face refers to a vertex that does not exist
    kErr3dsNoMemory = 4,    // out of memory, or past the import limits below
};

// The merged model may hold at most this many faces and vertices (instanced
// copies included); larger models fail with kErr3dsNoMemory.
inline constexpr uint32_t kMaxImportFaces = kMaxFileFaces;
inline constexpr uint32_t kMaxImportVerts = kMaxFilePoints;
// Bytes all suggested layers' face sets may take together.
inline constexpr uint64_t kMaxLayerSetBytes = 256ull << 20;

struct Import3dsResult {
    std::unique_ptr<HierObject> object;
    std::unique_ptr<UVMesh> uvs;          // null when no object has UVs
    std::vector<LayerImportInfo> layers;  // filled only when asked for
};

// Builds the model; throws Error3ds. Allocation failures are reported as
// kErr3dsNoMemory.
Import3dsResult BuildModel3ds(Lib3dsFile* db, bool wantLayers, const ChunkInventory* order = nullptr);

// The message identifier (Strings3ds.h) of an error.
uint16_t ErrorMessage3ds(Error3ds error);
