#pragma once

// The figure of a projection gizmo as the model viewport draws it, in gizmo
// space (the figure follows the gizmo's transform): lines in the "Gizmo
// Normal" colour, the seam in "Gizmo Seam" and a small filled triangle in
// "Gizmo Corner" marking texture coordinate (0, 0). Angles step by 15
// degrees. Implicit and custom-UV gizmos have no figure.

#include <cstdint>
#include <vector>

#include "kernel/Point3f.h"
#include "mapping/ProjectionType.h"

class Gizmo;

enum class GizmoColor : uint8_t { kNormal, kSeam, kCorner };
enum class GizmoShape : uint8_t { kLines, kLineStrip, kLineLoop, kTriangle };

struct GizmoPrimitive {
    GizmoShape shape;
    GizmoColor color;
    std::vector<Point3f> points;
};

std::vector<GizmoPrimitive> GizmoFigure(ProjectionType type);

// Draws the gizmo's figure with lighting off (the caller's model-view matrix
// is model space to camera space).
void DrawGizmo(const Gizmo& gizmo);
