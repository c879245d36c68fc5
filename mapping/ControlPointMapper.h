#pragma once

// A layer's gizmo projection warped by its complete control points
// (ControlPointWarp.h gives the warp).
//
// Built from the list's complete entries in list order: each model point is
// projected by the gizmo and paired with its texture point. Valid when the
// list had at least two complete entries when the mapper was built; the
// coefficients are fixed then, so the mapper is rebuilt whenever the layer's
// mapping is.
//
// MapPoint(p) = Warp(gizmo.ProjectPoint(p)). MapFace = the gizmo's
// ProjectFace (seam repair included), then Warp of each corner. An invalid
// mapper passes the projection through unwarped.

#include "mapping/ControlPointList.h"
#include "mapping/ControlPointWarp.h"
#include "mapping/Gizmo.h"
#include "mapping/Mapper.h"

class ControlPointMapper : public Mapper {
  public:
    ControlPointMapper(const ControlPointList& list, const Gizmo& gizmo);

    bool IsValid() const override { return warp_.IsValid(); }
    Point2f MapPoint(const Point3f& p) const override;
    void MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const override;

    // Warps each vertex (or texture vertex) once; only corners moved by the
    // seam repair are warped on their own.
    std::unique_ptr<FaceBatch> BeginFaces(const TriMesh& mesh) const override;
    bool MapsPerVertex() const override;
    void MapVertices(const TriMesh& mesh, Point2f* out) const override;

    const ControlPointWarp& Warp() const { return warp_; }

  private:
    const Gizmo& gizmo_;
    ControlPointWarp warp_;
};
