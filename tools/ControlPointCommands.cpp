/*
 * Runs the control-point commands on the active viewport's list and keeps the rules behind the
 * naming and selection dialogs. A command is looked up in kCommands for its texts and undo name,
 * gets its list and side from the viewport, and makes its change inside InGroup. Selection by name
 * and renaming go through the same helper, so they are undoable in the same way. Restarting the
 * naming bypasses it and sets the modified flag directly. The installed chooser is the one piece
 * of state held here.
 */
#include "tools/ControlPointCommands.h"

#include <algorithm>

#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "tools/ControlPointTools.h"

namespace {

// Null until SetSelectByNameChooser installs one.
SelectByNameChooser gChooser = nullptr;

struct CommandInfo {
    uint32_t id;
    const char* name;
    const char* description;
    uint16_t undoName;
};

// IsControlPointCommand is true for exactly the IDs listed here. A new row also needs a case in
// Execute, since without one the command is accepted and falls into the empty default.
constexpr CommandInfo kCommands[] = {
    {kCmdDeleteCPs, "Delete Ctrl Pts", "Delete selected control points", kUndoNameDeleteCPs},
    {kCmdCrossSelect, "Cross Select", "Cross select control points", kUndoNameCrossSelect},
    {kCmdHideCPs, "Hide Ctrl Pts", "Hide selected control points", kUndoNameHideCPs},
    {kCmdUnhideCPs, "Unhide Ctrl Pts", "Unhide all control points", kUndoNameUnhideCPs},
    {kCmdSelectAllCPs, "Select All CP's", "Select all control points", kUndoNameSelectAllCPs},
    {kCmdSelectNoCPs, "Select No CP's", "Deselect all control points", kUndoNameSelectNoCPs},
    {kCmdSelectInverseCPs, "Select Inverse CP's", "Invert control point selection",
     kUndoNameSelectInverseCPs},
    {kCmdSelectCPsByName, "Select by Name", "Select control points by name", kUndoNameSelectByName},
};

const CommandInfo* Find(uint32_t id) {
    for (const CommandInfo& c : kCommands)
        if (c.id == id) return &c;
    return nullptr;
}

// Runs the change in one group; a group that recorded something marks the
// project modified.
template <class Change>
void InGroup(uint16_t name, Change change) {
    UndoManager& undo = TheUndoManager();
    undo.Begin();
    change();
    // Has to be read before End closes the group. A change that recorded no action, such as one
    // that found nothing to do, leaves the modified flag as it was.
    const bool changed = undo.current != nullptr && !undo.current->actions.empty();
    undo.End(name);
    if (changed) TheProject().modified = 1;
}

class ControlPointCommandGroup : public CommandGroup {
  public:
    void Execute(uint32_t id, uint32_t argument) override {
        const CommandInfo* info = Find(id);
        if (info == nullptr) return CommandGroup::Execute(id, argument);
        ControlPointList* list = nullptr;
        uint32_t side = 0, layer = 0;
        // Fills list and side for the cases below; the layer is required by the call but not used
        // here.
        if (!ActiveControlPoints(list, side, layer)) return;
        switch (id) {
            case kCmdDeleteCPs:
                // The lambdas capture locals by reference, which holds because InGroup runs them
                // before it returns.
                InGroup(info->undoName, [&] { list->DeleteSelected(side); });
                break;
            case kCmdCrossSelect:
                InGroup(info->undoName, [&] { list->CrossSelect(side); });
                break;
            case kCmdHideCPs:
                InGroup(info->undoName, [&] { list->HideSelected(side); });
                break;
            case kCmdUnhideCPs:
                InGroup(info->undoName, [&] { list->UnhideAll(side); });
                break;
            case kCmdSelectAllCPs:
                InGroup(info->undoName, [&] { list->SelectAll(side); });
                break;
            case kCmdSelectNoCPs:
                InGroup(info->undoName, [&] { list->SelectNone(side); });
                break;
            case kCmdSelectInverseCPs:
                InGroup(info->undoName, [&] { list->SelectInverse(side); });
                break;
            case kCmdSelectCPsByName: {
                if (gChooser == nullptr) return;
                // The user chooses before an undo group is opened; SelectControlPointByName opens
                // it afterwards, so cancelling leaves no group behind.
                const int32_t chosen = gChooser(*list, side);
                // The sign is tested before the cast, because -1 would turn into 4294967295. The
                // result is an index into the list itself, not into the SelectableByName result.
                if (chosen >= 0 && static_cast<uint32_t>(chosen) < list->Count())
                    SelectControlPointByName(*list, side, static_cast<uint32_t>(chosen));
                break;
            }
            default:
                break;
        }
    }
    // Looks for a list and not at the selection, so Delete is enabled even when nothing is
    // selected.
    bool GetState(uint32_t id) override {
        if (Find(id) == nullptr) return CommandGroup::GetState(id);
        ControlPointList* list = nullptr;
        uint32_t side = 0, layer = 0;
        return ActiveControlPoints(list, side, layer);
    }
    void GetName(uint32_t id, String& out) override {
        if (const CommandInfo* info = Find(id))
            out = info->name;
        else
            CommandGroup::GetName(id, out);
    }
    void GetDescription(uint32_t id, uint16_t modifiers, String& out) override {
        const CommandInfo* info = Find(id);
        if (info == nullptr) return CommandGroup::GetDescription(id, modifiers, out);
        out = info->description;
        // Replaces the neutral table text by one that names the direction. Any viewport that is
        // not a texture viewport gets the model-to-texture wording.
        if (id == kCmdCrossSelect && ActiveViewport() != nullptr) {
            out = ActiveViewport()->GetKind() == kTextureViewportKind
                      ? "Cross select control points from texture to model"
                      : "Cross select control points from model to texture";
        }
    }
};

}  // namespace

