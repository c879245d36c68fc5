#pragma once

// The gizmo's computing side: what a gizmo projects with, and the bound
// points of its figure. The Gizmo members ProjectPoint, ProjectFace, Fit,
// ViewAlign and GetBoundPoints are defined in GizmoOps.cpp.

#include "mapping/Gizmo.h"
#include "mapping/GizmoProjection.h"

// The gizmo's type and inverse transform, with the current model's render
// mesh and the UV mesh its type reads: the model's own coordinates
// (implicit) or the gizmo's custom mesh (custom UV). Without a model both
// meshes are null and those types project to (0, 0).
ProjectionSource GizmoProjectionSource(const Gizmo& gizmo);

// Half-sizes of a fitted gizmo from the box size in model units (s') by
// type: planar-like types take s' / 2 per axis, cylinders share the larger
// of X and Z, spheres the largest of all three; a zero extent becomes 1.0
// (0.5 for the spherical types, whose zero maximum becomes 1.0 before
// halving).
Point3f FitHalfSizes(ProjectionType type, const Point3f& sizeInModelUnits);
