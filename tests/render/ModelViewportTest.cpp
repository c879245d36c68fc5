// The model viewport: camera operations and picking computed by hand, and
// frames drawn offscreen and checked at chosen pixels.

#include "render/ModelViewport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "kernel/BitArray.h"
#include "mapping/ControlPointList.h"
#include "render/DisplayList.h"
#include "render/OffscreenGL.h"
#include "render/RenderFixtures.h"
#include "render/StandIn.h"

namespace {

using rendertest::Near;
using rendertest::RGB;

constexpr double kPi = 3.14159265358979323846;

class ModelViewportTest : public rendertest::RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        ModelViewport::ForgetHomeCamera();
    }
    // A model of one triangle per point, so that boxes are exactly the
    // points given.
    static void UsePoints(const std::vector<Point3f>& points) {
        std::vector<TriFace> faces;
        for (uint32_t i = 0; i + 2 < points.size(); i += 3) faces.push_back({{i, i + 1, i + 2}});
        TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(points, faces)), nullptr);
    }
};

TEST_F(ModelViewportTest, SceneExtentFollowsTheModelInCameraSpace) {
    ModelViewport view;
    // Entirely behind the camera (camera space z > 0).
    UsePoints({{0, 0, 1}, {1, 0, 2}, {0, 1, 3}});
    view.UpdateSceneExtent();
    EXPECT_EQ(view.nearDist, 1.0f);
    EXPECT_EQ(view.farDist, 128.0f);
    // 2000 units deep: near is raised so that far / near is 1024.
    UsePoints({{0, 0, -1}, {1, 0, -1}, {0, 1, -2001}});
    view.UpdateSceneExtent();
    EXPECT_FLOAT_EQ(view.farDist / view.nearDist, 1024.0f);
    EXPECT_FLOAT_EQ(view.farDist, 2001.0f + 20.0f);  // 1% of the depth as margin
    // From 10 to 20 in front: a margin of 1% of the depth (0.1) both ways.
    UsePoints({{0, 0, -10}, {1, 0, -10}, {0, 1, -20}});
    view.UpdateSceneExtent();
    EXPECT_FLOAT_EQ(view.nearDist, 9.9f);
    EXPECT_FLOAT_EQ(view.farDist, 20.1f);
    // The camera is inside the model: near stays just in front of it.
    UsePoints({{0, 0, 5}, {1, 0, 5}, {0, 1, -5}});
    view.UpdateSceneExtent();
    EXPECT_FLOAT_EQ(view.nearDist, view.farDist / 1024.0f);
    EXPECT_EQ(view.projectionDirty, 1);
}

TEST_F(ModelViewportTest, SwitchingProjectionKeepsTheViewAtTheFocus) {
    ModelViewport view;
    view.nearDist = 1.0f;
    view.farDist = 9.0f;
    view.fovOrHeight = 45.0f;
    view.SetOrtho(true);
    EXPECT_EQ(view.ortho, 1);
    EXPECT_NEAR(view.fovOrHeight, 2 * std::tan(22.5 * kPi / 180) * 5, 1e-5);
    view.SetOrtho(true);  // unchanged: nothing happens
    EXPECT_NEAR(view.fovOrHeight, 2 * std::tan(22.5 * kPi / 180) * 5, 1e-5);
    view.SetOrtho(false);
    EXPECT_NEAR(view.fovOrHeight, 45.0f, 1e-4);
}

TEST_F(ModelViewportTest, ViewAllCentresTheBoxWithItsFrontAtTheFittingDistance) {
    UsePoints({{-1, -1, 0}, {3, -1, 0}, {-1, 1, -2}});  // 4 wide, 2 high, 2 deep
    ModelViewport view;
    view.Resize(200, 100);  // aspect 2
    view.ViewAll(false);
    // Box scaled by 1.02: 4.08 x 2.04 x 2.04, centre (1, 0, -1).
    const double t = std::tan(22.5 * kPi / 180);
    const double d = std::max(2.04 / (2 * t), 4.08 / (2 * t * 2));
    const Point3f centre = view.camera.XformPt(Point3f(1, 0, -1));
    EXPECT_NEAR(centre.x, 0, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);
    EXPECT_NEAR(view.camera.XformPt(Point3f(1, 0, 0.02f)).z, -d, 1e-4);  // the box's front
    EXPECT_NEAR((view.invCamera * view.camera).XformPt(Point3f(3, 4, 5)).x, 3, 1e-4);

    view.SetOrtho(true);
    view.ViewAll(false);
    EXPECT_NEAR(view.fovOrHeight, std::max(2.04, 4.08 / 2), 1e-5);
    // An empty model changes nothing.
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh({}, {})), nullptr);
    const Matrix3 before = view.camera;
    view.ViewAll(false);
    EXPECT_TRUE(view.camera == before);
}

