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
    uint8_t* used = Scratch<uint8_t>(ScratchSlot::kUsed, nv);
    ParallelFor(nv, 65536, [&](uint32_t begin, uint32_t end) { std::fill(used + begin, used + end, 0); });
    ParallelFor(nf, 65536, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) {
            const TriFace& t = mesh.faces[f];
            a.tFaces[f] = t;
            for (int c = 0; c < 3; ++c)
                std::atomic_ref<uint8_t>(used[t.v[c]]).store(1, std::memory_order_relaxed);
        }
    });
    ParallelFor(nv, 65536, [&](uint32_t begin, uint32_t end) {
        for (uint32_t k = begin; k < end; ++k)
            if (!used[k]) vertexUVs[k] = Point2f(0.0f, 0.0f);
    });
    UVMesh* result = new UVMesh(nv, vertexUVs, nf, a.tFaces);
    a.tFaces = nullptr;
    return result;
}

}  // namespace

namespace {

// The grouping of the corners: for every vertex its group size and first
// two coordinates, the further ones in extras, and for every corner its
// offset in its vertex's group (kept in the texture face table until the
// groups' starts are known). The first two coordinates of a vertex are kept
// beside it: a seam gives a vertex two, and only rarer vertices need the
// table.
struct Groups {
    uint32_t* size;
    Point2f* first;
    Point2f* second;
    ExtraTable extras;
};

// One corner of the serial grouping, in face order.
inline uint32_t GroupCorner(Groups& g, uint32_t k, const Point2f& p) {
    const uint32_t size = g.size[k];
    if (size == 0) {
        g.size[k] = 1;
        g.first[k] = p;
        return 0;
    }
    if (g.first[k].x == p.x && g.first[k].y == p.y) return 0;
    if (size == 1) {
        g.size[k] = 2;
        g.second[k] = p;
        return 1;
    }
    if (g.second[k].x == p.x && g.second[k].y == p.y) return 1;
    return g.extras.FindOrAdd(k, p, g.size[k]);
}

// The grouping on the worker pool, with the very results of the serial one.
// A vertex's first coordinate is that of its first corner in face order (the
// lowest corner number 3 f + c), its second that of its first corner that
// differs from the first: both corners are found with an atomic minimum,
// then their coordinates are compared. Corners that match neither go to the
// table in face order on the calling thread.
//
// The faces are taken in chunks; a chunk's corners are mapped by the thread
// that groups them, into its own buffer, so they never leave its cache and
// the whole mesh takes a handful of passes whatever its size.
class PoolGrouping {
  public:
    static constexpr uint32_t kChunkFaces = 16384;
    static constexpr uint32_t kNone = UINT32_MAX;
    // Entries of a chunk's list kept for the next build (larger lists, as a
    // seam on every face gives, are released after the build).
    static constexpr size_t kKeptEntries = kChunkFaces / 2;

