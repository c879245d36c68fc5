/*
 * Computes the texture coordinates of the patchwork layer, face by face and in parallel. For each
 * face, faceTop picks a patch, the patch names the layer that supplies the original coordinates,
 * and the patch's head supplies the source range and the output cell. Place maps the one onto the
 * other. The resulting mesh and the set of placed faces go into the job together at the end.
 */
#include <algorithm>
#include <memory>
#include <new>

#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "render/Patchwork.h"

namespace {

inline float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

// t in lo..hi placed into the cell's a..b; a span of zero width maps onto
// the middle.
inline float Place(float t, float lo, float hi, float a, float b) {
    // Written as a negation so that NaN bounds also take the middle, and no division by zero
    // follows.
    if (!(hi > lo)) return 0.5f * (a + b);
    // Linear map: t 0.25 in 0..0.5 placed into 0.5..1 gives 0.5 + 0.5 * 0.5 = 0.75.
    return a + (t - lo) / (hi - lo) * (b - a);
}

}  // namespace

void BuildPatchworkUVs(PatchworkJob& job) {
    const uint32_t n = job.numFaces;
    // Three texture vertices of its own per face: faces of different cells
    // share no coordinates.
    Point2f* verts = MeshAlloc<Point2f>(static_cast<size_t>(n) * 3);
    TriFace* faces = nullptr;
    try {
        faces = MeshAlloc<TriFace>(n);
    } catch (const std::bad_alloc&) {
        ::operator delete(verts);
        throw;
    }
    std::unique_ptr<UVMesh> uvs;
    try {
        uvs.reset(new UVMesh(n * 3, verts, n, faces));
    } catch (const std::bad_alloc&) {
        ::operator delete(verts);
        ::operator delete(faces);
        throw;
    }
    BitArray set(n);
    uint32_t* setWords = const_cast<uint32_t*>(set.GetWords());
    // Each chunk owns whole words of the face set.
    ParallelFor((n + 31) / 32, 256, [&](uint32_t firstWord, uint32_t endWord) {
        for (uint32_t w = firstWord; w < endWord; ++w) {
            uint32_t word = 0;
            const uint32_t end = std::min(n, (w + 1) * 32);
            for (uint32_t f = w * 32; f < end; ++f) {
                faces[f] = TriFace{{3 * f, 3 * f + 1, 3 * f + 2}};
                Point2f* out = verts + 3 * static_cast<size_t>(f);
                // A face without a patch keeps this zero triangle, so face numbers stay parallel
                // to the model and no vertex is left uninitialised.
                out[0] = out[1] = out[2] = Point2f(0.0f, 0.0f);
                const int32_t top = job.faceTop[f];
                if (top < 0) continue;
                const Patch& patch = job.patches[static_cast<size_t>(top)];
                // Patches with the same head share its range and cell, so their faces keep their
                // positions relative to each other.
                const Patch& head = job.patches[static_cast<size_t>(patch.head)];
                const UVMesh* layerUVs = job.layerUVs[patch.layer];
                const TriFace& tf = layerUVs->tFaces[f];
                for (int k = 0; k < 3; ++k) {
                    const Point2f& t = layerUVs->tVerts[tf.v[k]];
                    out[k] =
                        Point2f(Place(Clamp01(t.x), head.minU, head.maxU, head.cell.minX, head.cell.maxX),
                                Place(Clamp01(t.y), head.minV, head.maxV, head.cell.minY, head.cell.maxY));
                }
                // Face 69 lies in word 2 and sets bit 69 - 64 = 5.
                word |= 1u << (f - w * 32);
            }
            setWords[w] = word;
        }
    });
    job.newUVs = std::move(uvs);
    job.newFaces = std::move(set);
}
