// Control-point lists: automatic naming, the list operations with their undo
// records, and the persistent form.

#include <gtest/gtest.h>

#include "ProjectFixtures.h"
#include "common/Fixtures.h"
#include "mapping/ControlPointList.h"

namespace {

using prjtest::Bytes;
using prjtest::ProjectTest;

// Runs one layer's control-point list through creation, selection, renaming, moving, deletion and
// storage, and compares the outcome with short text snapshots. The helpers create points whose
// coordinates carry the caller's number, and the list picks the names from its own counters. Edits
// wrapped in a group become one undo step, so a test can walk back and forth through the history
// and check names, counters, selection and the layer's option flag together. The engine's rebuild
// log shows which edits touched the mapping; tests clear it right before the edit they measure.
class ControlPointListTest : public ProjectTest {
  protected:
    void SetUp() override {
        ProjectTest::SetUp();
        layer = AddNamedLayer("L");
        // Starts the tests with an empty log, so that a count such as rebuilds.size() == 1 covers
        // only their own edits.
        engine.rebuilds.clear();
    }
    // Looked up through the layer index on every call, so no test holds a reference to the list
    // across an undo or redo.
    ControlPointList& list() { return *project().Layer(layer).controlPoints; }
    uint32_t Flags() { return project().Layer(layer).flags; }
    // A null pointer leaves that half out, so this makes or completes a model half only. The
    // result is an index for At().
    uint32_t CreateModel(float x) {
        const Point3f p(x, 0, 0);
        return list().Create(&p, nullptr);
    }
    uint32_t CreateTexture(float u) {
        const Point2f t(u, 0);
        return list().Create(nullptr, &t);
    }
    uint32_t CreatePair(float x) {
        const Point3f p(x, 0, 0);
        const Point2f t(x, 0);
        return list().Create(&p, &t);
    }
    // Writes the entries in list order, each with its present halves and a trailing space: a
    // complete first point and a model-only second one give "CtrlPt01mt CtrlPt02m ". Comparing the
    // whole string therefore checks position as well as name and halves.
    std::string Names() {
        std::string s;
        for (uint32_t i = 0; i < list().Count(); ++i) {
            const ControlPoint& cp = list().At(i);
            s += std::string(cp.name.CStr()) + (cp.Has(kSideModel) ? "m" : "") +
                 (cp.Has(kSideTexture) ? "t" : "") + " ";
        }
        return s;
    }
    // Whatever the body records between Begin and End is taken back by a single Undo. A body that
    // records nothing leaves no group behind.
    void Group(const std::function<void()>& body) {
        TheUndoManager().Begin();
        body();
        TheUndoManager().End(String("Edit"));
    }
    uint32_t layer = 0;
};

TEST_F(ControlPointListTest, HalvesOfTheSameNumberPairUp) {
    CreateModel(1);    // CtrlPt01 model
    CreateModel(2);    // CtrlPt02 model
    CreateTexture(1);  // texture counter 1: completes CtrlPt01
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02m ");
    // Each side counts for itself: two model halves used 1 and 2, one texture half used 1. The
    // next pair therefore gets max(3, 2) = 3.
    EXPECT_EQ(list().nextModelNumber, 3u);
    EXPECT_EQ(list().nextTextureNumber, 2u);
    // A pair takes the larger counter and moves both past it.
    CreatePair(3);
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02m CtrlPt03mt ");
    EXPECT_EQ(list().nextModelNumber, 4u);
    EXPECT_EQ(list().nextTextureNumber, 4u);
}

TEST_F(ControlPointListTest, ATakenHalfMovesTheNameOnWithoutAdvancingTheCounterAgain) {
    list().nextTextureNumber = 4;
    CreateModel(0);  // CtrlPt01 model
    list().nextModelNumber = 4;
    // A texture-only CtrlPt04.
    list().RestartNaming(String("CtrlPt"), 4);
    CreateTexture(4);
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt04t ");
    // Winds the counter back onto a number whose texture half exists, which forces the search for
    // a free name.
    list().nextTextureNumber = 4;
    CreateTexture(5);  // CtrlPt04 has its texture half: CtrlPt05
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt04t CtrlPt05t ");
    // The name went on to 05, but the counter made just its one step from 4 to 5. It now stands on
    // the number just used, and the next texture half has to search again.
    EXPECT_EQ(list().nextTextureNumber, 5u);
    // A model half numbered 4 completes the texture-only CtrlPt04.
    CreateModel(4);
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt04mt CtrlPt05t ");
}

TEST_F(ControlPointListTest, NamesMatchCaseInsensitivelyAndGrowPastTwoDigits) {
    list().RestartNaming(String("ctrlpt"), 99);
    CreateModel(0);
    list().RestartNaming(String("CtrlPt"), 99);
    CreateTexture(0);  // "CtrlPt99" is "ctrlpt99": completed
    CreateTexture(1);
    // The completed entry keeps the spelling of the half that came first, while the next new name
    // uses the base name set last. Numbers are padded to two digits at least, so 1 gives 01 and
    // 100 keeps all three.
    EXPECT_EQ(Names(), "ctrlpt99mt CtrlPt100t ");
}

TEST_F(ControlPointListTest, CreatingSelectsTheNewHalfAndSwitchesControlPointsOnAtTheSecondPair) {
    EXPECT_EQ(Flags() & kLayerUseControlPoints, 0u);
    const uint32_t a = CreateModel(0);
    const uint32_t b = CreateModel(1);
    // Creating a half takes the selection away from the earlier halves of its side.
    EXPECT_FALSE(list().At(a).IsSelected(kSideModel));
    EXPECT_TRUE(list().At(b).IsSelected(kSideModel));
    // One complete pair cannot warp: the option stays off, nothing rebuilds.
    CreateTexture(0);
    EXPECT_EQ(list().CountComplete(), 1u);
    EXPECT_EQ(Flags() & kLayerUseControlPoints, 0u);
    EXPECT_TRUE(engine.rebuilds.empty());
    // The second pair switches it on, which rebuilds the mapping once;
    // completing a pair with the option already on rebuilds it again.
    CreateTexture(1);
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    EXPECT_EQ(engine.rebuilds.size(), 1u);
    CreatePair(3);
    // The log was not cleared in between: one entry from switching the option on, one from this
    // pair.
    EXPECT_EQ(engine.rebuilds.size(), 2u);
}

TEST_F(ControlPointListTest, AnOptionSwitchedOnByHandStaysOnWhileCreating) {
    project().SetLayerFlags(layer, kLayerUseControlPoints, kLayerUseControlPoints);
    // Drops whatever setting the flag logged, so the empty log below speaks for CreateModel alone.
    engine.rebuilds.clear();
    CreateModel(0);
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    EXPECT_TRUE(engine.rebuilds.empty());  // no pair completed
    CreateTexture(0);
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    // With the option already on, the very first complete pair rebuilds; there is no wait for a
    // second one.
    EXPECT_EQ(engine.rebuilds, std::vector<uint32_t>{layer});
}

TEST_F(ControlPointListTest, UndoOfACreationRemovesThePointAndRestoresCountersAndOption) {
    // Three creations in three groups: the model counter goes 1, 2, 3, 4, and each Undo must bring
    // it back by one step.
    Group([&] { CreatePair(1); });
    Group([&] { CreatePair(2); });
    Group([&] { CreateModel(3); });
    ASSERT_EQ(Names(), "CtrlPt01mt CtrlPt02mt CtrlPt03m ");
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02mt ");
    // Creating the third point had deselected this half, so the undo has to restore the selection
    // of the other entries too.
    EXPECT_TRUE(list().At(1).IsSelected(kSideModel));
    EXPECT_EQ(list().nextModelNumber, 3u);
    // The option was on before the third creation, so undoing that one must leave it on.
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    // Undoing the second pair takes the option back off; the first pair
    // never had it on.
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "CtrlPt01mt ");
    EXPECT_EQ(Flags() & kLayerUseControlPoints, 0u);
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "");
    EXPECT_EQ(list().nextModelNumber, 1u);
    EXPECT_EQ(Flags() & kLayerUseControlPoints, 0u);
    TheUndoManager().Redo();
    // Only the first pair is back, and its creation had not switched the option on. The next Redo
    // brings the second pair and the option with it.
    EXPECT_EQ(Flags() & kLayerUseControlPoints, 0u);
    TheUndoManager().Redo();
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
    TheUndoManager().Redo();
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02mt CtrlPt03m ");
    EXPECT_TRUE(list().At(2).IsSelected(kSideModel));
    EXPECT_FALSE(list().At(1).IsSelected(kSideModel));
    EXPECT_EQ(Flags() & kLayerUseControlPoints, uint32_t{kLayerUseControlPoints});
}

