/*
 * Routes command IDs to one of four group objects and puts the queries of menus, palette and
 * status bar on top of that routing. An entry point looks the ID up in a fixed table and calls the
 * virtual method of the group it finds. IDs in the tool range without an entry still get a name
 * and description from a plain CommandGroup, but they are not executed. The groups defined here
 * hold no data: each call reads the active viewport, its layer and the undo history afresh.
 */
#include "tools/Commands.h"

#include <iterator>

#include "mapping/GizmoCommands.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "render/ModelViewport.h"
#include "tools/ControlPointCommands.h"
#include "tools/InputRouter.h"
#include "tools/ToolManager.h"
#include "tools/ToolViews.h"

namespace {

// String resources of the two view commands' undo groups.
constexpr uint16_t kUndoNameViewAll = 10756;
constexpr uint16_t kUndoNameViewAllSelected = 10757;

ModelViewport* ActiveModelViewport() {
    // The cast passes a null pointer through, so the result is null both without an active
    // viewport and with one of another kind.
    return dynamic_cast<ModelViewport*>(ActiveViewport());
}

// The project's commands as the tool layer routes them: the gizmo commands
// act on the active layer's gizmo (all disabled without an active layer).
// The control-point actions go to their own group (which also answers the
// Select menu's 0x9200-0x9203). The face actions are answered by the base
// until their tools exist.
class ProjectCommandGroup : public CommandGroup {
  public:
    void Execute(uint32_t id, uint32_t argument) override {
        // Control-point IDs are tested first in each method. They have their own rule for finding
        // a layer and must not depend on a gizmo being there.
        if (IsControlPointCommand(id)) return TheControlPointCommands().Execute(id, argument);
        if (IsGizmoCommand(id)) {
            Gizmo* gizmo = ActiveGizmo();
            // Without a gizmo the command is dropped here and not handed to the base, which would
            // treat the ID as a face command or an unknown one.
            if (gizmo != nullptr) ExecuteGizmoCommand(*gizmo, id, Context());
            return;
        }
        CommandGroup::Execute(id, argument);
    }
    bool GetState(uint32_t id) override {
        if (IsControlPointCommand(id)) return TheControlPointCommands().GetState(id);
        if (IsGizmoCommand(id)) {
            Gizmo* gizmo = ActiveGizmo();
            return gizmo != nullptr && IsGizmoCommandEnabled(*gizmo, id, Context());
        }
        return CommandGroup::GetState(id);
    }
    void GetName(uint32_t id, String& out) override {
        if (IsControlPointCommand(id)) return TheControlPointCommands().GetName(id, out);
        // Tests the returned text and needs no gizmo, so a disabled gizmo command still has its
        // name.
        if (const char* name = GizmoCommandName(id)) {
            out = name;
            return;
        }
        CommandGroup::GetName(id, out);
    }
    void GetDescription(uint32_t id, uint16_t modifiers, String& out) override {
        if (IsControlPointCommand(id)) return TheControlPointCommands().GetDescription(id, modifiers, out);
        if (const char* text = GizmoCommandDescription(id)) {
            out = text;
            return;
        }
        CommandGroup::GetDescription(id, modifiers, out);
    }
    int32_t GetImageIndex(uint32_t numIds, const uint32_t* ids, int32_t shownIndex) override {
        Gizmo* gizmo = ActiveGizmo();
        // There is no single ID to route by here, so the whole question goes to the gizmo; -1
        // keeps the alternative now shown.
        if (gizmo == nullptr || numIds == 0 || ids == nullptr) return -1;
        return GizmoImageIndex(*gizmo, numIds, ids, shownIndex);
    }
    // Not part of the CommandGroup interface: IsCommandChecked reaches it through the concrete
    // type that ProjectGroup returns.
    bool IsChecked(uint32_t id) {
        Gizmo* gizmo = ActiveGizmo();
        return gizmo != nullptr && IsGizmoCommand(id) && IsGizmoCommandChecked(*gizmo, id);
    }

