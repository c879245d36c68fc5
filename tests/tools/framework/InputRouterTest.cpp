// The input routing of a display window, step by step, with a fake
// viewport, recording tools and a key state the test sets.

#include "ToolFixtures.h"
#include "render/ModelViewport.h"
#include "tools/CameraTools.h"
#include "tools/Commands.h"

namespace {

using namespace tooltest;

// A window with its own tool manager holding recording tools under the
// truck, rotate and a left-button tool's IDs.
class InputRouterTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        left = new RecordingTool("left", log);
        truck = new RecordingTool("truck", log);
        rotate = new RecordingTool("rotate", log);
        tools.AddTool(kToolPan, left);
        tools.AddTool(kToolTruck, truck);
        tools.AddTool(kToolRotate, rotate);
        tools.SetCurrentTool(left);
        log.clear();
    }
    void TearDown() override {
        router.Destroy();
        ToolTest::TearDown();
    }

    Log log;
    ToolManager tools;
    RecordingTool* left = nullptr;
    RecordingTool* truck = nullptr;
    RecordingTool* rotate = nullptr;
    FakeViewport viewport{kModelViewportKind};
    FakePlatform platform;
    FakeKeys keys;
    InputRouter router{&viewport, platform, &keys, true, &tools};
};

TEST_F(InputRouterTest, ADragReachesTheToolWithEventAndLiveModifiers) {
    ASSERT_TRUE(router.Create(120, 80));
    EXPECT_EQ(viewport.width, 120);
    EXPECT_EQ(ViewportList(kModelViewportKind).size(), 1u);
    router.Move({1, 1}, 0);
    keys.state.alt = true;
    keys.state.capsLock = true;
    keys.state.shift = true;  // the live Shift does not count: the event's does
    router.ButtonDown(MouseButton::kLeft, {2, 3}, ModCtrl);
    EXPECT_TRUE(router.dragging);
    router.Move({4, 5}, ModCtrl | ModShift);
    keys.state = KeyState();
    router.ButtonUp(MouseButton::kLeft, {6, 7}, 0);
    EXPECT_FALSE(router.dragging);
    router.Move({8, 9}, 0);
    EXPECT_EQ(log, (Log{"left hover 1,1 m0", "left down 2,3 m14", "left drag 4,5 m15", "left up 6,7 m0",
                        "left hover 8,9 m0"}));
    EXPECT_EQ(InputRouter::CaptureOwner(), nullptr);
}

TEST_F(InputRouterTest, AnUnusableToolGetsNothingButThePressStillCaptures) {
    router.Create(50, 50);
    left->usable = false;
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    EXPECT_EQ(InputRouter::CaptureOwner(), &router);
    left->usable = true;  // usable from now on: still no drag without a press
    router.Move({2, 2}, 0);
    router.ButtonUp(MouseButton::kLeft, {3, 3}, 0);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(InputRouter::CaptureOwner(), nullptr);
    // Without a usable tool a move shows the arrow.
    left->usable = false;
    router.Move({2, 2}, 0);
    EXPECT_EQ(platform.cursors.back(), kCursorArrow);
}

TEST_F(InputRouterTest, APressInAnotherWindowIsIgnoredWhileOneHoldsTheCapture) {
    router.Create(50, 50);
    FakeViewport other(kTextureViewportKind);
    FakePlatform otherPlatform;
    InputRouter second(&other, otherPlatform, &keys, false, &tools);
    second.Create(50, 50);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    second.ButtonDown(MouseButton::kLeft, {2, 2}, 0);
    second.ButtonUp(MouseButton::kLeft, {2, 2}, 0);
    router.ButtonUp(MouseButton::kLeft, {3, 3}, 0);
    EXPECT_EQ(log, (Log{"left down 1,1 m0", "left up 3,3 m0"}));
}

