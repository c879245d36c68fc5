/*
 * Keeps which faces of one owned mesh are selected, hidden and assigned to each texture layer. The
 * face edits build a FaceStateAction while the old bits are still in place, then change the sets
 * and return whether anything changed; the action reads the new bits later, in Finish. Undo and
 * redo write whole sets back and send a notification, which the edits themselves do not. Adding,
 * deleting and resetting layers records no undo here. Saving and restoring cover the hidden set
 * and the layer sets, and restoring fits them to the current mesh and layer count.
 */
#include "kernel/TriObject.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/StreamIO.h"
#include "kernel/TriMesh.h"

using namespace streamio;

namespace {

// A recording operation that cannot allocate its action records nothing and
// still performs its change.
template <class A, class... Args>
A* NewAction(Args&&... args) {
    // Null means that nothing is recorded, and Settle accepts it, so callers need no check of
    // their own. The arguments are those of the action's constructor, which copies the current
    // bits; call this before touching the set.
    if (!UndoIsRecording()) return nullptr;
    try {
        return new A(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Hands the action to the open group when there was a change, else drops it.
void Settle(UndoAction* action, bool changed) {
    // Ownership ends here in both cases: the action goes to the undo group or is deleted, so
    // callers must not use the pointer afterwards.
    if (action == nullptr) return;
    if (changed) {
        UndoAdd(action);
    } else {
        delete action;
    }
}

BitArray AllFaces(uint32_t n) {
    BitArray b(n);
    b.SetAll(1);
    return b;
}

}  // namespace

// FaceCount reads mesh, so the initializer must have set it before the body runs. With no layers
// registered, affected stays null and numTex 0.
TriObject::TriObject(TriMesh* m) : mesh(m), numTex(0), affected(nullptr) {
    const uint32_t n = GetRegisteredLayerCount();
    const uint32_t nf = FaceCount();
    if (mesh != nullptr) {
        // Keep the per-face sets the size of the mesh whatever the builder did.
        if (mesh->faceSel.GetSize() != nf) mesh->faceSel.SetSize(nf, 1);
        // The second argument keeps the existing bits while the size changes. Both sets need the
        // same size before the mask below takes hidden faces out of the selection.
        if (mesh->faceHidden.GetSize() != nf) mesh->faceHidden.SetSize(nf, 1);
        mesh->faceSel &= ~mesh->faceHidden;
    }
    if (n != 0) {
        affected = new BitArray[n];
        for (uint32_t i = 0; i < n; ++i) affected[i] = AllFaces(nf);
    }
    numTex = n;
}

// The object owns both the layer sets and the mesh it was given, so the mesh must not be deleted
// elsewhere.
TriObject::~TriObject() {
    delete[] affected;
    delete mesh;
}

uint32_t TriObject::FaceCount() const {
    return mesh != nullptr ? mesh->numFaces : 0;
}

uint32_t TriObject::GetObjectID() {
    return kTriObjectClassID;
}

bool TriObject::IsSubClassOf(uint32_t classID) {
    return classID == kTriObjectClassID;
}

const TriMesh* TriObject::GetRenderMesh() {
    if (mesh != nullptr) {
        mesh->CalcFaceNormals(0);
        mesh->CalcVertNormals(0);
    }
    return mesh;
}

void TriObject::ResetAffectedFaces(uint32_t n) {
    const uint32_t nf = FaceCount();
    // The new sets are filled before the old ones are freed and the members switched. Earlier
    // assignments are discarded, not carried over, and a count of zero leaves a null array.
    BitArray* sets = n != 0 ? new BitArray[n] : nullptr;
    for (uint32_t i = 0; i < n; ++i) sets[i] = AllFaces(nf);
    delete[] affected;
    affected = sets;
    numTex = n;
}

void TriObject::GetAffectedFaces(uint32_t i, BitArray& out) {
    if (i < numTex) {
        out = affected[i];
    } else {
        out = AllFaces(FaceCount());
    }
}

void TriObject::SetAffectedFaces(uint32_t i, const BitArray& in) {
    if (i < numTex) affected[i] = in;
}

void TriObject::GetBoundBox(Box& box, const Matrix3* m, uint8_t selectedOnly) {
    if (mesh == nullptr) {
        box = Box();
        return;
    }
    mesh->GetBoundBox(box, m, selectedOnly);
}

bool TriObject::IntersectRay(const Point3f& origin, const Point3f& dir, float& t, uint8_t twoSided) {
    if (mesh == nullptr) return false;
    uint32_t face;
    return mesh->IntersectRay(origin, dir, face, t, twoSided);
}

bool TriObject::SupportsSubSel() const {
    return false;
}

// Fills out with the faces the frustum takes, without touching the selection. In window mode all
// three corners must be inside; otherwise one is enough. For corners inside, outside, inside,
// window mode rejects the face at the second corner, while the other mode accepts it at the first.
void TriObject::SelectBox(const Frustum& frustum, uint32_t flags, BitArray& out) {
    const uint32_t nf = FaceCount();
    out.SetSize(nf);
    out.SetAll(0);
    // A null mesh also counts zero faces, so this return protects the mesh accesses below.
    if (nf == 0) return;
    const bool window = (flags & kSelWindow) != 0;
    const bool backFaces = (flags & kSelBackFaces) != 0;
    // Each vertex is tested once up front, because neighbouring faces share vertices.
    std::vector<uint8_t> inside(mesh->numVerts);
    for (uint32_t v = 0; v < mesh->numVerts; ++v) inside[v] = frustum.PtInFrustum(mesh->verts[v]) ? 1 : 0;
    // The normals are needed only for the facing test, which is skipped when back faces are
    // wanted.
    if (!backFaces) mesh->CalcFaceNormals(0);
    for (uint32_t f = 0; f < nf; ++f) {
        if (mesh->faceHidden[f]) continue;
        const TriFace& face = mesh->faces[f];
        bool accept = window;
        int lastInside = -1;
        for (int c = 0; c < 3; ++c) {
            if (inside[face.v[c]]) {
                lastInside = c;
                if (!window) {
                    accept = true;
                    break;
                }
            } else if (window) {
                accept = false;
                break;
            }
        }
        // The facing test uses a corner known to be inside. An accepted face has set lastInside to
        // 0, 1 or 2, and checking accept first keeps the initial -1 from being used as an index.
        if (accept && !backFaces &&
            !frustum.IsFrontFacing(mesh->verts[face.v[lastInside]], mesh->faceNormals[f]))
            accept = false;
        if (accept) out.Set(f);
    }
}

// Needs a mesh; SelectBox makes sure of that through its face count check. With faces 1 and 2
// selected and a set of 2 and 3, replace gives 2 and 3, add gives 1, 2 and 3, remove gives 1, and
// the default toggle gives 1 and 3.
bool TriObject::AlterFaceSel(const BitArray& set, uint32_t flags) {
    FaceStateAction* record = NewAction<FaceStateAction>(this, FaceStateChange::kSelection);
    BitArray& sel = mesh->faceSel;
    // A full copy, because the change is judged after hidden faces are masked out: adding only
    // hidden faces ends up equal to the old selection and records nothing.
    const BitArray old = sel;
    switch (flags & kSelModeMask) {
        case kSelReplace:
            sel = set;
            break;
        case kSelAdd:
            sel |= set;
            break;
        case kSelRemove:
            sel &= ~set;
            break;
        default:
            sel ^= set;
            break;
    }
    sel &= ~mesh->faceHidden;
    const bool changed = sel != old;
    Settle(record, changed);
    return changed;
}

bool TriObject::SelectBox(const Frustum& frustum, uint32_t flags) {
    if (FaceCount() == 0) return false;
    BitArray set;
    SelectBox(frustum, flags, set);
    return AlterFaceSel(set, flags);
}

bool TriObject::SelectPt(const Point3f& origin, const Point3f& dir, uint32_t flags) {
    if (FaceCount() == 0) return false;
    // Created before the ray test and the edit so that it captures the old selection; Settle drops
    // it if nothing changes.
    FaceStateAction* record = NewAction<FaceStateAction>(this, FaceStateChange::kSelection);
    uint32_t face = 0;
    float t;
    const bool hit = mesh->IntersectRay(origin, dir, face, t, 1);
    BitArray& sel = mesh->faceSel;
    bool changed = false;
    switch (flags & kSelModeMask) {
        case kSelReplace:
            // A hit changes nothing only when that face is already the sole selection. A miss
            // clears the selection, which is a change only if something was selected.
            changed = hit ? !(sel.NumberSet() == 1 && sel[face]) : sel.NumberSet() != 0;
            sel.SetAll(0);
            if (hit) sel.Set(face);
            break;
        case kSelAdd:
            if (hit && !sel[face]) {
                sel.Set(face);
                changed = true;
            }
            break;
        case kSelRemove:
            if (hit && sel[face]) {
                sel.Set(face, 0);
                changed = true;
            }
            break;
        default:
            if (hit) {
                sel.Negate(face);
                changed = true;
            }
            break;
    }
    Settle(record, changed);
    return changed;
}

void TriObject::TexAdded(uint32_t i) {
    // Clamping turns an index past the end into an append. With three layers, inserting at 1 keeps
    // set 0, puts an all-faces set at 1 and moves old sets 1 and 2 to 2 and 3; index 7 becomes 3.
    if (i > numTex) i = numTex;
    BitArray* sets = new BitArray[numTex + 1];
    for (uint32_t k = 0; k < i; ++k) sets[k] = std::move(affected[k]);
    sets[i] = AllFaces(FaceCount());
    for (uint32_t k = i; k < numTex; ++k) sets[k + 1] = std::move(affected[k]);
    delete[] affected;
    affected = sets;
    ++numTex;
}

void TriObject::TexDeleted(uint32_t i) {
    if (i >= numTex) return;
    // Later sets move down one place so that indices keep matching their layers. Deleting 1 of
    // three moves set 2 to 1, empties slot 2 and leaves numTex at 2. The array is not reallocated,
    // so it can be longer than numTex.
    for (uint32_t k = i; k + 1 < numTex; ++k) affected[k] = std::move(affected[k + 1]);
    affected[numTex - 1] = BitArray();
    --numTex;
    if (numTex == 0) {
        delete[] affected;
        affected = nullptr;
    }
}

bool TriObject::CommitSelFaces(uint32_t i) {
    if (mesh == nullptr || i >= numTex) return false;
    // Selected faces the layer lacks. With 1 and 4 selected and a layer holding 1 and 2, only 4 is
    // missing and the layer becomes 1, 2 and 4. When none is missing, no undo entry is made.
    BitArray missing = mesh->faceSel;
    missing &= ~affected[i];
    if (missing.NumberSet() == 0) return false;
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kAffected, i), true);
    affected[i] |= mesh->faceSel;
    return true;
}

bool TriObject::RemoveSelFaces(uint32_t i) {
    if (mesh == nullptr || i >= numTex) return false;
    // Only faces both selected and in the layer count as a change. With 1 and 4 selected and a
    // layer holding 1 and 2, face 1 is taken out and 2 remains.
    BitArray both = mesh->faceSel;
    both &= affected[i];
    if (both.NumberSet() == 0) return false;
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kAffected, i), true);
    affected[i] &= ~mesh->faceSel;
    return true;
}

