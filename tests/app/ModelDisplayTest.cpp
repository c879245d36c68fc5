// The model display under a virtual X server: real Qt mouse events on its
// window drive the tools through the routing, real X key events (xdotool)
// reach the modifier poll, and a screenshot shows what was drawn.

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <chrono>
#include <functional>

#include "app/CModelDisplay.h"
#include "render/RenderFixtures.h"
#include "tools/Commands.h"
#include "tools/ToolManager.h"
#include "tools/ToolViews.h"

namespace {

// Creates the one application object of the process on the first call and returns the same one
// afterwards. It is never deleted, so it outlasts all the tests.
QApplication& App() {
    // QApplication keeps referring to argc and argv for as long as it lives, so they are static
    // and not locals of the call.
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        // Has to come before the constructor on the next line, not after it.
        CModelDisplay::PrepareApplication();
        return new QApplication(argc, argv);
    }();
    return *app;
}

// Processes events until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int ms = 2000) {
    // A condition that already holds returns at once, without handling a single event. The short
    // wait at the end of each round keeps the loop from using a full processor.
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(10);
    }
    return true;
}

// Puts a display and a line edit into one real window and loads a small model. Mouse events enter
// at the window, reach the display through Qt, and their effect is read from the current tool, the
// camera and the undo manager. Those are shared by the whole process, so SetUp and TearDown bring
// them back to a known state.
class ModelDisplayTest : public rendertest::RenderTest {
  protected:
    void SetUp() override {
        // No widget can be created before the application object exists.
        App();
        RenderTest::SetUp();
        SetProjectViews(&toolViews);
        // Otherwise a home camera kept from an earlier test could decide where this one starts.
        ModelViewport::ForgetHomeCamera();
        // A box, so that turns and moves show.
        const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 6, 5}}, {{4, 7, 6}},
                                            {{0, 4, 5}}, {{0, 5, 1}}, {{3, 2, 6}}, {{3, 6, 7}}};
        // Eight triangles close four of the six sides, those at z = 0, z = -1, y = 0 and y = 1.
        // The ends at x = 0 and x = 1 stay open.
        TriMesh* mesh = rendertest::MakeMesh(
            {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, -1}, {1, 1, -1}, {0, 1, -1}},
            faces);
        TheProject().ReplaceModel(String(), 0, new TriObject(mesh), nullptr);
        TheToolManager().SetCurrentTool(nullptr);
        TheUndoManager().Clear();

        window = new QWidget;
        auto* layout = new QVBoxLayout(window);
        // Stands for any other widget that can take the focus away from the display.
        edit = new QLineEdit(window);
        display = new CModelDisplay(window);
        layout->addWidget(edit);
        layout->addWidget(display, 1);
        window->resize(320, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        ASSERT_TRUE(display->IsCreated());
        // Being on screen is not enough: the tests wait for a first painted frame before they send
        // any input.
        ASSERT_TRUE(WaitFor([&] { return display->FramesPainted() > 0; }));
        // The native window handle is there only once the window has been created, so it is read
        // after show.
        handle = window->windowHandle();
    }
    void TearDown() override {
        // Deletes the edit and the display too, since both are its children. Events left over are
        // then handled before the render fixture goes down.
        delete window;
        QCoreApplication::processEvents();
        TheUndoManager().Clear();
        RenderTest::TearDown();
    }

    // The events are sent to the native window and not to the display, so positions in the display
    // have to be turned into window positions. Qt then finds the widget itself, as it does for a
    // real mouse.
    QPoint At(int x, int y) const { return display->mapTo(window, QPoint(x, y)); }
    QPoint Centre() const { return At(display->width() / 2, display->height() / 2); }
    void Press(Qt::MouseButton b, QPoint p) { QTest::mousePress(handle, b, Qt::NoModifier, p); }
    void Move(QPoint p) { QTest::mouseMove(handle, p); }
    void Release(Qt::MouseButton b, QPoint p) { QTest::mouseRelease(handle, b, Qt::NoModifier, p); }
    // Returns a reference to the live camera. A test that wants to compare later has to copy it
    // first, as the ones below do with start.
    const Matrix3& Camera() { return display->Viewport().camera; }

    ToolViews toolViews;
    QWidget* window = nullptr;
    QLineEdit* edit = nullptr;
    CModelDisplay* display = nullptr;
    QWindow* handle = nullptr;
};

