/*
 * Turns mouse presses, drags and releases in model and texture viewports into selecting, moving
 * and creating control points on the layer that the viewport shows. A press first resolves the
 * viewport to a layer, side and list, then opens an undo group; the drag works inside that group,
 * and the release closes it or a cancel reverts it. The dragging tools keep the list and viewport
 * of the press as members, and later events are ignored unless the list is set and the viewport is
 * the same one. Creating has no drag: it opens and closes its group within the press.
 */
#include "tools/ControlPointTools.h"

#include "app/AddedIds.h"
#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/UIServices.h"
#include "mapping/ControlPointList.h"
#include "mapping/LayerMapping.h"
#include "plugin/HostServices.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "tools/ControlPointPick.h"
#include "tools/TextureViewport.h"

namespace {

// The fallback text is used when the string resource cannot be loaded, so the caller gets readable
// wording either way.
String Text(uint16_t id, const char* fallback) {
    String s;
    if (!s.LoadResString(id)) s = fallback;
    return s;
}

bool GroupHasActions() {
    const UndoManager& undo = TheUndoManager();
    return undo.current != nullptr && !undo.current->actions.empty();
}

// Closes the open group; a group that recorded something marks the project
// modified.
void CloseGroup(uint16_t name) {
    // Read before End, since the test looks at the group that is still open. A click that recorded
    // nothing therefore leaves the project's modified mark as it was.
    const bool changed = GroupHasActions();
    TheUndoManager().End(name);
    if (changed) TheProject().modified = 1;
}

// A null view is allowed: both casts and the last test fail, and nothing is drawn.
void RedrawView(Viewport* view) {
    if (auto* model = dynamic_cast<ModelViewport*>(view))
        model->Redraw();
    else if (view != nullptr)
        InvalidateViewport(view);
}

// An index outside the list, such as kNoPick, gives a set with no bits. Callers can pass a missed
// pick straight on: in replace mode that empty set clears the side's selection.
BitArray OneBit(uint32_t count, int32_t index) {
    BitArray bits(count);
    if (index >= 0 && static_cast<uint32_t>(index) < count) bits.Set(static_cast<uint32_t>(index));
    return bits;
}

}  // namespace

// The tests run in order of precedence, so with several keys held the first match counts: Ctrl+Alt
// adds, Alt+Shift removes.
uint32_t ControlPointSelectMode(uint16_t modifiers) {
    if (modifiers & ModCtrl) return ControlPointList::kSelectAdd;
    if (modifiers & ModAlt) return ControlPointList::kSelectRemove;
    if (modifiers & ModShift) return ControlPointList::kSelectToggle;
    return ControlPointList::kSelectReplace;
}

// On failure layer and list are left untouched, but side may already have been written. Callers
// that test list later must set it to null before the call.
bool ViewportControlPoints(Viewport* viewport, uint32_t& layer, uint32_t& side, ControlPointList*& list) {
    uint32_t index = LayerObserver::kNoLayer;
    if (auto* model = dynamic_cast<ModelViewport*>(viewport)) {
        index = model->CurrentLayer();
        side = kSideModel;
    } else if (auto* texture = dynamic_cast<TextureViewport*>(viewport)) {
        index = texture->layerIndex;
        side = kSideTexture;
    } else {
        return false;
    }
    Project& project = TheProject();
    if (!project.IsLayer(index) || project.Layer(index).controlPoints == nullptr) return false;
    layer = index;
    list = project.Layer(index).controlPoints;
    return true;
}

// Casts the pixel's picking ray at the project's model and turns the ray parameter t into a point.
// hit is written only on success, so a caller keeps its old value after a miss.
bool ModelPointUnder(const ModelViewport& view, const Point2i& pixel, Point3f& hit) {
    GeomObject* model = TheProject().model;
    if (model == nullptr) return false;
    Point3f origin, direction;
    view.ScreenToRay(static_cast<float>(pixel.x), static_cast<float>(pixel.y), origin, direction);
    float t = 0.0f;
    if (!model->IntersectRay(origin, direction, t, 1)) return false;
    hit = origin + direction * t;
    return true;
}

// --- Shared base -------------------------------------------------------------

ControlPointTool::ControlPointTool(const char* n, const char* d) : name(n), description(d) {}

bool ControlPointTool::CanUse(Viewport* viewport) {
    return UsableWithLayer(viewport);
}

void ControlPointTool::GetName(Viewport*, String& out) {
    out = name;
}

void ControlPointTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = description;
}

// --- Select and Move -----------------------------------------------------------

