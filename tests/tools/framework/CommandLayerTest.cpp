// The viewport registry, the tool manager and the command table with its
// dispatch functions.

#include <set>

#include "ToolFixtures.h"
#include "mapping/Gizmo.h"
#include "mapping/ProjectionType.h"
#include "render/ModelViewport.h"
#include "tools/CameraTools.h"
#include "tools/Commands.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

// Checks how viewports, tools and commands act on each other through shared objects: the viewport
// registry, the tool manager, the undo manager and the project. Registering and activating
// viewports decides which commands are enabled and which tool becomes current by default. A
// command id leads through the table to its group, and the dispatch functions ask for its state
// and texts or execute it. Because this state is shared, the order of add, activate and remove
// calls matters within a test. The tests that register a local ModelViewport remove it before it
// goes out of scope.
class CommandLayerTest : public ToolTest {};

// The ids are plain numbers, so changing the value of a tool constant without changing this list
// makes the table checks fail.
const uint32_t kToolIds[] = {0x9000, 0x9001, 0x9002, 0x9003, 0x9004, 0x9010, 0x9011, 0x9012,
                             0x9013, 0x9020, 0x9021, 0x9022, 0x9030, 0x9031, 0x9150, 0x9151};

TEST_F(CommandLayerTest, TheTableHoldsEachCommandOnceWithItsGroup) {
    std::set<uint32_t> ids;
    for (uint32_t i = 0; i < kCommandTableSize; ++i) {
        uint32_t id = 0;
        CommandGroup* group = nullptr;
        ASSERT_TRUE(CommandTableEntry(i, id, group));
        // insert reports false for an id already in the set, so a duplicate table entry fails
        // here.
        EXPECT_TRUE(ids.insert(id).second) << std::hex << id;
        // Lookup by id must give the same group as reading the table by index.
        EXPECT_EQ(FindCommandGroup(id), group);
    }
    uint32_t id;
    CommandGroup* group;
    // Valid indexes end at kCommandTableSize - 1; the size itself is refused.
    EXPECT_FALSE(CommandTableEntry(kCommandTableSize, id, group));
    for (uint32_t tool : kToolIds) EXPECT_EQ(FindCommandGroup(tool), &TheToolManager()) << std::hex << tool;
    for (uint32_t cmd = 0x9120; cmd <= 0x9126; ++cmd) EXPECT_EQ(FindCommandGroup(cmd), &TheProjectCommands());
    EXPECT_EQ(FindCommandGroup(0x9110), &TheViewCommands());
    EXPECT_EQ(FindCommandGroup(0x9301), &TheUndoCommands());
    // Not in the table: ignored.
    for (uint32_t unknown : {0x9005u, 0x9FFFu, 0x8FFFu, 0x9112u}) {
        // 0x9005 lies between the tool ids 0x9004 and 0x9010, so being inside the numeric range
        // does not make an id a command.
        EXPECT_EQ(FindCommandGroup(unknown), nullptr);
        EXPECT_FALSE(ExecuteCommand(unknown));
    }
}

TEST_F(CommandLayerTest, ToolsAreEnabledWhileAnyViewportExists) {
    for (uint32_t tool : kToolIds) EXPECT_FALSE(IsCommandEnabled(tool)) << std::hex << tool;
    // One texture window enables every tool, also those inert in it.
    FakeViewport texture(kTextureViewportKind);
    ASSERT_TRUE(AddViewport(&texture));
    // An id for which the manager holds no tool passes whatever its enabled state.
    for (uint32_t tool : kToolIds) EXPECT_TRUE(IsCommandEnabled(tool) || !TheToolManager().FindTool(tool));
    Tool* rotate = TheToolManager().FindTool(kToolRotate);
    ASSERT_NE(rotate, nullptr);
    // CanUse is a separate question from the command being enabled: it asks about one particular
    // viewport.
    EXPECT_FALSE(rotate->CanUse(&texture));
    RemoveViewport(&texture);
    // The enabled state follows the registry, so removing the last viewport disables the tools
    // again.
    EXPECT_FALSE(IsCommandEnabled(kToolRotate));
}