bool IsControlPointCommand(uint32_t id) {
    return Find(id) != nullptr;
}

CommandGroup& TheControlPointCommands() {
    static ControlPointCommandGroup group;
    return group;
}

bool ActiveControlPoints(ControlPointList*& list, uint32_t& side, uint32_t& layer) {
    // The helper takes layer before side, the reverse of this function. Both are uint32_t
    // references, so the compiler would not notice a swap.
    return ViewportControlPoints(ActiveViewport(), layer, side, list);
}

void SetSelectByNameChooser(SelectByNameChooser chooser) {
    gChooser = chooser;
}

// Returns list indices: if entries 0 and 2 of three are usable, the result is {0, 2}.
std::vector<uint32_t> SelectableByName(const ControlPointList& list, uint32_t side) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < list.Count(); ++i)
        if (list.At(i).IsUsable(side)) out.push_back(i);
    return out;
}

// Does not check the index; Execute compares it with Count before calling.
void SelectControlPointByName(ControlPointList& list, uint32_t side, uint32_t index) {
    InGroup(kUndoNameSelectByName, [&] { list.SelectOnly(side, index); });
}

int32_t SingleSelectedHalf(const ControlPointList& list, uint32_t side) {
    int32_t found = -1;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const ControlPoint& cp = list.At(i);
        if (!cp.IsUsable(side) || !cp.IsSelected(side)) continue;
        // A second match settles the answer, so the scan stops. With entries 1 and 4 selected the
        // result is -1, with entry 4 alone it is 4.
        if (found >= 0) return -1;
        found = static_cast<int32_t>(i);
    }
    return found;
}

RenameCheck CheckControlPointRename(const ControlPointList& list, uint32_t index, uint32_t side,
                                    const String& newName, uint32_t method) {
    if (newName.IsEmpty()) return RenameCheck::kEmpty;
    for (uint32_t i = 0; i < list.Count(); ++i) {
        // The entry does not clash with itself, so changing just the case of its name, "cp01" to
        // "CP01", is allowed.
        if (i == index) continue;
        const ControlPoint& cp = list.At(i);
        if (method == 0 && !cp.Has(side)) continue;
        if (cp.name.CompareLocale(newName.CStr(), 0) == 0) return RenameCheck::kDuplicate;
    }
    return RenameCheck::kOk;
}

bool ApplyControlPointRename(ControlPointList& list, uint32_t index, uint32_t side, const String& newName,
                             uint32_t method) {
    // This comparison is exact while the duplicate check ignores case, so "cp01" to "CP01" counts
    // as a change. Empty and duplicate names are not tested here; CheckControlPointRename does
    // that.
    if (index >= list.Count() || list.At(index).name.Compare(newName.CStr(), 1) == 0) return false;
    InGroup(kUndoNameRenameCP, [&] {
        if (method == 0)
            list.RenameHalf(index, side, newName);
        else
            list.Rename(index, newName);
    });
    // Set whether or not the group recorded an action, unlike in InGroup.
    TheProject().modified = 1;
    return true;
}

RestartCheck CheckRestartNaming(bool singleLayer, int32_t layer, const String& baseName) {
    // The negative test comes first, so that "none chosen" is never cast to a large layer number.
    // Without singleLayer the layer is ignored.
    if (singleLayer && (layer < 0 || !TheProject().IsLayer(static_cast<uint32_t>(layer))))
        return RestartCheck::kNoLayer;
    if (baseName.IsEmpty()) return RestartCheck::kNoBaseName;
    return RestartCheck::kOk;
}

String NamingPreview(const String& baseName) {
    String out;
    // Pads the number to two digits: "Pt" gives "Pt01".
    if (!baseName.IsEmpty()) out.printf("%s%02d", baseName.CStr(), 1);
    return out;
}

std::vector<std::pair<String, uint32_t>> RestartNamingLayers() {
    std::vector<std::pair<String, uint32_t>> out;
    const Project& project = TheProject();
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i) {
        const LayerInfo* info = project.layerInfos[i];
        // Skips empty slots and infos whose layer does not exist. The stored number is the layer
        // index, which differs from the position in the sorted result.
        if (info != nullptr && project.IsLayer(info->layerIndex))
            out.emplace_back(info->name, info->layerIndex);
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return a.first.CompareLocale(b.first.CStr(), 0) < 0;
    });
    return out;
}

void ApplyRestartNaming(bool singleLayer, uint32_t layer, const String& baseName) {
    Project& project = TheProject();
    // With singleLayer, a layer number beyond the end matches nothing, and the project stays
    // unmodified.
    for (uint32_t i = 0; i < project.NumLayers(); ++i) {
        if (singleLayer && i != layer) continue;
        if (ControlPointList* list = project.Layer(i).controlPoints) list->RestartNaming(baseName, 1);
        // The base name and counters are saved with the project.
        project.modified = 1;
    }
}
