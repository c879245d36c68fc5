// The control-point tools and commands on a model viewport and a texture
// viewport of one planar layer over the unit square (texture coordinates
// equal the model's x and y).

#include <cmath>
#include <cstdio>
#include <memory>
#include <set>

#include "ToolFixtures.h"
#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/UIServices.h"
#include "mapping/ControlPointList.h"
#include "mapping/LayerMapping.h"
#include "project/MappingEngine.h"
#include "render/ModelViewport.h"
#include "tools/Commands.h"
#include "tools/ControlPointCommands.h"
#include "tools/ControlPointPick.h"
#include "tools/ControlPointTools.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

// Counts the mapping rebuilds of the real engine.
class CountingEngine : public MappingEngine {
  public:
    // Counts first, then hands the work to the real engine, as the other overrides do without
    // counting. The tools therefore still see real mappings while a test counts the rebuilds.
    void RebuildMapping(uint32_t layer) override {
        ++rebuilds;
        LayerMappingEngine().RebuildMapping(layer);
    }
    void ReleaseMapping(LayerRecord& r) override { LayerMappingEngine().ReleaseMapping(r); }
    bool IsMappingValid(uint32_t layer) override { return LayerMappingEngine().IsMappingValid(layer); }
    const UVMesh* GetLayerUVMesh(uint32_t layer) override {
        return LayerMappingEngine().GetLayerUVMesh(layer);
    }
    void FitGizmo(Gizmo& g, bool selectedOnly) override { LayerMappingEngine().FitGizmo(g, selectedOnly); }
    int rebuilds = 0;
};

// Keeps what the rubber-band notifications would show.
class BandHost : public ViewportHost {
  public:
    // A repaint wipes a rectangle drawn on the window, so the recorded band is reset with it.
    void InvalidateHost() override { band.Clear(); }
    // The argument carries the address of a RubberBandRect, which is read during the call and not
    // kept. Other codes return false, so the sender sees them as not handled.
    bool HandleNotify(uint32_t code, uintptr_t argument) override {
        if (code != kNotifyRubberBand) return false;
        band.Toggle(*reinterpret_cast<const RubberBandRect*>(argument));
        shownDuringDrag |= band.visible;
        return true;
    }
    RubberBandState band;
    bool shownDuringDrag = false;
};

// Both viewports show the same layer, so one list of control points can be worked on from the
// model side and from the texture side. Tests give positions as pixels of these 200 by 200 windows
// and compare results through State() and Selected().
class ControlPointToolsTest : public ToolTest {
  protected:
    // The order matters: the layer and its planar mapping must exist before the viewports refer to
    // them, and the history and the modified count are cleared last so that the setup does not
    // show up in a test's numbers.
    void SetUp() override {
        ToolTest::SetUp();
        UseSquareModel();
        layer = AddLayer(rendertest::SolidImage(64, 64, {0, 0, 255}), "blue");
        MakePlanar(layer, IdentityPlanar());
        view.Resize(200, 200);
        view.ViewAll(false);
        view.SetCurrentLayer(layer, false);
        ASSERT_TRUE(AddViewport(&view));
        texOwner = std::make_unique<TextureViewport>(layer);
        tex = texOwner.get();
        tex->Resize(200, 200);
        ASSERT_TRUE(AddViewport(tex));
        SetActiveViewport(&view, true);
        TheUndoManager().Clear();
        TheProject().modified = 0;
    }
    void TearDown() override {
        // A test may have installed an engine that is one of its local variables, and that object
        // is gone once the test body ends. The engine and the chooser are global, so both go back
        // before the base teardown and the next test.
        SetMappingEngine(&LayerMappingEngine());
        SetSelectByNameChooser(nullptr);
        ToolTest::TearDown();
    }
    ControlPointList& List() { return *TheProject().Layer(layer).controlPoints; }
    Tool& ToolOf(uint32_t id) { return *TheToolManager().FindTool(id); }
    bool UsesControlPoints() { return (TheProject().Layer(layer).flags & kLayerUseControlPoints) != 0; }