TEST_F(InputRouterTest, RightClickDuringALeftDragCancelsWithoutStartingRotate) {
    router.Create(50, 50);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    router.Move({2, 2}, 0);
    router.ButtonDown(MouseButton::kRight, {2, 2}, 0);
    EXPECT_FALSE(router.dragging);
    router.Move({3, 3}, 0);  // no capture: a hover
    router.ButtonUp(MouseButton::kRight, {3, 3}, 0);
    router.ButtonUp(MouseButton::kLeft, {3, 3}, 0);
    EXPECT_EQ(log, (Log{"left down 1,1 m0", "left drag 2,2 m0", "left cancel", "left hover 3,3 m0"}));
    EXPECT_EQ(tools.CurrentTool(), left);
}

TEST_F(InputRouterTest, TemporaryToolsRunOneDragAndTheToolReturns) {
    router.Create(50, 50);
    router.ButtonDown(MouseButton::kMiddle, {1, 1}, 0);
    EXPECT_EQ(tools.CurrentTool(), truck);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);  // ignored while a temporary tool runs
    router.Move({1, 4}, 0);
    router.ButtonUp(MouseButton::kLeft, {1, 4}, 0);  // not the button that started it
    router.ButtonUp(MouseButton::kMiddle, {1, 5}, 0);
    EXPECT_EQ(tools.CurrentTool(), left);
    // The right button: rotate; cancelled by the capture's loss, then back.
    router.ButtonDown(MouseButton::kRight, {2, 2}, 0);
    router.CaptureLost();
    EXPECT_EQ(tools.CurrentTool(), left);
    // A temporary tool that cannot be used here does nothing.
    truck->usable = false;
    router.ButtonDown(MouseButton::kMiddle, {3, 3}, 0);
    EXPECT_EQ(InputRouter::CaptureOwner(), nullptr);
    EXPECT_EQ(log, (Log{"left off", "truck on", "truck down 1,1 m0", "truck drag 1,4 m0", "truck up 1,5 m0",
                        "truck off", "left on", "left off", "rotate on", "rotate down 2,2 m0",
                        "rotate cancel", "rotate off", "left on"}));
}

TEST_F(InputRouterTest, TextureWindowsHaveNoTemporaryTools) {
    FakeViewport texture(kTextureViewportKind);
    InputRouter textureRouter(&texture, platform, &keys, false, &tools);
    textureRouter.Create(50, 50);
    textureRouter.ButtonDown(MouseButton::kMiddle, {1, 1}, 0);
    textureRouter.ButtonDown(MouseButton::kRight, {1, 1}, 0);
    EXPECT_EQ(InputRouter::CaptureOwner(), nullptr);
    EXPECT_TRUE(log.empty());
}

TEST_F(InputRouterTest, CaptureLossCancelsTheDrag) {
    router.Create(50, 50);
    router.FocusChanged(true);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    EXPECT_FALSE(platform.polling);  // no poll during a drag
    router.CaptureLost();
    EXPECT_TRUE(platform.polling);
    router.ButtonUp(MouseButton::kLeft, {2, 2}, 0);  // too late: no capture
    EXPECT_EQ(log, (Log{"left down 1,1 m0", "left cancel"}));
}

TEST_F(InputRouterTest, ThePollReachesTheHoveringToolOnlyWhileFocusedAndOnAChange) {
    router.Create(50, 50);
    keys.state.ctrl = true;
    router.PollTick();  // not focused
    EXPECT_TRUE(log.empty());
    router.FocusChanged(true);
    EXPECT_TRUE(platform.polling);
    EXPECT_EQ(ActiveViewport(), &viewport);
    router.PollTick();
    router.PollTick();  // no change: nothing
    keys.state.ctrl = false;
    platform.cursorInside = false;
    router.PollTick();  // a change, but the cursor is outside: stored only
    platform.cursorInside = true;
    router.PollTick();
    keys.state.alt = true;
    platform.inActiveWindow = false;
    router.PollTick();
    platform.inActiveWindow = true;
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    keys.state.shift = true;
    router.PollTick();  // dragging: nothing
    router.ButtonUp(MouseButton::kLeft, {1, 1}, 0);
    router.FocusChanged(false);
    EXPECT_FALSE(platform.polling);
    EXPECT_EQ(ActiveViewport(), nullptr);
    keys.state = KeyState();
    router.PollTick();
    EXPECT_EQ(log, (Log{"left hover 5,6 m2", "left down 1,1 m4", "left up 1,1 m4"}));
}

