// The face-selection tools and the face commands on a model viewport
// showing the unit square (face 0 the lower right triangle, face 1 the upper
// left one), and the rubber band they draw.

#include <cmath>
#include <optional>

#include "ToolFixtures.h"
#include "kernel/HierObject.h"
#include "render/ModelViewport.h"
#include "tools/Commands.h"
#include "tools/FaceCommands.h"
#include "tools/RubberBand.h"
#include "tools/SelectTools.h"

namespace {

using namespace tooltest;

// Records the invalidations and the rubber-band notifications a viewport's
// window receives.
class RecordingHost : public ViewportHost {
  public:
    // A repaint paints over an inverted band, so the recorded band is cleared along with the
    // count. Without that, a released or cancelled drag would still look visible here.
    void InvalidateHost() override {
        ++invalidations;
        band.Clear();
    }
    // The argument carries the address of a RubberBandRect as an integer. The rectangle is copied
    // at once, so the record in sent does not depend on the sender's storage. Other codes are
    // refused with false.
    bool HandleNotify(uint32_t code, uintptr_t argument) override {
        if (code != kNotifyRubberBand) return false;
        const RubberBandRect r = *reinterpret_cast<const RubberBandRect*>(argument);
        sent.push_back(r);
        band.Toggle(r);
        return true;
    }
    int invalidations = 0;
    std::vector<RubberBandRect> sent;
    RubberBandState band;
};

// Indices come out in ascending order, so the expected lists compared with this must be sorted
// too.
std::vector<uint32_t> Bits(const BitArray& b) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < b.GetSize(); ++i)
        if (b[i]) out.push_back(i);
    return out;
}

// Clears before setting, so an empty list leaves no bit on.
void SetBits(BitArray& b, std::initializer_list<uint32_t> on) {
    b.SetAll(0);
    for (uint32_t i : on) b.Set(i);
}

// Fixture with two layers, blue then red, and a 200 x 200 viewport that shows the blue one. Tests
// reach the tools through the global tool manager and read the results from the mesh bits, the
// undo history and the recording host.
class SelectToolsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        UseSquareModel();
        layer = AddLayer(rendertest::SolidImage(8, 8, {0, 0, 255}), "blue");
        AddLayer(rendertest::SolidImage(8, 8, {255, 0, 0}), "red");
        view.host = &host;
        view.Resize(200, 200);
        Register();
        view.ViewAll(false);
        view.SetCurrentLayer(layer, false);
        // The history, the modified flag and the repaint count are reset last, because the steps
        // above may touch them and the tests compare exact counts.
        TheUndoManager().Clear();
        TheProject().modified = 0;
        host.invalidations = 0;
    }
    void TearDown() override {
        // The chooser hook is global and would outlive the test that set it. The host is detached
        // before the base teardown, so nothing done there can reach it through the view.
        SetAcquireLayerChooser(nullptr);
        view.host = nullptr;
        ToolTest::TearDown();
    }

    // Separate from SetUp because clearing the project closes its viewports: a test that clears it
    // has to register the view again before using it.
    void Register() {
        ASSERT_TRUE(AddViewport(&view));
        SetActiveViewport(&view, true);
    }
    // Looked up anew on each call because tests replace the model. The cast is unchecked, so the
    // project must hold a TriObject at that moment.
    TriMesh& Mesh() { return *static_cast<TriObject*>(TheProject().model)->mesh; }

    // The window pixel of a model point, by the viewport's own projection.
    Point2i Screen(float x, float y) const {
        // The camera looks down its negative z axis, so s scales the eye-space point onto the near
        // plane, and h is that plane's height from the full vertical angle in degrees. A point on
        // the axis has q.x = q.y = 0 and lands at 0.5 * 200 = 100 both ways. The y term is
        // subtracted because window rows run downwards. This holds for a perspective view.
        const Point3f q = view.camera.XformPt(Point3f(x, y, 0.0f));
        const float s = view.nearDist / -q.z;
        const float h = 2.0f * std::tan(view.fovOrHeight * 0.5f * 3.14159265f / 180.0f) * view.nearDist;
        const float px = (q.x * s / (view.Aspect() * h) + 0.5f) * view.width;
        const float py = (0.5f - q.y * s / h) * view.height;
        return Point2i(static_cast<int32_t>(std::lround(px)), static_cast<int32_t>(std::lround(py)));
    }

    // Sends the whole press, move, release sequence even when both points are equal, so a click is
    // a drag without motion. The tool id must be registered, as the lookup is dereferenced
    // directly.
    void Drag(uint32_t toolId, Point2i from, Point2i to, uint16_t mods = 0) {
        Tool& tool = *TheToolManager().FindTool(toolId);
        tool.OnButtonDown(&view, from, mods);
        tool.OnDrag(&view, to, mods);
        tool.OnButtonUp(&view, to, mods);
    }

    uint32_t layer = 0;
    RecordingHost host;
    ModelViewport view;
};

