#pragma once

// A model window's 3D view of the project's model: the camera, the OpenGL
// state, the camera operations of the camera tools and commands, the picking
// helpers, and the drawing of one frame.
//
// A frame draws, in order: the base surface (the model in the "Model"
// colour, lit, which fills the depth buffer), every visible layer's texture
// blended over it in the project's drawing order, the wireframes of the
// faces the current layer does not and does affect (by render mode), the
// current layer's control points and its gizmo. Every pass is kept in a
// display list (shared by all model windows) until something it shows
// changes.
//
// The viewport draws into whatever context is current; the window that
// hosts it creates the context, makes it current around InitGL, Resize and
// Draw, and swaps buffers. It is told of redraws, camera changes, standard
// views and layer changes through the callbacks below.

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/Box.h"
#include "kernel/Frustum.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "project/LayerObserver.h"

class BitArray;
class TriMesh;

// Render modes.
enum : uint8_t {
    kRenderShaded = 0,
    kRenderWireframe = 1,
    kRenderShadedWireframe = 2,
};

// Standard views of ShowStandardView.
enum : int32_t {
    kViewHome = 0,
    kViewBack = 1,  // turned 180 degrees about Y
    kViewRight = 2,
    kViewLeft = 3,
    kViewTop = 4,
    kViewBottom = 5,
    kViewNone = 6,
};

class ModelViewport : public LayerObserver {
  public:
    static constexpr uint32_t kPriorityModelViewport = 200;

    ModelViewport();
    ~ModelViewport() override;
    ModelViewport(const ModelViewport&) = delete;
    ModelViewport& operator=(const ModelViewport&) = delete;

    // The current layer was deleted: no layer, the window is told and the
    // view redrawn. A deletion before it only shifts the index.
    void OnLayerDeleted(uint32_t deletedIndex) override;

    // Once per context: the OpenGL state. The first viewport ever
    // initialised also views the whole model (a Z-up model read by the 3DS
    // format stood upright first) and makes that the home camera; later ones
    // start at the home view.
    void InitGL();

    void SetCamera(const Matrix3& m, bool announce);
    void SetOrtho(bool orthographic);
    void SetFieldOfView(float value);
    void SetRenderMode(uint8_t mode);
    // Frames the model (its selected faces only with selectedOnly); an empty
    // model changes nothing.
    void ViewAll(bool selectedOnly);
    // The home camera turned by the code's standard rotation about the home
    // focus; code 6 does nothing.
    void ShowStandardView(int32_t code);
    void SetCurrentLayer(uint32_t layer, bool announce);
    uint32_t CurrentLayer() const { return layerIndex; }
    // The clipping distances from the model, the current layer's control
    // points and its gizmo in camera space.
    void UpdateSceneExtent();
    // The window's new pixel size; sets the GL viewport.
    void Resize(int32_t width, int32_t height);
    void Draw();

    void UpdateLights();
    void ApplyProjection();

    // Pixel coordinates (y downward) to a camera-space point on the near
    // plane.
    Point3f ScreenToNearPlane(float px, float py) const;
    // The model-space picking ray through a pixel; the direction is scaled
    // so that the ray parameter measures depth along the view axis.
    void ScreenToRay(float px, float py, Point3f& origin, Point3f& direction) const;
    // The view volume of the pixel rectangle spanned by two corners.
    Frustum PickFrustum(const Point2f& corner0, const Point2f& corner1) const;
    // The model-space vectors of one pixel up and one pixel right at p's depth.
    void PixelVectors(const Point3f& p, Point3f& up, Point3f& right) const;

    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    float Aspect() const {
        return height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
    }

    // Fields in the order the window state keeps them.
    Matrix3 camera;
    Matrix3 invCamera;
    uint8_t ortho = 0;
    uint8_t reserved = 0;
    uint8_t wireWhileMoving = 0;
    uint8_t moving = 0;
    uint8_t renderMode = kRenderShaded;
    float fovOrHeight = 45.0f;
    float nearDist = 1.0f;
    float farDist = 128.0f;
    uint8_t lightsDirty = 1;
    uint8_t projectionDirty = 1;

    // The window's hooks (each may be empty).
    std::function<void()> onRedraw;
    std::function<void()> onCameraChanged;
    std::function<void(int32_t)> onStandardView;
    std::function<void()> onLayerChanged;
    void Redraw();

    // --- State shared by all model viewports -----------------------------
    static const std::vector<ModelViewport*>& All();
    static bool HasHomeCamera();
    static const Matrix3& HomeCamera();
    static float HomeDistance();
    // Forgets the home camera (a new model): the next InitGL frames anew.
    static void ForgetHomeCamera();
    static void MarkAllLightsDirty();
    static void RedrawAll();
    // The layer's gizmo or control points changed: viewports showing it
    // recompute their extent; every viewport redraws.
    static void LayerGeometryChanged(uint32_t layer);

  private:
    void DrawShadedPass();
    void DrawWireframes(uint8_t mode);
    void DrawControlPoints();
    void DrawCurrentGizmo();

    int32_t width = 1;
    int32_t height = 1;
};

// The faces drawn by a wireframe list: two bits for selected/unselected and
// two for affected/unaffected.
enum : uint32_t {
    kWireUnselected = 0x1,
    kWireSelected = 0x2,
    kWireUnaffected = 0x4,
    kWireAffected = 0x8,
};

// Draws the faces of mesh that pass the filter bits (affected: the set of
// faces the current layer affects, may be null for none) as lines in the
// colour, each vertex pushed out along its normal by offset.
void DrawWireframe(const TriMesh& mesh, const BitArray* affected, uint32_t filter, const Point3f& color,
                   float offset);
