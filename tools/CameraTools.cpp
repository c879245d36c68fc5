/*
 * Turns mouse drags and clicks into camera moves in model viewports, and into zoom or scroll
 * changes in texture viewports. On button down a tool opens an undo group through BeginCameraDrag
 * and stores its starting values; drag events feed Step, and button up runs Step once more before
 * EndCameraDrag closes the group. The cameraDrag flag ties these calls together: it is set only
 * when a press has opened a group, and release or cancel clears it. The modifier keys that steer a
 * drag are read at button down and hold until release.
 */
#include "tools/CameraTools.h"

#include <algorithm>
#include <cmath>

#include "kernel/GeomObject.h"
#include "kernel/Rotation.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "tools/TextureViewport.h"

namespace {

// Yields null for a null viewport as well as for another viewport type, so one test covers both.
ModelViewport* AsModel(Viewport* viewport) {
    return dynamic_cast<ModelViewport*>(viewport);
}

TextureViewport* AsTexture(Viewport* viewport) {
    return dynamic_cast<TextureViewport*>(viewport);
}

// Ctrl and Alt held together satisfy neither this test nor OnlyAlt, so such a drag is
// unconstrained.
bool OnlyCtrl(uint16_t modifiers) {
    return (modifiers & ModCtrl) && !(modifiers & ModAlt);
}

bool OnlyAlt(uint16_t modifiers) {
    return (modifiers & ModAlt) && !(modifiers & ModCtrl);
}

}  // namespace

// --- Camera snapshot ---------------------------------------------------------

CameraSnapshot::CameraSnapshot(ModelViewport& v) : view(v), before(Take(v)), after(before) {}

CameraSnapshot::State CameraSnapshot::Take(const ModelViewport& v) {
    return State{v.camera, v.ortho, v.fovOrHeight};
}

// The projection fields are written straight into the viewport, so the dirty flag has to be set by
// hand. SetCamera comes last, when the matching projection is already in place.
void CameraSnapshot::Put(ModelViewport& v, const State& state) {
    v.ortho = state.ortho;
    v.fovOrHeight = state.fovOrHeight;
    v.projectionDirty = 1;
    v.SetCamera(state.camera, true);
}

void CameraSnapshot::Finish() {
    after = Take(view);
}

void CameraSnapshot::Undo(uint8_t) {
    Put(view, before);
}

void CameraSnapshot::Redo() {
    Put(view, after);
}

// Must run before the tool changes the view, because the snapshot constructor captures the camera
// at this moment.
void BeginCameraDrag(ModelViewport& view) {
    UndoManager& undo = TheUndoManager();
    undo.Begin();
    if (undo.IsRecording()) undo.Add(new CameraSnapshot(view));
    view.moving = 1;
}

// The camera stays where the last Step left it. The moving flag is cleared first so that the
// repaint sees the drag as over.
void EndCameraDrag(ModelViewport& view) {
    view.moving = 0;
    view.Redraw();
    TheUndoManager().Discard();
}

void CancelCameraDrag(ModelViewport& view) {
    view.moving = 0;
    // Restores the camera before the repaint, which would otherwise show the abandoned view.
    TheUndoManager().Cancel();
    view.Redraw();
}

// --- Zoom --------------------------------------------------------------------