TEST_F(SelectToolsTest, ClicksAndBoxesSelectByTheModifiersAndPreferences) {
    // Model anchors: the middle of face 0 and face 1, the corner (0, 1) that
    // only face 1 has, and empty space beside the square.
    struct Anchor {
        float x, y;
    };
    // mid0 and mid1 lie on opposite sides of the diagonal from (0, 0) to (1, 1) that the two faces
    // share, so a click at either hits one face.
    const Anchor mid0{0.75f, 0.25f}, mid1{0.25f, 0.75f}, corner{0.0f, 1.0f}, empty{1.4f, 0.5f};
    struct Case {
        const char* what;
        std::vector<uint32_t> selected, hidden;
        bool inside;
        uint16_t mods;
        Anchor at;
        // Offsets of 400 pass the edges of the 200-pixel window from any anchor inside it: an
        // anchor at 100 gives a box from -300 to 500.
        Point2i from, to;  // pixel offsets from the anchor
        // Ascending face indices, as Bits returns them.
        std::vector<uint32_t> expect;
        const char* undoName;  // null: no history entry
    };
    // A row has a null undo name exactly where the expected selection equals the starting one,
    // since an unchanged selection must leave no history entry. The first three rows fix the click
    // limit: one pixel of motion on both axes is still a click, two pixels on one axis make a box.
    const Case cases[] = {
        {"1 px drag is a click", {}, {}, false, 0, mid0, {0, 0}, {1, 1}, {0}, "Select Faces"},
        {"1 px drag up-left is a click", {}, {}, false, 0, mid0, {0, 0}, {-1, -1}, {0}, "Select Faces"},
        {"2 px drag is a box (no corner inside)", {}, {}, false, 0, mid0, {0, 0}, {2, 0}, {}, nullptr},
        {"replace click takes only the hit face",
         {1},
         {},
         false,
         0,
         mid0,
         {0, 0},
         {0, 0},
         {0},
         "Select Faces"},
        {"replace click on the only selected face", {0}, {}, false, 0, mid0, {0, 0}, {0, 0}, {0}, nullptr},
        {"Ctrl+Alt adds", {1}, {}, false, ModCtrl | ModAlt, mid0, {0, 0}, {0, 0}, {0, 1}, "Select Faces"},
        {"Shift+Alt removes",
         {0, 1},
         {},
         false,
         ModShift | ModAlt,
         mid0,
         {0, 0},
         {0, 0},
         {1},
         "Select Faces"},
        {"Shift toggles", {0, 1}, {}, false, ModShift, mid1, {0, 0}, {0, 0}, {0}, "Select Faces"},
        {"Alt on an unselected face", {1}, {}, false, ModAlt, mid0, {0, 0}, {0, 0}, {1}, nullptr},
        {"crossing box at one corner", {}, {}, false, 0, corner, {-5, -5}, {5, 5}, {1}, "Select Faces"},
        {"window box at one corner", {}, {}, true, 0, corner, {-5, -5}, {5, 5}, {}, nullptr},
        {"inverted box", {}, {}, false, 0, corner, {5, 5}, {-5, -5}, {1}, "Select Faces"},
        {"box past the window edges",
         {},
         {},
         true,
         0,
         mid0,
         {-400, 400},
         {400, -400},
         {0, 1},
         "Select Faces"},
        {"replace click on nothing clears", {0, 1}, {}, false, 0, empty, {0, 0}, {0, 0}, {}, "Select Faces"},
        {"replace click on nothing, nothing selected", {}, {}, false, 0, empty, {0, 0}, {0, 0}, {}, nullptr},
        {"add click on a hidden face", {}, {0}, false, ModCtrl, mid0, {0, 0}, {0, 0}, {}, nullptr},
        {"box over a hidden face", {}, {1}, false, 0, mid0, {-400, 400}, {400, -400}, {0}, "Select Faces"},
    };
    UndoManager& undo = TheUndoManager();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TriMesh& mesh = Mesh();
        // The rows share one mesh, so both bit sets are emptied first. They are written directly,
        // which bypasses the history.
        mesh.faceSel.SetAll(0);
        mesh.faceHidden.SetAll(0);
        for (uint32_t f : c.selected) mesh.faceSel.Set(f);
        for (uint32_t f : c.hidden) mesh.faceHidden.Set(f);
        ThePreferences().selectInside = c.inside ? 1 : 0;
        // An undone group still counts in the history, so the previous row's group has to go
        // before this row's is counted.
        undo.Clear();
        const std::vector<uint32_t> before = Bits(mesh.faceSel);
        const Point2i a = Screen(c.at.x, c.at.y);
        Drag(kToolSelectFaces, a + c.from, a + c.to, c.mods);
        EXPECT_EQ(Bits(mesh.faceSel), c.expect);
        if (c.undoName == nullptr) {
            EXPECT_EQ(undo.GroupCount(), 0u);
        } else {
            // Fatal, because the next line reads group 0.
            ASSERT_EQ(undo.GroupCount(), 1u);
            EXPECT_STREQ(undo.GroupAt(0)->name, c.undoName);
            undo.Undo();
            EXPECT_EQ(Bits(mesh.faceSel), before);
        }
    }
}

