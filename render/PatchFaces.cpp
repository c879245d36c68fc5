/*
 * Decides which faces each participating layer shows on and records the result in the job. Layers
 * are handled one after another from the top, since a face closed by an opaque layer must be
 * skipped by those below; only the faces within a layer are processed in parallel. For each face
 * the layer's texture triangle is tested against the unit square, with cheap checks ahead of the
 * full separating-axis test. What passes updates the face's state, its topmost patch, and the
 * patch's face set and texture box.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "kernel/GeomObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/LayerInfo.h"
#include "project/MappingEngine.h"
#include "project/Project.h"
#include "render/Patchwork.h"

namespace {

inline bool Finite(const Point2f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Comparisons with NaN are false, so a NaN coordinate counts as outside.
inline bool InSquare(const Point2f& p) {
    return p.x >= 0.0f && p.x <= 1.0f && p.y >= 0.0f && p.y <= 1.0f;
}

// All three corners beyond one side of the square (false for NaN, which the
// full test refuses).
inline bool WhollyOutside(const Point2f t[3]) {
    return (t[0].x > 1.0f && t[1].x > 1.0f && t[2].x > 1.0f) ||
           (t[0].x < 0.0f && t[1].x < 0.0f && t[2].x < 0.0f) ||
           (t[0].y > 1.0f && t[1].y > 1.0f && t[2].y > 1.0f) ||
           (t[0].y < 0.0f && t[1].y < 0.0f && t[2].y < 0.0f);
}

// NaN would pass through unchanged, but only corners of triangles that passed the coverage test
// get here, and those are finite.
inline float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

}  // namespace

bool TriangleInUnitSquare(const Point2f t[3]) {
    return InSquare(t[0]) && InSquare(t[1]) && InSquare(t[2]);
}

bool TriangleMeetsUnitSquare(const Point2f t[3]) {
    if (!Finite(t[0]) || !Finite(t[1]) || !Finite(t[2])) return false;
    if (TriangleInUnitSquare(t)) return true;
    // Separating axes: the square's own (the bounding boxes), then the
    // normal of every edge of the triangle. A zero-length edge gives a zero
    // axis, which separates nothing, so degenerate triangles are handled as
    // the segment or point they are.
    const float minX = std::min({t[0].x, t[1].x, t[2].x}), maxX = std::max({t[0].x, t[1].x, t[2].x});
    const float minY = std::min({t[0].y, t[1].y, t[2].y}), maxY = std::max({t[0].y, t[1].y, t[2].y});
    // Strict comparisons here and below keep the square closed: a triangle that only touches an
    // edge or corner still meets it.
    if (maxX < 0.0f || minX > 1.0f || maxY < 0.0f || minY > 1.0f) return false;
    for (int e = 0; e < 3; ++e) {
        const Point2f& a = t[e];
        const Point2f& b = t[(e + 1) % 3];
        // The edge turned by 90 degrees. Its length does not matter, because both shapes are
        // projected on the same axis. For (0.9,2), (2,0.9), (2,2) the boxes overlap, but the first
        // edge gives the axis (1.1,1.1): the triangle starts at 3.19 and the square ends at 2.2,
        // so they are apart.
        const double nx = -(static_cast<double>(b.y) - a.y), ny = static_cast<double>(b.x) - a.x;
        double tMin = 0, tMax = 0;
        for (int k = 0; k < 3; ++k) {
            const double d = nx * t[k].x + ny * t[k].y;
            if (k == 0 || d < tMin) tMin = d;
            if (k == 0 || d > tMax) tMax = d;
        }
        // The square's corners: (0,0), (1,0), (0,1), (1,1).
        const double c[4] = {0.0, nx, ny, nx + ny};
        const double sMin = std::min({c[0], c[1], c[2], c[3]}), sMax = std::max({c[0], c[1], c[2], c[3]});
        if (tMax < sMin || sMax < tMin) return false;
    }
    return true;
}

// Example: face 7 is shown by a translucent top layer and by an opaque one below that holds it
// wholly inside the square. The first pass sets faceTop to 0 and marks it contributed; the second
// adds shared and closed but leaves faceTop at 0, and any third layer skips the face.
void AssignPatchFaces(PatchworkJob& job, const std::vector<uint32_t>& participants) {
    Project& project = TheProject();
    const TriMesh* mesh = project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
    const uint32_t numFaces = mesh != nullptr ? mesh->numFaces : 0;
    job.numFaces = numFaces;
    job.faceState.assign(numFaces, 0);
    job.faceTop.assign(numFaces, -1);
    job.patches.clear();
    job.patches.reserve(participants.size());
    job.layerUVs.assign(project.NumLayers(), nullptr);

    BitArray affected;
    for (const uint32_t layer : participants) {
        const int32_t patchIndex = static_cast<int32_t>(job.patches.size());
        // Added before the checks below, so a patch's index equals its layer's position in
        // participants even when the layer shows nowhere.
        job.patches.emplace_back();
        Patch& patch = job.patches.back();
        patch.layer = layer;
        patch.faces.SetSize(numFaces);
        const UVMesh* uvs = Mapping().GetLayerUVMesh(layer);
        job.layerUVs[layer] = uvs;
        const LayerInfo* info = project.FindLayerInfo(layer);
        // Written as a negated comparison so that a NaN opacity is skipped too. The patch then
        // keeps its inverted box, minimum 1 and maximum 0.
        if (uvs == nullptr || info == nullptr || !(info->opacity > 0.0f)) continue;
        const bool opaque = info->opacity >= 1.0f && project.GetAlphaImage(layer) == nullptr;
        project.GetLayerFaces(layer, affected, 1);
        // The three counts may differ; the smallest keeps every index below within the mesh, the
        // bit set and the texture faces.
        const uint32_t limit = std::min({numFaces, affected.GetSize(), uvs->numTFaces});
        const uint32_t* words = affected.GetWords();
        uint32_t* patchWords = const_cast<uint32_t*>(patch.faces.GetWords());
        std::mutex boxLock;
        // Faces are independent within one layer; each chunk owns whole
        // words of the bit sets and merges its box at the end (min and max
        // do not depend on the order).
        ParallelFor((limit + 31) / 32, 256, [&](uint32_t firstWord, uint32_t endWord) {
            // Starts inverted, so a chunk without contributed faces changes nothing when merged.
            float minU = 1.0f, minV = 1.0f, maxU = 0.0f, maxV = 0.0f;
            for (uint32_t w = firstWord; w < endWord; ++w) {
                uint32_t bits = words[w];
                uint32_t contributed = 0;
                while (bits != 0) {
                    // Takes the lowest set bit, which is then cleared: 1010 in binary yields bit
                    // 1, then bit 3.
                    const uint32_t bit = static_cast<uint32_t>(__builtin_ctz(bits));
                    const uint32_t f = w * 32 + bit;
                    bits &= bits - 1;
                    // Bits come in ascending order, so the rest of the word is past the limit as
                    // well. With a limit of 40, the second word stops at bit 8.
                    if (f >= limit) break;
                    uint8_t& state = job.faceState[f];
                    if (state & kPatchFaceClosed) continue;
                    const TriFace& tf = uvs->tFaces[f];
                    if (tf.v[0] >= uvs->numTVerts || tf.v[1] >= uvs->numTVerts || tf.v[2] >= uvs->numTVerts)
                        continue;
                    const Point2f t[3] = {uvs->tVerts[tf.v[0]], uvs->tVerts[tf.v[1]], uvs->tVerts[tf.v[2]]};
                    // Most faces lie inside the square: that answers both tests.
                    const bool inside = InSquare(t[0]) && InSquare(t[1]) && InSquare(t[2]);
                    if (!inside && (WhollyOutside(t) || !TriangleMeetsUnitSquare(t))) continue;
                    contributed |= 1u << bit;
                    // Layers come top first, so the first contributor is the topmost one and later
                    // ones must not replace it.
                    if (state & kPatchFaceContributed)
                        state |= kPatchFaceShared;
                    else
                        job.faceTop[f] = patchIndex;
                    state |= kPatchFaceContributed;
                    // An opaque layer that only partly covers the face leaves it open, because
                    // lower layers still show beside it.
                    if (opaque && inside) state |= kPatchFaceClosed;
                    for (const Point2f& p : t) {
                        const float u = Clamp01(p.x), v = Clamp01(p.y);
                        minU = std::min(minU, u);
                        maxU = std::max(maxU, u);
                        minV = std::min(minV, v);
                        maxV = std::max(maxV, v);
                    }
                }
                patchWords[w] = contributed;
            }
            // Taken once per chunk rather than per face, which keeps threads from waiting on each
            // other.
            const std::lock_guard<std::mutex> hold(boxLock);
            patch.minU = std::min(patch.minU, minU);
            patch.maxU = std::max(patch.maxU, maxU);
            patch.minV = std::min(patch.minV, minV);
            patch.maxV = std::max(patch.maxV, maxV);
        });
    }
}
