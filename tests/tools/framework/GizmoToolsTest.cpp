// The gizmo tools on a model viewport showing a planar layer of the unit
// square model.

#include <cmath>

#include "ToolFixtures.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "project/MappingEngine.h"
#include "render/ModelViewport.h"
#include "tools/GizmoTools.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

// Drives the move, rotate and scale gizmo tools with synthetic pointer events and checks the
// resulting transform, undo history and layer UVs. The fixture builds one planar layer on the
// square model and shows it in a 200 by 200 viewport, then clears the history and the modified
// flag so that tests count from zero. Completed drags go through the Drag helper; the cancel test
// sends its events by hand because it ends in OnCancel rather than OnButtonUp.
bool Near(const Point3f& a, const Point3f& b, float tol = 1e-4f) {
    return (a - b).Length() <= tol;
}

// Copies the coordinates out, so a snapshot taken before a drag stays unchanged when the layer's
// mesh is updated. A layer without a UV mesh gives an empty list.
std::vector<Point2f> LayerUVs(uint32_t layer) {
    const UVMesh* uvs = Mapping().GetLayerUVMesh(layer);
    if (uvs == nullptr) return {};
    return std::vector<Point2f>(uvs->tVerts, uvs->tVerts + uvs->numTVerts);
}

class GizmoToolsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        UseSquareModel();
        layer = AddLayer(rendertest::SolidImage(8, 8, {0, 0, 255}), "blue");
        MakePlanar(layer, IdentityPlanar());
        view.Resize(200, 200);
        view.ViewAll(false);
        view.SetCurrentLayer(layer, false);
        // Must come after the layer is added and made planar: the cancel test expects zero groups
        // and an unmodified project.
        TheUndoManager().Clear();
        TheProject().modified = 0;
    }
    // Looks the gizmo up on every call and returns the live object, so a test that needs the old
    // transform has to copy it before dragging.
    Gizmo& TheGizmo() { return *TheProject().Layer(layer).gizmo; }
    Tool& ToolOf(uint32_t id) { return *TheToolManager().FindTool(id); }

    // Plays one whole drag: press at from, one OnDrag per step, release at the last step, or at
    // from if there are no steps. A failed ASSERT_TRUE leaves only this helper; the calling test
    // carries on.
    void Drag(uint32_t id, Point2i from, std::initializer_list<Point2i> steps, uint16_t mods = 0) {
        Tool& tool = ToolOf(id);
        ASSERT_TRUE(tool.CanUse(&view));
        tool.OnButtonDown(&view, from, mods);
        EXPECT_EQ(view.moving, 1);
        Point2i last = from;
        for (const Point2i& p : steps) {
            tool.OnDrag(&view, p, mods);
            last = p;
        }
        tool.OnButtonUp(&view, last, mods);
        EXPECT_EQ(view.moving, 0);
    }

    uint32_t layer = 0;
    ModelViewport view;
};

TEST_F(GizmoToolsTest, EachDragIsOneNamedHistoryEntry) {
    struct Case {
        uint32_t tool;
        const char* undoName;
    };
    const Case cases[] = {
        {kToolMoveGizmo, "Move Gizmo"}, {kToolRotateGizmo, "Rotate Gizmo"}, {kToolScaleGizmo, "Scale Gizmo"}};
    UndoManager& undo = TheUndoManager();
    for (const Case& c : cases) {
        const Matrix3 before = TheGizmo().xform;
        const uint32_t groups = undo.GroupCount();
        Drag(c.tool, {100, 100}, {{110, 95}, {120, 80}, {125, 70}});
        // The count before the drag is also the index of the group the drag adds, which is why
        // GroupAt(groups) finds it.
        ASSERT_EQ(undo.GroupCount(), groups + 1);
        EXPECT_STREQ(undo.GroupAt(groups)->name, c.undoName);
        EXPECT_EQ(undo.GroupAt(groups)->actions.size(), 1u);  // one transform record per drag
        // Expected to be 1 on all three passes without a reset in between, so it acts as a flag
        // and not as a count of edits.
        EXPECT_EQ(TheProject().modified, 1);
        EXPECT_FALSE(TheGizmo().xform == before);
        undo.Undo();
        EXPECT_TRUE(TheGizmo().xform == before) << c.undoName;
        undo.Redo();
    }
}

