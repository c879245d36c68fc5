#include "mapping/Relaxation.h"

#include <cmath>
#if defined(__SSE__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/ParallelFor.h"

namespace {

constexpr float kDamping = 0.6f;
constexpr float kTimeStep = 0.05f;
constexpr float kForceGain = 10.0f * kTimeStep;

inline float Cross(const Point2f& a, const Point2f& b) {
    return a.x * b.y - a.y * b.x;
}

// The pull of one spring on its first end, k d with k = 1 - rest / L; a
// zero-length edge pulls nothing. The square root is the processor's, which
// rounds exactly like std::sqrt without its error handling.
inline Point2f SpringForce(const Point2f& from, const Point2f& to, float rest) {
    const Point2f d = to - from;
#if defined(__SSE__)
    const float len = _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(d.x * d.x + d.y * d.y)));
#else
    const float len = std::sqrt(d.x * d.x + d.y * d.y);
#endif
    if (len == 0.0f) return Point2f(0.0f, 0.0f);
    const float k = 1.0f - rest / len;
    return Point2f(k * d.x, k * d.y);
}

inline bool Finite(const Point2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Twice the signed area of the texture triangle a, b, c, as the fold
// repair measures it: (c - b) x (a - b).
inline float SignedArea2(const Point2f& a, const Point2f& b, const Point2f& c) {
    return Cross(c - b, a - b);
}

constexpr int kEdge[3][2] = {{0, 1}, {1, 2}, {2, 0}};

// A face of the set: its texture corners and the rest lengths of its edges
// (0-1, 1-2, 2-0), side by side so that the passes read one stream.
struct RelaxFace {
    TriFace t;
    float rest[3];
};

// A working array whose pages are first touched by the threads that fill
// it: a fresh vector would zero (and fault in) every page on the calling
// thread. Without a value the elements are left for the caller to write.
template <class T>
class PoolArray {
  public:
    explicit PoolArray(size_t n) : data_(MeshAlloc<T>(n)), size_(n) {}
    PoolArray(size_t n, const T& value) : PoolArray(n) {
        ParallelFor(static_cast<uint32_t>(n), 65536,
                    [&](uint32_t begin, uint32_t end) { std::fill(data_ + begin, data_ + end, value); });
    }
    PoolArray(const PoolArray&) = delete;
    PoolArray& operator=(const PoolArray&) = delete;
    ~PoolArray() { MeshFree(data_); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    size_t size() const { return size_; }
    T& operator[](size_t i) { return data_[i]; }
    const T& operator[](size_t i) const { return data_[i]; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

  private:
    T* data_;
    size_t size_;
};

// The spring pulls of faces begin .. end - 1, handed face by face in face
// order to sink(i, kd) with kd[e] the pull of edge e of face i, and face
// i's signed area before the step in area[i], which the fold repair
// compares with the area after it. Positions do not change during the
// pass, so the pulls of four faces are computed at once (four lanes give
// exactly the scalar results).
template <class Sink>
[[gnu::always_inline]] inline void Springs(const RelaxFace* tf, size_t begin, size_t end, const Point2f* pos,
                                           float* area, Sink&& sink) {
    size_t i = begin;
#if defined(__SSE__)
    const __m128 one = _mm_set1_ps(1.0f), zero = _mm_setzero_ps();
    for (; i + 4 <= end; i += 4) {
        Point2f p[4][3];
        for (int j = 0; j < 4; ++j) {
            const TriFace& t = tf[i + j].t;
            p[j][0] = pos[t.v[0]];
            p[j][1] = pos[t.v[1]];
            p[j][2] = pos[t.v[2]];
            area[i + j] = SignedArea2(p[j][0], p[j][1], p[j][2]);
        }
        alignas(16) float kx[3][4], ky[3][4];
        for (int e = 0; e < 3; ++e) {
            const int s0 = kEdge[e][0], s1 = kEdge[e][1];
            const __m128 x = _mm_set_ps(p[3][s1].x - p[3][s0].x, p[2][s1].x - p[2][s0].x,
                                        p[1][s1].x - p[1][s0].x, p[0][s1].x - p[0][s0].x);
            const __m128 y = _mm_set_ps(p[3][s1].y - p[3][s0].y, p[2][s1].y - p[2][s0].y,
                                        p[1][s1].y - p[1][s0].y, p[0][s1].y - p[0][s0].y);
            const __m128 rl =
                _mm_set_ps(tf[i + 3].rest[e], tf[i + 2].rest[e], tf[i + 1].rest[e], tf[i].rest[e]);
            const __m128 len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
            const __m128 k = _mm_sub_ps(one, _mm_div_ps(rl, len));
            const __m128 pulls = _mm_cmpneq_ps(len, zero);
            _mm_store_ps(kx[e], _mm_and_ps(_mm_mul_ps(k, x), pulls));
            _mm_store_ps(ky[e], _mm_and_ps(_mm_mul_ps(k, y), pulls));
        }
        for (int j = 0; j < 4; ++j) {
            const Point2f kd[3] = {{kx[0][j], ky[0][j]}, {kx[1][j], ky[1][j]}, {kx[2][j], ky[2][j]}};
            sink(i + j, kd);
        }
    }
#endif
    for (; i < end; ++i) {
        const TriFace& t = tf[i].t;
        area[i] = SignedArea2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]);
        Point2f kd[3];
        for (int e = 0; e < 3; ++e)
            kd[e] = SpringForce(pos[t.v[kEdge[e][0]]], pos[t.v[kEdge[e][1]]], tf[i].rest[e]);
        sink(i, kd);
    }
}

// Adds the pulls of one face's springs (kd[e] for edge e) to its corners in
// edge order: edge (p, q) adds kd to p and subtracts it from q.
[[gnu::always_inline]] inline void AddFaceForces(const TriFace& t, const Point2f kd[3], Point2f* force) {
    const uint32_t a = t.v[0], b = t.v[1], c = t.v[2];
    if (a == b || b == c || c == a) {
        // Corners sharing a texture vertex: the edges one at a time.
        for (int e = 0; e < 3; ++e) {
            force[t.v[kEdge[e][0]]] += kd[e];
            force[t.v[kEdge[e][1]]] -= kd[e];
        }
        return;
    }
    // Distinct corners: each vertex sums its two edges in the same order as
    // the edge-by-edge loop, with one load and one store.
    force[a] = (force[a] + kd[0]) - kd[2];
    force[b] = (force[b] - kd[0]) + kd[1];
    force[c] = (force[c] - kd[1]) + kd[2];
}

// For every texture vertex, the faces it is a corner of, in face order.
struct FaceLists {
    std::vector<uint32_t> first;  // per vertex, into faces; one past the end last
    std::vector<uint32_t> faces;

    // home[v] is the block of a vertex whose faces all lie in one block of
    // blockFaces faces, or shared; sharedFaces the faces with a shared
    // corner, in order. A block's own vertices are listed by its thread,
    // the shared ones on the calling thread, each in face order.
    FaceLists(const PoolArray<RelaxFace>& tf, uint32_t nv, const uint32_t* home, uint32_t shared,
              uint32_t blockFaces, const std::vector<uint32_t>& sharedFaces)
        : first(static_cast<size_t>(nv) + 1, 0) {
        const uint32_t n = static_cast<uint32_t>(tf.size());
        const uint32_t numBlocks = (n + blockFaces - 1) / blockFaces;
        // The corners of face i, a corner repeating an earlier one of its
        // face left out.
        auto corners = [&](uint32_t i, auto&& visit) {
            const TriFace& t = tf[i].t;
            visit(t.v[0]);
            if (t.v[1] != t.v[0]) visit(t.v[1]);
            if (t.v[2] != t.v[0] && t.v[2] != t.v[1]) visit(t.v[2]);
        };
        auto eachBlock = [&](auto&& visit) {
            ParallelFor(numBlocks, 1, [&](uint32_t b0, uint32_t b1) {
                for (uint32_t i = b0 * blockFaces, end = std::min(n, b1 * blockFaces); i < end; ++i)
                    corners(i, [&](uint32_t v) {
                        if (home[v] != shared) visit(v, i);
                    });
            });
            for (uint32_t i : sharedFaces)
                corners(i, [&](uint32_t v) {
                    if (home[v] == shared) visit(v, i);
                });
        };
        eachBlock([&](uint32_t v, uint32_t) { ++first[v + 1]; });
        for (uint32_t k = 0; k < nv; ++k) first[k + 1] += first[k];
        faces.resize(first[nv]);
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        eachBlock([&](uint32_t v, uint32_t i) { faces[fill[v]++] = i; });
    }
};

// Adds the pulls of one face's springs to vertex v, one of its corners, in
// edge order: for every vertex this is the order of the edge-by-edge pass.
inline void AddFaceForcesTo(uint32_t v, const TriFace& t, const Point2f kd[3], Point2f* force) {
    for (int e = 0; e < 3; ++e) {
        if (t.v[kEdge[e][0]] == v) force[v] += kd[e];
        if (t.v[kEdge[e][1]] == v) force[v] -= kd[e];
    }
}

// One vertex's step: velocity = 0.6 velocity + 0.5 force, position += 0.05
// velocity; the position before the step is kept for the fold repair.
inline void Step(uint32_t k, const Point2f& force, Point2f* pos, Point2f* prev, Point2f* vel) {
    prev[k] = pos[k];
    vel[k] = vel[k] * kDamping + force * kForceGain;
    pos[k] += vel[k] * kTimeStep;
}

inline bool TurnedOver(const TriFace& t, float areaBefore, const Point2f* pos) {
    return areaBefore * SignedArea2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]) < 0.0f;
}

