#pragma once

// The mapping state of the project's layers: every layer owns one mapper
// and, once asked for, one layer UV mesh (LayerUVMesh.h). This file holds
// the operations the rest of the system calls by layer index, and the
// engine the project calls through its MappingEngine hook.
//
// RebuildMapping(i):
//   1. note whether the current mapper (if any) is valid, destroy it;
//   2. create a ControlPointMapper over the layer's control points and
//      gizmo when the layer uses control points, else a GizmoMapper;
//   3. when neither the old nor the new mapper is valid, stop (the layer UV
//      mesh and the displays are left alone);
//   4. release the layer UV mesh;
//   5. with the Relax option, a valid mapper and a model: build the layer
//      UV mesh, relax it over the layer's affected faces (restricted to the
//      faces a flashlight faces) and make a RelaxedMapper over it the
//      layer's mapper;
//   6. mark the layer's uploaded texture out of date and redraw its
//      texture viewport.
// When memory runs out while building, the layer keeps what could be built
// (no relaxation, or no mapper at all) and nothing is leaked.

#include <cstdint>

#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/MappingEngine.h"

// Makes this engine the project's mapping engine. Call once at start-up.
void InstallMappingEngine();
// The engine object (installed or not).
MappingEngine& LayerMappingEngine();

void RebuildMapping(uint32_t layer);
void RebuildAllMappings();
bool IsMappingValid(uint32_t layer);
// The layer mapper's MapPoint; (0, 0) for a layer without a mapper.
Point2f MapLayerPoint(uint32_t layer, const Point3f& p);
// The layer mapper's MapFace; (0, 0) corners for a layer without a mapper.
void MapLayerFace(uint32_t layer, uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]);
// The layer UV mesh, built on first request after each rebuild; null when
// the mapper is not valid or there is no model.
const UVMesh* GetLayerUVMesh(uint32_t layer);

// Whether a texture coordinate lies on the image (bounds included).
constexpr bool IsOnTexture(const Point2f& t) {
    return t.x >= 0.0f && t.x <= 1.0f && t.y >= 0.0f && t.y <= 1.0f;
}

// The model point of a texture point: the first face of the render mesh
// (in index order, affected or not) whose mapped triangle contains it, the
// point interpolated over that face's corners. Mirrored (clockwise) and
// degenerate mapped triangles never contain a point. False when no face
// does, or without a valid mapping.
bool FindModelPoint(uint32_t layer, const Point2f& texturePoint, Point3f& modelPoint);

// The same over explicit corner coordinates (3 per face).
bool FindModelPointInCorners(const TriMesh& mesh, const UVMesh& layerUVs, const Point2f& texturePoint,
                             Point3f& modelPoint);