TEST_F(ControlPointListTest, DeletingSelectedModelHalvesLeavesTextureOnlyPoints) {
    CreatePair(1);
    CreatePair(2);
    CreateModel(3);
    list().SelectAll(kSideModel);
    list().At(1).flags |= kCPModelHidden;  // hidden halves are never deleted
    // Written straight into the flags, so this leaves no undo record. The complement is computed
    // as int, hence the cast back to 16 bits.
    list().At(1).flags &= static_cast<uint16_t>(~kCPModelSelected);
    engine.rebuilds.clear();
    Group([&] { list().DeleteSelected(kSideModel); });
    // The first entry keeps its texture half, the hidden second one stays whole, and the third
    // disappears because its model half was all it had.
    EXPECT_EQ(Names(), "CtrlPt01t CtrlPt02mt ");
    // Two halves were deleted, yet the layer is rebuilt once.
    EXPECT_EQ(engine.rebuilds, std::vector<uint32_t>{layer});
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02mt CtrlPt03m ");
    // The entry that had disappeared returns at its old index with its selection and position.
    EXPECT_TRUE(list().At(2).IsSelected(kSideModel));
    EXPECT_EQ(list().At(2).modelPoint, Point3f(3, 0, 0));
    TheUndoManager().Redo();
    EXPECT_EQ(Names(), "CtrlPt01t CtrlPt02mt ");
}

