/*
 * Keeps a layer's control points: each entry pairs a model point with a texture point under one
 * name, and either half may be missing. The layer's mapping is rebuilt from the complete pairs.
 * Editing methods make their undo record before they change an entry, then change the entries,
 * rebuild the layer mapping where a pair is affected, and call RefreshSide, which gives the list a
 * new revision and notifies the views. The undo records hold a pointer to the list and work
 * through its public methods, so the list has to outlive them. An entry with neither half is not
 * kept: code that clears a half removes the entry once nothing is left.
 */
#include "mapping/ControlPointList.h"

#include <new>
#include <vector>

#include "kernel/BitArray.h"
#include "kernel/FStream.h"
#include "kernel/KernelHooks.h"
#include "kernel/StreamIO.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"

using streamio::ReadU16;
using streamio::ReadU32;

namespace {

// Name lookup and renaming both use this comparison, so they agree on when two names mean the same
// entry.
bool SameName(const String& a, const char* b) {
    return a.CompareLocale(b, 0) == 0;
}

// Builds an entry in raw storage and hands its bytes to the table, which
// owns the name from then on (the table moves entries as bytes and releases
// names through its free callback).
void InsertRaw(ControlPointTable& table, uint32_t index, const ControlPoint& src) {
    // A plain local would destroy its name at the closing brace while the table still holds the
    // same bytes. No destructor runs for an object built in raw storage, so the name is released
    // once, by the table.
    alignas(ControlPoint) unsigned char storage[sizeof(ControlPoint)];
    ControlPoint* cp = new (storage) ControlPoint{src.name, src.modelPoint, src.texturePoint, src.flags};
    table.Insert(index, 1, cp);
}

uint32_t BitMemory(const BitArray& bits) {
    return bits.GetMemUsage();
}

Project& Proj() {
    return TheProject();
}

// An index that names no layer counts as "off", so a list outside a project can still create
// points and records.
bool LayerUsesControlPoints(uint32_t layer) {
    Project& project = Proj();
    return project.IsLayer(layer) && (project.Layer(layer).flags & kLayerUseControlPoints) != 0;
}

// The option in the form SetLayerFlags takes as its value: the bit itself when on, 0 when off. A
// record can store it and pass it back unchanged.
uint32_t LayerFlagBit(uint32_t layer) {
    return LayerUsesControlPoints(layer) ? uint32_t{kLayerUseControlPoints} : 0u;
}

void SetUseControlPoints(uint32_t layer, uint32_t value) {
    Project& project = Proj();
    if (project.IsLayer(layer)) project.SetLayerFlags(layer, kLayerUseControlPoints, value);
}

// --- Undo records ----------------------------------------------------------

// One bit per entry of one side (selected or hidden), before and after.
class CPBitsAction : public UndoAction {
  public:
    // Must be built before the flags change, since before is read here. after starts as a copy and
    // gets its real content in Finish.
    CPBitsAction(ControlPointList* l, uint32_t s, uint16_t b) : list(l), side(s), bit(b) {
        list->GetSideBits(side, bit, before);
        after = before;
    }
    void Finish() override { list->GetSideBits(side, bit, after); }
    void Undo(uint8_t) override { Apply(before); }
    void Redo() override { Apply(after); }
    uint32_t MemoryUse() const override { return BitMemory(before) + BitMemory(after) + 32; }

  private:
    // Only flags change, not positions, so the views get a selection-only refresh and the mapping
    // is not rebuilt.
    void Apply(const BitArray& bits) {
        list->SetSideBits(side, bit, bits);
        list->RefreshSide(side, true);
    }
    ControlPointList* list;
    uint32_t side;
    uint16_t bit;
    BitArray before;
    BitArray after;
};

// A move of the marked halves of one side. The stored grabbed point turns
// into the displacement at the first undo, which then serves both ways.
class CPMoveAction : public UndoAction {
  public:
    // Must be built before the points move. All marked points shift by the same amount, so the
    // start position of the grabbed one is enough to undo them all. The marks are kept in the
    // record, so later changes of the selection do not alter which points go back.
    CPMoveAction(ControlPointList* l, uint32_t s, uint32_t grabbedIndex)
        : list(l), side(s), grabbed(grabbedIndex) {
        moved.SetSize(list->Count());
        for (uint32_t i = 0; i < list->Count(); ++i) {
            const ControlPoint& cp = list->At(i);
            if (cp.IsUsable(side) && cp.IsSelected(side)) moved.Set(i);
        }
        if (grabbed < list->Count()) {
            modelPoint = list->At(grabbed).modelPoint;
            texturePoint = list->At(grabbed).texturePoint;
        }
        flagBefore = flagAfter = LayerFlagBit(list->layerIndex);
    }
    void Finish() override { flagAfter = LayerFlagBit(list->layerIndex); }
    void Undo(uint8_t cancelled) override {
        MakeDisplacement();
        Shift(-1.0f);
        (void)cancelled;  // a cancelled move goes back the same way
        ApplyFlag(flagBefore);
    }
    void Redo() override {
        MakeDisplacement();
        Shift(1.0f);
        ApplyFlag(flagAfter);
    }
    uint32_t MemoryUse() const override { return BitMemory(moved) + 48; }

