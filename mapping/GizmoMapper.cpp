#include "mapping/GizmoMapper.h"

#include "mapping/GizmoOps.h"

Point2f GizmoMapper::MapPoint(const Point3f& p) const {
    return gizmo_.ProjectPoint(p);
}

void GizmoMapper::MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const {
    gizmo_.ProjectFace(face, vi, verts, uv);
}

void GizmoMapper::MapAllFaces(const TriMesh& mesh, Point2f* out) const {
    ProjectAllFaces(GizmoProjectionSource(gizmo_), mesh, out);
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