SelectControlPointsTool::SelectControlPointsTool()
    : SelectControlPointsTool("Select Ctrl Pts", "Select control points", false) {}

// The moves flag is all that separates Move from Select; it is read when hovering and when the
// button goes down.
SelectControlPointsTool::SelectControlPointsTool(const char* n, const char* d, bool m)
    : ControlPointTool(n, d), moves(m) {}

MoveControlPointsTool::MoveControlPointsTool()
    : SelectControlPointsTool("Move Ctrl Pts", "Move control points", true) {}

void SelectControlPointsTool::OnHover(Viewport* viewport, const Point2i& point, uint16_t) {
    uint16_t cursor = kCursorSelectCtrlPts;
    uint32_t layer = 0, s = 0;
    ControlPointList* points = nullptr;
    // Select skips the pick because its cursor does not depend on what lies under the pointer.
    if (moves && ViewportControlPoints(viewport, layer, s, points)) {
        const int32_t hit = PickHalf(*viewport, *points, point);
        if (hit >= 0 && points->At(static_cast<uint32_t>(hit)).IsSelected(s)) cursor = kCursorMoveCtrlPts;
    }
    SetToolCursor(cursor);
}

void SelectControlPointsTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    // Cleared first so that a press which finds no layer leaves the list null, and the drag,
    // release and cancel handlers then do nothing.
    list = nullptr;
    dragView = nullptr;
    uint32_t layer = 0;
    if (!ViewportControlPoints(viewport, layer, side, list)) return;
    dragView = viewport;
    start = last = point;
    mode = ControlPointSelectMode(modifiers);
    grabbed = PickHalf(*viewport, *list, point);
    drawsRectangle = 1;
    // The group must be open before the selection changes below, so that a cancel can take the
    // click's own selection back too.
    TheUndoManager().Begin();
    // Taken before ApplySelection runs, because the choice between moving and selecting depends on
    // the state before the click.
    const bool wasSelected = grabbed >= 0 && list->At(static_cast<uint32_t>(grabbed)).IsSelected(side);
    // With Ctrl held, a click on a selected half starts a horizontal move, while a click on an
    // unselected one adds it and starts a rectangle. The modifiers thus mean an axis lock in one
    // case and a selection mode in the other.
    if (moves && grabbed >= 0 && (wasSelected || mode == ControlPointList::kSelectReplace)) {
        drawsRectangle = 0;
        // A half that was already selected keeps the whole selection, so several halves can be
        // dragged together.
        if (!wasSelected)
            list->ApplySelection(side, OneBit(list->Count(), grabbed), ControlPointList::kSelectReplace);
        allowHorizontal = allowVertical = true;
        if (modifiers & ModCtrl)
            allowVertical = false;
        else if (modifiers & ModAlt)
            allowHorizontal = false;
        // The tool object is reused from drag to drag; a total left from the last one would be
        // subtracted from the first step of this one.
        modelApplied = Point3f();
        textureApplied = Point2f();
        // Recorded before StepMove shifts anything, so the record is made while the points are
        // still at their old places.
        list->RecordMove(side, static_cast<uint32_t>(grabbed));
        if (auto* model = dynamic_cast<ModelViewport*>(viewport)) {
            model->moving = 1;
            // The pixel vectors are taken once, at the grabbed point's position at the press, and
            // stay fixed for the whole drag. Texture vectors are instead fetched at each step.
            model->PixelVectors(list->At(static_cast<uint32_t>(grabbed)).modelPoint, up, right);
        }
        SetToolCursor(kCursorMoveCtrlPts);
        return;
    }
    list->ApplySelection(side, OneBit(list->Count(), grabbed), mode);
    band.Start(viewport, point);
}

// Applies only the difference between the wanted total and what was applied before. Pressed at x =
// 100 and dragged to 103, then 107, the totals are right * 3 and right * 7, so the second step
// moves by right * 4. The up part is subtracted because window y grows downwards.
void SelectControlPointsTool::StepMove(const Point2i& point) {
    const float dx = allowHorizontal ? static_cast<float>(point.x - start.x) : 0.0f;
    const float dy = allowVertical ? static_cast<float>(point.y - start.y) : 0.0f;
    last = point;
    // The displacement from the start, less what was applied: no drift
    // from summing small steps.
    if (side == kSideModel) {
        const Point3f total = right * dx - up * dy;
        const Point3f delta = total - modelApplied;
        // No change, as when the release comes at the pixel of the last drag, skips both the move
        // and the redraw.
        if (delta.x == 0.0f && delta.y == 0.0f && delta.z == 0.0f) return;
        list->MoveSelected(side, delta, Point2f());
        modelApplied = total;
    } else {
        Point2f uvUp, uvRight;
        // The cast holds because the side is texture only when the press found dragView to be a
        // TextureViewport.
        static_cast<TextureViewport*>(dragView)->UVPixelVectors(uvUp, uvRight);
        const Point2f total = uvRight * dx - uvUp * dy;
        const Point2f delta = total - textureApplied;
        if (delta.x == 0.0f && delta.y == 0.0f) return;
        list->MoveSelected(side, Point3f(), delta);
        textureApplied = total;
    }
    RedrawView(dragView);
}

void SelectControlPointsTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    if (list == nullptr || viewport != dragView) return;
    if (drawsRectangle == 0) {
        StepMove(point);
        return;
    }
    last = point;
    band.Move(point);
}

void SelectControlPointsTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    if (list == nullptr || viewport != dragView) return;
    if (drawsRectangle == 0) {
        // The release may come at a pixel that no drag event reported, so the final position is
        // applied here.
        StepMove(point);
    } else {
        band.Erase();
        // The rectangle needs both width and height. From (10, 10) to (10, 50) it has no width, so
        // only the click's own selection stands.
        if (point.x != start.x && point.y != start.y) {
            BitArray inside;
            HalvesInRect(*dragView, *list, start, point, inside);
            // A replace drag cleared the selection at the click already.
            list->ApplySelection(
                side, inside, mode == ControlPointList::kSelectReplace ? ControlPointList::kSelectAdd : mode);
        }
    }
    EndDrag(false);
}

void SelectControlPointsTool::OnCancel(Viewport* viewport) {
    if (list == nullptr || viewport != dragView) return;
    if (drawsRectangle != 0) band.Erase();
    EndDrag(true);
}

// Common end of release and cancel. The undo group is settled first, so the refresh and redraw
// show the final or the restored points; the list is dropped last because RefreshSide still needs
// it.
void SelectControlPointsTool::EndDrag(bool cancelled) {
    if (auto* model = dynamic_cast<ModelViewport*>(dragView)) model->moving = 0;
    if (cancelled)
        TheUndoManager().Cancel();
    else
        CloseGroup(drawsRectangle == 0 ? kUndoNameMoveCPs : kUndoNameSelectCPs);
    // A move shows its final points in both kinds of window.
    if (drawsRectangle == 0) list->RefreshSide(side, false);
    RedrawView(dragView);
    list = nullptr;
    dragView = nullptr;
}

// --- Surface Move --------------------------------------------------------------

SurfaceMoveTool::SurfaceMoveTool()
    : ControlPointTool("Surface Move", "Move control points along the surface of the object") {}

// A null or texture viewport fails the cast, so the layer test is not reached.
bool SurfaceMoveTool::CanUse(Viewport* viewport) {
    return dynamic_cast<ModelViewport*>(viewport) != nullptr && UsableWithLayer(viewport);
}

void SurfaceMoveTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(kCursorArrow);
}

void SurfaceMoveTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    list = nullptr;
    dragView = dynamic_cast<ModelViewport*>(viewport);
    uint32_t side = 0;
    ControlPointList* points = nullptr;
    if (dragView == nullptr || !ViewportControlPoints(viewport, layer, side, points)) return;
    grabbed = PickModelHalf(*dragView, *points, point);
    // dragView is already set here, but list is still null, and that is what marks the tool as
    // idle. No undo group has been opened yet either.
    if (grabbed < 0) return;
    list = points;
    start = point;
    allowHorizontal = allowVertical = true;
    if (modifiers & ModCtrl)
        allowVertical = false;
    else if (modifiers & ModAlt)
        allowHorizontal = false;
    TheUndoManager().Begin();
    dragView->moving = 1;
    list->SelectOnly(kSideModel, static_cast<uint32_t>(grabbed));
    // Recorded before the option changes: the record holds the option as it
    // was, and undo and cancel put it back. With fewer than two complete
    // control points the warp is invalid: switching it on would only hide
    // the layer.
    list->RecordMove(kSideModel, static_cast<uint32_t>(grabbed));
    if (list->CountComplete() >= 2)
        TheProject().SetLayerFlags(layer, kLayerUseControlPoints, kLayerUseControlPoints);
}