  private:
    // Has to run before the first Shift, while the list still holds the end position of the
    // grabbed point. Example: grabbed at u 0.25 and dropped at u 0.75 gives 0.5; undo subtracts
    // 0.5 from every marked point and redo adds it again. isDisplacement stops a second run from
    // subtracting the displacement from a position. A grabbed index outside the list gives a zero
    // displacement, so nothing moves.
    void MakeDisplacement() {
        if (isDisplacement) return;
        if (grabbed < list->Count()) {
            modelPoint = list->At(grabbed).modelPoint - modelPoint;
            texturePoint = list->At(grabbed).texturePoint - texturePoint;
        } else {
            modelPoint = Point3f();
            texturePoint = Point2f();
        }
        isDisplacement = true;
    }
    // Uses the marks taken at construction, limited to the entries the list has now. Only the
    // coordinates of the record's own side change.
    void Shift(float sign) {
        const uint32_t n = moved.GetSize() < list->Count() ? moved.GetSize() : list->Count();
        for (uint32_t i = 0; i < n; ++i) {
            if (!moved[i]) continue;
            ControlPoint& cp = list->At(i);
            if (side == kSideModel) {
                cp.modelPoint += modelPoint * sign;
            } else {
                cp.texturePoint += texturePoint * sign;
            }
        }
    }
    void ApplyFlag(uint32_t value) {
        const uint32_t layer = list->layerIndex;
        Project& project = Proj();
        uint32_t changed = 0;
        if (project.IsLayer(layer)) changed = project.SetLayerFlags(layer, kLayerUseControlPoints, value);
        // When SetLayerFlags reports a change, the rebuild and redraw here are skipped. With no
        // change reported, or no valid layer, they are done here, because the points have moved
        // even though the option has not.
        if (changed == 0) {
            list->RebuildLayerMapping();
            Views().RedrawAllViewports();
        }
        if (side == kSideTexture) Views().RedrawTextureViewport(layer);
        list->RefreshSide(side, false);
    }

    ControlPointList* list;
    uint32_t side;
    uint32_t grabbed;
    BitArray moved;
    Point3f modelPoint;
    Point2f texturePoint;
    bool isDisplacement = false;
    uint32_t flagBefore;
    uint32_t flagAfter;
};

// The creation (or completion) of one control point.
class CPCreateAction : public UndoAction {
  public:
    // Must be built before CreateNoUndo runs, since it stores the two counters and the layer
    // option as they were. A null pointer means that half was not part of the creation. flagAfter
    // copies flagBefore, which is declared ahead of it and so is already set.
    CPCreateAction(ControlPointList* l, const Point3f* m, const Point2f* t)
        : list(l),
          hasModel(m != nullptr),
          hasTexture(t != nullptr),
          modelPoint(m != nullptr ? *m : Point3f()),
          texturePoint(t != nullptr ? *t : Point2f()),
          nextModel(l->nextModelNumber),
          nextTexture(l->nextTextureNumber),
          flagBefore(LayerFlagBit(l->layerIndex)),
          flagAfter(flagBefore) {}
    // Until this is called the index is 0xFFFFFFFF, which fails the range test in Undo, so no
    // entry is touched.
    void SetIndex(uint32_t i) { index = i; }
    // The option as the creation left it, which redo puts back.
    void SetFlagAfter(uint32_t value) { flagAfter = value; }
    // Takes back only the halves this creation supplied. If a texture point completed an entry
    // that already had its model point, the entry stays with the model half; if the creation made
    // the entry, nothing is left and it is removed.
    void Undo(uint8_t) override {
        if (index < list->Count()) {
            ControlPoint& cp = list->At(index);
            if (hasModel) cp.flags &= static_cast<uint16_t>(~CPSideBits(kSideModel));
            if (hasTexture) cp.flags &= static_cast<uint16_t>(~CPSideBits(kSideTexture));
            if ((cp.flags & kCPComplete) == 0) list->RemoveEntry(index);
        }
        // With the counters back, Redo picks the same number again. Example: a model point created
        // at counter 3 moves it to 4; undo sets 3, and redo tries 3 first once more.
        list->nextModelNumber = nextModel;
        list->nextTextureNumber = nextTexture;
        SetUseControlPoints(list->layerIndex, flagBefore);
        list->RebuildLayerMapping();
        list->RefreshSide(kSideModel, false);
        list->RefreshSide(kSideTexture, false);
    }
    void Redo() override {
        bool completed = false;
        // Runs the creation again and takes the index it returns, which a later Undo then uses.
        // The selection is not set here, since Create records it separately through RecordBits.
        index = list->CreateNoUndo(hasModel ? &modelPoint : nullptr, hasTexture ? &texturePoint : nullptr,
                                   completed);
        SetUseControlPoints(list->layerIndex, flagAfter);
        list->RebuildLayerMapping();
        list->RefreshSide(kSideModel, false);
        list->RefreshSide(kSideTexture, false);
    }
    uint32_t MemoryUse() const override { return 52; }

