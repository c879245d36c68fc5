/*
 * Checks how the shell decides which menu commands are known, enabled and ticked, and what its
 * menus contain. Each test fills a plain ShellState, changes one or two fields and asks
 * ShellCommandUI again, so the answers depend on the state passed in and no menu has to be open.
 * An id can be known yet disabled, which differs from an id the shell does not answer for at all.
 * The menu tests tie both sides together by asking about each id the project menu lists.
 */
#include "shell/ShellCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

// Value initialisation leaves each flag false and each count zero. The next three helpers build on
// one another, so a field set in one carries over into those after it.
ShellState NoProject() {
    return {};
}
ShellState EmptyProject() {
    ShellState s;
    s.project = true;
    return s;
}
ShellState WithModel() {
    ShellState s = EmptyProject();
    s.model = true;
    return s;
}
ShellState WithLayers() {
    ShellState s = WithModel();
    s.layers = 3;
    return s;
}

}  // namespace

TEST(ShellCommandsTest, EnablingFollowsProjectModelAndLayers) {
    struct Row {
        uint32_t id;
        bool noProject, project, model, layers;
    };
    // The four flags of a row stand for the states in the order the states array lists them, from
    // no project up to project, model and layers. A new column has to be added in the same place
    // in Row, states and expected.
    const Row rows[] = {
        {cmd::kNewProject, true, true, true, true},
        {cmd::kOpenProject, true, true, true, true},
        {cmd::kExit, true, true, true, true},
        {cmd::kSaveProject, true, true, true, true},
        {cmd::kCloseProject, false, true, true, true},
        {cmd::kImportModel, false, true, true, true},
        {cmd::kExportModel, false, false, true, true},
        {cmd::kNewModelWindow, false, false, true, true},
        {cmd::kGenerateGlobalMap, false, false, true, true},
        {cmd::kReloadTextures, false, false, false, true},
        {cmd::kCreatePatchwork, false, false, false, true},
        {cmd::kOpenGLInfo, true, true, true, true},
        {cmd::kAbout, true, true, true, true},
        {cmd::kHelpContents, true, true, true, true},
        {cmd::kViewToolPalette, true, true, true, true},
        {cmd::kViewLayers, false, true, true, true},
        // Never: no handler.
        {cmd::kCut, false, false, false, false},
        {cmd::kCopy, false, false, false, false},
        {cmd::kPaste, false, false, false, false},
        {cmd::kDelete, false, false, false, false},
        {cmd::kCloseAll, false, false, false, false},
        {cmd::kSelectCPTitle, false, false, false, false},
        {cmd::kOpenImage, false, true, true, true},
        // The alpha commands wait for a texture window showing a mask (below).
        {cmd::kSaveAlpha, false, false, false, false},
        {cmd::kSaveAlphaAs, false, false, false, false},
        {cmd::kRevertAlpha, false, false, false, false},
        // Rename needs one selected control point (below).
        {cmd::kRenameCP, false, false, false, false},
        {cmd::kResetCPNaming, false, false, false, true},
        // Zap waits for a live link (below); the link list is always there.
        {cmd::kZap, false, false, false, false},
        {cmd::kLinkInfo, true, true, true, true},
        {cmd::kPreferences, true, true, true, true},
    };
    const ShellState states[] = {NoProject(), EmptyProject(), WithModel(), WithLayers()};
    for (const Row& row : rows) {
        const bool expected[] = {row.noProject, row.project, row.model, row.layers};
        for (int i = 0; i < 4; ++i) {
            const CommandUI ui = ShellCommandUI(row.id, states[i]);
            // Commands that stay disabled in all four states must still be known, or they would
            // look like ids the shell leaves to others.
            EXPECT_TRUE(ui.known) << row.id;
            EXPECT_EQ(ui.enabled, expected[i]) << "command " << row.id << " in state " << i;
        }
    }
    ShellState ready = WithLayers();
    ready.zapReady = true;
    EXPECT_TRUE(ShellCommandUI(cmd::kZap, ready).enabled);
    // A live link alone is not enough: with zapReady still set, losing the project disables the
    // command again.
    ready.project = false;
    EXPECT_FALSE(ShellCommandUI(cmd::kZap, ready).enabled);
}

