/*
 * Holds the menus as nested tables and answers from a ShellState snapshot whether a command is
 * known, enabled and checked. MenuResource picks a table and MenuCommands flattens it to IDs.
 * ShellCommandUI judges one ID without reading the tables, so a frame command added to a menu also
 * needs a rule there. The functions at the end translate ID ranges by offset, so the constants in
 * those ranges must stay consecutive and in order.
 */
#include "shell/ShellCommands.h"

namespace {

using M = MenuItemDef;
// With id 0 and no text this satisfies IsSeparator, and without children it is no pop-up, so
// Collect skips it.
const M kSep{};

// Returned by value, so the project and no-project menus each own a copy of these items.
std::vector<M> HelpMenu() {
    return {{cmd::kHelpContents, "&Contents", {}},
            {cmd::kHelpIndex, "&Index", {}},
            kSep,
            {cmd::kMakerHome, "Tolvik &Home Page", {}},
            {cmd::kProductHome, "&Orvana Home Page", {}},
            {cmd::kProductUpdates, "Orvana &Updates", {}},
            kSep,
            {cmd::kLinkInfo, "Tolvik&Links...", {}},
            kSep,
            {cmd::kOpenGLInfo, "&OpenGL Info...", {}},
            {cmd::kAbout, "&About Orvana...", {}}};
}

// Built on the first call and then kept, so callers may hold the reference. The recent files
// appear as the single ID 57616; 57617 to 57619 are covered by ShellCommandUI's range test, but
// MenuCommands does not report them.
const std::vector<M>& NoProjectMenu() {
    static const std::vector<M> menu = {
        {0,
         "&File",
         {{cmd::kNewProject, "&New Project", {}},
          {cmd::kOpenProject, "&Open Project...", {}},
          kSep,
          {cmd::kRecentFile1, "Recent File", {}},
          kSep,
          {cmd::kExit, "E&xit", {}}}},
        {0,
         "&View",
         {{cmd::kViewToolPalette, "&Tool Palette", {}},
          {cmd::kViewBrushOptions, "&Brush Options", {}},
          {cmd::kViewStatusBar, "&Status Bar", {}}}},
        {0, "&Help", HelpMenu()},
    };
    return menu;
}

// The Select menu's two titles carry command IDs of their own, which lets ShellCommandUI keep them
// disabled. "Ac&quire from" has id 0 and is a pop-up only through its child: with an empty list
// IsPopup would be false and Collect would drop it.
const std::vector<M>& ProjectMenu() {
    static const std::vector<M> menu = {
        {0,
         "&File",
         {{cmd::kNewProject, "&New Project", {}},
          {cmd::kOpenProject, "&Open Project...", {}},
          {cmd::kCloseProject, "&Close Project", {}},
          {cmd::kSaveProject, "&Save Project", {}},
          {cmd::kSaveProjectAs, "Save Project &As...", {}},
          {cmd::kSaveProjectCopy, "Save Project Cop&y...", {}},
          kSep,
          {cmd::kOpenImage, "Open &Image...", {}},
          {cmd::kSaveAlpha, "Sa&ve Alpha Image", {}},
          {cmd::kSaveAlphaAs, "Save Alpha As...", {}},
          {cmd::kRevertAlpha, "&Revert Alpha", {}},
          kSep,
          {cmd::kImportModel, "Import &Model...", {}},
          {cmd::kExportModel, "&Export Model...", {}},
          kSep,
          {cmd::kRecentFile1, "Recent File", {}},
          kSep,
          {cmd::kExit, "E&xit", {}}}},
        {0,
         "&Edit",
         {{cmd::kUndo, "&Undo", {}},
          {cmd::kRedo, "&Redo", {}},
          kSep,
          {cmd::kCut, "Cu&t", {}},
          {cmd::kCopy, "&Copy", {}},
          {cmd::kPaste, "&Paste", {}},
          {cmd::kDelete, "&Delete", {}},
          kSep,
          {cmd::kPreferences, "Pre&ferences...", {}}}},
        {0,
         "&View",
         {{cmd::kViewLayers, "&Layers", {}},
          kSep,
          {cmd::kViewToolPalette, "&Tool Palette", {}},
          {cmd::kViewBrushOptions, "&Brush Options", {}},
          kSep,
          {cmd::kViewStatusBar, "&Status Bar", {}}}},
        {0,
         "&Select",
         {{cmd::kSelectCPTitle, "Control Points", {}},
          {cmd::kSelectAllCPs, "&All", {}},
          {cmd::kSelectNoCPs, "&None", {}},
          {cmd::kSelectInverseCPs, "&Inverse", {}},
          {cmd::kSelectCPsByName, "&By Name...", {}},
          kSep,
          {cmd::kSelectFacesTitle, "Faces", {}},
          {cmd::kSelectAllFaces, "A&ll", {}},
          {cmd::kSelectNoFaces, "N&one", {}},
          {cmd::kSelectInverseFaces, "In&verse", {}},
          {0, "Ac&quire from", {{cmd::kAcquireFromTexture, "&Texture...", {}}}}}},
        {0,
         "&Action",
         {{cmd::kGenerateGlobalMap, "&Generate Global Map...", {}},
          {cmd::kCreatePatchwork, "Create &Patchwork...", {}},
          kSep,
          {cmd::kRenameCP, "&Rename Control Point...", {}},
          {cmd::kResetCPNaming, "Reset Control Point &Naming...", {}},
          kSep,
          {cmd::kReloadTextures, "Reload All &Textures", {}},
          kSep,
          {cmd::kZap, "&Zap", {}}}},
        {0,
         "&Window",
         {{cmd::kNewModelWindow, "New &Model Window", {}},
          kSep,
          {cmd::kCascade, "&Cascade", {}},
          {cmd::kTileHorizontally, "Tile &Horizontally", {}},
          {cmd::kTileVertically, "Tile &Vertically", {}},
          {cmd::kCloseAll, "Close &All", {}}}},
        {0, "&Help", HelpMenu()},
    };
    return menu;
}

// The commands sit inside one top-level pop-up, so the result has the same shape as the frame
// menus. ShellCommandUI has no rule for these IDs and reports them as not known.
const std::vector<M>& RenderMenu() {
    static const std::vector<M> menu = {
        {0,
         "Render",
         {{cmd::kPerspective, "&Perspective", {}},
          {cmd::kOrthographic, "&Orthographic", {}},
          kSep,
          {cmd::kShaded, "&Shaded", {}},
          {cmd::kWireframe, "&Wireframe", {}},
          {cmd::kShadedWireframe, "S&haded + Wireframe", {}},
          kSep,
          {cmd::kWireframeMove, "Wireframe &Move", {}}}},
    };
    return menu;
}

// Children are tested before the ID, so a pop-up contributes what it contains and not an ID of its
// own. The recursion keeps menu order: the Render menu gives 32794 to 32799, its separators left
// out because their ID is 0.
void Collect(const std::vector<M>& items, std::vector<uint32_t>& out) {
    for (const M& item : items) {
        if (item.IsPopup()) {
            Collect(item.items, out);
        } else if (item.id != 0) {
            out.push_back(item.id);
        }
    }
}

}  // namespace

