/*
 * Holds two process-wide pointers installed from above and passes undo actions to the history.
 * UndoAdd takes over the action whether or not a group is open, so a caller must not delete it
 * afterwards.
 */
#include "kernel/KernelHooks.h"

namespace {
UndoSink* gUndoSink = nullptr;
LayerCountFn gLayerCount = nullptr;
}  // namespace

UndoAction::~UndoAction() = default;
void UndoAction::Finish() {}

UndoSink::~UndoSink() = default;

void SetUndoSink(UndoSink* sink) { gUndoSink = sink; }
UndoSink* GetUndoSink() { return gUndoSink; }

bool UndoIsRecording() { return gUndoSink != nullptr && gUndoSink->IsRecording(); }

void UndoAdd(UndoAction* action) {
    if (action == nullptr) return;
    if (UndoIsRecording()) {
        gUndoSink->Add(action);
    } else {
        delete action;
    }
}

void SetLayerCountHook(LayerCountFn fn) { gLayerCount = fn; }
uint32_t GetRegisteredLayerCount() { return gLayerCount != nullptr ? gLayerCount() : 0; }