bool TriObject::HideSelFaces() {
    if (mesh == nullptr || mesh->faceSel.NumberSet() == 0) return false;
    // Hiding changes two sets, so it records two actions, both before either set is modified.
    // Clearing the selection afterwards keeps hidden faces unselected.
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kSelection), true);
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kHidden), true);
    mesh->faceHidden |= mesh->faceSel;
    mesh->faceSel.SetAll(0);
    return true;
}

bool TriObject::UnHideAllFaces() {
    if (mesh == nullptr || mesh->faceHidden.NumberSet() == 0) return false;
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kHidden), true);
    // The selection needs no update: the faces that reappear were not selected while hidden.
    mesh->faceHidden.SetAll(0);
    return true;
}

bool TriObject::SelectAllFaces(uint8_t select) {
    if (mesh == nullptr) return false;
    BitArray& sel = mesh->faceSel;
    if (select != 0) {
        // Selecting all means all visible faces, so a selection already equal to that set is no
        // change.
        BitArray target = ~mesh->faceHidden;
        if (sel == target) return false;
        Settle(NewAction<FaceStateAction>(this, FaceStateChange::kSelection), true);
        sel = std::move(target);
    } else {
        if (sel.NumberSet() == 0) return false;
        Settle(NewAction<FaceStateAction>(this, FaceStateChange::kSelection), true);
        sel.SetAll(0);
    }
    return true;
}