float ZoomedFieldOfView(float f, int32_t dy) {
    // Both formulas give 1 at 60 degrees, so the zoom value has no jump there. A 40 degree view
    // has z = 1.5, a 100 degree view z = 2/3.
    double z = f <= 60.0f ? 60.0 / f : (180.0 - f) / 120.0;
    double d = -dy * 0.005;
    // From 40 degrees with dy = 200, z is 1.5 and d is -1. This block spends -0.5 to reach z = 1;
    // the next turns the other -0.5 into r = 1.5, so z = 2/3 and the result is 100 degrees.
    if (z >= 1.0) {
        // Zooming out above 1 stops at exactly 1 and carries the rest.
        const double s = std::max(1.0 - z, d);
        z += s;
        d -= s;
    }
    // Stepping the reciprocal keeps z above zero however far the mouse moves, so the angle
    // approaches 180 degrees instead of passing it.
    if (d != 0.0 && z <= 1.0) {
        // Below 1 the reciprocal grows linearly; zooming in stops at 1.
        double r = 1.0 / z;
        // r grows when zooming out while d is then negative, hence the flipped sign. From 100
        // degrees with dy = -200, r drops from 1.5 to 1 and d = 0.5 is left over, which gives z =
        // 1.5 and 40 degrees again.
        const double w = std::max(1.0 - r, -d);
        r += w;
        d += w;
        z = 1.0 / r;
    }
    if (d != 0.0) z += d;
    const double fov = z >= 1.0 ? 60.0 / z : 180.0 - 120.0 * z;
    return static_cast<float>(fov);
}

bool ZoomTool::CanUse(Viewport* viewport) {
    return viewport != nullptr;
}

void ZoomTool::GetName(Viewport*, String& out) {
    out = "Zoom";
}

void ZoomTool::GetDescription(Viewport* viewport, uint16_t modifiers, String& out) {
    if (viewport == nullptr)
        out = "Zoom in or out";
    else if (AsModel(viewport) != nullptr)
        out = "Zoom the camera in or out";
    else
        out = (modifiers & ModAlt) ? "Zoom the image out" : "Zoom the image in";
}

void ZoomTool::OnHover(Viewport* viewport, const Point2i&, uint16_t modifiers) {
    if (AsModel(viewport) != nullptr)
        SetToolCursor(kCursorZoomModel);
    else
        SetToolCursor((modifiers & ModAlt) ? kCursorZoomOut : kCursorZoomIn);
}

void ZoomTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    OnHover(viewport, point, modifiers);
    cameraDrag = false;
    if (ModelViewport* view = AsModel(viewport)) {
        BeginCameraDrag(*view);
        cameraDrag = true;
        last = point;
        return;
    }
    TextureViewport* texture = AsTexture(viewport);
    if (texture == nullptr) return;
    // Click zoom by powers of two about the mouse point.
    int32_t num, den;
    texture->ZoomFraction(num, den);
    // Zooming in goes 1/4, 1/2, 1/1, 2/1, and Alt walks the same steps back. Halving the side
    // above 1 first keeps 1/4 from becoming 2/4.
    if (!(modifiers & ModAlt)) {
        if (den > 1)
            den /= 2;
        else
            num *= 2;
    } else {
        if (num > 1)
            num /= 2;
        else
            den *= 2;
    }
    texture->SetZoom(num, den, &point);
}

void ZoomTool::Step(ModelViewport& view, const Point2i& point) {
    const int32_t dy = point.y - last.y;
    last = point;
    if (dy == 0) return;
    // The zoom works in perspective terms.
    const bool wasOrtho = view.ortho != 0;
    // In an orthographic view fovOrHeight is a height, so the switch must come before the value is
    // read as an angle, and the switch back after the new angle is set.
    if (wasOrtho) view.SetOrtho(false);
    view.SetFieldOfView(ZoomedFieldOfView(view.fovOrHeight, dy));
    if (wasOrtho) view.SetOrtho(true);
    NotifyViewport(&view, kNotifyCamera, ModelViewport::kUserView);
}

void ZoomTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (cameraDrag && view != nullptr) Step(*view, point);
}

void ZoomTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    // Applies any motion between the last drag event and the release before the group closes.
    Step(*view, point);
    cameraDrag = false;
    EndCameraDrag(*view);
}

void ZoomTool::OnCancel(Viewport* viewport) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    // With the flag cleared, a release that follows the cancel does not move the restored camera
    // again.
    cameraDrag = false;
    CancelCameraDrag(*view);
}

// --- Pan ---------------------------------------------------------------------

bool PanTool::CanUse(Viewport* viewport) {
    return viewport != nullptr;
}

void PanTool::GetName(Viewport*, String& out) {
    out = "Pan";
}

