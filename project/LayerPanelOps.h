#pragma once

// The layers panel's and the texture form's model operations and layout
// rules, free of any window system so that they run headless: moving a layer
// in the display order, opacity, alpha source, visibility solo, layer names,
// the drag target rule, the zoom spin and the status texts' layout.

#include <cstdint>

#include "kernel/String.h"

class Project;
class LayerInfo;

namespace layerpanel {

// --- Drag reorder ---------------------------------------------------------

// Where the pointer is over the list while a row is dragged.
enum class DragHit {
    kNone,       // not over a row's icon, label or state image, nor below the rows
    kRow,        // over row `row`
    kBelowRows,  // below the last row
};

// The insertion position of a hit: the row, plus 1 in its lower half; the
// row count below the rows; -1 for no position.
int32_t DragPosition(DragHit hit, int32_t row, bool lowerHalf, int32_t rowCount);

// The display-order position the dragged row moves to for an insertion
// position, or -1 when the drop changes nothing (no position, or the
// dragged row's own place).
int32_t DragTarget(int32_t position, int32_t draggedRow);

// Moves the layer info at display position `from` to `to` (the entries in
// between shift by one), repaints the model viewports and marks the project
// modified. False, with nothing changed, when either is out of range or
// they are equal.
bool MoveLayerInfo(Project& project, uint32_t from, uint32_t to);

// --- Opacity ----------------------------------------------------------------

// The opacity field's text as a percentage: decimal digits only (surrounding
// spaces allowed), 0 to 100. False for anything else.
bool ParseOpacityPercent(const char* text, int32_t& percent);

// The slider position of an opacity: opacity x 100 rounded, within 0-100.
int32_t OpacityPercent(float opacity);

// Sets the layer's opacity to percent / 100. Refused (false) outside 0-100
// or without that layer's info. When the value differs from the stored one,
// the layer's rendering is invalidated, the model viewports repainted and
// the project marked modified.
bool SetLayerOpacity(Project& project, uint32_t layer, int32_t percent);

// --- Alpha source -------------------------------------------------------------

// The source a radio choice ends at: "From Image" without a texture alpha
// channel and "File:" with a separate alpha image that has no pixels fall
// back to none.
uint32_t EffectiveAlphaSource(const Project& project, uint32_t layer, uint32_t requested);

enum class AlphaSwitch {
    kUnchanged,  // the effective source is the current one
    kChanged,
    kCancelled,  // the user cancelled saving the separate alpha image
};

// Switches the layer's alpha source as the panel's radio buttons do. Leaving
// "File:" with a separate alpha image first offers to save it (a cancel
// stops) and releases it when it is still modified. On a change the texture
// window is told (image changed), the rendering invalidated, the model
// viewports repainted and the project marked modified.
AlphaSwitch SwitchAlphaSource(Project& project, uint32_t layer, uint32_t requested);

// --- Visibility -----------------------------------------------------------------

// Alt-click on a layer's eye: that layer shown and every other hidden; when
// that changes nothing (it already was the only visible layer) every layer
// is shown. Marks the project modified. False for a layer that does not exist.
bool SoloLayer(Project& project, uint32_t layer);

// --- Names ------------------------------------------------------------------------

// A name the rename accepts: at least one character that is not a space, no
// control character, and no longer than a stored name can be.
bool IsAcceptableLayerName(const String& name);

// Renames the layer's info when the name is acceptable: the model viewports
// are told the layer list changed and the project is marked modified (the
// caller retitles the texture window). False, with the old name kept,
// otherwise.
bool RenameLayer(Project& project, LayerInfo& info, const String& name);

// --- Texture zoom spin --------------------------------------------------------------

// The exponent of a zoom num:den, log2(num) - log2(den), each taken as the
// whole power of two at or below it (0 counts as 1).
int32_t ZoomExponent(uint32_t numerator, uint32_t denominator);

constexpr int32_t kMaxZoomExponent = 4;  // 16:1

// The spin's range: the smallest zoom's exponent to 16:1 (the lower end
// never above the upper).
void ZoomSpinRange(uint32_t minNumerator, uint32_t minDenominator, int32_t& lower, int32_t& upper);

// A spin position as a zoom: 2^p : 1 for p >= 0, 1 : 2^-p below.
void ZoomFromSpin(int32_t position, uint32_t& numerator, uint32_t& denominator);

// The zoom label, "2:1" or "1:4".
String ZoomLabel(uint32_t numerator, uint32_t denominator);

// --- Texture form status texts --------------------------------------------------------

struct StatusRect {
    int32_t left = 0;
    int32_t width = 0;
};

// The three status texts along the bottom with 5 pixels between them: the
// first and third each a third of (clientWidth - margins - 10), the second
// the rest. Widths never go below 0.
void LayoutStatusTexts(int32_t clientWidth, int32_t leftMargin, int32_t rightMargin, StatusRect out[3]);

}  // namespace layerpanel