TEST_F(ControlPointListTest, DeleteAtRemovesTheWholeEntryUndoably) {
    CreatePair(1);
    CreateModel(2);
    Group([&] { list().DeleteAt(0); });
    EXPECT_EQ(Names(), "CtrlPt02m ");
    TheUndoManager().Undo();
    // The entry comes back at index 0, ahead of CtrlPt02, and with both halves.
    EXPECT_EQ(Names(), "CtrlPt01mt CtrlPt02m ");
}

TEST_F(ControlPointListTest, SelectionOperationsOnOneSide) {
    for (int i = 0; i < 4; ++i) CreatePair(float(i));
    list().SelectOnly(kSideTexture, 3);
    // Takes the last texture half out of play; the inversion below must not pick it up.
    list().HideSelected(kSideTexture);
    // One digit per entry in list order, so "0100" means that only index 1 is selected on that
    // side.
    auto sel = [&](uint32_t side) {
        std::string s;
        for (uint32_t i = 0; i < list().Count(); ++i) s += list().At(i).IsSelected(side) ? '1' : '0';
        return s;
    };
    list().SelectOnly(kSideTexture, 1);
    EXPECT_EQ(sel(kSideTexture), "0100");
    list().SelectInverse(kSideTexture);
    EXPECT_EQ(sel(kSideTexture), "1010");  // the hidden half stays out
    list().SelectAll(kSideModel);
    list().SelectNone(kSideModel);
    EXPECT_EQ(sel(kSideModel), "0000");
    list().SelectOnly(kSideModel, 2);
    // The argument is the side copied from. The other side's selection is replaced, not extended:
    // texture "1010" becomes "0010", as on the model side.
    list().CrossSelect(kSideModel);
    EXPECT_EQ(sel(kSideTexture), "0010");
}

TEST_F(ControlPointListTest, SelectionThatChangesNothingRecordsNothing) {
    CreateModel(0);
    // Forgets the creation, so that GroupCount below counts only the selection edits.
    TheUndoManager().Clear();
    // The half is already selected since its creation, so nothing changes and the empty group is
    // not kept.
    Group([&] { list().SelectOnly(kSideModel, 0); });
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    Group([&] { list().SelectNone(kSideModel); });
    ASSERT_EQ(TheUndoManager().GroupCount(), 1u);
    TheUndoManager().Undo();
    EXPECT_TRUE(list().At(0).IsSelected(kSideModel));
}

