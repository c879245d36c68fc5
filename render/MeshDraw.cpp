/*
 * Draws the faces of a mesh that pass a TriangleFilter as GL triangles, either corner by corner or
 * from interleaved vertex arrays. Both routes limit the face count to the UV mesh, get a 32-bit
 * mask of passing faces from PassingWord and walk its set bits upward, so they emit the same
 * corners in the same order. The array route counts before it fills, which lets blocks be written
 * in parallel to places fixed beforehand. GL calls stay on the calling thread, which needs a
 * current context.
 */
#include "render/MeshDraw.h"

#include <GL/gl.h>

#include <algorithm>

#include "kernel/BitArray.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

namespace {

// A null set, or an index past the end of the set, reads as clear.
inline bool Bit(const BitArray* set, uint32_t i) {
    return set != nullptr && i < set->GetSize() && (*set)[i];
}

}  // namespace

// Applies to one face the rule that PassingWord applies to 32, so the two must change together.
// Faces beyond the end of a short `only` set are rejected; beyond the end of a hidden set they
// pass.
bool FacePasses(const TriMesh& mesh, const TriangleFilter& filter, uint32_t i) {
    if (filter.only != nullptr && !Bit(filter.only, i)) return false;
    if (!filter.includeHidden && Bit(&mesh.faceHidden, i)) return false;
    return !Bit(filter.extraHidden, i);
}

// The faces of one 32-face word of the mesh that pass the filter.
inline uint32_t PassingWord(const TriMesh& mesh, const TriangleFilter& filter, uint32_t w) {
    auto word = [w](const BitArray* set) {
        return set != nullptr && w < set->NumWords() ? set->GetWords()[w] : 0u;
    };
    // Starts with all 32 faces passing and then just clears bits: `only` = 0b1110 with a hidden
    // word of 0b0100 leaves 0b1010, faces 1 and 3 of the word.
    uint32_t m = ~0u;
    if (filter.only != nullptr) m &= word(filter.only);
    if (!filter.includeHidden) m &= ~word(&mesh.faceHidden);
    if (filter.extraHidden != nullptr) m &= ~word(filter.extraHidden);
    return m;
}

void DrawTriangles(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter, bool withNormals) {
    uint32_t numFaces = mesh.numFaces;
    if (uvs != nullptr && uvs->numTFaces < numFaces) numFaces = uvs->numTFaces;
    if (numFaces == 0 || mesh.faces == nullptr) return;
    const bool normals = withNormals && mesh.normals != nullptr && mesh.normalFaces != nullptr;
    const Point3f* verts = mesh.verts;
    const TriFace* faces = mesh.faces;
    const Point3f* vn = mesh.normals;
    const TriFace* nf = mesh.normalFaces;
    const Point2f* tv = uvs != nullptr ? uvs->tVerts : nullptr;
    const TriFace* tf = uvs != nullptr ? uvs->tFaces : nullptr;

    // Faces are taken a 32-face word of the filter sets at a time, so runs
    // of skipped faces cost one test.
    glBegin(GL_TRIANGLES);
    const uint32_t numWords = (numFaces + 31) / 32;
    for (uint32_t w = 0; w < numWords; ++w) {
        uint32_t m = PassingWord(mesh, filter, w);
        // The last word can reach past numFaces: 70 faces make 3 words, 70 & 31 is 6, and the mask
        // 0x3F keeps faces 64 to 69. A multiple of 32 must skip this, as its mask would be 0 and
        // drop the whole word.
        if (w == numWords - 1 && (numFaces & 31) != 0) m &= (1u << (numFaces & 31)) - 1;
        while (m != 0) {
            const uint32_t i = w * 32 + static_cast<uint32_t>(__builtin_ctz(m));
            m &= m - 1;
            const TriFace& f = faces[i];
            for (int c = 0; c < 3; ++c) {
                if (tv != nullptr) {
                    const Point2f& t = tv[tf[i].v[c]];
                    glTexCoord2f(t.x, t.y);
                }
                if (normals) {
                    const Point3f& n = vn[nf[i].v[c]];
                    glNormal3f(n.x, n.y, n.z);
                }
                // glVertex3f latches the current texture coordinate and normal, so the position
                // has to come last for each corner.
                const Point3f& p = verts[f.v[c]];
                glVertex3f(p.x, p.y, p.z);
            }
        }
    }
    glEnd();
}