  private:
    ControlPointList* list;
    bool hasModel;
    bool hasTexture;
    Point3f modelPoint;
    Point2f texturePoint;
    uint32_t nextModel;
    uint32_t nextTexture;
    uint32_t flagBefore;
    uint32_t flagAfter;
    uint32_t index = 0xFFFFFFFF;
};

// Halves removed from the list: the marked entries (indices before the
// deletion) with copies of them as they were. side 2 means whole entries.
class CPDeleteAction : public UndoAction {
  public:
    static constexpr uint32_t kWholeEntry = 2;

    // Must be built before the deletion. Copies are stored in rising index order, one for each
    // mark, so the k-th set bit belongs to copies[k]; Undo and Redo both rely on this.
    CPDeleteAction(ControlPointList* l, uint32_t s, const BitArray& marks) : list(l), side(s), marked(marks) {
        for (uint32_t i = 0; i < marked.GetSize() && i < list->Count(); ++i) {
            if (marked[i]) copies.push_back(list->At(i));
        }
    }
    void Undo(uint8_t) override {
        // Goes upward, so that by the time index i is reached all entries below it are back and i
        // is again the position from before the deletion. Example: A B C D with 1 and 3 deleted
        // leaves A C; B goes in at 1, giving A B C, then D at 3.
        size_t k = 0;
        for (uint32_t i = 0; i < marked.GetSize(); ++i) {
            if (!marked[i]) continue;
            const ControlPoint& copy = copies[k++];
            // An entry that kept its other half is still at position i, so it is overwritten with
            // the copy, which also brings back its flags. Otherwise the entry is gone and has to
            // be inserted.
            if (Survived(copy) && i < list->Count()) {
                ControlPoint& cp = list->At(i);
                cp.name = copy.name;
                cp.modelPoint = copy.modelPoint;
                cp.texturePoint = copy.texturePoint;
                cp.flags = copy.flags;
            } else {
                list->InsertEntry(i, copy);
            }
        }
        Done();
    }
    // Goes downward, so removing an entry does not shift the marked ones still to come. k runs
    // down from the end of copies to stay in step with the marks.
    void Redo() override {
        size_t k = copies.size();
        for (uint32_t i = marked.GetSize(); i-- > 0;) {
            if (!marked[i]) continue;
            const ControlPoint& copy = copies[--k];
            if (i >= list->Count()) continue;
            if (Survived(copy)) {
                list->At(i).flags &= static_cast<uint16_t>(~CPSideBits(side));
            } else {
                list->RemoveEntry(i);
            }
        }
        Done();
    }
    uint32_t MemoryUse() const override {
        return BitMemory(marked) + 28 * static_cast<uint32_t>(copies.size()) + 24;
    }

  private:
    // Whether the entry kept its other half after the deletion.
    bool Survived(const ControlPoint& copy) const {
        // Decided from the copy and not from the list, because the entry may no longer be there.
        // With kWholeEntry the answer is false, so Redo never asks CPSideBits for side 2.
        return side != kWholeEntry && copy.Has(side == kSideModel ? kSideTexture : kSideModel);
    }
    void Done() {
        list->RebuildLayerMapping();
        list->RefreshSide(kSideModel, false);
        list->RefreshSide(kSideTexture, false);
    }
    ControlPointList* list;
    uint32_t side;
    BitArray marked;
    std::vector<ControlPoint> copies;
};

// A rename; undo finds the point now named new and renames it back.
// A rename: every entry as it was before and after, since a half renamed
// onto another entry or split off into a new one changes the entries and
// their order.
class CPRenameAction : public UndoAction {
  public:
    // Must be built before the first change. TakeAfter then has to be called once all entries are
    // in their final state, or Redo would restore an empty list.
    explicit CPRenameAction(ControlPointList* l) : list(l) { Take(before); }
    void TakeAfter() { Take(after); }
    void Undo(uint8_t) override { Apply(before); }
    void Redo() override { Apply(after); }
    uint32_t MemoryUse() const override {
        uint32_t bytes = 32;
        for (const auto* v : {&before, &after})
            for (const ControlPoint& cp : *v) bytes += sizeof(ControlPoint) + cp.name.Length();
        return bytes;
    }

