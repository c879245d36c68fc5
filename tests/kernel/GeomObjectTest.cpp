/*
 * Checks the face state of a mesh object: which faces are selected, hidden, or in the per-layer
 * affected sets, and how commands, picking, layer changes and save/restore alter it. Tests build a
 * small strip of triangles, write bit patterns as strings of 0 and 1, run one operation, then
 * compare the whole state as text. The layer count and the face state hook are process-wide
 * settings, so they must be in place before the step that relies on them. Undo checks create the
 * sink after the starting state is set, then finish the recorded actions before undoing and
 * redoing them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Fixtures.h"
#include "kernel/FStream.h"
#include "kernel/Frustum.h"
#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"

namespace {

using fixtures::RecordingSink;
using fixtures::ScopedLayerCount;

// n unit squares along x in z = 0, facing +z. Square k holds faces 2k
// (lower right) and 2k + 1 (upper left); bottom vertex i is at index i, top
// vertex i at n + 1 + i.
TriMesh* Strip(uint32_t n) {
    std::vector<Point3f> v;
    std::vector<TriFace> f;
    for (uint32_t i = 0; i <= n; ++i) v.push_back({float(i), 0, 0});
    for (uint32_t i = 0; i <= n; ++i) v.push_back({float(i), 1, 0});
    for (uint32_t k = 0; k < n; ++k) {
        // For n = 3 and k = 1 this gives a = 1, b = 2, c = 6, d = 5, so the faces are (1, 2, 6)
        // and (1, 6, 5). Both run counter-clockwise seen from +z and share the diagonal from a to
        // c; the facing and picking tests depend on this order.
        uint32_t a = k, b = k + 1, c = n + 2 + k, d = n + 1 + k;
        f.push_back({{a, b, c}});
        f.push_back({{a, c, d}});
    }
    return fixtures::MakeMesh(v, f);
}

// Face 0 is the leftmost character, so "000001" over six faces means face 5 alone.
std::string Str(const BitArray& b) {
    std::string s;
    for (uint32_t i = 0; i < b.GetSize(); ++i) s += b[i] ? '1' : '0';
    return s;
}

// The length of the text sets the size of the array, so callers must pass one character per face
// of the mesh. A character other than '1' leaves its bit clear.
BitArray FromStr(const std::string& s) {
    BitArray b(static_cast<uint32_t>(s.size()));
    for (size_t i = 0; i < s.size(); ++i) b.Set(static_cast<uint32_t>(i), s[i] == '1');
    return b;
}

// Everything observable about an object's faces, as one comparable text:
// "selected | hidden | set 0 | set 1 ...".
std::string State(TriObject& o) {
    std::string s = Str(o.mesh->faceSel) + "|" + Str(o.mesh->faceHidden);
    for (uint32_t i = 0; i < o.numTex; ++i) {
        BitArray set;
        o.GetAffectedFaces(i, set);
        s += "|" + Str(set);
    }
    return s;
}

// Writes selection and hidden bits straight into the mesh, past the commands that record undo.
// Layer 0 must exist for set0 to have a place, so the caller sets the layer count before it builds
// the object.
void SetState(TriObject& o, const std::string& sel, const std::string& hidden, const std::string& set0) {
    o.mesh->faceSel = FromStr(sel);
    o.mesh->faceHidden = FromStr(hidden);
    o.SetAffectedFaces(0, FromStr(set0));
}

// A new layer starts with every face in its set, and inserting or deleting a layer must carry the
// other sets along with their layers.
TEST(TriObject, AffectedSetsFollowTheLayers) {
    ScopedLayerCount layers(3);
    TriObject o(Strip(2));
    ASSERT_EQ(o.numTex, 3u);
    EXPECT_EQ(State(o), "0000|0000|1111|1111|1111");
    // Each layer gets a different single face, so a set that ends up at the wrong index shows in
    // the text.
    o.SetAffectedFaces(0, FromStr("1000"));
    o.SetAffectedFaces(1, FromStr("0100"));
    o.SetAffectedFaces(2, FromStr("0010"));

    // Inserting at 1 pushes the old sets 1 and 2 to 2 and 3, and the new one is full. Deleting
    // layer 0 then drops "1000" and shifts the rest down.
    o.TexAdded(1);
    EXPECT_EQ(State(o), "0000|0000|1000|1111|0100|0010");
    o.TexDeleted(0);
    EXPECT_EQ(State(o), "0000|0000|1111|0100|0010");
    o.TexAdded(99);  // beyond the end: appended
    // Unlike adding, deleting past the end does nothing: the set appended just before is still
    // there.
    o.TexDeleted(99);
    EXPECT_EQ(State(o), "0000|0000|1111|0100|0010|1111");

    BitArray out;
    o.GetAffectedFaces(7, out);  // no such layer: what a new layer gets
    EXPECT_EQ(Str(out), "1111");
    o.ResetAffectedFaces(1);
    EXPECT_EQ(State(o), "0000|0000|1111");

    // With no hook to ask for the layer count, a new object has zero layers and no affected array
    // at all.
    SetLayerCountHook(nullptr);
    TriObject early(Strip(1));
    EXPECT_EQ(early.numTex, 0u);
    EXPECT_EQ(early.affected, nullptr);
}

TEST(TriObject, ClassIdentity) {
    TriObject tri(Strip(1));
    HierObject hier(Strip(1), new HierObjNode());
    struct Case {
        GeomObject* o;
        uint32_t id;
        bool tri, hier;
    };
    // The derived object must answer yes to its own id and to its base's, while the plain one
    // answers yes only to its own. Id 3 belongs to neither.
    for (const Case& c :
         {Case{&tri, kTriObjectClassID, true, false}, Case{&hier, kHierObjectClassID, true, true}}) {
        EXPECT_EQ(c.o->GetObjectID(), c.id);
        EXPECT_EQ(c.o->IsSubClassOf(kTriObjectClassID), c.tri);
        EXPECT_EQ(c.o->IsSubClassOf(kHierObjectClassID), c.hier);
        EXPECT_FALSE(c.o->IsSubClassOf(3));
    }
}

// Logs each hook call as "change:layer". The list is static and keeps growing across tests, so a
// test clears it just before the step whose calls it wants to see.
struct HookLog {
    static inline std::vector<std::string> calls;
    static void Hook(GeomObject*, FaceStateChange change, uint32_t tex) {
        calls.push_back(std::to_string(int(change)) + ":" + std::to_string(tex));
    }
};

TEST(TriObject, FaceCommandsRecordAndUndo) {
    struct Case {
        const char* what;
        const char *sel, *hidden, *set0;  // before
        std::function<bool(TriObject&)> op;
        bool changed;
        const char* after;  // State() after
        size_t actions;
    };
    // Patterns list face 0 first. "Hide selected" needs two actions because it changes two arrays:
    // the hidden set gains faces 1 and 2, and the selection is emptied. "Commit" is a union,
    // 110000 with 010010 giving 110010; "remove" takes the selected faces out, leaving 100000. A
    // command that changes nothing must return false and record nothing.
    const Case cases[] = {
        {"select all skips hidden face 5", "000000", "000001", "111111",
         [](TriObject& o) { return o.SelectAllFaces(1); }, true, "111110|000001|111111", 1},
        {"select all when all visible are selected", "111110", "000001", "111111",
         [](TriObject& o) { return o.SelectAllFaces(1); }, false, "111110|000001|111111", 0},
        {"select none", "011000", "000000", "111111", [](TriObject& o) { return o.SelectAllFaces(0); }, true,
         "000000|000000|111111", 1},
        {"select none with nothing selected", "000000", "000000", "111111",
         [](TriObject& o) { return o.SelectAllFaces(0); }, false, "000000|000000|111111", 0},
        {"invert skips hidden", "100000", "000001", "111111",
         [](TriObject& o) { return o.SelectInvertFaces(); }, true, "011110|000001|111111", 1},
        {"invert with every face hidden", "000000", "111111", "111111",
         [](TriObject& o) { return o.SelectInvertFaces(); }, false, "000000|111111|111111", 0},
        {"hide with nothing selected", "000000", "000001", "111111",
         [](TriObject& o) { return o.HideSelFaces(); }, false, "000000|000001|111111", 0},
        {"hide selected", "011000", "000001", "111111", [](TriObject& o) { return o.HideSelFaces(); }, true,
         "000000|011001|111111", 2},
        {"unhide all", "100000", "000011", "111111", [](TriObject& o) { return o.UnHideAllFaces(); }, true,
         "100000|000000|111111", 1},
        {"unhide with nothing hidden", "100000", "000000", "111111",
         [](TriObject& o) { return o.UnHideAllFaces(); }, false, "100000|000000|111111", 0},
        {"commit a selection already in the set", "010000", "000000", "110000",
         [](TriObject& o) { return o.CommitSelFaces(0); }, false, "010000|000000|110000", 0},
        {"commit", "010010", "000000", "110000", [](TriObject& o) { return o.CommitSelFaces(0); }, true,
         "010010|000000|110010", 1},
        {"commit to a missing layer", "010010", "000000", "110000",
         [](TriObject& o) { return o.CommitSelFaces(1); }, false, "010010|000000|110000", 0},
        {"remove", "010010", "000000", "110000", [](TriObject& o) { return o.RemoveSelFaces(0); }, true,
         "010010|000000|100000", 1},
        {"remove faces not in the set", "001100", "000000", "110000",
         [](TriObject& o) { return o.RemoveSelFaces(0); }, false, "001100|000000|110000", 0},
        {"acquire drops hidden faces", "000000", "000001", "110001",
         [](TriObject& o) { return o.SelectAcquireFaces(0); }, true, "110000|000001|110001", 1},
        {"acquire what is selected", "110000", "000001", "110001",
         [](TriObject& o) { return o.SelectAcquireFaces(0); }, false, "110000|000001|110001", 0},
    };
    SetFaceStateHook(&HookLog::Hook);
    // Must come before the objects are built, since they take their number of layers at
    // construction. One layer makes index 1 the missing layer of the commit case.
    ScopedLayerCount layers(1);
    for (const Case& c : cases) {
        TriObject o(Strip(3));
        SetState(o, c.sel, c.hidden, c.set0);
        const std::string before = State(o);
        // Created after SetState, so that the actions counted below come from the command alone.
        RecordingSink sink;
        EXPECT_EQ(c.op(o), c.changed) << c.what;
        EXPECT_EQ(State(o), c.after) << c.what;
        ASSERT_EQ(sink.actions.size(), c.actions) << c.what;
        sink.FinishAll();
        // Dropping the calls made so far leaves only those from undo, which must be one per
        // recorded action.
        HookLog::calls.clear();
        sink.UndoAll();
        EXPECT_EQ(State(o), before) << c.what << " (undone)";
        EXPECT_EQ(HookLog::calls.size(), c.actions) << c.what;
        sink.RedoAll();
        EXPECT_EQ(State(o), c.after) << c.what << " (redone)";
    }
    SetFaceStateHook(nullptr);
}

TEST(TriObject, ActionsReportTheirSizeAndWhatChanged) {
    ScopedLayerCount layers(2);
    TriObject o(Strip(3));
    o.mesh->faceSel.Set(4);
    SetFaceStateHook(&HookLog::Hook);
    RecordingSink sink;
    // Removing from layer 1 records one action and hiding records two, which gives the three
    // expected below.
    ASSERT_TRUE(o.RemoveSelFaces(1));
    ASSERT_TRUE(o.HideSelFaces());
    ASSERT_EQ(sink.actions.size(), 3u);
    sink.FinishAll();
    // Bit arrays of 6 faces take one word each.
    EXPECT_EQ(sink.actions[0]->MemoryUse(), 4u + 4u + 28u);
    EXPECT_EQ(sink.actions[1]->MemoryUse(), 4u + 4u + 24u);
    HookLog::calls.clear();
    sink.UndoAll();
    // Undo runs from the newest action to the oldest: the two from hiding come first, and the
    // removal comes last as change 2 on layer 1.
    EXPECT_EQ(HookLog::calls, (std::vector<std::string>{"1:0", "0:0", "2:1"}));
    SetFaceStateHook(nullptr);

    // Without an open group nothing is recorded, but the change happens.
    RecordingSink closed(false);
    // Undo has brought back the state with only face 4 selected and nothing hidden, so selecting
    // all still has something to change.
    EXPECT_TRUE(o.SelectAllFaces(1));
    EXPECT_TRUE(closed.actions.empty());
}

TEST(TriObject, PointPickingModes) {
    struct Case {
        const char* what;
        const char* sel;
        int target;  // square face under the ray, -1 for empty space
        uint32_t mode;
        bool changed;
        const char* after;
    };
    // The return value must tell whether the selection really changed, not whether the ray hit.
    // Replacing with the face that is already the sole selection is a hit, yet returns false and
    // records no action.
    const Case cases[] = {
        {"replace on empty space, nothing selected", "000000", -1, kSelReplace, false, "000000"},
        {"replace on empty space clears", "001100", -1, kSelReplace, true, "000000"},
        {"replace with the only selected face", "001000", 2, kSelReplace, false, "001000"},
        {"replace narrows to the hit", "001100", 2, kSelReplace, true, "001000"},
        {"add", "000100", 2, kSelAdd, true, "001100"},
        {"add a selected face", "001000", 2, kSelAdd, false, "001000"},
        {"remove", "001100", 2, kSelRemove, true, "000100"},
        {"remove an unselected face", "000100", 2, kSelRemove, false, "000100"},
        {"toggle on", "000000", 2, kSelToggle, true, "001000"},
        {"toggle off", "001000", 2, kSelToggle, true, "000000"},
    };
    // Centres of the lower right and upper left triangles of each square.
    auto centre = [](int face) {
        // The integer division gives the square and the remainder gives the half. Face 2 maps to
        // (1.7, 0.3) and face 3 to (1.3, 0.7), well clear of the shared diagonal, so the ray hits
        // one face only.
        float x = float(face / 2) + (face % 2 == 0 ? 0.7f : 0.3f), y = face % 2 == 0 ? 0.3f : 0.7f;
        return Point3f(x, y, 0);
    };
    for (const Case& c : cases) {
        TriObject o(Strip(3));
        o.mesh->faceSel = FromStr(c.sel);
        // From below: picking is two-sided.
        Point3f origin = c.target >= 0 ? centre(c.target) + Point3f(0, 0, -2) : Point3f(10, 10, -2);
        RecordingSink sink;
        EXPECT_EQ(o.SelectPt(origin, {0, 0, 1}, c.mode), c.changed) << c.what;
        EXPECT_EQ(Str(o.mesh->faceSel), c.after) << c.what;
        EXPECT_EQ(sink.actions.size(), c.changed ? 1u : 0u) << c.what;
    }
    // Hidden faces are never hit.
    TriObject o(Strip(3));
    o.mesh->faceHidden.Set(2);
    EXPECT_FALSE(o.SelectPt(centre(2) + Point3f(0, 0, 2), {0, 0, -1}, kSelAdd));
}

TEST(TriObject, BoxSelectionWindowCrossingAndFacing) {
    const Matrix3 above = TransMatrix(Point3f(0, 0, -5));
    // The half turn about x maps (x, y, z) to (x, -y, -z), and the shift then puts the strip at
    // view z = -5, as in the other view. Its faces now point away from the viewer, and y from 0 to
    // 1 becomes -1 to 0.
    Matrix3 below = Matrix3::kIdentityMtx;
    below.RotateX(180);
    below.Translate(Point3f(0, 0, -5));
    const Rect aboveRect(-1, -1, 1.5f, 2);  // takes square 0 whole, touches square 1
    const Rect belowRect(-1, -2, 1.5f, 1);  // the same area seen from below (y mirrored)
    struct Case {
        const char* what;
        bool fromBelow;
        uint32_t flags;
        const char* after;
    };
    // Window mode takes only faces wholly inside the rectangle, which are 0 and 1. Without that
    // flag, touching is enough, so faces 2 and 3 of the square cut at x = 1.5 come in too.
    const Case cases[] = {
        {"window", false, kSelWindow, "110000"},
        {"crossing", false, 0, "111100"},
        {"back faces skipped", true, kSelWindow, "000000"},
        {"back faces taken", true, kSelWindow | kSelBackFaces, "110000"},
        {"crossing with back faces", true, kSelBackFaces, "111100"},
    };
    for (const Case& c : cases) {
        TriObject o(Strip(3));
        Frustum f(c.fromBelow ? below : above, 1, 100, Point2f(10, 10),
                  c.fromBelow ? &belowRect : &aboveRect);
        RecordingSink sink;
        // The selection starts empty, so the call reports a change exactly when the expected
        // result has a selected face.
        EXPECT_EQ(o.SelectBox(f, c.flags), std::string(c.after) != "000000") << c.what;
        EXPECT_EQ(Str(o.mesh->faceSel), c.after) << c.what;
    }
    // Hidden faces are never taken; removing by box.
    TriObject o(Strip(3));
    o.mesh->faceHidden.Set(1);
    o.mesh->faceSel = FromStr("101010");
    Frustum f(above, 1, 100, Point2f(10, 10), &aboveRect);
    // Without the window flag this removes by touch. Of the selected faces 0, 2 and 4, the box
    // reaches 0 and 2, so only 4 stays.
    EXPECT_TRUE(o.SelectBox(f, kSelRemove));
    EXPECT_EQ(Str(o.mesh->faceSel), "000010");
}

TEST(TriObject, ObjectWithoutMeshDoesNothing) {
    ScopedLayerCount layers(1);
    TriObject o(nullptr);
    // Starts as a filled box, so an empty result shows that the call resets it.
    Box box(Point3f(0, 0, 0), Point3f(1, 1, 1));
    o.GetBoundBox(box, nullptr, 0);
    EXPECT_TRUE(box.isEmpty);
    float t;
    EXPECT_FALSE(o.IntersectRay({0, 0, 1}, {0, 0, -1}, t, 1));
    EXPECT_EQ(o.GetRenderMesh(), nullptr);
    Frustum f;
    EXPECT_FALSE(o.SelectBox(f, 0));
    EXPECT_FALSE(o.SelectPt({0, 0, 1}, {0, 0, -1}, 0));
    EXPECT_FALSE(o.SelectAllFaces(1));
    EXPECT_FALSE(o.SelectInvertFaces());
    EXPECT_FALSE(o.HideSelFaces());
    EXPECT_FALSE(o.UnHideAllFaces());
    EXPECT_FALSE(o.CommitSelFaces(0));
    std::string bytes = fixtures::SaveBytes([&](FStream& s) { o.SaveOn(s); });
    // Even without a mesh the full layout is written: a hidden set of zero bits, one layer, and
    // that layer's set of zero bits. Zero bits take no data words.
    EXPECT_EQ(bytes, fixtures::U32(0) + fixtures::U32(1) + fixtures::U32(0));
    bool changed = true;
    fixtures::RestoreBytes(bytes, [&](FStream& s) { changed = o.RestoreFrom(s); });
    EXPECT_FALSE(changed);
}

TEST(TriObject, RenderMeshAndBoundsComeFromTheMesh) {
    TriObject o(Strip(2));
    const TriMesh* m = o.GetRenderMesh();
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->faceNormals, nullptr);
    EXPECT_EQ(m->numNormals, m->numVerts);
    Box box;
    // Face 3 is the upper left half of square 1, with corners (1, 0), (2, 1) and (1, 1). The flag
    // 1 limits the box to selected faces, so it starts at x = 1 and not at 0.
    o.mesh->faceSel.Set(3);
    o.GetBoundBox(box, nullptr, 1);
    EXPECT_EQ(box.pmin, Point3f(1, 0, 0));
    EXPECT_EQ(box.pmax, Point3f(2, 1, 0));
    float t = 0;
    EXPECT_TRUE(o.IntersectRay({1.5f, 0.5f, 3}, {0, 0, -1}, t, 0));
    EXPECT_FLOAT_EQ(t, 3.0f);
}

// --- persistence ---------------------------------------------------------------

std::string SavedState(uint32_t faces, const std::string& hidden, const std::vector<std::string>& sets) {
    ScopedLayerCount layers(static_cast<uint32_t>(sets.size()));
    TriObject o(Strip(faces / 2));
    o.mesh->faceHidden = FromStr(hidden);
    for (size_t i = 0; i < sets.size(); ++i) o.SetAffectedFaces(uint32_t(i), FromStr(sets[i]));
    return fixtures::SaveBytes([&](FStream& s) { o.SaveOn(s); });
}

TEST(TriObject, RestoresWhatItSaved) {
    const std::string bytes = SavedState(6, "000001", {"110000", "001111"});
    // Hidden set: 4 bytes of bit count and one 4-byte word. Then come 4 bytes for the number of
    // sets, and 8 for each of the two sets.
    EXPECT_EQ(bytes.size(), 8u + 4u + 2u * 8u);
    ScopedLayerCount layers(2);
    TriObject o(Strip(3));
    o.mesh->faceSel = FromStr("100001");
    bool changed = true;
    fixtures::RestoreBytes(bytes, [&](FStream& s) { changed = o.RestoreFrom(s); });
    // Restore returns true only if the model no longer fits what was saved. Dropping hidden face 5
    // from the selection does not count as such a change.
    EXPECT_FALSE(changed);
    // The selection is not stored; a restored hidden face leaves it.
    EXPECT_EQ(State(o), "100000|000001|110000|001111");
}

TEST(TriObject, RestoreOntoAChangedModelReportsIt) {
    struct Case {
        const char* what;
        uint32_t savedFaces;
        std::vector<std::string> sets;
        uint32_t layers, faces;
        const char* after;
    };
    const std::vector<std::string> two = {"1111111111", "0000000001"};
    // Stored bits are matched to faces by index. With 8 faces, the bit for face 9 in the second
    // set is lost, leaving that set empty. A layer without a stored set gets the full one, and
    // stored sets beyond the last layer are dropped.
    const Case cases[] = {
        {"more faces now: new faces visible and outside every set", 10, two, 2, 12,
         "000000000000|100000000000|111111111100|000000000100"},
        {"fewer faces now", 10, two, 2, 8, "00000000|10000000|11111111|00000000"},
        {"fewer stored sets than layers", 10, two, 3, 10,
         "0000000000|1000000000|1111111111|0000000001|1111111111"},
        {"more stored sets than layers", 10, two, 1, 10, "0000000000|1000000000|1111111111"},
    };
    for (const Case& c : cases) {
        std::string hidden(c.savedFaces, '0');
        hidden[0] = '1';
        const std::string bytes = SavedState(c.savedFaces, hidden, c.sets);
        ScopedLayerCount layers(c.layers);
        TriObject o(Strip(c.faces / 2));
        bool changed = false;
        // Different starting values, so the equality check below cannot pass unless both are
        // filled in.
        int32_t pos = -1, len = -2;
        fixtures::RestoreBytes(bytes, [&](FStream& s) {
            changed = o.RestoreFrom(s);
            pos = s.GetPos();
            len = s.GetLength();
        });
        EXPECT_TRUE(changed) << c.what;
        // An object is one part of a longer stream, so even unused sets must be consumed or the
        // next reader would start in the middle of them.
        EXPECT_EQ(pos, len) << c.what << ": the stored sets are read past";
        EXPECT_EQ(State(o), c.after) << c.what;
    }
}

TEST(TriObject, EveryTruncationFailsAndLeavesTheObject) {
    const std::string bytes = SavedState(6, "010001", {"110000", "001111"});
    // Tries prefixes of 0 to 27 of the 28 bytes. The longest ones hold the whole hidden set and
    // the first affected set, so an unchanged object proves that restore applies nothing until
    // everything has been read.
    for (size_t len = 0; len < bytes.size(); ++len) {
        ScopedLayerCount layers(2);
        TriObject o(Strip(3));
        // Sets a pattern unlike both the default and the stored one, so a reset or a partial
        // restore would show.
        o.SetAffectedFaces(1, FromStr("101010"));
        const std::string before = State(o);
        EXPECT_THROW(fixtures::RestoreBytes(bytes.substr(0, len), [&](FStream& s) { o.RestoreFrom(s); }),
                     FException)
            << "prefix " << len;
        EXPECT_EQ(State(o), before) << "prefix " << len;
    }
}

TEST(TriObject, CorruptCountsFailBeforeAllocating) {
    using fixtures::U32;
    struct Case {
        const char* what;
        std::string bytes;
    };
    // Each case has one count that the remaining bytes cannot satisfy. In the second, 0x40000000
    // sets would need at least 4 bytes each for their bit counts, but only 8 bytes follow.
    const Case cases[] = {
        {"hidden set larger than the file", U32(0xFFFFFFF0) + U32(0)},
        {"set count larger than the file", U32(6) + U32(0) + U32(0x40000000) + U32(6) + U32(0)},
        {"affected set larger than the file", U32(6) + U32(0) + U32(1) + U32(0x7FFFFFFF) + U32(0)},
    };
    for (const Case& c : cases) {
        ScopedLayerCount layers(1);
        TriObject o(Strip(3));
        try {
            fixtures::RestoreBytes(c.bytes, [&](FStream& s) { o.RestoreFrom(s); });
            // Reached only when restore returns normally. An exception of a type other than
            // FException is not caught here and fails the test as well.
            ADD_FAILURE() << c.what << " was accepted";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kUnexpectedEOF) << c.what;
        }
    }
}

}  // namespace