TEST_F(SelectToolsTest, FlagsFollowCtrlThenAltThenShiftAndThePreferences) {
    EXPECT_EQ(SelectFlagsFor(0, false, false, false), kSelReplace);
    // With all three modifiers held Ctrl decides, and with Alt and Shift it is Alt. Shift toggles
    // only when it is alone.
    EXPECT_EQ(SelectFlagsFor(ModCtrl | ModAlt | ModShift, false, false, false), kSelAdd);
    EXPECT_EQ(SelectFlagsFor(ModAlt | ModShift, false, false, false), kSelRemove);
    EXPECT_EQ(SelectFlagsFor(ModShift, false, false, false), kSelToggle);
    // The preferences are OR-ed onto the mode, and replace contributes no bit of its own: the
    // result is just the three option flags.
    EXPECT_EQ(SelectFlagsFor(0, true, true, true), kSelWindow | kSelBackFaces | kSelSubObj);
    // The tools read the preferences at button down.
    ThePreferences().selectInside = 1;
    // Both preferences must be set before the press, since the flags are fixed then.
    ThePreferences().selectBackfacing = 1;
    auto& tool = static_cast<SelectTool&>(*TheToolManager().FindTool(kToolSelectFaces));
    tool.OnButtonDown(&view, {10, 10}, ModShift);
    EXPECT_EQ(tool.selectFlags, kSelWindow | kSelBackFaces | kSelToggle);
    EXPECT_EQ(LastToolCursor(), kCursorSelectFaces);
    // Ends the press, so the shared tool is not left in the middle of a drag.
    tool.OnCancel(&view);
}

TEST_F(SelectToolsTest, ADragDrawsTheRubberBandAndTheReleaseRepaintsItAway) {
    Tool& tool = *TheToolManager().FindTool(kToolSelectFaces);
    tool.OnButtonDown(&view, {10, 20}, 0);
    tool.OnDrag(&view, {10, 20}, 0);  // no motion: nothing drawn
    EXPECT_TRUE(host.sent.empty());
    tool.OnDrag(&view, {50, 60}, 0);
    tool.OnDrag(&view, {5, 15}, 0);
    // Each step erases the old rectangle and draws the new one.
    const std::vector<RubberBandRect> want = {
        {10, 20, 10, 20}, {10, 20, 50, 60}, {10, 20, 50, 60}, {10, 20, 5, 15}};
    // Rectangles are sent as anchor then current point, unsorted. The first erase, (10, 20) to
    // (10, 20), has no area and draws nothing; the third entry repeats the second and so removes
    // it before the fourth is drawn.
    EXPECT_EQ(host.sent, want);
    EXPECT_TRUE(host.band.visible);
    // The state sorts the corners: (10, 20) to (5, 15) is kept as (5, 15) to (10, 20).
    EXPECT_EQ(host.band.shown, (RubberBandRect{5, 15, 10, 20}));
    host.invalidations = 0;
    tool.OnButtonUp(&view, {5, 15}, 0);  // a box beside the model changes nothing
    // The release repaints once even though the selection stays the same, because the repaint is
    // what removes the band.
    EXPECT_EQ(host.invalidations, 1);
    EXPECT_FALSE(host.band.visible);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);

    // A cancel repaints and leaves the selection alone.
    Mesh().faceSel.Set(1);
    // This box spans the whole 200 x 200 window and would select both faces on release, so the
    // surviving selection of face 1 shows that the cancel applied nothing.
    tool.OnButtonDown(&view, {0, 0}, 0);
    tool.OnDrag(&view, {199, 199}, 0);
    tool.OnCancel(&view);
    EXPECT_FALSE(host.band.visible);
    EXPECT_EQ(Bits(Mesh().faceSel), (std::vector<uint32_t>{1}));
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
}

