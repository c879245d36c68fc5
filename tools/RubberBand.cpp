/*
 * Both sides of the rubber band: RubberBandDrag sends rectangles as a drag proceeds, and
 * RubberBandState works out from them what a window shows. They agree only if each erase repeats
 * the last rectangle sent.
 */
#include "tools/RubberBand.h"

#include <algorithm>

#include "project/Viewport.h"

RubberBandRect SortedRect(const RubberBandRect& r) {
    RubberBandRect s;
    s.left = std::min(r.left, r.right);
    s.right = std::max(r.left, r.right);
    s.top = std::min(r.top, r.bottom);
    s.bottom = std::max(r.top, r.bottom);
    return s;
}

bool IsEmptyRect(const RubberBandRect& r) {
    return r.left == r.right || r.top == r.bottom;
}

void DrawRubberBand(Viewport* viewport, const Point2i& a, const Point2i& b) {
    if (viewport == nullptr) return;
    RubberBandRect r;
    r.left = a.x;
    r.top = a.y;
    r.right = b.x;
    r.bottom = b.y;
    // The rectangle is a local, so a receiver must copy it during the call.
    NotifyViewport(viewport, kNotifyRubberBand, reinterpret_cast<uintptr_t>(&r));
}

void RubberBandDrag::Start(Viewport* v, const Point2i& point) {
    viewport = v;
    start = current = point;
    drawn = false;
}

void RubberBandDrag::Move(const Point2i& point) {
    if (viewport == nullptr || point == current) return;
    DrawRubberBand(viewport, start, current);
    DrawRubberBand(viewport, start, point);
    current = point;
    // A band from (10, 10) to (40, 10) has no height and counts as not drawn.
    drawn = start.x != current.x && start.y != current.y;
}

void RubberBandDrag::Erase() {
    if (viewport != nullptr && drawn) DrawRubberBand(viewport, start, current);
    drawn = false;
}

bool RubberBandState::Toggle(const RubberBandRect& r) {
    const RubberBandRect s = SortedRect(r);
    if (IsEmptyRect(s)) return false;
    // Sorting first lets a rectangle match whichever corner its drag began from. A different
    // rectangle replaces the shown one.
    if (visible && s == shown) {
        visible = false;
        return true;
    }
    visible = true;
    shown = s;
    return true;
}

bool RubberBandState::Clear() {
    const bool was = visible;
    visible = false;
    return was;
}