  private:
    void Take(std::vector<ControlPoint>& out) const {
        out.clear();
        for (uint32_t i = 0; i < list->Count(); ++i) out.push_back(list->At(i));
    }
    // Replaces the whole list, emptying it from the end and refilling it in stored order, so
    // indices come back exactly. The mapping is rebuilt in either case, since the stored entries
    // may pair their halves differently.
    void Apply(const std::vector<ControlPoint>& entries) {
        while (list->Count() > 0) list->RemoveEntry(list->Count() - 1);
        for (const ControlPoint& cp : entries) list->InsertEntry(list->Count(), cp);
        list->RebuildLayerMapping();
        list->RefreshSide(kSideModel, false);
        list->RefreshSide(kSideTexture, false);
    }
    ControlPointList* list;
    std::vector<ControlPoint> before;
    std::vector<ControlPoint> after;
};

// Call this before changing the bits: the record reads the old state as it is constructed.
void RecordBits(ControlPointList* list, uint32_t side, uint16_t bit) {
    if (UndoIsRecording()) UndoAdd(new (std::nothrow) CPBitsAction(list, side, bit));
}

}  // namespace

// Entries lie as raw bytes in the table's memory, so only the name is destroyed here and the
// memory itself is left to the table.
void ControlPointTable::FreeItems(uint32_t n, ControlPoint* first) {
    for (uint32_t i = 0; i < n; ++i) first[i].name.~String();
}

String DefaultCtrlPtBaseName() {
    return LoadProjectString(ProjectStr::kCtrlPtBaseName, "CtrlPt");
}

ControlPointList::ControlPointList(uint32_t index)
    : LayerObserver(kPriorityLayerData, index),
      nextModelNumber(1),
      nextTextureNumber(1),
      baseName(DefaultCtrlPtBaseName()) {}

ControlPointList::ControlPointList(const ControlPointList& other)
    : LayerObserver(other),
      nextModelNumber(other.nextModelNumber),
      nextTextureNumber(other.nextTextureNumber),
      baseName(other.baseName) {
    // Entries are copied one at a time so that each name goes through String's copy constructor.
    // Copying the table's bytes would leave two tables owning the same names.
    entries.SetAlloc(other.Count());
    for (uint32_t i = 0; i < other.Count(); ++i) InsertRaw(entries, Count(), other.At(i));
}

ControlPointList::~ControlPointList() = default;

uint32_t ControlPointList::CountComplete() const {
    uint32_t n = 0;
    for (const ControlPoint& cp : entries) n += cp.IsComplete() ? 1 : 0;
    return n;
}

// Returns the lowest matching index, or -1 when no entry has the name.
int32_t ControlPointList::FindByName(const char* name) const {
    for (uint32_t i = 0; i < Count(); ++i) {
        if (SameName(entries[i].name, name)) return static_cast<int32_t>(i);
    }
    return -1;
}

// The new entry has no half yet. The caller must set at least one before returning, since entries
// without a half are not kept.
uint32_t ControlPointList::AppendEntry(const String& name) {
    InsertRaw(entries, Count(), ControlPoint{name, Point3f(), Point2f(), 0});
    return Count() - 1;
}

void ControlPointList::RemoveEntry(uint32_t i) {
    if (i < Count()) entries.Delete(i, 1, 1);
}

void ControlPointList::InsertEntry(uint32_t i, const ControlPoint& copy) {
    InsertRaw(entries, i, copy);
}

// One counter serves all lists, so a change in one list does not repeat a revision number another
// list already has, until the 32-bit counter wraps. The first value handed out is 1.
uint32_t NextControlPointRevision() {
    static uint32_t counter = 0;
    return ++counter;
}

// The revision moves on even when the list has no layer and no view is told.
void ControlPointList::RefreshSide(uint32_t side, bool selectionOnly) const {
    revision = NextControlPointRevision();
    if (HasLayer()) Views().ControlPointsChanged(layerIndex, side, selectionOnly);
}

void ControlPointList::RebuildLayerMapping() const {
    Project& project = Proj();
    if (project.IsLayer(layerIndex)) project.RebuildLayerMapping(layerIndex);
}

// An entry that lacks this half reads as 0 whatever its flag says. The result is cleared first
// because out may hold an earlier snapshot, as after does in CPBitsAction::Finish.
void ControlPointList::GetSideBits(uint32_t side, uint16_t bit, BitArray& out) const {
    out.SetSize(Count());
    out.SetAll(0);
    for (uint32_t i = 0; i < Count(); ++i) {
        const ControlPoint& cp = entries[i];
        if (cp.Has(side) && (cp.flags & bit) != 0) out.Set(i);
    }
}

// Handles a bit array of another length by applying only the part both have. Entries without this
// half are skipped, so flags are not set on a point that does not exist.
void ControlPointList::SetSideBits(uint32_t side, uint16_t bit, const BitArray& bits) {
    const uint32_t n = bits.GetSize() < Count() ? bits.GetSize() : Count();
    for (uint32_t i = 0; i < n; ++i) {
        ControlPoint& cp = entries[i];
        if (!cp.Has(side)) continue;
        if (bits[i]) {
            cp.flags |= bit;
        } else {
            cp.flags &= static_cast<uint16_t>(~bit);
        }
    }
}