TEST_F(ModelViewportTest, StandardViewsTurnAboutTheHomeFocus) {
    UsePoints({{-1, -1, 0}, {1, -1, 0}, {-1, 1, 0}});
    ModelViewport first;
    first.Resize(100, 100);
    first.InitGL();  // frames the model, becomes the home
    ASSERT_TRUE(ModelViewport::HasHomeCamera());
    const float home = ModelViewport::HomeDistance();
    EXPECT_FLOAT_EQ(home, (first.nearDist + first.farDist) * 0.5f);

    ModelViewport second;
    second.Resize(100, 100);
    second.InitGL();  // starts at the home view
    EXPECT_TRUE(second.camera == ModelViewport::HomeCamera());
    // The window hears of the view shown through the camera notification.
    struct Host : ViewportHost {
        void InvalidateHost() override {}
        bool HandleNotify(uint32_t code, uintptr_t argument) override {
            if (code == kNotifyCamera) told = static_cast<int>(argument);
            return true;
        }
        int told = -1;
    } host;
    second.host = &host;
    int& told = host.told;
    second.ShowStandardView(kViewBack);
    EXPECT_EQ(told, kViewBack);
    // The point at the home focus stays put; the model's right is now left.
    const Point3f focus = ModelViewport::HomeCamera().Inverse().XformPt(Point3f(0, 0, -home));
    EXPECT_NEAR(second.camera.XformPt(focus).z, -home, 1e-4);
    EXPECT_NEAR(second.camera.XformPt(focus + Point3f(1, 0, 0)).x, -1, 1e-4);
    const Matrix3 back = second.camera;
    told = -1;
    second.ShowStandardView(kViewNone);  // nothing at all
    EXPECT_EQ(told, -1);
    EXPECT_TRUE(second.camera == back);
}

TEST_F(ModelViewportTest, ModelsOfTheZUpFormatStandUpright) {
    UsePoints({{0, 0, 0}, {1, 0, 0}, {0, 0, 1}});
    TheProject().modelFormatId = kFormatId3ds;
    ModelViewport view;
    view.Resize(100, 100);
    view.InitGL();
    // Model +Z points up the screen.
    const Point3f up = view.camera.XformVec(Point3f(0, 0, 1));
    EXPECT_NEAR(up.y, 1, 1e-5);
    EXPECT_NEAR(up.z, 0, 1e-5);
}

TEST_F(ModelViewportTest, PickingRaysAndPixelSizes) {
    ModelViewport view;
    view.Resize(200, 100);
    view.nearDist = 2.0f;
    view.farDist = 10.0f;
    view.fovOrHeight = 90.0f;  // visible height 2 * near at the near plane
    Matrix3 cam = Matrix3::kIdentityMtx;
    cam.Translate(0, 0, -5);  // the camera at model (0, 0, 5) looking down -Z
    view.camera = cam;
    view.invCamera = cam.Inverse();

    const Point3f centre = view.ScreenToNearPlane(100, 50);
    EXPECT_NEAR(centre.x, 0, 1e-6);
    EXPECT_NEAR(centre.y, 0, 1e-6);
    EXPECT_FLOAT_EQ(centre.z, -2);
    const Point3f corner = view.ScreenToNearPlane(0, 0);  // top left
    EXPECT_FLOAT_EQ(corner.x, -4);                        // aspect 2, height 4
    EXPECT_FLOAT_EQ(corner.y, 2);

    Point3f origin, dir;
    view.ScreenToRay(200, 100, origin, dir);  // bottom right
    EXPECT_NEAR(origin.z, 3, 1e-5);
    EXPECT_NEAR(dir.z, -1, 1e-5);  // scaled to one unit of depth along the view axis
    // At model z = 0 (depth 5) the ray has reached (10, -5).
    EXPECT_NEAR(origin.x + dir.x * 3, 10, 1e-4);
    EXPECT_NEAR(origin.y + dir.y * 3, -5, 1e-4);

    Point3f up, right;
    view.PixelVectors(Point3f(0, 0, 0), up, right);  // depth 5: 10 units over 100 pixels
    EXPECT_NEAR(up.y, 0.1, 1e-5);
    EXPECT_NEAR(right.x, 0.1, 1e-5);
    EXPECT_NEAR(up.x, 0, 1e-6);

    view.SetOrtho(true);
    view.fovOrHeight = 8.0f;
    view.ScreenToRay(50, 25, origin, dir);
    EXPECT_NEAR(dir.x, 0, 1e-6);
    EXPECT_NEAR(dir.z, -1, 1e-6);
    EXPECT_NEAR(origin.x, -4, 1e-5);
    view.PixelVectors(Point3f(0, 0, -3), up, right);  // no perspective: same at any depth
    EXPECT_NEAR(up.y, 0.08, 1e-6);

    const Frustum box = view.PickFrustum(Point2f(50, 25), Point2f(150, 75));
    EXPECT_TRUE(box.PtInFrustum(Point3f(0, 0, 0)));
    EXPECT_FALSE(box.PtInFrustum(Point3f(7, 0, 0)));
}