void PanTool::GetDescription(Viewport*, uint16_t modifiers, String& out) {
    if (OnlyCtrl(modifiers))
        out = "Pan the camera horizontally";
    else if (OnlyAlt(modifiers))
        out = "Pan the camera vertically";
    else
        out = "Pan the camera";
}

void PanTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(kCursorPan);
}

void PanTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    SetToolCursor(kCursorPan);
    allowHorizontal = allowVertical = true;
    if (OnlyCtrl(modifiers)) allowVertical = false;
    if (OnlyAlt(modifiers)) allowHorizontal = false;
    first = last = point;
    cameraDrag = false;
    if (TextureViewport* texture = AsTexture(viewport)) {
        startScrollX = texture->scrollX;
        startScrollY = texture->scrollY;
        return;
    }
    ModelViewport* view = AsModel(viewport);
    if (view == nullptr) return;
    BeginCameraDrag(*view);
    cameraDrag = true;
    // The depth of the point under the mouse, or of the rotate pivot when
    // nothing is hit or the view is orthographic.
    Point3f reference = view->invCamera.XformPt(Point3f(0.0f, 0.0f, -(view->nearDist + view->farDist) / 2));
    GeomObject* model = TheProject().model;
    // The fallback point lies on the view axis halfway between the near and far planes, at camera
    // z = -50 for distances 1 and 99. A hit on the model replaces it, so that the pan speed suits
    // the depth of the surface under the mouse.
    if (!view->ortho && model != nullptr) {
        Point3f origin, direction;
        view->ScreenToRay(static_cast<float>(point.x), static_cast<float>(point.y), origin, direction);
        float t = 0.0f;
        if (model->IntersectRay(origin, direction, t, 1)) reference = origin + direction * t;
    }
    Point3f up, right;
    view->PixelVectors(reference, up, right);
    // Step adds its shift on the camera side of the matrix, so the per-pixel vectors are converted
    // to camera space here, once per drag.
    upVector = view->camera.XformVec(up);
    rightVector = view->camera.XformVec(right);
}

void PanTool::Step(Viewport* viewport, const Point2i& point) {
    if (TextureViewport* texture = AsTexture(viewport)) {
        // Measured from the press position, not the last event: a drag 10 pixels to the right
        // gives startScrollX - 10.
        texture->SetScrollOrigin(startScrollX + first.x - point.x, startScrollY + first.y - point.y, true);
        InvalidateViewport(texture);
        return;
    }
    ModelViewport* view = AsModel(viewport);
    if (view == nullptr || !cameraDrag) return;
    const int32_t dx = point.x - last.x, dy = point.y - last.y;
    last = point;
    if (dx == 0 && dy == 0) return;
    Point3f shift(0.0f, 0.0f, 0.0f);
    if (allowHorizontal) shift += rightVector * static_cast<float>(dx);
    if (allowVertical) shift += upVector * static_cast<float>(-dy);
    // Multiplying on the left applies the shift after the camera matrix, that is, in camera space.
    view->SetCamera(TransMatrix(shift) * view->camera, true);
}

void PanTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    Step(viewport, point);
}

void PanTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    // Has to run while cameraDrag is still set, because Step ignores a model viewport without it.
    Step(viewport, point);
    ModelViewport* view = AsModel(viewport);
    if (cameraDrag && view != nullptr) EndCameraDrag(*view);
    cameraDrag = false;
}

void PanTool::OnCancel(Viewport* viewport) {
    // A texture pan keeps the new scroll origin.
    ModelViewport* view = AsModel(viewport);
    if (cameraDrag && view != nullptr) CancelCameraDrag(*view);
    cameraDrag = false;
}

// --- Rotate ------------------------------------------------------------------

bool RotateTool::CanUse(Viewport* viewport) {
    return AsModel(viewport) != nullptr;
}

void RotateTool::GetName(Viewport*, String& out) {
    out = "Rotate";
}

void RotateTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = "Rotate the model";
}

void RotateTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(kCursorRotate);
}

void RotateTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    SetToolCursor(kCursorRotate);
    ModelViewport* view = AsModel(viewport);
    cameraDrag = false;
    if (view == nullptr) return;
    rollMode = (modifiers & ModShift) != 0;
    allowPitch = allowYaw = true;
    if (OnlyCtrl(modifiers)) allowPitch = false;
    if (OnlyAlt(modifiers)) allowYaw = false;
    BeginCameraDrag(*view);
    cameraDrag = true;
    pivot = Point3f(0.0f, 0.0f, -(view->nearDist + view->farDist) / 2);
    startXform = view->camera;
    first = point;
}

void RotateTool::Step(ModelViewport& view, const Point2i& point) {
    // Offsets count from the press, and the camera is rebuilt from startXform each time, so
    // rounding errors do not build up over a long drag.
    float dx = static_cast<float>(point.x - first.x), dy = static_cast<float>(point.y - first.y);
    Matrix3 r = Matrix3::kIdentityMtx;
    if (rollMode) {
        r.RotateZ(-dy);  // one degree per pixel of vertical motion
    } else {
        if (!allowPitch) dy = 0.0f;
        if (!allowYaw) dx = 0.0f;
        // Horizontal motion turns about y and vertical motion about x. A move of 30 right and 40
        // down gives the axis (40, 30, 0) and the angle 50.
        const Point3f axis(dy, dx, 0.0f);
        Rotation q;
        q.SetAxisAngle(axis, axis.Length());
        r = RotateMatrix(q);
    }
    const Matrix3 t = TransMatrix(-pivot);
    // Read from right to left: the starting camera, the pivot moved to the origin, the rotation,
    // the pivot moved back. The pivot therefore keeps its place in the view.
    view.SetCamera(t.Inverse() * r * t * startXform, true);
}

void RotateTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (cameraDrag && view != nullptr) Step(*view, point);
}

void RotateTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    Step(*view, point);
    cameraDrag = false;
    EndCameraDrag(*view);
}

void RotateTool::OnCancel(Viewport* viewport) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    cameraDrag = false;
    CancelCameraDrag(*view);
}

// --- Truck -------------------------------------------------------------------

bool TruckTool::CanUse(Viewport* viewport) {
    ModelViewport* view = AsModel(viewport);
    // Moving along the view axis does not change the size of objects in an orthographic view, so
    // the tool is offered in perspective only.
    return view != nullptr && !view->ortho;
}

void TruckTool::GetName(Viewport*, String& out) {
    out = "Truck";
}

void TruckTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = "Truck the camera";
}

void TruckTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(kCursorTruck);
}

void TruckTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t) {
    SetToolCursor(kCursorTruck);
    ModelViewport* view = AsModel(viewport);
    cameraDrag = false;
    if (view == nullptr) return;
    BeginCameraDrag(*view);
    cameraDrag = true;
    // One three-hundredth of the depth range per pixel: near 10 and far 310 give about 1 unit. The
    // speed stays fixed for the whole drag.
    speed = (view->farDist - view->nearDist) * 0.0033333334;
    last = point;
}

void TruckTool::Step(ModelViewport& view, const Point2i& point) {
    const int32_t dy = last.y - point.y;  // positive when the mouse moves up
    last = point;
    if (dy == 0) return;
    // The camera looks down negative z, so a positive shift brings the scene closer.
    const Point3f shift(0.0f, 0.0f, static_cast<float>(dy * speed));
    view.SetCamera(TransMatrix(shift) * view.camera, true);
}

void TruckTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (cameraDrag && view != nullptr) Step(*view, point);
}

void TruckTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    Step(*view, point);
    cameraDrag = false;
    EndCameraDrag(*view);
}

void TruckTool::OnCancel(Viewport* viewport) {
    ModelViewport* view = AsModel(viewport);
    if (!cameraDrag || view == nullptr) return;
    cameraDrag = false;
    CancelCameraDrag(*view);
}