  private:
    // Null when no viewport layer is active, and also when the layer itself has a null gizmo, so
    // callers need one test for both.
    static Gizmo* ActiveGizmo() {
        uint32_t layer = 0, kind = 0;
        if (!ActiveViewportLayer(layer, kind)) return nullptr;
        return TheProject().Layer(layer).gizmo;
    }
    // Built anew for each call, because the active viewport may have changed. The camera is null
    // unless that viewport is a model viewport.
    static GizmoCommandContext Context() {
        ModelViewport* view = ActiveModelViewport();
        return CurrentGizmoCommandContext(view != nullptr ? &view->camera : nullptr);
    }
};

// View All and View All Selected on the active model viewport, in an undo
// group that records nothing (no history entry).
class ViewCommandGroup : public CommandGroup {
  public:
    void Execute(uint32_t id, uint32_t argument) override {
        if (id != kCmdViewAll && id != kCmdViewAllSelected) return CommandGroup::Execute(id, argument);
        ModelViewport* view = ActiveModelViewport();
        // Leaves before Begin, so that no undo group stays open when there is nothing to act on.
        if (view == nullptr) return;
        UndoManager& undo = TheUndoManager();
        undo.Begin();
        // A copy, not a reference: ViewAll changes view->camera in place, and the comparison below
        // needs the old value. The redraw happens either way, the notification only when the
        // camera differs.
        const Matrix3 before = view->camera;
        view->ViewAll(id == kCmdViewAllSelected);
        view->Redraw();
        if (view->camera != before) NotifyViewport(view, kNotifyCamera, ModelViewport::kUserView);
        undo.End(id == kCmdViewAll ? kUndoNameViewAll : kUndoNameViewAllSelected);
    }
    bool GetState(uint32_t id) override {
        if (id != kCmdViewAll && id != kCmdViewAllSelected) return CommandGroup::GetState(id);
        return ActiveModelViewport() != nullptr;
    }
    void GetName(uint32_t id, String& out) override {
        if (id == kCmdViewAll)
            out = "View All";
        else if (id == kCmdViewAllSelected)
            out = "View All Selected";
        else
            CommandGroup::GetName(id, out);
    }
    void GetDescription(uint32_t id, uint16_t modifiers, String& out) override {
        if (id == kCmdViewAll)
            out = "View all geometry in the model";
        else if (id == kCmdViewAllSelected)
            out = "View all selected geometry in the model";
        else
            CommandGroup::GetDescription(id, modifiers, out);
    }
};

// Undo and Redo through the history.
class UndoCommandGroup : public CommandGroup {
  public:
    void Execute(uint32_t id, uint32_t argument) override {
        UndoManager& undo = TheUndoManager();
        if (id == kCmdUndo) {
            // ExecuteCommand does not ask GetState first, so the check is made again here; with an
            // empty history the command does nothing.
            if (undo.CanUndo()) undo.Undo();
        } else if (id == kCmdRedo) {
            if (undo.CanRedo()) undo.Redo();
        } else {
            CommandGroup::Execute(id, argument);
        }
    }
    bool GetState(uint32_t id) override {
        if (id == kCmdUndo) return TheUndoManager().CanUndo();
        if (id == kCmdRedo) return TheUndoManager().CanRedo();
        return CommandGroup::GetState(id);
    }
    void GetName(uint32_t id, String& out) override {
        if (id == kCmdUndo || id == kCmdRedo)
            out = TheUndoManager().GetMenuText(id);
        else
            CommandGroup::GetName(id, out);
    }
    void GetDescription(uint32_t id, uint16_t modifiers, String& out) override {
        if (id == kCmdUndo || id == kCmdRedo)
            out = TheUndoManager().GetStatusText(id);
        else
            CommandGroup::GetDescription(id, modifiers, out);
    }
};

// Returns the concrete type, which IsCommandChecked needs for IsChecked; TheProjectCommands gives
// other code the plain interface.
ProjectCommandGroup& ProjectGroup() {
    static ProjectCommandGroup group;
    return group;
}

enum class Group : uint8_t { kTools, kProject, kView, kUndo };

// Names the group by an enum value instead of a pointer, so the table can be constexpr and a group
// object is created at its first use.
struct Entry {
    Group group;
    uint32_t id;
};

// The order is visible to callers of CommandTableEntry, which address entries by position.
// FindCommandGroup takes the first match, so an ID belongs here once.
constexpr Entry kTable[] = {
    {Group::kTools, 0x9000},   {Group::kTools, 0x9001},   {Group::kTools, 0x9002},
    {Group::kTools, 0x9003},   {Group::kTools, 0x9004},   {Group::kTools, 0x9010},
    {Group::kTools, 0x9011},   {Group::kTools, 0x9012},   {Group::kTools, 0x9013},
    {Group::kTools, 0x9020},   {Group::kTools, 0x9021},   {Group::kTools, 0x9022},
    {Group::kTools, 0x9030},   {Group::kTools, 0x9031},   {Group::kTools, 0x9150},
    {Group::kTools, 0x9151},   {Group::kProject, 0x9100}, {Group::kProject, 0x9101},
    {Group::kProject, 0x9102}, {Group::kProject, 0x9103}, {Group::kProject, 0x9120},
    {Group::kProject, 0x9121}, {Group::kProject, 0x9122}, {Group::kProject, 0x9123},
    {Group::kProject, 0x9124}, {Group::kProject, 0x9125}, {Group::kProject, 0x9126},
    {Group::kProject, 0x9130}, {Group::kProject, 0x9131}, {Group::kProject, 0x9132},
    {Group::kProject, 0x9140}, {Group::kProject, 0x9141}, {Group::kProject, 0x9142},
    {Group::kProject, 0x9143}, {Group::kView, 0x9110},    {Group::kView, 0x9111},
    {Group::kUndo, 0x9300},    {Group::kUndo, 0x9301},
};
// CommandTableEntry checks positions against the constant in the header, so adding or removing an
// entry has to change both.
static_assert(std::size(kTable) == kCommandTableSize);

CommandGroup& GroupObject(Group g) {
    switch (g) {
        case Group::kTools:
            return TheToolManager();
        case Group::kProject:
            return ProjectGroup();
        case Group::kView:
            return TheViewCommands();
        case Group::kUndo:
        default:
            return TheUndoCommands();
    }
}

// The upper bound is exclusive: 0x9FFE is the last ID inside, and 0x9FFF is handled by the callers
// before they ask.
bool InToolRange(uint32_t id) {
    return id >= kFirstToolCommand && id < kCmdUndefined;
}

}  // namespace

