#pragma once

// Hooks through which the layers above the kernel reach into it. The kernel
// never includes a higher header: the project installs the undo history and
// the layer count at start-up, tests install their own.

#include <cstdint>

#include "kernel/OVExport.h"

// One recorded change. The undo history owns its actions and destroys them
// through the virtual destructor.
class OV_API UndoAction {
public:
    virtual ~UndoAction();
    // Called once when the group is closed, in the order the actions were
    // added; captures the state after the change.
    virtual void Finish();
    // Restores the state before the change; cancelled is 1 when the group is
    // abandoned rather than undone by the user.
    virtual void Undo(uint8_t cancelled) = 0;
    // Restores the state after the change.
    virtual void Redo() = 0;
    // Bytes of state held, as the history's memory limit counts them.
    virtual uint32_t MemoryUse() const = 0;
};

// The undo history as model operations see it.
class OV_API UndoSink {
public:
    virtual ~UndoSink();
    // True while a group is open; operations record actions only then.
    virtual bool IsRecording() const = 0;
    // Appends the action to the open group and takes ownership of it.
    virtual void Add(UndoAction* action) = 0;
};

// Installs the history (null removes it). Not owned.
OV_API void SetUndoSink(UndoSink* sink);
OV_API UndoSink* GetUndoSink();

// True when a history is installed and a group is open.
OV_API bool UndoIsRecording();

// Hands the action to the open group; without one the action is destroyed.
OV_API void UndoAdd(UndoAction* action);

// The number of texture layers of the project, which sizes the per-layer
// affected-face sets of a new model object. Without a hook the count is 0.
using LayerCountFn = uint32_t (*)();
OV_API void SetLayerCountHook(LayerCountFn fn);
OV_API uint32_t GetRegisteredLayerCount();
