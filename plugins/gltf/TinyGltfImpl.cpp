// tinygltf's implementation, built once into the plug-in. Every unit that
// includes tiny_gltf.h sees the same configuration (CMakeLists.txt): no image
// decoder or writer and no external images, so images stay encoded for the
// program's image readers (GltfReader.cpp); the file-system callbacks are
// always replaced (GltfFiles.cpp).
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
