/*
 * Marks the faces turned towards the flashlight by the sign of their normal against the projection
 * direction. Threads fill plain words first; one thread then copies the set bits into the result,
 * so the bit array is never written concurrently.
 */
#include "mapping/FlashlightProjection.h"

#include <vector>

#include "kernel/ParallelFor.h"

void ComputeFacingFaces(const Matrix3& xform, const TriMesh& mesh, BitArray& out) {
    const Point3f d = xform.XformVec(Point3f(0.0f, 0.0f, -1.0f));
    const uint32_t n = mesh.numFaces;
    out.SetSize(n);
    out.SetAll(0);
    if (n == 0) return;
    // Each word of the set is built by one thread from its own 32 faces, so
    // the split never changes a bit.
    std::vector<uint32_t> words((n + 31) / 32, 0u);
    ParallelFor(static_cast<uint32_t>(words.size()), 2048, [&](uint32_t begin, uint32_t end) {
        for (uint32_t w = begin; w < end; ++w) {
            uint32_t bits = 0;
            // The last word may be partial: 40 faces need two words, the second covering faces 32
            // to 39.
            uint32_t first = w * 32, last = first + 32 < n ? first + 32 : n;
            for (uint32_t i = first; i < last; ++i) {
                Point3f nrm;
                if (mesh.faceNormals != nullptr) {
                    nrm = mesh.faceNormals[i];
                } else {
                    const TriFace& f = mesh.faces[i];
                    const Point3f& v0 = mesh.verts[f.v[0]];
                    // The normal is left unnormalised because only the sign of the dot product
                    // matters.
                    nrm = (mesh.verts[f.v[1]] - v0).Cross(mesh.verts[f.v[2]] - v0);
                }
                if (nrm.Dot(d) < 0.0f) bits |= 1u << (i - first);
            }
            words[w] = bits;
        }
    });
    for (uint32_t w = 0; w < words.size(); ++w) {
        uint32_t bits = words[w];
        // Each pass clears the lowest set bit, so the loop visits only facing faces.
        while (bits != 0) {
            int b = __builtin_ctz(bits);
            out.Set(w * 32 + b);
            bits &= bits - 1;
        }
    }
}
