/*
 * Manages a texture mesh that owns two heap arrays: texture vertices and the triangles that index
 * them. The setters free the array being replaced and store the new pointer together with its
 * count. Saving writes each count ahead of its array; loading reads them back in that order and
 * ends with CheckMesh, so an out-of-range index is refused. Code that changes a public count or
 * pointer has to keep the two matched.
 */
#include "kernel/UVMesh.h"

#include <bit>
#include <cstring>
#include <new>

#include "kernel/FStream.h"
#include "kernel/StreamIO.h"

using namespace streamio;

static_assert(std::endian::native == std::endian::little,
              "the persistent forms are written as stored in memory");
// Elements are stored byte for byte, so padding or a wider index type would silently change the
// persistent form.
static_assert(sizeof(Point2f) == 8 && sizeof(TriFace) == 12, "persistent element sizes");

namespace {

template <class T>
T* Resized(T* old, uint32_t oldCount, uint32_t count, uint8_t keep) {
    // Allocating before the caller frees its old array means a std::bad_alloc leaves the mesh as
    // it was. Growing from 3 to 5 with keep copies 3 elements and leaves 2 unfilled.
    T* fresh = MeshAlloc<T>(count);
    uint32_t n = oldCount < count ? oldCount : count;
    if (keep != 0 && old != nullptr && n != 0) {
        std::memcpy(static_cast<void*>(fresh), old, size_t(n) * sizeof(T));
    }
    return fresh;
}

template <class T>
T* Copy(const T* src, uint32_t n) {
    if (src == nullptr || n == 0) return nullptr;
    T* dst = MeshAlloc<T>(n);
    std::memcpy(static_cast<void*>(dst), src, size_t(n) * sizeof(T));
    return dst;
}

// Writes a large array in blocks, since a block count is 32 bits.
void WriteArray(FStream& s, const void* data, uint64_t bytes) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    constexpr uint64_t kChunk = uint64_t(1) << 30;
    while (bytes > 0) {
        uint32_t n = static_cast<uint32_t>(bytes < kChunk ? bytes : kChunk);
        s.WriteBlock(p, n);
        p += n;
        bytes -= n;
    }
}

// An array of count elements of elemSize bytes, read in one block. The count
// is checked against what the stream still holds before allocating.
template <class T>
T* ReadArray(FStream& s, uint32_t count) {
    if (count == 0) return nullptr;
    int64_t left = int64_t(s.GetLength()) - int64_t(s.GetPos());
    uint64_t bytes = uint64_t(count) * sizeof(T);
    if (left < 0 || bytes > uint64_t(left)) throw FException(FException::kUnexpectedEOF);
    T* a = nullptr;
    try {
        a = MeshAlloc<T>(count);
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    try {
        s.ReadBlock(a, static_cast<uint32_t>(bytes));
    } catch (...) {
        // The mesh does not own this array yet, so a failed read has to free it here.
        MeshFree(a);
        throw;
    }
    return a;
}

}  // namespace

UVMesh::UVMesh() : numTVerts(0), numTFaces(0), tVerts(nullptr), tFaces(nullptr) {}

UVMesh::UVMesh(uint32_t nv, Point2f* tv, uint32_t nf, TriFace* tf)
    : numTVerts(nv), numTFaces(nf), tVerts(tv), tFaces(tf) {}

UVMesh::UVMesh(const UVMesh& o)
    : numTVerts(o.numTVerts), numTFaces(o.numTFaces), tVerts(nullptr), tFaces(nullptr) {
    tVerts = Copy(o.tVerts, numTVerts);
    try {
        tFaces = Copy(o.tFaces, numTFaces);
    } catch (...) {
        // No destructor runs for an object whose constructor threw, so the first array is freed
        // here.
        MeshFree(tVerts);
        throw;
    }
}

UVMesh::~UVMesh() {
    Release();
}

void UVMesh::Release() {
    MeshFree(tVerts);
    MeshFree(tFaces);
    tVerts = nullptr;
    tFaces = nullptr;
    numTVerts = 0;
    numTFaces = 0;
}

bool UVMesh::CheckMesh() const {
    // Checked first because the loop reads tFaces. With 4 texture vertices, index 3 passes and 4
    // fails.
    if (numTFaces != 0 && tFaces == nullptr) return false;
    if (numTVerts != 0 && tVerts == nullptr) return false;
    for (uint32_t i = 0; i < numTFaces; ++i) {
        const TriFace& f = tFaces[i];
        if (f.v[0] >= numTVerts || f.v[1] >= numTVerts || f.v[2] >= numTVerts) return false;
    }
    return true;
}

void UVMesh::SetNumTVerts(uint32_t count, uint8_t keep) {
    if (count == numTVerts) return;
    Point2f* fresh = Resized(tVerts, numTVerts, count, keep);
    MeshFree(tVerts);
    tVerts = fresh;
    numTVerts = count;
}

void UVMesh::SetNumTFaces(uint32_t count, uint8_t keep) {
    if (count == numTFaces) return;
    TriFace* fresh = Resized(tFaces, numTFaces, count, keep);
    MeshFree(tFaces);
    tFaces = fresh;
    numTFaces = count;
}

void UVMesh::SetTVerts(uint32_t count, Point2f* array) {
    // Handing back the array already held only changes the count; freeing it would leave tVerts
    // dangling.
    if (array != tVerts) MeshFree(tVerts);
    tVerts = array;
    numTVerts = count;
}

void UVMesh::SetTFaces(uint32_t count, TriFace* array) {
    if (array != tFaces) MeshFree(tFaces);
    tFaces = array;
    numTFaces = count;
}

void UVMesh::SaveOn(FStream& stream) const {
    WriteU32(stream, numTVerts);
    if (numTVerts != 0) WriteArray(stream, tVerts, uint64_t(numTVerts) * sizeof(Point2f));
    WriteU32(stream, numTFaces);
    if (numTFaces != 0) WriteArray(stream, tFaces, uint64_t(numTFaces) * sizeof(TriFace));
}

void UVMesh::RestoreFrom(FStream& stream) {
    Release();
    uint32_t nv = ReadU32(stream);
    tVerts = ReadArray<Point2f>(stream, nv);
    // Stored only once the array has arrived, so a throw from ReadArray leaves this pair at null
    // and 0, as Release set it.
    numTVerts = nv;
    uint32_t nf = ReadU32(stream);
    tFaces = ReadArray<TriFace>(stream, nf);
    numTFaces = nf;
    if (!CheckMesh()) {
        Release();
        throw FException(FException::kBadFileFormat);
    }
}