TEST_F(CommandLayerTest, ExecutingAToolMakesItCurrentAndChecked) {
    ToolManager& tools = TheToolManager();
    // Tool commands are disabled while no viewport is registered, yet ExecuteCommand still runs
    // this one. A caller that wants the enabled state respected has to ask for it first.
    EXPECT_TRUE(ExecuteCommand(kToolZoom));  // chosen even with no viewport
    EXPECT_EQ(tools.CurrentTool(), tools.FindTool(kToolZoom));
    EXPECT_TRUE(IsCommandChecked(kToolZoom));
    ExecuteCommand(kToolPan);
    EXPECT_FALSE(IsCommandChecked(kToolZoom));
    EXPECT_TRUE(IsCommandChecked(kToolPan));
    // Switching also clears the old tool's own active flag, not just the manager's record of the
    // current tool.
    EXPECT_FALSE(tools.FindTool(kToolZoom)->active);
}

TEST_F(CommandLayerTest, SettingTheSameToolAgainTellsNobody) {
    Log log;
    // A manager separate from the shared one, so the log holds only what the calls below cause.
    ToolManager manager;
    auto* a = new RecordingTool("a", log);
    auto* b = new RecordingTool("b", log);
    manager.AddTool(1, a);
    manager.AddTool(2, b);
    manager.SetCurrentTool(a);
    manager.SetCurrentTool(a);
    manager.SetCurrentTool(b);
    manager.SetCurrentTool(nullptr);
    // The repeated call for a adds no entry. On a switch the old tool goes off before the new one
    // comes on, and setting null only turns the current tool off.
    EXPECT_EQ(log, (Log{"a on", "a off", "b on", "b off"}));
    EXPECT_EQ(manager.FindTool(2), b);
    EXPECT_EQ(manager.FindTool(3), nullptr);
}

TEST_F(CommandLayerTest, TextsOfTheUndefinedIdAndOfUnknownIds) {
    String text;
    // The undefined command is disabled but still has texts, so having a text says nothing about
    // being enabled.
    EXPECT_FALSE(IsCommandEnabled(kCmdUndefined));
    ASSERT_TRUE(CommandTooltip(kCmdUndefined, text));
    EXPECT_STREQ(text, "Undefined");
    ASSERT_TRUE(CommandStatusText(kCmdUndefined, 0, text));
    EXPECT_STREQ(text, "Undefined status text");
    // Outside the range the caller shows the prompt string.
    EXPECT_FALSE(CommandStatusText(0xE100, 0, text));
    EXPECT_FALSE(CommandTooltip(0xA000, text));
}

TEST_F(CommandLayerTest, StatusTextFollowsTheModifiersOfTheMoment) {
    struct Case {
        uint16_t mods;
        const char* text;
    };
    // Ctrl and Alt each name one axis. Together they give the unrestricted text again, and Shift
    // makes no difference.
    const Case cases[] = {
        {0, "Pan the camera"},
        {ModCtrl, "Pan the camera horizontally"},
        {ModAlt, "Pan the camera vertically"},
        {ModCtrl | ModAlt, "Pan the camera"},
        {ModShift | ModCtrl, "Pan the camera horizontally"},
    };
    for (const Case& c : cases) {
        String text;
        ASSERT_TRUE(CommandStatusText(kToolPan, c.mods, text));
        EXPECT_STREQ(text, c.text) << c.mods;
    }
    String name;
    ASSERT_TRUE(CommandTooltip(kToolMoveGizmo, name));
    EXPECT_STREQ(name, "Move Gizmo");
    // The zoom tool's text depends on the active viewport's kind.
    String zoom;
    CommandStatusText(kToolZoom, 0, zoom);
    EXPECT_STREQ(zoom, "Zoom in or out");
    FakeViewport texture(kTextureViewportKind);
    AddViewport(&texture);
    SetActiveViewport(&texture, true);
    // The tool is the same as above; the active texture viewport now selects the image texts, and
    // Alt reverses the direction.
    CommandStatusText(kToolZoom, ModAlt, zoom);
    EXPECT_STREQ(zoom, "Zoom the image out");
    CommandStatusText(kToolZoom, 0, zoom);
    EXPECT_STREQ(zoom, "Zoom the image in");
}

