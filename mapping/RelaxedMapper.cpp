#include "mapping/RelaxedMapper.h"

#include "mapping/ImplicitProjection.h"

Point2f RelaxedMapper::MapPoint(const Point3f&) const {
    return Point2f(0.0f, 0.0f);
}

void RelaxedMapper::MapFace(uint32_t face, const TriFace&, const Point3f*, Point2f uv[3]) const {
    ProjectImplicitFace(&uvs_, face, uv);
}