    // source(first, count, buffer) gives the corners of faces first ..
    // first + count - 1, in buffer or elsewhere.
    template <class Source>
    PoolGrouping(const TriMesh& mesh, Groups& g, TriFace* offsets, Source&& source)
        : faces_(mesh.faces),
          numFaces_(mesh.numFaces),
          g_(g),
          offsets_(offsets),
          others_(Kept().others),
          pending_(Kept().pending) {
        const uint32_t nv = mesh.numVerts;
        const uint32_t chunks = (numFaces_ + kChunkFaces - 1) / kChunkFaces;
        firstCorner_ = Scratch<uint32_t>(ScratchSlot::kFirstCorner, nv);
        secondCorner_ = Scratch<uint32_t>(ScratchSlot::kSecondCorner, nv);
        ParallelFor(nv, 65536, [&](uint32_t begin, uint32_t end) {
            std::fill(g.size + begin, g.size + end, 0u);
            std::fill(firstCorner_ + begin, firstCorner_ + end, kNone);
            std::fill(secondCorner_ + begin, secondCorner_ + end, kNone);
        });
        EachChunk([&](uint32_t, uint32_t f0, uint32_t f1) {
            for (uint32_t f = f0; f < f1; ++f)
                for (uint32_t c = 0; c < 3; ++c) LowerTo(firstCorner_[faces_[f].v[c]], 3 * f + c);
        });

        // First coordinates, and corners that match their vertex's first
        // coordinate, found in the same chunk; corners whose first corner
        // lies in an earlier chunk (which another thread may be storing)
        // wait for the next pass, in a list or, when the list would grow
        // past a sixth of the chunk's corners, marked in place for the chunk
        // to be mapped again.
        for (std::vector<std::vector<Other>>* lists : {&others_, &pending_}) {
            lists->resize(chunks);
            for (std::vector<Other>& list : *lists) list.clear();
        }
        std::vector<uint8_t> remap(chunks, 0);
        EachChunk([&](uint32_t chunk, uint32_t f0, uint32_t f1) {
            const Point2f* corners = source(f0, f1 - f0, Buffer());
            const uint32_t chunkCorner = 3 * f0;
            std::vector<Other>& others = others_[chunk];
            std::vector<Other>& pending = pending_[chunk];
            for (uint32_t f = f0; f < f1; ++f)
                for (uint32_t c = 0; c < 3; ++c) {
                    const uint32_t k = faces_[f].v[c], corner = 3 * f + c, fc = firstCorner_[k];
                    const Point2f p = corners[corner - chunkCorner];
                    offsets_[f].v[c] = 0;
                    if (fc == corner) {
                        g_.first[k] = p;
                        g_.size[k] = 1;
                    } else if (fc >= chunkCorner) {
                        const Point2f first = corners[fc - chunkCorner];
                        if (!(first.x == p.x && first.y == p.y)) AddOther(others, corner, k, p);
                    } else if (!remap[chunk]) {
                        pending.push_back(Other{corner, k, p});
                        if (pending.size() > kKeptEntries) {
                            remap[chunk] = 1;
                            for (const Other& o : pending) offsets_[o.corner / 3].v[o.corner % 3] = kNone;
                            pending.clear();
                        }
                    } else {
                        offsets_[f].v[c] = kNone;
                    }
                }
        });
        EachChunk([&](uint32_t chunk, uint32_t f0, uint32_t f1) {
            std::vector<Other>& others = others_[chunk];
            for (const Other& o : pending_[chunk]) Compare(others, o.corner, o.vertex, o.uv);
            if (remap[chunk]) {
                const Point2f* corners = source(f0, f1 - f0, Buffer());
                for (uint32_t f = f0; f < f1; ++f)
                    for (uint32_t c = 0; c < 3; ++c)
                        if (offsets_[f].v[c] == kNone) {
                            offsets_[f].v[c] = 0;
                            Compare(others, 3 * f + c, faces_[f].v[c], corners[3 * (f - f0) + c]);
                        }
            }
        });
        bool anyOther = false;
        for (const std::vector<Other>& others : others_) anyOther = anyOther || !others.empty();
        if (!anyOther) return;

        // Second coordinates, then the corners that match them, then the
        // rest through the table in face order.
        ParallelFor(chunks, 1, [&](uint32_t c0, uint32_t c1) {
            for (uint32_t chunk = c0; chunk < c1; ++chunk)
                for (const Other& o : others_[chunk])
                    if (secondCorner_[o.vertex] == o.corner) {
                        g_.second[o.vertex] = o.uv;
                        g_.size[o.vertex] = 2;
                    }
        });
        ParallelFor(chunks, 1, [&](uint32_t c0, uint32_t c1) {
            for (uint32_t chunk = c0; chunk < c1; ++chunk) {
                std::vector<Other>& others = others_[chunk];
                size_t kept = 0;
                for (const Other& o : others) {
                    const Point2f& s = g_.second[o.vertex];
                    if (secondCorner_[o.vertex] == o.corner || (s.x == o.uv.x && s.y == o.uv.y))
                        offsets_[o.corner / 3].v[o.corner % 3] = 1;
                    else
                        others[kept++] = o;
                }
                others.resize(kept);
                std::sort(others.begin(), others.end(),
                          [](const Other& x, const Other& y) { return x.corner < y.corner; });
            }
        });
        for (const std::vector<Other>& extras : others_)
            for (const Other& o : extras)
                offsets_[o.corner / 3].v[o.corner % 3] =
                    g_.extras.FindOrAdd(o.vertex, o.uv, g_.size[o.vertex]);
    }