TEST(ShellCommandsTest, TheFaceItemsOfTheSelectMenuFollowTheirFaceCommands) {
    // The order matters: item i belongs to bit i of faceCommands and to face command 0x9210 + i.
    const uint32_t items[] = {cmd::kSelectAllFaces, cmd::kSelectNoFaces, cmd::kSelectInverseFaces,
                              cmd::kAcquireFromTexture};
    for (uint32_t i = 0; i < 4; ++i) {
        ShellState s = WithLayers();
        EXPECT_FALSE(ShellCommandUI(items[i], s).enabled) << items[i];
        // Setting the other three bits shows that an item listens to its own bit alone. For i = 1
        // the mask is 0x0D and the item stays disabled, then 0x02 enables it and the command is
        // 0x9211.
        s.faceCommands = static_cast<uint8_t>(0x0F & ~(1u << i));
        EXPECT_FALSE(ShellCommandUI(items[i], s).enabled) << items[i];
        s.faceCommands = static_cast<uint8_t>(1u << i);
        EXPECT_TRUE(ShellCommandUI(items[i], s).enabled) << items[i];
        EXPECT_EQ(SelectMenuFaceCommand(items[i]), 0x9210 + i);
    }
    EXPECT_EQ(SelectMenuFaceCommand(cmd::kSelectFacesTitle), 0u);
    // The sub-menu's layer entries: always enabled, layer i as argument i + 1.
    EXPECT_TRUE(ShellCommandUI(cmd::kAcquireFromLayer0 + 15, NoProject()).enabled);
    // The sub-menu has sixteen layer ids, offsets 0 to 15. Offset 16 is unknown even with layers
    // loaded, and its argument is 0, which no layer uses because arguments start at 1.
    EXPECT_FALSE(ShellCommandUI(cmd::kAcquireFromLayer0 + 16, WithLayers()).known);
    EXPECT_EQ(AcquireFromLayerArgument(cmd::kAcquireFromLayer0), 1u);
    EXPECT_EQ(AcquireFromLayerArgument(cmd::kAcquireFromLayer0 + 15), 16u);
    EXPECT_EQ(AcquireFromLayerArgument(cmd::kAcquireFromLayer0 + 16), 0u);
}

TEST(ShellCommandsTest, AlphaCommandsFollowTheActiveTextureWindowsMask) {
    struct Row {
        bool shown, modified, revertible;
        bool save, saveAs, revert;
    };
    // Each row adds one condition to the row before: a shown mask allows Save As, a modified one
    // also Save, a revertible one also Revert.
    const Row rows[] = {
        {false, false, false, false, false, false},
        {true, false, false, false, true, false},
        {true, true, false, true, true, false},
        {true, true, true, true, true, true},
    };
    for (const Row& row : rows) {
        ShellState s = WithLayers();
        s.maskShown = row.shown;
        s.maskModified = row.modified;
        s.maskRevertible = row.revertible;
        EXPECT_EQ(ShellCommandUI(cmd::kSaveAlpha, s).enabled, row.save);
        EXPECT_EQ(ShellCommandUI(cmd::kSaveAlphaAs, s).enabled, row.saveAs);
        EXPECT_EQ(ShellCommandUI(cmd::kRevertAlpha, s).enabled, row.revert);
        // The mask flags stay as they were, so from the second row on it is the missing project
        // that disables Save As.
        s.project = false;
        EXPECT_FALSE(ShellCommandUI(cmd::kSaveAlphaAs, s).enabled);
    }
}

TEST(ShellCommandsTest, TheControlPointItemsFollowTheirCommandsAndTheSelection) {
    // Same scheme as the face items, on cpCommands and from 0x9200: the third item, i = 2, needs
    // bit 0x04 and maps to 0x9202.
    const uint32_t items[] = {cmd::kSelectAllCPs, cmd::kSelectNoCPs, cmd::kSelectInverseCPs,
                              cmd::kSelectCPsByName};
    for (uint32_t i = 0; i < 4; ++i) {
        ShellState s = WithLayers();
        EXPECT_FALSE(ShellCommandUI(items[i], s).enabled) << items[i];
        s.cpCommands = static_cast<uint8_t>(0x0F & ~(1u << i));
        EXPECT_FALSE(ShellCommandUI(items[i], s).enabled) << items[i];
        s.cpCommands = static_cast<uint8_t>(1u << i);
        EXPECT_TRUE(ShellCommandUI(items[i], s).enabled) << items[i];
        EXPECT_EQ(SelectMenuCPCommand(items[i]), 0x9200 + i);
    }
    EXPECT_EQ(SelectMenuCPCommand(cmd::kSelectCPTitle), 0u);
    // Face items have their own mapping, so here they give 0, just like the sub-menu's title.
    EXPECT_EQ(SelectMenuCPCommand(cmd::kSelectAllFaces), 0u);
    ShellState s = WithLayers();
    s.oneCPSelected = true;
    EXPECT_TRUE(ShellCommandUI(cmd::kRenameCP, s).enabled);
    s.project = false;
    EXPECT_FALSE(ShellCommandUI(cmd::kRenameCP, s).enabled);
}