// What every iteration works on. pos is the layout itself.
struct Relaxer {
    const PoolArray<RelaxFace>& tf;
    const std::vector<uint32_t>& used;  // the marked vertices, in index order
    bool allMarked;                     // used holds every texture vertex
    Point2f* pos;
    PoolArray<Point2f> vel, prev, force;
    PoolArray<float> areaBefore;  // written by every iteration's springs
    PoolArray<uint8_t> folded;    // written by every iteration's fold search
    // The faces' texture corners again, on their own: the fold tests and
    // repairs read half the bytes of the face records.
    PoolArray<TriFace> corners;
    uint32_t repairs = 0;

    Relaxer(const PoolArray<RelaxFace>& faces, const std::vector<uint32_t>& marked, uint32_t nv,
            Point2f* layout)
        : tf(faces),
          used(marked),
          allMarked(marked.size() == nv),
          pos(layout),
          vel(nv, Point2f(0.0f, 0.0f)),
          prev(nv),
          force(nv, Point2f(0.0f, 0.0f)),
          areaBefore(faces.size()),
          folded(faces.size()),
          corners(faces.size()) {
        ParallelFor(static_cast<uint32_t>(faces.size()), 65536, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) corners[i] = faces[i].t;
        });
    }

    uint32_t NumFaces() const { return static_cast<uint32_t>(tf.size()); }

    // Repairs, in face order, the faces flagged in folded: each is tested
    // again first, as a repair before it may have moved its vertices back,
    // and a repair flags the later faces around the vertex it moved. This
    // runs on one thread and waits on memory, so the records of the flagged
    // faces ahead and the face lists of the corners at hand are fetched
    // early.
    void RepairFlagged(const FaceLists& around) {
        const uint32_t n = NumFaces();
        const uint8_t* flags = folded.data();
        // The next flagged face at or after i, n when there is none.
        // Eight flags are read at a time; the lowest set byte of a little-
        // endian word is the first flagged face among them.
        auto nextFlagged = [&](uint32_t i) {
            for (; i < n && (i & 7) != 0; ++i)
                if (flags[i]) return i;
            for (; i + 8 <= n; i += 8) {
                uint64_t eight;
                std::memcpy(&eight, flags + i, 8);
                if (eight != 0) return i + static_cast<uint32_t>(__builtin_ctzll(eight) >> 3);
            }
            for (; i < n; ++i)
                if (flags[i]) return i;
            return n;
        };
        constexpr int kAhead = 8;
        uint32_t scout = 0;
        for (int k = 0; k < kAhead && scout < n; ++k) {
            scout = nextFlagged(scout);
            if (scout < n) __builtin_prefetch(&corners[scout++]);
        }
        for (uint32_t i = nextFlagged(0); i < n; i = nextFlagged(i + 1)) {
            scout = nextFlagged(std::max(scout, i + 1));
            if (scout < n) {
                __builtin_prefetch(&corners[scout]);
                __builtin_prefetch(&areaBefore[scout]);
                ++scout;
            }
            const TriFace& t = corners[i];
            for (int c = 0; c < 3; ++c) __builtin_prefetch(&around.faces[around.first[t.v[c]]]);
            uint32_t moved;
            if (TurnedOver(t, areaBefore[i], pos) && RepairFold(t.v[0], t.v[1], t.v[2], prev.data(), pos,
                                                                vel.data(), moved) == FoldRepair::kRepaired) {
                ++repairs;
                // The later faces around the moved vertex are tested again.
                for (uint32_t j = around.first[moved]; j < around.first[moved + 1]; ++j) {
                    const uint32_t face = around.faces[j];
                    if (face <= i) continue;
                    folded[face] = 1;
                    __builtin_prefetch(&corners[face]);
                }
            }
        }
    }

    // One pass over the faces at a time on the calling thread.
    void IterateOnOneThread(int iterations, bool foldRepair) {
        // The arrays in locals, which the calls below cannot change.
        const RelaxFace* faces = tf.data();
        const uint32_t n = NumFaces();
        const uint32_t nv = static_cast<uint32_t>(vel.size());
        Point2f *const p = pos, *const f = force.data(), *const last = prev.data(), *const v = vel.data();
        float* const area = areaBefore.data();
        const TriFace* const cs = corners.data();
        uint32_t count = 0;
        for (int it = 0; it < iterations; ++it) {
            Springs(
                faces, 0, n, p, area, [&](size_t i, const Point2f kd[3]) __attribute__((always_inline)) {
                    AddFaceForces(faces[i].t, kd, f);
                });
            // Forces are cleared for the next iteration as they are used.
            // When every texture vertex is marked the loop runs over the
            // plain arrays.
            if (allMarked) {
                for (uint32_t k = 0; k < nv; ++k) {
                    Step(k, f[k], p, last, v);
                    f[k] = Point2f(0.0f, 0.0f);
                }
            } else {
                for (uint32_t k : used) {
                    Step(k, f[k], p, last, v);
                    f[k] = Point2f(0.0f, 0.0f);
                }
            }
            if (!foldRepair) continue;
            for (uint32_t i = 0; i < n; ++i) {
                const TriFace& t = cs[i];
                uint32_t moved;
                if (TurnedOver(t, area[i], p) &&
                    RepairFold(t.v[0], t.v[1], t.v[2], last, p, v, moved) == FoldRepair::kRepaired)
                    ++count;
            }
        }
        repairs += count;
    }

    // The faces are cut into blocks, a few per thread. A vertex whose faces
    // all lie in one block is that block's own: the block's thread sums its
    // pulls in face order, steps it and tests the faces whose corners are
    // all its own. The other (shared) vertices sum the pulls their blocks
    // kept for them, in face order, and then step; then the faces around
    // them are tested. Either way each vertex sums its pulls in the order of
    // one pass over the faces, whatever the split.
    void IterateOnThePool(int iterations, bool foldRepair, uint32_t blockFaces) {
        const uint32_t n = NumFaces();
        const uint32_t numBlocks = (n + blockFaces - 1) / blockFaces;
        constexpr uint32_t kNoBlock = UINT32_MAX, kSeveral = UINT32_MAX - 1;
        // A vertex's home only ever goes from no block to one block to
        // several, so threads may update it in any order.
        PoolArray<uint32_t> home(vel.size(), kNoBlock);
        ParallelFor(n, 16384, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                const uint32_t block = i / blockFaces;
                for (int c = 0; c < 3; ++c) {
                    std::atomic_ref<uint32_t> h(home[tf[i].t.v[c]]);
                    uint32_t seen = h.load(std::memory_order_relaxed);
                    for (;;) {
                        const uint32_t want = seen == kNoBlock || seen == block ? block : kSeveral;
                        if (want == seen || h.compare_exchange_weak(seen, want, std::memory_order_relaxed))
                            break;
                    }
                }
            }
        });
        // Faces with a shared corner, in face order, and where each block's
        // begin; own[i] for a face whose corners are all its block's own.
        PoolArray<uint8_t> own(n);
        std::vector<uint32_t> sharedFacesBegin(numBlocks + 1, 0);
        ParallelFor(numBlocks, 1, [&](uint32_t b0, uint32_t b1) {
            for (uint32_t b = b0; b < b1; ++b) {
                uint32_t count = 0;
                for (uint32_t i = b * blockFaces, end = std::min(n, i + blockFaces); i < end; ++i) {
                    const TriFace& t = tf[i].t;
                    own[i] = home[t.v[0]] != kSeveral && home[t.v[1]] != kSeveral && home[t.v[2]] != kSeveral;
                    count += !own[i];
                }
                sharedFacesBegin[b + 1] = count;
            }
        });
        for (uint32_t b = 0; b < numBlocks; ++b) sharedFacesBegin[b + 1] += sharedFacesBegin[b];
        std::vector<uint32_t> sharedFaces(sharedFacesBegin[numBlocks]);
        ParallelFor(numBlocks, 1, [&](uint32_t b0, uint32_t b1) {
            for (uint32_t b = b0; b < b1; ++b) {
                uint32_t* out = sharedFaces.data() + sharedFacesBegin[b];
                for (uint32_t i = b * blockFaces, end = std::min(n, i + blockFaces); i < end; ++i)
                    if (!own[i]) *out++ = i;
            }
        });
        const FaceLists around(tf, static_cast<uint32_t>(vel.size()), home.data(), kSeveral, blockFaces,
                               sharedFaces);
        // Each block's own vertices, and the shared vertices, in index order.
        std::vector<uint32_t> ownVerts, ownBegin(numBlocks + 1, 0), sharedVerts;
        for (uint32_t k : used)
            if (home[k] != kSeveral) ++ownBegin[home[k] + 1];
        for (uint32_t b = 0; b < numBlocks; ++b) ownBegin[b + 1] += ownBegin[b];
        ownVerts.resize(ownBegin[numBlocks]);
        {
            std::vector<uint32_t> fill(ownBegin.begin(), ownBegin.end() - 1);
            for (uint32_t k : used) {
                if (home[k] == kSeveral)
                    sharedVerts.push_back(k);
                else
                    ownVerts[fill[home[k]]++] = k;
            }
        }
        // The pulls on each shared vertex, in face order then edge order:
        // 2 (3 s + e), plus 1 when the vertex is the second end, for edge e
        // of the s-th shared face.
        std::vector<uint32_t> slotOf(vel.size(), 0);
        for (uint32_t s = 0; s < sharedVerts.size(); ++s) slotOf[sharedVerts[s]] = s;
        std::vector<uint32_t> pullBegin(sharedVerts.size() + 1, 0), sharedPulls;
        for (uint32_t i : sharedFaces)
            for (int c = 0; c < 3; ++c)
                if (home[tf[i].t.v[c]] == kSeveral) pullBegin[slotOf[tf[i].t.v[c]] + 1] += 2;
        for (size_t s = 0; s < sharedVerts.size(); ++s) pullBegin[s + 1] += pullBegin[s];
        sharedPulls.resize(pullBegin[sharedVerts.size()]);
        {
            std::vector<uint32_t> fill(pullBegin.begin(), pullBegin.end() - 1);
            for (uint32_t s = 0; s < sharedFaces.size(); ++s) {
                const TriFace& t = tf[sharedFaces[s]].t;
                for (int e = 0; e < 3; ++e) {
                    const uint32_t v0 = t.v[kEdge[e][0]], v1 = t.v[kEdge[e][1]];
                    if (home[v0] == kSeveral) sharedPulls[fill[slotOf[v0]]++] = 2 * (3 * s + e);
                    if (home[v1] == kSeveral) sharedPulls[fill[slotOf[v1]]++] = 2 * (3 * s + e) + 1;
                }
            }
        }
        std::vector<Point2f> sharedKd(3 * sharedFaces.size());
        const uint32_t numShared = static_cast<uint32_t>(sharedVerts.size());
        const uint32_t numSharedFaces = static_cast<uint32_t>(sharedFaces.size());
        Point2f* f = force.data();
        // Shared vertices joined through the faces around them form groups
        // (the seams between blocks); a group steps its vertices and then
        // tests its faces in one task. A layout whose shared vertices are
        // half one group is left to a pass over the vertices and one over
        // the faces instead.
        std::vector<uint32_t> group(numShared);
        for (uint32_t g = 0; g < numShared; ++g) group[g] = g;
        auto root = [&](uint32_t g) {
            while (group[g] != g) g = group[g] = group[group[g]];
            return g;
        };
        for (uint32_t i : sharedFaces) {
            uint32_t first = kNoBlock;
            for (int c = 0; c < 3; ++c) {
                const uint32_t v = tf[i].t.v[c];
                if (home[v] != kSeveral) continue;
                const uint32_t r = root(slotOf[v]);
                if (first == kNoBlock)
                    first = r;
                else if (r != first)
                    group[std::max(r, first)] = std::min(r, first);
                first = std::min(r, first);
            }
        }
        std::vector<uint32_t> groupOf(numShared), groupSize;
        for (uint32_t g = 0; g < numShared; ++g) {
            const uint32_t r = root(g);
            if (r == g) {
                groupOf[g] = static_cast<uint32_t>(groupSize.size());
                groupSize.push_back(0);
            } else {
                groupOf[g] = groupOf[r];
            }
            ++groupSize[groupOf[g]];
        }
        const uint32_t numGroups = static_cast<uint32_t>(groupSize.size());
        const uint32_t largest = numGroups != 0 ? *std::max_element(groupSize.begin(), groupSize.end()) : 0;
        const bool byGroup = numGroups > 1 && 2 * uint64_t(largest) <= numShared;
        std::vector<uint32_t> groupVerts, groupVertsBegin, groupFaces, groupFacesBegin;
        std::vector<uint32_t> groupBlocks(numGroups, 0), blockGroups, blockGroupsBegin;
        if (byGroup) {
            auto bucket = [&](std::vector<uint32_t>& items, std::vector<uint32_t>& begin, uint32_t count,
                              auto&& groupOfItem) {
                begin.assign(numGroups + 1, 0);
                for (uint32_t j = 0; j < count; ++j) ++begin[groupOfItem(j) + 1];
                for (uint32_t g = 0; g < numGroups; ++g) begin[g + 1] += begin[g];
                items.resize(count);
                std::vector<uint32_t> fill(begin.begin(), begin.end() - 1);
                for (uint32_t j = 0; j < count; ++j) items[fill[groupOfItem(j)]++] = j;
            };
            bucket(groupVerts, groupVertsBegin, numShared, [&](uint32_t g) { return groupOf[g]; });
            bucket(groupFaces, groupFacesBegin, numSharedFaces, [&](uint32_t j) {
                const TriFace& t = tf[sharedFaces[j]].t;
                for (int c = 0; c < 3; ++c)
                    if (home[t.v[c]] == kSeveral) return groupOf[slotOf[t.v[c]]];
                return 0u;
            });
            // The blocks a group waits for: those of its faces (whose pulls
            // it sums and whose own corners they step), in block order.
            std::vector<std::pair<uint32_t, uint32_t>> waits;  // (block, group)
            for (uint32_t g = 0; g < numGroups; ++g) {
                uint32_t last = kNoBlock;
                for (uint32_t j = groupFacesBegin[g]; j < groupFacesBegin[g + 1]; ++j) {
                    const uint32_t b = sharedFaces[groupFaces[j]] / blockFaces;
                    if (b == last) continue;
                    waits.emplace_back(b, g);
                    ++groupBlocks[g];
                    last = b;
                }
            }
            std::sort(waits.begin(), waits.end());
            blockGroupsBegin.assign(numBlocks + 1, 0);
            for (const auto& w : waits) {
                ++blockGroupsBegin[w.first + 1];
                blockGroups.push_back(w.second);
            }
            for (uint32_t b = 0; b < numBlocks; ++b) blockGroupsBegin[b + 1] += blockGroupsBegin[b];
        }
        // Shared vertex slot g: its pulls summed in face order, then its step.
        auto stepShared = [&](uint32_t g) {
            Point2f sum(0.0f, 0.0f);
            for (uint32_t j = pullBegin[g]; j < pullBegin[g + 1]; ++j) {
                const uint32_t e = sharedPulls[j];
                if (e & 1)
                    sum -= sharedKd[e >> 1];
                else
                    sum += sharedKd[e >> 1];
            }
            Step(sharedVerts[g], sum, pos, prev.data(), vel.data());
        };
        // A group, once every block it waits for is done: its vertices step,
        // then its faces are tested. The thread that finishes the last of
        // those blocks takes it, so it needs no pass of its own.
        std::unique_ptr<std::atomic<uint32_t>[]> waiting(new std::atomic<uint32_t>[numGroups]);
        auto runGroup = [&](uint32_t g) {
            for (uint32_t j = groupVertsBegin[g]; j < groupVertsBegin[g + 1]; ++j) stepShared(groupVerts[j]);
            if (!foldRepair) return;
            for (uint32_t j = groupFacesBegin[g]; j < groupFacesBegin[g + 1]; ++j) {
                const uint32_t i = sharedFaces[groupFaces[j]];
                folded[i] = TurnedOver(corners[i], areaBefore[i], pos);
            }
        };

        for (int it = 0; it < iterations; ++it) {
            for (uint32_t g = 0; g < numGroups; ++g)
                waiting[g].store(groupBlocks[g], std::memory_order_relaxed);
            ParallelFor(numBlocks, 1, [&](uint32_t b0, uint32_t b1) {
                for (uint32_t b = b0; b < b1; ++b) {
                    const uint32_t begin = b * blockFaces, end = std::min(n, begin + blockFaces);
                    Point2f* kept = sharedKd.data() + 3 * size_t(sharedFacesBegin[b]);
                    Springs(
                        tf.data(), begin, end, pos,
                        areaBefore.data(), [&](size_t i, const Point2f kd[3]) __attribute__((always_inline)) {
                            const TriFace& t = tf[i].t;
                            if (own[i]) {
                                AddFaceForces(t, kd, f);
                                return;
                            }
                            for (int j = 0; j < 3; ++j) {
                                const uint32_t v = t.v[j];
                                if (home[v] == kSeveral || (j > 0 && v == t.v[0]) || (j == 2 && v == t.v[1]))
                                    continue;
                                AddFaceForcesTo(v, t, kd, f);
                            }
                            kept[0] = kd[0];
                            kept[1] = kd[1];
                            kept[2] = kd[2];
                            kept += 3;
                        });
                    for (uint32_t j = ownBegin[b]; j < ownBegin[b + 1]; ++j) {
                        const uint32_t k = ownVerts[j];
                        Step(k, f[k], pos, prev.data(), vel.data());
                        f[k] = Point2f(0.0f, 0.0f);
                    }
                    if (foldRepair)
                        for (uint32_t i = begin; i < end; ++i)
                            folded[i] = own[i] && TurnedOver(corners[i], areaBefore[i], pos);
                    if (byGroup)
                        for (uint32_t j = blockGroupsBegin[b]; j < blockGroupsBegin[b + 1]; ++j)
                            if (waiting[blockGroups[j]].fetch_sub(1, std::memory_order_acq_rel) == 1)
                                runGroup(blockGroups[j]);
                }
            });
            if (!byGroup) {
                ParallelFor(numShared, 2048, [&](uint32_t begin, uint32_t end) {
                    for (uint32_t g = begin; g < end; ++g) stepShared(g);
                });
                if (foldRepair)
                    ParallelFor(numSharedFaces, 4096, [&](uint32_t begin, uint32_t end) {
                        for (uint32_t j = begin; j < end; ++j) {
                            const uint32_t i = sharedFaces[j];
                            folded[i] = TurnedOver(corners[i], areaBefore[i], pos);
                        }
                    });
            }
            if (foldRepair) RepairFlagged(around);
        }
    }
};

}  // namespace