    ~PoolGrouping() {
        for (std::vector<std::vector<Other>>* lists : {&others_, &pending_})
            for (std::vector<Other>& list : *lists)
                if (list.capacity() > kKeptEntries) std::vector<Other>().swap(list);
    }

  private:
    struct Other {
        uint32_t corner;
        uint32_t vertex;
        Point2f uv;
    };

    // The lists of the chunks, kept from one build to the next on the
    // calling thread: fresh ones would fault in their pages at every build.
    struct KeptLists {
        std::vector<std::vector<Other>> others, pending;
    };
    static KeptLists& Kept() {
        thread_local KeptLists kept;
        return kept;
    }

    // This thread's buffer for one chunk's corners.
    static Point2f* Buffer() { return Scratch<Point2f>(ScratchSlot::kChunkCorners, 3 * size_t(kChunkFaces)); }

    void AddOther(std::vector<Other>& others, uint32_t corner, uint32_t k, const Point2f& p) {
        others.push_back(Other{corner, k, p});
        LowerTo(secondCorner_[k], corner);
    }

    // A corner whose vertex's first coordinate is stored.
    void Compare(std::vector<Other>& others, uint32_t corner, uint32_t k, const Point2f& p) {
        const Point2f& first = g_.first[k];
        if (!(first.x == p.x && first.y == p.y)) AddOther(others, corner, k, p);
    }

    // body(chunk, first face, end face) for every chunk of the mesh.
    template <class Body>
    void EachChunk(Body&& body) {
        const uint32_t chunks = (numFaces_ + kChunkFaces - 1) / kChunkFaces;
        ParallelFor(chunks, 1, [&](uint32_t c0, uint32_t c1) {
            for (uint32_t chunk = c0; chunk < c1; ++chunk) {
                const uint32_t f0 = chunk * kChunkFaces;
                body(chunk, f0, f0 + std::min(kChunkFaces, numFaces_ - f0));
            }
        });
    }

