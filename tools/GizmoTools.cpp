/*
 * Turns mouse drags in a model window into transforms of the current layer's gizmo. The base class
 * looks up the gizmo, opens an undo group on the press and hands the points to the derived tool's
 * Start and Step; the release runs one last Step before it closes the group. A non-null gizmo
 * pointer marks a running drag, and the later handlers ignore calls without it or from another
 * viewport. Move adds up the pixel differences between steps, while rotate and scale work from the
 * transform stored at the press.
 */
#include "tools/GizmoTools.h"

#include "kernel/Rotation.h"
#include "mapping/Gizmo.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"

namespace {

// Null for a viewport of another class, for a null pointer (dynamic_cast passes it through) and
// for a layer index the project rejects; the index is checked before Layer() uses it.
Gizmo* CurrentGizmo(Viewport* viewport) {
    auto* view = dynamic_cast<ModelViewport*>(viewport);
    if (view == nullptr) return nullptr;
    Project& project = TheProject();
    if (!project.IsLayer(view->CurrentLayer())) return nullptr;
    return project.Layer(view->CurrentLayer()).gizmo;
}

}  // namespace

GizmoTool::GizmoTool(const char* n, const char* d, uint16_t c, uint16_t u)
    : name(n), description(d), cursor(c), undoName(u) {}

bool GizmoTool::CanUse(Viewport* viewport) {
    const Gizmo* g = CurrentGizmo(viewport);
    return g != nullptr && g->type != Implicit && g->type != CustomUV;
}

void GizmoTool::GetName(Viewport*, String& out) {
    out = name;
}

void GizmoTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = description;
}

void GizmoTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(cursor);
}

// Relies on CanUse having been asked first, because the gizmo's type is not tested again here.
// Clearing gizmo before the early return makes the later handlers ignore a drag that never
// started.
void GizmoTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) {
    SetToolCursor(cursor);
    gizmo = nullptr;
    dragView = dynamic_cast<ModelViewport*>(viewport);
    Gizmo* g = CurrentGizmo(viewport);
    if (dragView == nullptr || g == nullptr) return;
    TheUndoManager().Begin();
    dragView->moving = 1;
    gizmo = g;
    start = point;
    // Stored before Start runs, since the rotate tool computes its centre from it.
    startXform = g->xform;
    Start(*dragView, *g, point, modifiers);
}

void GizmoTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    if (gizmo != nullptr && viewport == dragView) Step(*dragView, *gizmo, point);
}

void GizmoTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    if (gizmo == nullptr || viewport != dragView) return;
    // The release point can differ from the last drag point, so it is applied while the undo group
    // is still open.
    Step(*dragView, *gizmo, point);
    dragView->moving = 0;
    dragView->Redraw();
    TheUndoManager().End(undoName);
    TheProject().modified = 1;
    gizmo = nullptr;
    dragView = nullptr;
}

void GizmoTool::OnCancel(Viewport* viewport) {
    if (gizmo == nullptr || viewport != dragView) return;
    dragView->moving = 0;
    // Cancelled before the redraw, so that the window shows the restored gizmo.
    TheUndoManager().Cancel();
    dragView->Redraw();
    gizmo = nullptr;
    dragView = nullptr;
}

// --- Move --------------------------------------------------------------------

MoveGizmoTool::MoveGizmoTool()
    : GizmoTool("Move Gizmo", "Translate the active gizmo", kCursorMoveGizmo, kUndoNameMoveGizmo) {}

// Ctrl keeps the move horizontal and Alt keeps it vertical; with both held, Ctrl wins. The choice
// holds for the whole drag.
void MoveGizmoTool::Start(ModelViewport& view, Gizmo& g, const Point2i& point, uint16_t modifiers) {
    allowHorizontal = allowVertical = true;
    if (modifiers & ModCtrl)
        allowVertical = false;
    else if (modifiers & ModAlt)
        allowHorizontal = false;
    last = point;
    view.PixelVectors(g.xform.XformPt(Point3f(0.0f, 0.0f, 0.0f)), up, right);
}