    // A miss records a failure naming the pixel but does not stop the test, and the returned point
    // then has no meaning. Callers pass pixels that lie on the model.
    Point3f ModelAt(Point2i pixel) {
        Point3f m;
        EXPECT_TRUE(ModelPointUnder(view, pixel, m)) << pixel.x << "," << pixel.y;
        return m;
    }
    Point2i TexturePixel(const Point2f& t) {
        Point2i p;
        tex->UVToScreen(t, p);
        return p;
    }
    // Complete control points at the model points under the pixels, their
    // texture halves at the same (x, y); nothing selected, no history.
    void MakePoints(std::initializer_list<Point2i> pixels) {
        for (const Point2i& p : pixels) {
            // The surface point gives both halves. Because the planar mapping takes x and y as
            // texture coordinates, the pair agrees with the projection from the start.
            const Point3f m = ModelAt(p);
            const Point2f t(m.x, m.y);
            List().Create(&m, &t);
        }
        List().SelectNone(kSideModel);
        List().SelectNone(kSideTexture);
        TheUndoManager().Clear();
        TheProject().modified = 0;
    }
    // One line per entry (name, flags, both points) and the layer's option.
    std::string State() {
        // The flags carry the selection and hidden bits, so a change of selection alone gives a
        // different string. Coordinates are rounded to four decimals, so smaller movements do not
        // show, and snprintf cuts a line that would exceed the buffer instead of overrunning it.
        std::string s;
        char line[160];
        for (uint32_t i = 0; i < List().Count(); ++i) {
            const ControlPoint& cp = List().At(i);
            std::snprintf(line, sizeof line, "%s %04x %.4f,%.4f,%.4f %.4f,%.4f\n", cp.name.CStr(), cp.flags,
                          cp.modelPoint.x, cp.modelPoint.y, cp.modelPoint.z, cp.texturePoint.x,
                          cp.texturePoint.y);
            s += line;
        }
        return s + (UsesControlPoints() ? "ucp" : "-");
    }
    // Hidden entries are not filtered here; the set follows IsSelected alone.
    std::set<uint32_t> Selected(uint32_t side) {
        std::set<uint32_t> out;
        for (uint32_t i = 0; i < List().Count(); ++i)
            if (List().At(i).IsSelected(side)) out.insert(i);
        return out;
    }
    // Replaces the selection on one side and leaves the other alone. The history is cleared
    // afterwards, so the next command is group 0. The modified count is not reset; tests that
    // check it set it to 0 after this call.
    void Select(uint32_t side, const std::set<uint32_t>& which) {
        BitArray bits(List().Count());
        for (uint32_t i : which) bits.Set(i);
        List().ApplySelection(side, bits, ControlPointList::kSelectReplace);
        TheUndoManager().Clear();
    }
    // A click is a drag without steps: the button goes down and up at the same pixel.
    void Click(Viewport* v, uint32_t tool, Point2i p, uint16_t mods = 0) { Drag(v, tool, p, {}, mods); }
    void Drag(Viewport* v, uint32_t tool, Point2i from, std::initializer_list<Point2i> steps,
              uint16_t mods = 0) {
        Tool& t = ToolOf(tool);
        // A failed assertion returns from this helper only, and the calling test goes on.
        ASSERT_TRUE(t.CanUse(v));
        t.OnButtonDown(v, from, mods);
        Point2i last = from;
        for (const Point2i& p : steps) {
            t.OnDrag(v, p, mods);
            last = p;
        }
        // The release comes at the last step's pixel. Tests that need a release somewhere else
        // call the tool's handlers themselves.
        t.OnButtonUp(v, last, mods);
    }
    // Every command goes do -> check -> undo -> check -> redo -> check.
    void ExpectUndoable(const std::string& before, const std::string& after, const char* name) {
        // The command must have left exactly one group, so the history has to be empty before it.
        // At the end the command stands redone; a caller that needs the earlier state must undo
        // once more.
        UndoManager& undo = TheUndoManager();
        ASSERT_EQ(undo.GroupCount(), 1u);
        EXPECT_STREQ(undo.GroupAt(0)->name, name);
        EXPECT_EQ(State(), after);
        undo.Undo();
        EXPECT_EQ(State(), before) << name;
        undo.Redo();
        EXPECT_EQ(State(), after) << name;
    }

    uint32_t layer = 0;
    ModelViewport view;
    std::unique_ptr<TextureViewport> texOwner;
    TextureViewport* tex = nullptr;  // made once the layer exists
    // These pixels lie at least 40 apart, far more than the 2 pixels a pick reaches, so a press at
    // one cannot hit another's point.
    const Point2i a{60, 60}, b{140, 70}, c{100, 140};
    const Point2i empty{100, 100};  // on the model, no control point near
};

TEST_F(ControlPointToolsTest, ClickSelectionModesOnBothSides) {
    MakePoints({a, b, c});
    struct Case {
        std::set<uint32_t> before;
        uint16_t mods;
        int target;  // 0..2 the entry clicked, -1 empty space
        std::set<uint32_t> after;
    };
    // The rows run one after another on the same points, but each sets its own selection first, so
    // their order does not matter.
    const Case cases[] = {
        {{0, 1}, ModShift, 0, {1}},          // Shift on a selected point deselects it
        {{0}, ModShift, 1, {0, 1}},          // and selects an unselected one
        {{0, 1}, ModAlt, 0, {1}},            // Alt deselects
        {{0}, ModAlt, 1, {0}},               // Alt on an unselected point changes nothing
        {{0}, ModCtrl, 1, {0, 1}},           // Ctrl adds
        {{0}, ModCtrl | ModAlt, 1, {0, 1}},  // Ctrl wins over Alt
        {{0, 1}, 0, 2, {2}},                 // a plain click replaces
        {{0, 1}, 0, -1, {}},                 // a plain click on nothing clears
        {{}, 0, -1, {}},                     // and records nothing when nothing was selected
        {{0}, ModCtrl, -1, {0}},
    };
    for (uint32_t side : {kSideModel, kSideTexture}) {
        Viewport* v = side == kSideModel ? static_cast<Viewport*>(&view) : tex;
        // The other side starts out empty, so that the check at the end of each row can tell a
        // click that leaks across.
        Select(side == kSideModel ? kSideTexture : kSideModel, {});
        for (const Case& k : cases) {
            Select(side, k.before);
            TheProject().modified = 0;
            Point2i p = empty;
            if (k.target >= 0) {
                const ControlPoint& cp = List().At(static_cast<uint32_t>(k.target));
                // On the model side the target indexes the pixels the points were made from. The
                // temporary list lives until the end of this full expression, and the element is
                // copied within it. On the texture side the pixel is computed from the entry's own
                // texture point.
                p = side == kSideModel ? std::initializer_list<Point2i>{a, b, c}.begin()[k.target]
                                       : TexturePixel(cp.texturePoint);
            } else if (side == kSideTexture) {
                p = TexturePixel({0.5f, 0.5f});
            }
            const std::string before = State();
            Click(v, kToolSelectCtrlPts, p, k.mods);
            EXPECT_EQ(Selected(side), k.after)
                << "side " << side << " mods " << k.mods << " target " << k.target;
            // Whether history is expected follows from the two sets. Alt on an unselected point
            // gives {0} before and after, so neither a group nor a modification may appear.
            const bool changed = k.before != k.after;
            ASSERT_EQ(TheUndoManager().GroupCount(), changed ? 1u : 0u);
            EXPECT_EQ(TheProject().modified, changed ? 1 : 0);
            if (changed) ExpectUndoable(before, State(), "Select CP's");
            // The other side never changes.
            EXPECT_TRUE(Selected(side == kSideModel ? kSideTexture : kSideModel).empty());
        }
    }
}