TEST_F(ControlPointListTest, HidingDeselectsKeepsTheMappingAndUndoesBoth) {
    CreatePair(1);
    CreatePair(2);
    list().SelectAll(kSideModel);
    engine.rebuilds.clear();
    Group([&] { list().HideSelected(kSideModel); });
    // Hiding changes only what is shown and selected; hidden pairs go on shaping the mapping, so
    // no rebuild is due.
    EXPECT_TRUE(engine.rebuilds.empty());
    // Both bits are masked out together, which shows in one comparison that hidden was set and
    // selected was cleared.
    EXPECT_EQ(list().At(0).flags & (kCPModelHidden | kCPModelSelected), uint16_t{kCPModelHidden});
    TheUndoManager().Undo();
    EXPECT_EQ(list().At(0).flags & (kCPModelHidden | kCPModelSelected), uint16_t{kCPModelSelected});
    Group([&] {
        list().HideSelected(kSideModel);
        list().UnhideAll(kSideModel);
    });
    EXPECT_EQ(list().At(1).flags & kCPModelHidden, 0);
}

TEST_F(ControlPointListTest, RenamingHalvesSplitsMergesAndUndoes) {
    CreatePair(1);   // CtrlPt01 complete
    CreateModel(2);  // CtrlPt02 model
    engine.rebuilds.clear();
    // Renaming a complete point's texture half to an unused name splits it.
    Group([&] { list().RenameHalf(0, kSideTexture, String("Tip")); });
    // The first entry keeps its place and its model half; the split-off texture half is appended
    // as a new entry at index 2.
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt02m Tipt ");
    EXPECT_EQ(list().At(2).flags & kCPTexturePresent, uint16_t{kCPTexturePresent});
    // Splitting breaks up a complete pair and logs a rebuild, although this list never had the
    // second pair that switches the option on by itself.
    EXPECT_EQ(engine.rebuilds.size(), 1u);
    // Renaming it to CtrlPt02 merges it into that entry.
    Group([&] { list().RenameHalf(2, kSideTexture, String("ctrlpt02")); });
    // The names match regardless of case. The receiving entry keeps its own spelling, and the
    // emptied Tip entry goes.
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt02mt ");
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "CtrlPt01m CtrlPt02m Tipt ");
    // Only the case differs: the name is taken as typed.
    list().RenameHalf(1, kSideModel, String("CTRLPT02"));
    EXPECT_EQ(Names(), "CtrlPt01m CTRLPT02m Tipt ");
    Group([&] { list().Rename(0, String("Nose")); });
    EXPECT_EQ(Names(), "Nosem CTRLPT02m Tipt ");
    TheUndoManager().Undo();
    EXPECT_EQ(Names(), "CtrlPt01m CTRLPT02m Tipt ");
}

TEST_F(ControlPointListTest, AMoveUndoesAsADisplacement) {
    CreatePair(1);
    CreatePair(2);
    list().SelectAll(kSideModel);
    Group([&] {
        // Comes before the first move, and one record covers both moves: together they shift y by
        // 2, from (2, 0, 0) to (2, 2, 0), and a single Undo takes the whole way back.
        list().RecordMove(kSideModel, 0);
        // Both displacements are passed every time; for the model side the 3D one carries the move
        // and the 2D one is left at zero.
        list().MoveSelected(kSideModel, Point3f(0, 1, 0), Point2f());
        list().MoveSelected(kSideModel, Point3f(0, 1, 0), Point2f());
    });
    EXPECT_EQ(list().At(1).modelPoint, Point3f(2, 2, 0));
    TheUndoManager().Undo();
    EXPECT_EQ(list().At(0).modelPoint, Point3f(1, 0, 0));
    EXPECT_EQ(list().At(1).modelPoint, Point3f(2, 0, 0));
    TheUndoManager().Redo();
    EXPECT_EQ(list().At(1).modelPoint, Point3f(2, 2, 0));
    // Moving a texture-only point never rebuilds the mapping.
    CreateTexture(7);
    engine.rebuilds.clear();
    // After two pairs the texture-only CtrlPt03 sits at index 2.
    list().SelectOnly(kSideTexture, 2);
    list().MoveSelected(kSideTexture, Point3f(), Point2f(0.5f, 0));
    EXPECT_TRUE(engine.rebuilds.empty());
}