TEST_F(ModelDisplayTest, RightDragRotatesAndTheToolReturns) {
    ExecuteCommand(kToolZoom);
    const Matrix3 start = Camera();
    const QPoint c = Centre();
    Press(Qt::RightButton, c);
    // The right button borrows the rotate tool while it is held, whatever tool was chosen before.
    EXPECT_EQ(TheToolManager().CurrentTool(), TheToolManager().FindTool(kToolRotate));
    Move(c + QPoint(20, 0));
    Move(c + QPoint(40, 0));
    Release(Qt::RightButton, c + QPoint(40, 0));
    // 40 pixels right: 40 degrees about the camera's vertical axis.
    const Point3f x0 = start.GetRow(0), x1 = Camera().GetRow(0);
    // The angle between the camera's x axis before and after. The clamp is needed because rounding
    // can push the quotient slightly past 1, where acos gives no number.
    const double turned = std::acos(std::clamp(double(x0.Dot(x1)) / (x0.Length() * x1.Length()), -1.0, 1.0));
    EXPECT_NEAR(turned * 180 / 3.14159265358979, 40, 0.01);
    EXPECT_EQ(TheToolManager().CurrentTool(), TheToolManager().FindTool(kToolZoom));
    // Moving the camera is not a step that can be undone.
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    EXPECT_EQ(display->Viewport().moving, 0);
}

TEST_F(ModelDisplayTest, MiddleDragTrucksAndThePreviousToolReturns) {
    ExecuteCommand(kToolMoveGizmo);
    const Matrix3 start = Camera();
    const QPoint c = Centre();
    Press(Qt::MiddleButton, c);
    Move(c - QPoint(0, 15));
    Move(c - QPoint(0, 30));
    Release(Qt::MiddleButton, c - QPoint(0, 30));
    // Forward along the view axis only.
    const Point3f moved = Camera().GetRow(3) - start.GetRow(3);
    // Row 3 of the matrix is the camera's position and row 0 its x axis. Dragging 30 pixels up
    // therefore moves the camera along z and leaves its direction as it was.
    EXPECT_GT(moved.z, 0.0f);
    EXPECT_NEAR(moved.x, 0.0f, 1e-6);
    EXPECT_TRUE(Camera().GetRow(0) == start.GetRow(0));
    EXPECT_EQ(TheToolManager().CurrentTool(), TheToolManager().FindTool(kToolMoveGizmo));
}

TEST_F(ModelDisplayTest, ARightClickDuringALeftDragCancelsIt) {
    ExecuteCommand(kToolRotate);
    const Matrix3 start = Camera();
    const QPoint c = Centre();
    Press(Qt::LeftButton, c);
    Move(c + QPoint(30, 10));
    // Makes sure the drag had turned the camera at all. Without this the comparison after the
    // cancel would also pass if nothing had ever moved.
    ASSERT_FALSE(Camera() == start);
    Press(Qt::RightButton, c + QPoint(30, 10));
    EXPECT_TRUE(Camera() == start);
    // Nothing else starts: further moves and the releases change nothing.
    Move(c + QPoint(50, 20));
    Release(Qt::RightButton, c + QPoint(50, 20));
    Release(Qt::LeftButton, c + QPoint(50, 20));
    EXPECT_TRUE(Camera() == start);
    EXPECT_EQ(TheToolManager().CurrentTool(), TheToolManager().FindTool(kToolRotate));
    // The cancelled drag must not leave an undo recording open, or later changes would end up in
    // it.
    EXPECT_FALSE(TheUndoManager().IsRecording());
}

TEST_F(ModelDisplayTest, AnotherWidgetTakingTheFocusMidDragCancelsIt) {
    ExecuteCommand(kToolRotate);
    const Matrix3 start = Camera();
    const QPoint c = Centre();
    window->activateWindow();
    // A widget holds the keyboard focus only while its window is active, so the focus checks below
    // depend on this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    Press(Qt::LeftButton, c);
    EXPECT_TRUE(display->hasFocus());
    Move(c + QPoint(25, 5));
    ASSERT_FALSE(Camera() == start);
    // Taking the focus away is the whole trigger here. No button is released and no key is
    // pressed.
    edit->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    EXPECT_TRUE(Camera() == start);
    EXPECT_FALSE(display->Display().Router().dragging);
    // The release arrives after the drag is gone and must not bring it back or move the camera.
    Release(Qt::LeftButton, c + QPoint(25, 5));
    EXPECT_TRUE(Camera() == start);
}

