// Validation, lib3ds load and conversion of arbitrary bytes as a 3DS file.
// Whatever the chunk check accepts must load in lib3ds and convert without a
// memory error, a leak or a hang.

#include <cstddef>
#include <cstdint>

#include "plugins/3ds/ChunkValidator.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Import3ds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ChunkInventory order;
    if (!ValidateChunkTree(data, size, &order).Ok()) {
        return 0;
    }
    Database3ds db = ReadDatabase(data, size);
    if (!db) {
        // lib3ds refused an image the check accepted: the check missed a rule
        // (and lib3ds's chunk-level state is now off for later loads).
        __builtin_trap();
    }
    try {
        const Import3dsResult model = BuildModel3ds(db.get(), true, &order);
        if (!model.object || !model.object->mesh || !model.object->mesh->CheckMesh()) {
            __builtin_trap();
        }
        if (model.uvs && (model.uvs->numTFaces != model.object->mesh->numFaces || !model.uvs->CheckMesh())) {
            __builtin_trap();
        }
    } catch (Error3ds) {
    }
    return 0;
}
