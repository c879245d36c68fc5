#include "mapping/Gizmo.h"

#include <memory>
#include <new>

#include "kernel/FStream.h"
#include "kernel/KernelHooks.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/FlashlightProjection.h"
#include "project/Project.h"
#include "project/ProjectViews.h"

using streamio::ReadU16;
using streamio::ReadU32;

namespace {

// The transform of one gizmo before and after an undo group. Creating it
// marks the gizmo so that the group records no second transform step.
class GizmoTransformAction : public UndoAction {
  public:
    explicit GizmoTransformAction(Gizmo* g) : gizmo(g), before(g->xform), after(g->xform) {
        gizmo->suppressUndo = 1;
    }
    ~GizmoTransformAction() override {
        // A group dropped before it was closed must not leave the gizmo
        // unable to record again.
        if (!finished) gizmo->suppressUndo = 0;
    }
    void Finish() override {
        after = gizmo->xform;
        gizmo->suppressUndo = 0;
        finished = true;
    }
    void Undo(uint8_t cancelled) override {
        gizmo->ApplyTransform(before);
        if (cancelled) gizmo->suppressUndo = 0;
    }
    void Redo() override { gizmo->ApplyTransform(after); }
    uint32_t MemoryUse() const override { return 136; }

  private:
    Gizmo* gizmo;
    Matrix3 before;
    Matrix3 after;
    bool finished = false;
};

// The projection type and custom UV mesh on the other side of a change:
// undo and redo both exchange them with the gizmo. The action owns the mesh
// while it is not in the gizmo.
class GizmoTypeAction : public UndoAction {
  public:
    GizmoTypeAction(Gizmo* g, ProjectionType t, UVMesh* uvs) : gizmo(g), type(t), customUVs(uvs) {}
    ~GizmoTypeAction() override { delete customUVs; }
    void Undo(uint8_t) override { gizmo->ExchangeType(type, customUVs); }
    void Redo() override { gizmo->ExchangeType(type, customUVs); }
    uint32_t MemoryUse() const override { return 20; }

  private:
    Gizmo* gizmo;
    ProjectionType type;
    UVMesh* customUVs;
};

Matrix3 InitialTransform(uint32_t modelFormatId, bool inverse) {
    Matrix3 m = Matrix3::kIdentityMtx;
    if (modelFormatId == kFormatId3ds) m.RotateX(inverse ? -90.0f : 90.0f);
    return m;
}

}  // namespace

Gizmo::Gizmo(uint32_t index) : Gizmo(index, TheProject().modelUVs != nullptr, TheProject().modelFormatId) {}

Gizmo::Gizmo(uint32_t index, bool modelHasUVs, uint32_t modelFormatId)
    : LayerObserver(kPriorityLayerData, index),
      type(modelHasUVs ? Implicit : Planar),
      xform(InitialTransform(modelFormatId, false)),
      invXform(InitialTransform(modelFormatId, true)),
      suppressUndo(0),
      customUVs(nullptr) {}

Gizmo::Gizmo(const Gizmo& other)
    : LayerObserver(other),
      type(other.type),
      xform(other.xform),
      invXform(other.invXform),
      facingCache(other.facingCache),
      suppressUndo(0),
      customUVs(other.customUVs != nullptr ? new UVMesh(*other.customUVs) : nullptr) {}

Gizmo::~Gizmo() {
    delete customUVs;
}

void Gizmo::AnnounceChange() {
    Project& project = TheProject();
    if (!project.IsLayer(layerIndex)) return;
    project.RebuildLayerMapping(layerIndex);
    Views().GizmoChanged(layerIndex);
}

bool Gizmo::SetType(ProjectionType newType) {
    if (newType == type || newType == CustomUV || !IsValidProjectionType(newType)) return false;
    UVMesh* oldUVs = customUVs;
    customUVs = nullptr;
    if (UndoIsRecording()) {
        // The record keeps the old mesh so that undo can bring it back.
        UndoAdd(new (std::nothrow) GizmoTypeAction(this, type, oldUVs));
    } else {
        delete oldUVs;
    }
    type = newType;
    ResetFacingCache();
    AnnounceChange();
    return true;
}

void Gizmo::SetCustomUVs(UVMesh* uvs) {
    UVMesh* oldUVs = customUVs;
    if (UndoIsRecording()) {
        UndoAdd(new (std::nothrow) GizmoTypeAction(this, type, oldUVs));
    } else {
        delete oldUVs;
    }
    customUVs = uvs;
    type = CustomUV;
    ResetFacingCache();
    AnnounceChange();
}

void Gizmo::ExchangeType(ProjectionType& otherType, UVMesh*& otherUVs) {
    std::swap(type, otherType);
    std::swap(customUVs, otherUVs);
    ResetFacingCache();
    AnnounceChange();
}

void Gizmo::RecordTransformUndo() {
    if (suppressUndo == 0 && UndoIsRecording()) UndoAdd(new (std::nothrow) GizmoTransformAction(this));
}

void Gizmo::SetTransform(const Matrix3& m) {
    RecordTransformUndo();
    ApplyTransform(m);
}

void Gizmo::ApplyTransform(const Matrix3& m) {
    xform = m;
    invXform = m.Inverse();
    ResetFacingCache();
    AnnounceChange();
}

const BitArray& Gizmo::GetFacingFaces(const TriMesh& mesh) {
    if (facingCache.GetSize() != 0 || mesh.numFaces == 0) return facingCache;
    ComputeFacingFaces(xform, mesh, facingCache);
    return facingCache;
}

void Gizmo::SaveOn(FStream& stream) const {
    // Index, type and the Matrix3 form (rows 0-3, three floats each) as one block.
    streamio::BlockWriter out(stream);
    out.U32(layerIndex);
    out.U16(static_cast<uint16_t>(type));
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) out.F32(xform.m[r][c]);
    }
    out.Flush();
    if (type == CustomUV) {
        if (customUVs != nullptr) {
            customUVs->SaveOn(stream);
        } else {
            UVMesh().SaveOn(stream);
        }
    }
}

void Gizmo::RestoreFrom(FStream& stream, uint16_t version) {
    // Read everything first, so that a failure leaves the gizmo as it was.
    (void)version;
    uint8_t b[4];
    stream.ReadBlock(b, 4);
    const uint32_t storedIndex = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    const uint16_t storedType = ReadU16(stream);
    if (!IsValidProjectionType(storedType)) throw FException(FException::kBadFileFormat);
    Matrix3 m = Matrix3::kIdentityMtx;
    m.RestoreFrom(stream);
    std::unique_ptr<UVMesh> uvs;
    if (storedType == CustomUV) {
        uvs.reset(new UVMesh);
        uvs->RestoreFrom(stream);
    }
    delete customUVs;
    customUVs = uvs.release();
    layerIndex = storedIndex;
    type = static_cast<ProjectionType>(storedType);
    xform = m;
    invXform = m.Inverse();
    ResetFacingCache();
}