// P are the positions before the step, pos the current ones (already
// changed by the repairs of earlier faces of this step).
FoldRepair RepairFold(uint32_t a, uint32_t b, uint32_t c, const Point2f* prev, Point2f* pos, Point2f* vel,
                      uint32_t& moved) {
    const Point2f u0 = prev[c] - prev[b], w0 = prev[a] - prev[b];
    const Point2f u1 = pos[c] - pos[b], w1 = pos[a] - pos[b];
    const float s0 = Cross(u0, w0);  // SignedArea2 of the previous positions
    const float s1 = Cross(u1, w1);
    if (!(s0 * s1 < 0.0f)) return FoldRepair::kNotFlipped;
    // S(t) = U(t) x W(t) = alpha t^2 + beta t + S0 over the step.
    const Point2f du = u1 - u0, dw = w1 - w0;
    const float alpha = Cross(du, dw);
    const float beta = Cross(u0, dw) + Cross(du, w0);
    const float disc = beta * beta - 4.0f * alpha * s0;
    if (disc < 0.0f) return FoldRepair::kSkipped;
    float r1, r2;
    if (alpha != 0.0f) {
        const float root = std::sqrt(disc);
        r1 = (root - beta) / (2.0f * alpha);
        r2 = (-beta - root) / (2.0f * alpha);
    } else {
        if (beta == 0.0f) return FoldRepair::kSkipped;
        r1 = r2 = -s0 / beta;
    }
    float r;
    if (r1 >= 0.0f && r1 <= 1.0f)
        r = r1;
    else if (r2 >= 0.0f && r2 <= 1.0f)
        r = r2;
    else
        return FoldRepair::kSkipped;
    const Point2f ur = u0 + du * r, wr = w0 + dw * r;
    // The collapsed line runs parallel to the v axis: the x components say
    // nothing about which vertex crossed.
    if (wr.x == 0.0f) return FoldRepair::kSkipped;
    const float s = ur.x / wr.x;
    uint32_t m, e0, e1;
    if (s < 0.0f) {
        m = b, e0 = c, e1 = a;
    } else if (s <= 1.0f) {
        m = c, e0 = a, e1 = b;
    } else {
        m = a, e0 = b, e1 = c;
    }
    const Point2f e = pos[e1] - pos[e0];
    const Point2f w = pos[m] - pos[e0];
    const float len2 = e.x * e.x + e.y * e.y;
    if (len2 == 0.0f) return FoldRepair::kSkipped;
    const float g = 2.0f * (e.x * w.y - e.y * w.x) / len2;
    const Point2f delta(g * e.y, -g * e.x);
    pos[m] += delta;
    Point2f& v = vel[m];
    if (delta.Dot(v) < 0.0f) v = e * (2.0f * v.Dot(e) / len2) - v;
    v += delta;
    moved = m;
    return FoldRepair::kRepaired;
}