// Frames drawn into a 64 x 64 offscreen surface, looking straight at the
// unit square.
class ViewportDrawTest : public ModelViewportTest {
  protected:
    void SetUp() override {
        ModelViewportTest::SetUp();
        surface.Create(64, 64);
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        Preferences& prefs = ThePreferences();
        prefs.background = Point3f(0.0f, 0.0f, 0.2f);
        prefs.model = Point3f(0.6f, 0.6f, 0.6f);
        prefs.light = Point3f(1.0f, 1.0f, 1.0f);
        prefs.wireUnselAff = Point3f(1.0f, 1.0f, 0.0f);
        prefs.wireThickness = 3.0f;
        UseSquareModel();
    }
    void TearDown() override {
        // Every list goes while the context is current, so the driver frees
        // what it compiled.
        TheProject().Clear();
        surface.MakeCurrent();
        FlushDeletedLists();
        glPopAttrib();
        surface.Release();
        ModelViewportTest::TearDown();
    }
    // Draws a frame of the view and reads it back.
    std::vector<uint8_t> Frame(ModelViewport& view) {
        surface.MakeCurrent();
        view.Draw();
        std::vector<uint8_t> pixels(OffscreenGL::RowBytes(64) * 64);
        surface.ReadPixels(pixels.data());
        return pixels;
    }
    static RGB At(const std::vector<uint8_t>& p, int x, int y) {
        return rendertest::PixelAt(p.data(), 64, x, y);
    }
    // Whether any pixel within r of (x, y) has the colour.
    static bool Around(const std::vector<uint8_t>& p, int x, int y, RGB c, int r = 2) {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (Near(At(p, x + dx, y + dy), c, 2)) return true;
        return false;
    }
    // Frames the square, then steps back so that it covers the middle of
    // the view with background around it.
    void Prepare(ModelViewport& view) {
        view.InitGL();
        view.Resize(64, 64);
        view.ViewAll(false);
        Matrix3 back = view.camera;
        back.Translate(0.0f, 0.0f, -1.0f);
        view.SetCamera(back, false);
    }
    // The pixel a model point is drawn at (x right, y up).
    static std::pair<int, int> PixelOf(const ModelViewport& view, const Point3f& p) {
        const Point3f c = view.camera.XformPt(p);
        const double t = std::tan(view.fovOrHeight / 2 * kPi / 180);
        const double x = c.x / (-c.z * t * view.Aspect()), y = c.y / (-c.z * t);
        return {static_cast<int>((x + 1) / 2 * view.Width()), static_cast<int>((y + 1) / 2 * view.Height())};
    }
    OffscreenGL surface;
};

