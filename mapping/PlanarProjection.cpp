/*
 * Projects model-space points by taking them into gizmo space and applying the planar formula,
 * singly or as an array.
 */
#include "mapping/PlanarProjection.h"

Point2f ProjectPlanar(const Matrix3& invXform, const Point3f& p) {
    return ProjectPlanarLocal(invXform.XformPt(p));
}

void ProjectPlanarPoints(const Matrix3& invXform, const Point3f* pts, uint32_t count, Point2f* out) {
    for (uint32_t i = 0; i < count; ++i) out[i] = ProjectPlanarLocal(invXform.XformPt(pts[i]));
}
