#include "mapping/LayerUVMesh.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kernel/ParallelFor.h"
#include "mapping/Scratch.h"

namespace {

struct MeshArrays {
    Point2f* tVerts = nullptr;
    TriFace* tFaces = nullptr;
    ~MeshArrays() {
        MeshFree(tVerts);
        MeshFree(tFaces);
    }
};

// The further coordinates of vertices, keyed by (vertex, u, v). Equal keys
// are those whose coordinates compare equal, so -0 and +0 hash alike.
class ExtraTable {
  public:
    struct Entry {
        uint32_t vertex;
        uint32_t offset;
        Point2f uv;
    };

    // The offset of uv in vertex k's group; a new coordinate gets offset
    // groupSize, and groupSize grows by one.
    uint32_t FindOrAdd(uint32_t k, const Point2f& uv, uint32_t& groupSize) {
        // A NaN coordinate equals nothing, so it is never looked up: hashing
        // it would pile every NaN corner of a vertex into one probe chain.
        if (uv.x != uv.x || uv.y != uv.y) {
            entries_.push_back(Entry{k, groupSize, uv});
            return groupSize++;
        }
        if (entries_.size() * 2 >= slots_.size()) Grow();
        const size_t mask = slots_.size() - 1;
        for (size_t i = Hash(k, uv) & mask;; i = (i + 1) & mask) {
            uint32_t s = slots_[i];
            if (s == 0) {
                entries_.push_back(Entry{k, groupSize, uv});
                slots_[i] = static_cast<uint32_t>(entries_.size());
                return groupSize++;
            }
            const Entry& e = entries_[s - 1];
            if (e.vertex == k && e.uv.x == uv.x && e.uv.y == uv.y) return e.offset;
        }
    }

    const std::vector<Entry>& Entries() const { return entries_; }

  private:
    static size_t Hash(uint32_t k, const Point2f& uv) {
        uint64_t h = k * 0x9E3779B97F4A7C15ull;
        h ^= std::bit_cast<uint32_t>(uv.x + 0.0f) * 0xC2B2AE3D27D4EB4Full;
        h ^= (h >> 29) ^ (std::bit_cast<uint32_t>(uv.y + 0.0f) * 0x165667B19E3779F9ull);
        h ^= h >> 32;
        return static_cast<size_t>(h);
    }