TEST_F(SelectToolsTest, TheBandStateActsAsAnInversion) {
    RubberBandState s;
    // Left and right are both 4, so the width is zero and Toggle reports that nothing changed.
    EXPECT_FALSE(s.Toggle({4, 4, 4, 9}));  // empty: nothing drawn
    EXPECT_TRUE(s.Toggle({9, 8, 1, 2}));
    EXPECT_EQ(s.shown, (RubberBandRect{1, 2, 9, 8}));
    EXPECT_TRUE(s.Toggle({1, 8, 9, 2}));  // the same rectangle, other corners: erased
    EXPECT_FALSE(s.visible);
    EXPECT_TRUE(s.Toggle({0, 0, 3, 3}));
    // Clear returns whether a band was showing, hence true and then false.
    EXPECT_TRUE(s.Clear());
    EXPECT_FALSE(s.Clear());
    // After a repaint the step's erase draws the old band again and its draw
    // replaces it: the new band is what shows.
    s.Toggle({0, 0, 3, 3});
    s.Toggle({0, 0, 5, 5});
    EXPECT_TRUE(s.visible);
    EXPECT_EQ(s.shown, (RubberBandRect{0, 0, 5, 5}));
}

TEST_F(SelectToolsTest, AChangeRepaintsEveryModelViewportAndRefreshesTheWireframes) {
    ModelViewport other;
    RecordingHost otherHost;
    other.host = &otherHost;
    ASSERT_TRUE(AddViewport(&other));
    const Point2i a = Screen(0.75f, 0.25f);
    Drag(kToolSelectFaces, a, a);
    // One repaint per window: the release and the selection change together do not invalidate the
    // clicked window twice.
    EXPECT_EQ(host.invalidations, 1);
    EXPECT_EQ(otherHost.invalidations, 1);
    // The same click again changes nothing: only this window repaints.
    Drag(kToolSelectFaces, a, a);
    EXPECT_EQ(host.invalidations, 2);
    EXPECT_EQ(otherHost.invalidations, 1);
    EXPECT_EQ(TheProject().modified, 0);  // the selection is not saved
    // The viewport list would otherwise keep a pointer to a local. The host is detached as well
    // because otherHost is declared after other and is therefore destroyed first.
    RemoveViewport(&other);
    other.host = nullptr;
}

TEST_F(SelectToolsTest, NothingHappensWithoutAModelOrOnAnotherViewport) {
    Tool& tool = *TheToolManager().FindTool(kToolSelectFaces);
    EXPECT_FALSE(tool.CanUse(nullptr));
    tooltest::FakeViewport texture(kTextureViewportKind);
    EXPECT_FALSE(tool.CanUse(&texture));
    // With keepModel set, Clear could leave the model in place; the assertion below confirms that
    // it is gone.
    TheProject().keepModel = 0;
    TheProject().Clear();
    ASSERT_EQ(TheProject().model, nullptr);
    AddLayer(rendertest::SolidImage(8, 8, {0, 0, 255}), "blue");
    Register();
    // The tool depends on the kind of viewport, not on a model being loaded. Without a model the
    // drag runs and simply records nothing.
    EXPECT_TRUE(tool.CanUse(&view));
    Drag(kToolSelectFaces, {10, 10}, {150, 150});
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    EXPECT_FALSE(IsCommandEnabled(kCmdHideFaces));
}

