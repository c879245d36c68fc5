/*
 * Draws the faces of a triangle mesh that pass a filter, in one of three ways: corner by corner in
 * immediate mode, from an interleaved client array filled in parallel, or from vertex and index
 * buffers kept between draws. The filter is evaluated 32 faces at a time as a bit mask, and faces
 * come out in ascending order. For the buffers, a list of faces is collected first, its corners
 * are merged into shared vertices, and the resulting triangles or edges are uploaded in
 * consecutive parts that can be drawn singly or together. Drawing and uploading need a current
 * OpenGL context.
 */
#include "render/MeshDraw.h"

// Has to come before glext.h, which declares glGenBuffers, glBindBuffer and glBufferData as
// callable functions only when this is defined.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <new>
#include <utility>

#include "kernel/BitArray.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "render/DisplayList.h"

namespace {

// A null set, or an index past the end of a set, reads as a clear bit, so a set may be shorter
// than the mesh.
inline bool Bit(const BitArray* set, uint32_t i) {
    return set != nullptr && i < set->GetSize() && (*set)[i];
}

}  // namespace

// The single-face form of the test in PassingWord; the two must agree. Faces past the end of a
// short "only" set are rejected, while faces past the end of a short hidden set stay visible.
bool FacePasses(const TriMesh& mesh, const TriangleFilter& filter, uint32_t i) {
    if (filter.only != nullptr && !Bit(filter.only, i)) return false;
    if (!filter.includeHidden && Bit(&mesh.faceHidden, i)) return false;
    return !Bit(filter.extraHidden, i);
}

// The faces of one 32-face word of the mesh that pass the filter.
inline uint32_t PassingWord(const TriMesh& mesh, const TriangleFilter& filter, uint32_t w) {
    // Words past the end of a set read as 0, matching Bit.
    auto word = [w](const BitArray* set) {
        return set != nullptr && w < set->NumWords() ? set->GetWords()[w] : 0u;
    };
    // Starts with all 32 faces passing and removes bits set by set. With no "only" set and a
    // hidden word of 0x5, faces 0 and 2 drop out and 0xFFFFFFFA remains. Bits beyond the mesh's
    // last face may stay set, so callers mask the last word.
    uint32_t m = ~0u;
    if (filter.only != nullptr) m &= word(filter.only);
    if (!filter.includeHidden) m &= ~word(&mesh.faceHidden);
    if (filter.extraHidden != nullptr) m &= ~word(filter.extraHidden);
    return m;
}

void DrawTriangles(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter, bool withNormals) {
    uint32_t numFaces = mesh.numFaces;
    // Faces without a texture triangle are left out, which also keeps the lookups in tFaces within
    // range.
    if (uvs != nullptr && uvs->numTFaces < numFaces) numFaces = uvs->numTFaces;
    if (numFaces == 0 || mesh.faces == nullptr) return;
    // Without both arrays no normal is sent, and the vertices take whatever normal is current in
    // the context.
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
        // Cuts the bits past the last face. With 70 faces there are 3 words and 70 & 31 is 6, so
        // the mask 0x3F keeps faces 64 to 69. A multiple of 32 must skip this, since its mask
        // would be 0 and lose the whole word.
        if (w == numWords - 1 && (numFaces & 31) != 0) m &= (1u << (numFaces & 31)) - 1;
        while (m != 0) {
            // Takes the lowest set bit, which the next line clears: 0b10100 yields face 2, then
            // face 4. The loop test keeps 0 away from __builtin_ctz, whose result is undefined for
            // it.
            const uint32_t i = w * 32 + static_cast<uint32_t>(__builtin_ctz(m));
            m &= m - 1;
            const TriFace& f = faces[i];
            for (int c = 0; c < 3; ++c) {
                // glVertex3f emits the vertex with the current texture coordinate and normal, so
                // both must be set before it.
                if (tv != nullptr) {
                    const Point2f& t = tv[tf[i].v[c]];
                    glTexCoord2f(t.x, t.y);
                }
                if (normals) {
                    const Point3f& n = vn[nf[i].v[c]];
                    glNormal3f(n.x, n.y, n.z);
                }
                const Point3f& p = verts[f.v[c]];
                glVertex3f(p.x, p.y, p.z);
            }
        }
    }
    glEnd();
}

