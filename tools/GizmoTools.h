#pragma once

// The three gizmo tools of a model window: move, rotate and scale the
// current layer's gizmo. Each drag is one undo group; every step goes
// through Gizmo::SetTransform (the first step records the transform, the
// mapping follows live), the viewport's moving flag is set for the drag,
// the release closes the group under the tool's name and marks the project
// modified, and a cancel abandons the group, which restores the gizmo
// exactly.

#include <cstdint>

#include "kernel/Matrix3.h"
#include "kernel/Point2i.h"
#include "kernel/Point3f.h"
#include "tools/Tool.h"

class Gizmo;
class ModelViewport;

enum : uint16_t {
    kCursorRotateGizmo = 147,
    kCursorMoveGizmo = 149,
    kCursorScaleGizmo = 155,
};

// Undo group names.
enum : uint16_t {
    kUndoNameMoveGizmo = 10773,
    kUndoNameScaleGizmo = 10774,
    kUndoNameRotateGizmo = 10775,
};

// The shared part: usability, the drag's group and the moving flag.
class GizmoTool : public TransformTool {
  public:
    GizmoTool(const char* name, const char* description, uint16_t cursor, uint16_t undoName);

    // A model viewport with a current layer whose gizmo is neither implicit
    // nor custom UV.
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

  protected:
    // The drag state at button down, and one step.
    virtual void Start(ModelViewport& view, Gizmo& gizmo, const Point2i& point, uint16_t modifiers) = 0;
    virtual void Step(ModelViewport& view, Gizmo& gizmo, const Point2i& point) = 0;

    Gizmo* gizmo = nullptr;  // the gizmo being edited, null outside a drag
    ModelViewport* dragView = nullptr;
    Point2i start;

  private:
    const char* name;
    const char* description;
    uint16_t cursor;
    uint16_t undoName;
};

class MoveGizmoTool : public GizmoTool {
  public:
    MoveGizmoTool();
    bool allowHorizontal = true;
    bool allowVertical = true;

  protected:
    void Start(ModelViewport& view, Gizmo& gizmo, const Point2i& point, uint16_t modifiers) override;
    void Step(ModelViewport& view, Gizmo& gizmo, const Point2i& point) override;

  private:
    Point2i last;
    Point3f up, right;  // model space, per pixel at the gizmo centre
};

class RotateGizmoTool : public GizmoTool {
  public:
    RotateGizmoTool();
    bool rollMode = false;
    bool allowHorizontal = true;
    bool allowVertical = true;

  protected:
    void Start(ModelViewport& view, Gizmo& gizmo, const Point2i& point, uint16_t modifiers) override;
    void Step(ModelViewport& view, Gizmo& gizmo, const Point2i& point) override;

  private:
    Point3f centre;  // camera space
};

class ScaleGizmoTool : public GizmoTool {
  public:
    ScaleGizmoTool();
    bool scaleX = true, scaleY = true, scaleZ = true;

  protected:
    void Start(ModelViewport& view, Gizmo& gizmo, const Point2i& point, uint16_t modifiers) override;
    void Step(ModelViewport& view, Gizmo& gizmo, const Point2i& point) override;

  private:
    int32_t lastY = 0;
};

// The scale factor of a vertical drag of d pixels (upward positive): up 100
// doubles, down 100 halves.
float GizmoScaleFactor(int32_t d);