// Sets the point as a new one: the side's flag bits are replaced by the present bit alone.
// MoveModelPointTo is the one that keeps the flags. Neither rebuilds the mapping on behalf of this
// method, so its caller has to.
void ControlPointList::SetModelPoint(uint32_t i, const Point3f& p) {
    if (i >= Count()) return;
    ControlPoint& cp = entries[i];
    cp.modelPoint = p;
    cp.flags = static_cast<uint16_t>((cp.flags & ~CPSideBits(kSideModel)) | kCPModelPresent);
}

void ControlPointList::SetTexturePoint(uint32_t i, const Point2f& p) {
    if (i >= Count()) return;
    ControlPoint& cp = entries[i];
    cp.texturePoint = p;
    cp.flags = static_cast<uint16_t>((cp.flags & ~CPSideBits(kSideTexture)) | kCPTexturePresent);
}

// Finds a number, then an entry, then stores the halves. The two sides count separately so that
// points made one at a time pair up by name: the first model point takes number 1, and the first
// texture point also takes 1, finds that entry without a texture half and completes it. At least
// one of the pointers must be non-null.
uint32_t ControlPointList::CreateNoUndo(const Point3f* m, const Point2f* t, bool& completedPair) {
    completedPair = false;
    uint32_t n;
    if (m != nullptr && t != nullptr) {
        // A pair needs one number for both sides, so the higher counter wins. Example: model 3 and
        // texture 5 give n = 5, and both counters become 6.
        n = nextModelNumber > nextTextureNumber ? nextModelNumber : nextTextureNumber;
        nextModelNumber = nextTextureNumber = n + 1;
    } else if (t != nullptr) {
        n = nextTextureNumber++;
    } else {
        n = nextModelNumber++;
    }
    int32_t match = -1;
    String name;
    for (;;) {
        name.printf("%s%02u", baseName.CStr(), n);
        match = FindByName(name.CStr());
        if (match < 0) break;
        const ControlPoint& cp = entries[static_cast<uint32_t>(match)];
        // A name in use is acceptable when its entry lacks the half being added. Otherwise the
        // next number is tried. A full pair clashes with any existing entry, since each has at
        // least one half, so it ends up in a new entry.
        const bool clash = (m != nullptr && cp.Has(kSideModel)) || (t != nullptr && cp.Has(kSideTexture));
        if (!clash) break;
        ++n;
    }
    uint32_t index;
    if (match >= 0) {
        index = static_cast<uint32_t>(match);
    } else {
        index = AppendEntry(name);
    }
    if (m != nullptr) SetModelPoint(index, *m);
    if (t != nullptr) SetTexturePoint(index, *t);
    completedPair = entries[index].IsComplete() && (match >= 0 || (m != nullptr && t != nullptr));
    return index;
}

// Returns the entry's index, or 0xFFFFFFFF when neither half is given. The record is built before
// CreateNoUndo moves the counters, but gets its index afterwards, when the entry is known.
uint32_t ControlPointList::Create(const Point3f* m, const Point2f* t) {
    if (m == nullptr && t == nullptr) return 0xFFFFFFFF;
    CPCreateAction* record = nullptr;
    if (UndoIsRecording()) record = new (std::nothrow) CPCreateAction(this, m, t);
    bool completed = false;
    const uint32_t index = CreateNoUndo(m, t, completed);
    if (record != nullptr) {
        record->SetIndex(index);
        UndoAdd(record);
    }
    // The new half becomes the only selected one of its side.
    for (uint32_t side = kSideModel; side <= kSideTexture; ++side) {
        if ((side == kSideModel ? m == nullptr : t == nullptr)) continue;
        // Recorded after the entry exists, so the bits cover it, and before the loop below changes
        // them.
        RecordBits(this, side, CPSelected(side));
        for (uint32_t i = 0; i < Count(); ++i) {
            ControlPoint& cp = entries[i];
            if (i == index) {
                cp.flags |= CPSelected(side);
            } else {
                cp.flags &= static_cast<uint16_t>(~CPSelected(side));
            }
        }
    }
    // The option goes on only once the warp has the two complete pairs it
    // needs: with fewer the layer would lose its texture coordinates (and
    // Dual Create, which needs them, could not make the second pair).
    const bool wasOn = LayerUsesControlPoints(layerIndex);
    // Example: after the first complete pair the count is 1 and the option stays off; the second
    // makes it 2 and switches it on. A layer that already had the option on is left alone.
    if (!wasOn && CountComplete() >= 2) SetUseControlPoints(layerIndex, kLayerUseControlPoints);
    // Redo puts this value back instead of counting the pairs again.
    if (record != nullptr) record->SetFlagAfter(LayerFlagBit(layerIndex));
    // A lone half does not add a pair, so the mapping is rebuilt only for a completed one, and
    // only if the option was on before.
    if (completed && wasOn) RebuildLayerMapping();
    if (m != nullptr) RefreshSide(kSideModel, false);
    if (t != nullptr) RefreshSide(kSideTexture, false);
    return index;
}

// Call this once before a move starts. Any number of MoveSelected steps may follow, since the
// record works out the displacement from the start and end positions of the grabbed point.
void ControlPointList::RecordMove(uint32_t side, uint32_t grabbed) {
    if (UndoIsRecording()) UndoAdd(new (std::nothrow) CPMoveAction(this, side, grabbed));
}

