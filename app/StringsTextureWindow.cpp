/*
 * Holds the texts of the texture windows and the layers panel as ID and text pairs. Some are
 * format strings, and their placeholders must match the call that fills them: the zoom label takes
 * two integers in the message style (%1!d!), while the size and memory texts go through printf. A
 * placeholder changed here needs the same change at that call.
 */
#include "app/AddedIds.h"
#include "kernel/StringTable.h"

// Texts of the texture windows and the layers panel.
extern const StringEntry kTextureWindowStrings[] = {
    {AddedIds::kLayersCaption, "Layers"},
    {AddedIds::kPanelNewTip, "New layer"},
    {AddedIds::kPanelDuplicateTip, "Duplicate layer"},
    {AddedIds::kPanelDeleteTip, "Delete layer"},
    {AddedIds::kPanelInfoGroup, "Layer Info"},
    {AddedIds::kPanelImageLabel, "Image:"},
    {AddedIds::kPanelAlphaLabel, "&Alpha:"},
    {AddedIds::kPanelAlphaNone, "None"},
    {AddedIds::kPanelAlphaFromImage, "From Image"},
    {AddedIds::kPanelAlphaFile, "File:"},
    {AddedIds::kPanelOpacityLabel, "Opacit&y:"},
    {AddedIds::kPanelMappingLabel, "Mapping:"},
    {AddedIds::kPanelUseControlPoints, "Use &Control Points"},
    {AddedIds::kPanelRelax, "&Relax"},
    {AddedIds::kPanelVisible, "Visible:"},
    {AddedIds::kPanelTilingLabel, "Tiling:"},
    {AddedIds::kPanelTileU, "&U"},
    {AddedIds::kPanelTileV, "&V"},
    {AddedIds::kPanelClickToSet, "(click to set)"},
    {AddedIds::kPanelDeleteCaption, "Delete Layer"},
    {AddedIds::kPanelDeleteQuestion,
     "Are you sure you want to delete the layer \"%s\"? This operation cannot be undone."},
    {AddedIds::kTextureZoomLabel, "%1!d!:%2!d!"},
    {AddedIds::kTextureSizeText, "size: %dx%d"},
    {AddedIds::kTextureMemoryText, "RAM: %dK"},
    {AddedIds::kPanelShowTextureTip, "Show the texture"},
    {AddedIds::kPanelShowAlphaTip, "Show the alpha mask"},
};
// Without extern this constant would be visible to this source file only, like the table above it.
extern const size_t kTextureWindowStringsCount =
    sizeof(kTextureWindowStrings) / sizeof(kTextureWindowStrings[0]);
