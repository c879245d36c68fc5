/*
 * Carries a window's mouse, focus and poll events to the tool manager's current tool. A press goes
 * through BeginDrag, which claims the program-wide capture and remembers the tool; moves and the
 * release then go to that tool. Release, right click and lost capture all finish in EndCapture,
 * which gives up the claim and puts back a temporarily replaced tool. The mouse, focus and poll
 * handlers open a Routing scope, so that a cursor set by a tool appears in the window whose event
 * is running.
 */
#include "tools/InputRouter.h"

#include "project/Viewport.h"
#include "tools/Tool.h"
#include "tools/ToolManager.h"

namespace {

// Shared by the routers of all windows: while one holds it, presses in the others are ignored.
InputRouter* gCaptureOwner = nullptr;
// The window whose event is being routed: the tool cursor goes there.
InputPlatform* gRoutingPlatform = nullptr;
// The fallback for a cursor set outside an event. The router's destructor clears it, so it does
// not outlive its window.
InputPlatform* gLastPlatform = nullptr;

void ShowCursorOnRoutingWindow(uint16_t id) {
    InputPlatform* target = gRoutingPlatform != nullptr ? gRoutingPlatform : gLastPlatform;
    if (target != nullptr) target->ShowCursor(id);
}

// Marks the window as routing for the duration of one event.
class Routing {
  public:
    // Scopes can nest, for example when one window's event cancels a drag held by another; the
    // saved pointer brings the outer window back.
    explicit Routing(InputPlatform& p) : previous(gRoutingPlatform) {
        gRoutingPlatform = &p;
        gLastPlatform = &p;
    }
    ~Routing() { gRoutingPlatform = previous; }

  private:
    InputPlatform* previous;
};

}  // namespace

KeyStateSource::~KeyStateSource() = default;
InputPlatform::~InputPlatform() = default;

InputRouter::InputRouter(Viewport* viewport, InputPlatform& platform, KeyStateSource* keys,
                         bool temporaryTools, ToolManager* tools)
    : viewport(viewport),
      platform(platform),
      keys(keys),
      tools(tools != nullptr ? *tools : TheToolManager()),
      temporaryTools(temporaryTools) {
    SetToolCursorHook(ShowCursorOnRoutingWindow);
}

// Destroy still calls the platform, so the platform must outlive the router.
InputRouter::~InputRouter() {
    Destroy();
    if (gLastPlatform == &platform) gLastPlatform = nullptr;
    if (gRoutingPlatform == &platform) gRoutingPlatform = nullptr;
}

InputRouter* InputRouter::CaptureOwner() {
    return gCaptureOwner;
}

bool InputRouter::HasCapture() const {
    return gCaptureOwner == this;
}

bool InputRouter::Create(uint16_t width, uint16_t height) {
    viewport->width = width;
    viewport->height = height;
    // The size is set first because AddViewport creates the viewport. After a failure created
    // stays false, and Destroy does nothing.
    created = AddViewport(viewport);
    return created;
}

void InputRouter::Destroy() {
    if (!created) return;
    // The drag is cancelled while the viewport is still registered, and before the poll is
    // stopped, because CancelDrag restarts the poll in a focused window.
    if (HasCapture()) CancelDrag();
    platform.StopModifierPoll();
    RemoveViewport(viewport);
    created = false;
    focused = false;
}

void InputRouter::SizeChanged(uint16_t width, uint16_t height) {
    viewport->Resize(width, height);
}

void InputRouter::Paint() {
    viewport->Paint();
}

uint16_t InputRouter::Modifiers(uint16_t eventModifiers) {
    uint16_t mods = eventModifiers & (ModShift | ModCtrl);
    if (keys != nullptr) {
        const KeyState k = keys->Read();
        if (k.alt) mods |= ModAlt;
        if (k.capsLock) mods |= ModCapsLock;
    }
    return mods;
}

Tool* InputRouter::UsableTool() {
    Tool* tool = tools.CurrentTool();
    return tool != nullptr && tool->CanUse(viewport) ? tool : nullptr;
}

void InputRouter::RestartPoll() {
    if (focused) platform.StartModifierPoll();
}

void InputRouter::BeginDrag(MouseButton button, const Point2i& point, uint16_t eventModifiers) {
    gCaptureOwner = this;
    platform.GrabPointer();
    dragging = true;
    dragButton = button;
    dragTool = nullptr;
    platform.StopModifierPoll();
    if (Tool* tool = UsableTool()) {
        lastModifiers = Modifiers(eventModifiers);
        // Set before the call, so that a cancel raised inside OnButtonDown reaches this tool.
        dragTool = tool;
        tool->OnButtonDown(viewport, point, lastModifiers);
    }
}

