#pragma once

// The paintbrush and the eraser: strokes on a layer's alpha mask, in a
// texture window (on the image) or in a model window (on the model, through
// the layer's mapping). One stroke is one undo group "Alpha Paint".
//
// Button down prepares the layer (an alpha image and an RGBA cache), starts
// the stroke with the brush options of the preferences and dabs at the
// pointer; drags continue it with the spaced walk; button up ends it with
// commit (the undo record, or the "Out of Memory" question when it cannot
// be had: Yes keeps the stroke and empties the history, No takes it back);
// cancel restores the alpha exactly. A kept stroke marks the alpha image
// modified. With "3D Update" on, the model windows follow every segment
// through the painted layer's texture object (render/LayerTextures.h).

#include <cstdint>

#include "tools/AlphaStroke.h"
#include "tools/Tool.h"

class TextureImage;
class Viewport;

enum : uint16_t {
    kCursorPaintbrush = 196,
    kCursorEraser = 197,
    kUndoNameAlphaPaint = 10785,
    kStrOutOfMemoryCaption = 20488,
    kStrNoUndoMemory = 20489,
};

class AlphaPaintTool : public Tool {
  public:
    explicit AlphaPaintTool(bool eraser);
    ~AlphaPaintTool() override;

    // Texture viewports always, model viewports with a current layer.
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
    // Becoming current shows the brush options bar.
    void SetActive(bool value) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    // The image pixel of the layer's alpha image under a window point (rows
    // from the top); no position when the point maps nowhere.
    static PaintPoint MapToAlpha(Viewport* viewport, uint32_t layer, const Point2i& point);
    // The layer a viewport paints: a texture viewport's layer, a model
    // viewport's current layer.
    static uint32_t LayerOf(Viewport* viewport);

    bool IsEraser() const { return eraser; }
    bool Painting() const { return stroke.IsActive(); }
    const AlphaStroke& Stroke() const { return stroke; }
    AlphaStroke& Stroke() { return stroke; }

  private:
    void Continue(Viewport* viewport, const Point2i& point);
    void Changed(const PixelRect& rect);
    void EndStroke(bool commit);

    bool eraser;
    AlphaStroke stroke;
    Viewport* dragView = nullptr;
    uint32_t layer = 0;
    TextureImage* image = nullptr;
    bool live = false;
};

// Shows the brush options bar; the frame installs the hook.
using BrushOptionsBarHook = void (*)();
void SetBrushOptionsBarHook(BrushOptionsBarHook hook);
void ShowBrushOptionsBar();