// The square faces the camera and the light comes from the viewer, so a lit
// surface shows its material colour exactly (0.2 ambient + 0.8 diffuse).
TEST_F(ViewportDrawTest, ShadedFrameShowsTheModelAndEveryVisibleLayer) {
    ModelViewport view;
    Prepare(view);
    const std::vector<uint8_t> bare = Frame(view);
    EXPECT_TRUE(Near(At(bare, 32, 32), {153, 153, 153}));
    EXPECT_TRUE(Near(At(bare, 1, 1), {0, 0, 51}, 0));   // outside the square: background
    EXPECT_FALSE(Around(bare, 32, 32, {255, 255, 0}));  // shaded mode without a layer: no wireframe

    const uint32_t red = AddLayer(rendertest::SolidImage(64, 64, {255, 0, 0}), "red");
    AddLayer(rendertest::SolidImage(64, 64, {0, 255, 0}), "none", 0.0f);
    const std::vector<uint8_t> layered = Frame(view);
    EXPECT_TRUE(Near(At(layered, 32, 32), {255, 0, 0}));

    // The texture pass is kept in a display list: a change of opacity shows
    // only once the layer's texture is marked stale.
    TheProject().FindLayerInfo(red)->opacity = 0.5f;
    EXPECT_TRUE(Near(At(Frame(view), 32, 32), {255, 0, 0}));
    views.InvalidateLayerTexture(red);
    const int mix = static_cast<int>(255 * (127 / 255.0f) + 153 * (128 / 255.0f) + 0.5f);
    EXPECT_TRUE(Near(At(Frame(view), 32, 32), {mix, static_cast<int>(153 * 128 / 255.0f + 0.5f),
                                               static_cast<int>(153 * 128 / 255.0f + 0.5f)}));
    // Blending a half-transparent layer leaves the destination alpha at 1, so
    // a window shows the model opaque.
    uint8_t rgba[4] = {0, 0, 0, 0};
    glReadPixels(32, 32, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[3], 255);
}

TEST_F(ViewportDrawTest, WireframesFollowTheModeAndTheCurrentLayer) {
    const uint32_t layer = AddLayer(rendertest::SolidImage(64, 64, {255, 255, 255}), "white");
    ModelViewport view;
    Prepare(view);
    view.SetCurrentLayer(layer, false);
    // Shaded: the affected faces are outlined (the diagonal through the
    // centre is an edge of both faces).
    EXPECT_TRUE(Around(Frame(view), 32, 32, {255, 255, 0}));
    // Not affected by the layer: no outline in shaded mode.
    TheProject().model->SetAffectedFaces(layer, BitArray(2));
    views.InvalidateLists(kInvalidateLayer, layer);
    EXPECT_FALSE(Around(Frame(view), 32, 32, {255, 255, 0}));

    // Wireframe while moving: lines only, the face interiors show the background.
    TheProject().model->SetAffectedFaces(layer, ~BitArray(2));
    views.InvalidateLists(kInvalidateLayer, layer);
    view.wireWhileMoving = 1;
    view.moving = 1;
    const std::vector<uint8_t> moving = Frame(view);
    EXPECT_TRUE(Near(At(moving, 40, 24), {0, 0, 51}, 0));
    EXPECT_TRUE(Around(moving, 32, 32, {255, 255, 0}));
    view.moving = 0;
    EXPECT_TRUE(Near(At(Frame(view), 40, 24), {255, 255, 255}));
}

TEST_F(ViewportDrawTest, EmptySceneDrawsOnlyTheBackground) {
    TheProject().Clear();
    ModelViewport view;
    view.InitGL();
    view.Resize(64, 64);
    const std::vector<uint8_t> frame = Frame(view);
    for (int y = 0; y < 64; y += 9)
        for (int x = 0; x < 64; x += 9) EXPECT_TRUE(Near(At(frame, x, y), {0, 0, 51}, 0));
}

