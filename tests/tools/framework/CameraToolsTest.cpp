// The camera tools on a model viewport (no window: the viewport's camera
// math needs no context) and on a texture viewport, driven through their
// Tool calls as the routing makes them.

#include <cmath>

#include "ToolFixtures.h"
#include "kernel/GeomObject.h"
#include "render/ModelViewport.h"
#include "tools/CameraTools.h"
#include "tools/Commands.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

constexpr double kPi = 3.14159265358979323846;

double AngleBetween(const Point3f& a, const Point3f& b) {
    const double c = a.Dot(b) / (a.Length() * b.Length());
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180.0 / kPi;
}

bool Near(const Point3f& a, const Point3f& b, float tol = 1e-4f) {
    return (a - b).Length() <= tol;
}

class CameraToolsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        UseSquareModel();
        view.Resize(200, 200);
        view.ViewAll(false);
    }
    Tool& ToolOf(uint32_t id) { return *TheToolManager().FindTool(id); }

    // Button down at from, one drag step per point, button up at the last.
    void Drag(uint32_t id, Point2i from, std::initializer_list<Point2i> steps, uint16_t mods = 0,
              uint16_t dragMods = 0xFFFF, Viewport* target = nullptr) {
        Viewport* v = target != nullptr ? target : &view;
        Tool& tool = ToolOf(id);
        tool.OnButtonDown(v, from, mods);
        Point2i last = from;
        for (const Point2i& p : steps) {
            tool.OnDrag(v, p, dragMods == 0xFFFF ? mods : dragMods);
            last = p;
        }
        tool.OnButtonUp(v, last, dragMods == 0xFFFF ? mods : dragMods);
    }
    // View All through its command on this viewport, made active.
    void ExecuteCommandWithActive() {
        AddViewport(&view);
        SetActiveViewport(&view, true);
        ExecuteCommand(kCmdViewAll);
        RemoveViewport(&view);
    }
    // The camera-space rotation the drag applied (start camera to now).
    Matrix3 Turn(const Matrix3& start) const { return view.camera * start.Inverse(); }

    ModelViewport view;
};

