/*
 * Turns a press, drag and release in a model viewport into one selection on the project's model.
 * OnButtonDown records the viewport, the start point and the flags, OnDrag moves the rubber band,
 * and OnButtonUp picks by ray or frustum inside an undo group. dragView ties these calls together:
 * while it is null, or when an event comes from another viewport, the later handlers do nothing.
 * The derived tools supply the mode and the texts.
 */
#include "tools/SelectTools.h"

#include <cstdlib>

#include "kernel/GeomObject.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"

uint32_t SelectFlagsFor(uint16_t modifiers, bool inside, bool backfacing, bool subObjects) {
    uint32_t flags = 0;
    if (inside) flags |= kSelWindow;
    if (backfacing) flags |= kSelBackFaces;
    // The first match wins, so Ctrl with Shift gives kSelAdd alone.
    if (modifiers & ModCtrl)
        flags |= kSelAdd;
    else if (modifiers & ModAlt)
        flags |= kSelRemove;
    else if (modifiers & ModShift)
        flags |= kSelToggle;
    if (subObjects) flags |= kSelSubObj;
    return flags;
}

bool SelectTool::CanUse(Viewport* viewport) {
    return dynamic_cast<ModelViewport*>(viewport) != nullptr;
}

void SelectTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(Cursor());
}

void SelectTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    SetToolCursor(Cursor());
    // Any other kind of viewport gives null here, which makes the drag, release and cancel
    // handlers return at once.
    dragView = dynamic_cast<ModelViewport*>(viewport);
    if (dragView == nullptr) return;
    const Preferences& prefs = ThePreferences();
    selectFlags =
        SelectFlagsFor(modifiers, prefs.selectInside != 0, prefs.selectBackfacing != 0, IsSubObjectTool());
    start = current = point;
    band.Start(dragView, point);
}

void SelectTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    if (dragView == nullptr || viewport != dragView || point == current) return;
    band.Move(point);
    current = point;
}

void SelectTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    if (dragView == nullptr || viewport != dragView) return;
    ModelViewport* view = dragView;
    // Cleared before the work so that no return path leaves a drag open; view keeps the pointer
    // for the repaints.
    dragView = nullptr;
    GeomObject* model = TheProject().model;
    if (model == nullptr) {
        view->Redraw();
        return;
    }
    UndoManager& undo = TheUndoManager();
    undo.Begin();
    bool changed;
    // From (10, 10) a release at (11, 11) is a click and one at (12, 10) is a box. The release
    // point counts, not the last drag point.
    if (std::abs(point.x - start.x) < kSelectClickSlop && std::abs(point.y - start.y) < kSelectClickSlop) {
        Point3f origin, direction;
        view->ScreenToRay(static_cast<float>(start.x), static_cast<float>(start.y), origin, direction);
        changed = model->SelectPt(origin, direction, selectFlags);
    } else {
        const Frustum frustum =
            view->PickFrustum(Point2f(static_cast<float>(start.x), static_cast<float>(start.y)),
                              Point2f(static_cast<float>(point.x), static_cast<float>(point.y)));
        changed = model->SelectBox(frustum, selectFlags);
    }
    // The name follows the flags fixed at button down, as the selection did.
    undo.End((selectFlags & kSelSubObj) != 0 ? kUndoNameSelectSubObjects : kUndoNameSelectFaces);
    if (changed) {
        Views().FaceSelectionChanged();
        ModelViewport::RedrawAll();
    } else {
        view->Redraw();
    }
}

void SelectTool::OnCancel(Viewport* viewport) {
    if (dragView == nullptr || viewport != dragView) return;
    dragView->Redraw();
    dragView = nullptr;
}

void SelectFacesTool::GetName(Viewport*, String& out) {
    out = "Select Faces";
}

void SelectFacesTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = "Select individual polygons in the model";
}

bool SelectSubObjectsTool::CanUse(Viewport* viewport) {
    const GeomObject* model = TheProject().model;
    // The null test must precede SupportsSubSel, since a project may have no model.
    return SelectTool::CanUse(viewport) && model != nullptr && model->SupportsSubSel();
}

void SelectSubObjectsTool::GetName(Viewport*, String& out) {
    out = "Select Sub-Objects";
}

void SelectSubObjectsTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = "Select sub-objects in the model";
}