bool RelaxUVMesh(UVMesh& uvs, const TriMesh& mesh, const BitArray& faceSet, const RelaxOptions& options) {
    uint32_t nf = faceSet.GetSize();
    if (nf > mesh.numFaces) nf = mesh.numFaces;
    if (nf > uvs.numTFaces) nf = uvs.numTFaces;
    const uint32_t nv = uvs.numTVerts;

    // Faces of the set with their texture corners and rest lengths. Each
    // face's terms are found on the pool; the area sums add them in face
    // order on this thread, as one pass would.
    constexpr uint32_t kChunk = 65536;
    const uint32_t chunks = (nf + kChunk - 1) / kChunk;
    PoolArray<uint8_t> takes(nf);
    PoolArray<float> modelArea(nf), textureArea(nf);
    std::vector<uint32_t> chunkFirst(chunks + 1, 0);
    auto edges = [&](const TriFace& m, Point3f e[3]) {
        const Point3f& p0 = mesh.verts[m.v[0]];
        const Point3f& p1 = mesh.verts[m.v[1]];
        const Point3f& p2 = mesh.verts[m.v[2]];
        e[0] = p1 - p0, e[1] = p2 - p1, e[2] = p0 - p2;
    };
    ParallelFor(chunks, 1, [&](uint32_t c0, uint32_t c1) {
        for (uint32_t chunk = c0; chunk < c1; ++chunk) {
            uint32_t count = 0;
            for (uint32_t f = chunk * kChunk, end = std::min(nf, f + kChunk); f < end; ++f) {
                const TriFace& t = uvs.tFaces[f];
                const TriFace& m = mesh.faces[f];
                takes[f] = faceSet[f] && t.v[0] < nv && t.v[1] < nv && t.v[2] < nv &&
                           m.v[0] < mesh.numVerts && m.v[1] < mesh.numVerts && m.v[2] < mesh.numVerts;
                if (!takes[f]) continue;
                Point3f e[3];
                edges(m, e);
                modelArea[f] = e[0].Cross(e[1]).Length();
                const Point2f& t0 = uvs.tVerts[t.v[0]];
                textureArea[f] = Cross(uvs.tVerts[t.v[1]] - t0, uvs.tVerts[t.v[2]] - t0);
                ++count;
            }
            chunkFirst[chunk + 1] = count;
        }
    });
    double area3 = 0.0, area2 = 0.0;
    for (uint32_t f = 0; f < nf; ++f) {
        if (!takes[f]) continue;
        area3 += modelArea[f];
        area2 += std::fabs(static_cast<double>(textureArea[f]));
    }
    area3 *= 0.5;
    area2 *= 0.5;
    for (uint32_t chunk = 0; chunk < chunks; ++chunk) chunkFirst[chunk + 1] += chunkFirst[chunk];
    if (chunkFirst[chunks] == 0 || !(area3 > 0.0) || !(area2 > 0.0) || !std::isfinite(area3) ||
        !std::isfinite(area2))
        return false;
    const float scale = static_cast<float>(std::sqrt(area2 / area3));
    PoolArray<RelaxFace> tf(chunkFirst[chunks]);
    ParallelFor(chunks, 1, [&](uint32_t c0, uint32_t c1) {
        for (uint32_t chunk = c0; chunk < c1; ++chunk) {
            RelaxFace* out = tf.data() + chunkFirst[chunk];
            for (uint32_t f = chunk * kChunk, end = std::min(nf, f + kChunk); f < end; ++f) {
                if (!takes[f]) continue;
                Point3f e[3];
                edges(mesh.faces[f], e);
                *out++ = RelaxFace{uvs.tFaces[f],
                                   {e[0].Length() * scale, e[1].Length() * scale, e[2].Length() * scale}};
            }
        }
    });

    Point2f* pos = uvs.tVerts;
    // Threads that mark a shared vertex store the same 1.
    std::vector<uint8_t> marked(nv, 0);
    ParallelFor(static_cast<uint32_t>(tf.size()), 65536, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i)
            for (int c = 0; c < 3; ++c)
                std::atomic_ref<uint8_t>(marked[tf[i].t.v[c]]).store(1, std::memory_order_relaxed);
    });
    std::vector<uint32_t> used;
    double cx = 0.0, cy = 0.0;
    for (uint32_t k = 0; k < nv; ++k) {
        if (!marked[k]) continue;
        used.push_back(k);
        cx += pos[k].x;
        cy += pos[k].y;
    }
    const double c0x = cx / used.size(), c0y = cy / used.size();

    std::vector<Point2f> original(used.size());
    for (size_t i = 0; i < used.size(); ++i) original[i] = pos[used[i]];
    Relaxer relaxer(tf, used, nv, pos);
    // Blocks of at least 8192 faces, about two per thread: few enough that
    // the shared vertices stay a small part of the work.
    const uint32_t threads = GetWorkerThreadCount();
    const uint32_t numFaces = static_cast<uint32_t>(tf.size());
    const uint32_t blockFaces = std::max<uint32_t>(
        8192, static_cast<uint32_t>((uint64_t(numFaces) + 2 * threads - 1) / (2 * threads)));
    if (threads <= 1 || blockFaces >= numFaces)
        relaxer.IterateOnOneThread(options.iterations, options.foldRepair);
    else
        relaxer.IterateOnThePool(options.iterations, options.foldRepair, blockFaces);
    const uint32_t repairs = relaxer.repairs;

    if (options.foldsRepaired != nullptr) *options.foldsRepaired = repairs;
    cx = cy = 0.0;
    for (uint32_t k : used) {
        cx += pos[k].x;
        cy += pos[k].y;
    }
    const Point2f shift(static_cast<float>(c0x - cx / used.size()),
                        static_cast<float>(c0y - cy / used.size()));
    bool finite = true;
    for (uint32_t k : used) {
        pos[k] += shift;
        finite = finite && Finite(pos[k]);
    }
    if (!finite) {
        // A layout that blew up is worth less than the one we started from.
        for (size_t i = 0; i < used.size(); ++i) pos[used[i]] = original[i];
        return false;
    }
    return true;
}