const std::vector<MenuItemDef>& MenuResource(uint16_t id) {
    switch (id) {
        case kProjectMenu:
            return ProjectMenu();
        case kRenderMenu:
            return RenderMenu();
        // 128 lands here too, as does an ID that names no menu, so the reference is valid for
        // every argument.
        default:
            return NoProjectMenu();
    }
}

std::vector<uint32_t> MenuCommands(uint16_t id) {
    std::vector<uint32_t> out;
    Collect(MenuResource(id), out);
    return out;
}

CommandUI ShellCommandUI(uint32_t id, const ShellState& s) {
    // Sets known in each result, so a disabled command still counts as a frame command; checked
    // stays false unless passed.
    auto rule = [](bool enabled, bool checked = false) { return CommandUI{true, enabled, checked}; };
    CommandUI ui;
    switch (id) {
        case cmd::kNewProject:
        case cmd::kOpenProject:
        case cmd::kExit:
        case cmd::kSaveProject:
        case cmd::kSaveProjectAs:
        case cmd::kSaveProjectCopy:
        case cmd::kHelpContents:
        case cmd::kHelpIndex:
        case cmd::kMakerHome:
        case cmd::kProductHome:
        case cmd::kProductUpdates:
        case cmd::kLinkInfo:
        case cmd::kOpenGLInfo:
        case cmd::kAbout:
        case cmd::kPreferences:
            ui = rule(true);
            break;
        case cmd::kCloseProject:
        case cmd::kOpenImage:
        case cmd::kImportModel:
            ui = rule(s.project);
            break;
        case cmd::kExportModel:
            ui = rule(s.project && s.model);
            break;
        case cmd::kUndo:
            ui = rule(s.canUndo);
            break;
        case cmd::kRedo:
            ui = rule(s.canRedo);
            break;
        // Known but disabled in every state. The two titles are captions inside the Select menu,
        // not actions.
        case cmd::kCut:
        case cmd::kCopy:
        case cmd::kPaste:
        case cmd::kDelete:
        case cmd::kCloseAll:
        case cmd::kSelectCPTitle:
        case cmd::kSelectFacesTitle:
            ui = rule(false);
            break;
        case cmd::kViewLayers:
            ui = rule(s.project, s.layersPanelShown);
            break;
        case cmd::kViewToolPalette:
            ui = rule(true, s.toolPaletteShown);
            break;
        case cmd::kViewBrushOptions:
            ui = rule(true, s.brushOptionsShown);
            break;
        case cmd::kViewStatusBar:
            ui = rule(true, s.statusBarShown);
            break;
        case cmd::kGenerateGlobalMap:
            ui = rule(s.project && s.model);
            break;
        case cmd::kCreatePatchwork:
            // A model and a layer: a project whose layers all tile still
            // gets to say why it has nothing to pack.
            ui = rule(s.project && s.model && s.layers > 0);
            break;
        case cmd::kReloadTextures:
        case cmd::kResetCPNaming:
            ui = rule(s.project && s.layers > 0);
            break;
        case cmd::kNewModelWindow:
            ui = rule(s.project && s.model);
            break;
        // kNextPane and kPreviousPane are in none of the menu tables but still get their enabling
        // here.
        case cmd::kCascade:
        case cmd::kTileHorizontally:
        case cmd::kTileVertically:
        case cmd::kNextPane:
        case cmd::kPreviousPane:
            ui = rule(s.childWindows > 0);
            break;
        // The ID's distance from the first one selects the bit: kAcquireFromTexture is 32786 -
        // 32783 = 3, so a faceCommands of 8 enables it and leaves the other three disabled.
        // Without a project the bits are ignored.
        case cmd::kSelectAllFaces:
        case cmd::kSelectNoFaces:
        case cmd::kSelectInverseFaces:
        case cmd::kAcquireFromTexture:
            // As the face commands 0x9210-0x9213 say.
            ui = rule(s.project && (s.faceCommands & (1u << (id - cmd::kSelectAllFaces))) != 0);
            break;
        // Bits count from kSelectAllCPs in the same way: a cpCommands of 5 enables All (bit 0) and
        // Inverse (bit 2).
        case cmd::kSelectAllCPs:
        case cmd::kSelectNoCPs:
        case cmd::kSelectInverseCPs:
        case cmd::kSelectCPsByName:
            // As the control-point commands 0x9200-0x9203 say.
            ui = rule(s.project && (s.cpCommands & (1u << (id - cmd::kSelectAllCPs))) != 0);
            break;
        case cmd::kRenameCP:
            ui = rule(s.project && s.oneCPSelected);
            break;
        case cmd::kSaveAlpha:
            ui = rule(s.project && s.maskModified);
            break;
        case cmd::kSaveAlphaAs:
            ui = rule(s.project && s.maskShown);
            break;
        case cmd::kRevertAlpha:
            ui = rule(s.project && s.maskRevertible);
            break;
        case cmd::kZap:
            ui = rule(s.project && s.zapReady);
            break;
        default:
            // With recentEntries at 2, 57616 and 57617 are enabled while 57618 and 57619 are known
            // but disabled. A count above 4 adds nothing, because the range test comes first.
            if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileCount) {
                ui = rule(id - cmd::kRecentFile1 < s.recentEntries);
            } else if (id >= cmd::kAcquireFromLayer0 && id < cmd::kAcquireFromLayer0 + 16) {
                ui = rule(true);
            } else {
                // known is still false here, the sign that no frame rule covers the ID.
                return ui;
            }
    }
    return ui;
}

// Both ranges run in the same order, so only the offset is carried over: 32785 becomes 0x9210 + 2
// = 0x9212.
uint32_t SelectMenuFaceCommand(uint32_t id) {
    if (id >= cmd::kSelectAllFaces && id <= cmd::kAcquireFromTexture)
        return 0x9210 + (id - cmd::kSelectAllFaces);
    return 0;
}

// 32781 lies 3 past kSelectAllCPs and gives 0x9203; the title 32777, just below the range, gives
// 0.
uint32_t SelectMenuCPCommand(uint32_t id) {
    if (id >= cmd::kSelectAllCPs && id <= cmd::kSelectCPsByName) return 0x9200 + (id - cmd::kSelectAllCPs);
    return 0;
}

// Arguments count from 1 so that layer 0 differs from the 0 returned for other IDs: 40960 gives 1,
// 40975 gives 16 and 40976 gives 0.
uint32_t AcquireFromLayerArgument(uint32_t id) {
    if (id >= cmd::kAcquireFromLayer0 && id < cmd::kAcquireFromLayer0 + kAcquireMenuMaxLayers)
        return id - cmd::kAcquireFromLayer0 + 1;
    return 0;
}