// Selects the same faces in the same order as DrawTriangles. The caller's scratch vector holds the
// vertices and can be reused once this returns, because glDrawArrays reads client memory during
// the call.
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
    // Floats per vertex: 8 with texture and normal, 5 with texture alone, 6 with normal alone, 3
    // for the bare position.
    const size_t stride = (tv != nullptr ? 2 : 0) + (normals ? 3 : 0) + 3;

    // Blocks of filter words are counted, then filled at their offsets, so
    // the corners stay in face order whatever the split.
    const uint32_t numWords = (numFaces + 31) / 32;
    // 512 words make a block of 16384 faces.
    constexpr uint32_t kWordsPerBlock = 512;
    const uint32_t numBlocks = (numWords + kWordsPerBlock - 1) / kWordsPerBlock;
    auto maskOf = [&](uint32_t w) {
        uint32_t m = PassingWord(mesh, filter, w);
        if (w == numWords - 1 && (numFaces & 31) != 0) m &= (1u << (numFaces & 31)) - 1;
        return m;
    };
    // Entry b + 1 first receives the count of block b, so that the running sum turns entry b into
    // the block's first face. Counts 5, 0, 7 become 0, 5, 5, 12, and the last entry is the total.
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
    // Runs serially between the two parallel passes, as each offset depends on the one before it.
    for (uint32_t b = 0; b < numBlocks; ++b) offsets[b + 1] += offsets[b];
    const size_t numDrawn = offsets[numBlocks];
    if (numDrawn == 0) return;
    // Only ever grows, so repeated draws avoid reallocation; floats left over past the current
    // faces are not drawn.
    if (scratch.size() < numDrawn * 3 * stride) scratch.resize(numDrawn * 3 * stride);
    float* out = scratch.data();
    // Blocks write disjoint ranges and need no locking. This relies on maskOf giving the same bits
    // as in the counting pass, so the mesh and the filter sets must not change during the call.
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

    // Must name the order in which the floats were written: texture, normal, position.
    const GLenum layout =
        tv != nullptr ? (normals ? GL_T2F_N3F_V3F : GL_T2F_V3F) : (normals ? GL_N3F_V3F : GL_V3F);
    // glInterleavedArrays switches client arrays on and off and sets their pointers; the push and
    // pop give the caller's state back.
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    // The pointer counts as a memory address only while no buffer is bound to GL_ARRAY_BUFFER.
    // Stride 0 means tightly packed.
    glInterleavedArrays(layout, 0, out);
    // Batches keep the driver's copies of the client arrays small.
    constexpr size_t kBatchFaces = size_t{1} << 16;
    // 100000 faces go out as 65536 and then 34464, the second batch starting at vertex 196608.
    for (size_t first = 0; first < numDrawn; first += kBatchFaces) {
        const size_t count = std::min(kBatchFaces, numDrawn - first);
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(first * 3), static_cast<GLsizei>(count * 3));
    }
    glPopClientAttrib();
}

// Lists the faces DrawTriangles would draw, in ascending order, in the form Build and BuildEdges
// take. The list is emptied first, so it holds no old faces when nothing passes.
void PassingFaces(const TriMesh& mesh, const UVMesh* uvs, const TriangleFilter& filter,
                  std::vector<uint32_t>& faces) {
    faces.clear();
    uint32_t numFaces = mesh.numFaces;
    if (uvs != nullptr && uvs->numTFaces < numFaces) numFaces = uvs->numTFaces;
    if (numFaces == 0 || mesh.faces == nullptr) return;
    const uint32_t numWords = (numFaces + 31) / 32;
    for (uint32_t w = 0; w < numWords; ++w) {
        uint32_t m = PassingWord(mesh, filter, w);
        if (w == numWords - 1 && (numFaces & 31) != 0) m &= (1u << (numFaces & 31)) - 1;
        while (m != 0) {
            faces.push_back(w * 32 + static_cast<uint32_t>(__builtin_ctz(m)));
            m &= m - 1;
        }
    }
}

