#pragma once

// The one undo history of the project.
//
// A command or a tool drag opens a group (Begin), the model operations it
// calls append one action per piece of state they change (through the
// kernel's undo sink, kernel/KernelHooks.h), and End closes the group under a
// name ("Move Gizmo"). Undo and Redo replay whole groups. The history is
// bounded by the bytes its actions report, not by a count: once the total
// passes memoryLimit the oldest groups are dropped, the newest one is always
// kept. Structural edits (layers added, deleted or duplicated, images or
// projects loaded, the model replaced) empty the history with Clear.

#include <cstdint>
#include <vector>

#include "kernel/KernelHooks.h"
#include "kernel/String.h"

// Command IDs of the history's two commands.
constexpr uint32_t kCmdUndo = 0x9300;
constexpr uint32_t kCmdRedo = 0x9301;

// The limit before start-up measures the machine.
constexpr uint32_t kDefaultUndoMemoryLimit = 16384;

class UndoGroup {
  public:
    UndoGroup() = default;
    ~UndoGroup();  // destroys the actions
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

    // 44 + 4 per action + what the actions report.
    uint64_t MemoryUse() const;

    std::vector<UndoAction*> actions;  // owned, in the order they were added
    String name;
};

class UndoManager : public UndoSink {
  public:
    UndoManager();
    ~UndoManager() override;  // uninstalls itself when installed
    UndoManager(const UndoManager&) = delete;
    UndoManager& operator=(const UndoManager&) = delete;

    // Makes this history the kernel's undo sink.
    void Install();

    // UndoSink: true while a group is open.
    bool IsRecording() const override { return recording != 0; }
    // Appends to the open group; without one the action is destroyed.
    void Add(UndoAction* action) override;

    // Opens an empty group; a group left open before is dropped unclosed.
    void Begin();
    // Closes the group: the redo list is emptied, an empty group is dropped,
    // otherwise the actions finish, the group joins the history and old
    // groups beyond the memory limit are dropped.
    void End(const String& name);
    // The same with the name from the string table.
    void End(uint16_t nameId);
    // Takes the open group's changes back (newest first) and drops it.
    void Cancel();
    // Drops the open group without undoing; its changes stay.
    void Discard();
    // Drops the open group and the whole history.
    void Clear();

    // Undo and Redo are refused while a group is open (a drag in progress).
    bool CanUndo() const { return recording == 0 && position > 0; }
    bool CanRedo() const { return recording == 0 && position < history.size(); }
    void Undo();
    void Redo();

    // Command texts of kCmdUndo / kCmdRedo: the menu item ("Undo Move Gizmo")
    // and the status line ("Undo the last action (Move Gizmo)").
    String GetMenuText(uint32_t cmd) const;
    String GetStatusText(uint32_t cmd) const;

    uint32_t GroupCount() const { return static_cast<uint32_t>(history.size()); }
    const UndoGroup* GroupAt(uint32_t i) const { return i < history.size() ? history[i] : nullptr; }

    // A quarter of the total swap, or of the total RAM when there is no
    // swap, clamped to the largest 32-bit value.
    static uint32_t SystemMemoryLimit();

    uint8_t recording;
    uint16_t position;
    UndoGroup* current;
    std::vector<UndoGroup*> history;  // owned, oldest first
    uint32_t memoryLimit;

  private:
    void Trim();
    void DropRedo();
};

// The application's history; created on first use, with the memory limit
// taken from the machine, and installed as the kernel's undo sink then.
UndoManager& TheUndoManager();
