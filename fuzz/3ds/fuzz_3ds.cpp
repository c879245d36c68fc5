// Validation, lib3ds load and conversion of untrusted bytes as a 3DS file.
// Whatever the chunk check accepts must load in lib3ds and convert without a
// memory error, a leak or a hang.
//
// An input that starts with the 3DS main chunk's magic is taken as the file
// itself; any other input drives the grammar generator (Generator3ds.h).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/3ds/Generator3ds.h"
#include "plugins/3ds/ChunkValidator.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Import3ds.h"

namespace {

void Check(const uint8_t* data, size_t size) {
    ChunkInventory order;
    if (!ValidateChunkTree(data, size, &order).Ok()) {
        return;
    }
    Database3ds db = ReadDatabase(data, size);
    if (!db) {
        // lib3ds refused an image the check accepted: the check missed a rule
        // (and lib3ds's chunk-level state is now off for later loads).
        __builtin_trap();
    }
    try {
        const Import3dsResult model = BuildModel3ds(db.get(), true, &order);
        const TriMesh* mesh = model.object ? model.object->mesh : nullptr;
        if (!mesh || !mesh->CheckMesh()) {
            __builtin_trap();
        }
        if (model.uvs && (model.uvs->numTFaces != mesh->numFaces || !model.uvs->CheckMesh())) {
            __builtin_trap();
        }
        for (const LayerImportInfo& layer : model.layers) {
            if (layer.faces.GetSize() != mesh->numFaces) {
                __builtin_trap();
            }
        }
    } catch (Error3ds) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size >= 2 && data[0] == 0x4D && data[1] == 0x4D) {
        Check(data, size);
        return 0;
    }
    const std::vector<uint8_t> file = Generate3ds(data, size);
    Check(file.data(), file.size());
    return 0;
}
