/*
 * Turns pointer events into brush strokes on a layer's alpha image, for the paintbrush and the
 * eraser alike. OnButtonDown opens the stroke and an undo group and fixes the layer, image and
 * viewport for the whole drag; later events from another viewport are ignored. Each point goes
 * through MapToAlpha to the stroke, and the changed rectangle is announced to whatever shows the
 * layer. EndStroke is the one way out for both release and cancel: it settles the undo group,
 * keeps or reverts the pixels and clears the drag state.
 */
#include "tools/PaintTools.h"

#include <cmath>
#include <memory>

#include "kernel/GeomObject.h"
#include "mapping/LayerMapping.h"
#include "plugin/HostServices.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/ProjectViews.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "render/LayerTextures.h"
#include "render/ModelViewport.h"
#include "tools/AlphaPaintUndo.h"
#include "tools/TextureViewport.h"

namespace {

BrushOptionsBarHook gBarHook = nullptr;

// Rounds towards minus infinity, where C++ division rounds towards zero. FloorDiv(-1, 4) is -1 and
// not 0, so a point just left of or above the image stays outside it instead of landing on the
// first pixel.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Describes the image's own raster, so the result is only usable while that raster exists.
AlphaPixels PixelsOf(TextureImage& image) {
    AlphaPixels p;
    p.bits = image.alphaRaster;
    p.width = image.width;
    p.height = image.height;
    p.rowBytes = TextureImage::AlphaRowBytes(image.width);
    return p;
}

// The title of every texture window of the layer (the " *" of a modified
// image).
void RetitleTextureViews(uint32_t layer) {
    // The loop runs over a local copy of the list.
    const std::vector<Viewport*> views = ViewportList(kTextureViewportKind);
    for (Viewport* v : views)
        if (auto* view = dynamic_cast<TextureViewport*>(v); view != nullptr && view->layerIndex == layer)
            view->UpdateTitle();
}

}  // namespace

void SetBrushOptionsBarHook(BrushOptionsBarHook hook) {
    gBarHook = hook;
}

void ShowBrushOptionsBar() {
    if (gBarHook != nullptr) gBarHook();
}

AlphaPaintTool::AlphaPaintTool(bool e) : eraser(e) {}

AlphaPaintTool::~AlphaPaintTool() = default;

bool AlphaPaintTool::CanUse(Viewport* viewport) {
    return UsableWithLayer(viewport);
}

void AlphaPaintTool::GetName(Viewport*, String& out) {
    out = eraser ? "Eraser" : "Paintbrush";
}

void AlphaPaintTool::GetDescription(Viewport*, uint16_t, String& out) {
    out = eraser ? "Erase alpha mask" : "Paint alpha mask";
}

void AlphaPaintTool::SetActive(bool value) {
    Tool::SetActive(value);
    if (value) ShowBrushOptionsBar();
}

void AlphaPaintTool::OnHover(Viewport*, const Point2i&, uint16_t) {
    SetToolCursor(eraser ? kCursorEraser : kCursorPaintbrush);
}

uint32_t AlphaPaintTool::LayerOf(Viewport* viewport) {
    if (auto* texture = dynamic_cast<TextureViewport*>(viewport)) return texture->layerIndex;
    if (auto* model = dynamic_cast<ModelViewport*>(viewport)) return model->CurrentLayer();
    // Not a valid layer: callers pass the result to IsLayer before using it.
    return LayerObserver::kNoLayer;
}

PaintPoint AlphaPaintTool::MapToAlpha(Viewport* viewport, uint32_t layer, const Point2i& point) {
    Project& project = TheProject();
    PaintPoint none;
    if (!project.IsLayer(layer)) return none;
    const TextureImage* alpha = project.GetAlphaImage(layer);
    const TextureImage* texture = project.Layer(layer).texture;
    if (alpha == nullptr || texture == nullptr || alpha->width <= 0 || alpha->height <= 0) return none;
    const double w = alpha->width, h = alpha->height;
    if (auto* view = dynamic_cast<TextureViewport*>(viewport)) {
        const Point2i p = view->ScreenToImage(point);
        if (texture->width <= 0 || texture->height <= 0) return none;
        // The window shows the texture; a separate alpha of another size is
        // stretched over it.
        if (alpha->width == texture->width && alpha->height == texture->height)
            return PaintPointFrom(p.x, p.y);
        // With a texture 256 wide and an alpha 512 wide, x = 10 becomes 10 * 512 / 256 = 20. The
        // 64-bit product keeps large coordinates from overflowing.
        return PaintPointFrom(static_cast<double>(FloorDiv(int64_t{p.x} * alpha->width, texture->width)),
                              static_cast<double>(FloorDiv(int64_t{p.y} * alpha->height, texture->height)));
    }
    auto* view = dynamic_cast<ModelViewport*>(viewport);
    GeomObject* model = project.model;
    if (view == nullptr || model == nullptr) return none;
    Point3f origin, direction;
    view->ScreenToRay(static_cast<float>(point.x), static_cast<float>(point.y), origin, direction);
    float t = 0.0f;
    // A ray that misses the model gives no position, so that point paints nothing.
    if (!model->IntersectRay(origin, direction, t, 1)) return none;
    const Point2f uv = MapLayerPoint(layer, origin + direction * t);
    // Texture coordinates have v upward, image rows run downward.
    const double x = std::floor(static_cast<double>(uv.x) * w + 0.5);
    // With h = 256, v = 0.25 rounds to 64 and becomes row 256 - 64 = 192.
    const double y = h - std::floor(static_cast<double>(uv.y) * h + 0.5);
    return PaintPointFrom(x, y);
}