// Makes no undo record; RecordMove does that. The mapping is rebuilt only if at least one moved
// point belongs to a complete pair, because a lone half does not take part in it.
void ControlPointList::MoveSelected(uint32_t side, const Point3f& modelDelta, const Point2f& textureDelta) {
    bool movedComplete = false;
    bool movedAny = false;
    for (ControlPoint& cp : entries) {
        if (!cp.IsUsable(side) || !cp.IsSelected(side)) continue;
        if (side == kSideModel) {
            cp.modelPoint += modelDelta;
        } else {
            cp.texturePoint += textureDelta;
        }
        movedAny = true;
        movedComplete |= cp.IsComplete();
    }
    if (movedComplete) RebuildLayerMapping();
    if (movedAny) RefreshSide(side, false);
}

// Keeps the point's flags and makes no undo record. Nothing happens when the index is out of range
// or the half is missing; MoveTexturePointTo does the same for its side.
void ControlPointList::MoveModelPointTo(uint32_t i, const Point3f& p) {
    if (i >= Count() || !entries[i].Has(kSideModel)) return;
    entries[i].modelPoint = p;
    if (entries[i].IsComplete()) RebuildLayerMapping();
    RefreshSide(kSideModel, false);
}

void ControlPointList::MoveTexturePointTo(uint32_t i, const Point2f& p) {
    if (i >= Count() || !entries[i].Has(kSideTexture)) return;
    entries[i].texturePoint = p;
    if (entries[i].IsComplete()) RebuildLayerMapping();
    RefreshSide(kSideTexture, false);
}

// Removes both halves whatever their selection. Completeness is read before the removal, because
// afterwards index i names another entry or none.
void ControlPointList::DeleteAt(uint32_t i) {
    if (i >= Count()) return;
    const bool wasComplete = entries[i].IsComplete();
    if (UndoIsRecording()) {
        BitArray marks(Count());
        marks.Set(i);
        UndoAdd(new (std::nothrow) CPDeleteAction(this, CPDeleteAction::kWholeEntry, marks));
    }
    RemoveEntry(i);
    if (wasComplete) RebuildLayerMapping();
    RefreshSide(kSideModel, false);
    RefreshSide(kSideTexture, false);
}

// Deletes only the halves on the given side; an entry that still has its other half stays under
// its name. The marks are gathered first because the undo record needs them before anything is
// deleted.
void ControlPointList::DeleteSelected(uint32_t side) {
    BitArray marks(Count());
    bool any = false;
    for (uint32_t i = 0; i < Count(); ++i) {
        const ControlPoint& cp = entries[i];
        if (cp.IsUsable(side) && cp.IsSelected(side)) {
            marks.Set(i);
            any = true;
        }
    }
    if (!any) return;
    if (UndoIsRecording()) UndoAdd(new (std::nothrow) CPDeleteAction(this, side, marks));
    // Goes downward so that removing entry i leaves the marked entries below it at their indices.
    for (uint32_t i = Count(); i-- > 0;) {
        if (!marks[i]) continue;
        ControlPoint& cp = entries[i];
        cp.flags &= static_cast<uint16_t>(~CPSideBits(side));
        if ((cp.flags & kCPComplete) == 0) RemoveEntry(i);
    }
    RebuildLayerMapping();
    RefreshSide(kSideModel, false);
    RefreshSide(kSideTexture, false);
}

// Renames the entry with both its halves and does not join it with another entry. Pairs and
// positions stay as they are, so the mapping needs no rebuild.
void ControlPointList::Rename(uint32_t i, const String& newName) {
    if (i >= Count()) return;
    CPRenameAction* record = UndoIsRecording() ? new (std::nothrow) CPRenameAction(this) : nullptr;
    entries[i].name = newName;
    if (record != nullptr) {
        record->TakeAfter();
        UndoAdd(record);
    }
    RefreshSide(kSideModel, false);
    RefreshSide(kSideTexture, false);
}