TEST_F(SelectToolsTest, SubObjectsNeedAModelThatHasThem) {
    Tool& sub = *TheToolManager().FindTool(kToolSelectSubObjects);
    EXPECT_FALSE(sub.CanUse(&view));  // a plain mesh object

    // Two squares side by side, one node each: a click on one takes both
    // of its faces.
    const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}, {{4, 5, 6}}, {{4, 6, 7}}};
    TriMesh* mesh = rendertest::MakeMesh(
        {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}, faces);
    auto* root = new HierObjNode;
    // The leading numbers match the tables above as first face, face count, first vertex and
    // vertex count: the right node's 2, 2, 4, 4 covers faces 2 and 3 and vertices 4 to 7.
    root->AddChild(new HierObjNode(String("left"), 0, 2, 0, 4, 0, 0));
    root->AddChild(new HierObjNode(String("right"), 2, 2, 4, 4, 0, 0));
    TheProject().ReplaceModel(String(), 0, new HierObject(mesh, root), nullptr);
    // The new model reaches x = 3, so the view is fitted again before Screen computes a pixel from
    // its camera.
    view.ViewAll(false);
    TheUndoManager().Clear();
    ASSERT_TRUE(sub.CanUse(&view));
    // This point lies in face 2. Face 3 can join the selection only through the node that holds
    // both.
    const Point2i a = Screen(2.75f, 0.25f);
    Drag(kToolSelectSubObjects, a, a);
    EXPECT_EQ(Bits(static_cast<TriObject*>(TheProject().model)->mesh->faceSel),
              (std::vector<uint32_t>{2, 3}));
    ASSERT_EQ(TheUndoManager().GroupCount(), 1u);
    EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Select Sub-objects");
    EXPECT_EQ(LastToolCursor(), kCursorSelectSubObjects);
}

// --- Face commands ------------------------------------------------------

// Everything a face command can change, read at once.
struct FaceState {
    std::vector<uint32_t> selected, hidden, affected0, affected1;
    uint32_t groups = 0;
    std::string top;  // the name of the newest history entry
    bool operator==(const FaceState&) const = default;
};

std::ostream& operator<<(std::ostream& os, const std::vector<uint32_t>& v) {
    os << "{";
    for (uint32_t x : v) os << " " << x;
    return os << " }";
}

// googletest finds this operator through FaceState's own namespace, so it has to stay there for a
// failed comparison to print readable sets.
std::ostream& operator<<(std::ostream& os, const FaceState& s) {
    return os << "sel " << s.selected << " hidden " << s.hidden << " aff0 " << s.affected0 << " aff1 "
              << s.affected1 << " groups " << s.groups << " top '" << s.top << "'";
}

// The chooser hook is a plain function, so its answer, layer and call count are static. They carry
// over from test to test, and each test sets the ones it relies on.
class FaceCommandsTest : public SelectToolsTest {
  protected:
    FaceState State() {
        FaceState s;
        GeomObject& model = *TheProject().model;
        s.selected = Bits(Mesh().faceSel);
        s.hidden = Bits(Mesh().faceHidden);
        BitArray a;
        model.GetAffectedFaces(0, a);
        s.affected0 = Bits(a);
        model.GetAffectedFaces(1, a);
        s.affected1 = Bits(a);
        UndoManager& undo = TheUndoManager();
        s.groups = undo.GroupCount();
        // The newest group is the last one. The guard matters because groups is unsigned and 0 - 1
        // would wrap to a huge index; with no history top stays empty.
        if (s.groups > 0) s.top = undo.GroupAt(s.groups - 1)->name;
        return s;
    }
    static bool chooserAnswer;
    static uint32_t chooserLayer;
    static int chooserCalls;
    // The layer is written even when the answer is a cancel, so a caller has to go by the return
    // value.
    static bool Chooser(uint32_t& l) {
        ++chooserCalls;
        l = chooserLayer;
        return chooserAnswer;
    }
};
bool FaceCommandsTest::chooserAnswer = true;
uint32_t FaceCommandsTest::chooserLayer = 0;
int FaceCommandsTest::chooserCalls = 0;