TEST_F(ViewportDrawTest, ControlPointsAndGizmoOfTheCurrentLayer) {
    ThePreferences().ctrlPtUnsel = Point3f(1.0f, 0.0f, 1.0f);
    ThePreferences().modelPointSize = 7.0f;
    ThePreferences().modelCtrlPtStyle = 0;
    ThePreferences().gizmoNormal = Point3f(0.0f, 1.0f, 1.0f);
    const uint32_t layer = AddLayer(nullptr, "points");
    // The gizmo's square spans 0.15 .. 0.85 just in front of the surface.
    Matrix3 gizmo = ScaleMatrix(Point3f(0.35f, 0.35f, 1.0f));
    gizmo.Translate(0.5f, 0.5f, 0.05f);
    MakePlanar(layer, gizmo);
    const Point3f p(0.5f, 0.7f, 0.0f);
    const Point2f t(0.5f, 0.5f);
    TheProject().Layer(layer).controlPoints->Create(&p, &t);
    TheProject().Layer(layer).controlPoints->SelectNone(kSideModel);
    ModelViewport view;
    Prepare(view);
    view.SetCurrentLayer(layer, false);
    const std::vector<uint8_t> frame = Frame(view);
    // The point is a 7-pixel dot on the surface, drawn in front of it.
    const auto [px, py] = PixelOf(view, p);
    EXPECT_TRUE(Around(frame, px, py, {255, 0, 255}, 1));
    EXPECT_FALSE(Around(frame, px, py - 8, {255, 0, 255}));
    // The gizmo's outline: its left edge at x = 0.15, none in the middle.
    const auto [gx, gy] = PixelOf(view, Point3f(0.15f, 0.5f, 0.05f));
    EXPECT_TRUE(Around(frame, gx, gy, {0, 255, 255}, 1));
    EXPECT_FALSE(Around(frame, 40, 24, {0, 255, 255}));

    // Selected points take the selected colour; a cross is two lines of
    // half-length "Point Size" / 2 pixels through the point.
    ThePreferences().ctrlPtSel = Point3f(0.0f, 1.0f, 0.0f);
    ThePreferences().modelCtrlPtStyle = 1;
    TheProject().Layer(layer).controlPoints->SelectAll(kSideModel);
    const std::vector<uint8_t> cross = Frame(view);
    EXPECT_TRUE(Around(cross, px + 2, py, {0, 255, 0}, 1));
    EXPECT_TRUE(Around(cross, px, py - 2, {0, 255, 0}, 1));
    EXPECT_FALSE(Around(cross, px + 3, py + 3, {0, 255, 0}, 1));
    EXPECT_FALSE(Around(cross, px, py, {255, 0, 255}, 4));
}

// A torus of 24 x 12 quads whose texture coordinates are the grid, with a
// seam where the grid wraps: there a position meets two texture vertices.
void UseTorusModel() {
    constexpr uint32_t kAround = 24, kAcross = 12;
    std::vector<Point3f> verts;
    std::vector<Point2f> tverts;
    for (uint32_t j = 0; j < kAcross; ++j)
        for (uint32_t i = 0; i < kAround; ++i) {
            const double a = 2 * kPi * i / kAround, b = 2 * kPi * j / kAcross, r = 1.0 + 0.4 * std::cos(b);
            verts.emplace_back(static_cast<float>(r * std::cos(a)), static_cast<float>(0.4 * std::sin(b)),
                               static_cast<float>(-r * std::sin(a)));
        }
    for (uint32_t j = 0; j <= kAcross; ++j)
        for (uint32_t i = 0; i <= kAround; ++i)
            tverts.emplace_back(static_cast<float>(i) / kAround, static_cast<float>(j) / kAcross);
    std::vector<TriFace> faces, tfaces;
    for (uint32_t j = 0; j < kAcross; ++j)
        for (uint32_t i = 0; i < kAround; ++i) {
            const uint32_t i1 = (i + 1) % kAround, j1 = (j + 1) % kAcross;
            const uint32_t a = j * kAround + i, b = j * kAround + i1, c = j1 * kAround + i1,
                           d = j1 * kAround + i;
            faces.push_back({{a, b, c}});
            faces.push_back({{a, c, d}});
            const uint32_t w = kAround + 1;
            const uint32_t ta = j * w + i, tb = ta + 1, tc = ta + w + 1, td = ta + w;
            tfaces.push_back({{ta, tb, tc}});
            tfaces.push_back({{ta, tc, td}});
        }
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                              rendertest::MakeUVs(tverts, tfaces));
}

