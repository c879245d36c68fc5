/*
 * Keeps up to four large array blocks in one pool shared by all threads under a mutex. Dropping a
 * mesh puts its arrays in, and a later request takes a fitting block out or gets null. A block
 * leaves the pool before it is handed over or freed.
 */
#include "mapping/Scratch.h"

#include <mutex>

#include "kernel/UVMesh.h"

namespace {

struct Block {
    void* data;
    // Size in use, not capacity: a 5 MB block reused for 4 MB returns as 4 MB.
    size_t bytes;
};

constexpr size_t kMaxBlocks = 4;
// Smaller arrays are left to the allocator, which reuses them itself.
constexpr size_t kMinBytes = size_t{1} << 20;

std::mutex gMutex;
std::vector<Block> gBlocks;  // oldest first

void Keep(void* data, size_t bytes) {
    if (data == nullptr) return;
    if (bytes < kMinBytes) {
        MeshFree(data);
        return;
    }
    // Freed after the lock ends, so other threads don't wait for it.
    void* released = nullptr;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (gBlocks.size() == kMaxBlocks) {
            released = gBlocks.front().data;
            gBlocks.erase(gBlocks.begin());
        }
        gBlocks.push_back(Block{data, bytes});
    }
    MeshFree(released);
}

}  // namespace

void RecycleUVMeshArrays(UVMesh* uvs) {
    if (uvs == nullptr) return;
    Keep(uvs->tVerts, uvs->numTVerts * sizeof(Point2f));
    Keep(uvs->tFaces, uvs->numTFaces * sizeof(TriFace));
    uvs->tVerts = nullptr;
    uvs->tFaces = nullptr;
    uvs->numTVerts = uvs->numTFaces = 0;
    delete uvs;
}

void* TakeRecycledBlock(size_t bytes) {
    if (bytes < kMinBytes) return nullptr;
    std::lock_guard<std::mutex> lock(gMutex);
    // The smallest block that holds the request without wasting more than a
    // quarter of itself.
    size_t best = gBlocks.size();
    for (size_t i = 0; i < gBlocks.size(); ++i) {
        const size_t have = gBlocks[i].bytes;
        // For 4 MB, a 5 MB block fits (1 spare, limit 1.25) but 6 MB doesn't (2 spare, limit 1.5).
        // Testing have >= bytes first keeps the unsigned difference from wrapping.
        if (have >= bytes && have - bytes <= have / 4 &&
            (best == gBlocks.size() || have < gBlocks[best].bytes))
            best = i;
    }
    if (best == gBlocks.size()) return nullptr;
    void* data = gBlocks[best].data;
    gBlocks.erase(gBlocks.begin() + static_cast<std::ptrdiff_t>(best));
    return data;
}