    void Grow() {
        std::vector<uint32_t> old;
        old.swap(slots_);
        slots_.assign(old.empty() ? 64 : old.size() * 2, 0u);
        const size_t mask = slots_.size() - 1;
        for (uint32_t s : old) {
            if (s == 0) continue;
            const Entry& e = entries_[s - 1];
            size_t i = Hash(e.vertex, e.uv) & mask;
            while (slots_[i] != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    std::vector<uint32_t> slots_;
    std::vector<Entry> entries_;
};

bool AnyNaN(const Point2f* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (p[i].x != p[i].x || p[i].y != p[i].y) return true;
    return false;
}

// Every corner maps through its vertex alone: one texture vertex per model
// vertex and texture faces equal to the model's faces. This is what the
// general build gives for such coordinates, without its bookkeeping.
UVMesh* BuildPerVertex(const TriMesh& mesh, Point2f* vertexUVs) {
    const uint32_t nv = mesh.numVerts, nf = mesh.numFaces;
    MeshArrays a;
    a.tFaces = MeshAllocRecycled<TriFace>(nf);
    // The faces are copied on the pool, so that a fresh array's pages are
    // faulted in by every thread at once. Threads that mark a shared vertex
    // store the same 1.
    std::vector<uint8_t> used(nv, 0);
    ParallelFor(nf, 65536, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) {
            const TriFace& t = mesh.faces[f];
            a.tFaces[f] = t;
            for (int c = 0; c < 3; ++c)
                std::atomic_ref<uint8_t>(used[t.v[c]]).store(1, std::memory_order_relaxed);
        }
    });
    for (uint32_t k = 0; k < nv; ++k)
        if (!used[k]) vertexUVs[k] = Point2f(0.0f, 0.0f);
    UVMesh* result = new UVMesh(nv, vertexUVs, nf, a.tFaces);
    a.tFaces = nullptr;
    return result;
}

}  // namespace

namespace {

// Builds the layer UV mesh from the corners of the faces, which come block
// by block from source(first, count, out) so that they never occupy more
// than one block's memory.
template <class Source>
UVMesh* BuildFromBlocks(const TriMesh& mesh, uint32_t blockFaces, Source&& source) {
    const uint32_t nv = mesh.numVerts, nf = mesh.numFaces;
    const TriFace* faces = mesh.faces;
    MeshArrays a;
    a.tFaces = MeshAllocRecycled<TriFace>(nf);

    // Pass 1: the group of every vertex, and each corner's offset in it
    // (kept in the texture face table until the groups' starts are known).
    // The first two coordinates of a vertex are kept beside it: a seam gives
    // a vertex two, and only rarer vertices need the table.
    uint32_t* groupSize = Scratch<uint32_t>(ScratchSlot::kGroupSize, nv);
    Point2f* first = Scratch<Point2f>(ScratchSlot::kFirst, nv);
    Point2f* second = Scratch<Point2f>(ScratchSlot::kSecond, nv);
    std::fill(groupSize, groupSize + nv, 0u);
    ExtraTable extras;
    for (uint32_t block = 0; block < nf; block += blockFaces) {
        const uint32_t count = std::min(blockFaces, nf - block);
        const Point2f* corners = source(block, count);
        for (uint32_t f = block; f < block + count; ++f) {
            const Point2f* uv = corners + 3 * size_t(f - block);
            for (int c = 0; c < 3; ++c) {
                const uint32_t k = faces[f].v[c];
                const Point2f p = uv[c];
                uint32_t offset = 0;
                const uint32_t size = groupSize[k];
                if (size == 0) {
                    groupSize[k] = 1;
                    first[k] = p;
                } else if (first[k].x == p.x && first[k].y == p.y) {
                    offset = 0;
                } else if (size == 1) {
                    groupSize[k] = 2;
                    second[k] = p;
                    offset = 1;
                } else if (second[k].x == p.x && second[k].y == p.y) {
                    offset = 1;
                } else {
                    offset = extras.FindOrAdd(k, p, groupSize[k]);
                }
                a.tFaces[f].v[c] = offset;
            }
        }
    }

    // Pass 2: group starts, texture vertices and final indices.
    uint32_t* start = Scratch<uint32_t>(ScratchSlot::kStart, nv);
    uint64_t total = 0;
    for (uint32_t k = 0; k < nv; ++k) {
        start[k] = static_cast<uint32_t>(total);
        total += groupSize[k] != 0 ? groupSize[k] : 1;
        if (total > UINT32_MAX) throw std::bad_alloc();
    }
    a.tVerts = MeshAllocRecycled<Point2f>(static_cast<size_t>(total));
    for (uint32_t k = 0; k < nv; ++k) {
        a.tVerts[start[k]] = groupSize[k] != 0 ? first[k] : Point2f(0.0f, 0.0f);
        if (groupSize[k] >= 2) a.tVerts[start[k] + 1] = second[k];
    }
    for (const ExtraTable::Entry& e : extras.Entries()) a.tVerts[start[e.vertex] + e.offset] = e.uv;
    ParallelFor(nf, 32768, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f)
            for (int c = 0; c < 3; ++c) a.tFaces[f].v[c] += start[faces[f].v[c]];
    });

    UVMesh* result = new UVMesh(static_cast<uint32_t>(total), a.tVerts, nf, a.tFaces);
    a.tVerts = nullptr;
    a.tFaces = nullptr;
    return result;
}

}  // namespace

UVMesh* BuildUVMeshFromCorners(const TriMesh& mesh, const Point2f* corners) {
    const uint32_t all = mesh.numFaces != 0 ? mesh.numFaces : 1;
    return BuildFromBlocks(mesh, all, [&](uint32_t block, uint32_t) { return corners + 3 * size_t(block); });
}

UVMesh* BuildLayerUVMesh(const TriMesh& mesh, const Mapper& mapper) {
    if (mapper.MapsPerVertex()) {
        Point2f* vertexUVs = MeshAllocRecycled<Point2f>(mesh.numVerts);
        try {
            mapper.MapVertices(mesh, vertexUVs);
            if (!AnyNaN(vertexUVs, mesh.numVerts)) return BuildPerVertex(mesh, vertexUVs);
        } catch (...) {
            MeshFree(vertexUVs);
            throw;
        }
        MeshFree(vertexUVs);
    }
    // Blocks of corners small enough to stay in the processor's caches, and
    // large enough to give every worker thread a few chunks.
    const uint32_t blockFaces = std::max<uint32_t>(32768, GetWorkerThreadCount() * 32768);
    std::unique_ptr<Mapper::FaceBatch> batch = mapper.BeginFaces(mesh);
    Point2f* corners =
        Scratch<Point2f>(ScratchSlot::kCorners, 3 * size_t(std::min(blockFaces, mesh.numFaces)));
    return BuildFromBlocks(mesh, blockFaces, [&](uint32_t block, uint32_t count) {
        batch->Map(block, count, corners);
        return static_cast<const Point2f*>(corners);
    });
}
