#pragma once

// The command table and the dispatch of command IDs 0x9000-0x9FFF for the
// menus, the tool palette, the hot keys, tooltips and the status bar.
//
// The table holds 38 (group, ID) entries: the tool manager's 16 tool IDs;
// the project's control-point actions (0x9100-0x9103), projection types
// (0x9120-0x9126), gizmo fitting (0x9130-0x9132) and face actions
// (0x9140-0x9143); the view commands View All and View All Selected
// (0x9110, 0x9111); and Undo and Redo (0x9300, 0x9301). An ID whose group
// has no handler of its own yet is answered by the group's base (disabled,
// its string resource as name). 0x9FFF is "undefined".
//
// No command runs during a drag: the drag in progress is cancelled first
// (its changes taken back exactly), because an undo group opened meanwhile
// would drop the drag's open group unclosed, and a tool switched mid-drag
// would receive drags it never saw start.

#include <cstdint>

#include "kernel/String.h"
#include "tools/CommandGroup.h"

// View commands.
constexpr uint32_t kCmdViewAll = 0x9110;
constexpr uint32_t kCmdViewAllSelected = 0x9111;

constexpr uint32_t kCommandTableSize = 38;

// The group answering for the ID, null when the ID is not in the table.
CommandGroup* FindCommandGroup(uint32_t id);
// The table entry at a position (for tests and the hot-key list); null
// beyond the end.
bool CommandTableEntry(uint32_t position, uint32_t& id, CommandGroup*& group);

// The three groups besides the tool manager.
CommandGroup& TheProjectCommands();
CommandGroup& TheViewCommands();
CommandGroup& TheUndoCommands();

// Step 1: runs the command (argument 0). IDs not in the table are ignored;
// a drag in progress is cancelled first. False when nothing ran.
bool ExecuteCommand(uint32_t id, uint32_t argument = 0);
// Step 2: enabled (0x9FFF never), and the check mark of a tool button.
bool IsCommandEnabled(uint32_t id);
bool IsCommandChecked(uint32_t id);
// Step 3: the status-bar text of a highlighted element with the modifier
// keys of the moment. False for IDs outside 0x9000-0x9FFE that are not
// 0x9FFF: the caller shows the prompt string then.
bool CommandStatusText(uint32_t id, uint16_t modifiers, String& out);
// Step 4: the tooltip of a palette button, at most kMaxTooltipLength
// bytes (never cut inside a UTF-8 sequence). False outside the range.
constexpr uint32_t kMaxTooltipLength = 79;
bool CommandTooltip(uint32_t id, String& out);
// Cuts text to at most maxBytes without splitting a UTF-8 sequence.
String LimitText(const String& text, uint32_t maxBytes);