    // slot = min(slot, value) among threads.
    static void LowerTo(uint32_t& slot, uint32_t value) {
        std::atomic_ref<uint32_t> a(slot);
        uint32_t seen = a.load(std::memory_order_relaxed);
        while (value < seen && !a.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {
        }
    }

    const TriFace* faces_;
    uint32_t numFaces_;
    Groups& g_;
    TriFace* offsets_;
    uint32_t* firstCorner_;
    uint32_t* secondCorner_;
    std::vector<std::vector<Other>>& others_;
    std::vector<std::vector<Other>>& pending_;
};

// Builds the layer UV mesh from the corners of the faces, which come from
// source(first, count, buffer): in buffer, which has room for count faces,
// or elsewhere (then buffered is false). On one thread they come block by
// block so that they never occupy more memory than one block.
template <class Source>
UVMesh* BuildFromBlocks(const TriMesh& mesh, bool buffered, Source&& source) {
    const uint32_t nv = mesh.numVerts, nf = mesh.numFaces;
    const TriFace* faces = mesh.faces;
    MeshArrays a;
    a.tFaces = MeshAllocRecycled<TriFace>(nf);

    // Pass 1: the groups. The pool pays from a few chunks per thread on;
    // corner numbers must fit in 32 bits.
    Groups g{Scratch<uint32_t>(ScratchSlot::kGroupSize, nv), Scratch<Point2f>(ScratchSlot::kFirst, nv),
             Scratch<Point2f>(ScratchSlot::kSecond, nv), ExtraTable()};
    const bool pool = GetWorkerThreadCount() > 1 && nf >= 4 * PoolGrouping::kChunkFaces &&
                      3 * uint64_t(nf) < PoolGrouping::kNone;
    if (pool) {
        PoolGrouping(mesh, g, a.tFaces, source);
    } else {
        const uint32_t blockFaces = buffered ? 32768 : std::max<uint32_t>(nf, 1);
        Point2f* blockCorners =
            buffered ? Scratch<Point2f>(ScratchSlot::kCorners, 3 * size_t(std::min(blockFaces, nf)))
                     : nullptr;
        std::fill(g.size, g.size + nv, 0u);
        for (uint32_t block = 0; block < nf; block += blockFaces) {
            const uint32_t count = std::min(blockFaces, nf - block);
            const Point2f* corners = source(block, count, blockCorners);
            for (uint32_t f = block; f < block + count; ++f) {
                const Point2f* uv = corners + 3 * size_t(f - block);
                for (int c = 0; c < 3; ++c) a.tFaces[f].v[c] = GroupCorner(g, faces[f].v[c], uv[c]);
            }
        }
    }

    // Pass 2: group starts (a vertex without corners keeps one texture
    // vertex), texture vertices and final indices.
    uint32_t* start = Scratch<uint32_t>(ScratchSlot::kStart, nv);
    constexpr uint32_t kStartChunk = 65536;
    const uint32_t startChunks = (nv + kStartChunk - 1) / kStartChunk;
    std::vector<uint64_t> chunkBase(startChunks + 1, 0);
    ParallelFor(startChunks, 1, [&](uint32_t c0, uint32_t c1) {
        for (uint32_t chunk = c0; chunk < c1; ++chunk) {
            uint64_t sum = 0;
            for (uint32_t k = chunk * kStartChunk, end = std::min(nv, k + kStartChunk); k < end; ++k)
                sum += g.size[k] != 0 ? g.size[k] : 1;
            chunkBase[chunk + 1] = sum;
        }
    });
    for (uint32_t chunk = 0; chunk < startChunks; ++chunk) chunkBase[chunk + 1] += chunkBase[chunk];
    const uint64_t total = chunkBase[startChunks];
    if (total > UINT32_MAX) throw std::bad_alloc();
    a.tVerts = MeshAllocRecycled<Point2f>(static_cast<size_t>(total));
    ParallelFor(startChunks, 1, [&](uint32_t c0, uint32_t c1) {
        for (uint32_t chunk = c0; chunk < c1; ++chunk) {
            uint32_t at = static_cast<uint32_t>(chunkBase[chunk]);
            for (uint32_t k = chunk * kStartChunk, end = std::min(nv, k + kStartChunk); k < end; ++k) {
                start[k] = at;
                a.tVerts[at] = g.size[k] != 0 ? g.first[k] : Point2f(0.0f, 0.0f);
                if (g.size[k] >= 2) a.tVerts[at + 1] = g.second[k];
                at += g.size[k] != 0 ? g.size[k] : 1;
            }
        }
    });
    for (const ExtraTable::Entry& e : g.extras.Entries()) a.tVerts[start[e.vertex] + e.offset] = e.uv;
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
    return BuildFromBlocks(mesh, false,
                           [&](uint32_t first, uint32_t, Point2f*) { return corners + 3 * size_t(first); });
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
    std::unique_ptr<Mapper::FaceBatch> batch = mapper.BeginFaces(mesh);
    return BuildFromBlocks(mesh, true, [&](uint32_t first, uint32_t count, Point2f* buffer) {
        batch->Map(first, count, buffer);
        return static_cast<const Point2f*>(buffer);
    });
}
