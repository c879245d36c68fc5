#pragma once

// The control points of one layer: named pairs of a point on the model and
// a point on the layer's image. Each half may exist alone; a control point
// with both halves is complete and warps the layer's mapping (when the layer
// uses control points). Entries stay in creation order, which is the display
// order and the order of the warp's sums.
//
// Every operation that changes state records its undo step first (when the
// undo history is recording) and ends by refreshing the displays of the side
// it touched. Side 0 is the model half, side 1 the texture half.

#include <cstdint>

#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/String.h"
#include "kernel/TableData.h"
#include "project/LayerObserver.h"

class BitArray;
class FStream;

// flags bits: the low byte for the model half, the high byte for the
// texture half.
enum : uint16_t {
    kCPModelPresent = 0x0001,
    kCPModelHidden = 0x0002,
    kCPModelSelected = 0x0004,
    kCPTexturePresent = 0x0100,
    kCPTextureHidden = 0x0200,
    kCPTextureSelected = 0x0400,
    kCPComplete = 0x0101,
    kCPFlagMask = 0x0707,
};

constexpr uint32_t kSideModel = 0;
constexpr uint32_t kSideTexture = 1;

// The bits of one side: present, hidden, selected.
constexpr uint16_t CPPresent(uint32_t side) {
    return side == kSideModel ? kCPModelPresent : kCPTexturePresent;
}
constexpr uint16_t CPHidden(uint32_t side) {
    return side == kSideModel ? kCPModelHidden : kCPTextureHidden;
}
constexpr uint16_t CPSelected(uint32_t side) {
    return side == kSideModel ? kCPModelSelected : kCPTextureSelected;
}
constexpr uint16_t CPSideBits(uint32_t side) {
    return side == kSideModel ? 0x0007 : 0x0700;
}

struct ControlPoint {
    String name;
    Point3f modelPoint;
    Point2f texturePoint;
    uint16_t flags;

    bool IsComplete() const { return (flags & kCPComplete) == kCPComplete; }
    bool Has(uint32_t side) const { return (flags & CPPresent(side)) != 0; }
    // Present and not hidden: can be picked and selected.
    bool IsUsable(uint32_t side) const {
        return (flags & (CPPresent(side) | CPHidden(side))) == CPPresent(side);
    }
    bool IsSelected(uint32_t side) const { return (flags & CPSelected(side)) != 0; }
};

// The entries; the table releases the names.
class ControlPointTable : public TypedTable<ControlPoint> {
  public:
    ControlPointTable() : TypedTable<ControlPoint>(8) {}
    ControlPointTable(ControlPointTable&&) = default;
    ControlPointTable& operator=(ControlPointTable&&) = default;
    ~ControlPointTable() override { FreeOnDestroy(); }
    void FreeItems(uint32_t n, ControlPoint* first) override;
};

// The next number of the process-wide revision counter.
uint32_t NextControlPointRevision();

class ControlPointList : public LayerObserver {
  public:
    // Empty, counters at 1, base name "CtrlPt".
    explicit ControlPointList(uint32_t layerIndex);
    // Copies every field and entry.
    ControlPointList(const ControlPointList& other);
    ~ControlPointList() override;
    ControlPointList& operator=(const ControlPointList&) = delete;

    uint32_t Count() const { return entries.Count(); }
    ControlPoint& At(uint32_t i) { return entries[i]; }
    const ControlPoint& At(uint32_t i) const { return entries[i]; }
    uint32_t CountComplete() const;
    // The first entry of that name (case-insensitive, user's locale), or -1.
    int32_t FindByName(const char* name) const;

    // Creates or completes a control point with an automatic name; at least
    // one of the points is given. The created or completed half becomes the
    // only selected one of its side. The layer's Use Control Points option
    // is switched on when afterwards at least two complete control points
    // exist (fewer cannot warp). Returns the entry's index.
    uint32_t Create(const Point3f* modelPoint, const Point2f* texturePoint);

