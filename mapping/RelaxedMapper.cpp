#include "mapping/RelaxedMapper.h"

#include "mapping/ImplicitProjection.h"

Point2f RelaxedMapper::MapPoint(const Point3f& p) const {
    // The relaxed layout runs parallel to the render mesh, like a model's
    // own texture coordinates.
    return ProjectImplicitPoint(mesh_, &uvs_, p);
}

void RelaxedMapper::MapFace(uint32_t face, const TriFace&, const Point3f*, Point2f uv[3]) const {
    ProjectImplicitFace(&uvs_, face, uv);
}
