#pragma once

// The model of a project, as the rest of the system sees it: an object that
// gives its render mesh, its bounds and ray hits, and keeps the state of its
// faces - which are selected, which are hidden, and for every texture layer
// of the project which faces that layer affects. The virtual operations keep
// this order; plug-ins are built against it.

#include <cstdint>

#include "kernel/BitArray.h"
#include "kernel/Box.h"
#include "kernel/Frustum.h"
#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class FStream;
class TriMesh;

// Class IDs answered by GetObjectID.
constexpr uint32_t kTriObjectClassID = 1;
constexpr uint32_t kHierObjectClassID = 2;

// Selection flags passed by the selection tools.
constexpr uint32_t kSelSubObj = 0x01;     // whole sub-objects (HierObject only)
constexpr uint32_t kSelModeMask = 0x06;   // one of the four modes below
constexpr uint32_t kSelReplace = 0x00;    // the selection becomes the set
constexpr uint32_t kSelAdd = 0x02;        // the set is added
constexpr uint32_t kSelRemove = 0x04;     // the set is removed
constexpr uint32_t kSelToggle = 0x06;     // the set is toggled
constexpr uint32_t kSelWindow = 0x08;     // box: all three corners inside (else one is enough)
constexpr uint32_t kSelBackFaces = 0x10;  // box: back-facing faces too

class OV_API GeomObject {
  public:
    virtual ~GeomObject();

    virtual uint32_t GetObjectID() = 0;
    // True when the object is of the given class or derives from it.
    virtual bool IsSubClassOf(uint32_t classID);
    // The mesh to draw, with face and vertex normals present.
    virtual const TriMesh* GetRenderMesh() = 0;

    // One affected-face set per texture layer, in layer-index order.
    virtual void ResetAffectedFaces(uint32_t numTextures) = 0;
    virtual void GetAffectedFaces(uint32_t texIndex, BitArray& out) = 0;
    virtual void SetAffectedFaces(uint32_t texIndex, const BitArray& in) = 0;

    virtual void GetBoundBox(Box& box, const Matrix3* m, uint8_t selectedOnly) = 0;
    // t of the nearest hit along origin + t * dir.
    virtual bool IntersectRay(const Point3f& origin, const Point3f& dir, float& t, uint8_t twoSided) = 0;

    virtual bool SupportsSubSel() const = 0;
    // Change the face selection by a box or a picking ray (kSel... flags);
    // true when the selection changed.
    virtual bool SelectBox(const Frustum& frustum, uint32_t flags) = 0;
    virtual bool SelectPt(const Point3f& origin, const Point3f& dir, uint32_t flags) = 0;

    // A texture layer was inserted or deleted at texIndex; sets move so that
    // set indices stay equal to layer indices. The defaults do nothing.
    virtual void TexAdded(uint32_t texIndex);
    virtual void TexDeleted(uint32_t texIndex);

    // Face-state operations of the document and undo code (plug-ins do not
    // call them). Each returns whether anything changed, and records its undo
    // actions first when the undo history is recording and there is a change.
    virtual bool CommitSelFaces(uint32_t texIndex) = 0;
    virtual bool RemoveSelFaces(uint32_t texIndex) = 0;
    virtual bool HideSelFaces() = 0;
    virtual bool UnHideAllFaces() = 0;
    virtual bool SelectAllFaces(uint8_t select) = 0;
    virtual bool SelectInvertFaces() = 0;
    virtual bool SelectAcquireFaces(uint32_t texIndex) = 0;

    virtual void SaveOn(FStream& stream) const = 0;
    // True when the stored face sets did not match the mesh (the model file
    // changed since the project was saved).
    virtual bool RestoreFrom(FStream& stream) = 0;
};

// What an undo or redo of a face-state action changed, so that the program
// can refresh what depends on it (render caches, mappings, windows).
enum class FaceStateChange : uint8_t {
    kSelection = 0,  // the face selection
    kHidden = 1,     // the hidden faces
    kAffected = 2,   // the affected faces of layer texIndex
};
using FaceStateHookFn = void (*)(GeomObject* model, FaceStateChange change, uint32_t texIndex);

// Installs the function called after an undo or redo has changed a model's
// face state (null removes it). texIndex is meaningful for kAffected only.
OV_API void SetFaceStateHook(FaceStateHookFn fn);
OV_API void NotifyFaceStateChange(GeomObject* model, FaceStateChange change, uint32_t texIndex);
