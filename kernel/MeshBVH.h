#pragma once

// Bounding-volume hierarchy over the faces of a TriMesh, kept beside the mesh
// so that picking (IntersectRay) and nearest-face queries (FindNearFace) on
// large models visit a few leaves instead of every face.
//
// The queries give exactly the results of the plain scans of TriMesh, ties
// included: every face the tree visits is evaluated by the same per-face code
// (MeshQuery below), and a subtree is skipped only when none of its faces can
// beat the best result so far under that code's own float rounding. To make
// that provable the boxes are grown by a margin that covers rounding, and
// faces too thin to bound safely are kept in a list that every query
// evaluates. A mesh with non-finite positions or normals is not indexed; its
// queries fall back to the scan.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class TriMesh;

// The per-face steps of the two scans, shared by TriMesh and MeshBVH so both
// compute bit-identical values.
namespace MeshQuery {

// The unit normal of a face normal; false (and (1, 0, 0)) for length 0.
OV_API bool UnitNormal(const Point3f& faceNormal, Point3f& n);

// Ray step for one face: the plane parameter t of the ray, or false when the
// face is skipped (one-sided and not facing the ray, or t < 0).
OV_API bool RayFaceT(const TriMesh& mesh, uint32_t face, const Point3f& origin, const Point3f& dir,
                     uint8_t twoSided, float& t);
// Whether the hit point origin + t * dir lies on the face (all weights >= 0).
OV_API bool RayFaceAccept(const TriMesh& mesh, uint32_t face, const Point3f& origin, const Point3f& dir,
                          float t);

// Nearest-point step for one face. PlaneDist is the skip measure: the
// distance of p to the face's plane, or for a face of zero area its true
// distance. Dist completes the step: the distance to the nearest point of the
// face and its weights.
struct NearProbe {
    Point3f n;          // unit normal
    float d = 0.0f;     // signed plane distance n . c0 - n . p
    bool flat = false;  // zero-area face: dist and bary are already final
    float dist = 0.0f;
    Point3f bary;
};
OV_API float NearFacePlaneDist(const TriMesh& mesh, uint32_t face, const Point3f& p, NearProbe& probe);
OV_API float NearFaceDist(const TriMesh& mesh, uint32_t face, const Point3f& p, NearProbe& probe);

}  // namespace MeshQuery

class OV_API MeshBVH {
  public:
    MeshBVH();
    ~MeshBVH();
    MeshBVH(const MeshBVH&) = delete;
    MeshBVH& operator=(const MeshBVH&) = delete;

    // Builds over the mesh's positions, faces and face normals (face normals
    // must exist). Throws std::bad_alloc.
    void Build(const TriMesh& mesh);
    // True when built over these very arrays, counts and change count.
    bool IsBuiltFor(const TriMesh& mesh) const;
    // False when the mesh could not be indexed (non-finite values); the
    // queries then run the plain scan.
    bool IsIndexed() const { return indexed; }

    // Exactly TriMesh::IntersectRayLinear and FindNearFaceLinear on the mesh
    // the tree was built for.
    bool IntersectRay(const TriMesh& mesh, const Point3f& origin, const Point3f& dir, uint32_t& face,
                      float& t, uint8_t twoSided) const;
    float FindNearFace(const TriMesh& mesh, const Point3f& p, uint32_t& face, Point3f& bary,
                       uint8_t includeHidden) const;

    // Bytes held by the tree.
    size_t MemoryUse() const;
    uint32_t NodeCount() const { return static_cast<uint32_t>(nodes.size()); }

  private:
    struct Node {
        float lo[3], hi[3];
        uint32_t index;  // leaf: first entry in order; inner: the first of its two adjacent children
        uint32_t count;  // faces of a leaf; 0 for an inner node
    };

    void Clear();

    std::vector<Node> nodes;
    std::vector<uint32_t> order;   // face indices, leaf by leaf
    std::vector<uint32_t> always;  // faces every query evaluates
    float sceneMag = 0.0f;         // largest absolute coordinate of a used vertex
    bool indexed = false;
    // What the tree was built for.
    const void* builtVerts = nullptr;
    const void* builtFaces = nullptr;
    const void* builtNormals = nullptr;
    uint32_t builtNumVerts = 0, builtNumFaces = 0, builtChange = 0;
};
