#pragma once

// The per-window view object that tools receive, and the process-wide
// registry of viewports: one list per kind (model, texture), the active
// viewport, and the invalidations and notifications that reach the windows.
//
// A viewport joins its kind's list when its display window is created
// (AddViewport, which calls Create) and leaves it when the window is
// destroyed (RemoveViewport, which calls Destroy). The registry sits below
// the renderer so that the model viewport can register and announce
// itself; the tool layer installs the activation hook that gives the
// program its first current tool.

#include <cstdint>
#include <vector>

#include "kernel/Point2i.h"
#include "project/ProjectViews.h"

// The display window that hosts a viewport, as the viewport sees it.
class ViewportHost {
  public:
    virtual ~ViewportHost();
    // Repaints the whole client area without erasing it first.
    virtual void InvalidateHost() = 0;
    // Repaints a rectangle (top-left, size) of the client area.
    virtual void InvalidateHostRect(const Point2i& topLeft, const Point2i& size);
    // A notification the viewport did not handle; true when handled.
    virtual bool HandleNotify(uint32_t code, uintptr_t argument);
    // The window title the viewport asks for.
    virtual void SetHostTitle(const char* title);
};

class Viewport {
  public:
    Viewport() = default;
    // Leaves its list (and stops being the active viewport) if still there.
    virtual ~Viewport();
    Viewport(const Viewport&) = delete;
    Viewport& operator=(const Viewport&) = delete;

    virtual uint32_t GetKind() const = 0;
    // Called once after the viewport joined its list; false makes the window
    // creation fail.
    virtual bool Create();
    virtual void Destroy();
    // The base gives the program a current tool when it has none: the
    // default tool of this viewport's kind (through the activation hook).
    virtual void OnActivate(bool active);
    // Stores the client size.
    virtual void Resize(uint16_t newWidth, uint16_t newHeight);
    virtual void Paint();
    // True when the viewport handled the notification itself.
    virtual bool Notify(uint32_t code, uintptr_t argument);

    ViewportHost* host = nullptr;  // not owned; null while no window hosts it
    uint16_t width = 0;
    uint16_t height = 0;
};

// The registered viewports of a kind, in the order they joined (an empty
// list for an unknown kind).
const std::vector<Viewport*>& ViewportList(uint32_t kind);
// True when at least one viewport of either kind is registered.
bool AnyViewport();
bool IsRegisteredViewport(const Viewport* viewport);

// The viewport whose window has the focus, or null.
Viewport* ActiveViewport();

// Appends the viewport to its kind's list and calls Create; when Create
// fails the viewport leaves the list again and the result is false.
bool AddViewport(Viewport* viewport);
// Calls Destroy and removes the viewport from its list; it stops being the
// active viewport without being told (its window is going away).
void RemoveViewport(Viewport* viewport);

// Activating makes the viewport active and calls its OnActivate(true);
// deactivating the active viewport clears it and calls OnActivate(false).
// Activating the active one again, or deactivating another one, does
// nothing.
void SetActiveViewport(Viewport* viewport, bool active);

// The viewport's Notify first; when it returns false the hosting window
// handles the code. False when neither did.
bool NotifyViewport(Viewport* viewport, uint32_t code, uintptr_t argument = 0);
void NotifyAllOfKind(uint32_t kind, uint32_t code, uintptr_t argument = 0);

void InvalidateViewport(Viewport* viewport);
void InvalidateViewportRect(Viewport* viewport, const Point2i& topLeft, const Point2i& size);
void InvalidateAllOfKind(uint32_t kind);

// Called by the base OnActivate(true) with the viewport's kind; the tool
// layer installs it. Null removes it.
using ViewportActivationHook = void (*)(uint32_t kind);
void SetViewportActivationHook(ViewportActivationHook hook);