// A locked axis keeps the pixel of the press. With Ctrl, a start at (200, 120) and the pointer at
// (260, 150), the ray goes through (260, 120). The half is put at the hit itself, not shifted by a
// difference, so steps cannot add up errors.
void SurfaceMoveTool::Step(const Point2i& point) {
    const Point2i at(allowHorizontal ? point.x : start.x, allowVertical ? point.y : start.y);
    Point3f hit;
    if (!ModelPointUnder(*dragView, at, hit)) return;  // a miss leaves the point where it is
    list->MoveModelPointTo(static_cast<uint32_t>(grabbed), hit);
    dragView->Redraw();
}

void SurfaceMoveTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    if (list != nullptr && viewport == dragView) Step(point);
}

void SurfaceMoveTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    if (list == nullptr || viewport != dragView) return;
    // The last step runs while the group is still open, so it belongs to the same undo entry as
    // the drag.
    Step(point);
    dragView->moving = 0;
    CloseGroup(kUndoNameSurfaceMove);
    list->RefreshSide(kSideModel, false);
    dragView->Redraw();
    list = nullptr;
    dragView = nullptr;
}

void SurfaceMoveTool::OnCancel(Viewport* viewport) {
    if (list == nullptr || viewport != dragView) return;
    dragView->moving = 0;
    // The redraw has to follow the cancel, or the view would still show the dragged position.
    TheUndoManager().Cancel();
    dragView->Redraw();
    list = nullptr;
    dragView = nullptr;
}

// --- Create and Dual Create ----------------------------------------------------

CreateControlPointsTool::CreateControlPointsTool()
    : CreateControlPointsTool("Create Ctrl Pts", "Create control points", false) {}

// With pairs set, the press also looks for the other half through the layer's mapping.
CreateControlPointsTool::CreateControlPointsTool(const char* n, const char* d, bool p)
    : ControlPointTool(n, d), pairs(p) {}

DualCreateControlPointsTool::DualCreateControlPointsTool()
    : CreateControlPointsTool("Dual Create Ctrl Pts", "Create control point pairs", true) {}

bool DualCreateControlPointsTool::CanUse(Viewport* viewport) {
    uint32_t layer = 0, side = 0;
    ControlPointList* list = nullptr;
    // The order matters: layer is filled in by ViewportControlPoints, so the mapping test must
    // come after it succeeds.
    return ControlPointTool::CanUse(viewport) && ViewportControlPoints(viewport, layer, side, list) &&
           IsMappingValid(layer);
}

void CreateControlPointsTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(kCursorCreateCtrlPts);
}

// Collects the halves first and creates the entry at the end. The questions are asked before
// Begin, so declining one returns with no group open and nothing to undo.
void CreateControlPointsTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t) {
    uint32_t layer = 0, side = 0;
    ControlPointList* list = nullptr;
    if (!ViewportControlPoints(viewport, layer, side, list)) return;
    const String caption = Text(AddedIds::kDualCreateCaption, "Dual Create");
    const uint16_t question = kDlgYesNo | kDlgIconQuestion;
    Point3f m;
    Point2f t;
    bool hasModel = false, hasTexture = false;
    if (side == kSideModel) {
        // A click beside the model creates nothing, for single halves and pairs alike.
        if (!ModelPointUnder(*static_cast<ModelViewport*>(viewport), point, m)) return;
        hasModel = true;
        if (pairs) {
            // The texture half exists even when it falls off the texture; answering yes still
            // creates a complete pair.
            t = MapLayerPoint(layer, m);
            hasTexture = true;
            if (!IsOnTexture(t) &&
                ShowDialogBox(
                    Text(AddedIds::kDualCreateOffTexture,
                         "The point you have chosen on the model corresponds to a point which is "
                         "outside the texture. Would you like to create the control point pair anyway?"),
                    caption, question) != kDlgResultYes)
                return;
        }
    } else {
        static_cast<TextureViewport*>(viewport)->ScreenToUV(point, t);
        hasTexture = true;
        if (pairs) {
            // When no model point is found and the user agrees, hasModel stays false and the
            // texture half is created alone, even by the pair tool.
            hasModel = FindModelPoint(layer, t, m);
            if (!hasModel &&
                ShowDialogBox(
                    Text(AddedIds::kDualCreateNoModelPoint,
                         "The point you have chosen on the texture does not map to any point on the "
                         "model. Would you like to create the texture control point by itself?"),
                    caption, question) != kDlgResultYes)
                return;
        }
    }
    TheUndoManager().Begin();
    // A null pointer stands for a half that is absent. Each path that gets here has set at least
    // one of the two flags.
    list->Create(hasModel ? &m : nullptr, hasTexture ? &t : nullptr);
    CloseGroup(kUndoNameCreateCP);
    RedrawView(viewport);
}
