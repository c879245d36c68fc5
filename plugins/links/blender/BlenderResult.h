#pragma once

// What the Blender link hands back: a JSON manifest beside the request and a
// binary side file of per-face texture coordinates that the manifest points
// into. The side file comes first, renamed into place once complete; then
// the manifest through AtomicFile. So a manifest that exists always
// describes a complete side file, and a failed write leaves no half-written
// file behind. The layout
// is documented in docs/blender-link.md.
//
// Side file: for each array, numFaces records of six little-endian floats
// (u0 v0 u1 v1 u2 v2, the corners of model face i in order), and for a layer
// that does not affect every face, numFaces bytes (1 affected, 0 not).

#include <cstdint>
#include <string>
#include <vector>

#include "plugins/links/blender/BlenderRequest.h"

struct LinkLayerData;

// The request a link is serving: where it came from and how its faces split
// into Blender's meshes.
struct LinkedRequest {
    std::string folder;  // the request's folder, no trailing "/"
    std::string stem;    // the request's file name without its extension
    std::vector<BlenderRequestMesh> meshes;
    uint32_t numFaces = 0;

    std::string ManifestPath() const { return folder + "/" + stem + ".result.json"; }
    std::string SideName() const { return stem + ".result.bin"; }
    std::string SidePath() const { return folder + "/" + SideName(); }
};

// False with a reason when a layer's coordinates do not cover the model's
// faces or a file cannot be written; nothing is left behind then.
bool WriteLayerResult(const LinkedRequest& request, uint32_t numLayers, const LinkLayerData* layers,
                      std::string& why);
// One map for the whole model (files.size() == 1) or one per mesh in request
// order. uvs null: the model's own coordinates, which are Blender's UV maps
// the request carried, so no coordinates are written.
bool WriteMapResult(const LinkedRequest& request, const UVMesh* uvs, const std::vector<std::string>& files,
                    std::string& why);

// JSON string literal of UTF-8 text (invalid bytes become U+FFFD).
std::string JsonQuote(const std::string& text);