// Renames one half, which can change the pairing. If another entry has the new name, the half
// moves there; if not and the entry has its other half too, the half splits off into a new entry;
// a lone half is just renamed. Example: giving the texture half of a complete "A" the name "B"
// leaves "A" with its model half, and "B" gains the texture half.
void ControlPointList::RenameHalf(uint32_t i, uint32_t side, const String& newName) {
    if (i >= Count()) return;
    CPRenameAction* record = UndoIsRecording() ? new (std::nothrow) CPRenameAction(this) : nullptr;
    const uint16_t sideBits = CPSideBits(side);
    const uint32_t other = side == kSideModel ? kSideTexture : kSideModel;
    bool rebuild = false;
    if (SameName(entries[i].name, newName.CStr())) {
        entries[i].name = newName;  // only the case differs
    } else {
        int32_t target = -1;
        for (uint32_t j = 0; j < Count(); ++j) {
            if (j != i && SameName(entries[j].name, newName.CStr())) {
                target = static_cast<int32_t>(j);
                break;
            }
        }
        if (target >= 0) {
            // The half joins the entry of that name.
            ControlPoint& dst = entries[static_cast<uint32_t>(target)];
            const ControlPoint& src = entries[i];
            if (side == kSideModel) {
                dst.modelPoint = src.modelPoint;
            } else {
                dst.texturePoint = src.texturePoint;
            }
            // The half brings its own side flags along and replaces any half the target had on
            // that side. The target's other half is untouched.
            dst.flags = static_cast<uint16_t>((dst.flags & ~sideBits) | (src.flags & sideBits));
            ControlPoint& old = entries[i];
            old.flags &= static_cast<uint16_t>(~sideBits);
            // Done last, because removal shifts the entries behind i and dst or old could then
            // refer to a different one.
            if (!old.Has(other)) RemoveEntry(i);
            rebuild = true;
        } else if (entries[i].Has(other)) {
            // Split: a new entry takes the half.
            const uint32_t added = AppendEntry(newName);
            // Both references are taken after AppendEntry, since adding an entry may move the
            // table's storage.
            ControlPoint& dst = entries[added];
            ControlPoint& src = entries[i];
            dst.modelPoint = src.modelPoint;
            dst.texturePoint = src.texturePoint;
            // Both points were copied, but only this side's flags are, so the other point in the
            // new entry counts as absent.
            dst.flags = static_cast<uint16_t>(src.flags & sideBits);
            src.flags &= static_cast<uint16_t>(~sideBits);
            rebuild = true;
        } else {
            entries[i].name = newName;
        }
    }
    if (record != nullptr) {
        record->TakeAfter();
        UndoAdd(record);
    }
    if (rebuild) RebuildLayerMapping();
    RefreshSide(kSideModel, false);
    RefreshSide(kSideTexture, false);
}

namespace {

// Applies a new selected-bit pattern to the usable halves of one side,
// recording and refreshing only when something changes.
template <class Rule>
void ChangeSelection(ControlPointList* list, uint32_t side, Rule rule) {
    // Works in two passes: the first stops at the first entry that would change, the second
    // applies the rule. The rule can therefore be called twice for the same entry and must give
    // the same answer both times, based on the index and the old state it is given.
    const uint16_t bit = CPSelected(side);
    bool changes = false;
    for (uint32_t i = 0; i < list->Count() && !changes; ++i) {
        const ControlPoint& cp = list->At(i);
        if (cp.IsUsable(side)) changes = rule(i, cp.IsSelected(side)) != cp.IsSelected(side);
    }
    if (!changes) return;
    // Has to come between the passes: only now is a change certain, and the old bits are still in
    // place.
    RecordBits(list, side, bit);
    for (uint32_t i = 0; i < list->Count(); ++i) {
        ControlPoint& cp = list->At(i);
        if (!cp.IsUsable(side)) continue;
        if (rule(i, cp.IsSelected(side))) {
            cp.flags |= bit;
        } else {
            cp.flags &= static_cast<uint16_t>(~bit);
        }
    }
    list->RefreshSide(side, true);
}

}  // namespace

// An index that matches no usable entry clears the selection of this side.
void ControlPointList::SelectOnly(uint32_t side, uint32_t index) {
    ChangeSelection(this, side, [index](uint32_t i, bool) { return i == index; });
}

void ControlPointList::SelectAll(uint32_t side) {
    ChangeSelection(this, side, [](uint32_t, bool) { return true; });
}

void ControlPointList::SelectNone(uint32_t side) {
    ChangeSelection(this, side, [](uint32_t, bool) { return false; });
}

void ControlPointList::SelectInverse(uint32_t side) {
    ChangeSelection(this, side, [](uint32_t, bool selected) { return !selected; });
}

// Makes the other side's selection match this one. Entries whose half on fromSide is missing,
// unusable or unselected become unselected there; those without a usable half on the target side
// are left alone.
void ControlPointList::CrossSelect(uint32_t fromSide) {
    const uint32_t to = fromSide == kSideModel ? kSideTexture : kSideModel;
    ChangeSelection(this, to, [this, fromSide](uint32_t i, bool) {
        const ControlPoint& cp = entries[i];
        return cp.IsUsable(fromSide) && cp.IsSelected(fromSide);
    });
}

// Indices past the end of hits count as not hit. Example for a selected point that is hit: add
// keeps it, remove and toggle deselect it, and any other mode takes the hit as the new state, so
// it stays selected. The result tells whether the selection of a usable half changed.
bool ControlPointList::ApplySelection(uint32_t side, const BitArray& hits, uint32_t mode) {
    const uint32_t size = hits.GetSize();
    bool changed = false;
    ChangeSelection(this, side, [&](uint32_t i, bool selected) {
        const bool hit = i < size && hits[i];
        bool now = selected;
        switch (mode) {
            case kSelectAdd:
                now = selected || hit;
                break;
            case kSelectRemove:
                now = selected && !hit;
                break;
            case kSelectToggle:
                now = selected != hit;
                break;
            default:
                now = hit;
                break;
        }
        changed |= now != selected;
        return now;
    });
    return changed;
}

