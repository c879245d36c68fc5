#pragma once

// A mouse tool of the model and texture windows. One instance of every tool
// kind exists for the whole run, owned by the ToolManager; exactly one is the
// current tool for all windows. The display window that hosts a viewport
// turns its input into the calls below, with that viewport as argument.
//
// Points are integer client coordinates of the display window, x to the
// right, y downwards. A drag is: OnButtonDown, any number of OnDrag, then
// exactly one of OnButtonUp or OnCancel. A tool whose CanUse is false for a
// viewport receives no input from it.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2i.h"
#include "kernel/String.h"

class Viewport;

// The modifier set (no other bits are used).
enum : uint16_t {
    ModShift = 1,
    ModCtrl = 2,
    ModAlt = 4,
    ModCapsLock = 8,
};

class Tool {
  public:
    virtual ~Tool();

    virtual bool CanUse(Viewport* viewport) = 0;
    virtual void GetName(Viewport* viewport, String& out) = 0;
    virtual void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) = 0;
    // Stores the flag in active.
    virtual void SetActive(bool value);
    virtual void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers);
    virtual void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers);
    virtual void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers);
    virtual void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers);
    virtual void OnCancel(Viewport* viewport);

    uint8_t active = 0;  // true while the tool is the current tool
};

// Tools that track a transform during a drag: the transform at its start.
class TransformTool : public Tool {
  public:
    Matrix3 startXform = Matrix3::kIdentityMtx;
};

// The platform cursors; any other ID names a cursor image of the program
// (142-156 belong to the tools, 196 and 197 to painting).
enum : uint16_t {
    kCursorArrow = 0xFFFF,
    kCursorIBeam = 0xFFFE,
    kCursorWait = 0xFFFD,
    kCursorCross = 0xFFFC,
};

// Shows the cursor with the given ID on the display window now routing
// input. A cursor that cannot be loaded leaves the cursor unchanged. The
// display windows install the hook; without one nothing happens.
void SetToolCursor(uint16_t id);
using ToolCursorHook = void (*)(uint16_t id);
void SetToolCursorHook(ToolCursorHook hook);
// The ID last asked for (for tests and the status of the windows).
uint16_t LastToolCursor();

// The usability rule of the control-point and alpha-paint tools: false
// without a viewport, true for a texture viewport, and true for a model
// viewport while it has a current layer.
bool UsableWithLayer(Viewport* viewport);