    // Set one half: present, not hidden, not selected.
    void SetModelPoint(uint32_t i, const Point3f& p);
    void SetTexturePoint(uint32_t i, const Point2f& p);

    // Moves halves without touching their flags (the move tools). The
    // layer's mapping is rebuilt when a complete control point moved.
    void MoveSelected(uint32_t side, const Point3f& modelDelta, const Point2f& textureDelta);
    void MoveModelPointTo(uint32_t i, const Point3f& p);
    void MoveTexturePointTo(uint32_t i, const Point2f& p);
    // Records the undo step of a move of the selected, usable halves of a
    // side; grabbed is the entry the drag started on.
    void RecordMove(uint32_t side, uint32_t grabbed);

    // Removes the entry; rebuilds the mapping when it was complete.
    void DeleteAt(uint32_t i);
    // Clears the selected, usable halves of the side; entries left without
    // a half disappear; rebuilds the mapping.
    void DeleteSelected(uint32_t side);

    // Renames the whole entry.
    void Rename(uint32_t i, const String& newName);
    // Renames one half: merges it into the entry of that name, splits it off
    // into a new entry, or renames the entry when it has no other half.
    void RenameHalf(uint32_t i, uint32_t side, const String& newName);

    void SelectOnly(uint32_t side, uint32_t i);
    void SelectAll(uint32_t side);
    void SelectNone(uint32_t side);
    void SelectInverse(uint32_t side);
    // The other side's usable halves become selected exactly when the half
    // on fromSide is usable and selected.
    void CrossSelect(uint32_t fromSide);
    void HideSelected(uint32_t side);
    void UnhideAll(uint32_t side);

    // The selection tools' change of one side: hits holds one bit per entry
    // (bits beyond its size count as clear). Add selects the usable hits,
    // remove deselects them, toggle flips them, replace makes them the only
    // selected usable halves. One selection undo step when anything changes;
    // false when nothing did.
    enum SelectMode : uint32_t { kSelectAdd = 0, kSelectRemove = 1, kSelectToggle = 2, kSelectReplace = 3 };
    bool ApplySelection(uint32_t side, const BitArray& hits, uint32_t mode);

    // "Restart Auto-Naming": the base name and both counters. Not undoable.
    void RestartNaming(const String& newBaseName, uint32_t number);

    // One bit per entry: that side's half is present and has the given bit.
    void GetSideBits(uint32_t side, uint16_t bit, BitArray& out) const;
    // Sets or clears the bit of that side's present halves from the array.
    void SetSideBits(uint32_t side, uint16_t bit, const BitArray& bits);

    // Owning layer index, count, base name, both counters, then the entries.
    void SaveOn(FStream& stream) const override;
    // Files before version 8 have no base name ("CtrlPt" then). A count the
    // remaining bytes cannot hold throws before anything is allocated.
    void RestoreFrom(FStream& stream, uint16_t version) override;

    // Display refresh of one side, and the layer's mapping rebuild. Every
    // refresh also advances revision, so that caches of the points (the
    // picking grids) know to rebuild.
    void RefreshSide(uint32_t side, bool selectionOnly) const;
    void RebuildLayerMapping() const;

    uint32_t nextModelNumber;
    uint32_t nextTextureNumber;
    String baseName;
    ControlPointTable entries;
    // A number never given to another list's state: taken anew on every
    // refresh and restore; never saved.
    mutable uint32_t revision = NextControlPointRevision();

    // Internal helpers shared with the undo records.
    uint32_t AppendEntry(const String& name);
    void RemoveEntry(uint32_t i);
    void InsertEntry(uint32_t i, const ControlPoint& copy);
    uint32_t CreateNoUndo(const Point3f* modelPoint, const Point2f* texturePoint, bool& completedPair);
};

// The default base name of automatic names ("CtrlPt").
String DefaultCtrlPtBaseName();
