#pragma once

// Reading a glTF 2.0 model (.gltf text or .glb binary) into the system's
// model: every triangle primitive of the default scene in one TriMesh (in
// scene space), the node tree as the HierObject's tree with each node's
// transform and name, TEXCOORD_0 as the UVMesh, and - when asked - one layer
// suggestion per material with a base-colour texture.
//
// The file is outside input. Before tinygltf sees it, the binary container
// is checked (header, chunk lengths inside the file) and the JSON is checked
// for size and nesting depth; tinygltf then reads buffers only through
// FileAccess (the model's folder, regular files, size caps), never reads an
// external image and never decodes one. Everything the conversion uses is
// checked again: accessor ranges against their buffer views and buffers,
// sparse parts, index values against the vertex count, finite positions and
// transforms, the node graph (indices, one parent per node, cycles, depth),
// which is walked without recursion. Any fault throws GltfError with the
// message for the user; nothing read so far is kept.
//
// Embedded images of suggested layers are written beside the model
// (WriteNewFile: a name made from the material's, never replacing a file);
// a folder that cannot be written leaves the layer without a texture and
// says so among the warnings.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"

namespace gltfplug {

struct ReadLimits {
    size_t maxJsonBytes = size_t{256} << 20;
    int maxJsonDepth = 64;
    uint32_t maxNodeDepth = 256;
    uint64_t maxFileBytes = uint64_t{1} << 30;   // one external buffer
    uint64_t maxTotalBytes = uint64_t{1} << 31;  // all external buffers
    uint64_t maxVerts = uint64_t{1} << 27;       // after instancing
    uint64_t maxFaces = uint64_t{1} << 28;
    uint64_t maxImagePixels = 16384ull * 16384ull;  // what the image readers take
};

// The user's message, ready to show.
struct GltfError {
    std::string message;
};

struct GltfImport {
    std::unique_ptr<HierObject> object;
    std::unique_ptr<UVMesh> uvs;  // null when no primitive has TEXCOORD_0
    std::vector<LayerImportInfo> layers;
    std::vector<std::string> warnings;
};

// Whether the bytes are a binary glTF (the "glTF" magic) or a JSON object
// that names an "asset" member.
bool LooksLikeGltf(const unsigned char* data, size_t size);

// Reads the file's bytes; path gives the folder that URIs are resolved in
// and that embedded images are written to. Throws GltfError; std::bad_alloc
// passes through.
GltfImport ReadGltf(const std::string& path, const unsigned char* data, size_t size, bool wantLayers,
                    const ReadLimits& limits = ReadLimits());

}  // namespace gltfplug
