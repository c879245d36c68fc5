#pragma once

// The figure that shows a gizmo in a model viewport, as geometry in gizmo
// space (the renderer draws it through the gizmo's transform, so it follows
// every move, scale and turn). Colours are roles: the renderer takes them
// from the preference colours "Gizmo Normal", "Gizmo Seam" and "Gizmo
// Corner". Angles step by 15 degrees (a = k pi / 12).
//
//   planar:      the square's outline, its right edge again as the seam
//                (u = 1), an "up" tick above it and a filled triangle in
//                the corner that maps to texture (0, 0);
//   flashlight:  as planar, plus a short depth tick at each corner showing
//                the direction of projection (-Z);
//   cylindrical: the two end circles, the seam line on +X, eleven vertical
//                lines, the up tick and the corner triangle at u = 0,
//                v = 0;
//   spherical:   three great circles, the seam meridian (x >= 0) in the
//                seam colour, and the corner triangle at the -Y pole;
//   shrink wrap: the three circles, the corner triangle and a seam tick
//                below the -Y pole (the pole that maps to the disc's rim);
//   implicit, custom UV: nothing.

#include <vector>

#include "kernel/Point3f.h"
#include "mapping/ProjectionType.h"

enum class GizmoColor { kNormal, kSeam, kCorner };

struct GizmoStroke {
    enum Kind { kLineLoop, kLineStrip, kLines, kTriangle };
    Kind kind;
    GizmoColor color;
    std::vector<Point3f> points;  // gizmo space
};

std::vector<GizmoStroke> GizmoFigure(ProjectionType type);
