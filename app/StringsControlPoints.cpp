/*
 * Holds the captions and messages of the control-point tools as one table of ID and text pairs,
 * with its row count beside it. Both are declared extern because a const object at namespace scope
 * otherwise has internal linkage, and other source files could not link to it.
 */
#include "app/AddedIds.h"
#include "kernel/StringTable.h"

// Texts of the control-point tools and dialogs.
extern const StringEntry kControlPointStrings[] = {
    {AddedIds::kDualCreateCaption, "Dual Create"},
    {AddedIds::kDualCreateOffTexture,
     "The point you have chosen on the model corresponds to a point which is outside the texture. Would you "
     "like to create the control point pair anyway?"},
    {AddedIds::kDualCreateNoModelPoint,
     "The point you have chosen on the texture does not map to any point on the model. Would you like to "
     "create the texture control point by itself?"},
    {AddedIds::kRenameCPCaption, "Rename Control Point"},
    {AddedIds::kRenameCPEmpty, "You must enter a new name for the control point."},
    {AddedIds::kRenameCPInvalidCaption, "Invalid Name"},
    {AddedIds::kRenameCPDuplicate,
     "That control point name is already being used. Please enter a unique name."},
    {AddedIds::kRenameCPDuplicateCaption, "Duplicate Name"},
    {AddedIds::kSelectByNameCaption, "Select By Name"},
    {AddedIds::kRestartNamingCaption, "Restart Auto-Naming"},
    {AddedIds::kRestartNamingNoLayer, "You must select a layer for which to restart autonaming."},
    {AddedIds::kRestartNamingNoBase, "You must specify a base name for new control point names."},
};
// Computed from the array, so a row added above is counted without another edit. The division
// works only where the array's full size is known.
extern const size_t kControlPointStringsCount =
    sizeof(kControlPointStrings) / sizeof(kControlPointStrings[0]);
