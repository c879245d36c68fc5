#include "mapping/Relaxation.h"

#include <cmath>
#if defined(__SSE__)
#include <immintrin.h>
#endif
#include <cstring>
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

// The pulls of the springs of faces begin .. end - 1 (kd[3 (i - begin) + e]
// for edge e of face i) and
// face i's signed area before the step, which the fold repair compares with
// the area after it. Positions do not change during the pass, so the pulls
// of four faces are computed at once (four lanes give exactly the scalar
// results).
void FaceSprings(const RelaxFace* tf, size_t begin, size_t end, const Point2f* pos, Point2f* kd,
                 float* area) {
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
        for (int j = 0; j < 4; ++j)
            for (int e = 0; e < 3; ++e) kd[3 * (i + j - begin) + e] = Point2f(kx[e][j], ky[e][j]);
    }
#endif
    for (; i < end; ++i) {
        const TriFace& t = tf[i].t;
        area[i] = SignedArea2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]);
        for (int e = 0; e < 3; ++e)
            kd[3 * (i - begin) + e] =
                SpringForce(pos[t.v[kEdge[e][0]]], pos[t.v[kEdge[e][1]]], tf[i].rest[e]);
    }
}

// For every texture vertex, the springs that pull it, face by face, edge by
// edge: an entry is 2 (3 i + e), plus 1 when the vertex is the second end of
// edge e of face i. The fold repair finds the faces around a vertex here.
struct PullLists {
    std::vector<uint32_t> first;  // per vertex, into entries; one past the end last
    std::vector<uint32_t> entries;

    PullLists(const std::vector<RelaxFace>& tf, uint32_t nv) : first(static_cast<size_t>(nv) + 1, 0) {
        for (const RelaxFace& f : tf)
            for (int c = 0; c < 3; ++c) first[f.t.v[c] + 1] += 2;
        for (uint32_t k = 0; k < nv; ++k) first[k + 1] += first[k];
        entries.resize(first[nv]);
        std::vector<uint32_t> fill(first.begin(), first.end() - 1);
        for (size_t i = 0; i < tf.size(); ++i)
            for (int e = 0; e < 3; ++e) {
                const uint32_t pull = static_cast<uint32_t>(3 * i + e);
                entries[fill[tf[i].t.v[kEdge[e][0]]]++] = 2 * pull;
                entries[fill[tf[i].t.v[kEdge[e][1]]]++] = 2 * pull + 1;
            }
    }
};

