/*
 * Keeps the undo history as a vector of groups in which position counts the groups currently in
 * effect: those below it can be undone, those from it on can be redone. Actions gather in the open
 * group between Begin and End, and End cuts off the redo part, appends the group and trims old
 * ones. Undo and Redo move position across the vector and replay the group it passes, without
 * changing who owns it. The rest relies on position staying within the vector's size.
 */
#include "project/UndoManager.h"

#include <sys/sysinfo.h>

#include <algorithm>
#include <limits>
#include <new>

#include "project/ProjectStrings.h"

namespace {
// position is 16-bit, so the history never holds more groups than it counts.
constexpr size_t kMaxGroups = std::numeric_limits<uint16_t>::max();
}  // namespace

UndoGroup::~UndoGroup() {
    for (UndoAction* action : actions) delete action;
}

uint64_t UndoGroup::MemoryUse() const {
    // Three actions that report 100 bytes each give 44 + 12 + 300 = 356.
    uint64_t total = 44 + 4 * static_cast<uint64_t>(actions.size());
    for (const UndoAction* action : actions) total += action->MemoryUse();
    return total;
}

UndoManager::UndoManager()
    : recording(0), position(0), current(nullptr), memoryLimit(kDefaultUndoMemoryLimit) {}

UndoManager::~UndoManager() {
    Clear();
    // Another manager installed in the meantime keeps its place as the sink.
    if (GetUndoSink() == this) SetUndoSink(nullptr);
}

void UndoManager::Install() {
    SetUndoSink(this);
}

void UndoManager::Add(UndoAction* action) {
    if (action == nullptr) return;
    // Ownership passes to the manager on every path, so the caller must not use the action
    // afterwards. current is also null after a Begin that ran out of memory.
    if (current == nullptr) {
        delete action;
        return;
    }
    try {
        current->actions.push_back(action);
    } catch (const std::bad_alloc&) {
        // The change has been made; it just cannot be taken back.
        delete action;
    }
}

void UndoManager::Begin() {
    delete current;
    // When the allocation fails, recording stays 0 and the command runs without being recorded.
    current = new (std::nothrow) UndoGroup;
    recording = current != nullptr ? 1 : 0;
}

void UndoManager::DropRedo() {
    while (history.size() > position) {
        delete history.back();
        history.pop_back();
    }
}

void UndoManager::End(const String& name) {
    // This comes before the early returns, so even an empty group costs the redo list. With five
    // groups and position 3, the last two go and position equals the size, which the append below
    // depends on.
    DropRedo();
    UndoGroup* group = current;
    // Closed before the Finish calls: an action added during one of them is destroyed by Add
    // instead of growing the vector being walked.
    current = nullptr;
    recording = 0;
    if (group == nullptr) return;
    if (group->actions.empty()) {
        delete group;
        return;
    }
    group->name = name;
    for (UndoAction* action : group->actions) action->Finish();
    try {
        history.push_back(group);
    } catch (const std::bad_alloc&) {
        delete group;
        return;
    }
    ++position;
    Trim();
}

void UndoManager::End(uint16_t nameId) {
    String name;
    name.LoadResString(nameId);
    End(name);
}

void UndoManager::Trim() {
    // Walk from the newest group back; the first group that takes the total
    // over the limit goes, with everything older. The newest always stays.
    size_t keepFrom = 0;
    // Needs a non-empty history; End calls this right after appending.
    uint64_t total = history.back()->MemoryUse();
    // With a limit of 1000 and groups of 500, 300 and 400 bytes, oldest first, the total runs 400,
    // 700, 1200; the last step exceeds the limit at i = 0, so keepFrom becomes 1.
    for (size_t i = history.size() - 1; i-- > 0;) {
        total += history[i]->MemoryUse();
        if (total > memoryLimit) {
            keepFrom = i + 1;
            break;
        }
    }
    if (history.size() - keepFrom > kMaxGroups) keepFrom = history.size() - kMaxGroups;
    if (keepFrom == 0) return;
    for (size_t i = 0; i < keepFrom; ++i) delete history[i];
    history.erase(history.begin(), history.begin() + static_cast<std::ptrdiff_t>(keepFrom));
    // The 16-bit arithmetic also holds at the cap: the 65536th group wraps position to 0, and
    // taking off one dropped group brings it to 65535, the new size.
    position = static_cast<uint16_t>(position - keepFrom);
}

