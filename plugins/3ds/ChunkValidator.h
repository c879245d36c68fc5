#pragma once

// Structural check of a whole 3DS file image before lib3ds reads it.
//
// lib3ds 1.3 trusts the file: a zero chunk length makes it loop forever, a
// face index past the point array makes it read (and a material-group index
// past the face array makes it write) outside its heap blocks, a huge key
// count makes it allocate and sort for hours, a keyframer node that is its own
// ancestor makes it recurse until the stack overflows, and a failed read
// leaves its chunk-level state behind for the next load. ValidateChunkTree
// walks every chunk lib3ds interprets, with lib3ds's own grammar, and accepts
// the image only when lib3ds can read all of it without leaving its bounds:
//
//  - every chunk is at least its 6-byte header, lies inside its parent, and
//    the children of a chunk tile the rest of it exactly (up to a child of
//    identifier 0, where lib3ds stops reading the list);
//  - the top chunk is the 3DS main chunk and its length is the file size;
//  - every fixed-size payload and every counted array (points, point flags,
//    faces, texture vertices, smoothing masks, material groups, key tracks)
//    fits its chunk;
//  - strings end inside their chunk and fit lib3ds's buffers;
//  - face indices are below the point count of their mesh and material-group
//    face indices below the face count;
//  - key counts are bounded by the chunk size, per track and per file;
//  - the numbers of objects, materials, keyframer nodes, viewports, faces
//    and points are bounded; linking the keyframer nodes the way lib3ds does (which can
//    recurse forever or tangle its lists on some identifier patterns) ends
//    in a proper tree no deeper than kMaxNodeDepth, within a step budget;
//  - a node has at most one morph track with keys (lib3ds appends a second
//    through an unset pointer);
//  - every float that becomes a position, a matrix entry, a texture
//    coordinate or a key value is finite.
//
// Chunks lib3ds skips are checked only for their length. The walk follows
// lib3ds's grammar, which has no recursive rule, so nesting is bounded by it
// (at most five levels below the top chunk).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint32_t kMaxKeysPerTrack = 8192;
inline constexpr uint32_t kMaxKeysPerFile = 131072;
inline constexpr uint32_t kMaxObjects = 16384;    // named meshes, cameras and lights
inline constexpr uint32_t kMaxMaterials = 16384;  // material entries
inline constexpr uint32_t kMaxNodes = 8192;       // keyframer nodes of every kind
inline constexpr uint32_t kMaxViews = 64;         // views of one viewport layout
inline constexpr uint32_t kMaxNodeDepth = 512;    // keyframer parent chain length
// All face arrays of the file together, and all point (and texture vertex)
// arrays: lib3ds allocates about 100 bytes per face.
inline constexpr uint32_t kMaxFileFaces = 1u << 22;
inline constexpr uint32_t kMaxFilePoints = 1u << 22;

enum class ChunkFault : uint8_t {
    kNone = 0,
    kFileTooShort,       // fewer bytes than one chunk header
    kNotMeshFile,        // the top chunk is not the 3DS main chunk
    kFileLength,         // the top chunk's length differs from the file size
    kChunkLength,        // a length below the header size or past the parent
    kTrailingBytes,      // bytes after the last child that form no chunk
    kPayloadShort,       // a fixed payload or count x element size past the chunk
    kBadString,          // no terminator inside the chunk, or too long
    kFaceIndex,          // a face refers to a point that does not exist
    kMaterialFaceIndex,  // a material group refers to a face that does not exist
    kKeyCount,           // negative, over the limits, or more than the chunk holds
    kNotFinite,          // NaN or infinity where a coordinate or key is read
    kTooManyItems,       // objects, materials, nodes or views over their limit
    kTooLarge,           // more faces or points than kMaxFileFaces / kMaxFilePoints
    kRepeatedTrack,      // a second morph track with keys in one node
    kNodeCycle,          // keyframer nodes lib3ds would not link into a tree
    kNodeDepth,          // a keyframer tree deeper than kMaxNodeDepth
};

// The outcome: the first fault found, the file offset of the chunk it was found
// in (or of the offending value) and that chunk's identifier.
struct ChunkCheck {
    ChunkFault fault = ChunkFault::kNone;
    uint32_t offset = 0;
    uint16_t chunk = 0;

    bool Ok() const { return fault == ChunkFault::kNone; }
};

// The order of things in the file, which lib3ds does not keep: it sorts mesh
// objects and the keyframer nodes of each parent by name.
struct ChunkInventory {
    std::vector<std::string> meshNames;  // the name of every mesh object, in file order
    std::vector<uint16_t> nodeIds;       // the identifier of every keyframer node, in file order
};

// Checks the image; fills the inventory, when given, as far as the walk got.
ChunkCheck ValidateChunkTree(const uint8_t* data, size_t size, ChunkInventory* inventory = nullptr);

// A short English name of the fault, for diagnostics and test output.
const char* ChunkFaultName(ChunkFault fault);
