/*
 * Carries out the layers panel's edits on the project and computes the numbers its controls and
 * the texture form show. The editing functions check their input first, then change the project,
 * tell the views where needed and set project.modified; a refused edit leaves the project as it
 * was. The drag functions form a chain: DragPosition gives an insertion position, DragTarget turns
 * it into a final index, and MoveLayerInfo takes such an index. The zoom and layout functions
 * depend on their arguments alone.
 */
#include "project/LayerPanelOps.h"

#include <cmath>
#include <cstdio>

#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/TextureImage.h"

namespace layerpanel {

int32_t DragPosition(DragHit hit, int32_t row, bool lowerHalf, int32_t rowCount) {
    switch (hit) {
        case DragHit::kRow:
            if (row < 0 || row >= rowCount) return -1;
            return row + (lowerHalf ? 1 : 0);
        case DragHit::kBelowRows:
            return rowCount;
        case DragHit::kNone:
            break;
    }
    return -1;
}

int32_t DragTarget(int32_t position, int32_t draggedRow) {
    if (position < 0 || draggedRow < 0) return -1;
    // Taking the dragged row out moves later positions down by one. Dragging row 1 to the lower
    // half of row 2 gives position 3 and target 2; positions 1 and 2 both mean its own place.
    if (position > draggedRow) --position;
    return position == draggedRow ? -1 : position;
}

bool MoveLayerInfo(Project& project, uint32_t from, uint32_t to) {
    const uint32_t count = project.layerInfos.Count();
    if (from >= count || to >= count || from == to) return false;
    // The pointer must be fetched before Delete closes the gap. Since to is an index in the
    // shortened list and at most count - 1, inserting at the very end is still valid.
    LayerInfo* moved = project.layerInfos[from];
    project.layerInfos.Delete(from, 1, 0);
    project.layerInfos.Insert(to, 1, &moved);
    // The display order is the blending order.
    Views().InvalidateLists(kListsAll, kNoLayerForLists);
    Views().RedrawAllViewports();
    project.modified = 1;
    return true;
}

bool ParseOpacityPercent(const char* text, int32_t& percent) {
    if (text == nullptr) return false;
    const char* p = text;
    while (*p == ' ') ++p;
    int32_t value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        // Checked at every digit, so value never exceeds 1009 and a long digit string cannot
        // overflow it. Leading zeros are accepted.
        if (value > 100) return false;
        ++p;
        ++digits;
    }
    while (*p == ' ') ++p;
    // percent is written only on success; empty text, or anything after the trailing spaces,
    // leaves it alone.
    if (digits == 0 || *p != '\0') return false;
    percent = value;
    return true;
}

int32_t OpacityPercent(float opacity) {
    if (!(opacity > 0.0f)) return 0;  // also NaN
    if (opacity >= 1.0f) return 100;
    return static_cast<int32_t>(std::lround(opacity * 100.0f));
}

bool SetLayerOpacity(Project& project, uint32_t layer, int32_t percent) {
    if (percent < 0 || percent > 100) return false;
    LayerInfo* info = project.FindLayerInfo(layer);
    if (info == nullptr) return false;
    const float opacity = static_cast<float>(percent) * 0.01f;
    // The same percentage always gives the same float, so an exact comparison is enough to keep a
    // repeated value from marking the project modified.
    if (opacity != info->opacity) {
        info->opacity = opacity;
        Views().InvalidateLayerTexture(layer);
        Views().RedrawAllViewports();
        project.modified = 1;
    }
    return true;
}

uint32_t EffectiveAlphaSource(const Project& project, uint32_t layer, uint32_t requested) {
    if (!project.IsLayer(layer)) return kAlphaNone;
    if (requested == kAlphaFromImage) {
        const TextureImage* texture = project.Layer(layer).texture;
        return texture != nullptr && texture->HasAlpha() ? kAlphaFromImage : kAlphaNone;
    }
    if (requested == kAlphaFile) {
        const LayerInfo* info = project.FindLayerInfo(layer);
        // Only an image that is present but has no raster falls back to none. With no image at all
        // "File:" stands, so it can be chosen before a file is.
        if (info != nullptr && info->alphaImage != nullptr && info->alphaImage->alphaRaster == nullptr)
            return kAlphaNone;
        return kAlphaFile;
    }
    return kAlphaNone;
}