// Buffer objects and the immediate-mode display lists draw the same pixels:
// every render mode, textured layers (the model's own coordinates with a
// seam and a planar projection), selected, hidden and unaffected faces, a
// camera that sees back faces, and the passes rebuilt after a selection
// change.
TEST_F(ViewportDrawTest, BuffersDrawTheSamePixelsAsImmediateMode) {
    UseTorusModel();
    ThePreferences().wireThickness = 1.0f;
    ThePreferences().wireSelAff = Point3f(1.0f, 0.0f, 0.0f);
    ThePreferences().wireUnselUnaff = Point3f(0.0f, 1.0f, 0.0f);
    ThePreferences().wireSelUnaff = Point3f(0.0f, 0.5f, 1.0f);
    const uint32_t checker =
        AddLayer(rendertest::MakeImage(32, 32,
                                       [](int x, int y) {
                                           return RGB{(x / 4 + y / 4) % 2 * 255, x * 8, y * 8};
                                       }),
                 "checker");
    const uint32_t planar = AddLayer(rendertest::MakeImage(16, 16,
                                                           [](int x, int y) {
                                                               return RGB{x * 16, 255 - y * 16, 128};
                                                           }),
                                     "planar", 0.5f);
    MakePlanar(planar, IdentityPlanar());
    // The test changes the selection in place, as the selection tools do.
    TriMesh& mesh = const_cast<TriMesh&>(*TheProject().model->GetRenderMesh());
    BitArray affected(mesh.numFaces);
    for (uint32_t i = 0; i < mesh.numFaces; ++i) {
        if (i % 5 == 0) mesh.faceSel.Set(i);
        if (i % 3 != 0) affected.Set(i);
    }
    mesh.faceHidden.Set(7);
    mesh.faceSel.Set(7, 0);
    TheProject().model->SetAffectedFaces(checker, affected);

    ModelViewport view;
    Prepare(view);
    Matrix3 tilted = view.camera;
    tilted.RotateX(35.0f);
    view.SetCamera(tilted, false);
    view.ViewAll(false);
    auto framesAgree = [&](const char* what) {
        ModelViewport::SetDrawFromBuffers(true);
        const std::vector<uint8_t> buffered = Frame(view);
        const std::vector<uint8_t> again = Frame(view);  // from the kept buffers
        ModelViewport::SetDrawFromBuffers(false);
        const std::vector<uint8_t> immediate = Frame(view);
        ModelViewport::SetDrawFromBuffers(true);
        size_t differing = 0;
        for (size_t i = 0; i < buffered.size(); ++i) differing += buffered[i] != immediate[i];
        EXPECT_EQ(differing, 0u) << what;
        EXPECT_EQ(buffered, again) << what;
        return buffered;
    };
    for (uint8_t mode : {kRenderShaded, kRenderWireframe, kRenderShadedWireframe})
        for (uint32_t current : {LayerObserver::kNoLayer, checker}) {
            view.SetRenderMode(mode);
            view.SetCurrentLayer(current, false);
            framesAgree(("mode " + std::to_string(mode) + ", layer " + std::to_string(current)).c_str());
        }
    // The frame is not the background alone, and a selection change shows.
    const std::vector<uint8_t> before = framesAgree("before the change");
    int covered = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) covered += !Near(At(before, x, y), {0, 0, 51}, 0);
    EXPECT_GT(covered, 64 * 64 / 4);
    mesh.faceSel.SetAll(0);
    views.InvalidateLists(kInvalidateWireframes, kNoRenderLayer);
    EXPECT_NE(framesAgree("after the change"), before);
}

// A model of kStandInMinFaces triangles or more is drawn from its stand-in
// while the view moves, once the stand-in is built on the worker, and in
// full again when the motion ends; the preference turns it off.
// Lines over the faces' edges: an edge shared by two faces is drawn once, in
// the later part, and each part draws only its own lines.
TEST_F(ViewportDrawTest, EdgeBuffersDrawEachEdgeOnceInTheLastPartThatHasIt) {
    // A square split along its diagonal, and a third triangle on its right
    // edge. The first part is the lower right triangle, the second the other
    // two: of the first triangle's edges only the bottom one is its own.
    std::unique_ptr<TriMesh> mesh(rendertest::MakeMesh(
        {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}, {0.9f, 0, 0}},
        {{{0, 1, 2}}, {{0, 2, 3}}, {{1, 4, 2}}}));
    TriangleBuffer edges;
    surface.MakeCurrent();
    ASSERT_TRUE(edges.BuildEdges(*mesh, {0, 1, 2}, {1, 3}, false, 0.0f));
    EXPECT_EQ(edges.NumPrimitives(0), 1u);
    EXPECT_EQ(edges.NumPrimitives(1), 6u);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_2D);
    glViewport(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glColor3f(1, 0, 0);
    auto frame = [&](uint32_t part) {
        glClear(GL_COLOR_BUFFER_BIT);
        edges.Draw(part);
        std::vector<uint8_t> pixels(OffscreenGL::RowBytes(64) * 64);
        surface.ReadPixels(pixels.data());
        return pixels;
    };
    const RGB red{255, 0, 0};
    // Pixel rows count up from the bottom: the bottom edge is row 16, the
    // right edge column 48, the diagonal passes the centre.
    const std::vector<uint8_t> own = frame(0);
    EXPECT_TRUE(Around(own, 32, 16, red, 1));
    EXPECT_FALSE(Around(own, 48, 32, red, 1));
    EXPECT_FALSE(Around(own, 32, 32, red, 1));
    const std::vector<uint8_t> later = frame(1);
    EXPECT_FALSE(Around(later, 32, 16, red, 1));
    EXPECT_TRUE(Around(later, 48, 32, red, 1));
    EXPECT_TRUE(Around(later, 32, 32, red, 1));
    edges.Delete();
    FlushDeletedLists();
}

