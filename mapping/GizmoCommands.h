#pragma once

// The projection commands of a layer's gizmo: the type buttons of the
// palette (0x9120 - 0x9126, in palette order), "View Align" (0x9130), "Fit to
// Object" (0x9131) and "Fit Selected" (0x9132). The command layer routes
// them to the gizmo of the active layer (with no active layer they are all
// disabled there) and asks here what they do, whether they are enabled,
// how they are named and which type button shows pressed.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "mapping/Gizmo.h"

// What the commands depend on outside the gizmo.
struct GizmoCommandContext {
    bool modelLoaded = false;
    bool modelHasUVs = false;  // the model carries its own texture coordinates
    // The camera (model space to camera space) of the active viewport when
    // it is a model viewport, else null.
    const Matrix3* modelViewCamera = nullptr;
};

// The context of the current project: model, model UVs and the camera given.
GizmoCommandContext CurrentGizmoCommandContext(const Matrix3* modelViewCamera);

bool IsGizmoCommand(uint32_t cmd);

// Type commands 0x9120 - 0x9124 need a model; 0x9125 (implicit) a model with
// its own texture coordinates; 0x9126 (custom UV) is only ever shown, never
// chosen: enabled while the gizmo is custom UV already. View Align and the
// fits need a model viewport and a gizmo that is neither implicit nor
// custom UV.
bool IsGizmoCommandEnabled(const Gizmo& gizmo, uint32_t cmd, const GizmoCommandContext& context);

// The radio state: the command of the gizmo's current type.
bool IsGizmoCommandChecked(const Gizmo& gizmo, uint32_t cmd);

// Runs the command in its own undo group: a type command changes the type
// ("Gizmo Type", and the project is marked modified only when the type
// changed); View Align, Fit to Object and Fit Selected always mark it
// modified. The custom-UV command does nothing, and so does a command its
// enabled rule refuses. False for an ID that is not a gizmo command (the
// caller's default handling takes it).
bool ExecuteGizmoCommand(Gizmo& gizmo, uint32_t cmd, const GizmoCommandContext& context);

// The palette name and the status-line description; null for other IDs.
const char* GizmoCommandName(uint32_t cmd);
const char* GizmoCommandDescription(uint32_t cmd);

// For a palette button group whose first ID is a type command: the
// position in ids of the command of the gizmo's current type, or -1 when
// that is the position already shown pressed or the command is not in the
// group. -1 for any other group.
int GizmoImageIndex(const Gizmo& gizmo, uint32_t numIds, const uint32_t* ids, int shownIndex);
