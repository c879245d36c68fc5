#pragma once

// String-table IDs of the program's texts that have no fixed number of their
// own. One header for all of them, in blocks by area, so that work on
// different areas never takes the same number. Every ID lies in
// 25600-26111, which no other text of the program uses.
//
// This header holds constants only (no Qt, no GL): any layer may include it.

#include <cstdint>

namespace AddedIds {

// Block bases; each block is 32 IDs unless its size says otherwise.
constexpr uint16_t kRenderBase = 25600;         // 25600-25631 renderer and global map
constexpr uint16_t kHardeningBase = 25632;      // 25632-25663 file and output checks
constexpr uint16_t kScaleBase = 25664;          // 25664-25695 large models
constexpr uint16_t kSpeedBase = 25696;          // 25696-25727 speed work
constexpr uint16_t kPatchworkBase = 25728;      // 25728-25791 patchwork maps (64)
constexpr uint16_t kLinkFormatsBase = 25792;    // 25792-25855 live links, Blender, glTF (64)
constexpr uint16_t kToolsBase = 25856;          // 25856-25887 tools and commands
constexpr uint16_t kShellBase = 25888;          // 25888-25919 application shell
constexpr uint16_t kTextureWindowBase = 25920;  // 25920-25951 texture windows, layers panel
constexpr uint16_t kChannelBase = 25952;        // 25952-25983 local channel, desktop
constexpr uint16_t kSelectionBase = 25984;      // 25984-26015 selection, control points
constexpr uint16_t kPaintBase = 26016;          // 26016-26047 alpha painting
constexpr uint16_t kPreferencesBase = 26048;    // 26048-26079 preferences, hot keys
constexpr uint16_t kSessionBase = 26080;        // 26080-26111 end-to-end findings
constexpr uint16_t kLastAddedId = 26111;

// Alpha painting.
constexpr uint16_t kPaintLevelLabel = kPaintBase + 0;     // "&Level:"
constexpr uint16_t kPaintOpacityLabel = kPaintBase + 1;   // "&Opacity:"
constexpr uint16_t kPaintUpdate3DLabel = kPaintBase + 2;  // "Live &3D Update"
constexpr uint16_t kPaintSpacingLabel = kPaintBase + 3;   // "&Spacing:"

// Renderer and global map generation.
constexpr uint16_t kGlobalMapCaption = kRenderBase + 0;  // "Global Map Generation"
constexpr uint16_t kNoResources = kRenderBase + 1;
constexpr uint16_t kOpenGLError = kRenderBase + 2;
constexpr uint16_t kTooLarge = kRenderBase + 3;
constexpr uint16_t kNotEnoughMemory = kRenderBase + 4;
constexpr uint16_t kInvalidDimensionsCaption = kRenderBase + 5;
constexpr uint16_t kInvalidDimensions = kRenderBase + 6;
constexpr uint16_t kNoTargetCaption = kRenderBase + 7;
constexpr uint16_t kNoTarget = kRenderBase + 8;
constexpr uint16_t kNoFileCaption = kRenderBase + 9;
constexpr uint16_t kNoFile = kRenderBase + 10;
constexpr uint16_t kMultiFileName = kRenderBase + 11;           // "%1%2!02d!"
constexpr uint16_t kModelUVTarget = kRenderBase + 12;           // "(model's UV coordinates)"
constexpr uint16_t kGlobalMapDialogCaption = kRenderBase + 13;  // "Generate Global Map"
constexpr uint16_t kNoCoordinates = kRenderBase + 14;
constexpr uint16_t kOpenGLInfoCaption = kRenderBase + 15;  // "OpenGL Info"
constexpr uint16_t kOpenGLInfoError = kRenderBase + 16;    // "*** error ***"

// File and output checks.
constexpr uint16_t kOutputIsInputCaption = kHardeningBase + 0;  // "Output Is an Input"
constexpr uint16_t kOutputIsInput = kHardeningBase + 1;         // "The file "%1" is %2 ("%3"). ..."
constexpr uint16_t kInputProjectFile = kHardeningBase + 2;      // "this project's own file"
constexpr uint16_t kInputModel = kHardeningBase + 3;            // "the model this project uses"
constexpr uint16_t kInputTexture = kHardeningBase + 4;          // "the texture of layer "%1""
constexpr uint16_t kInputAlpha = kHardeningBase + 5;            // "the alpha file of layer "%1""
constexpr uint16_t kPathTooLongToSave = kHardeningBase + 6;  // "... the path of %1 is %2 characters long ..."
constexpr uint16_t kNameTooLongToSave = kHardeningBase + 7;  // "... %1 is %2 characters long ..."
constexpr uint16_t kLayerNameWhat = kHardeningBase + 8;      // "the name of layer %1 in the layers list"
constexpr uint16_t kPointNameWhat = kHardeningBase + 9;      // "the name of control point %1 of layer "%2""
constexpr uint16_t kPointBaseNameWhat = kHardeningBase + 10;  // "the control-point base name of layer "%1""
constexpr uint16_t kEmptyFile = kHardeningBase + 11;          // "The file is empty."

// Patchwork maps.
constexpr uint16_t kPatchworkCaption = kPatchworkBase + 0;  // "Patchwork"
constexpr uint16_t kPatchworkTiling = kPatchworkBase + 1;
constexpr uint16_t kPatchworkInvalidSize = kPatchworkBase + 2;  // "... greater than %1!d!."
constexpr uint16_t kPatchworkNoFile = kPatchworkBase + 3;
constexpr uint16_t kPatchworkNoResources = kPatchworkBase + 4;
constexpr uint16_t kPatchworkOpenGLError = kPatchworkBase + 5;
constexpr uint16_t kPatchworkTooLarge = kPatchworkBase + 6;
constexpr uint16_t kPatchworkNoMemory = kPatchworkBase + 7;
constexpr uint16_t kPatchworkDialogCaption = kPatchworkBase + 8;  // "Generate Patchwork Map"
constexpr uint16_t kPatchworkLayoutCaption = kPatchworkBase + 9;  // "Patchwork Layout"
constexpr uint16_t kPatchworkNoLayers = kPatchworkBase + 10;
constexpr uint16_t kPatchworkTooSmall = kPatchworkBase + 11;
constexpr uint16_t kPatchworkLayerName = kPatchworkBase + 12;  // "Patchwork"
constexpr uint16_t kPatchworkNoModel = kPatchworkBase + 13;

// Live links (the lower half of kLinkFormatsBase; the upper half is glTF's).
constexpr uint16_t kLinkOutputCaption = kLinkFormatsBase + 0;  // dialog 189 "TolvikLink Output"
constexpr uint16_t kLinkOutputText = kLinkFormatsBase + 1;
constexpr uint16_t kLinkOutputLayers = kLinkFormatsBase + 2;
constexpr uint16_t kLinkOutputMap = kLinkFormatsBase + 3;
constexpr uint16_t kLinkStatusCaption = kLinkFormatsBase + 4;  // dialog 187 "TolvikLink Status"
constexpr uint16_t kLinkStatusLabel = kLinkFormatsBase + 5;
constexpr uint16_t kLinkStatusColumn = kLinkFormatsBase + 6;
constexpr uint16_t kLinkStatusClose = kLinkFormatsBase + 7;
constexpr uint16_t kLinkReplaceCaption = kLinkFormatsBase + 8;  // dialog 184 "TolvikLink"
constexpr uint16_t kLinkReplaceText = kLinkFormatsBase + 9;
constexpr uint16_t kLinkReplaceTerminate = kLinkFormatsBase + 10;
constexpr uint16_t kLinkReplacePreserve = kLinkFormatsBase + 11;

// Application shell.
constexpr uint16_t kShellReady = kShellBase + 0;                // "Ready"
constexpr uint16_t kShellCaps = kShellBase + 1;                 // "CAP"
constexpr uint16_t kShellNum = kShellBase + 2;                  // "NUM"
constexpr uint16_t kShellScrl = kShellBase + 3;                 // "SCRL"
constexpr uint16_t kShellToolsCaption = kShellBase + 4;         // "Tools"
constexpr uint16_t kShellBrushOptionsCaption = kShellBase + 5;  // "Brush Options"
constexpr uint16_t kShellNoProjectLabel = kShellBase + 6;       // "(none)"
constexpr uint16_t kShellAboutVersion = kShellBase + 7;         // "Version 1.5"
constexpr uint16_t kShellDefaultWebHost = kShellBase + 8;       // "https://tolvik.example"
constexpr uint16_t kShellViewports = kShellBase + 9;            // "&Viewports"
constexpr uint16_t kShellOffscreen = kShellBase + 10;           // "&Offscreen (GMG)"
constexpr uint16_t kShellClose = kShellBase + 12;               // "Close"

// Texture windows and the layers panel.
constexpr uint16_t kLayersCaption = kTextureWindowBase + 0;           // "Layers"
constexpr uint16_t kPanelNewTip = kTextureWindowBase + 1;             // "New layer"
constexpr uint16_t kPanelDuplicateTip = kTextureWindowBase + 2;       // "Duplicate layer"
constexpr uint16_t kPanelDeleteTip = kTextureWindowBase + 3;          // "Delete layer"
constexpr uint16_t kPanelInfoGroup = kTextureWindowBase + 4;          // "Layer Info"
constexpr uint16_t kPanelImageLabel = kTextureWindowBase + 5;         // "Image:"
constexpr uint16_t kPanelAlphaLabel = kTextureWindowBase + 6;         // "&Alpha:"
constexpr uint16_t kPanelAlphaNone = kTextureWindowBase + 7;          // "None"
constexpr uint16_t kPanelAlphaFromImage = kTextureWindowBase + 8;     // "From Image"
constexpr uint16_t kPanelAlphaFile = kTextureWindowBase + 9;          // "File:"
constexpr uint16_t kPanelOpacityLabel = kTextureWindowBase + 10;      // "Opacit&y:"
constexpr uint16_t kPanelMappingLabel = kTextureWindowBase + 11;      // "Mapping:"
constexpr uint16_t kPanelUseControlPoints = kTextureWindowBase + 12;  // "Use &Control Points"
constexpr uint16_t kPanelRelax = kTextureWindowBase + 13;             // "&Relax"
constexpr uint16_t kPanelVisible = kTextureWindowBase + 14;           // "Visible:"
constexpr uint16_t kPanelTilingLabel = kTextureWindowBase + 15;       // "Tiling:"
constexpr uint16_t kPanelTileU = kTextureWindowBase + 16;             // "&U"
constexpr uint16_t kPanelTileV = kTextureWindowBase + 17;             // "&V"
constexpr uint16_t kPanelClickToSet = kTextureWindowBase + 18;        // "(click to set)"
constexpr uint16_t kPanelDeleteCaption = kTextureWindowBase + 19;     // "Delete Layer"
constexpr uint16_t kPanelDeleteQuestion =
    kTextureWindowBase +
    20;  // "Are you sure you want to delete the layer \"%s\"? This operation cannot be undone."
constexpr uint16_t kTextureZoomLabel = kTextureWindowBase + 21;   // "%1!d!:%2!d!"
constexpr uint16_t kTextureSizeText = kTextureWindowBase + 22;    // "size: %dx%d"
constexpr uint16_t kTextureMemoryText = kTextureWindowBase + 23;  // "RAM: %dK"
// The Layer Info group's two buttons that show the layer's texture window.
constexpr uint16_t kPanelShowTextureTip = kTextureWindowBase + 28;  // "Show the texture"
constexpr uint16_t kPanelShowAlphaTip = kTextureWindowBase + 29;    // "Show the alpha mask"

// Model Windows preferences: big models drawn simplified while the view moves.
constexpr uint16_t kPrefSimplifyWhileMoving = kSpeedBase + 0;  // "Simplify While &Moving"

// Preferences dialog: the kilobyte field's validation messages.
constexpr uint16_t kPrefKilobytesNumber = kPreferencesBase + 0;  // "Please enter an unsigned integer."
constexpr uint16_t kPrefKilobytesRange =
    kPreferencesBase + 1;  // "Please enter an integer between 0 and 4194303."

// Face selection (+0..+15; control points take +16..+31).
constexpr uint16_t kAcquireCaption = kSelectionBase + 0;  // "Acquire Selection"
constexpr uint16_t kAcquireText = kSelectionBase + 1;     // "Acquire face selection from ... which texture?"
constexpr uint16_t kAcquireLabel = kSelectionBase + 2;    // "&Texture:"

// Control points (the upper half of kSelectionBase).
constexpr uint16_t kDualCreateCaption = kSelectionBase + 16;  // "Dual Create"
constexpr uint16_t kDualCreateOffTexture =
    kSelectionBase + 17;  // "The point you have chosen on the model ..."
constexpr uint16_t kDualCreateNoModelPoint =
    kSelectionBase + 18;                                    // "The point you have chosen on the texture ..."
constexpr uint16_t kRenameCPCaption = kSelectionBase + 19;  // "Rename Control Point"
constexpr uint16_t kRenameCPEmpty = kSelectionBase + 20;    // "You must enter a new name ..."
constexpr uint16_t kRenameCPInvalidCaption = kSelectionBase + 21;  // "Invalid Name"
constexpr uint16_t kRenameCPDuplicate = kSelectionBase + 22;       // "That control point name is already ..."
constexpr uint16_t kRenameCPDuplicateCaption = kSelectionBase + 23;  // "Duplicate Name"
constexpr uint16_t kSelectByNameCaption = kSelectionBase + 24;       // "Select By Name"
constexpr uint16_t kRestartNamingCaption = kSelectionBase + 25;      // "Restart Auto-Naming"
constexpr uint16_t kRestartNamingNoLayer = kSelectionBase + 26;      // "You must select a layer ..."
constexpr uint16_t kRestartNamingNoBase = kSelectionBase + 27;       // "You must specify a base name ..."

}  // namespace AddedIds