TEST_F(CameraToolsTest, RotateTurnsAboutTheDragsAxisByItsLength) {
    struct Case {
        const char* what;
        uint16_t mods;
        uint16_t dragMods;
        Point2i to;
        Point3f axis;  // camera space; the turn keeps it
        double degrees;
    };
    const Case cases[] = {
        // 30 right and 40 down: 50 degrees about (40, 30, 0).
        {"free", 0, 0, {130, 140}, {0.8f, 0.6f, 0}, 50},
        // Ctrl: only horizontal motion, however Ctrl changes during the drag.
        {"ctrl", ModCtrl, 0, {130, 140}, {0, 1, 0}, 30},
        {"ctrl held", ModCtrl, ModCtrl, {130, 140}, {0, 1, 0}, 30},
        // Alt: only vertical motion.
        {"alt", ModAlt, 0, {130, 140}, {1, 0, 0}, 40},
        // Shift rolls by the vertical motion, whatever the horizontal one.
        {"shift", ModShift, 0, {150, 80}, {0, 0, 1}, 20},
        {"shift, no x", ModShift, 0, {100, 80}, {0, 0, 1}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        view.ViewAll(false);
        const Matrix3 start = view.camera;
        const Point3f pivot(0, 0, -(view.nearDist + view.farDist) / 2);
        Drag(kToolRotate, {100, 100}, {{110, 110}, c.to}, c.mods, c.dragMods);
        const Matrix3 turn = Turn(start);
        EXPECT_TRUE(Near(turn.XformPt(pivot), pivot, 1e-3f));
        EXPECT_TRUE(Near(turn.XformVec(c.axis), c.axis));
        // A vector across the axis turns by the angle.
        const Point3f across = c.axis.Cross(Point3f(0.3f, -0.2f, 0.9f));
        EXPECT_NEAR(AngleBetween(across, turn.XformVec(across)), c.degrees, 1e-2);
        EXPECT_EQ(view.moving, 0);
    }
    // Rolling: positive degrees turn +x toward +y (counter-clockwise).
    view.ViewAll(false);
    const Matrix3 start = view.camera;
    Drag(kToolRotate, {100, 100}, {{100, 10}}, ModShift);
    EXPECT_TRUE(Near(Turn(start).XformVec(Point3f(1, 0, 0)), Point3f(0, 1, 0)));
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(CameraToolsTest, ZoomFollowsTheFieldOfViewRule) {
    struct Case {
        float from;
        int32_t dy;
        float to;
    };
    const Case cases[] = {
        {60, -100, 40},   // up 100: z 1.5
        {60, 100, 100},   // down 100: r 1.5, z 2/3
        {100, -200, 40},  // back through exactly 1 and on
        {40, 100, 60},    // out from 1.5 stops at exactly 1
        {30, 100, 40},    // z 2 down to 1.5
        {60, 0, 60},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(ZoomedFieldOfView(c.from, c.dy), c.to, 1e-4) << c.from << " " << c.dy;
    }
    // Through the tool: a drag of 100 pixels up in two steps from 60 degrees.
    view.SetFieldOfView(60);
    Drag(kToolZoom, {50, 150}, {{50, 100}, {50, 50}});
    EXPECT_NEAR(view.fovOrHeight, 40, 1e-3);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    // Zooming far out stays below 180 degrees; far in stays above 0.
    EXPECT_LT(ZoomedFieldOfView(170, 100000), 180.0f);
    EXPECT_GT(ZoomedFieldOfView(1, -100000), 0.0f);
}

TEST_F(CameraToolsTest, ZoomingAnOrthographicViewKeepsItOrthographic) {
    view.SetOrtho(true);
    const float height = view.fovOrHeight;
    Drag(kToolZoom, {50, 150}, {{50, 50}});
    EXPECT_EQ(view.ortho, 1);
    EXPECT_LT(view.fovOrHeight, height);  // zoomed in: less visible height
    EXPECT_GT(view.fovOrHeight, 0.0f);
}

TEST_F(CameraToolsTest, TruckMovesAlongTheViewAxisAndNotInOrthographicViews) {
    const Matrix3 start = view.camera;
    const double speed = (view.farDist - view.nearDist) * 0.0033333334;
    Drag(kToolTruck, {100, 100}, {{100, 90}, {100, 80}});  // 20 pixels up
    const Point3f moved = view.camera.XformPt(Point3f(0, 0, 0)) - start.XformPt(Point3f(0, 0, 0));
    EXPECT_NEAR(moved.z, 20 * speed, 1e-4);
    EXPECT_NEAR(moved.x, 0, 1e-6);
    view.SetOrtho(true);
    EXPECT_FALSE(ToolOf(kToolTruck).CanUse(&view));
    // The middle button in an orthographic window does nothing.
    FakePlatform platform;
    InputRouter router(&view, platform, nullptr, true);
    router.Create(200, 200);
    const Matrix3 before = view.camera;
    router.ButtonDown(MouseButton::kMiddle, {100, 100}, 0);
    router.Move({100, 50}, 0);
    router.ButtonUp(MouseButton::kMiddle, {100, 50}, 0);
    EXPECT_TRUE(view.camera == before);
}

TEST_F(CameraToolsTest, PanKeepsThePointUnderTheMouseUnderIt) {
    GeomObject& model = *TheProject().model;
    const Point2i from(90, 110), to(120, 95);
    Point3f origin, dir;
    view.ScreenToRay(static_cast<float>(from.x), static_cast<float>(from.y), origin, dir);
    float t = 0;
    ASSERT_TRUE(model.IntersectRay(origin, dir, t, 1));
    const Point3f grabbed = origin + dir * t;
    Drag(kToolPan, from, {{100, 100}, to});
    view.ScreenToRay(static_cast<float>(to.x), static_cast<float>(to.y), origin, dir);
    ASSERT_TRUE(model.IntersectRay(origin, dir, t, 1));
    EXPECT_TRUE(Near(origin + dir * t, grabbed, 1e-3f));
    // Ctrl: only horizontal.
    const Matrix3 start = view.camera;
    Drag(kToolPan, from, {to}, ModCtrl);
    EXPECT_NEAR((view.camera.XformPt(grabbed) - start.XformPt(grabbed)).y, 0, 1e-6);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(CameraToolsTest, CancelledCameraDragsRestoreTheCameraExactly) {
    view.SetFieldOfView(50);
    for (uint32_t id : {kToolRotate, kToolPan, kToolTruck, kToolZoom}) {
        for (bool ortho : {false, true}) {
            if (ortho && id == kToolTruck) continue;
            view.SetOrtho(ortho);
            const Matrix3 camera = view.camera;
            const float fov = view.fovOrHeight, nearDist = view.nearDist, farDist = view.farDist;
            Tool& tool = ToolOf(id);
            tool.OnButtonDown(&view, {100, 100}, 0);
            EXPECT_EQ(view.moving, 1);
            tool.OnDrag(&view, {140, 30}, 0);
            tool.OnDrag(&view, {160, 20}, 0);
            tool.OnCancel(&view);
            EXPECT_TRUE(view.camera == camera) << std::hex << id << " " << ortho;
            EXPECT_EQ(view.fovOrHeight, fov);
            EXPECT_EQ(view.ortho, ortho ? 1 : 0);
            EXPECT_EQ(view.nearDist, nearDist);
            EXPECT_EQ(view.farDist, farDist);
            EXPECT_EQ(view.moving, 0);
            EXPECT_FALSE(TheUndoManager().IsRecording());
        }
    }
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(CameraToolsTest, ABurstOfMovesEndsWhereTheSameMovesOneByOneEnd) {
    struct Counter : ViewportHost {
        void InvalidateHost() override { ++invalidations; }
        int invalidations = 0;
    };
    const Point2i path[] = {{101, 99}, {103, 96}, {108, 90}, {109, 91}, {115, 80}, {121, 78}, {122, 60}};
    const Matrix3 start = view.camera;
    for (uint32_t id : {kToolRotate, kToolPan, kToolTruck, kToolZoom}) {
        Matrix3 results[2];
        float fovs[2];
        for (int burst = 0; burst < 2; ++burst) {
            view.SetCamera(start, false);
            view.SetFieldOfView(45);
            Counter host;
            view.host = &host;
            FakePlatform platform;
            InputRouter router(&view, platform, nullptr, false);
            router.Create(200, 200);
            TheToolManager().SetCurrentTool(&ToolOf(id));
            router.ButtonDown(MouseButton::kLeft, {100, 100}, 0);
            for (const Point2i& p : path) {
                router.Move(p, 0);
                if (!burst) router.Paint();
            }
            if (burst) router.Paint();  // one frame for all of them
            router.ButtonUp(MouseButton::kLeft, path[std::size(path) - 1], 0);
            results[burst] = view.camera;
            fovs[burst] = view.fovOrHeight;
            router.Destroy();
            view.host = nullptr;
        }
        EXPECT_TRUE(results[0] == results[1]) << std::hex << id;
        EXPECT_FALSE(results[0] == start && fovs[0] == 45.0f) << std::hex << id;
        EXPECT_EQ(fovs[0], fovs[1]);
    }
}

bool IsFinite(const Matrix3& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}

TEST_F(CameraToolsTest, BadViewStatesNeverGiveANotANumberCamera) {
    const float nan = std::nanf("");
    // Fields of view a project may carry.
    struct Case {
        float value;
        bool ortho;
        float want;
    };
    const Case fovs[] = {
        {0, false, ModelViewport::kMinFieldOfView},
        {-5, false, ModelViewport::kMinFieldOfView},
        {180, false, ModelViewport::kMaxFieldOfView},
        {1e9f, false, ModelViewport::kMaxFieldOfView},
        {nan, false, 45},  // kept
        {0, true, 1e-6f},
    };
    for (const Case& c : fovs) {
        view.SetOrtho(c.ortho);
        view.fovOrHeight = 45;
        view.SetFieldOfView(c.value);
        EXPECT_EQ(view.fovOrHeight, c.want) << c.value << " " << c.ortho;
    }
    view.SetOrtho(false);
    // A camera that is not a number, or flat, is refused.
    const Matrix3 good = view.camera;
    Matrix3 bad = good;
    bad.m[3][2] = nan;
    view.SetCamera(bad, true);
    EXPECT_TRUE(view.camera == good);
    view.SetCamera(ScaleMatrix(Point3f(1, 0, 1)), true);
    EXPECT_TRUE(view.camera == good);
    // Whatever state came in, View All brings the model back into view.
    view.camera = bad;
    view.invCamera = bad;
    view.fovOrHeight = nan;
    ExecuteCommandWithActive();
    EXPECT_TRUE(IsFinite(view.camera));
    EXPECT_LT(view.camera.XformPt(Point3f(0.5f, 0.5f, 0)).z, 0.0f);
    // An empty client area: the picking helpers and every camera tool stay
    // finite.
    view.Resize(0, 0);
    Point3f up, right;
    view.PixelVectors(Point3f(0.5f, 0.5f, 0), up, right);
    EXPECT_TRUE(std::isfinite(up.Length()) && std::isfinite(right.Length()));
    EXPECT_EQ(view.Aspect(), 1.0f);
    for (uint32_t id : {kToolRotate, kToolPan, kToolTruck, kToolZoom}) {
        Drag(id, {0, 0}, {{5, -7}, {9, 3}});
        EXPECT_TRUE(IsFinite(view.camera)) << std::hex << id;
        EXPECT_TRUE(std::isfinite(view.fovOrHeight));
        EXPECT_TRUE(std::isfinite(view.nearDist) && view.nearDist > 0 && view.farDist > view.nearDist);
    }
}

class TextureCameraTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        layer = AddLayer(rendertest::SolidImage(512, 512, {10, 20, 30}), "wood");
    }
    uint32_t layer = 0;
};

TEST_F(TextureCameraTest, ClickZoomStepsByPowersOfTwoBetweenTheLimits) {
    TextureViewport view(layer);
    view.Resize(100, 100);
    Tool& zoom = *TheToolManager().FindTool(kToolZoom);
    std::vector<int32_t> levels;
    for (int i = 0; i < 6; ++i) {
        zoom.OnButtonDown(&view, {50, 50}, 0);
        zoom.OnButtonUp(&view, {50, 50}, 0);
        levels.push_back(view.zoom);
    }
    EXPECT_EQ(levels, (std::vector<int32_t>{1, 3, 7, 15, 15, 15}));  // 2:1 4:1 8:1 16:1, stops
    levels.clear();
    for (int i = 0; i < 10; ++i) {
        zoom.OnButtonDown(&view, {50, 50}, ModAlt);
        levels.push_back(view.zoom);
    }
    // 8:1 4:1 2:1 1:1 1:2 1:4 1:8 1:16 and the minimum of a 512 image.
    EXPECT_EQ(levels, (std::vector<int32_t>{7, 3, 1, 0, -1, -3, -7, -15, -15, -15}));
    EXPECT_EQ(view.minZoom, -15);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(TextureCameraTest, PanMovesTheOriginAndACancelKeepsIt) {
    TextureViewport view(layer);
    view.Resize(100, 100);
    Tool& pan = *TheToolManager().FindTool(kToolPan);
    pan.OnButtonDown(&view, {60, 60}, ModCtrl);  // the axis flags do not apply here
    pan.OnDrag(&view, {40, 50}, ModCtrl);
    EXPECT_EQ(view.scrollX, 20);
    EXPECT_EQ(view.scrollY, 10);
    pan.OnDrag(&view, {30, 45}, 0);
    pan.OnCancel(&view);
    EXPECT_EQ(view.scrollX, 30);
    EXPECT_EQ(view.scrollY, 15);
    // Rotate and truck are inert here.
    EXPECT_FALSE(TheToolManager().FindTool(kToolRotate)->CanUse(&view));
    EXPECT_FALSE(TheToolManager().FindTool(kToolTruck)->CanUse(&view));
}

}  // namespace
