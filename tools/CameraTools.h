#pragma once

// The navigation tools: zoom, pan, rotate and truck. In a model window they
// move the camera; zoom and pan also work in texture windows, on the zoom
// level and the scroll origin.
//
// Camera drags leave no history entry: each opens an undo group holding a
// snapshot of the camera (CameraSnapshot), sets the viewport's moving flag,
// and on release discards the group; a cancelled drag undoes it, which puts
// the camera back exactly as it was.

#include <cstdint>

#include "kernel/KernelHooks.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2i.h"
#include "kernel/Point3f.h"
#include "tools/Tool.h"

class ModelViewport;

// Cursor images of the camera tools.
enum : uint16_t {
    kCursorZoomModel = 142,
    kCursorZoomIn = 143,
    kCursorZoomOut = 144,
    kCursorPan = 145,
    kCursorRotate = 146,
    kCursorTruck = 148,
};

// The camera state of a model viewport: matrix, projection and field of
// view (or height). Undo restores it; redo restores the state captured when
// the group was closed.
class CameraSnapshot : public UndoAction {
  public:
    explicit CameraSnapshot(ModelViewport& view);
    void Finish() override;
    void Undo(uint8_t cancelled) override;
    void Redo() override;
    uint32_t MemoryUse() const override { return 136; }

  private:
    struct State {
        Matrix3 camera;
        uint8_t ortho;
        float fovOrHeight;
    };
    static State Take(const ModelViewport& view);
    static void Put(ModelViewport& view, const State& state);

    ModelViewport& view;
    State before;
    State after;
};

// The zoom value of a field of view f: z = 60 / f up to 60 degrees,
// (180 - f) / 120 above; and the new field of view after a vertical mouse
// step of dy pixels (positive downward, which zooms out).
float ZoomedFieldOfView(float fov, int32_t dy);

class ZoomTool : public Tool {
  public:
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

  private:
    void Step(ModelViewport& view, const Point2i& point);
    Point2i last;
    bool cameraDrag = false;
};

class PanTool : public Tool {
  public:
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    bool allowHorizontal = true;
    bool allowVertical = true;

  private:
    void Step(Viewport* viewport, const Point2i& point);
    Point2i first, last;
    int32_t startScrollX = 0, startScrollY = 0;
    Point3f upVector, rightVector;  // camera space, per pixel
    bool cameraDrag = false;
};

class RotateTool : public TransformTool {
  public:
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    bool allowPitch = true;
    bool allowYaw = true;
    bool rollMode = false;

  private:
    void Step(ModelViewport& view, const Point2i& point);
    Point2i first;
    Point3f pivot;  // camera space
    bool cameraDrag = false;
};

class TruckTool : public Tool {
  public:
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    double speed = 0.0;

  private:
    void Step(ModelViewport& view, const Point2i& point);
    Point2i last;
    bool cameraDrag = false;
};

// Opens the camera snapshot group of a camera drag and sets moving.
void BeginCameraDrag(ModelViewport& view);
// Clears moving, repaints and discards the group (no history entry).
void EndCameraDrag(ModelViewport& view);
// Clears moving and undoes the group: the camera is back as at the start.
void CancelCameraDrag(ModelViewport& view);