void InputRouter::ButtonDown(MouseButton button, const Point2i& point, uint16_t eventModifiers) {
    Routing routing(platform);
    if (button == MouseButton::kRight && HasCapture()) {
        // A right click during a drag cancels it and starts nothing.
        CancelDrag();
        return;
    }
    // This also ignores a second button pressed in the window that is already dragging.
    if (gCaptureOwner != nullptr) return;  // some window holds the capture
    if (button == MouseButton::kLeft) {
        BeginDrag(button, point, eventModifiers);
        return;
    }
    if (!temporaryTools) return;
    Tool* temporary = tools.FindTool(button == MouseButton::kMiddle ? kToolTruck : kToolRotate);
    if (temporary == nullptr || !temporary->CanUse(viewport)) return;
    // The current tool is saved before the switch, and the switch comes before BeginDrag, which
    // takes whatever tool is current then.
    restoreTool = tools.CurrentTool();
    temporaryActive = true;
    tools.SetCurrentTool(temporary);
    BeginDrag(button, point, eventModifiers);
}

void InputRouter::Move(const Point2i& point, uint16_t eventModifiers) {
    Routing routing(platform);
    Tool* tool = UsableTool();
    if (HasCapture()) {
        // The press found no usable tool, so this capture sends no drag calls, even if a tool has
        // become usable since.
        if (dragTool == nullptr) {
            if (tool == nullptr) SetToolCursor(kCursorArrow);
            return;
        }
        if (dragTool != tools.CurrentTool()) {
            // The tool changed under the drag: its drag ends here.
            CancelDrag();
            return;
        }
        lastModifiers = Modifiers(eventModifiers);
        dragTool->OnDrag(viewport, point, lastModifiers);
        return;
    }
    if (tool == nullptr) {
        SetToolCursor(kCursorArrow);
        return;
    }
    lastModifiers = Modifiers(eventModifiers);
    tool->OnHover(viewport, point, lastModifiers);
}

void InputRouter::ButtonUp(MouseButton button, const Point2i& point, uint16_t eventModifiers) {
    Routing routing(platform);
    if (!HasCapture() || button != dragButton) return;
    // The drag state is cleared before the tool is called, so a capture loss or cancel arriving
    // during OnButtonUp cannot also send OnCancel.
    dragging = false;
    RestartPoll();
    Tool* tool = dragTool;
    dragTool = nullptr;
    if (tool != nullptr && tool == tools.CurrentTool()) {
        lastModifiers = Modifiers(eventModifiers);
        tool->OnButtonUp(viewport, point, lastModifiers);
    } else if (tool != nullptr) {
        tool->OnCancel(viewport);
    }
    // Last, because it may put the earlier tool back, while the comparison above needs the
    // temporary tool to be current still.
    EndCapture();
}

void InputRouter::CaptureLost() {
    Routing routing(platform);
    if (!HasCapture()) return;
    if (dragging) {
        CancelDrag();
        return;
    }
    EndCapture();
}

// dragTool is emptied before OnCancel, so a nested call cannot cancel the same tool twice.
void InputRouter::CancelDrag() {
    dragging = false;
    RestartPoll();
    Tool* tool = dragTool;
    dragTool = nullptr;
    if (tool != nullptr) tool->OnCancel(viewport);
    EndCapture();
}

void InputRouter::EndCapture() {
    // Given up before ReleasePointer: if releasing reports a capture loss, CaptureLost finds no
    // capture and returns.
    if (gCaptureOwner == this) gCaptureOwner = nullptr;
    platform.ReleasePointer();
    // The flag decides rather than restoreTool, which is null when no tool was current before the
    // drag.
    if (temporaryActive) {
        temporaryActive = false;
        tools.SetCurrentTool(restoreTool);
        restoreTool = nullptr;
    }
}

void InputRouter::FocusChanged(bool hasFocus) {
    Routing routing(platform);
    if (hasFocus == focused) return;
    focused = hasFocus;
    // During a drag the poll stays off; RestartPoll starts it at the end if the window still has
    // the focus.
    if (focused && !dragging) platform.StartModifierPoll();
    if (!focused) platform.StopModifierPoll();
    SetActiveViewport(viewport, focused);
}

void InputRouter::PollTick() {
    if (!focused || dragging) return;
    if (keys == nullptr) return;
    const KeyState k = keys->Read();
    // A tick carries no event modifiers, so Shift and Ctrl are read live here too.
    const uint16_t mods = static_cast<uint16_t>((k.shift ? ModShift : 0) | (k.ctrl ? ModCtrl : 0) |
                                                (k.alt ? ModAlt : 0) | (k.capsLock ? ModCapsLock : 0));
    if (mods == lastModifiers) return;
    // Stored even when the cursor is elsewhere; the next Move reads the modifiers afresh.
    lastModifiers = mods;
    Routing routing(platform);
    Point2i point;
    Tool* tool = UsableTool();
    if (tool != nullptr && platform.IsInActiveWindow() && platform.CursorInClient(point))
        tool->OnHover(viewport, point, mods);
}

void InputRouter::CancelDragInProgress() {
    if (gCaptureOwner != nullptr && gCaptureOwner->dragging) {
        // The caller may be handling another window's event, so cursor changes are directed to the
        // window that holds the drag.
        Routing routing(gCaptureOwner->platform);
        gCaptureOwner->CancelDrag();
    }
}