// Adds the pulls of one face's springs (kd[e] for edge e) to vertex v, one
// of its corners, in edge order: edge (p, q) adds kd to p and subtracts it
// from q. For every vertex this is the order of the edge-by-edge pass.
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

    // Faces of the set with their texture corners and rest lengths.
    std::vector<RelaxFace> tf;
    double area3 = 0.0, area2 = 0.0;
    for (uint32_t f = 0; f < nf; ++f) {
        if (!faceSet[f]) continue;
        const TriFace& t = uvs.tFaces[f];
        const TriFace& m = mesh.faces[f];
        if (t.v[0] >= nv || t.v[1] >= nv || t.v[2] >= nv) continue;
        if (m.v[0] >= mesh.numVerts || m.v[1] >= mesh.numVerts || m.v[2] >= mesh.numVerts) continue;
        const Point3f& p0 = mesh.verts[m.v[0]];
        const Point3f& p1 = mesh.verts[m.v[1]];
        const Point3f& p2 = mesh.verts[m.v[2]];
        const Point3f e0 = p1 - p0, e1 = p2 - p1, e2 = p0 - p2;
        RelaxFace rf{t, {e0.Length(), e1.Length(), e2.Length()}};
        area3 += e0.Cross(e1).Length();
        const Point2f& t0 = uvs.tVerts[t.v[0]];
        area2 += std::fabs(static_cast<double>(Cross(uvs.tVerts[t.v[1]] - t0, uvs.tVerts[t.v[2]] - t0)));
        tf.push_back(rf);
    }
    area3 *= 0.5;
    area2 *= 0.5;
    if (tf.empty() || !(area3 > 0.0) || !(area2 > 0.0) || !std::isfinite(area3) || !std::isfinite(area2))
        return false;
    const float scale = static_cast<float>(std::sqrt(area2 / area3));
    for (RelaxFace& f : tf)
        for (float& r : f.rest) r *= scale;

    Point2f* pos = uvs.tVerts;
    std::vector<uint8_t> marked(nv, 0);
    for (const RelaxFace& f : tf) marked[f.t.v[0]] = marked[f.t.v[1]] = marked[f.t.v[2]] = 1;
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
    std::vector<Point2f> vel(nv), prev(nv);
    const bool allMarked = used.size() == nv;
    std::vector<float> areaBefore(tf.size());
    const size_t numFaces = tf.size();
    const PullLists pulls(tf, nv);
    std::vector<uint8_t> folded(numFaces);
    const uint32_t numFaces32 = static_cast<uint32_t>(numFaces);
    const uint32_t numStepped = allMarked ? nv : static_cast<uint32_t>(used.size());

    // The faces are cut into fixed blocks. A vertex whose faces all lie in
    // one block takes its pulls there, on that block's thread, in face
    // order; a vertex of faces in several blocks takes them afterwards on
    // the calling thread, block by block in face order. Either way each
    // vertex sums its pulls in the order of one pass over the faces.
    constexpr uint32_t kBlockFaces = 32768;
    constexpr uint32_t kNoBlock = UINT32_MAX, kSeveral = UINT32_MAX - 1;
    const uint32_t numBlocks = (numFaces32 + kBlockFaces - 1) / kBlockFaces;
    std::vector<uint32_t> home(nv, kNoBlock);
    for (uint32_t i = 0; i < numFaces32; ++i) {
        const uint32_t block = i / kBlockFaces;
        for (int c = 0; c < 3; ++c) {
            uint32_t& h = home[tf[i].t.v[c]];
            h = h == kNoBlock || h == block ? block : kSeveral;
        }
    }
    std::vector<std::vector<uint32_t>> sharedFaces(numBlocks);  // faces with a corner in several blocks
    std::vector<std::vector<Point2f>> sharedPulls(numBlocks);
    std::vector<uint8_t> inner(numFaces);  // three distinct corners, all of the face's own block
    for (uint32_t i = 0; i < numFaces32; ++i) {
        const TriFace& t = tf[i].t;
        if (home[t.v[0]] == kSeveral || home[t.v[1]] == kSeveral || home[t.v[2]] == kSeveral)
            sharedFaces[i / kBlockFaces].push_back(i);
        const uint32_t block = i / kBlockFaces;
        inner[i] = home[t.v[0]] == block && home[t.v[1]] == block && home[t.v[2]] == block &&
                   t.v[0] != t.v[1] && t.v[1] != t.v[2] && t.v[2] != t.v[0];
    }
    for (uint32_t b = 0; b < numBlocks; ++b) sharedPulls[b].resize(3 * sharedFaces[b].size());
    std::vector<Point2f> force(nv);

    uint32_t repairs = 0;
    for (int it = 0; it < options.iterations; ++it) {
        // Every spring is computed from the positions before the step, so
        // the blocks and then the vertices can each be split across threads.
        ParallelFor(numBlocks, 1, [&](uint32_t b0, uint32_t b1) {
            std::vector<Point2f> kd(3 * static_cast<size_t>(kBlockFaces));
            for (uint32_t b = b0; b < b1; ++b) {
                const uint32_t begin = b * kBlockFaces, end = std::min(numFaces32, begin + kBlockFaces);
                FaceSprings(tf.data(), begin, end, pos, kd.data(), areaBefore.data());
                for (uint32_t i = begin; i < end; ++i) {
                    const TriFace& t = tf[i].t;
                    const Point2f* k = kd.data() + 3 * size_t(i - begin);
                    const uint32_t a = t.v[0], bb = t.v[1], c = t.v[2];
                    if (inner[i]) {
                        force[a] = (force[a] + k[0]) - k[2];
                        force[bb] = (force[bb] - k[0]) + k[1];
                        force[c] = (force[c] - k[1]) + k[2];
                        continue;
                    }
                    for (int j = 0; j < 3; ++j) {
                        const uint32_t v = t.v[j];
                        if (home[v] != b || (j > 0 && v == t.v[0]) || (j == 2 && v == t.v[1])) continue;
                        AddFaceForcesTo(v, t, k, force.data());
                    }
                }
                const std::vector<uint32_t>& shared = sharedFaces[b];
                for (size_t j = 0; j < shared.size(); ++j)
                    for (int e = 0; e < 3; ++e)
                        sharedPulls[b][3 * j + e] = kd[3 * size_t(shared[j] - begin) + e];
            }
        });
        for (uint32_t b = 0; b < numBlocks; ++b) {
            const std::vector<uint32_t>& shared = sharedFaces[b];
            for (size_t j = 0; j < shared.size(); ++j) {
                const TriFace& t = tf[shared[j]].t;
                for (int c = 0; c < 3; ++c) {
                    const uint32_t v = t.v[c];
                    if (home[v] != kSeveral || (c > 0 && v == t.v[0]) || (c == 2 && v == t.v[1])) continue;
                    AddFaceForcesTo(v, t, sharedPulls[b].data() + 3 * j, force.data());
                }
            }
        }
        ParallelFor(numStepped, 4096, [&](uint32_t begin, uint32_t end) {
            for (uint32_t j = begin; j < end; ++j) {
                const uint32_t k = allMarked ? j : used[j];
                Step(k, force[k], pos, prev.data(), vel.data());
                force[k] = Point2f(0.0f, 0.0f);
            }
        });
        if (!options.foldRepair) continue;
        // The faces folded by the step are found in parallel; the repairs
        // then run in face order as one pass over every face would make
        // them. A face that was not folded is tested again only when a
        // repair before it moved one of its vertices; any other face still
        // has the positions it was found with.
        ParallelFor(numFaces32, 4096, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                const TriFace& t = tf[i].t;
                folded[i] = areaBefore[i] * SignedArea2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]) < 0.0f;
            }
        });
        for (uint32_t i = 0; i < numFaces32; ++i) {
            // Runs of faces that need no test are skipped eight at a time.
            if ((i & 7) == 0 && i + 8 <= numFaces32) {
                uint64_t eight;
                std::memcpy(&eight, folded.data() + i, 8);
                if (eight == 0) {
                    i += 7;
                    continue;
                }
            }
            if (!folded[i]) continue;
            const TriFace& t = tf[i].t;
            uint32_t moved;
            if (areaBefore[i] * SignedArea2(pos[t.v[0]], pos[t.v[1]], pos[t.v[2]]) < 0.0f &&
                RepairFold(t.v[0], t.v[1], t.v[2], prev.data(), pos, vel.data(), moved) ==
                    FoldRepair::kRepaired) {
                ++repairs;
                // The later faces around the moved vertex are tested again.
                for (uint32_t j = pulls.first[moved]; j < pulls.first[moved + 1]; ++j) {
                    const uint32_t face = (pulls.entries[j] >> 1) / 3;
                    if (face > i) folded[face] = 1;
                }
            }
        }
    }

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
