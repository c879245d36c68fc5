#pragma once

// What the project tells the layers above it: the windows and viewports, the
// layers panel and the render cache. The project never includes their
// headers; the application (and the renderer) install one implementation of
// this interface, tests a recording one. Every operation has a default that
// does nothing, so a headless program needs none.

#include <cstdint>

class BitArray;
struct WindowLayout;

// Viewport kinds.
constexpr uint32_t kModelViewportKind = 0;
constexpr uint32_t kTextureViewportKind = 1;

// Viewport notification codes.
enum : uint32_t {
    kNotifyScrollOrigin = 0,
    kNotifyTextureZoom = 1,
    kNotifyLayerList = 2,
    kNotifyRubberBand = 3,
    kNotifyCamera = 4,
    kNotifyControlPoints = 5,
    kNotifyControlPointSelection = 6,
    kNotifyLayerDisplay = 7,
    kNotifyImage = 8,
    kNotifyProjectLoaded = 9,
    kNotifyAlphaRect = 10,
};

// InvalidateLists with no particular layer.
constexpr uint32_t kNoLayerForLists = 0xFFFFFFFF;

// Display-list bits of InvalidateLists.
enum : uint32_t {
    kListsAll = 0x001,        // every layer texture list, the base surface, every wireframe list
    kListsWireframe = 0x002,  // every wireframe list
    kListsLayer = 0x100,      // the layer's texture and wireframe lists
    kListsTexture = 0x200,    // the layer's texture list (the base surface with no layer)
};

class ProjectViews {
  public:
    virtual ~ProjectViews();

    // Layers panel.
    virtual void PanelReset() {}    // empty it, counters and states reset
    virtual void PanelRebuild() {}  // refill from the layer info list
    virtual void PanelRefreshRow(uint32_t layer) { (void)layer; }

    // Windows and viewports.
    virtual void CloseAllViewports() {}  // empty both registries, forget the active one
    virtual void RedrawAllViewports() {}
    virtual void InvalidateAllOfKind(uint32_t kind) { (void)kind; }
    virtual void NotifyAllOfKind(uint32_t kind, uint32_t code) {
        (void)kind;
        (void)code;
    }
    virtual void ResetModelCameras() {}
    // Model windows: all closed before a new model is installed, one opened
    // on the new model afterwards.
    virtual void CloseModelWindows() {}
    virtual void OpenModelWindow() {}
    virtual void SetModelLightsDirty() {}
    // Before a save: the windows write their layout into the project's
    // record (headless programs keep the record as it was read).
    virtual void FillWindowLayout(WindowLayout& layout) { (void)layout; }
    // The active viewport's layer and kind; false when there is none.
    virtual bool GetActiveLayer(uint32_t& layer, uint32_t& kind) {
        (void)layer;
        (void)kind;
        return false;
    }

    // The texture window of a layer.
    virtual bool HasTextureWindow(uint32_t layer) {
        (void)layer;
        return false;
    }
    // An image was opened into the layer; projectLoading is set while a
    // project file is read (no initial sizing then).
    virtual void TextureWindowOpened(uint32_t layer, bool projectLoading) {
        (void)layer;
        (void)projectLoading;
    }
    virtual void CloseTextureWindow(uint32_t layer) { (void)layer; }
    virtual void NotifyTextureViewport(uint32_t layer, uint32_t code) {
        (void)layer;
        (void)code;
    }
    virtual void RedrawTextureViewport(uint32_t layer) { (void)layer; }

    // Control points of a layer changed on one side (0 model, 1 texture);
    // selectionOnly when only selection or hiding changed.
    virtual void ControlPointsChanged(uint32_t layer, uint32_t side, bool selectionOnly) {
        (void)layer;
        (void)side;
        (void)selectionOnly;
    }
    // The gizmo of a layer changed: scene extents of the model viewports
    // showing the layer, and a redraw of every model viewport.
    virtual void GizmoChanged(uint32_t layer) { (void)layer; }
    // The model's face selection or hidden faces changed.
    virtual void FaceSelectionChanged() {}

    // Render cache.
    virtual void AddLayerRecord(uint32_t layer) { (void)layer; }
    virtual void RemoveLayerRecord(uint32_t layer) { (void)layer; }
    virtual void ClearLayerRecords() {}
    virtual void InvalidateLayerTexture(uint32_t layer) { (void)layer; }
    virtual void InvalidateLists(uint32_t mask, uint32_t layer) {
        (void)mask;
        (void)layer;
    }
};

// Installs the views (null restores the silent default). Not owned.
void SetProjectViews(ProjectViews* views);
ProjectViews& Views();
