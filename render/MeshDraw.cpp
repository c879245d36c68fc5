#include "render/MeshDraw.h"

#include <GL/gl.h>

#include "kernel/BitArray.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"

namespace {

inline bool Bit(const BitArray* set, uint32_t i) {
    return set != nullptr && i < set->GetSize() && (*set)[i];
}

}  // namespace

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
                const Point3f& p = verts[f.v[c]];
                glVertex3f(p.x, p.y, p.z);
            }
        }
    }
    glEnd();
}