// Three rules are fixed in turn: the nearer point wins, the lower index wins at equal distance,
// and the fast pick agrees with a plain scan of the entries.
TEST_F(ControlPointToolsTest, PickingPrefersTheNearerPointAndTheEarlierEntryOnATie) {
    MakePoints({a, b});
    // Entry 2 lies on the ray through a, nearer the camera; entry 3 on it
    // exactly where entry 0 is.
    Point3f origin, dir;
    view.ScreenToRay(static_cast<float>(a.x), static_cast<float>(a.y), origin, dir);
    const Point3f m0 = List().At(0).modelPoint;
    // Half of the way from the ray's origin to m0 is on the same ray, so the point falls on the
    // same pixel at half the distance. Entry 2 must therefore win although it comes later in the
    // list.
    const Point3f nearer = origin + (m0 - origin) * 0.5f;
    List().Create(&nearer, nullptr);
    List().Create(&m0, nullptr);
    EXPECT_EQ(PickModelHalf(view, List(), a), 2);
    EXPECT_EQ(PickModelHalf(view, List(), {a.x + 2, a.y - 2}), 2);  // the box is the pixel +- 2
    // Four pixels to the side lies outside the box, so the result is no pick and not the closest
    // point.
    EXPECT_EQ(PickModelHalf(view, List(), {a.x + 4, a.y}), kNoPick);
    List().At(2).flags |= kCPModelHidden;
    EXPECT_EQ(PickModelHalf(view, List(), a), 0);  // hidden halves are not picked; the tie keeps 0
    // The grid answers as a scan of every entry, after the points and the
    // camera changed.
    List().MoveModelPointTo(1, m0);
    Matrix3 turned = view.camera;
    turned.RotateY(10.0f);
    // Round 0 runs with entry 1 moved onto m0 and the old camera, round 1 with the camera turned
    // by 10 degrees. Each covers 41 by 41 pixels. A lookup grid kept from before either change
    // would disagree with the linear scan somewhere.
    for (int round = 0; round < 2; ++round) {
        for (int y = 40; y <= 160; y += 3)
            for (int x = 40; x <= 160; x += 3)
                ASSERT_EQ(PickModelHalf(view, List(), {x, y}), PickModelHalfLinear(view, List(), {x, y}))
                    << x << "," << y << " round " << round;
        view.SetCamera(turned, false);
    }
}

TEST_F(ControlPointToolsTest, ARectangleSelectsTheHalvesInsideWithTheClickMode) {
    MakePoints({a, b, c});
    for (uint32_t side : {kSideModel, kSideTexture}) {
        Viewport* v = side == kSideModel ? static_cast<Viewport*>(&view) : tex;
        const Point2i pa = side == kSideModel ? a : TexturePixel(List().At(0).texturePoint);
        const Point2i pb = side == kSideModel ? b : TexturePixel(List().At(1).texturePoint);
        // A rectangle around a and b, dragged from below right to top left
        // (inverted) and starting on nothing.
        const Point2i from{pb.x + 6, pb.y + 6}, to{pa.x - 6, pa.y - 6};
        // Entry 2 lies outside the rectangle and starts selected, so a plain drag has to remove it
        // as well as add 0 and 1.
        Select(side, {2});
        BandHost host;
        v->host = &host;
        Tool& t = ToolOf(kToolSelectCtrlPts);
        t.OnButtonDown(v, from, 0);
        // The intermediate step lies below the start and the next one above it, so the band has to
        // be redrawn with its corners swapped.
        t.OnDrag(v, {pb.x, pb.y + 20}, 0);
        t.OnDrag(v, to, 0);
        EXPECT_TRUE(host.band.visible);
        // The band is reported with its left top corner first although the drag ran the other way:
        // {54, 54, 146, 76} on the model side. Only the last rectangle may still be showing.
        EXPECT_EQ(host.band.shown, (RubberBandRect{to.x, to.y, from.x, from.y}));
        t.OnButtonUp(v, to, 0);
        EXPECT_FALSE(host.band.visible);
        // The host is local to this pass of the loop while the viewport lives on, so it must be
        // detached before it goes out of scope.
        v->host = nullptr;
        EXPECT_EQ(Selected(side), (std::set<uint32_t>{0, 1})) << side;
        EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Select CP's");
        // Alt removes the ones inside.
        TheUndoManager().Clear();
        Drag(v, kToolSelectCtrlPts, from, {to}, ModAlt);
        EXPECT_TRUE(Selected(side).empty());
        // A cancelled rectangle restores the selection.
        Select(side, {2});
        t.OnButtonDown(v, from, 0);
        t.OnDrag(v, to, 0);
        t.OnCancel(v);
        // Had it been completed, this plain rectangle would have replaced {2} by {0, 1}.
        // Cancelling has to bring back the old set without leaving a group.
        EXPECT_EQ(Selected(side), (std::set<uint32_t>{2}));
        EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    }
}