TEST_F(ModelDisplayTest, HoveringShowsTheToolsCursorAndTheArrowWithoutAUsableTool) {
    ExecuteCommand(kToolRotate);
    Move(Centre());
    EXPECT_EQ(display->cursor().shape(), Qt::BitmapCursor);
    EXPECT_EQ(display->cursor().pixmap().width(), 32);
    // The cursor is 32 pixels wide, so its hot spot at 16, 16 is the middle.
    EXPECT_EQ(display->cursor().hotSpot(), QPoint(16, 16));
    // The gizmo tools need a current layer: none here.
    ExecuteCommand(kToolMoveGizmo);
    // Goes to a slightly different point, so that the display gets a real move with the new tool
    // chosen.
    Move(Centre() + QPoint(3, 3));
    EXPECT_EQ(display->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ModelDisplayTest, TheWindowShowsTheModelOnItsBackground) {
    QCoreApplication::processEvents();
    // Grabs the whole screen as the X server shows it, so the picture holds what really reached
    // the screen. Its pixels are in screen coordinates, which is why the display's corner is
    // mapped to global below.
    const QImage shot = window->screen()->grabWindow(0).toImage();
    QDir().mkpath(OV_ARTIFACT_DIR);
    shot.save(QString(OV_ARTIFACT_DIR) + "/model_display.png");
    const QPoint origin = display->mapToGlobal(QPoint(0, 0));
    const QColor corner = shot.pixelColor(origin + QPoint(2, 2));
    const QColor middle = shot.pixelColor(origin + QPoint(display->width() / 2, display->height() / 2));
    const Point3f bg = ThePreferences().background;
    // A colour channel has 256 steps of about 0.004, so 0.01 allows for rounding but not for
    // another colour.
    EXPECT_NEAR(corner.redF(), bg.x, 0.01);
    EXPECT_NEAR(corner.greenF(), bg.y, 0.01);
    EXPECT_NEAR(corner.blueF(), bg.z, 0.01);
    // The model covers the middle of the view, so the colour there must differ from the background
    // in the corner.
    EXPECT_NE(middle, corner);
}

TEST_F(ModelDisplayTest, ThePanToolsStatusTextFollowsRealKeysOnlyWhileFocused) {
    if (QStandardPaths::findExecutable("xdotool").isEmpty()) GTEST_SKIP() << "xdotool is not installed";
    ExecuteCommand(kToolPan);
    window->activateWindow();
    display->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return display->hasFocus(); }));
    QCursor::setPos(display->mapToGlobal(QPoint(display->width() / 2, display->height() / 2)));
    InputRouter& router = display->Display().Router();
    // The modifier poll runs while the display has the focus.
    EXPECT_TRUE(display->Display().PollTimer().isActive());
    auto status = [&] {
        // The text is built from the modifiers the poll last stored, so it changes only when the
        // poll has seen the key.
        String text;
        CommandStatusText(kToolPan, router.lastModifiers, text);
        return std::string(text.CStr());
    };
    // Sends the key through the X server, not as a Qt event. The call waits for the tool to
    // finish, and 0 means that it ran without an error.
    auto xdotool = [](const char* action) { return QProcess::execute("xdotool", {action, "ctrl"}); };

    ASSERT_EQ(xdotool("keydown"), 0);
    EXPECT_TRUE(WaitFor([&] { return status() == "Pan the camera horizontally"; }, 1000)) << status();
    ASSERT_EQ(xdotool("keyup"), 0);
    EXPECT_TRUE(WaitFor([&] { return status() == "Pan the camera"; }, 1000)) << status();

    // Another widget has the focus: the display does not poll.
    edit->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitFor([&] { return edit->hasFocus(); }));
    EXPECT_FALSE(display->Display().PollTimer().isActive());
    ASSERT_EQ(xdotool("keydown"), 0);
    // There is no condition to wait for when nothing is supposed to happen, so a fixed time gives
    // a poll that is still running the chance to show itself.
    QTest::qWait(300);
    EXPECT_EQ(status(), "Pan the camera");
    // Lets the key go in the X server, where it would otherwise stay held for the tests that
    // follow.
    ASSERT_EQ(xdotool("keyup"), 0);
}

}  // namespace
