/*
 * Reads texture coordinates from a UV mesh whose faces share the render mesh's indices, blended at
 * a surface point or copied per corner. Both routes use one face lookup that puts (0, 0) wherever
 * an index is out of range.
 */
#include "mapping/ImplicitProjection.h"

namespace {

inline Point2f TexVert(const UVMesh& uvs, uint32_t index) {
    return index < uvs.numTVerts ? uvs.tVerts[index] : Point2f(0.0f, 0.0f);
}

inline void Face(const UVMesh* uvs, uint32_t face, Point2f uv[3]) {
    if (uvs == nullptr || face >= uvs->numTFaces) {
        uv[0] = uv[1] = uv[2] = Point2f(0.0f, 0.0f);
        return;
    }
    const TriFace& t = uvs->tFaces[face];
    for (int c = 0; c < 3; ++c) uv[c] = TexVert(*uvs, t.v[c]);
}

}  // namespace

Point2f ProjectImplicitPoint(const TriMesh* mesh, const UVMesh* uvs, const Point3f& p) {
    if (mesh == nullptr || uvs == nullptr || mesh->numFaces == 0) return Point2f(0.0f, 0.0f);
    uint32_t face = 0;
    Point3f b;
    if (mesh->FindNearFace(p, face, b, 1) < 0.0f) return Point2f(0.0f, 0.0f);
    Point2f t[3];
    Face(uvs, face, t);
    // Weights (0.5, 0.25, 0.25) over corners (0, 0), (1, 0), (0, 1) give (0.25, 0.25).
    return Point2f(b.x * t[0].x + b.y * t[1].x + b.z * t[2].x, b.x * t[0].y + b.y * t[1].y + b.z * t[2].y);
}

void ProjectImplicitFace(const UVMesh* uvs, uint32_t face, Point2f uv[3]) {
    Face(uvs, face, uv);
}