AlphaSwitch SwitchAlphaSource(Project& project, uint32_t layer, uint32_t requested) {
    LayerInfo* info = project.FindLayerInfo(layer);
    if (info == nullptr) return AlphaSwitch::kUnchanged;
    const uint32_t source = EffectiveAlphaSource(project, layer, requested);
    if (source == info->alphaSource) return AlphaSwitch::kUnchanged;
    if (info->alphaSource == kAlphaFile && info->alphaImage != nullptr) {
        // The prompt comes before any change, so a cancel leaves the source and the image as they
        // were.
        if (!project.SaveImagePrompt(layer, LayerImage::kAlpha)) return AlphaSwitch::kCancelled;
        // Still modified after the prompt means the edits were not saved, so the image is dropped.
        // An unmodified one stays with the layer for a later return to "File:".
        if (info->alphaImage->IsModified()) info->SetAlphaImage(nullptr);
    }
    info->alphaSource = source;
    ProjectViews& views = Views();
    views.PanelRefreshRow(layer);
    views.NotifyTextureViewport(layer, kNotifyImage);
    views.InvalidateLayerTexture(layer);
    views.RedrawAllViewports();
    project.modified = 1;
    return AlphaSwitch::kChanged;
}

bool SoloLayer(Project& project, uint32_t layer) {
    if (!project.IsLayer(layer)) return false;
    // Collects the results of all the calls, so it stays 0 only when this layer was already the
    // sole visible one; the second loop then shows every layer.
    uint32_t changed = 0;
    for (uint32_t i = 0; i < project.NumLayers(); ++i)
        changed |= project.SetLayerFlags(i, kLayerHidden, i == layer ? 0u : kLayerHidden);
    if (changed == 0) {
        for (uint32_t i = 0; i < project.NumLayers(); ++i) project.SetLayerFlags(i, kLayerHidden, 0);
    }
    project.modified = 1;
    return true;
}

bool IsAcceptableLayerName(const String& name) {
    bool visible = false;
    // Read as unsigned so that UTF-8 bytes from 0x80 up are not taken for negative values and
    // refused as control characters.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name.CStr()); *p != 0; ++p) {
        if (*p < 0x20 || *p == 0x7F) return false;
        if (*p != ' ') visible = true;
    }
    return visible && name.StoredUnits() <= String::kMaxStoredUnits;
}

bool RenameLayer(Project& project, LayerInfo& info, const String& name) {
    if (!IsAcceptableLayerName(name)) return false;
    info.name = name;
    Views().NotifyAllOfKind(kModelViewportKind, kNotifyLayerList);
    project.modified = 1;
    return true;
}

namespace {
int32_t FloorLog2(uint32_t v) {
    // Counts the shifts needed to reach 1: 5 becomes 2, then 1, giving 2. Both 0 and 1 give 0.
    int32_t e = 0;
    while (v > 1) {
        v >>= 1;
        ++e;
    }
    return e;
}
}  // namespace

int32_t ZoomExponent(uint32_t numerator, uint32_t denominator) {
    // 1:8 gives 0 - 3 = -3; 3:1 gives 1, as 3 rounds down to 2.
    return FloorLog2(numerator) - FloorLog2(denominator);
}

void ZoomSpinRange(uint32_t minNumerator, uint32_t minDenominator, int32_t& lower, int32_t& upper) {
    upper = kMaxZoomExponent;
    lower = ZoomExponent(minNumerator, minDenominator);
    // A smallest zoom of 32:1 has exponent 5, above the maximum of 4, so both ends become 4.
    if (lower > upper) lower = upper;
}

void ZoomFromSpin(int32_t position, uint32_t& numerator, uint32_t& denominator) {
    // The limits keep the shifts below within 32 bits; position -2 gives 1:4.
    if (position > 30) position = 30;
    if (position < -30) position = -30;
    numerator = position >= 0 ? 1u << position : 1u;
    denominator = position >= 0 ? 1u : 1u << -position;
}

String ZoomLabel(uint32_t numerator, uint32_t denominator) {
    String label;
    label.printf("%u:%u", numerator, denominator);
    return label;
}

void LayoutStatusTexts(int32_t clientWidth, int32_t leftMargin, int32_t rightMargin, StatusRect out[3]) {
    // The 10 is the two 5-pixel gaps between the three texts.
    int32_t total = clientWidth - leftMargin - rightMargin - 10;
    if (total < 0) total = 0;
    const int32_t third = total / 3;
    out[0].left = leftMargin;
    out[0].width = third;
    out[1].left = out[0].left + third + 5;
    // The middle text takes what the division leaves over: a total of 100 gives 33, 34 and 33.
    out[1].width = total - 2 * third;
    out[2].left = out[1].left + out[1].width + 5;
    out[2].width = third;
}

}  // namespace layerpanel
