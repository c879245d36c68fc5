#pragma once

// The plain projection of a layer's gizmo. It refers to the gizmo (which the
// layer owns) and reads its type and transform at every call, so it always
// projects as the gizmo stands. Always valid.

#include "mapping/Gizmo.h"
#include "mapping/Mapper.h"

class GizmoMapper : public Mapper {
  public:
    explicit GizmoMapper(const Gizmo& gizmo) : gizmo_(gizmo) {}

    bool IsValid() const override { return true; }
    Point2f MapPoint(const Point3f& p) const override;
    void MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const override;

    // Each vertex is projected once and faces gather their corners.
    std::unique_ptr<FaceBatch> BeginFaces(const TriMesh& mesh) const override;
    bool MapsPerVertex() const override;
    void MapVertices(const TriMesh& mesh, Point2f* out) const override;

  private:
    const Gizmo& gizmo_;
};