void DrawTriangleArrays(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter,
                        bool withNormals, std::vector<float>& scratch) {
    uint32_t numFaces = mesh.numFaces;
    if (uvs != nullptr && uvs->numTFaces < numFaces) numFaces = uvs->numTFaces;
    if (numFaces == 0 || mesh.faces == nullptr) return;
    const bool normals = withNormals && mesh.normals != nullptr && mesh.normalFaces != nullptr;
    const Point3f* verts = mesh.verts;
    const TriFace* faces = mesh.faces;
    const Point3f* vn = mesh.normals;
    const TriFace* nf = mesh.normalFaces;
    const Point2f* tv = uvs != nullptr ? uvs->tVerts : nullptr;
    const TriFace* tf = uvs != nullptr ? uvs->tFaces : nullptr;
    // Floats per corner, from 3 for a bare position to 8 with both extras. The fill loop and the
    // GL layout must agree with it.
    const size_t stride = (tv != nullptr ? 2 : 0) + (normals ? 3 : 0) + 3;

    // Blocks of filter words are counted, then filled at their offsets, so
    // the corners stay in face order whatever the split.
    const uint32_t numWords = (numFaces + 31) / 32;
    constexpr uint32_t kWordsPerBlock = 512;
    const uint32_t numBlocks = (numWords + kWordsPerBlock - 1) / kWordsPerBlock;
    auto maskOf = [&](uint32_t w) {
        uint32_t m = PassingWord(mesh, filter, w);
        if (w == numWords - 1 && (numFaces & 31) != 0) m &= (1u << (numFaces & 31)) - 1;
        return m;
    };
    // A block stores its count one slot above its own index, so blocks write separate elements and
    // need no lock.
    std::vector<size_t> offsets(numBlocks + 1, 0);
    ParallelFor(numBlocks, 8, [&](uint32_t begin, uint32_t end) {
        for (uint32_t b = begin; b < end; ++b) {
            size_t n = 0;
            const uint32_t last = std::min(numWords, (b + 1) * kWordsPerBlock);
            for (uint32_t w = b * kWordsPerBlock; w < last; ++w)
                n += static_cast<size_t>(__builtin_popcount(maskOf(w)));
            offsets[b + 1] = n;
        }
    });
    // The running sum turns counts into start offsets: {0, 5, 0, 7} becomes {0, 5, 5, 12}, so
    // block 2 starts at face 5 and 12 faces are drawn.
    for (uint32_t b = 0; b < numBlocks; ++b) offsets[b + 1] += offsets[b];
    const size_t numDrawn = offsets[numBlocks];
    if (numDrawn == 0) return;
    if (scratch.size() < numDrawn * 3 * stride) scratch.resize(numDrawn * 3 * stride);
    float* out = scratch.data();
    // The masks must match those of the counting pass, so the mesh and the filter sets may not
    // change between the two.
    ParallelFor(numBlocks, 8, [&](uint32_t begin, uint32_t end) {
        for (uint32_t b = begin; b < end; ++b) {
            float* o = out + offsets[b] * 3 * stride;
            const uint32_t last = std::min(numWords, (b + 1) * kWordsPerBlock);
            for (uint32_t w = b * kWordsPerBlock; w < last; ++w) {
                uint32_t m = maskOf(w);
                while (m != 0) {
                    const uint32_t i = w * 32 + static_cast<uint32_t>(__builtin_ctz(m));
                    m &= m - 1;
                    for (int c = 0; c < 3; ++c) {
                        if (tv != nullptr) {
                            const Point2f& t = tv[tf[i].v[c]];
                            *o++ = t.x;
                            *o++ = t.y;
                        }
                        if (normals) {
                            const Point3f& n = vn[nf[i].v[c]];
                            *o++ = n.x;
                            *o++ = n.y;
                            *o++ = n.z;
                        }
                        const Point3f& p = verts[faces[i].v[c]];
                        *o++ = p.x;
                        *o++ = p.y;
                        *o++ = p.z;
                    }
                }
            }
        }
    });

    const GLenum layout =
        tv != nullptr ? (normals ? GL_T2F_N3F_V3F : GL_T2F_V3F) : (normals ? GL_N3F_V3F : GL_V3F);
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glInterleavedArrays(layout, 0, out);
    // Batches keep the driver's copies of the client arrays small.
    constexpr size_t kBatchFaces = size_t{1} << 16;
    // first counts faces while glDrawArrays counts corners: 100000 faces go out as 65536 and then
    // 34464, the second batch starting at corner 196608.
    for (size_t first = 0; first < numDrawn; first += kBatchFaces) {
        const size_t count = std::min(kBatchFaces, numDrawn - first);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first * 3), static_cast<GLsizei>(count * 3));
    }
    glPopClientAttrib();
}
