#pragma once

// The mapper of a relaxed layer: the texture coordinates are those of the
// relaxed layer UV mesh, which the layer owns (the layer releases this
// mapper before the mesh). Always valid.
//
// MapFace returns the texture face's three vertices; a face beyond the mesh,
// or an index past its vertices, gives (0, 0) corners.
// MapPoint finds the nearest face of the render mesh (hidden faces
// included) and interpolates the relaxed coordinates of its corners with
// the point's barycentric weights, so that a model point maps to where the
// relaxed texture shows it; without a render mesh it returns (0, 0).

#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/Mapper.h"

class RelaxedMapper : public Mapper {
  public:
    RelaxedMapper(const UVMesh& uvs, const TriMesh* renderMesh) : uvs_(uvs), mesh_(renderMesh) {}

    bool IsValid() const override { return true; }
    Point2f MapPoint(const Point3f& p) const override;
    void MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const override;

    const UVMesh& Mesh() const { return uvs_; }

  private:
    const UVMesh& uvs_;
    const TriMesh* mesh_;
};