// A grid of side x side quads over the unit square, raised by bump(x, y),
// with the square as its texture coordinates.
void UseBigGrid(uint32_t side, float (*bump)(float, float)) {
    std::vector<Point3f> verts;
    for (uint32_t y = 0; y <= side; ++y)
        for (uint32_t x = 0; x <= side; ++x) {
            const float fx = float(x) / side, fy = float(y) / side;
            verts.emplace_back(fx, fy, bump(fx, fy));
        }
    std::vector<TriFace> faces;
    for (uint32_t y = 0; y < side; ++y)
        for (uint32_t x = 0; x < side; ++x) {
            const uint32_t a = y * (side + 1) + x, b = a + 1, c = a + side + 2, d = a + side + 1;
            faces.push_back({{a, b, c}});
            faces.push_back({{a, c, d}});
        }
    std::vector<Point2f> tverts;
    for (const Point3f& p : verts) tverts.emplace_back(p.x, p.y);
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                              rendertest::MakeUVs(tverts, faces));
}

// While a big model moves, its clipping distances come from its bounding
// box, which keeps the whole model inside them; the first still frame makes them exact
// again and draws what a view that never moved draws.
TEST_F(ViewportDrawTest, ABigModelsClippingWhileMovingHoldsItAndIsExactWhenItStops) {
    constexpr uint32_t kSide = 505;
    static_assert(2 * kSide * kSide >= kStandInMinFaces);
    // A dome: the corners of its box are no vertices of it.
    UseBigGrid(kSide,
               [](float x, float y) { return 0.3f * std::sin(float(kPi) * x) * std::sin(float(kPi) * y); });
    ThePreferences().simplifyWhileMoving = 0;
    ModelViewport still, view;
    Prepare(still);
    Prepare(view);
    Matrix3 tilted = still.camera;
    tilted.RotateX(35.0f);
    still.SetCamera(tilted, false);
    const std::vector<uint8_t> expected = Frame(still);

    view.moving = 1;
    view.SetCamera(tilted, false);
    EXPECT_TRUE(view.extentWhileMoving);
    // No vertex lies outside the clipping distances.
    const TriMesh& mesh = *TheProject().model->GetRenderMesh();
    float nearest = 1e30f, farthest = -1e30f;
    for (uint32_t i = 0; i < mesh.numVerts; ++i) {
        const float depth = -view.camera.XformPt(mesh.verts[i]).z;
        nearest = std::min(nearest, depth);
        farthest = std::max(farthest, depth);
    }
    EXPECT_LE(view.nearDist, nearest);
    EXPECT_GE(view.farDist, farthest);
    EXPECT_FALSE(view.nearDist == still.nearDist && view.farDist == still.farDist);
    Frame(view);

    view.moving = 0;
    EXPECT_EQ(Frame(view), expected);
    EXPECT_EQ(view.nearDist, still.nearDist);
    EXPECT_EQ(view.farDist, still.farDist);
    EXPECT_FALSE(view.extentWhileMoving);
}

