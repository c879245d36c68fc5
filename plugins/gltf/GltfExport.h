#pragma once

// Export of the project's model with its layers as glTF 2.0: a .glb (one
// file, images inside) or, when the file name ends in ".gltf", a .gltf text
// with its buffer in a .bin file and its images copied beside it.
//
// One glTF node per node of the model's hierarchy, with the node's transform
// as translation, rotation and scale and its mesh in the node's own frame;
// one primitive per material used by the node's faces. Each face takes the
// material of the last layer that affects it (the base colour texture is the
// layer's image, wrapped as the layer tiles, its opacity the alpha of the base
// colour factor); faces of no layer take a plain material of the model colour.
// Texture coordinates come from the face's layer.
//
// Overlapping layers are asked about first (OK/Cancel) as the other
// exporters ask. Images that are not PNG or JPEG files, or that cannot be
// read, are left out and listed in a message after the export. Every file is
// written atomically; failures throw FException.

#include "plugin/PluginInterface.h"

namespace gltfplug {

void ExportGltf(const ModelExportInfo& info);

}  // namespace gltfplug
