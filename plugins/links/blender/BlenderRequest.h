#pragma once

// The request file the Blender add-on writes before it sends
// [texturize("<path>")]: the selected meshes as loop triangles with their
// positions, the active UV map, names and object transforms. The byte layout
// is documented in docs/blender-link.md; all numbers are little-endian.
//
// The file is outside input. ReadBlenderRequest checks every count against
// the bytes that remain before anything is allocated, every index against
// its array, every float for finiteness, and the caps below; any violation
// throws BlenderRequestError with a sentence for the user and builds nothing.
//
// The result is one mesh in the program's frame (Y up): Blender's world
// position (x, y, z) becomes (x, z, -y). Meshes follow each other in file
// order, each a contiguous run of vertices and faces. Texture coordinates:
// one texture vertex per Blender loop; a mesh sent without a UV map gets a
// single (0, 0) texture vertex for all its corners, and when no mesh has a
// UV map there is no UVMesh at all.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

class GeomObject;

inline constexpr char kRequestMagic[4] = {'O', 'V', 'B', 'R'};
inline constexpr uint32_t kRequestVersion = 1;

struct BlenderRequestLimits {
    uint32_t maxMeshes = 4096;
    uint32_t maxNameBytes = 1024;
    // Totals over all meshes.
    uint64_t maxFaces = 1u << 26;
    uint64_t maxVerts = 1u << 26;
    uint64_t maxLoops = 3u << 26;
};

struct BlenderRequestError {
    std::string message;
};

struct BlenderRequestMesh {
    std::string name;
    std::string uvName;  // empty: the mesh came without a UV map
    uint32_t firstFace = 0, faceCount = 0;
    uint32_t firstVert = 0, vertCount = 0;
};

struct BlenderRequest {
    std::vector<BlenderRequestMesh> meshes;
    std::unique_ptr<TriMesh> mesh;
    std::unique_ptr<UVMesh> uvs;  // null when no mesh has a UV map

    // The model the program takes: a TriObject for one mesh, a HierObject
    // with one named node per mesh (in file order) for several. Moves the
    // mesh into it.
    GeomObject* TakeModel();
};

// Parses a whole request held in memory.
BlenderRequest ReadBlenderRequest(const uint8_t* data, size_t size,
                                  const BlenderRequestLimits& limits = BlenderRequestLimits());
// Reads the file; file errors become BlenderRequestError too.
BlenderRequest ReadBlenderRequestFile(const std::string& path,
                                      const BlenderRequestLimits& limits = BlenderRequestLimits());