// Takes over the buffer names and leaves 0 behind, so that one object alone holds each name. The
// source ends up not built and draws nothing.
TriangleBuffer::TriangleBuffer(TriangleBuffer&& other) noexcept
    : vertexBuffer(std::exchange(other.vertexBuffer, 0)),
      indexBuffer(std::exchange(other.indexBuffer, 0)),
      layout(other.layout),
      numVertices(std::exchange(other.numVertices, 0)),
      partEnds(std::move(other.partEnds)),
      primitive(other.primitive),
      built(std::exchange(other.built, false)) {}

TriangleBuffer& TriangleBuffer::operator=(TriangleBuffer&& other) noexcept {
    // Without this test a self-assignment would give up the very buffers it is meant to keep.
    if (this != &other) {
        Delete();
        vertexBuffer = std::exchange(other.vertexBuffer, 0);
        indexBuffer = std::exchange(other.indexBuffer, 0);
        layout = other.layout;
        numVertices = std::exchange(other.numVertices, 0);
        partEnds = std::move(other.partEnds);
        primitive = other.primitive;
        built = std::exchange(other.built, false);
    }
    return *this;
}

// Makes no OpenGL call itself but hands the names to FreeBufferLater. Setting them to 0 makes a
// later Upload generate new ones.
void TriangleBuffer::Delete() {
    FreeBufferLater(vertexBuffer);
    FreeBufferLater(indexBuffer);
    vertexBuffer = indexBuffer = 0;
    numVertices = 0;
    partEnds.clear();
    built = false;
}

// Merges corners that share position, normal and texture vertex. Output indices stay three per
// listed face in list order, so corner c of faces[f] is at 3 * f + c, which BuildEdges relies on.
// pushOut takes effect only with normals.
void TriangleBuffer::Unify(const TriMesh& mesh, const UVMesh* uvs, const std::vector<uint32_t>& faces,
                           bool withNormals, float pushOut, std::vector<float>& data,
                           std::vector<uint32_t>& indices) {
    const bool normals = withNormals && mesh.normals != nullptr && mesh.normalFaces != nullptr;
    const bool textured = uvs != nullptr && uvs->tVerts != nullptr && uvs->tFaces != nullptr;
    const size_t stride = (textured ? 2 : 0) + (normals ? 3 : 0) + 3;
    // Unified vertices: the corners of each position are chained by their
    // (normal, texture vertex) pair; a corner reuses the first vertex of
    // its position with the same pair.
    std::vector<uint32_t> first(mesh.numVerts, ~0u);
    // Indexed by merged vertex: the next vertex at the same position, with ~0u ending the chain,
    // and the pair that tells it apart.
    std::vector<uint32_t> next, keyNormal, keyTexture;
    indices.clear();
    data.clear();
    indices.reserve(faces.size() * 3);
    // Only a capacity estimate, never above the corner count: 1000 positions and 2000 faces
    // reserve 2000 vertices.
    const size_t guess = std::min<size_t>(faces.size() * 3, size_t{mesh.numVerts} + faces.size() / 2);
    next.reserve(guess);
    keyNormal.reserve(guess);
    keyTexture.reserve(guess);
    data.reserve(guess * stride);
    for (uint32_t i : faces) {
        for (int c = 0; c < 3; ++c) {
            const uint32_t v = mesh.faces[i].v[c];
            // An absent normal or texture gives the constant key 0, so it never splits a vertex.
            const uint32_t n = normals ? mesh.normalFaces[i].v[c] : 0;
            const uint32_t t = textured ? uvs->tFaces[i].v[c] : 0;
            uint32_t u = first[v];
            uint32_t last = ~0u;
            // Ends at the matching vertex or with last at the chain's tail, where a new one is
            // linked. A cube corner whose three faces use different normals becomes a chain of
            // three vertices.
            while (u != ~0u && (keyNormal[u] != n || keyTexture[u] != t)) {
                last = u;
                u = next[u];
            }
            if (u == ~0u) {
                u = static_cast<uint32_t>(next.size());
                next.push_back(~0u);
                keyNormal.push_back(n);
                keyTexture.push_back(t);
                if (last == ~0u)
                    first[v] = u;
                else
                    next[last] = u;
                if (textured) {
                    const Point2f& tv = uvs->tVerts[t];
                    data.push_back(tv.x);
                    data.push_back(tv.y);
                }
                Point3f p = mesh.verts[v];
                if (normals) {
                    const Point3f& nv = mesh.normals[n];
                    data.push_back(nv.x);
                    data.push_back(nv.y);
                    data.push_back(nv.z);
                    if (pushOut != 0.0f) {
                        const float len = nv.Length();
                        // Dividing by the length makes pushOut a distance whatever the normal's
                        // scale: normal (0, 0, 2) with pushOut 0.5 moves z by 0.5. A zero normal
                        // leaves the position in place.
                        if (len > 0.0f) p += nv * (pushOut / len);
                    }
                }
                data.push_back(p.x);
                data.push_back(p.y);
                data.push_back(p.z);
            }
            indices.push_back(u);
        }
    }
    numVertices = static_cast<uint32_t>(next.size());
    layout = textured ? (normals ? GL_T2F_N3F_V3F : GL_T2F_V3F) : (normals ? GL_N3F_V3F : GL_V3F);
}

