#pragma once

// String-table IDs of the texts the project subsystem shows. The texts live
// in the program's table (app/StringsProject.cpp).

#include <cstdint>

namespace ProjectStr {

// Messages shared with the plug-in host's table.
constexpr uint16_t kLoadFailedCaption = 1050;  // "Load Failed"
constexpr uint16_t kUnableToLoadModel = 1051;  // "... unable to load the model "%s" ..."
constexpr uint16_t kObjectExportCaption = 1076;
constexpr uint16_t kCreateImportedLayers = 5128;

// Undo group names.
constexpr uint16_t kUndoRotate = 10752;
constexpr uint16_t kUndoPan = 10753;
constexpr uint16_t kUndoTruck = 10754;
constexpr uint16_t kUndoZoom = 10755;
constexpr uint16_t kUndoViewAll = 10756;
constexpr uint16_t kUndoViewAllSelected = 10757;
constexpr uint16_t kUndoMoveCPs = 10758;
constexpr uint16_t kUndoSelectCPs = 10759;
constexpr uint16_t kUndoSurfaceMove = 10760;
constexpr uint16_t kUndoCrossSelect = 10761;
constexpr uint16_t kUndoHideCPs = 10762;
constexpr uint16_t kUndoUnhideCPs = 10763;
constexpr uint16_t kUndoSelectAll = 10764;
constexpr uint16_t kUndoSelectNone = 10765;
constexpr uint16_t kUndoSelectInverse = 10766;
constexpr uint16_t kUndoSelectByName = 10767;
constexpr uint16_t kUndoDeleteCPs = 10768;
constexpr uint16_t kUndoCreateCP = 10769;
constexpr uint16_t kUndoRenameCP = 10770;
constexpr uint16_t kUndoFitToObject = 10771;
constexpr uint16_t kUndoViewAlign = 10772;
constexpr uint16_t kUndoMoveGizmo = 10773;
constexpr uint16_t kUndoScaleGizmo = 10774;
constexpr uint16_t kUndoRotateGizmo = 10775;
constexpr uint16_t kUndoGizmoType = 10776;
constexpr uint16_t kUndoSelectAcquire = 10777;
constexpr uint16_t kUndoSelectFaces = 10778;
constexpr uint16_t kUndoSelectSubObjects = 10779;
constexpr uint16_t kUndoHideFaces = 10780;
constexpr uint16_t kUndoUnhideFaces = 10781;
constexpr uint16_t kUndoCommitFaces = 10782;
constexpr uint16_t kUndoRemoveFaces = 10783;
constexpr uint16_t kUndoViewChange = 10784;
constexpr uint16_t kUndoAlphaPaint = 10785;
constexpr uint16_t kUndoFitToObjectSelected = 10786;

// The project's own texts.
constexpr uint16_t kUndoMenu = 20480;             // "Undo"
constexpr uint16_t kUndoMenuNamed = 20481;        // "Undo %s"
constexpr uint16_t kUndoStatus = 20482;           // "Undo the last action"
constexpr uint16_t kUndoStatusNamed = 20483;      // "Undo the last action (%s)"
constexpr uint16_t kRedoMenu = 20484;             // "Redo"
constexpr uint16_t kRedoMenuNamed = 20485;        // "Redo %s"
constexpr uint16_t kRedoStatus = 20486;           // "Redo the last undone action"
constexpr uint16_t kRedoStatusNamed = 20487;      // "Redo the last undone action (%s)"
constexpr uint16_t kOutOfMemoryCaption = 20488;   // "Out of Memory"
constexpr uint16_t kUndoOutOfMemory = 20489;      // "There is not enough memory to undo ..."
constexpr uint16_t kUnableToLoadTexture = 20490;  // "... unable to load the texture "%s" ..."
constexpr uint16_t kUnableToLoadAlphaForLayer = 20491;
constexpr uint16_t kUnableToLoadAlpha = 20492;
constexpr uint16_t kModelChanged = 20493;
constexpr uint16_t kModelChangedCaption = 20494;  // "Model Changed"
constexpr uint16_t kNewLayerName = 20495;         // "New Layer #%d"
constexpr uint16_t kCopyOfLayer = 20496;          // "Copy of %s"
constexpr uint16_t kCtrlPtBaseName = 20497;       // "CtrlPt"
constexpr uint16_t kUntitled = 20498;             // "Untitled"
constexpr uint16_t kReloadModified = 20499;       // "All modified textures will be reloaded ..."
constexpr uint16_t kSaveChangesTo = 20500;        // "Save changes to %s?"
constexpr uint16_t kRevertAlpha = 20501;          // "Are you sure you want to revert ... %1?"
constexpr uint16_t kProgramName = 57344;          // "Orvana PRO" (the plug-in host's table)
constexpr uint16_t kProjectDocName = 20503;       // "Project"
constexpr uint16_t kProjectFilter = 20504;        // "Orvana Projects (*.ovp)"
constexpr uint16_t kPreferencesNotRead = 1056;
constexpr uint16_t kPreferencesNotWritten = 1057;

}  // namespace ProjectStr

// The text of a string-table entry, or fallback when the entry is missing.
class String;
String LoadProjectString(uint16_t id, const char* fallback = "");
