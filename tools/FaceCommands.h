#pragma once

// The face commands that every command group's base performs: committing
// the face selection to the active layer's affected faces, removing it from
// them, hiding and unhiding faces, and selecting all, none, the inverse, or
// the faces a layer affects. The active layer is the current layer of the
// active model viewport.
//
// All need an active model viewport and a model; Commit and Remove also a
// current layer in it, Acquire at least one layer in the project. Each runs
// in one undo group under its name (nothing is recorded when the model
// reports no change); a change refreshes what shows the faces and marks the
// project modified.

#include <cstdint>

constexpr uint32_t kCmdCommitFaces = 0x9140;
constexpr uint32_t kCmdRemoveFaces = 0x9141;
constexpr uint32_t kCmdHideFaces = 0x9142;
constexpr uint32_t kCmdUnhideFaces = 0x9143;
// Reached from the Select menu only (not in the command table).
constexpr uint32_t kCmdSelectAllFaces = 0x9210;
constexpr uint32_t kCmdSelectNoFaces = 0x9211;
constexpr uint32_t kCmdSelectInverseFaces = 0x9212;
constexpr uint32_t kCmdSelectAcquireFaces = 0x9213;

// Undo group names.
enum : uint16_t {
    kUndoNameSelectAll = 10764,
    kUndoNameSelectNone = 10765,
    kUndoNameSelectInverse = 10766,
    kUndoNameSelectAcquire = 10777,
    kUndoNameHideFaces = 10780,
    kUndoNameUnhideFaces = 10781,
    kUndoNameCommitFaces = 10782,
    kUndoNameRemoveFaces = 10783,
};

bool IsFaceCommand(uint32_t id);
// Acquire's argument: n >= 1 acquires from layer n - 1 without asking; 0
// asks which layer (the chooser below). Other commands ignore it.
void ExecuteFaceCommand(uint32_t id, uint32_t argument);
bool IsFaceCommandEnabled(uint32_t id);
// The palette name and description of 0x9140-0x9143; null for the others.
const char* FaceCommandName(uint32_t id);
const char* FaceCommandDescription(uint32_t id);

// Asks the user for the layer to acquire the selection from; false when
// cancelled. The program installs its dialog; without one acquiring with
// argument 0 does nothing.
using AcquireLayerChooser = bool (*)(uint32_t& layer);
void SetAcquireLayerChooser(AcquireLayerChooser chooser);
