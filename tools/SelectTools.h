#pragma once

// The two face-selection tools of model windows: "Select Faces" takes
// single polygons, "Select Sub-Objects" whole nodes of a hierarchical
// model. A click (the pointer moved less than 2 pixels both ways) selects
// by the viewing ray through the button-down point, a drag by the box it
// spans, shown as a rubber band while the button is held. The selection
// flags are fixed at button down: the Inside and Backfacing preferences and
// the mode of the modifiers (Ctrl adds, otherwise Alt removes, otherwise
// Shift toggles, otherwise the selection is replaced).
//
// The release is one undo group named after the tool, recorded only when
// the selection changed. A change invalidates the face-selection drawing
// and repaints every model window; otherwise only this window repaints,
// which takes the rubber band away. A cancel repaints and changes nothing.

#include <cstdint>

#include "kernel/Point2i.h"
#include "tools/RubberBand.h"
#include "tools/Tool.h"

class ModelViewport;

enum : uint16_t {
    kCursorSelectFaces = 150,
    kCursorSelectSubObjects = 151,
};

// Undo group names.
enum : uint16_t {
    kUndoNameSelectFaces = 10778,
    kUndoNameSelectSubObjects = 10779,
};

// The pixel distance below which (in both x and y) a release is a click.
constexpr int32_t kSelectClickSlop = 2;

// The flags of a button down with the given modifiers and preferences.
uint32_t SelectFlagsFor(uint16_t modifiers, bool inside, bool backfacing, bool subObjects);

// The shared base: the drag, the flags and the release.
class SelectTool : public Tool {
  public:
    virtual bool IsSubObjectTool() = 0;

    // A model viewport.
    bool CanUse(Viewport* viewport) override;
    void OnHover(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonDown(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnDrag(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnButtonUp(Viewport* viewport, const Point2i& point, uint16_t modifiers) override;
    void OnCancel(Viewport* viewport) override;

    Point2i start;
    Point2i current;
    uint32_t selectFlags = 0;

  protected:
    uint16_t Cursor() { return IsSubObjectTool() ? kCursorSelectSubObjects : kCursorSelectFaces; }

    ModelViewport* dragView = nullptr;  // the viewport of the drag, null outside one
    RubberBandDrag band;
};

class SelectFacesTool : public SelectTool {
  public:
    bool IsSubObjectTool() override { return false; }
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
};

class SelectSubObjectsTool : public SelectTool {
  public:
    bool IsSubObjectTool() override { return true; }
    // Also needs a model that selects sub-objects.
    bool CanUse(Viewport* viewport) override;
    void GetName(Viewport* viewport, String& out) override;
    void GetDescription(Viewport* viewport, uint16_t modifiers, String& out) override;
};