TEST_F(GizmoToolsTest, ACancelledDragLeavesTheGizmoExactlyAsBefore) {
    for (uint32_t id : {kToolMoveGizmo, kToolRotateGizmo, kToolScaleGizmo}) {
        for (uint16_t mods : {uint16_t(0), uint16_t(ModShift), uint16_t(ModCtrl | ModAlt)}) {
            const Matrix3 before = TheGizmo().xform;
            const std::vector<Point2f> uvs = LayerUVs(layer);
            Tool& tool = ToolOf(id);
            tool.OnButtonDown(&view, {100, 100}, mods);
            tool.OnDrag(&view, {130, 60}, mods);
            tool.OnDrag(&view, {135, 40}, mods);
            tool.OnCancel(&view);
            // Exact equality on purpose, without the tolerance of Near: a cancel has to bring back
            // the very same matrix, not undo the motion by calculation.
            EXPECT_TRUE(TheGizmo().xform == before) << std::hex << id << " " << mods;
            EXPECT_EQ(TheGizmo().suppressUndo, 0);
            EXPECT_EQ(view.moving, 0);
            EXPECT_EQ(LayerUVs(layer).size(), uvs.size());
            EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
        }
    }
    EXPECT_EQ(TheProject().modified, 0);
}

TEST_F(GizmoToolsTest, MoveFollowsThePointerAndCtrlKeepsItOnAHorizontalLine) {
    const Point3f centre = TheGizmo().xform.XformPt(Point3f(0, 0, 0));
    const Point3f before = view.camera.XformPt(centre);
    Point3f up, right;
    view.PixelVectors(centre, up, right);
    Drag(kToolMoveGizmo, {100, 100}, {{110, 90}, {120, 80}});
    const Point3f moved = TheGizmo().xform.XformPt(Point3f(0, 0, 0));
    // Screen y grows downwards, so going from 100 to 80 is a dy of -20, and subtracting up * -20
    // moves the gizmo up by 20 pixels. Only the total of the two steps counts.
    EXPECT_TRUE(Near(moved, centre + right * 20 - up * -20));
    // Ctrl: only the horizontal motion counts.
    const Point3f start = view.camera.XformPt(moved);
    Drag(kToolMoveGizmo, {100, 100}, {{130, 60}}, ModCtrl);
    const Point3f now = view.camera.XformPt(TheGizmo().xform.XformPt(Point3f(0, 0, 0)));
    // The pointer also rose 40 pixels here, which Ctrl must discard.
    EXPECT_NEAR(now.y, start.y, 1e-5);
    EXPECT_GT(now.x, start.x);
    EXPECT_NEAR(now.z, before.z, 1e-4);  // stays in its plane parallel to the screen
}

TEST_F(GizmoToolsTest, ARollOf90PixelsUpTurnsTheGizmo90DegreesAboutTheViewAxis) {
    const Matrix3 g0 = TheGizmo().xform;
    // The pointer rises from y 150 to 60, which is 90 pixels and so 90 degrees; the 70 pixels to
    // the right must add nothing.
    Drag(kToolRotateGizmo, {100, 150}, {{140, 100}, {170, 60}}, ModShift);  // dx ignored
    const Matrix3& g = TheGizmo().xform;
    const Point3f x0 = view.camera.XformVec(g0.GetRow(0)), x1 = view.camera.XformVec(g.GetRow(0));
    // +90 about the camera's z: (x, y) -> (-y, x).
    EXPECT_TRUE(Near(x1, Point3f(-x0.y, x0.x, x0.z), 1e-4f));
    // About its own centre.
    EXPECT_TRUE(Near(g.XformPt(Point3f(0, 0, 0)), g0.XformPt(Point3f(0, 0, 0)), 1e-4f));
}

