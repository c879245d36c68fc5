#pragma once

// The mapper of a relaxed layer: the texture coordinates are those of the
// relaxed layer UV mesh, which the layer owns (the layer releases this
// mapper before the mesh). Always valid. A relaxed layout has no value
// between vertices, so MapPoint returns (0, 0) for every point. MapFace
// returns the texture face's three vertices; a face beyond the mesh, or an
// index past its vertices, gives (0, 0) corners.

#include "kernel/UVMesh.h"
#include "mapping/Mapper.h"

class RelaxedMapper : public Mapper {
  public:
    explicit RelaxedMapper(const UVMesh& uvs) : uvs_(uvs) {}

    bool IsValid() const override { return true; }
    Point2f MapPoint(const Point3f& p) const override;
    void MapFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const override;

    const UVMesh& Mesh() const { return uvs_; }

  private:
    const UVMesh& uvs_;
};