TEST_F(ControlPointToolsTest, MoveFromAnUnselectedPointWithShiftDrawsARectangle) {
    MakePoints({a, b, c});
    const std::string positions = State();
    // The rectangle has a at its corner, yet a stays selected: the drag must not toggle again what
    // the press already toggled.
    Drag(&view, kToolMoveCtrlPts, a, {{a.x + 10, a.y + 5}, {b.x + 5, b.y + 5}}, ModShift);
    // Shift toggled a on at the click; the rectangle from a to b toggled b.
    EXPECT_EQ(Selected(kSideModel), (std::set<uint32_t>{0, 1}));
    for (uint32_t i = 0; i < 3; ++i) {
        // An exact comparison is right here, because the points came from the same pixels under a
        // camera that has not changed.
        EXPECT_TRUE(List().At(i).modelPoint == ModelAt(i == 0 ? a : i == 1 ? b : c)) << "moved " << i;
    }
    EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Select CP's");
    EXPECT_EQ(view.moving, 0);
}

TEST_F(ControlPointToolsTest, MoveSlidesTheSelectedModelHalvesParallelToTheScreen) {
    MakePoints({a, b, c});
    Select(kSideModel, {0, 1});
    const std::string before = State();
    const Point3f m0 = List().At(0).modelPoint, m1 = List().At(1).modelPoint, m2 = List().At(2).modelPoint;
    Point3f up, right;
    // These are the model-space steps that shift a point at m0's depth by one pixel up and one to
    // the right. They turn the pixel distances of the drags below into expected positions.
    view.PixelVectors(m0, up, right);
    Tool& t = ToolOf(kToolMoveCtrlPts);
    // Over a selected point the tool would start a move, over an unselected one a selection, and
    // the cursor announces which.
    t.OnHover(&view, a, 0);
    EXPECT_EQ(LastToolCursor(), kCursorMoveCtrlPts);
    t.OnHover(&view, c, 0);
    EXPECT_EQ(LastToolCursor(), kCursorSelectCtrlPts);
    t.OnButtonDown(&view, a, 0);
    // The viewport is marked as moving from press to release, and a cancel has to clear the mark
    // too.
    EXPECT_EQ(view.moving, 1);
    t.OnDrag(&view, {a.x + 7, a.y - 3}, 0);
    t.OnButtonUp(&view, {a.x + 10, a.y - 4}, 0);
    EXPECT_EQ(view.moving, 0);
    // The release counts, not the last drag step: 10 pixels right and 4 up, not 7 and 3. Window y
    // grows downwards, so a.y - 4 is upwards. Both selected points move by this one vector, taken
    // at the grabbed point, and c stays.
    const Point3f d = right * 10.0f + up * 4.0f;
    EXPECT_LT((List().At(0).modelPoint - (m0 + d)).Length(), 1e-5f);
    EXPECT_LT((List().At(1).modelPoint - (m1 + d)).Length(), 1e-5f);
    EXPECT_TRUE(List().At(2).modelPoint == m2);
    EXPECT_EQ(Selected(kSideModel),
              (std::set<uint32_t>{0, 1}));  // a grab on a selected point keeps the selection
    ExpectUndoable(before, State(), "Move CP's");
    // Ctrl keeps only the horizontal motion, Alt only the vertical.
    Point2i from = {a.x + 10, a.y - 4};
    for (uint16_t mods : {uint16_t(ModCtrl), uint16_t(ModAlt)}) {
        TheUndoManager().Clear();
        const Point3f start = List().At(0).modelPoint;
        Drag(&view, kToolMoveCtrlPts, from, {{from.x + 6, from.y + 9}}, mods);
        // The next press must hit the point where it now is. Ctrl takes it from (70, 56) to (76,
        // 56), dropping the 9 pixels down; Alt then takes it to (76, 65), dropping the 6 to the
        // right.
        from = mods == ModCtrl ? Point2i(from.x + 6, from.y) : Point2i(from.x, from.y + 9);
        // The vectors measured at m0 still hold, since a move parallel to the screen keeps the
        // depth. Nine pixels down is -9 times up.
        const Point3f want = start + (mods == ModCtrl ? right * 6.0f : up * -9.0f);
        EXPECT_LT((List().At(0).modelPoint - want).Length(), 1e-5f) << mods;
    }
    // A plain grab of an unselected point selects only it and moves it.
    TheUndoManager().Clear();
    // Entry 0 or 1 may not move here, so the press has to replace the selection before the move
    // starts.
    Drag(&view, kToolMoveCtrlPts, c, {{c.x - 5, c.y}});
    EXPECT_EQ(Selected(kSideModel), (std::set<uint32_t>{2}));
    EXPECT_FALSE(List().At(2).modelPoint == m2);
    // A cancelled move puts everything back.
    const std::string now = State();
    Tool& move = ToolOf(kToolMoveCtrlPts);
    // The press is at the place entry 2 was dragged to just before. State() then compares
    // selection, flags and positions together.
    move.OnButtonDown(&view, {c.x - 5, c.y}, 0);
    move.OnDrag(&view, {c.x + 30, c.y + 30}, 0);
    move.OnCancel(&view);
    EXPECT_EQ(State(), now);
    EXPECT_EQ(view.moving, 0);
}

// A mapping is built from complete pairs, so a lone half can move without costing a rebuild.
TEST_F(ControlPointToolsTest, OnlyMovingAHalfOfACompleteControlPointRebuildsTheMapping) {
    MakePoints({a, b});
    const Point2f lone(0.2f, 0.8f);
    List().Create(nullptr, &lone);  // texture only, entry 2
    CountingEngine engine;
    // Installed after the points were made, so that their creation is not counted. TearDown puts
    // the real engine back.
    SetMappingEngine(&engine);
    struct Case {
        uint32_t side;
        uint32_t entry;
        bool rebuilds;
    };
    const Case cases[] = {{kSideTexture, 2, false}, {kSideTexture, 0, true}, {kSideModel, 1, true}};
    for (const Case& k : cases) {
        Select(k.side, {k.entry});
        Viewport* v = k.side == kSideModel ? static_cast<Viewport*>(&view) : tex;
        const Point2i p = k.side == kSideModel ? b : TexturePixel(List().At(k.entry).texturePoint);
        // Reset after the selection was set, so that the count belongs to the drag alone.
        engine.rebuilds = 0;
        // Three steps, so a rebuild on each gives at least 3. The check is a lower bound, because
        // the press or the release may add one.
        Drag(v, kToolMoveCtrlPts, p, {{p.x + 1, p.y}, {p.x + 2, p.y + 1}, {p.x + 3, p.y + 3}});
        if (k.rebuilds)
            EXPECT_GE(engine.rebuilds, 3) << k.entry;  // on every step
        else
            EXPECT_EQ(engine.rebuilds, 0) << k.entry;
    }
}

