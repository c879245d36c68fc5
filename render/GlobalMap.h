#pragma once

// "Generate Global Map": every visible layer, blended as in the model
// viewport, rendered into one image laid out in a target texture-coordinate
// space (the model's own coordinates or one layer's) and written through the
// image plug-ins. Optionally one image per sub-object of a hierarchical
// model ("Multi-GMG": the chosen name with a two-digit number, skin.bmp ->
// skin01.bmp, skin02.bmp, ...), or the layers collapsed into the result.
//
// The dialog's widgets belong to the application shell; the rules it checks
// on OK, the generation and every message are here, so the dialog and the
// command-line bake do exactly the same.

#include <cstdint>
#include <functional>
#include <vector>

#include "kernel/String.h"
#include "render/GLPixmap.h"
#include "render/UVRenderer.h"

class BitArray;

// The target of the model's own texture coordinates, and "nothing chosen".
constexpr int32_t kModelUVTarget = -1;
constexpr int32_t kNoGlobalMapTarget = -2;

struct GlobalMapRequest {
    int32_t target = kNoGlobalMapTarget;  // a layer index, or kModelUVTarget
    uint32_t width = 640;
    uint32_t height = 480;
    uint8_t baseColor[3] = {0, 0, 0};
    uint8_t backgroundColor[3] = {0, 0, 0};
    String fileName;
    uint32_t formatId = 0;
    bool collapse = false;
    bool multi = false;
    bool forLiveLink = false;  // opened for a live-link transfer: no collapse
    // Rings of pixels every baked island grows into the background (0: none).
    uint32_t padding = 0;
    // Told of each stage ("Rendering ...", "Writing ..."), for callers that
    // report progress; may be empty.
    std::function<void(const String&)> progress;
};

// The request the dialog starts with: no target, the remembered size, file,
// format and collapse choice, the remembered colours or else the "Model" and
// "Background" preference colours.
GlobalMapRequest DefaultGlobalMapRequest();

// The collapse check box as it was left last time (one per program run).
bool& GlobalMapCollapseChecked();

// One entry of the dialog's "Mapping Target:" list.
struct GlobalMapTarget {
    String label;    // "(model's UV coordinates)" or the layer's name
    int32_t target;  // kModelUVTarget or a layer index
};
// The list: the model's own coordinates when the model has them, then the
// project's layers in the layer list's order.
std::vector<GlobalMapTarget> GlobalMapTargets();

// Whether Multi-GMG is offered: the model is hierarchical with more than one
// node.
bool MultiGMGAvailable();

// The name of the number-th Multi-GMG output (number from 1): the chosen
// file's folder and extension kept, its base name followed by the number in
// two or more digits.
String MultiGMGFileName(const String& chosen, uint32_t number);
// Every name a Multi-GMG run with the chosen file writes, one per sub-object
// with faces, in the order they are written; empty without a hierarchy.
std::vector<String> MultiGMGFileNames(const String& chosen);

// A whole number of at least 1, surrounding blanks allowed; false for
// anything else (signs, fractions, overflow, empty text).
bool ParseOutputDimension(const char* text, uint32_t& value);

// The field the dialog returns the focus to after a failed check.
enum class GlobalMapField { kNone, kWidth, kHeight, kTarget, kFile };

struct GlobalMapCheck {
    GlobalMapField field = GlobalMapField::kNone;  // kNone: all checks passed
    uint16_t caption = 0;                          // string-table IDs
    uint16_t message = 0;
    bool Passed() const { return field == GlobalMapField::kNone; }
};

// The dialog's checks on OK, in order: dimensions, target, file name. On
// success width and height hold the parsed values.
GlobalMapCheck CheckGlobalMapDialog(const char* widthText, const char* heightText, bool targetSelected,
                                    const char* fileName, uint32_t& width, uint32_t& height);
// The same, showing the failed check's message (error icon); true when all
// passed.
bool ValidateGlobalMapDialog(const char* widthText, const char* heightText, bool targetSelected,
                             const char* fileName, uint32_t& width, uint32_t& height, GlobalMapField& focus);

// The offscreen pixmap of the global map: its size must fit the renderer's
// viewport (kSizeTooLarge otherwise).
class GlobalMapPixmap : public GLPixmap {
  public:
    ~GlobalMapPixmap() override;
    void OnSize(uint32_t width, uint32_t height) override;
    void RenderPixmap() override;

    // Renders with extra hidden faces into the raster; with padding > 0 the
    // islands are grown by that many pixels afterwards.
    void RenderInto(const BitArray* extraHidden, uint32_t padding);

    UVRenderer renderer;
};

// The dialog's OK after the checks: renders, writes the file or files,
// collapses when asked. Every failure is reported once (caption "Global Map
// Generation") and leaves the project unchanged; the result is false and the
// dialog stays open. On success the request becomes the remembered settings
// and written (when given) receives the files written.
bool GenerateGlobalMap(const GlobalMapRequest& request, std::vector<String>* written = nullptr);