TEST_F(GizmoToolsTest, ScaleChoosesItsAxesByTheModifiers) {
    struct Case {
        uint16_t mods;
        Point3f factors;
        int32_t up;
    };
    // Positive up moves the pointer towards smaller y: 100 goes from 150 to 50 and doubles, -100
    // goes from 150 to 250, below the viewport's edge, and halves. Axes the modifiers leave out
    // keep the factor 1.
    const Case cases[] = {
        {0, {2, 2, 2}, 100},
        {ModShift, {1, 1, 2}, 100},
        {ModCtrl, {2, 1, 1}, 100},
        {ModAlt | ModShift, {1, 0.5f, 0.5f}, -100},
    };
    for (const Case& c : cases) {
        // Resets the gizmo for each case, so the factors don't build up from one case to the next.
        MakePlanar(layer, IdentityPlanar());
        const Matrix3 g0 = TheGizmo().xform;
        const std::vector<Point2f> uvs = LayerUVs(layer);
        Drag(kToolScaleGizmo, {100, 150}, {{100, 150 - c.up / 2}, {100, 150 - c.up}}, c.mods);
        const Matrix3& g = TheGizmo().xform;
        for (int axis = 0; axis < 3; ++axis) {
            const float want = axis == 0 ? c.factors.x : axis == 1 ? c.factors.y : c.factors.z;
            EXPECT_NEAR(g.GetRow(axis).Length(), g0.GetRow(axis).Length() * want, 1e-5)
                << c.mods << " " << axis;
        }
        // Row 3 holds the translation, so the scale may change the lengths of rows 0 to 2 but not
        // this one.
        EXPECT_TRUE(Near(g.GetRow(3), g0.GetRow(3)));  // about its own centre
        // Depth alone does not move a planar layer's texture.
        if (c.mods == ModShift) {
            const std::vector<Point2f> after = LayerUVs(layer);
            ASSERT_EQ(after.size(), uvs.size());
            for (size_t i = 0; i < uvs.size(); ++i) {
                EXPECT_NEAR(after[i].x, uvs[i].x, 1e-5);
                EXPECT_NEAR(after[i].y, uvs[i].y, 1e-5);
            }
        }
    }
    // The factor is exponential in the pixels moved: equal distances up and down give 2 and 0.5,
    // which cancel out, and no motion gives exactly 1.
    EXPECT_FLOAT_EQ(GizmoScaleFactor(100), 2.0f);
    EXPECT_FLOAT_EQ(GizmoScaleFactor(-100), 0.5f);
    EXPECT_FLOAT_EQ(GizmoScaleFactor(0), 1.0f);
}

TEST_F(GizmoToolsTest, UnavailableWithoutAProjectedLayerInAModelViewport) {
    TextureViewport texture(layer);
    // The right kind of viewport, but SetCurrentLayer is never called on it, so the tools have no
    // gizmo to act on.
    ModelViewport noLayer;
    for (uint32_t id : {kToolMoveGizmo, kToolRotateGizmo, kToolScaleGizmo}) {
        Tool& tool = ToolOf(id);
        EXPECT_TRUE(tool.CanUse(&view));
        EXPECT_FALSE(tool.CanUse(&texture));
        EXPECT_FALSE(tool.CanUse(&noLayer));
        EXPECT_FALSE(tool.CanUse(nullptr));
    }
    TheGizmo().SetType(Spherical);
    EXPECT_TRUE(ToolOf(kToolMoveGizmo).CanUse(&view));
    // From here the type field is written directly, changing only what CanUse sees; Implicit and
    // CustomUV must both be refused, while Spherical above is accepted.
    TheGizmo().type = Implicit;
    for (uint32_t id : {kToolMoveGizmo, kToolRotateGizmo, kToolScaleGizmo})
        EXPECT_FALSE(ToolOf(id).CanUse(&view));
    TheGizmo().type = CustomUV;
    EXPECT_FALSE(ToolOf(kToolScaleGizmo).CanUse(&view));
    TheGizmo().type = Planar;
}

}  // namespace