TEST_F(FaceCommandsTest, EveryCommandUndoesAndRedoesExactly) {
    struct Case {
        uint32_t id;
        // For Select Acquire this is the layer number counted from 1, and 0 asks the chooser.
        // Argument 2 reads affected1, while the chooser's own answer is a zero-based index.
        uint32_t argument;
        std::vector<uint32_t> selected, hidden, affected0, affected1;  // before
        FaceState after;                                               // groups and top filled below
        const char* name;
    };
    // Commit and Remove act on the viewport's current layer, index 0: {0} plus the selected face 1
    // gives {0, 1}, and {0, 1} minus face 1 gives {0}. Hide also deselects what it hides, and
    // Select All passes over hidden face 1.
    const Case cases[] = {
        {kCmdCommitFaces, 0, {1}, {}, {0}, {0, 1}, {{1}, {}, {0, 1}, {0, 1}, 0, ""}, "Commit Faces"},
        {kCmdRemoveFaces, 0, {1}, {}, {0, 1}, {0, 1}, {{1}, {}, {0}, {0, 1}, 0, ""}, "Remove Faces"},
        {kCmdHideFaces, 0, {1}, {}, {0, 1}, {0, 1}, {{}, {1}, {0, 1}, {0, 1}, 0, ""}, "Hide Faces"},
        {kCmdUnhideFaces, 0, {}, {0, 1}, {0, 1}, {0, 1}, {{}, {}, {0, 1}, {0, 1}, 0, ""}, "Unhide Faces"},
        {kCmdSelectAllFaces, 0, {}, {1}, {0, 1}, {0, 1}, {{0}, {1}, {0, 1}, {0, 1}, 0, ""}, "Select All"},
        {kCmdSelectNoFaces, 0, {0, 1}, {}, {0, 1}, {0, 1}, {{}, {}, {0, 1}, {0, 1}, 0, ""}, "Select None"},
        {kCmdSelectInverseFaces,
         0,
         {0},
         {},
         {0, 1},
         {0, 1},
         {{1}, {}, {0, 1}, {0, 1}, 0, ""},
         "Select Inverse"},
        {kCmdSelectAcquireFaces, 2, {}, {}, {0, 1}, {1}, {{1}, {}, {0, 1}, {1}, 0, ""}, "Select Acquire"},
        {kCmdSelectAcquireFaces,
         0,
         {},
         {0},
         {0, 1},
         {0},
         {{}, {0}, {0, 1}, {0}, 0, ""},
         nullptr},  // hidden: no change
    };
    chooserLayer = 1;
    chooserAnswer = true;
    SetAcquireLayerChooser(&Chooser);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "acquire nothing new");
        TriMesh& mesh = Mesh();
        TheUndoManager().Clear();
        TheProject().modified = 0;
        SetBits(mesh.faceSel, {});
        for (uint32_t f : c.selected) mesh.faceSel.Set(f);
        SetBits(mesh.faceHidden, {});
        for (uint32_t f : c.hidden) mesh.faceHidden.Set(f);
        // One bit for each of the square's two faces; the array is reused for the second layer
        // after clearing.
        BitArray a(2);
        for (uint32_t f : c.affected0) a.Set(f);
        TheProject().model->SetAffectedFaces(0, a);
        a.SetAll(0);
        for (uint32_t f : c.affected1) a.Set(f);
        TheProject().model->SetAffectedFaces(1, a);
        // Taken after the history was cleared, so it holds zero groups and an empty top.
        const FaceState before = State();

        ASSERT_TRUE(IsCommandEnabled(c.id) || TheProjectCommands().GetState(c.id));
        TheProjectCommands().Execute(c.id, c.argument);
        FaceState want = c.after;
        // The chooser names layer 1, whose one affected face is hidden, so the command must leave
        // the state, history and modified flag as they were.
        if (c.name == nullptr) {
            EXPECT_EQ(State(), before);
            EXPECT_EQ(TheProject().modified, 0);
            continue;
        }
        want.groups = 1;
        want.top = c.name;
        EXPECT_EQ(State(), want);
        // The selection commands count as a project change too, unlike a click with the selection
        // tool.
        EXPECT_EQ(TheProject().modified, 1);
        TheUndoManager().Undo();
        // Undo restores the faces but keeps the group for Redo, so the history fields differ from
        // the state before the command.
        FaceState undone = before;
        undone.groups = 1;
        undone.top = c.name;
        EXPECT_EQ(State(), undone);
        TheUndoManager().Redo();
        EXPECT_EQ(State(), want);
    }
}

