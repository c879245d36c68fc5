/*
 * Looks for the first string in a project that is longer than its stored form allows, and words
 * the refusal for it. FindUnstorable walks the model path and then the layers in list order,
 * recording one hit in an Unstorable; UnstorableText turns that record into a sentence. The record
 * refers to its layer by index, so the message has to be built from the same project before its
 * layers change.
 */
#include "project/SaveCheck.h"

#include <string>

#include "app/AddedIds.h"
#include "kernel/DisplayText.h"
#include "kernel/MessageFormat.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/TextureImage.h"

namespace {

// The limit itself still fits: with 512 units allowed, 512 pass and 513 are too long.
bool TooLong(const String& text) {
    return text.StoredUnits() > String::kMaxStoredUnits;
}

// A layer without an info record gives an empty string, so a message can still be built for it.
std::string LayerName(const Project& project, uint32_t layer) {
    const LayerInfo* info = project.FindLayerInfo(layer);
    return info != nullptr ? EscapeForDisplay(info->name.CStr()) : std::string();
}

// The 1-based position of the layer's info in the layers list.
uint32_t Position(const Project& project, uint32_t layer) {
    // Null entries are skipped but still counted, so a layer found at index 2 is number 3 even if
    // index 0 is null.
    for (uint32_t i = 0; i < project.layerInfos.Count(); ++i)
        if (project.layerInfos[i] != nullptr && project.layerInfos[i]->layerIndex == layer) return i + 1;
    // A layer that no entry refers to falls back to its own index, counted from 1.
    return layer + 1;
}

}  // namespace

Unstorable FindUnstorable(const Project& project) {
    Unstorable found;
    auto check = [&found](Unstorable::Kind kind, uint32_t layer, uint32_t point, const String& text) {
        // The record counts as found once its kind is set, so later calls do nothing. The order of
        // the calls below is therefore the order of precedence.
        if (found || !TooLong(text)) return;
        found.kind = kind;
        found.layer = layer;
        found.point = point;
        found.text = text;
        found.units = text.StoredUnits();
    };
    if (project.HasModel()) check(Unstorable::kModelPath, LayerObserver::kNoLayer, 0, project.modelFileName);
    for (const LayerInfo* info : project.layerInfos) {
        // The index is tested before Layer() is called with it.
        if (info == nullptr || !project.IsLayer(info->layerIndex)) continue;
        const uint32_t layer = info->layerIndex;
        const LayerRecord& rec = project.Layer(layer);
        check(Unstorable::kLayerName, layer, 0, info->name);
        if (rec.texture != nullptr) check(Unstorable::kTexturePath, layer, 0, rec.texture->fileName);
        // An alpha image that is still attached while another alpha source is selected is not
        // checked.
        if (info->alphaSource == kAlphaFile && info->alphaImage != nullptr)
            check(Unstorable::kAlphaPath, layer, 0, info->alphaImage->fileName);
        if (rec.controlPoints != nullptr) {
            check(Unstorable::kPointBaseName, layer, 0, rec.controlPoints->baseName);
            for (uint32_t i = 0; i < rec.controlPoints->Count(); ++i)
                check(Unstorable::kPointName, layer, i, rec.controlPoints->At(i).name);
        }
        // Ends the walk at the first hit. If that was the model path, the first valid layer is
        // still visited, but its checks change nothing.
        if (found) break;
    }
    return found;
}

// Works in two steps: the switch makes a phrase that names the item, then the phrase goes into one
// of two sentences, isPath choosing between advice to move the file and advice to shorten the
// name.
String UnstorableText(const Project& project, const Unstorable& item) {
    std::string what;
    bool isPath = true;
    switch (item.kind) {
        case Unstorable::kNone:
            return String();
        case Unstorable::kModelPath:
            what = LoadProjectString(AddedIds::kInputModel, "the model this project uses").CStr();
            break;
        case Unstorable::kTexturePath:
            what = FormatMessageText(
                LoadProjectString(AddedIds::kInputTexture, "the texture of layer \"%1\"").CStr(),
                {LayerName(project, item.layer)});
            break;
        case Unstorable::kAlphaPath:
            what = FormatMessageText(
                LoadProjectString(AddedIds::kInputAlpha, "the alpha file of layer \"%1\"").CStr(),
                {LayerName(project, item.layer)});
            break;
        case Unstorable::kLayerName:
            isPath = false;
            // The layer is given by number because its name is the overlong text itself, which the
            // sentence below already prints in full.
            what = FormatMessageText(
                LoadProjectString(AddedIds::kLayerNameWhat, "the name of layer %1 in the layers list").CStr(),
                {Position(project, item.layer)});
            break;
        case Unstorable::kPointName:
            isPath = false;
            // Points are recorded from 0 and shown from 1, so index 0 reads as control point 1.
            what = FormatMessageText(
                LoadProjectString(AddedIds::kPointNameWhat, "the name of control point %1 of layer \"%2\"")
                    .CStr(),
                {item.point + 1, LayerName(project, item.layer)});
            break;
        case Unstorable::kPointBaseName:
            isPath = false;
            what = FormatMessageText(
                LoadProjectString(AddedIds::kPointBaseNameWhat, "the control-point base name of layer \"%1\"")
                    .CStr(),
                {LayerName(project, item.layer)});
            break;
    }
    const std::string text =
        isPath ? FormatMessageText(
                     LoadProjectString(
                         AddedIds::kPathTooLongToSave,
                         "The project cannot be saved because the path of %1 is %2 characters long, "
                         "and a project file holds at most 512. Move or rename the file to a shorter "
                         "path, then save again:\n\n%3")
                         .CStr(),
                     {what, item.units, EscapeForDisplay(item.text.CStr())})
               : FormatMessageText(
                     LoadProjectString(
                         AddedIds::kNameTooLongToSave,
                         "The project cannot be saved because %1 is %2 characters long, and a project "
                         "file holds at most 512. Give it a shorter name, then save again:\n\n%3")
                         .CStr(),
                     {what, item.units, EscapeForDisplay(item.text.CStr())});
    return String(text.c_str());
}