TEST_F(ControlPointToolsTest, TexturePicksAndMovesLandOnTheImagePixelAtEveryZoom) {
    // The size makes the numbers easy to follow: reduced 1:32 the image is 32 window pixels wide,
    // enlarged 16:1 it is 16384.
    const uint32_t big = AddLayer(rendertest::SolidImage(1024, 1024, {0, 255, 0}), "big");
    ControlPointList& points = *TheProject().Layer(big).controlPoints;
    for (int32_t zoom : {-31, 0, 15}) {  // 1:32, 1:1, 16:1
        while (points.Count() > 0) points.RemoveEntry(0);
        TextureViewport window(big);
        ASSERT_EQ(window.imageWidth, 1024);
        window.zoom = zoom;
        window.Resize(300, 300);
        // Only the enlarged image is scrolled, far from its corner, so that an offset lost in a
        // conversion shows. At 1:32 the image is smaller than the window.
        window.SetScrollOrigin(zoom > 0 ? 7000 : 0, zoom > 0 ? 9000 : 0, false);
        int32_t num = 1, den = 1;
        window.ZoomFraction(num, den);
        // The image pixel under a window pixel: one of the den x den it
        // covers when reduced.
        auto expectOn = [&](const Point2f& t, const Point2i& at) {
            // Image rows count from the top while texture y grows upwards, hence 1 - t.y. At 1:32
            // a window pixel covers 32 by 32 image pixels and a hit on one of them is enough;
            // otherwise the pixel must match exactly.
            const Point2i want = window.ScreenToImage(at);
            const int32_t x = static_cast<int32_t>(std::floor(t.x * 1024));
            const int32_t y = static_cast<int32_t>(std::floor((1.0f - t.y) * 1024));
            EXPECT_TRUE(x >= want.x && x < want.x + den && y >= want.y && y < want.y + den)
                << "zoom " << zoom << ": " << x << "," << y << " for window " << at.x << "," << at.y;
        };
        const Point2i click{5, 4};
        Click(&window, kToolCreateCtrlPts, click);
        ASSERT_EQ(points.Count(), 1u);
        expectOn(points.At(0).texturePoint, click);
        EXPECT_EQ(PickTextureHalf(window, points, click), 0);
        EXPECT_EQ(PickTextureHalf(window, points, {click.x + 3, click.y}), kNoPick);
        // The target is (25, 25), still within the 32 pixels the image has at 1:32.
        const Point2i to{click.x + 20, click.y + 21};
        Drag(&window, kToolMoveCtrlPts, click, {{click.x + 9, click.y + 3}, to});
        expectOn(points.At(0).texturePoint, to);
        EXPECT_EQ(PickTextureHalf(window, points, to), 0);
        TheUndoManager().Clear();
    }
}

