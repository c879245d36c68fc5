/*
 * Holds the process-wide registry of viewports and routes activation, notifications and repaint
 * requests through it. The registry stores plain pointers it does not own; a viewport's destructor
 * takes its own pointer out, which keeps the lists free of dead entries. Notifications go to the
 * viewport and then to its host, while repaints go straight to the host and are dropped when there
 * is none. The virtual defaults do little, so a derived class overrides just what it needs.
 */
#include "project/Viewport.h"

#include <algorithm>

namespace {

struct Registry {
    std::vector<Viewport*> lists[2];
    Viewport* active = nullptr;
    ViewportActivationHook activationHook = nullptr;
};

Registry& TheRegistry() {
    static Registry registry;
    return registry;
}

std::vector<Viewport*>* ListOf(uint32_t kind) {
    Registry& r = TheRegistry();
    return kind < 2 ? &r.lists[kind] : nullptr;
}

// Erases the viewport from whichever list holds it; true when it was there.
bool Unlist(const Viewport* viewport) {
    Registry& r = TheRegistry();
    if (r.active == viewport) r.active = nullptr;
    // Searches both lists instead of asking GetKind, which is pure virtual and cannot be called
    // from the base destructor that uses this function.
    for (auto& list : r.lists) {
        auto it = std::find(list.begin(), list.end(), viewport);
        if (it != list.end()) {
            list.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace

ViewportHost::~ViewportHost() = default;

void ViewportHost::InvalidateHostRect(const Point2i&, const Point2i&) {
    // A host that cannot repaint a part repaints everything.
    InvalidateHost();
}

bool ViewportHost::HandleNotify(uint32_t, uintptr_t) {
    return false;
}

void ViewportHost::SetHostTitle(const char*) {}

Viewport::~Viewport() {
    Unlist(this);
}

bool Viewport::Create() {
    return true;
}

void Viewport::Destroy() {}

void Viewport::OnActivate(bool active) {
    ViewportActivationHook hook = TheRegistry().activationHook;
    if (active && hook != nullptr) hook(GetKind());
}

void Viewport::Resize(uint16_t newWidth, uint16_t newHeight) {
    width = newWidth;
    height = newHeight;
}

void Viewport::Paint() {}

bool Viewport::Notify(uint32_t, uintptr_t) {
    return false;
}

const std::vector<Viewport*>& ViewportList(uint32_t kind) {
    // Static, so the reference returned for an unknown kind stays valid.
    static const std::vector<Viewport*> kEmpty;
    const std::vector<Viewport*>* list = ListOf(kind);
    return list != nullptr ? *list : kEmpty;
}

bool AnyViewport() {
    const Registry& r = TheRegistry();
    return !r.lists[0].empty() || !r.lists[1].empty();
}

bool IsRegisteredViewport(const Viewport* viewport) {
    for (const auto& list : TheRegistry().lists)
        if (std::find(list.begin(), list.end(), viewport) != list.end()) return true;
    return false;
}

Viewport* ActiveViewport() {
    return TheRegistry().active;
}

bool AddViewport(Viewport* viewport) {
    if (viewport == nullptr) return false;
    std::vector<Viewport*>* list = ListOf(viewport->GetKind());
    if (list == nullptr) return false;
    // Joins before Create runs, so Create already finds the viewport registered. A repeated add
    // does not list it twice but does call Create again.
    if (std::find(list->begin(), list->end(), viewport) == list->end()) list->push_back(viewport);
    if (viewport->Create()) return true;
    Unlist(viewport);
    return false;
}

void RemoveViewport(Viewport* viewport) {
    // A second removal ends here, so Destroy is not called twice.
    if (viewport == nullptr || !IsRegisteredViewport(viewport)) return;
    viewport->Destroy();
    Unlist(viewport);
}

void SetActiveViewport(Viewport* viewport, bool active) {
    Registry& r = TheRegistry();
    if (viewport == nullptr) return;
    if (active) {
        if (r.active == viewport) return;
        // Set before the callback, so OnActivate already sees this viewport as the active one.
        r.active = viewport;
        viewport->OnActivate(true);
    } else {
        // If A and then B were activated, a late deactivation of A stops here and B stays active.
        if (r.active != viewport) return;
        r.active = nullptr;
        viewport->OnActivate(false);
    }
}

bool NotifyViewport(Viewport* viewport, uint32_t code, uintptr_t argument) {
    if (viewport == nullptr) return false;
    if (viewport->Notify(code, argument)) return true;
    return viewport->host != nullptr && viewport->host->HandleNotify(code, argument);
}

void NotifyAllOfKind(uint32_t kind, uint32_t code, uintptr_t argument) {
    // A copy: a notification may close a window.
    const std::vector<Viewport*> list = ViewportList(kind);
    // The check compares pointers without following them, so a viewport destroyed by an earlier
    // notification is skipped.
    for (Viewport* v : list)
        if (IsRegisteredViewport(v)) NotifyViewport(v, code, argument);
}

void InvalidateViewport(Viewport* viewport) {
    if (viewport != nullptr && viewport->host != nullptr) viewport->host->InvalidateHost();
}

void InvalidateViewportRect(Viewport* viewport, const Point2i& topLeft, const Point2i& size) {
    if (viewport != nullptr && viewport->host != nullptr) viewport->host->InvalidateHostRect(topLeft, size);
}

void InvalidateAllOfKind(uint32_t kind) {
    // Walks the live list, not a copy, so InvalidateHost must not add or remove viewports.
    for (Viewport* v : ViewportList(kind)) InvalidateViewport(v);
}

void SetViewportActivationHook(ViewportActivationHook hook) {
    TheRegistry().activationHook = hook;
}