CommandGroup* FindCommandGroup(uint32_t id) {
    for (const Entry& e : kTable)
        if (e.id == id) return &GroupObject(e.group);
    return nullptr;
}

// On false, id and group keep whatever the caller had in them.
bool CommandTableEntry(uint32_t position, uint32_t& id, CommandGroup*& group) {
    if (position >= kCommandTableSize) return false;
    id = kTable[position].id;
    group = &GroupObject(kTable[position].group);
    return true;
}

CommandGroup& TheProjectCommands() {
    return ProjectGroup();
}

CommandGroup& TheViewCommands() {
    static ViewCommandGroup group;
    return group;
}

CommandGroup& TheUndoCommands() {
    static UndoCommandGroup group;
    return group;
}

// The lookup comes before the cancel, so an ID outside the table leaves a running drag alone. True
// means that a group received the command, not that it changed something: a disabled command also
// returns true.
bool ExecuteCommand(uint32_t id, uint32_t argument) {
    CommandGroup* group = FindCommandGroup(id);
    if (group == nullptr) return false;
    InputRouter::CancelDragInProgress();
    group->Execute(id, argument);
    return true;
}

bool IsCommandEnabled(uint32_t id) {
    if (id == kCmdUndefined) return false;
    CommandGroup* group = FindCommandGroup(id);
    return group != nullptr && group->GetState(id);
}

bool IsCommandChecked(uint32_t id) {
    CommandGroup* group = FindCommandGroup(id);
    // Groups are told apart by address, which works because each is a single static object. A null
    // group matches neither and gives false.
    if (group == &TheToolManager()) {
        const Tool* tool = TheToolManager().FindTool(id);
        return tool != nullptr && tool->active;
    }
    if (group == &ProjectGroup()) return ProjectGroup().IsChecked(id);
    return false;
}

bool CommandStatusText(uint32_t id, uint16_t modifiers, String& out) {
    if (id == kCmdUndefined) {
        out = "Undefined status text";
        return true;
    }
    if (!InToolRange(id)) return false;
    if (CommandGroup* group = FindCommandGroup(id)) {
        group->GetDescription(id, modifiers, out);
    } else {
        // Reached by IDs in the range without an entry. For example, 0x9200 is in no table row, so
        // the base looks for a face command text and then for string resource 37376.
        CommandGroup base;
        base.GetDescription(id, modifiers, out);
    }
    return true;
}

bool CommandTooltip(uint32_t id, String& out) {
    // The text is collected in a local string, so out is untouched when the ID is out of range,
    // and the length limit below applies to all sources alike.
    String text;
    if (id == kCmdUndefined) {
        text = "Undefined";
    } else if (!InToolRange(id)) {
        return false;
    } else if (CommandGroup* group = FindCommandGroup(id)) {
        group->GetName(id, text);
    } else {
        CommandGroup base;
        base.GetName(id, text);
    }
    out = LimitText(text, kMaxTooltipLength);
    return true;
}

String LimitText(const String& text, uint32_t maxBytes) {
    const uint32_t length = text.Length();
    if (length <= maxBytes) return text;
    const char* s = text.CStr();
    // s[cut] is the first byte to be dropped. If it is a continuation byte, the cut would split a
    // character. For "a" followed by a two-byte character and maxBytes 2, s[2] is a continuation
    // byte, cut moves to 1 where the lead byte stands, and the result is "a".
    uint32_t cut = maxBytes;
    // Back up over continuation bytes to the start of the cut sequence.
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return text.SubStr(0, cut);
}
