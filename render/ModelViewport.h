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
// Draw (Paint), and swaps buffers. Redraws reach the hosting window as
// invalidations; camera changes and standard views as notification 4 (the
// argument is the standard view shown, 6 for any other camera), a change of
// the current layer as notification 2.

#include <cstdint>
#include <vector>

#include "kernel/Box.h"
#include "kernel/Frustum.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "project/LayerObserver.h"
#include "project/Viewport.h"

class BitArray;
class StandInCache;
class TriMesh;
class UVMesh;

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

class ModelViewport : public Viewport, public LayerObserver {
  public:
    static constexpr uint32_t kPriorityModelViewport = 200;
    // The argument of the camera notification when no standard view is shown.
    static constexpr uintptr_t kUserView = 6;
    // The field of view in perspective stays inside (0, 180) degrees.
    static constexpr float kMinFieldOfView = 0.001f;
    static constexpr float kMaxFieldOfView = 179.99f;

    ModelViewport();
    ~ModelViewport() override;
    ModelViewport(const ModelViewport&) = delete;
    ModelViewport& operator=(const ModelViewport&) = delete;

    // Viewport: kind 0; painting draws one frame.
    uint32_t GetKind() const override { return kModelViewportKind; }
    // The window's new pixel size; sets the GL viewport.
    void Resize(uint16_t newWidth, uint16_t newHeight) override;
    void Paint() override { Draw(); }

    // The current layer was deleted: no layer, the window is told and the
    // view redrawn. A deletion before it only shifts the index.
    void OnLayerDeleted(uint32_t deletedIndex) override;

    // Once per context: the OpenGL state. The first viewport ever
    // initialised also views the whole model (a Z-up model read by the 3DS
    // format stood upright first) and makes that the home camera; later ones
    // start at the home view.
    void InitGL();

    // A matrix that is not finite or cannot be inverted is refused (the
    // camera stays as it was).
    void SetCamera(const Matrix3& m, bool announce);
    void SetOrtho(bool orthographic);
    // In perspective the value is kept inside (0, 180) degrees, in
    // orthographic above 0; a value that is not a number keeps the old one.
    void SetFieldOfView(float value);
    void SetRenderMode(uint8_t mode);
    // Frames the model (its selected faces only with selectedOnly); an empty
    // model changes nothing. A camera that is not finite or not invertible
    // is reset first, so View All always recovers the view.
    void ViewAll(bool selectedOnly);
    // The home camera turned by the code's standard rotation about the home
    // focus; code 6 does nothing.
    void ShowStandardView(int32_t code);
    void SetCurrentLayer(uint32_t layer, bool announce);
    uint32_t CurrentLayer() const { return layerIndex; }
    // The clipping distances from the model, the current layer's control
    // points and its gizmo in camera space. While moving, a model of at
    // least kStandInMinFaces triangles counts by the corners of its
    // model-space bounding box (kept per model), which hold every vertex
    // but need not be the tightest; the first frame drawn once the motion
    // ends computes the exact distances again.
    void UpdateSceneExtent();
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
    // Width over height; 1 for an empty client area.
    float Aspect() const {
        return width > 0 && height > 0 ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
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
    // The texture object the lists specify their textures into (0 before
    // InitGL).
    uint32_t listTexture = 0;
    uint8_t lastFrameSimplified = 0;
    // Set when the clipping distances were last taken from the big model's
    // bounding box while moving; the next frame drawn still makes them exact.
    uint8_t extentWhileMoving = 0;

    // Invalidates the hosting window.
    void Redraw();
    // Whether the last frame drew the model's simplified stand-in.
    bool LastFrameSimplified() const { return lastFrameSimplified != 0; }

    // Whether the passes draw their triangles from buffer objects (the
    // default) or record them into the display lists in immediate mode.
    // Both show the same pixels; the second way stays for comparisons.
    // A change drops every list.
    static void SetDrawFromBuffers(bool enabled);
    static bool DrawsFromBuffers();

    // --- State shared by all model viewports -----------------------------
    // The registered model viewports (the registry's kind-0 list).
    static std::vector<ModelViewport*> All();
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
    // With a stand-in the passes draw its triangles instead of the model's.
    void DrawShadedPass(StandInCache* standIn);
    void DrawWireframes(uint8_t mode, StandInCache* standIn);
    void DrawPaintedLayer(uint32_t layer, float opacity, uint32_t tiling, const UVMesh& uvs);
    void DrawControlPoints();
    void DrawCurrentGizmo();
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
// Appends the faces DrawWireframe draws for the filter bits, in mesh order.
void WireframeFaces(const TriMesh& mesh, const BitArray* affected, uint32_t filter,
                    std::vector<uint32_t>& faces);
