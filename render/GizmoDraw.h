#pragma once

// Draws a layer's gizmo in a model viewport: the figure of its projection
// type (mapping/GizmoFigure.h) through the gizmo's transform, in the
// preference colours "Gizmo Normal", "Gizmo Seam" and "Gizmo Corner", with
// lighting off. The caller's model-view matrix is model space to camera
// space.

class Gizmo;

void DrawGizmo(const Gizmo& gizmo);