TEST_F(FaceCommandsTest, EnablingFollowsTheActiveViewportLayerAndModel) {
    struct Case {
        const char* what;
        bool layerShown;
        bool model;
        bool layers;
        bool commit, hide, acquire;
    };
    // Commit and Remove need a layer on show to work on. Acquire needs some layer in the project,
    // not a shown one, and Hide and Unhide need just the model.
    const Case cases[] = {
        {"a layer shown", true, true, true, true, true, true},
        {"(none) shown", false, true, true, false, true, true},
        {"no model", false, false, true, false, false, false},
        {"no layers", false, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Project& p = TheProject();
        p.keepModel = 0;
        // Clearing each time stops layers piling up from row to row, and it makes the added layer
        // index 0, which the view then shows.
        p.Clear();  // closes the viewports too
        if (c.model) UseSquareModel();
        if (c.layers) AddLayer(rendertest::SolidImage(8, 8, {0, 0, 255}), "blue");
        Register();
        view.SetCurrentLayer(c.layerShown ? 0 : LayerObserver::kNoLayer, false);
        EXPECT_EQ(IsCommandEnabled(kCmdCommitFaces), c.commit);
        EXPECT_EQ(IsCommandEnabled(kCmdRemoveFaces), c.commit);
        EXPECT_EQ(IsCommandEnabled(kCmdHideFaces), c.hide);
        EXPECT_EQ(IsCommandEnabled(kCmdUnhideFaces), c.hide);
        EXPECT_EQ(TheProjectCommands().GetState(kCmdSelectAllFaces), c.hide);
        EXPECT_EQ(TheProjectCommands().GetState(kCmdSelectAcquireFaces), c.acquire);
    }
    // Without an active model viewport nothing is enabled.
    SetActiveViewport(&view, false);
    for (uint32_t id : {kCmdCommitFaces, kCmdHideFaces, kCmdSelectAllFaces, kCmdSelectAcquireFaces})
        EXPECT_FALSE(TheProjectCommands().GetState(id)) << std::hex << id;
}

TEST_F(FaceCommandsTest, AcquireAsksOnlyForArgumentZeroAndACancelRecordsNothing) {
    SetAcquireLayerChooser(&Chooser);
    // Static, so calls counted in an earlier test are dropped first.
    chooserCalls = 0;
    chooserAnswer = false;
    BitArray a(2);
    a.Set(0);
    TheProject().model->SetAffectedFaces(1, a);
    TheProjectCommands().Execute(kCmdSelectAcquireFaces, 0);
    EXPECT_EQ(chooserCalls, 1);
    EXPECT_EQ(State().groups, 0u);
    EXPECT_TRUE(State().selected.empty());
    // An argument names the layer: no question.
    TheProjectCommands().Execute(kCmdSelectAcquireFaces, 2);
    EXPECT_EQ(chooserCalls, 1);
    // Argument 2 means layer index 1, which was given face 0 above.
    EXPECT_EQ(State().selected, (std::vector<uint32_t>{0}));
    // A layer that does not exist does nothing.
    TheProjectCommands().Execute(kCmdSelectAcquireFaces, 9);
    // The single group comes from argument 2; neither the cancel nor the missing layer 9 added
    // one.
    EXPECT_EQ(State().groups, 1u);
}

TEST_F(FaceCommandsTest, HidingDropsTheDrawingOfEveryLayerAndRepaints) {
    Mesh().faceSel.Set(0);
    host.invalidations = 0;
    TheProjectCommands().Execute(kCmdHideFaces, 0);
    EXPECT_EQ(host.invalidations, 1);
    TheUndoManager().Undo();  // the undo refreshes the same way
    // Unlike the command, which must repaint exactly once, the undo is held only to at least one
    // further repaint.
    EXPECT_GT(host.invalidations, 1);
    EXPECT_EQ(State().hidden, std::vector<uint32_t>{});
    // Nothing selected: no change, no repaint.
    const int repaints = host.invalidations;
    // Undo brought the selection of face 0 back, so it is emptied to give Hide nothing to do.
    SetBits(Mesh().faceSel, {});
    TheProjectCommands().Execute(kCmdHideFaces, 0);
    EXPECT_EQ(host.invalidations, repaints);
}

TEST_F(FaceCommandsTest, TheCommandNamesAreThePalettes) {
    String name, text;
    TheProjectCommands().GetName(kCmdCommitFaces, name);
    TheProjectCommands().GetDescription(kCmdCommitFaces, 0, text);
    EXPECT_STREQ(name.CStr(), "Commit Faces");
    EXPECT_STREQ(text.CStr(), "Commit selected faces to affected faces for active texture");
    // The tooltip is the command's name, not its longer description.
    EXPECT_TRUE(CommandTooltip(kCmdUnhideFaces, name));
    EXPECT_STREQ(name.CStr(), "Unhide Faces");
}

}  // namespace