bool TriObject::SelectInvertFaces() {
    if (mesh == nullptr) return false;
    BitArray& sel = mesh->faceSel;
    // Inverting flips every visible face, so it changes something whenever one exists. Only with
    // all faces hidden and none selected is there nothing to do.
    if (mesh->faceHidden.NumberSet() == mesh->numFaces && sel.NumberSet() == 0) return false;
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kSelection), true);
    BitArray inverted = ~sel;
    inverted &= ~mesh->faceHidden;
    sel = std::move(inverted);
    return true;
}

bool TriObject::SelectAcquireFaces(uint32_t i) {
    if (mesh == nullptr || i >= numTex) return false;
    // The layer's faces replace the selection, less the hidden ones.
    BitArray target = affected[i];
    target &= ~mesh->faceHidden;
    if (mesh->faceSel == target) return false;
    Settle(NewAction<FaceStateAction>(this, FaceStateChange::kSelection), true);
    mesh->faceSel = std::move(target);
    return true;
}

void TriObject::SaveOn(FStream& stream) const {
    if (mesh != nullptr) {
        mesh->faceHidden.SaveOn(stream);
    } else {
        // Without a mesh an empty set is still written, so the layout stays the same for
        // RestoreFrom.
        BitArray().SaveOn(stream);
    }
    WriteU32(stream, numTex);
    for (uint32_t i = 0; i < numTex; ++i) affected[i].SaveOn(stream);
}

