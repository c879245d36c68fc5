#pragma once

// The model object over one TriMesh. The face selection and the hidden faces
// are the mesh's faceSel and faceHidden sets; no hidden face is ever
// selected. One affected-face set per texture layer says which faces that
// layer is applied to.
//
// Persistent form: the hidden-face set (BitArray form), the number of sets
// (u32) and that many affected-face sets. Neither the selection nor the mesh
// is stored here.

#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/KernelHooks.h"
#include "kernel/OVExport.h"

class TriMesh;

class OV_API TriObject : public GeomObject {
  public:
    // Adopts the mesh (may be null: every operation then reports nothing and
    // changes nothing). Holds one all-faces set per texture layer registered
    // with the project at this moment.
    explicit TriObject(TriMesh* mesh);
    TriObject(const TriObject&) = delete;
    TriObject& operator=(const TriObject&) = delete;
    ~TriObject() override;

    uint32_t GetObjectID() override;
    bool IsSubClassOf(uint32_t classID) override;
    // Builds face and vertex normals when missing.
    const TriMesh* GetRenderMesh() override;

    void ResetAffectedFaces(uint32_t numTextures) override;
    // An index at or beyond numTex gives an all-faces set (what a new layer
    // gets); setting one there does nothing.
    void GetAffectedFaces(uint32_t texIndex, BitArray& out) override;
    void SetAffectedFaces(uint32_t texIndex, const BitArray& in) override;

    void GetBoundBox(Box& box, const Matrix3* m, uint8_t selectedOnly) override;
    bool IntersectRay(const Point3f& origin, const Point3f& dir, float& t, uint8_t twoSided) override;

    bool SupportsSubSel() const override;
    bool SelectBox(const Frustum& frustum, uint32_t flags) override;
    bool SelectPt(const Point3f& origin, const Point3f& dir, uint32_t flags) override;

    // An index beyond numTex appends; deleting a missing index does nothing.
    void TexAdded(uint32_t texIndex) override;
    void TexDeleted(uint32_t texIndex) override;

    bool CommitSelFaces(uint32_t texIndex) override;
    bool RemoveSelFaces(uint32_t texIndex) override;
    bool HideSelFaces() override;
    bool UnHideAllFaces() override;
    bool SelectAllFaces(uint8_t select) override;
    bool SelectInvertFaces() override;
    bool SelectAcquireFaces(uint32_t texIndex) override;

    void SaveOn(FStream& stream) const override;
    // Reads everything before changing the object, so a failed read leaves it
    // as it was. Sets of the wrong size are resized to the face count keeping
    // their bits (new faces visible, outside every layer). The stored number
    // of sets is read and honoured: missing sets become all-faces sets, extra
    // ones are dropped; either way the result is true. Hidden faces are
    // removed from the selection.
    bool RestoreFrom(FStream& stream) override;

    TriMesh* mesh;
    uint32_t numTex;
    BitArray* affected;  // numTex sets of mesh->numFaces bits

  protected:
    // The faces the frustum takes (kSelWindow, kSelBackFaces), hidden faces
    // never; out is sized to the face count.
    void SelectBox(const Frustum& frustum, uint32_t flags, BitArray& out);
    // Applies the set to the selection in the mode of flags, then drops
    // hidden faces; records the selection for undo when it changed.
    bool AlterFaceSel(const BitArray& set, uint32_t flags);
    uint32_t FaceCount() const;
};

// The undo action of the face-state operations: the face selection, the
// hidden faces or one layer's affected faces. It holds the model and the bits
// before; the bits after are taken when the undo group closes. Undo and redo
// assign the bits and report the change through the face-state hook.
class OV_API FaceStateAction : public UndoAction {
  public:
    // texIndex names the layer for FaceStateChange::kAffected only.
    FaceStateAction(TriObject* model, FaceStateChange what, uint32_t texIndex = 0);
    void Finish() override;
    void Undo(uint8_t cancelled) override;
    void Redo() override;
    // Both bit arrays + 24; + 28 for affected faces, which also name a layer.
    uint32_t MemoryUse() const override;

  private:
    void Read(BitArray& out) const;
    void Assign(const BitArray& bits);

    TriObject* model;
    FaceStateChange what;
    uint32_t texIndex;
    BitArray before, after;
};