TEST_F(ControlPointToolsTest, DualCreateAsksOnlyWhenTheOtherHalfIsMissing) {
    Tool& dual = ToolOf(kToolDualCreateCtrlPts);
    // A model point that maps to u = 1.0 exactly: the gizmo is shifted
    // until the mapping of the clicked point gives 1.0.
    const Point3f edge = ModelAt(b);
    Matrix3 g = ScaleMatrix(Point3f(0.5f, 0.5f, 1.0f));
    // The gizmo reaches 0.5 to either side of its centre, so this centre puts its right edge,
    // where u is 1, on the clicked point. Rounding can still miss 1.0 by a little.
    float tx = edge.x - 0.5f;
    g.Translate(tx, 0.5f, 0.0f);
    MakePlanar(layer, g);
    for (int i = 0; i < 200 && MapLayerPoint(layer, edge).x != 1.0f; ++i) {
        // Moving the gizmo right lowers u. A result above 1 therefore takes the next larger float
        // for tx, and one below takes the next smaller. The matrix is rebuilt on every try so that
        // translations do not add up.
        tx = std::nextafter(tx, MapLayerPoint(layer, edge).x > 1.0f ? 1e9f : -1e9f);
        g = ScaleMatrix(Point3f(0.5f, 0.5f, 1.0f));
        g.Translate(tx, 0.5f, 0.0f);
        MakePlanar(layer, g);
    }
    // The rest of this part means nothing unless the value is exactly 1.0, so giving up after 200
    // tries must stop the test.
    ASSERT_EQ(MapLayerPoint(layer, edge).x, 1.0f);
    ui.ClearPrompts();
    Click(&view, kToolDualCreateCtrlPts, b);
    // The far edge, u = 1.0, still belongs to the texture, so the pair is made without a question.
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_EQ(List().Count(), 1u);
    EXPECT_TRUE(List().At(0).IsComplete());
    EXPECT_EQ(List().At(0).texturePoint.x, 1.0f);
    EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Create CP");
    // The list must be empty again for the table below, which expects entry counts starting from
    // 0.
    TheUndoManager().Undo();
    EXPECT_EQ(List().Count(), 0u);
    EXPECT_FALSE(UsesControlPoints());

    // With the texture shifted by half its width, b maps past u = 1 and the
    // left edge of the texture has no model point: the question, then Yes
    // creates, No nothing.
    const Point2i off = b;
    const Point3f offModel = ModelAt(off);
    Matrix3 far = IdentityPlanar();
    // Now u is x + 0.5. A texture point at u = 0.02 would need x = -0.48, which is off the unit
    // square and has no model point.
    far.Translate(-0.5f, 0, 0);
    MakePlanar(layer, far);
    ASSERT_FALSE(IsOnTexture(MapLayerPoint(layer, offModel)));
    struct Case {
        Viewport* v;
        Point2i pixel;
        uint16_t answer;
        uint32_t entries;
        uint16_t flagsWanted;
    };
    // Yes means different things on the two sides. From the model both halves can be made, with
    // the texture half outside the texture. From the texture there is no surface point to take, so
    // the entry keeps its texture half alone.
    const Case cases[] = {
        {&view, off, kDlgResultYes, 1, kCPComplete},
        {&view, off, kDlgResultNo, 0, 0},
        {tex, TexturePixel({0.02f, 0.5f}), kDlgResultYes, 1, kCPTexturePresent},  // no model point there
        {tex, TexturePixel({0.02f, 0.5f}), kDlgResultNo, 0, 0},
    };
    for (const Case& k : cases) {
        ui.ClearPrompts();
        // The answer has to be queued before the click, since the tool asks while it handles the
        // button.
        ui.AnswerMessage(k.answer);
        ASSERT_TRUE(dual.CanUse(k.v));
        Click(k.v, kToolDualCreateCtrlPts, k.pixel);
        const ScriptedPrompt& prompt = ui.OnlyPrompt();
        EXPECT_EQ(prompt.caption, "Dual Create");
        EXPECT_EQ(prompt.flags, kDlgYesNo | kDlgIconQuestion);
        EXPECT_NE(prompt.text.find(k.v == &view ? "outside the texture" : "does not map to any point"),
                  std::string::npos);
        ASSERT_EQ(List().Count(), k.entries);
        // One created entry is one undo group, and No leaves neither, so the same number serves
        // for both checks.
        EXPECT_EQ(TheUndoManager().GroupCount(), k.entries);
        if (k.entries == 0) continue;
        EXPECT_EQ(List().At(0).flags & kCPComplete, k.flagsWanted);
        // Takes the new entry away, so that the next row starts from an empty list.
        TheUndoManager().Undo();
        TheUndoManager().Clear();
    }
    // A texture point over the model gets its model point.
    ui.ClearPrompts();
    // Under the shifted mapping u = 0.75 belongs to x = 0.25, which is on the square, so the model
    // half can be found without a question.
    const Point2f inside(0.75f, 0.5f);
    Click(tex, kToolDualCreateCtrlPts, TexturePixel(inside));
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_EQ(List().Count(), 1u);
    ASSERT_TRUE(List().At(0).IsComplete());
    const Point2f mapped = MapLayerPoint(layer, List().At(0).modelPoint);
    EXPECT_NEAR(mapped.x, List().At(0).texturePoint.x, 1e-4);
    EXPECT_NEAR(mapped.y, List().At(0).texturePoint.y, 1e-4);
    // One pair leaves the option off: the layer keeps its projection and
    // Dual Create stays usable for the second pair.
    EXPECT_FALSE(UsesControlPoints());
    EXPECT_TRUE(dual.CanUse(&view));
}

TEST_F(ControlPointToolsTest, TwoDualCreateClicksMakeTwoPairsWithoutTheLayerVanishing) {
    Tool& dual = ToolOf(kToolDualCreateCtrlPts);
    ui.ClearPrompts();
    Click(&view, kToolDualCreateCtrlPts, a);
    // A single pair must not switch the layer to its control points; it stays on its projection
    // and so keeps a valid mapping for the next click.
    ASSERT_EQ(List().CountComplete(), 1u);
    // The layer is still drawn: its mapping gives texture coordinates.
    EXPECT_FALSE(UsesControlPoints());
    EXPECT_TRUE(IsMappingValid(layer));
    EXPECT_NE(GetLayerUVMesh(layer), nullptr);
    ASSERT_TRUE(dual.CanUse(&view));
    Click(&view, kToolDualCreateCtrlPts, b);
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_EQ(List().CountComplete(), 2u);
    // The second complete pair turns the option on, and the mapping through the two pairs must be
    // valid at once.
    EXPECT_TRUE(UsesControlPoints());
    EXPECT_TRUE(IsMappingValid(layer));
    EXPECT_NE(GetLayerUVMesh(layer), nullptr);
    // Each click's texture half is where the projection put it, so the warp
    // through both leaves them in place.
    for (uint32_t i = 0; i < 2; ++i) {
        const Point2f mapped = MapLayerPoint(layer, List().At(i).modelPoint);
        EXPECT_NEAR(mapped.x, List().At(i).texturePoint.x, 1e-5) << i;
        EXPECT_NEAR(mapped.y, List().At(i).texturePoint.y, 1e-5) << i;
    }
    // Undo of the second click takes the option back off; redo puts it on.
    ASSERT_EQ(TheUndoManager().GroupCount(), 2u);
    // Each click is one group, and the second holds the new entry together with the option. If the
    // option were recorded apart, this Undo would leave it on with a single pair.
    TheUndoManager().Undo();
    EXPECT_FALSE(UsesControlPoints());
    EXPECT_TRUE(IsMappingValid(layer));
    TheUndoManager().Redo();
    EXPECT_TRUE(UsesControlPoints());
}