void UndoManager::Cancel() {
    UndoGroup* group = current;
    if (group != nullptr) {
        // Later actions may build on earlier ones, hence newest first. The argument 1 marks the
        // cancelling of an open group, where Undo passes 0; Finish has not run on these actions.
        for (size_t i = group->actions.size(); i-- > 0;) group->actions[i]->Undo(1);
    }
    current = nullptr;
    recording = 0;
    delete group;
}

void UndoManager::Discard() {
    UndoGroup* group = current;
    current = nullptr;
    recording = 0;
    delete group;
}

void UndoManager::Clear() {
    Discard();
    position = 0;
    // Detach first: an action's destructor must never see a half-cleared history.
    std::vector<UndoGroup*> groups;
    groups.swap(history);
    for (UndoGroup* group : groups) delete group;
}

void UndoManager::Undo() {
    if (!CanUndo()) return;
    // Lowered first so that it indexes the group to take back: from position 3 this undoes
    // history[2], the same group Redo would replay next.
    --position;
    UndoGroup* group = history[position];
    for (size_t i = group->actions.size(); i-- > 0;) group->actions[i]->Undo(0);
}

void UndoManager::Redo() {
    if (!CanRedo()) return;
    UndoGroup* group = history[position];
    // Replays in the order of recording, the reverse of Undo, and moves position only afterwards.
    for (UndoAction* action : group->actions) action->Redo();
    ++position;
}

namespace {

String FormatCommandText(uint16_t plainId, const char* plainFallback, uint16_t namedId,
                         const char* namedFallback, const UndoGroup* group) {
    if (group != nullptr && !group->name.IsEmpty()) {
        String format = LoadProjectString(namedId, namedFallback);
        String text;
        // The loaded string serves as the printf format, so a translation may hold one %s and no
        // other conversion.
        text.printf(format.CStr(), group->name.CStr());
        return text;
    }
    return LoadProjectString(plainId, plainFallback);
}

}  // namespace

String UndoManager::GetMenuText(uint32_t cmd) const {
    // Any command other than kCmdRedo gets the undo text.
    if (cmd == kCmdRedo) {
        return FormatCommandText(ProjectStr::kRedoMenu, "Redo", ProjectStr::kRedoMenuNamed, "Redo %s",
                                 CanRedo() ? history[position] : nullptr);
    }
    return FormatCommandText(ProjectStr::kUndoMenu, "Undo", ProjectStr::kUndoMenuNamed, "Undo %s",
                             CanUndo() ? history[position - 1] : nullptr);
}

String UndoManager::GetStatusText(uint32_t cmd) const {
    if (cmd == kCmdRedo) {
        return FormatCommandText(ProjectStr::kRedoStatus, "Redo the last undone action",
                                 ProjectStr::kRedoStatusNamed, "Redo the last undone action (%s)",
                                 CanRedo() ? history[position] : nullptr);
    }
    return FormatCommandText(ProjectStr::kUndoStatus, "Undo the last action", ProjectStr::kUndoStatusNamed,
                             "Undo the last action (%s)", CanUndo() ? history[position - 1] : nullptr);
}

uint32_t UndoManager::SystemMemoryLimit() {
    struct sysinfo info {};
    if (sysinfo(&info) != 0) return kDefaultUndoMemoryLimit;
    const uint64_t unit = info.mem_unit != 0 ? info.mem_unit : 1;
    uint64_t total = static_cast<uint64_t>(info.totalswap) * unit;
    if (total == 0) total = static_cast<uint64_t>(info.totalram) * unit;
    const uint64_t quarter = total / 4;
    if (quarter == 0) return kDefaultUndoMemoryLimit;
    // 8 GiB of swap gives a limit of 2 GiB; 32 GiB would give 8 GiB, which no longer fits and
    // becomes 4294967295.
    return static_cast<uint32_t>(std::min<uint64_t>(quarter, std::numeric_limits<uint32_t>::max()));
}

UndoManager& TheUndoManager() {
    static UndoManager* manager = [] {
        auto* m = new UndoManager;  // lives for the whole run, like the project
        m->memoryLimit = UndoManager::SystemMemoryLimit();
        m->Install();
        return m;
    }();
    return *manager;
}