TEST_F(ViewportDrawTest, ABigModelMovesAsItsStandInAndStopsInFullDetail) {
    constexpr uint32_t kSide = 505;  // 2 * 505 * 505 faces, just above the threshold
    static_assert(2 * kSide * kSide >= kStandInMinFaces);
    UseBigGrid(kSide, [](float, float) { return 0.0f; });
    const size_t numFaces = 2 * kSide * kSide;
    AddLayer(rendertest::SolidImage(16, 16, {255, 0, 0}), "red");
    ModelViewport view;
    Prepare(view);

    const std::vector<uint8_t> still = Frame(view);  // full detail; asks for the stand-in
    EXPECT_FALSE(view.LastFrameSimplified());
    for (int i = 0; i < 4000 && StandInCache::Get().Building(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(StandInCache::Get().Building());

    view.moving = 1;
    const std::vector<uint8_t> moving = Frame(view);
    EXPECT_TRUE(view.LastFrameSimplified());
    EXPECT_GT(StandInCache::Get().NumFaces(), 0u);
    EXPECT_LT(StandInCache::Get().NumFaces(), numFaces / 5);
    // Whatever the model's size, a stand-in keeps near its fixed budget.
    EXPECT_LE(StandInCache::Get().NumFaces(), 2 * kStandInMaxFaces);
    // The stand-in shows the same surface with the layer on it.
    EXPECT_TRUE(Near(At(moving, 32, 32), At(still, 32, 32)));
    EXPECT_TRUE(Near(At(moving, 1, 1), {0, 0, 51}, 0));

    view.moving = 0;
    EXPECT_EQ(Frame(view), still);
    EXPECT_FALSE(view.LastFrameSimplified());

    ThePreferences().simplifyWhileMoving = 0;
    view.moving = 1;
    EXPECT_EQ(Frame(view), still);
    EXPECT_FALSE(view.LastFrameSimplified());
    view.moving = 0;
    ThePreferences().simplifyWhileMoving = 1;

    // Hiding faces redraws the base surface: the same stand-in, at once,
    // without them. The left half of the grid is hidden.
    auto& model = static_cast<TriObject&>(*TheProject().model);
    TriMesh& mesh = *model.mesh;
    for (uint32_t f = 0; f < mesh.numFaces; ++f)
        mesh.faceSel.Set(f, mesh.verts[mesh.faces[f].v[0]].x < 0.5f ? 1 : 0);
    ASSERT_TRUE(model.HideSelFaces());
    NotifyFaceStateChange(&model, FaceStateChange::kHidden, ~0u);
    view.moving = 1;
    const std::vector<uint8_t> hidden = Frame(view);
    EXPECT_TRUE(view.LastFrameSimplified());
    EXPECT_FALSE(StandInCache::Get().Building());
    const auto [left, middle] = PixelOf(view, Point3f(0.25f, 0.5f, 0.0f));
    const auto [right, unused] = PixelOf(view, Point3f(0.75f, 0.5f, 0.0f));
    EXPECT_TRUE(Near(At(hidden, left, middle), {0, 0, 51}, 0));
    EXPECT_TRUE(Near(At(hidden, right, middle), At(moving, right, middle)));
    view.moving = 0;

    // A new model at the same place and of the same size is simplified
    // anew: until then it moves in full detail.
    UseBigGrid(kSide, [](float, float) { return 0.0f; });
    view.moving = 1;
    Frame(view);
    EXPECT_FALSE(view.LastFrameSimplified());
    view.moving = 0;
}

// A gizmo dragged over a big model: its stand-in is mapped through each new
// gizmo, the model's own faces only once the motion ends, and that frame is
// the one a view that never moved draws.
TEST_F(ViewportDrawTest, AGizmoMovedOnABigModelMapsOnlyItsStandInUntilTheMotionEnds) {
    UseBigGrid(505, [](float, float) { return 0.0f; });
    const uint32_t layer = AddLayer(rendertest::MakeImage(16, 16,
                                                          [](int x, int) {
                                                              return x < 8 ? RGB{255, 0, 0} : RGB{0, 255, 0};
                                                          }),
                                    "halves");
    MakePlanar(layer, IdentityPlanar());
    ModelViewport view, still;
    Prepare(view);
    Prepare(still);
    Frame(view);  // asks for the stand-in
    for (int i = 0; i < 4000 && StandInCache::Get().Building(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_FALSE(StandInCache::Get().Building());
    const auto [x, y] = PixelOf(view, Point3f(0.75f, 0.5f, 0.0f));
    auto green = [](RGB c) { return c.g > 2 * c.r; };
    auto red = [](RGB c) { return c.r > 2 * c.g; };
    EXPECT_TRUE(green(At(Frame(view), x, y)));

    // Half the model to the right: the left half of the image lands there.
    view.moving = 1;
    TheProject().Layer(layer).gizmo->ApplyTransform(TransMatrix(Point3f(0.5f, 0.0f, 0.0f)) *
                                                    IdentityPlanar());
    const std::vector<uint8_t> moving = Frame(view);
    EXPECT_TRUE(view.LastFrameSimplified());
    EXPECT_EQ(TheProject().Layer(layer).layerUVs, nullptr);
    EXPECT_TRUE(red(At(moving, x, y)));

    view.moving = 0;
    const std::vector<uint8_t> stopped = Frame(view);
    EXPECT_FALSE(view.LastFrameSimplified());
    EXPECT_NE(TheProject().Layer(layer).layerUVs, nullptr);
    EXPECT_TRUE(red(At(stopped, x, y)));
    EXPECT_EQ(stopped, Frame(still));
}

}  // namespace