TEST_F(CommandLayerTest, LongTextsAreCutWithoutSplittingACharacter) {
    // With the two-byte character the text is 80 bytes long and the limit is 79. Cutting at 79
    // would keep only the first byte of that character, so all of it goes and 78 bytes remain.
    std::string longText(78, 'a');
    longText += "\xC3\xA9";  // two bytes straddling the limit
    const String cut = LimitText(String(longText.c_str()), kMaxTooltipLength);
    EXPECT_EQ(cut.Length(), 78u);
    EXPECT_EQ(LimitText(String("short"), kMaxTooltipLength), "short");
    // A text of exactly the limit is kept whole.
    const String exact = LimitText(String(std::string(79, 'b').c_str()), kMaxTooltipLength);
    EXPECT_EQ(exact.Length(), 79u);
}

TEST_F(CommandLayerTest, TheRegistryActivatesOnceAndForgetsRemovedViewports) {
    Log log;
    // Both viewports write to one log, so the order of calls across them is checked as well.
    FakeViewport a(kModelViewportKind, &log), b(kModelViewportKind, &log);
    ASSERT_TRUE(AddViewport(&a));
    ASSERT_TRUE(AddViewport(&b));
    SetActiveViewport(&a, true);
    SetActiveViewport(&a, true);   // again: nothing
    SetActiveViewport(&b, false);  // not the active one: nothing
    EXPECT_EQ(ActiveViewport(), &a);
    SetActiveViewport(&b, true);  // b takes over without a's deactivation
    // Deactivating the active viewport leaves none active; the earlier one does not come back.
    SetActiveViewport(&b, false);
    EXPECT_EQ(ActiveViewport(), nullptr);
    SetActiveViewport(&a, true);
    RemoveViewport(&a);  // leaves without being told of deactivation
    EXPECT_EQ(ActiveViewport(), nullptr);
    // In order: both are added, a is activated, b is activated, b is deactivated, a is activated
    // again, and a is removed. The two calls marked as doing nothing leave no entry.
    EXPECT_EQ(log, (Log{"Create", "Create", "Activate", "Activate", "Deactivate", "Activate", "Destroy"}));
    EXPECT_EQ(ViewportList(kModelViewportKind), (std::vector<Viewport*>{&b}));
    // An unknown kind gives an empty list.
    EXPECT_TRUE(ViewportList(7).empty());

    // A viewport whose Create fails does not stay in its list.
    FakeViewport failing(kTextureViewportKind);
    failing.createResult = false;
    EXPECT_FALSE(AddViewport(&failing));
    EXPECT_TRUE(ViewportList(kTextureViewportKind).empty());
}

TEST_F(CommandLayerTest, NotificationsReachTheWindowOnlyWhenTheViewportLeavesThem) {
    struct Host : ViewportHost {
        void InvalidateHost() override { ++invalidations; }
        bool HandleNotify(uint32_t code, uintptr_t argument) override {
            // Packs the code and its argument into one number, so 406 below means code 4 with
            // argument 6.
            codes.push_back(code * 100 + static_cast<uint32_t>(argument));
            return true;
        }
        int invalidations = 0;
        std::vector<uint32_t> codes;
    } host;
    FakeViewport v(kModelViewportKind);
    v.host = &host;
    v.handledCode = kNotifyScrollOrigin;
    // Both notifications return true, so only the host's list shows which of them got past the
    // viewport.
    EXPECT_TRUE(NotifyViewport(&v, kNotifyScrollOrigin, 3));  // the viewport keeps it
    EXPECT_TRUE(NotifyViewport(&v, kNotifyCamera, 6));
    EXPECT_EQ(host.codes, (std::vector<uint32_t>{406}));
    // InvalidateAllOfKind goes through the registry, so the viewport has to be added first;
    // NotifyViewport worked without that. The call for the texture kind must leave the count at 1.
    AddViewport(&v);
    InvalidateAllOfKind(kModelViewportKind);
    InvalidateAllOfKind(kTextureViewportKind);
    EXPECT_EQ(host.invalidations, 1);
    v.host = nullptr;
    // Neither the viewport nor a host takes the code now, so the result is false.
    EXPECT_FALSE(NotifyViewport(&v, kNotifyCamera, 6));
}

