#pragma once

// The model's geometry: shared vertex positions, triangles indexing them,
// optional vertex normals with their own per-face index triples, optional
// per-face smoothing groups and two per-face flag sets (selected, hidden).
//
// Ownership: a TriMesh owns every array it points to from the moment it is
// constructed with them or handed them, and releases them with the
// program-wide ::operator delete. Allocate them with MeshAlloc<T>() (or take a
// block detached from a TypedTable). normalFaces may be the very faces array
// (shared); it is then released only once.
//
// Every face index must be below numVerts and, with separate normal faces,
// every normal index below numNormals (CheckMesh). The queries below index
// the arrays without checking: readers of outside data check a mesh before
// handing it on.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

#include "kernel/BitArray.h"
#include "kernel/Box.h"
#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class MeshBVH;

// Three vertex indices, corner 0, 1, 2. The same record serves as a triangle
// of positions, of normals and of texture coordinates. The face normal is
// (corner 1 - corner 0) x (corner 2 - corner 0); the front of a face is the
// side it points to.
struct TriFace {
    uint32_t v[3];

    uint32_t& operator[](int i) { return v[i]; }
    uint32_t operator[](int i) const { return v[i]; }
};

// Uninitialised storage for n elements of an array a mesh adopts; null for 0.
// Throws std::bad_alloc.
template <class T>
T* MeshAlloc(size_t n) {
    return n != 0 ? static_cast<T*>(::operator new(n * sizeof(T))) : nullptr;
}
// Releases an array allocated with MeshAlloc (null is allowed).
inline void MeshFree(void* block) {
    ::operator delete(block);
}

class OV_API TriMesh {
  public:
    uint32_t numVerts;
    Point3f* verts;
    uint32_t numFaces;
    TriFace* faces;
    // One per face, unnormalised (length twice the area); built on demand.
    Point3f* faceNormals;
    // One smoothing group 0-255 per face, or null.
    uint8_t* smoothGroups;
    // 1 when the vertex normals are the mesh's own computed ones; exporters
    // write normals only when it is 0.
    uint8_t autoNormals;
    uint32_t numNormals;
    Point3f* normals;
    // Per face, indices into normals; equal to faces when the normals are one
    // per vertex.
    TriFace* normalFaces;
    BitArray faceSel;     // numFaces bits: selected faces
    BitArray faceHidden;  // numFaces bits: hidden faces (never selected)

    // An empty mesh.
    TriMesh();
    // Adopts the arrays. normals may be null; when given there is one normal
    // per vertex and normalFaces is faces. autoNormals = 1 exactly when
    // normals is null.
    TriMesh(uint32_t numVerts, Point3f* verts, uint32_t numFaces, TriFace* faces, Point3f* normals = nullptr);
    // Adopts the arrays with separate normal triangles; autoNormals = 0.
    TriMesh(uint32_t numVerts, Point3f* verts, uint32_t numFaces, TriFace* faces, uint32_t numNormals,
            Point3f* normals, TriFace* normalFaces);
    // Deep copy of every array present; a shared normalFaces stays shared.
    TriMesh(const TriMesh& other);
    TriMesh& operator=(const TriMesh&) = delete;
    ~TriMesh();

    // Every face index below numVerts; with separate normal faces every
    // normal index below numNormals, with shared ones a normal per vertex.
    // Also false when faces or verts are null while their counts are not 0.
    bool CheckMesh() const;

    // Positions by XformPt. Face normals present are rebuilt from the moved
    // corners; vertex normals present are transformed by the cofactor matrix
    // of the linear part, so they stay perpendicular to the surface under
    // non-uniform scaling and shear (for a rotation this is the matrix itself).
    // No renormalisation.
    void XformMesh(const Matrix3& m);

    // The box of the counted vertices, transformed by m when given. Without
    // the selected-only flag and with no face hidden every vertex counts (also
    // unused ones); otherwise the corners of faces that are not hidden (and,
    // with the flag, selected). A mesh without faces leaves the box empty.
    void GetBoundBox(Box& box, const Matrix3* m = nullptr, uint8_t selectedOnly = 0) const;