TEST_F(ControlPointToolsTest, SurfaceMoveFollowsTheSurfaceAndCancelRestoresPointsAndOption) {
    MakePoints({a, b});
    TheProject().SetLayerFlags(layer, kLayerUseControlPoints, 0);
    TheUndoManager().Clear();
    // The string includes the layer's option, so the comparison after the cancel covers both the
    // point and the option that the press turns on.
    const std::string before = State();
    Tool& t = ToolOf(kToolSurfaceMove);
    // The tool needs a surface to follow, so a texture viewport is refused.
    EXPECT_FALSE(t.CanUse(tex));
    t.OnButtonDown(&view, a, 0);
    EXPECT_EQ(view.moving, 1);
    EXPECT_TRUE(UsesControlPoints());
    t.OnDrag(&view, c, 0);
    // The point goes to the surface under the cursor and not along a plane parallel to the screen,
    // so its depth comes from the model.
    EXPECT_LT((List().At(0).modelPoint - ModelAt(c)).Length(), 1e-5f);
    t.OnDrag(&view, {1, 1}, 0);  // off the model: the point stays
    EXPECT_LT((List().At(0).modelPoint - ModelAt(c)).Length(), 1e-5f);
    t.OnCancel(&view);
    EXPECT_EQ(State(), before);
    EXPECT_EQ(view.moving, 0);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);

    // The last step is (90, 110), but Ctrl keeps the row of the press, so the point must end at
    // the surface under (90, 60).
    Drag(&view, kToolSurfaceMove, a, {{a.x + 20, a.y}, {a.x + 30, a.y + 50}}, ModCtrl);  // horizontal only
    const std::string after = State();
    EXPECT_LT((List().At(0).modelPoint - ModelAt({a.x + 30, a.y})).Length(), 1e-5f);
    EXPECT_EQ(Selected(kSideModel), (std::set<uint32_t>{0}));
    // The press selects the point and sets the option and the drag moves it, yet all this counts
    // as one modification and one undo group.
    EXPECT_EQ(TheProject().modified, 1);
    ExpectUndoable(before, after, "Surface Move");
}

TEST_F(ControlPointToolsTest, SurfaceMoveOfTheOnlyPairLeavesTheOptionOff) {
    // One pair is not enough for the option, so unlike the test above the press must leave it off
    // while the point still moves.
    MakePoints({a});
    ASSERT_FALSE(UsesControlPoints());
    Drag(&view, kToolSurfaceMove, a, {c});
    EXPECT_LT((List().At(0).modelPoint - ModelAt(c)).Length(), 1e-5f);
    EXPECT_FALSE(UsesControlPoints());
    EXPECT_TRUE(IsMappingValid(layer));
}

TEST_F(ControlPointToolsTest, ClicksOffTheModelOrWithoutALayerChangeNothing) {
    MakePoints({a, b});  // two pairs: the mapping stays valid for Dual Create
    Select(kSideModel, {0});
    Point3f unused;
    ASSERT_FALSE(ModelPointUnder(view, {1, 1}, unused));
    ModelViewport noLayer;
    noLayer.Resize(200, 200);
    // The camera is copied together with its inverse, which must match it. Pixel a would then hit
    // the model in this viewport too, so the missing layer alone is what the tools refuse.
    noLayer.camera = view.camera;
    noLayer.invCamera = view.invCamera;
    const std::string before = State();
    for (uint32_t id : {kToolCreateCtrlPts, kToolDualCreateCtrlPts, kToolMoveCtrlPts, kToolSurfaceMove}) {
        Tool& t = ToolOf(id);
        EXPECT_FALSE(t.CanUse(&noLayer));
        // Tools receive no input where they cannot be used, but a call does no harm.
        t.OnButtonDown(&noLayer, a, 0);
        t.OnButtonUp(&noLayer, a, 0);
        if (id == kToolMoveCtrlPts) continue;  // on nothing, Move acts as Select (a replace click clears)
        // The drag begins and ends off the model. State() covers the selection as well, so entry 0
        // has to stay selected.
        Drag(&view, id, {1, 1}, {{2, 2}});
        EXPECT_EQ(State(), before) << std::hex << id;
        EXPECT_EQ(TheUndoManager().GroupCount(), 0u) << std::hex << id;
    }
    EXPECT_TRUE(ui.Prompts().empty());
    EXPECT_EQ(TheProject().modified, 0);
    // Without a model the create tools find no surface.
    GeomObject* model = TheProject().model;
    // The pointer is put back right after the clicks. A failed assertion inside Click leaves only
    // the helper, so the restoring line still runs.
    TheProject().model = nullptr;
    for (uint32_t id : {kToolCreateCtrlPts, kToolDualCreateCtrlPts}) Click(&view, id, a);
    TheProject().model = model;
    EXPECT_EQ(State(), before);
}

