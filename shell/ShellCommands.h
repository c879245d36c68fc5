#pragma once

// The main frame's command IDs, its two menus as data (no project, project)
// and the enabling rule of every frame command. Pure: the frame builds its
// menus and actions from these tables and asks ShellCommandUI whenever a
// menu opens and on its idle timer.

#include <cstdint>
#include <vector>

namespace cmd {
// File
constexpr uint32_t kNewProject = 57600;
constexpr uint32_t kOpenProject = 57601;
constexpr uint32_t kCloseProject = 57602;
constexpr uint32_t kSaveProject = 57603;
constexpr uint32_t kSaveProjectAs = 57604;
constexpr uint32_t kSaveProjectCopy = 57611;
constexpr uint32_t kRecentFile1 = 57616;  // the four entries take 57616-57619
constexpr uint32_t kExit = 57665;
constexpr uint32_t kOpenImage = 32771;
constexpr uint32_t kSaveAlpha = 32814;
constexpr uint32_t kSaveAlphaAs = 32815;
constexpr uint32_t kRevertAlpha = 32816;
constexpr uint32_t kImportModel = 32772;
constexpr uint32_t kExportModel = 32774;
// Edit
constexpr uint32_t kUndo = 57643;
constexpr uint32_t kRedo = 57644;
constexpr uint32_t kCut = 57635;
constexpr uint32_t kCopy = 57634;
constexpr uint32_t kPaste = 57637;
constexpr uint32_t kDelete = 57632;
constexpr uint32_t kPreferences = 32776;
// View
constexpr uint32_t kViewLayers = 32813;
constexpr uint32_t kViewToolPalette = 32793;
constexpr uint32_t kViewBrushOptions = 32812;
constexpr uint32_t kViewStatusBar = 59393;
// Select
constexpr uint32_t kSelectCPTitle = 32777;
constexpr uint32_t kSelectAllCPs = 32778;
constexpr uint32_t kSelectNoCPs = 32779;
constexpr uint32_t kSelectInverseCPs = 32780;
constexpr uint32_t kSelectCPsByName = 32781;
constexpr uint32_t kSelectFacesTitle = 32782;
constexpr uint32_t kSelectAllFaces = 32783;
constexpr uint32_t kSelectNoFaces = 32784;
constexpr uint32_t kSelectInverseFaces = 32785;
constexpr uint32_t kAcquireFromTexture = 32786;
constexpr uint32_t kAcquireFromLayer0 = 40960;  // 40960-40975
// Action
constexpr uint32_t kGenerateGlobalMap = 32787;
constexpr uint32_t kCreatePatchwork = 32811;
constexpr uint32_t kRenameCP = 32788;
constexpr uint32_t kResetCPNaming = 32804;
constexpr uint32_t kReloadTextures = 32803;
constexpr uint32_t kZap = 32801;
// Window
constexpr uint32_t kNewModelWindow = 32789;
constexpr uint32_t kCascade = 57650;
constexpr uint32_t kTileHorizontally = 57651;
constexpr uint32_t kTileVertically = 57652;
constexpr uint32_t kCloseAll = 32790;
constexpr uint32_t kNextPane = 57680;
constexpr uint32_t kPreviousPane = 57681;
// Help
constexpr uint32_t kHelpContents = 32805;
constexpr uint32_t kHelpIndex = 57666;
constexpr uint32_t kMakerHome = 32806;
constexpr uint32_t kProductHome = 32807;
constexpr uint32_t kProductUpdates = 32808;
constexpr uint32_t kLinkInfo = 32809;
constexpr uint32_t kOpenGLInfo = 32800;
constexpr uint32_t kAbout = 57664;
// Render menu of a model window
constexpr uint32_t kPerspective = 32794;
constexpr uint32_t kOrthographic = 32795;
constexpr uint32_t kShaded = 32796;
constexpr uint32_t kWireframe = 32797;
constexpr uint32_t kShadedWireframe = 32798;
constexpr uint32_t kWireframeMove = 32799;
}  // namespace cmd

constexpr uint32_t kRecentFileCount = 4;

// Menu resources.
constexpr uint16_t kNoProjectMenu = 128;
constexpr uint16_t kProjectMenu = 129;
constexpr uint16_t kRenderMenu = 135;

// One menu item: a command (id != 0, no children), a pop-up (children) or a
// separator (id 0, no text).
struct MenuItemDef {
    uint32_t id = 0;
    const char* text = nullptr;
    std::vector<MenuItemDef> items;

    bool IsSeparator() const { return id == 0 && text == nullptr; }
    bool IsPopup() const { return !items.empty(); }
};

// The top-level pop-ups of a menu resource (128, 129 or 135).
const std::vector<MenuItemDef>& MenuResource(uint16_t id);

// Every command of a menu resource, depth first.
std::vector<uint32_t> MenuCommands(uint16_t id);

// What the enabling rules look at.
struct ShellState {
    bool project = false;  // a project document is open
    bool model = false;    // the project has a model
    uint32_t layers = 0;   // the project's layer count
    bool canUndo = false;
    bool canRedo = false;
    uint32_t recentEntries = 0;
    uint32_t childWindows = 0;  // open model and texture windows
    bool toolPaletteShown = false;
    bool brushOptionsShown = false;
    bool statusBarShown = false;
    bool layersPanelShown = false;
    bool zapReady = false;  // a live link waits and there is something to send
    // Bit i: the face command 0x9210 + i is enabled (Select All, None,
    // Inverse, Acquire), as the command layer reports.
    uint8_t faceCommands = 0;
    // The active texture window shows an alpha mask; the image that holds it
    // is modified; it is modified and has a file to revert to.
    bool maskShown = false;
    bool maskModified = false;
    bool maskRevertible = false;
    // Bit i: the control-point command 0x9200 + i is enabled (Select All,
    // None, Inverse, By Name).
    uint8_t cpCommands = 0;
    // The active viewport's side has exactly one selected control point.
    bool oneCPSelected = false;
};

// The face command a Select menu item runs (0x9210-0x9213 for 32783-32786),
// 0 for other IDs; and the argument of an "Ac&quire from" entry (40960 + i
// acquires from layer i: argument i + 1), 0 for other IDs.
uint32_t SelectMenuFaceCommand(uint32_t id);
// The control-point command a Select menu item runs (0x9200-0x9203 for
// 32778-32781), 0 for other IDs.
uint32_t SelectMenuCPCommand(uint32_t id);
uint32_t AcquireFromLayerArgument(uint32_t id);
// The most layers the "Ac&quire from" sub-menu lists.
constexpr uint32_t kAcquireMenuMaxLayers = 16;

struct CommandUI {
    bool known = false;  // a frame command; other IDs go to the command layer
    bool enabled = false;
    bool checked = false;
    bool operator==(const CommandUI&) const = default;
};

// The update rule of a frame command.
CommandUI ShellCommandUI(uint32_t id, const ShellState& state);
