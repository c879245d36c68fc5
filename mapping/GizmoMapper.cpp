/*
 * Forwards single points and faces to the gizmo, while batches take its projection source once and
 * project the vertices ahead of the faces that index them.
 */
#include "mapping/GizmoMapper.h"

#include "mapping/GizmoOps.h"
#include "mapping/Scratch.h"

Point2f GizmoMapper::MapPoint(const Point3f& p) const {
    return gizmo_.ProjectPoint(p);
}

void GizmoMapper::MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const {
    gizmo_.ProjectFace(face, vi, verts, uv);
}

namespace {

class GizmoFaces : public Mapper::FaceBatch {
  public:
    GizmoFaces(const ProjectionSource& src, const TriMesh& mesh) : src_(src), mesh_(mesh) {
        // Implicit and custom UV leave the vertex array null; ProjectFaceRange returns before
        // reading it for those types.
        if (src.type != Implicit && src.type != CustomUV) {
            vertexUVs_ = Scratch<Point2f>(ScratchSlot::kVertexUV, mesh.numVerts);
            ProjectVertices(src, mesh.verts, mesh.numVerts, vertexUVs_);
        }
    }
    void Map(uint32_t first, uint32_t count, Point2f* out) override {
        ProjectFaceRange(src_, mesh_, vertexUVs_, first, count, out);
    }

  private:
    // A copy, so a later change of the gizmo's type or transform does not reach a running batch.
    // The mesh is held by reference and must outlive the batch.
    ProjectionSource src_;
    const TriMesh& mesh_;
    Point2f* vertexUVs_ = nullptr;
};

}  // namespace

std::unique_ptr<Mapper::FaceBatch> GizmoMapper::BeginFaces(const TriMesh& mesh) const {
    return std::make_unique<GizmoFaces>(GizmoProjectionSource(gizmo_), mesh);
}

bool GizmoMapper::MapsPerVertex() const {
    return ProjectionIsPerVertex(gizmo_.type);
}

void GizmoMapper::MapVertices(const TriMesh& mesh, Point2f* out) const {
    ProjectionSource src = GizmoProjectionSource(gizmo_);
    if (ProjectionIsPerVertex(src.type))
        ProjectVertices(src, mesh.verts, mesh.numVerts, out);
    else
        Mapper::MapVertices(mesh, out);
}