TEST_F(CommandLayerTest, UsableWithLayerWantsALayerOnlyInModelViewports) {
    UseSquareModel();
    const uint32_t layer = AddLayer(rendertest::SolidImage(4, 4, {0, 255, 0}), "green");
    ModelViewport model;
    TextureViewport texture(LayerObserver::kNoLayer);
    EXPECT_FALSE(UsableWithLayer(nullptr));
    // The texture viewport is usable although it was created without a layer.
    EXPECT_TRUE(UsableWithLayer(&texture));
    EXPECT_FALSE(UsableWithLayer(&model));
    model.SetCurrentLayer(layer, false);
    EXPECT_TRUE(UsableWithLayer(&model));
    TheProject().DeleteLayer(layer);
    // Deleting the layer changes the answer without another call to SetCurrentLayer.
    EXPECT_FALSE(UsableWithLayer(&model));
}

TEST_F(CommandLayerTest, TheFirstActivatedViewportChoosesTheDefaultTool) {
    ToolManager& tools = TheToolManager();
    FakeViewport texture(kTextureViewportKind), model(kModelViewportKind);
    AddViewport(&texture);
    AddViewport(&model);
    SetActiveViewport(&texture, true);
    // With no current tool, activating a texture viewport chooses pan and activating a model
    // viewport chooses rotate.
    EXPECT_EQ(tools.CurrentTool(), tools.FindTool(kToolPan));
    SetActiveViewport(&model, true);  // later activations keep it
    EXPECT_EQ(tools.CurrentTool(), tools.FindTool(kToolPan));
    tools.SetCurrentTool(nullptr);
    // The model viewport is already active, and activating it again would do nothing. It is
    // deactivated first so that the next call can choose a default tool.
    SetActiveViewport(&model, false);
    SetActiveViewport(&model, true);
    EXPECT_EQ(tools.CurrentTool(), tools.FindTool(kToolRotate));
}

TEST_F(CommandLayerTest, UndoAndRedoFollowTheHistory) {
    UseSquareModel();
    const uint32_t layer = AddLayer(rendertest::SolidImage(4, 4, {255, 0, 0}), "red");
    // Building the model and adding the layer leave nothing to undo.
    EXPECT_FALSE(IsCommandEnabled(kCmdUndo));
    String text;
    CommandTooltip(kCmdUndo, text);
    EXPECT_STREQ(text, "Undo");
    Gizmo& gizmo = *TheProject().Layer(layer).gizmo;
    const Matrix3 before = gizmo.xform;
    UndoManager& undo = TheUndoManager();
    // The transform is changed between Begin and End so that it is recorded as one step, which a
    // single undo takes back.
    undo.Begin();
    gizmo.SetTransform(TransMatrix(Point3f(1, 0, 0)) * before);
    undo.End(10773);
    EXPECT_TRUE(IsCommandEnabled(kCmdUndo));
    CommandStatusText(kCmdUndo, 0, text);
    EXPECT_STREQ(text, "Undo the last action (Move Gizmo)");
    CommandTooltip(kCmdUndo, text);
    EXPECT_STREQ(text, "Undo Move Gizmo");
    ExecuteCommand(kCmdUndo);
    EXPECT_TRUE(gizmo.xform == before);
    EXPECT_TRUE(IsCommandEnabled(kCmdRedo));
    ExecuteCommand(kCmdRedo);
    EXPECT_FALSE(gizmo.xform == before);
    // Sent directly while disabled: the history checks for itself.
    ExecuteCommand(kCmdRedo);
    // One step was undone and redone, so the position is back at 1. The extra redo must not move
    // it past the end of the history.
    EXPECT_EQ(undo.position, 1);
}

