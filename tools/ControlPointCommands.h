#pragma once

// The control-point commands and the rules of the control-point dialogs.
//
// Commands work on the active viewport's layer and side (model halves in a
// model viewport, texture halves in a texture viewport); they are enabled
// while there is such a viewport with a layer. Each runs in one undo group
// and marks the project modified when it changed something. 0x9100-0x9103
// belong to the project's group of the command table; 0x9200-0x9203 are
// reached from the Select menu only.
//
// The dialogs' rules live here so that they can be checked without a
// window: the Rename Control Point check and its change, the Select By Name
// list, and the Restart Auto-Naming check, preview and change.

#include <cstdint>
#include <utility>
#include <vector>

#include "kernel/String.h"
#include "tools/CommandGroup.h"

class ControlPointList;

enum : uint32_t {
    kCmdDeleteCPs = 0x9100,
    kCmdCrossSelect = 0x9101,
    kCmdHideCPs = 0x9102,
    kCmdUnhideCPs = 0x9103,
    kCmdSelectAllCPs = 0x9200,
    kCmdSelectNoCPs = 0x9201,
    kCmdSelectInverseCPs = 0x9202,
    kCmdSelectCPsByName = 0x9203,
};

// Undo group names.
enum : uint16_t {
    kUndoNameCrossSelect = 10761,
    kUndoNameHideCPs = 10762,
    kUndoNameUnhideCPs = 10763,
    kUndoNameSelectAllCPs = 10764,
    kUndoNameSelectNoCPs = 10765,
    kUndoNameSelectInverseCPs = 10766,
    kUndoNameSelectByName = 10767,
    kUndoNameDeleteCPs = 10768,
    kUndoNameRenameCP = 10770,
};

bool IsControlPointCommand(uint32_t id);
// The group answering for 0x9100-0x9103 and 0x9200-0x9203.
CommandGroup& TheControlPointCommands();

// The active viewport's list, side and layer; false when there is none.
bool ActiveControlPoints(ControlPointList*& list, uint32_t& side, uint32_t& layer);

// Select By Name: the dialog that lets the user choose one of the entries
// (SelectableByName); the chosen index, or -1 for none. The application
// installs it; without one the command does nothing.
using SelectByNameChooser = int32_t (*)(const ControlPointList& list, uint32_t side);
void SetSelectByNameChooser(SelectByNameChooser chooser);

// The entries whose half on the side is present and not hidden, in order.
std::vector<uint32_t> SelectableByName(const ControlPointList& list, uint32_t side);
// Makes the entry's half the only selected one, in group "Select by Name".
void SelectControlPointByName(ControlPointList& list, uint32_t side, uint32_t index);

// Rename Control Point. The one entry whose half on the side is present,
// not hidden and selected, or -1 when there is not exactly one.
int32_t SingleSelectedHalf(const ControlPointList& list, uint32_t side);
enum class RenameCheck { kOk, kEmpty, kDuplicate };
// Method 0 renames the half on the side, method 1 the whole entry. Every
// other entry is compared with the new name (case-insensitive, the user's
// locale); with method 0 only entries with a present half on the side.
RenameCheck CheckControlPointRename(const ControlPointList& list, uint32_t index, uint32_t side,
                                    const String& newName, uint32_t method);
// Renames in one group "Rename CP" and marks the project modified; an
// unchanged name (exact comparison) does nothing and returns false.
bool ApplyControlPointRename(ControlPointList& list, uint32_t index, uint32_t side, const String& newName,
                             uint32_t method);

// Restart Auto-Naming.
enum class RestartCheck { kOk, kNoLayer, kNoBaseName };
// layer < 0: none chosen.
RestartCheck CheckRestartNaming(bool singleLayer, int32_t layer, const String& baseName);
// The next name: the base name and 1 as "%s%02d"; empty for an empty base.
String NamingPreview(const String& baseName);
// The layer names in display order, sorted by name (the user's locale,
// case-insensitive; equal names keep their order), with their indices.
std::vector<std::pair<String, uint32_t>> RestartNamingLayers();
// RestartNaming(base, 1) on the layer's list, or on every layer's list.
// Not undoable.
void ApplyRestartNaming(bool singleLayer, uint32_t layer, const String& baseName);
