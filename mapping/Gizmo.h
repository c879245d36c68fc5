#pragma once

// The projection gizmo of one layer: a transform that carries a unit figure
// (a square, a cylinder or a sphere spanning -1..1 on each axis) into model
// space, and the projection type that turns a model point inside that
// figure's frame into a texture coordinate.
//
// This file holds the gizmo's state, its persistent form, its undo records
// and the change announcement. The projection formulas, "Fit to Object",
// "View Align" and drawing live with the mapping engine and the renderer.

#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "mapping/ProjectionType.h"
#include "project/LayerObserver.h"

class Box;
class FStream;
class TriMesh;
class UVMesh;
struct TriFace;

// Format identifier of the 3DS geometry plug-in, whose models are Z-up.
constexpr uint32_t kFormatId3ds = 4669;

class Gizmo : public LayerObserver {
  public:
    // A gizmo for a layer of the current project: implicit when the model
    // carries its own texture coordinates, else planar; turned +90 degrees
    // about X for models read by the 3DS format.
    explicit Gizmo(uint32_t layerIndex);
    // The same from explicit facts about the model.
    Gizmo(uint32_t layerIndex, bool modelHasUVs, uint32_t modelFormatId);
    // Copies type, both matrices, the facing cache and the custom UV mesh.
    Gizmo(const Gizmo& other);
    ~Gizmo() override;
    Gizmo& operator=(const Gizmo&) = delete;

    // Changes the projection type (never to CustomUV). Records an undo step
    // when recording; false and nothing done when the type is current.
    bool SetType(ProjectionType newType);
    // Takes the mesh (owned from then on) and makes the type CustomUV, with
    // an undo step when recording.
    void SetCustomUVs(UVMesh* uvs);
    // Sets the transform (and its inverse), empties the facing cache and
    // announces the change. The first call of an undo group records the
    // transform as it was; later calls of the same group do not.
    void SetTransform(const Matrix3& m);

    // Records the transform undo step (unless suppressed or not recording);
    // for operations that change the transform in place (Fit, View Align).
    void RecordTransformUndo();
    // Sets transform and inverse without recording, empties the facing
    // cache and announces the change.
    void ApplyTransform(const Matrix3& m);
    // Rebuilds the layer's mapping and tells the windows.
    void AnnounceChange();

    // Swaps type and custom UV mesh with the given ones (used by undo), then
    // empties the facing cache and announces the change.
    void ExchangeType(ProjectionType& otherType, UVMesh*& otherUVs);

    // The faces of the render mesh facing the projection direction (their
    // normal's dot product with xform's -Z is negative). Cached until the
    // transform, the type or the model changes.
    const BitArray& GetFacingFaces(const TriMesh& renderMesh);
    void ResetFacingCache() { facingCache.SetSize(0); }

    // --- Projection, fitting and alignment (mapping/GizmoOps.cpp) --------
    // The texture coordinate of a model-space point; implicit and custom-UV
    // gizmos read the current model's render mesh and UV meshes.
    Point2f ProjectPoint(const Point3f& p) const;
    // The corners of a face (vi: its vertex indices into verts), seam
    // repaired for the cylindrical and spherical types.
    void ProjectFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const;
    // "Fit to Object" (selectedOnly: "Fit to Object Selected"): centres the
    // gizmo on the model's box in gizmo space and sizes it to the box plus
    // 2%, keeping its orientation. No faces: no change, no undo step.
    void Fit(bool selectedOnly);
    // "View Align": turns the gizmo about its centre until its axes are
    // parallel to the camera's (viewMtx: model space to camera space).
    void ViewAlign(const Matrix3& viewMtx);
    // Adds the figure's sample points, in model space, to the box.
    void GetBoundPoints(Box& box) const;

    // Layer index u32, type u16, xform (48 bytes), and the UV mesh for the
    // custom-UV type.
    void SaveOn(FStream& stream) const override;
    // Reads the same; an unknown type throws kBadFileFormat. invXform is
    // recomputed; the facing cache is emptied.
    void RestoreFrom(FStream& stream, uint16_t version) override;

    ProjectionType type;
    Matrix3 xform;     // gizmo space to model space; rows 0-2 are the axes
    Matrix3 invXform;  // always xform.Inverse()
    BitArray facingCache;
    uint8_t suppressUndo;  // the open undo group holds a transform record already
    UVMesh* customUVs;     // owned; only for CustomUV
};
