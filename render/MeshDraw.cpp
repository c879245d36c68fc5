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

    glBegin(GL_TRIANGLES);
    for (uint32_t i = 0; i < numFaces; ++i) {
        if (!FacePasses(mesh, filter, i)) continue;
        const TriFace& f = faces[i];
        for (int c = 0; c < 3; ++c) {
            if (tv != nullptr) glTexCoord2f(tv[tf[i].v[c]].x, tv[tf[i].v[c]].y);
            if (normals) {
                const Point3f& n = vn[nf[i].v[c]];
                glNormal3f(n.x, n.y, n.z);
            }
            const Point3f& p = verts[f.v[c]];
            glVertex3f(p.x, p.y, p.z);
        }
    }
    glEnd();
}
