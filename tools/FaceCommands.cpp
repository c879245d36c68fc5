/*
 * Runs the face commands on the project's model. ExecuteFaceCommand asks IsFaceCommandEnabled
 * first, settles which layer is meant, makes one model call between the undo manager's Begin and
 * End, and refreshes the windows only if the model reports a change. The enabling test also guards
 * the later use of the active view and the model, so it has to stay in front of them. The chooser
 * callback is the only state kept here.
 */
#include "tools/FaceCommands.h"

#include "kernel/GeomObject.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "render/ModelViewport.h"

namespace {

AcquireLayerChooser gChooser = nullptr;

// Null when no viewport is active and also when the active one is of another kind, since the cast
// fails in both cases.
ModelViewport* ActiveModelView() {
    return dynamic_cast<ModelViewport*>(ActiveViewport());
}

uint16_t UndoNameOf(uint32_t id) {
    switch (id) {
        case kCmdCommitFaces:
            return kUndoNameCommitFaces;
        case kCmdRemoveFaces:
            return kUndoNameRemoveFaces;
        case kCmdHideFaces:
            return kUndoNameHideFaces;
        case kCmdUnhideFaces:
            return kUndoNameUnhideFaces;
        case kCmdSelectAllFaces:
            return kUndoNameSelectAll;
        case kCmdSelectNoFaces:
            return kUndoNameSelectNone;
        case kCmdSelectInverseFaces:
            return kUndoNameSelectInverse;
        // Reached for Acquire: ExecuteFaceCommand has already turned away ids that are not face
        // commands.
        default:
            return kUndoNameSelectAcquire;
    }
}

}  // namespace

bool IsFaceCommand(uint32_t id) {
    // The tests rely on the ids being consecutive within each group: 0x9143 passes, 0x9144 falls
    // in the gap and fails.
    return (id >= kCmdCommitFaces && id <= kCmdUnhideFaces) ||
           (id >= kCmdSelectAllFaces && id <= kCmdSelectAcquireFaces);
}

bool IsFaceCommandEnabled(uint32_t id) {
    if (!IsFaceCommand(id)) return false;
    const ModelViewport* view = ActiveModelView();
    Project& project = TheProject();
    if (view == nullptr || project.model == nullptr) return false;
    if (id == kCmdCommitFaces || id == kCmdRemoveFaces) return project.IsLayer(view->CurrentLayer());
    if (id == kCmdSelectAcquireFaces) return project.NumLayers() > 0;
    return true;
}

void ExecuteFaceCommand(uint32_t id, uint32_t argument) {
    if (!IsFaceCommandEnabled(id)) return;
    Project& project = TheProject();
    GeomObject* model = project.model;
    const uint32_t active = ActiveModelView()->CurrentLayer();
    uint32_t layer = active;
    if (id == kCmdSelectAcquireFaces) {
        if (argument == 0) {
            // The chooser gets the active layer as its starting value and overwrites it through
            // the reference.
            if (gChooser == nullptr || !gChooser(layer)) return;
        } else {
            // The argument is one-based so that 0 can mean "ask": 3 gives layer 2.
            layer = argument - 1;
        }
        // Checks both the chosen and the passed layer, before the undo group opens, so returning
        // here leaves nothing to close.
        if (!project.IsLayer(layer)) return;
    }

    UndoManager& undo = TheUndoManager();
    undo.Begin();
    bool changed = false;
    // Stays as it is for the four selection commands; the others replace it.
    FaceStateChange what = FaceStateChange::kSelection;
    switch (id) {
        case kCmdCommitFaces:
            changed = model->CommitSelFaces(layer);
            what = FaceStateChange::kAffected;
            break;
        case kCmdRemoveFaces:
            changed = model->RemoveSelFaces(layer);
            what = FaceStateChange::kAffected;
            break;
        case kCmdHideFaces:
            changed = model->HideSelFaces();
            what = FaceStateChange::kHidden;
            break;
        case kCmdUnhideFaces:
            changed = model->UnHideAllFaces();
            what = FaceStateChange::kHidden;
            break;
        case kCmdSelectAllFaces:
            changed = model->SelectAllFaces(1);
            break;
        case kCmdSelectNoFaces:
            changed = model->SelectAllFaces(0);
            break;
        case kCmdSelectInverseFaces:
            changed = model->SelectInvertFaces();
            break;
        default:
            changed = model->SelectAcquireFaces(layer);
            break;
    }
    // Runs whether or not anything changed, so the group opened above is closed on every path.
    undo.End(UndoNameOf(id));
    if (!changed) return;
    // The same refresh as an undo or redo of the change: the drawing of the
    // faces (and a relaxed layer whose faces changed), then every window.
    NotifyFaceStateChange(model, what, layer);
    if (what == FaceStateChange::kHidden)
        for (ModelViewport* v : ModelViewport::All()) v->UpdateSceneExtent();
    project.modified = 1;
}

const char* FaceCommandName(uint32_t id) {
    switch (id) {
        case kCmdCommitFaces:
            return "Commit Faces";
        case kCmdRemoveFaces:
            return "Remove Faces";
        case kCmdHideFaces:
            return "Hide Faces";
        case kCmdUnhideFaces:
            return "Unhide Faces";
        default:
            return nullptr;
    }
}

const char* FaceCommandDescription(uint32_t id) {
    switch (id) {
        case kCmdCommitFaces:
            return "Commit selected faces to affected faces for active texture";
        case kCmdRemoveFaces:
            return "Remove selected faces from affected faces for active texture";
        case kCmdHideFaces:
            return "Hide selected faces";
        case kCmdUnhideFaces:
            return "Unhide all faces";
        default:
            return nullptr;
    }
}

// Passing null removes the chooser again.
void SetAcquireLayerChooser(AcquireLayerChooser chooser) {
    gChooser = chooser;
}