bool TriangleBuffer::Upload(const std::vector<float>& data, const std::vector<uint32_t>& indices) {
    // Clears errors raised by earlier calls, so that the check at the end reports only this
    // upload, such as a lack of memory.
    while (glGetError() != GL_NO_ERROR) {
    }
    // Existing names are reused; glBufferData then replaces their contents.
    if (vertexBuffer == 0) glGenBuffers(1, &vertexBuffer);
    if (indexBuffer == 0) glGenBuffers(1, &indexBuffer);
    if (vertexBuffer == 0 || indexBuffer == 0) return false;
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                 indices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    return glGetError() == GL_NO_ERROR;
}

// ends holds running face counts, one per part. built is cleared first and set last, so after a
// failure Draw does nothing.
bool TriangleBuffer::Build(const TriMesh& mesh, const UVMesh* uvs, const std::vector<uint32_t>& faces,
                           const std::vector<uint32_t>& ends, bool withNormals, float pushOut) {
    built = false;
    try {
        std::vector<float> data;
        std::vector<uint32_t> indices;
        Unify(mesh, uvs, faces, withNormals, pushOut, data, indices);
        partEnds = ends;
        // Faces beyond the last end become a part of their own: 10 faces with ends {4} give {4,
        // 10}, and empty ends give {10}.
        if (partEnds.empty() || partEnds.back() != faces.size())
            partEnds.push_back(static_cast<uint32_t>(faces.size()));
        primitive = GL_TRIANGLES;
        if (!Upload(data, indices)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    built = true;
    return true;
}

// Keeps each edge once, however many faces share it. Edges are compared by merged vertices, so
// with normals an edge between faces with different normals there remains once per side.
bool TriangleBuffer::BuildEdges(const TriMesh& mesh, const std::vector<uint32_t>& faces,
                                const std::vector<uint32_t>& ends, bool withNormals, float pushOut) {
    built = false;
    try {
        std::vector<float> data;
        std::vector<uint32_t> corners;
        Unify(mesh, nullptr, faces, withNormals, pushOut, data, corners);
        // Every edge with the part and the position of its face; sorted by
        // edge, each edge keeps the last part it is in and its first
        // appearance there.
        struct Edge {
            uint64_t key;
            uint32_t part;
            uint32_t order;
        };
        std::vector<Edge> edges;
        edges.reserve(corners.size());
        // Advances with the faces: for ends {4, 10}, faces 0 to 3 are in part 0 and 4 to 9 in part
        // 1. Faces past the last end get the number ends.size(), which is folded into the last
        // part when counting.
        uint32_t part = 0;
        for (size_t f = 0; f < faces.size(); ++f) {
            while (part < ends.size() && f >= ends[part]) ++part;
            for (int c = 0; c < 3; ++c) {
                const uint32_t a = corners[3 * f + c], b = corners[3 * f + (c + 1) % 3];
                // A triangle using the same merged vertex twice has no line to draw there.
                if (a == b) continue;
                // The smaller index goes in the upper half, so 3 to 7 and 7 to 3 share one key.
                const uint64_t key = (uint64_t{std::min(a, b)} << 32) | std::max(a, b);
                edges.push_back({key, part, static_cast<uint32_t>(3 * f + c)});
            }
        }
        // Puts the highest part first within an edge, and the earliest appearance first within
        // that part, so the first entry of each group is the one to keep.
        std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
            if (x.key != y.key) return x.key < y.key;
            if (x.part != y.part) return x.part > y.part;
            return x.order < y.order;
        });
        // Compacts in place. kept never exceeds i, so entry i - 1 can only have been overwritten
        // by itself and the key comparison stays valid.
        size_t kept = 0;
        for (size_t i = 0; i < edges.size(); ++i)
            if (i == 0 || edges[i].key != edges[i - 1].key) edges[kept++] = edges[i];
        edges.resize(kept);
        // Restores face order and makes each part's edges contiguous, as partEnds requires.
        std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
            return x.part != y.part ? x.part < y.part : x.order < y.order;
        });
        std::vector<uint32_t> indices;
        indices.reserve(edges.size() * 2);
        const uint32_t numParts = static_cast<uint32_t>(std::max<size_t>(ends.size(), 1));
        partEnds.assign(numParts, 0);
        for (const Edge& e : edges) {
            indices.push_back(corners[e.order]);
            // Recovers both corners from the order: 5 is corner 2 of face 1, so the line runs from
            // corners[5] to corners[3].
            const size_t f = e.order / 3;
            indices.push_back(corners[3 * f + (e.order % 3 + 1) % 3]);
            ++partEnds[std::min(e.part, numParts - 1)];
        }
        // Turns the counts per part into running ends, here in edges rather than faces.
        for (uint32_t k = 1; k < numParts; ++k) partEnds[k] += partEnds[k - 1];
        primitive = GL_LINES;
        if (!Upload(data, indices)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    built = true;
    return true;
}

// Counts triangles after Build and edges after BuildEdges; ends {4, 10} give 6 for part 1. An
// unknown part gives 0, whereas Draw takes it as the whole buffer.
uint32_t TriangleBuffer::NumPrimitives(uint32_t part) const {
    if (!built || part >= partEnds.size()) return 0;
    return partEnds[part] - (part == 0 ? 0 : partEnds[part - 1]);
}

void TriangleBuffer::Draw(uint32_t part) const {
    if (!built || partEnds.empty()) return;
    uint32_t begin = 0, end = partEnds.back();
    if (part < partEnds.size()) {
        begin = part == 0 ? 0 : partEnds[part - 1];
        end = partEnds[part];
    }
    if (end <= begin) return;
    glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer);
    // With vertexBuffer bound, the null pointer means offset 0 inside it, so the bind has to come
    // first.
    glInterleavedArrays(layout, 0, nullptr);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    const uint32_t per = primitive == GL_LINES ? 2 : 3;
    // The last argument is a byte offset into the index buffer: triangles starting at 4 begin at 4
    // * 3 * 4 = 48.
    glDrawElements(primitive, static_cast<GLsizei>((end - begin) * per), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(begin) * per * sizeof(uint32_t)));
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glPopClientAttrib();
}
