#pragma once

// Working arrays of the mapping engine that live from one rebuild to the
// next. A gizmo drag rebuilds a layer at every mouse move; fresh arrays of a
// million-face model would cost a page fault per 4 KB every time, more than
// the work itself. Each slot is one array per thread, grown as needed and
// never shrunk while the program runs.

#include <cstddef>
#include <vector>

#include "kernel/TriMesh.h"

class UVMesh;

enum class ScratchSlot {
    kCorners,
    kVertexUV,
    kVertexUV2,
    kGroupSize,
    kFirst,
    kSecond,
    kStart,
    kFirstCorner,
    kSecondCorner,
    kChunkCorners,
    kUsed,
    kCount
};

// An array of at least n elements of T in the slot; its contents are
// whatever the last user left there.
template <class T>
T* Scratch(ScratchSlot slot, size_t n) {
    thread_local std::vector<T> arrays[static_cast<size_t>(ScratchSlot::kCount)];
    std::vector<T>& a = arrays[static_cast<size_t>(slot)];
    if (a.size() < n) a.resize(n);
    return a.data();
}

// The arrays of layer UV meshes that rebuilds dropped, kept for the next
// build: beyond the allocator's own reuse limit (32 MB, 2.7M faces) every
// fresh array comes from the kernel and is faulted in page by page, which
// made rebuilds of large models cost several times more per face. A few
// blocks are kept at most; the oldest is released first.

// Deletes the mesh, keeping its arrays for MeshAllocRecycled.
void RecycleUVMeshArrays(UVMesh* uvs);

// A kept block of at least n * sizeof(T) bytes (and not much more), or a
// fresh MeshAlloc<T>(n); either is released with MeshFree.
void* TakeRecycledBlock(size_t bytes);
template <class T>
T* MeshAllocRecycled(size_t n) {
    if (void* block = TakeRecycledBlock(n * sizeof(T))) return static_cast<T*>(block);
    return MeshAlloc<T>(n);
}
