#pragma once

// The input routing of a display window, without the window: fed with
// neutral events (buttons, moves, capture loss, focus, the modifier poll's
// ticks), it keeps the drag and focus state and turns the events into calls
// on the current tool with the window's viewport. The Qt display window
// (app/CDisplayWnd) is a thin adapter around it.
//
// A drag runs from a button press (which captures the mouse, even when the
// tool cannot be used) to the release of that button, a right press (which
// cancels it) or the loss of the capture (which cancels it too). Only the
// tool that received OnButtonDown receives the drag's OnDrag, OnButtonUp or
// OnCancel; a drag whose tool is no longer current is cancelled.
//
// In model display windows the middle and right buttons pick the truck and
// rotate tools for one drag (temporary tools); the tool that was current
// returns when the capture ends.
//
// The modifier poll runs while the window is focused and not dragging:
// every tick reads the key state, and a change reaches the hovering tool so
// that it can change its cursor.

#include <cstdint>

#include "kernel/Point2i.h"

class Tool;
class ToolManager;
class Viewport;

// The poll timer's identifier and period.
constexpr int32_t kModifierPollTimerId = 69;
constexpr int32_t kModifierPollIntervalMs = 100;

enum class MouseButton : uint8_t { kLeft, kMiddle, kRight };

// The keys the tools and the status bar read.
struct KeyState {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
    bool capsLock = false;
    bool numLock = false;
    bool scrollLock = false;
};

// Where the live key state comes from (injectable for tests).
class KeyStateSource {
  public:
    virtual ~KeyStateSource();
    virtual KeyState Read() = 0;
};

// What the router asks of its window.
class InputPlatform {
  public:
    virtual ~InputPlatform();
    virtual void StartModifierPoll() = 0;
    virtual void StopModifierPoll() = 0;
    // The active top-level window is this window or contains it.
    virtual bool IsInActiveWindow() = 0;
    // The cursor position in client coordinates; false when outside.
    virtual bool CursorInClient(Point2i& point) = 0;
    // Shows a tool cursor (SetToolCursor while this window routes input).
    virtual void ShowCursor(uint16_t id) = 0;
    // Grabbing and releasing the pointer, where the platform needs it.
    virtual void GrabPointer() {}
    virtual void ReleasePointer() {}
};

class InputRouter {
  public:
    // tools null: the program's tool manager. keys null: only the modifiers
    // the events carry. temporaryTools: a model display window.
    InputRouter(Viewport* viewport, InputPlatform& platform, KeyStateSource* keys, bool temporaryTools,
                ToolManager* tools = nullptr);
    ~InputRouter();
    InputRouter(const InputRouter&) = delete;
    InputRouter& operator=(const InputRouter&) = delete;

    // Creation: the viewport takes the size, joins its list and is created;
    // false when its Create failed. Destruction cancels a drag, stops the
    // poll and removes the viewport.
    bool Create(uint16_t width, uint16_t height);
    void Destroy();
    void SizeChanged(uint16_t width, uint16_t height);
    void Paint();

    // eventModifiers: the Shift and Ctrl state the event carries (ModShift,
    // ModCtrl); Alt and Caps Lock are read live.
    void ButtonDown(MouseButton button, const Point2i& point, uint16_t eventModifiers);
    void Move(const Point2i& point, uint16_t eventModifiers);
    void ButtonUp(MouseButton button, const Point2i& point, uint16_t eventModifiers);
    void CaptureLost();
    void FocusChanged(bool hasFocus);
    void PollTick();

    // Cancels the drag in progress in whichever window holds it, as a right
    // click would; nothing when no drag is in progress.
    static void CancelDragInProgress();
    // The window that holds the mouse capture, or null.
    static InputRouter* CaptureOwner();

    bool HasCapture() const;
    Viewport* GetViewport() const { return viewport; }
    ToolManager& Tools() const { return tools; }

    bool dragging = false;
    bool focused = false;
    uint16_t lastModifiers = 0;

  private:
    uint16_t Modifiers(uint16_t eventModifiers);
    Tool* UsableTool();
    void BeginDrag(MouseButton button, const Point2i& point, uint16_t eventModifiers);
    void CancelDrag();
    void EndCapture();
    void RestartPoll();

    Viewport* viewport;
    InputPlatform& platform;
    KeyStateSource* keys;
    ToolManager& tools;
    bool temporaryTools;
    bool created = false;

    MouseButton dragButton = MouseButton::kLeft;
    Tool* dragTool = nullptr;     // the tool that received OnButtonDown
    Tool* restoreTool = nullptr;  // current before a temporary tool
    bool temporaryActive = false;
};