void AlphaPaintTool::OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t) {
    SetToolCursor(eraser ? kCursorEraser : kCursorPaintbrush);
    if (stroke.IsActive()) return;
    const uint32_t l = LayerOf(viewport);
    Project& project = TheProject();
    // Preparation comes before the image is fetched, because it may be what creates the alpha
    // image.
    if (!project.IsLayer(l) || !PrepareLayerForPainting(l)) return;
    TextureImage* alpha = project.GetAlphaImage(l);
    if (alpha == nullptr || alpha->alphaRaster == nullptr) return;
    const Preferences& prefs = ThePreferences();
    AlphaBrush brush =
        MakeAlphaBrush(prefs.brushSize[0], prefs.brushSize[1], prefs.spacing, prefs.doSpacing != 0);
    // The eraser shares the brush size and spacing but always works towards level 0 at full
    // opacity, whatever the intensity and opacity preferences say.
    const float level = eraser ? 0.0f : prefs.brushIntensity;
    const float opacity = eraser ? 1.0f : prefs.brushOpacity;
    // Begin is tried before the undo group opens, so a refused stroke leaves no group behind.
    if (!stroke.Begin(PixelsOf(*alpha), std::move(brush), level, opacity)) return;
    // The group is open while the stroke runs, so nothing else is undone
    // under it; the record joins it at the end.
    TheUndoManager().Begin();
    layer = l;
    image = alpha;
    dragView = viewport;
    // Read once per stroke, so switching the preference in the middle of a drag has no effect
    // until the next one.
    live = prefs.update3D != 0;
    if (live) BeginPaintTexture(layer);
    // Makes the first dab; it needs the layer set above.
    Continue(viewport, point);
    if (live) ModelViewport::RedrawAll();
}

void AlphaPaintTool::Continue(Viewport* viewport, const Point2i& point) {
    const PaintPoint p = MapToAlpha(viewport, layer, point);
    // A point that maps nowhere is skipped without ending the stroke, so a drag may leave the
    // model and come back.
    if (p.valid) Changed(stroke.Segment(p.p));
}

void AlphaPaintTool::Changed(const PixelRect& rect) {
    if (IsEmpty(rect)) return;
    AnnounceAlphaChange(layer, rect, live);
    if (live) ModelViewport::RedrawAll();
}

void AlphaPaintTool::OnDrag(Viewport* viewport, const Point2i& point, uint16_t) {
    if (!stroke.IsActive() || viewport != dragView) return;
    Continue(viewport, point);
}

void AlphaPaintTool::OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t) {
    if (!stroke.IsActive() || viewport != dragView) return;
    Continue(viewport, point);
    EndStroke(true);
}

void AlphaPaintTool::OnCancel(Viewport* viewport) {
    if (!stroke.IsActive() || viewport != dragView) return;
    EndStroke(false);
}

void AlphaPaintTool::EndStroke(bool commit) {
    UndoManager& undo = TheUndoManager();
    Project& project = TheProject();
    // The layer may have lost its alpha image meanwhile; then nothing of it
    // is touched again.
    const bool intact = project.IsLayer(layer) && project.GetAlphaImage(layer) == image;
    const PixelRect painted = stroke.dirty;
    bool keep = commit;
    if (commit && intact && !IsEmpty(painted)) {
        // The modified flag is read here, before it is set below, so the record holds its value
        // from before this stroke.
        auto action = std::make_unique<AlphaPaintUndo>(layer, image, painted, image->IsModified());
        // The record takes the pixels as they were at the start of the stroke, within the undo
        // memory limit.
        if (action->CopyPixels(stroke.StartPixels(), undo.memoryLimit)) {
            undo.Add(action.release());
            undo.End(kUndoNameAlphaPaint);
        } else {
            // The partial record is freed and the group closed before the question is shown.
            action.reset();
            undo.Discard();
            const uint16_t answer = ShowDialogBox(
                LoadProjectString(kStrNoUndoMemory,
                                  "There is not enough memory to undo this operation. Do you "
                                  "wish to continue anyway?"),
                LoadProjectString(kStrOutOfMemoryCaption, "Out of Memory"), kDlgYesNo | kDlgIconExclamation);
            if (answer == kDlgResultYes)
                undo.Clear();
            else
                keep = false;
        }
    } else {
        // A cancelled stroke, one that painted nothing, or one whose image is gone leaves no undo
        // record.
        undo.Discard();
    }
    if (intact && keep && !IsEmpty(painted)) image->SetModified(true);
    if (intact && !keep) {
        stroke.Revert();
        // Announces the whole image, not just the painted rectangle.
        AnnounceAlphaChange(layer, PixelRect{0, 0, image->width, image->height}, false);
    }
    // Comes after the undo copy and the revert, which both take their pixels from the stroke.
    stroke.End();
    // Also runs for strokes that never called BeginPaintTexture because live updates were off.
    EndPaintTexture();
    if (intact) {
        Views().InvalidateLayerTexture(layer);
        Views().PanelRefreshRow(layer);
        RetitleTextureViews(layer);
    }
    ModelViewport::RedrawAll();
    // Drops the pointers so that none outlives the stroke.
    dragView = nullptr;
    image = nullptr;
    live = false;
}
