#pragma once

// The volume of a view, or of a rubber-band rectangle within it, used to
// select and cull. The view looks down -Z of view space; the selection
// rectangle is in units of the near plane (perspective) or of view space
// (orthographic).

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/Rect.h"

class OV_API Frustum {
  public:
    uint8_t isOrtho;
    Matrix3 viewMtx;
    Point3f eyePos;
    Rect selRect;
    float nearDist, farDist, halfWidth, halfHeight;

    // An orthographic frustum of zero size on the identity view.
    Frustum();
    // Perspective: vertical field of view in degrees, aspect = width / height.
    // selRect is the given rectangle, else the whole near plane.
    Frustum(const Matrix3& view, float nearDist, float farDist, float fovDegrees, float aspect,
            const Rect* sel = nullptr);
    // Orthographic of the given view-space size.
    Frustum(const Matrix3& view, float nearDist, float farDist, const Point2f& size,
            const Rect* sel = nullptr);

    // Depth tests against near and (when farDist > 0) far, then whether the
    // point, projected to the near plane in perspective, lies in selRect.
    bool PtInFrustum(const Point3f& p) const;
    // Whether a surface at p with normal n faces the viewer.
    bool IsFrontFacing(const Point3f& p, const Point3f& n) const;
};