TEST_F(ControlPointToolsTest, CommandsOnTheActiveSideWithUndo) {
    MakePoints({a, b, c});
    struct Case {
        uint32_t id;
        std::set<uint32_t> selected;
        const char* undoName;
    };
    // Each starting selection gives its command something to change: Select Inverse turns {1} into
    // {0, 2}, and Select None needs a selection to remove.
    const Case cases[] = {
        {kCmdSelectAllCPs, {1}, "Select All"},
        {kCmdSelectNoCPs, {0, 2}, "Select None"},
        {kCmdSelectInverseCPs, {1}, "Select Inverse"},
        {kCmdCrossSelect, {0, 2}, "Cross Select"},
        {kCmdHideCPs, {0}, "Hide CP's"},
        {kCmdDeleteCPs, {1}, "Delete CP's"},
    };
    for (uint32_t side : {kSideModel, kSideTexture}) {
        SetActiveViewport(side == kSideModel ? static_cast<Viewport*>(&view) : tex, true);
        for (const Case& k : cases) {
            Select(side, k.selected);
            Select(side == kSideModel ? kSideTexture : kSideModel, {});
            // The count is reset after both selections are set, so that the 1 expected below comes
            // from the command.
            TheProject().modified = 0;
            const std::string before = State();
            ASSERT_TRUE(IsCommandEnabled(k.id) || k.id >= 0x9200);
            ASSERT_TRUE(TheControlPointCommands().GetState(k.id));
            TheControlPointCommands().Execute(k.id, 0);
            EXPECT_NE(State(), before) << std::hex << k.id;
            EXPECT_EQ(TheProject().modified, 1);
            ExpectUndoable(before, State(), k.undoName);
            // ExpectUndoable ends with the command redone. This further Undo brings back deleted
            // or hidden points for the next row, and Clear then drops the redo as well.
            TheUndoManager().Undo();
            TheUndoManager().Clear();
        }
        // Unhide after a hide, through the command table.
        Select(side, {0, 1});
        ExecuteCommand(kCmdHideCPs);
        // The hide is dropped from the history so that the unhide is the single group
        // ExpectUndoable asks for.
        TheUndoManager().Clear();
        const std::string hidden = State();
        ExecuteCommand(kCmdUnhideCPs);
        ExpectUndoable(hidden, State(), "Unhide CP's");
        EXPECT_TRUE(List().At(0).IsUsable(side) && List().At(1).IsUsable(side));
        TheUndoManager().Clear();
        Select(side, {});
    }
    // Select by Name: the chooser's index becomes the only selected half.
    SetActiveViewport(&view, true);
    // The chooser stands in for the dialog and returns an entry index, so 2 selects c.
    SetSelectByNameChooser([](const ControlPointList&, uint32_t) { return int32_t{2}; });
    Select(kSideModel, {0});
    const std::string before = State();
    TheControlPointCommands().Execute(kCmdSelectCPsByName, 0);
    EXPECT_EQ(Selected(kSideModel), (std::set<uint32_t>{2}));
    ExpectUndoable(before, State(), "Select by Name");
    TheUndoManager().Clear();
    // A negative index means that nothing was chosen; the command then leaves the selection alone
    // and records nothing.
    SetSelectByNameChooser([](const ControlPointList&, uint32_t) { return int32_t{-1}; });
    TheControlPointCommands().Execute(kCmdSelectCPsByName, 0);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(ControlPointToolsTest, CommandsNeedAViewportWithALayerAndDescribeCrossSelectByKind) {
    String text;
    SetActiveViewport(&view, true);
    // The wording depends on the kind of the active viewport, so the same command is described
    // twice, once from each side.
    CommandStatusText(kCmdCrossSelect, 0, text);
    EXPECT_STREQ(text, "Cross select control points from model to texture");
    SetActiveViewport(tex, true);
    CommandStatusText(kCmdCrossSelect, 0, text);
    EXPECT_STREQ(text, "Cross select control points from texture to model");
    EXPECT_TRUE(IsCommandEnabled(kCmdDeleteCPs));
    // This leaves no viewport active, so the text falls back to naming no direction and the
    // commands are disabled.
    SetActiveViewport(tex, false);
    CommandStatusText(kCmdCrossSelect, 0, text);
    EXPECT_STREQ(text, "Cross select control points");
    CommandTooltip(kCmdHideCPs, text);
    EXPECT_STREQ(text, "Hide Ctrl Pts");
    for (uint32_t id : {kCmdDeleteCPs, kCmdCrossSelect, kCmdHideCPs, kCmdUnhideCPs})
        EXPECT_FALSE(IsCommandEnabled(id)) << std::hex << id;
    // Here a viewport is active but shows no layer, which must disable the commands just the same.
    // Running one anyway has to do nothing.
    view.SetCurrentLayer(LayerObserver::kNoLayer, false);
    SetActiveViewport(&view, true);
    for (uint32_t id : {kCmdDeleteCPs, kCmdSelectAllCPs, kCmdSelectCPsByName})
        EXPECT_FALSE(TheControlPointCommands().GetState(id)) << std::hex << id;
    TheControlPointCommands().Execute(kCmdSelectAllCPs, 0);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(ControlPointToolsTest, ToolNamesCursorsAndUsability) {
    struct Case {
        uint32_t id;
        const char* name;
        uint16_t cursor;
    };
    const Case cases[] = {{kToolSelectCtrlPts, "Select Ctrl Pts", kCursorSelectCtrlPts},
                          {kToolCreateCtrlPts, "Create Ctrl Pts", kCursorCreateCtrlPts},
                          {kToolDualCreateCtrlPts, "Dual Create Ctrl Pts", kCursorCreateCtrlPts},
                          {kToolMoveCtrlPts, "Move Ctrl Pts", kCursorSelectCtrlPts},
                          {kToolSurfaceMove, "Surface Move", kCursorArrow}};
    // Created without a layer, this viewport must be refused by the five tools, and so must a null
    // one.
    ModelViewport noLayer;
    for (const Case& k : cases) {
        Tool& t = ToolOf(k.id);
        String name;
        t.GetName(&view, name);
        EXPECT_STREQ(name, k.name);
        // No control points exist in this test, so Move has nothing to grab and shows the select
        // cursor; its move cursor needs a selected point under the mouse.
        t.OnHover(&view, empty, 0);
        EXPECT_EQ(LastToolCursor(), k.cursor) << k.name;
        EXPECT_TRUE(t.CanUse(&view));
        EXPECT_EQ(t.CanUse(tex), k.id != kToolSurfaceMove) << k.name;
        EXPECT_FALSE(t.CanUse(&noLayer));
        EXPECT_FALSE(t.CanUse(nullptr));
    }
}

}  // namespace