TEST_F(InputRouterTest, DestroyingTheWindowMidDragCancelsAndLeavesTheRegistry) {
    router.Create(50, 50);
    router.FocusChanged(true);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    router.Destroy();
    EXPECT_EQ(log, (Log{"left down 1,1 m0", "left cancel"}));
    EXPECT_TRUE(ViewportList(kModelViewportKind).empty());
    EXPECT_EQ(ActiveViewport(), nullptr);
    EXPECT_EQ(InputRouter::CaptureOwner(), nullptr);
}

TEST_F(InputRouterTest, AToolChangedUnderTheDragEndsItsDrag) {
    router.Create(50, 50);
    router.ButtonDown(MouseButton::kLeft, {1, 1}, 0);
    tools.SetCurrentTool(truck);  // not through a command
    router.Move({2, 2}, 0);
    router.Move({3, 3}, 0);
    router.ButtonUp(MouseButton::kLeft, {3, 3}, 0);
    EXPECT_EQ(log, (Log{"left down 1,1 m0", "left off", "truck on", "left cancel", "truck hover 3,3 m0"}));
}

// Hot keys mid-drag on a real model viewport with the program's tools: the
// drag is cancelled (its change taken back) before the command runs, and the
// history keeps what it had.
class HotKeyMidDragTest : public ToolTest {};

TEST_F(HotKeyMidDragTest, CommandsAndToolChangesCancelTheDragFirst) {
    UseSquareModel();
    const uint32_t layer = AddLayer(rendertest::SolidImage(4, 4, {255, 0, 0}), "red");
    MakePlanar(layer, IdentityPlanar());
    ModelViewport view;
    FakePlatform platform;
    FakeKeys keys;
    InputRouter router(&view, platform, &keys, true);
    ASSERT_TRUE(router.Create(200, 200));
    view.ViewAll(false);
    view.SetCurrentLayer(layer, false);
    router.FocusChanged(true);
    ToolManager& tools = TheToolManager();
    Gizmo& gizmo = *TheProject().Layer(layer).gizmo;
    UndoManager& undo = TheUndoManager();

    // One entry in the history first.
    ExecuteCommand(kToolMoveGizmo);
    router.ButtonDown(MouseButton::kLeft, {100, 100}, 0);
    router.ButtonUp(MouseButton::kLeft, {110, 100}, 0);
    ASSERT_EQ(undo.GroupCount(), 1u);
    const Matrix3 afterMove = gizmo.xform;

    struct Case {
        uint32_t command;
        uint32_t toolAfter;  // the current tool after the command
    };
    const Case cases[] = {
        {kCmdFitToObject, kToolMoveGizmo},
        {kCmdViewAll, kToolMoveGizmo},
        {kCmdUndo, kToolMoveGizmo},
        {kToolPan, kToolPan},
    };
    for (const Case& c : cases) {
        ExecuteCommand(kToolMoveGizmo);
        undo.Clear();
        undo.Begin();
        gizmo.SetTransform(afterMove);
        undo.End(10773);
        router.ButtonDown(MouseButton::kLeft, {100, 100}, 0);
        router.Move({130, 90}, 0);
        ASSERT_FALSE(gizmo.xform == afterMove);
        ExecuteCommand(c.command);
        EXPECT_FALSE(router.dragging) << std::hex << c.command;
        EXPECT_FALSE(undo.IsRecording());
        EXPECT_EQ(view.moving, 0);
        EXPECT_EQ(tools.CurrentTool(), tools.FindTool(c.toolAfter));
        if (c.command == kCmdUndo) {
            // The cancelled drag left the gizmo at afterMove; Undo took the
            // earlier group back.
            EXPECT_EQ(undo.position, 0);
        } else if (c.command != kCmdFitToObject) {
            EXPECT_TRUE(gizmo.xform == afterMove);
            EXPECT_EQ(undo.position, 1);
        }
        // The rest of the drag goes nowhere.
        router.Move({140, 80}, 0);
        router.ButtonUp(MouseButton::kLeft, {140, 80}, 0);
        EXPECT_LE(undo.GroupCount(), 2u);
    }
}

}  // namespace
