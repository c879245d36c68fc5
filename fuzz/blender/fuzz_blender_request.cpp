// Fuzzes the Blender link's request reader with small caps, so that large
// counts are reached quickly. Whatever it accepts must be a consistent model
// whose runs cover the mesh exactly.

#include <cstdint>
#include <cstdlib>

#include "kernel/GeomObject.h"
#include "plugins/links/blender/BlenderRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BlenderRequestLimits limits;
    limits.maxMeshes = 64;
    limits.maxNameBytes = 64;
    limits.maxFaces = limits.maxVerts = 1 << 16;
    limits.maxLoops = 3 << 16;
    try {
        BlenderRequest r = ReadBlenderRequest(data, size, limits);
        if (!r.mesh || !r.mesh->CheckMesh()) std::abort();
        if (r.uvs && (!r.uvs->CheckMesh() || r.uvs->numTFaces != r.mesh->numFaces)) std::abort();
        uint32_t faces = 0, verts = 0;
        for (const BlenderRequestMesh& m : r.meshes) {
            if (m.firstFace != faces || m.firstVert != verts || m.faceCount == 0) std::abort();
            faces += m.faceCount;
            verts += m.vertCount;
        }
        if (faces != r.mesh->numFaces || verts != r.mesh->numVerts) std::abort();
        delete r.TakeModel();
    } catch (const BlenderRequestError&) {
    }
    return 0;
}