    // Without force nothing happens when faceNormals exists. Otherwise it is
    // rebuilt: per face (c1 - c0) x (c2 - c0). No faces: null.
    void CalcFaceNormals(uint8_t force = 0);
    // Without force nothing happens when normals exist. Otherwise one normal
    // per vertex (shared normalFaces), each the unnormalised sum of the face
    // normals of the faces using it. autoNormals is not changed.
    void CalcVertNormals(uint8_t force = 0);
    // Releases normals (and separate normal faces); numNormals = 0,
    // normalFaces = faces.
    void DumpVertNormals();
    // Adopts one normal per vertex (shared normalFaces), or no normals for
    // null; autoNormals = 1 exactly when the argument is null.
    void SetVertNormals(Point3f* normals);
    // Adopts count normals and their face triangles; autoNormals = 0.
    void SetVertNormals(uint32_t count, Point3f* normals, TriFace* normalFaces);
    // Adopts one group byte per face (or null). With build, autoNormals = 0
    // and the vertex normals are rebuilt from the groups; returns that result,
    // otherwise true.
    bool SetSmoothGroups(uint8_t* groups, uint8_t build);
    // Vertex normals from the smoothing groups: faces of one group meeting at
    // a vertex share one normal, faces of different groups get separate ones
    // (numbered group by group, then by vertex index). One group for all faces
    // gives one normal per vertex. Without groups the mesh is left without
    // normals. False when memory ran out (the mesh then has no normals).
    bool BuildGroupNormals();

    // The nearest face hit by the ray origin + t * dir, t >= 0, hidden faces
    // excepted; one-sided unless twoSided is set (the ray must come at the
    // front). Ties go to the lower face index. Builds face normals when
    // missing, and for large meshes an acceleration structure that gives the
    // same results as the plain scan. Queries may run on several threads at
    // once (the first one prepares, the others wait), as long as nothing
    // changes the mesh meanwhile.
    bool IntersectRay(const Point3f& origin, const Point3f& dir, uint32_t& face, float& t,
                      uint8_t twoSided) const;
    // Distance from p to the nearest face (hidden faces only with
    // includeHidden), that face and the barycentric weights of the nearest
    // point; -1.0 when no face counts. Ties go to the lower face index. A face
    // of zero area is measured by its edges.
    float FindNearFace(const Point3f& p, uint32_t& face, Point3f& bary, uint8_t includeHidden) const;
    // Barycentric weights of p for the corners of the face, solved in the two
    // coordinates that remain when the dominant axis of the face normal is
    // dropped (p is in effect projected along that axis).
    Point3f CalcBaryCoords(uint32_t face, const Point3f& p) const;

    // The plain scans over every face in index order. IntersectRay and
    // FindNearFace give exactly their results; tests and benchmarks compare
    // against them.
    bool IntersectRayLinear(const Point3f& origin, const Point3f& dir, uint32_t& face, float& t,
                            uint8_t twoSided) const;
    float FindNearFaceLinear(const Point3f& p, uint32_t& face, Point3f& bary, uint8_t includeHidden) const;

    // Call after writing to verts, faces or faceNormals in place, or after
    // replacing one of those arrays directly (a new block may reuse the
    // address of the one released), so that the acceleration structure is
    // rebuilt. A changed count and the member functions above are noticed
    // without it.
    void MeshChanged();
    // Bumped by every change the acceleration structure depends on.
    uint32_t ChangeCount() const { return changeCount.load(std::memory_order_acquire); }

  private:
    void ReleaseAll();
    void ReleaseBVH() const;
    // Builds face normals for the const queries when they are missing.
    void EnsureFaceNormals() const;
    // Builds the acceleration structure when the mesh is large enough and it
    // is missing or stale; null when the plain scan is used.
    const MeshBVH* PrepareBVH() const;

    std::atomic<uint32_t> changeCount{0};
    mutable std::atomic<MeshBVH*> bvh{nullptr};
};