TEST(ShellCommandsTest, UndoRedoRecentAndWindowArrangementFollowTheirState) {
    ShellState s = EmptyProject();
    EXPECT_FALSE(ShellCommandUI(cmd::kUndo, s).enabled);
    s.canUndo = true;
    EXPECT_TRUE(ShellCommandUI(cmd::kUndo, s).enabled);
    EXPECT_FALSE(ShellCommandUI(cmd::kRedo, s).enabled);
    s.canRedo = true;
    EXPECT_TRUE(ShellCommandUI(cmd::kRedo, s).enabled);

    // Two entries enable offsets 0 and 1. Offset 2 is past the list and disabled, while offset 4
    // is not a recent-file id at all.
    s.recentEntries = 2;
    EXPECT_TRUE(ShellCommandUI(cmd::kRecentFile1, s).enabled);
    EXPECT_TRUE(ShellCommandUI(cmd::kRecentFile1 + 1, s).enabled);
    EXPECT_FALSE(ShellCommandUI(cmd::kRecentFile1 + 2, s).enabled);
    EXPECT_FALSE(ShellCommandUI(cmd::kRecentFile1 + 4, s).known);

    EXPECT_FALSE(ShellCommandUI(cmd::kCascade, s).enabled);
    // Arranging and switching panes needs at least one child window, and one is enough.
    s.childWindows = 1;
    EXPECT_TRUE(ShellCommandUI(cmd::kCascade, s).enabled);
    EXPECT_TRUE(ShellCommandUI(cmd::kNextPane, s).enabled);
}

TEST(ShellCommandsTest, ViewTogglesCarryTheirCheckMarks) {
    ShellState s;
    s.toolPaletteShown = true;
    // The last value is the check mark. Both palettes are enabled without a project, but only the
    // one whose flag is set is ticked.
    EXPECT_EQ(ShellCommandUI(cmd::kViewToolPalette, s), (CommandUI{true, true, true}));
    EXPECT_EQ(ShellCommandUI(cmd::kViewBrushOptions, s), (CommandUI{true, true, false}));
    s.statusBarShown = true;
    EXPECT_TRUE(ShellCommandUI(cmd::kViewStatusBar, s).checked);
}

TEST(ShellCommandsTest, ToolAndUnknownIdsAreLeftToTheCommandLayer) {
    // The state has everything loaded, so a false answer here comes from the id and not from a
    // missing project or model.
    for (uint32_t id : {0x9000u, 0x9120u, 0x9300u, 12345u}) {
        EXPECT_FALSE(ShellCommandUI(id, WithLayers()).known) << id;
    }
}

TEST(ShellCommandsTest, MenusHoldTheirCommandsOnce) {
    const std::vector<uint32_t> noProject = MenuCommands(kNoProjectMenu);
    const std::vector<uint32_t> project = MenuCommands(kProjectMenu);
    // Counting instead of searching lets the checks below tell a command listed twice from one
    // listed once.
    auto has = [](const std::vector<uint32_t>& v, uint32_t id) { return std::count(v.begin(), v.end(), id); };
    // Without a project: File, View and Help only.
    EXPECT_EQ(MenuResource(kNoProjectMenu).size(), 3u);
    EXPECT_EQ(has(noProject, cmd::kCloseProject), 0);
    EXPECT_EQ(has(noProject, cmd::kUndo), 0);
    EXPECT_EQ(has(noProject, cmd::kAbout), 1);
    EXPECT_EQ(MenuResource(kProjectMenu).size(), 7u);  // File Edit View Select Action Window Help
    for (uint32_t id : project) {
        EXPECT_EQ(has(project, id), 1) << id;
        // A menu entry that ShellCommandUI does not know would fail here, so a command added to
        // the project menu needs an answer there too.
        EXPECT_TRUE(ShellCommandUI(id, WithLayers()).known) << id;
    }
    EXPECT_EQ(has(project, cmd::kGenerateGlobalMap), 1);
    EXPECT_EQ(has(project, cmd::kAcquireFromTexture), 1);  // in its sub-menu
    // Comparing whole vectors fixes the order of the render menu as well as its contents.
    EXPECT_EQ(MenuCommands(kRenderMenu),
              (std::vector<uint32_t>{cmd::kPerspective, cmd::kOrthographic, cmd::kShaded, cmd::kWireframe,
                                     cmd::kShadedWireframe, cmd::kWireframeMove}));
}