void MoveGizmoTool::Step(ModelViewport&, Gizmo& g, const Point2i& point) {
    const int32_t dx = allowHorizontal ? point.x - last.x : 0;
    const int32_t dy = allowVertical ? point.y - last.y : 0;
    last = point;
    if (dx == 0 && dy == 0) return;
    // Screen y grows downward, hence the minus: going from (10, 10) to (13, 6) gives dx 3 and dy
    // -4, so t is 3 right plus 4 up.
    const Point3f t = right * static_cast<float>(dx) - up * static_cast<float>(dy);
    // The right-hand factor applies first, so the translation acts in model space, after the
    // gizmo's own transform.
    g.SetTransform(TransMatrix(t) * g.xform);
}

// --- Rotate ------------------------------------------------------------------

RotateGizmoTool::RotateGizmoTool()
    : GizmoTool("Rotate Gizmo", "Rotate the active gizmo", kCursorRotateGizmo, kUndoNameRotateGizmo) {}

// Shift selects roll, where Step uses only the vertical distance and ignores the Ctrl and Alt
// locks.
void RotateGizmoTool::Start(ModelViewport& view, Gizmo&, const Point2i&, uint16_t modifiers) {
    rollMode = (modifiers & ModShift) != 0;
    allowHorizontal = allowVertical = true;
    if (modifiers & ModCtrl)
        allowVertical = false;
    else if (modifiers & ModAlt)
        allowHorizontal = false;
    centre = (view.camera * startXform).XformPt(Point3f(0.0f, 0.0f, 0.0f));
}

void RotateGizmoTool::Step(ModelViewport& view, Gizmo& g, const Point2i& point) {
    float dx = static_cast<float>(point.x - start.x), dy = static_cast<float>(point.y - start.y);
    if (rollMode) {
        dx = 0.0f;
    } else {
        if (!allowHorizontal) dx = 0.0f;
        if (!allowVertical) dy = 0.0f;
    }
    // Without movement the axis below would have length zero and thus no direction.
    if (dx == 0.0f && dy == 0.0f) return;
    Matrix3 r = Matrix3::kIdentityMtx;
    if (rollMode) {
        r.RotateZ(-dy);
    } else {
        // The axis lies in the screen plane at right angles to the drag, and its length serves as
        // the angle: 3 pixels right and 4 down give axis (4, 3, 0) and angle 5.
        const Point3f axis(dy, dx, 0.0f);
        Rotation q;
        q.SetAxisAngle(axis, axis.Length());
        r = RotateMatrix(q);
    }
    // Camera space centred on the gizmo: the gizmo turns about its centre,
    // around axes fixed to the screen.
    const Matrix3 c = TransMatrix(-centre) * view.camera;
    // Read from the right: gizmo to model space, into the centred camera space, turn, and back to
    // model space.
    g.SetTransform((c.Inverse() * r * c) * startXform);
}

// --- Scale -------------------------------------------------------------------

float GizmoScaleFactor(int32_t d) {
    // The two branches are reciprocal and meet at 1: d = 50 gives 1.5 and d = -50 gives 100/150,
    // about 0.67. The result stays positive, so a drag cannot mirror or flatten the gizmo.
    return d >= 0 ? (100.0f + static_cast<float>(d)) * 0.01f : 100.0f / (100.0f - static_cast<float>(d));
}

ScaleGizmoTool::ScaleGizmoTool()
    : GizmoTool("Scale Gizmo", "Scale the active gizmo", kCursorScaleGizmo, kUndoNameScaleGizmo) {}

// Ctrl, Alt and Shift pick the x, y and z axes and can be combined; with none held the scale is
// uniform.
void ScaleGizmoTool::Start(ModelViewport&, Gizmo&, const Point2i& point, uint16_t modifiers) {
    scaleX = (modifiers & ModCtrl) != 0;
    scaleY = (modifiers & ModAlt) != 0;
    scaleZ = (modifiers & ModShift) != 0;
    if (!scaleX && !scaleY && !scaleZ) scaleX = scaleY = scaleZ = true;
    lastY = point.y;
}

void ScaleGizmoTool::Step(ModelViewport&, Gizmo& g, const Point2i& point) {
    if (point.y == lastY) return;
    lastY = point.y;
    const float s = GizmoScaleFactor(start.y - point.y);
    // The factor covers the whole drag, so it is applied to the transform from the press; applying
    // it to the current one would compound it at each step.
    Matrix3 m = startXform;
    m.PreScale(Point3f(scaleX ? s : 1.0f, scaleY ? s : 1.0f, scaleZ ? s : 1.0f));
    g.SetTransform(m);
}