TEST_F(ControlPointListTest, PersistentFormOfVersion8) {
    CreatePair(1);
    CreateTexture(2);
    // Creating the texture half deselected only the texture side of the first point. Its model
    // half is still selected, and clearing that leaves just the two present bits, 0x0101.
    list().At(0).flags &= static_cast<uint16_t>(~kCPModelSelected);
    Bytes expected;
    // The header holds the layer, the entry count, the base name, then the next model and next
    // texture number. The pair moved both counters to 2, and the single texture half moved its own
    // on to 3.
    expected.U32(layer).U32(2).Str("CtrlPt").U32(2).U32(3);
    expected.Str("CtrlPt01").U16(0x0101).Point(1, 0, 0).F32(1).F32(0);
    // 0x0500 is texture present (0x0100) plus texture selected (0x0400). Coordinates follow only
    // for halves that are present, so this entry has two floats and no model point.
    expected.Str("CtrlPt02").U16(0x0500).F32(2).F32(0);
    EXPECT_EQ(fixtures::SaveBytes([&](FStream& s) { list().SaveOn(s); }), expected.s);

    ControlPointList read(LayerObserver::kNoLayer);
    fixtures::RestoreBytes(expected.s, [&](FStream& s) { read.RestoreFrom(s, 8); });
    EXPECT_EQ(read.Count(), 2u);
    EXPECT_STREQ(read.At(1).name.CStr(), "CtrlPt02");
    EXPECT_EQ(read.At(1).texturePoint, Point2f(2, 0));
    EXPECT_EQ(read.nextModelNumber, 2u);
    EXPECT_EQ(read.nextTextureNumber, 3u);
}

TEST_F(ControlPointListTest, OlderFilesHaveNoBaseName) {
    Bytes v7;
    // In version 7 the two counters follow the entry count directly, with no name between them.
    // Flags 0x0001 announce a model half alone, so three floats end the entry.
    v7.U32(0).U32(1).U32(5).U32(6).Str("Eye").U16(0x0001).Point(1, 2, 3);
    ControlPointList read(LayerObserver::kNoLayer);
    // Shows that reading an older list sets the default base name and does not keep the one the
    // object had.
    read.baseName = "Other";
    fixtures::RestoreBytes(v7.s, [&](FStream& s) { read.RestoreFrom(s, 7); });
    EXPECT_STREQ(read.baseName.CStr(), "CtrlPt");
    EXPECT_EQ(read.nextModelNumber, 5u);
    EXPECT_EQ(read.At(0).modelPoint, Point3f(1, 2, 3));
}

TEST_F(ControlPointListTest, DamagedListsAreRefusedCleanly) {
    // A count the file cannot hold is refused before anything is allocated.
    Bytes huge;
    // Promises 1,073,741,824 entries, but the bytes end right after the header.
    huge.U32(0).U32(0x40000000).Str("CtrlPt").U32(1).U32(1);
    ControlPointList read(LayerObserver::kNoLayer);
    EXPECT_THROW(fixtures::RestoreBytes(huge.s, [&](FStream& s) { read.RestoreFrom(s, 8); }), FException);

    // Entries without any half do not exist; unknown bits are dropped.
    Bytes ghost;
    // 0x0006 has neither present bit (0x0001, 0x0100), so no point follows and "A" is dropped.
    // 0xF801 is cut down to 0x0001, and "C" is the one entry left.
    ghost.U32(0).U32(2).Str("B").U32(1).U32(1).Str("A").U16(0x0006).Str("C").U16(0xF801).Point(0, 0, 0);
    fixtures::RestoreBytes(ghost.s, [&](FStream& s) { read.RestoreFrom(s, 8); });
    ASSERT_EQ(read.Count(), 1u);
    EXPECT_EQ(read.At(0).flags, 0x0001);

    // Every prefix of a valid list fails cleanly and leaves the list alone.
    CreatePair(1);
    CreateModel(2);
    const std::string bytes = fixtures::SaveBytes([&](FStream& s) { list().SaveOn(s); });
    // Stops one byte short of the full length, since the whole list would read without an
    // exception.
    for (size_t n = 0; n < bytes.size(); ++n) {
        EXPECT_THROW(fixtures::RestoreBytes(bytes.substr(0, n), [&](FStream& s) { read.RestoreFrom(s, 8); }),
                     FException)
            << n;
        // The one entry is "C" from the read above. A failed read must not leave half of its two
        // entries behind, nor clear the list.
        EXPECT_EQ(read.Count(), 1u);
    }
}

}  // namespace