TEST_F(CommandLayerTest, ViewCommandsNeedAnActiveModelViewportAndLeaveNoHistory) {
    UseSquareModel();
    EXPECT_FALSE(IsCommandEnabled(kCmdViewAll));
    ExecuteCommand(kCmdViewAll);  // a hot key with nothing active: nothing
    FakeViewport texture(kTextureViewportKind);
    AddViewport(&texture);
    SetActiveViewport(&texture, true);
    // An active viewport is not enough; it has to be a model viewport.
    EXPECT_FALSE(IsCommandEnabled(kCmdViewAllSelected));

    ModelViewport view;
    view.Resize(100, 100);
    AddViewport(&view);
    SetActiveViewport(&view, true);
    EXPECT_TRUE(IsCommandEnabled(kCmdViewAll));
    // Nothing selected: View All Selected keeps the camera.
    const Matrix3 start = view.camera;
    ExecuteCommand(kCmdViewAllSelected);
    // The camera still equals start here, so the change seen after the next command comes from
    // View All alone.
    EXPECT_TRUE(view.camera == start);
    ExecuteCommand(kCmdViewAll);
    EXPECT_FALSE(view.camera == start);
    // The square is framed: its centre on the view axis.
    const Point3f centre = view.camera.XformPt(Point3f(0.5f, 0.5f, 0));
    EXPECT_NEAR(centre.x, 0, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);
    // The camera looks along negative z, so a point in front of it has a negative z.
    EXPECT_LT(centre.z, 0);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    EXPECT_FALSE(TheUndoManager().IsRecording());
    RemoveViewport(&view);
}

TEST_F(CommandLayerTest, GizmoCommandsActOnTheActiveLayer) {
    UseSquareModel();
    const uint32_t layer = AddLayer(rendertest::SolidImage(4, 4, {255, 0, 0}), "red");
    // No active layer: all disabled, a hot key does nothing.
    EXPECT_FALSE(IsCommandEnabled(kCmdSphericalProjection));
    ExecuteCommand(kCmdSphericalProjection);
    Gizmo& gizmo = *TheProject().Layer(layer).gizmo;
    // The command sent without an active layer must not have changed the type, or the later check
    // for Spherical would prove nothing.
    EXPECT_NE(gizmo.type, Spherical);

    ModelViewport view;
    view.Resize(100, 100);
    AddViewport(&view);
    // The commands find their layer through the active viewport, so the view needs both a current
    // layer and activation.
    view.SetCurrentLayer(layer, false);
    SetActiveViewport(&view, true);
    EXPECT_TRUE(IsCommandEnabled(kCmdSphericalProjection));
    EXPECT_FALSE(IsCommandEnabled(kCmdViewAlign));  // the model's own UVs: implicit
    EXPECT_FALSE(IsCommandEnabled(kCmdCustomUVProjection));
    ExecuteCommand(kCmdSphericalProjection);
    EXPECT_EQ(gizmo.type, Spherical);
    // The spherical projection is no longer implicit, so View Align becomes available.
    EXPECT_TRUE(IsCommandEnabled(kCmdViewAlign));
    EXPECT_TRUE(IsCommandChecked(kCmdSphericalProjection));
    EXPECT_FALSE(IsCommandChecked(kCmdPlanarProjection));
    String name;
    CommandTooltip(kCmdFitToObject, name);
    EXPECT_STREQ(name, "Fit to Object");
    const uint32_t group[] = {kCmdPlanarProjection, kCmdCylindricalProjection, kCmdSphericalProjection};
    // The result is the place of the checked command within the group; spherical is the third
    // entry, hence 2.
    EXPECT_EQ(TheProjectCommands().GetImageIndex(3, group, 0), 2);
    // The control-point actions work on the active layer too.
    EXPECT_TRUE(IsCommandEnabled(0x9100));
    RemoveViewport(&view);
}

}  // namespace