void ControlPointList::HideSelected(uint32_t side) {
    bool any = false;
    for (const ControlPoint& cp : entries) any |= cp.IsUsable(side) && cp.IsSelected(side);
    if (!any) return;
    // Two bits change, so two records are made, both before the loop touches the flags.
    RecordBits(this, side, CPSelected(side));
    RecordBits(this, side, CPHidden(side));
    for (ControlPoint& cp : entries) {
        if (cp.IsUsable(side) && cp.IsSelected(side)) {
            cp.flags = static_cast<uint16_t>((cp.flags | CPHidden(side)) & ~CPSelected(side));
        }
    }
    RefreshSide(side, true);
}

// Leaves the selected bits alone, so points hidden by HideSelected, which also deselects them,
// come back unselected.
void ControlPointList::UnhideAll(uint32_t side) {
    bool any = false;
    for (const ControlPoint& cp : entries) any |= cp.Has(side) && (cp.flags & CPHidden(side)) != 0;
    if (!any) return;
    RecordBits(this, side, CPHidden(side));
    for (ControlPoint& cp : entries) {
        if (cp.Has(side)) cp.flags &= static_cast<uint16_t>(~CPHidden(side));
    }
    RefreshSide(side, true);
}

// Existing entries keep their names. Both counters get the same number, so separately created
// model and texture points pair up again from there; names already taken are stepped over in
// CreateNoUndo.
void ControlPointList::RestartNaming(const String& newBaseName, uint32_t number) {
    baseName = newBaseName;
    nextModelNumber = nextTextureNumber = number;
}

// RestoreFrom reads the fields in this same order, so the two must change together. The flags go
// before the coordinates because they tell the reader which ones follow; an absent half takes no
// space.
void ControlPointList::SaveOn(FStream& stream) const {
    // The whole list as one block: a file holds many small entries.
    streamio::BlockWriter out(stream);
    out.U32(layerIndex);
    out.U32(Count());
    out.Str(baseName);
    out.U32(nextModelNumber);
    out.U32(nextTextureNumber);
    for (const ControlPoint& cp : entries) {
        out.Str(cp.name);
        out.U16(cp.flags);
        if (cp.flags & kCPModelPresent) {
            out.F32(cp.modelPoint.x);
            out.F32(cp.modelPoint.y);
            out.F32(cp.modelPoint.z);
        }
        if (cp.flags & kCPTexturePresent) {
            out.F32(cp.texturePoint.x);
            out.F32(cp.texturePoint.y);
        }
    }
    out.Flush();
}

// Reads everything into locals and changes the list only at the end, so an exception during
// reading leaves the old contents in place.
void ControlPointList::RestoreFrom(FStream& stream, uint16_t version) {
    const uint32_t storedIndex = ReadU32(stream);
    const uint32_t n = ReadU32(stream);
    // Every entry takes at least its name count and its flags.
    const int64_t left = static_cast<int64_t>(stream.GetLength()) - stream.GetPos();
    // Checked before SetAlloc, so a damaged count cannot ask for a huge table. Example: with 1000
    // bytes left, at most 250 entries are accepted. The product is formed in 64 bits because in 32
    // bits a count of 0x40000000 times 4 would wrap to 0 and pass.
    if (static_cast<int64_t>(n) * 4 > left) throw FException(FException::kBadFileFormat);
    String base;
    // Streams below version 8 are read as having no base name at this point; reading one would
    // take the counters for text.
    if (version >= 8) {
        base.RestoreFrom(stream);
    } else {
        base = "CtrlPt";
    }
    const uint32_t nextModel = ReadU32(stream);
    const uint32_t nextTexture = ReadU32(stream);
    ControlPointTable read;
    read.SetAlloc(n);
    for (uint32_t i = 0; i < n; ++i) {
        ControlPoint cp{String(), Point3f(), Point2f(), 0};
        cp.name.RestoreFrom(stream);
        cp.flags = ReadU16(stream);
        if (cp.flags & kCPModelPresent) cp.modelPoint.RestoreFrom(stream);
        if (cp.flags & kCPTexturePresent) cp.texturePoint.RestoreFrom(stream);
        // Masked only after the coordinates are read, so that the stored flags decide what is
        // consumed. An entry dropped below has then still been read in full and the next one
        // starts at the right place.
        cp.flags &= kCPFlagMask;
        // An entry without a half does not exist.
        if ((cp.flags & kCPComplete) != 0) InsertRaw(read, read.Count(), cp);
    }
    entries = std::move(read);
    // The contents are new, so the revision changes, but the views are not notified from here.
    revision = NextControlPointRevision();
    layerIndex = storedIndex;
    baseName = base;
    nextModelNumber = nextModel;
    nextTextureNumber = nextTexture;
}