bool TriObject::RestoreFrom(FStream& stream) {
    const uint32_t nf = FaceCount();
    bool mismatch = false;
    BitArray hidden;
    hidden.RestoreFrom(stream);
    if (hidden.GetSize() != nf) {
        hidden.SetSize(nf, 1);
        mismatch = true;
    }
    const uint32_t stored = ReadU32(stream);
    // Every stored set takes at least its 4-byte size.
    const int64_t left = int64_t(stream.GetLength()) - int64_t(stream.GetPos());
    // Checks the count before looping on it: 10 sets need at least 40 more bytes. The product is
    // taken in 64 bits so that a large count cannot wrap around.
    if (left < 0 || uint64_t(stored) * 4 > uint64_t(left)) throw FException(FException::kUnexpectedEOF);
    std::unique_ptr<BitArray[]> sets(numTex != 0 ? new BitArray[numTex] : nullptr);
    for (uint32_t i = 0; i < stored; ++i) {
        BitArray set;
        set.RestoreFrom(stream);
        // Surplus sets are read before being skipped, which leaves the stream positioned after the
        // whole record.
        if (i >= numTex) continue;
        if (set.GetSize() != nf) {
            set.SetSize(nf, 1);
            mismatch = true;
        }
        sets[i] = std::move(set);
    }
    if (stored != numTex) mismatch = true;
    for (uint32_t i = stored; i < numTex; ++i) sets[i] = AllFaces(nf);

    // Reading is finished here, and only now do the members change.
    if (mesh != nullptr) {
        mesh->faceHidden = std::move(hidden);
        mesh->faceSel &= ~mesh->faceHidden;
    }
    delete[] affected;
    affected = sets.release();
    return mismatch;
}

// --- undo actions ------------------------------------------------------------

FaceStateAction::FaceStateAction(TriObject* m, FaceStateChange w, uint32_t i)
    : model(m), what(w), texIndex(i) {
    // The old bits are captured at construction, so the action must exist before the edit it
    // records.
    Read(before);
}

void FaceStateAction::Read(BitArray& out) const {
    switch (what) {
        case FaceStateChange::kSelection:
            out = model->mesh->faceSel;
            break;
        case FaceStateChange::kHidden:
            out = model->mesh->faceHidden;
            break;
        case FaceStateChange::kAffected:
            // Goes through the accessor, so a layer index that no longer exists reads as all
            // faces; in Assign such an index writes nothing.
            model->GetAffectedFaces(texIndex, out);
            break;
    }
}

void FaceStateAction::Assign(const BitArray& bits) {
    switch (what) {
        case FaceStateChange::kSelection:
            model->mesh->faceSel = bits;
            break;
        case FaceStateChange::kHidden:
            model->mesh->faceHidden = bits;
            break;
        case FaceStateChange::kAffected:
            model->SetAffectedFaces(texIndex, bits);
            break;
    }
    // The layer index is passed on only for affected faces; other changes report 0.
    NotifyFaceStateChange(model, what, what == FaceStateChange::kAffected ? texIndex : 0);
}

void FaceStateAction::Finish() {
    // Must run after the edit and before any Redo, which would otherwise assign an empty set.
    Read(after);
}

void FaceStateAction::Undo(uint8_t) {
    Assign(before);
}

void FaceStateAction::Redo() {
    Assign(after);
}

uint32_t FaceStateAction::MemoryUse() const {
    return before.GetMemUsage() + after.GetMemUsage() + (what == FaceStateChange::kAffected ? 28 : 24);
}
