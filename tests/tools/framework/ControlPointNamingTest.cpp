// The rules of the control-point dialogs: the rename check and change, the
// Select By Name list, and restarting the automatic names.

#include "ToolFixtures.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "tools/ControlPointCommands.h"

namespace {

using namespace tooltest;

// The four entries cover the kinds a rename can meet: 0 and 1 have both halves, 2 only the texture
// half, 3 only the model half. Entry 0 starts selected on both sides, and the tests rely on these
// indexes and names.
class ControlPointNamingTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        layer = AddLayer(nullptr, "leaves");
        ControlPointList& l = List();
        const Point3f m(0, 0, 0);
        const Point2f t(0.5f, 0.5f);
        l.Create(&m, &t);       // 0 CtrlPt01, complete
        l.Create(&m, &t);       // 1 CtrlPt02, complete
        l.Create(nullptr, &t);  // 2 texture only
        l.Rename(2, "Tex05");
        l.Create(&m, nullptr);  // 3 model only
        l.Rename(3, "Mod07");
        l.SelectOnly(kSideModel, 0);
        l.SelectOnly(kSideTexture, 0);
        // Whatever the setup recorded or marked is dropped here, so the tests can expect absolute
        // group counts and exact values of modified.
        TheUndoManager().Clear();
        TheProject().modified = 0;
    }
    ControlPointList& List() { return *TheProject().Layer(layer).controlPoints; }
    uint32_t layer = 0;
};

// The entry being renamed stays 0 in the whole table; only the side, the name and the method vary.
// Method 0 concerns the half on the given side, so a name held by an entry without that half is
// free. Method 1 concerns the whole entry, so a name held by another entry is a duplicate
// whichever halves that entry has. Names compare without regard to case.
TEST_F(ControlPointNamingTest, RenameRefusesEmptyAndDuplicateNamesAsTheMethodSays) {
    struct Case {
        const char* name;
        uint32_t side;
        uint32_t method;
        RenameCheck want;
    };
    // "tex05" shows the difference: entry 2 has no model half, so method 0 on the model side
    // accepts the name, while method 1 on the same side refuses it. "CtrlPt022" merely begins with
    // entry 1's name, so the comparison must cover the full length.
    const Case cases[] = {
        {"", kSideModel, 1, RenameCheck::kEmpty},
        {"", kSideTexture, 0, RenameCheck::kEmpty},
        {"   ", kSideModel, 1, RenameCheck::kOk},  // spaces are a name
        {"ctrlpt02", kSideModel, 0, RenameCheck::kDuplicate},
        {"CTRLPT02", kSideModel, 1, RenameCheck::kDuplicate},
        {"ctrlpt01", kSideModel, 1, RenameCheck::kOk},  // its own name in another case
        {"tex05", kSideModel, 0, RenameCheck::kOk},     // no model half: free for the model half
        {"tex05", kSideModel, 1, RenameCheck::kDuplicate},
        {"TEX05", kSideTexture, 0, RenameCheck::kDuplicate},
        {"mod07", kSideTexture, 0, RenameCheck::kOk},
        {"mod07", kSideModel, 0, RenameCheck::kDuplicate},
        {"CtrlPt022", kSideModel, 1, RenameCheck::kOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckControlPointRename(List(), 0, c.side, c.name, c.method), c.want)
            << "'" << c.name << "' side " << c.side << " method " << c.method;
}

TEST_F(ControlPointNamingTest, RenameChangesOnlyAChangedNameInOneNamedGroup) {
    UndoManager& undo = TheUndoManager();
    // Asking for the name the entry already has returns false under both methods, and must neither
    // open an undo group nor count as a modification.
    EXPECT_FALSE(ApplyControlPointRename(List(), 0, kSideModel, "CtrlPt01", 0));
    EXPECT_FALSE(ApplyControlPointRename(List(), 0, kSideModel, "CtrlPt01", 1));
    EXPECT_EQ(undo.GroupCount(), 0u);
    EXPECT_EQ(TheProject().modified, 0);

    // Method 1 renames the whole entry; a case change alone counts.
    EXPECT_TRUE(ApplyControlPointRename(List(), 0, kSideModel, "CTRLPT01", 1));
    EXPECT_STREQ(List().At(0).name, "CTRLPT01");
    ASSERT_EQ(undo.GroupCount(), 1u);
    EXPECT_STREQ(undo.GroupAt(0)->name, "Rename CP");
    EXPECT_EQ(TheProject().modified, 1);
    undo.Undo();
    EXPECT_STREQ(List().At(0).name, "CtrlPt01");

    // Method 0 on the texture half of a complete point splits it off.
    const uint32_t before = List().Count();
    // Entry 1 had both halves, so the texture half leaves it and is appended as a new entry at the
    // old count, 4. Entry 1 keeps its name and its model half.
    EXPECT_TRUE(ApplyControlPointRename(List(), 1, kSideTexture, "Leaf", 0));
    ASSERT_EQ(List().Count(), before + 1);
    EXPECT_EQ(List().At(1).flags & kCPComplete, kCPModelPresent);
    EXPECT_STREQ(List().At(before).name, "Leaf");
    EXPECT_EQ(List().At(before).flags & kCPComplete, kCPTexturePresent);
    // Method 0 onto a name that has no half on the side joins that entry.
    EXPECT_TRUE(ApplyControlPointRename(List(), 1, kSideModel, "leaf", 0));
    // Entry 1 had just its model half left, so once that half joins "Leaf" one entry fewer remains
    // and the count falls from 5 back to 4. The joined entry is then found by name, because a
    // removal can shift indexes.
    EXPECT_EQ(List().Count(), before);
    EXPECT_TRUE(List().At(static_cast<uint32_t>(List().FindByName("Leaf"))).IsComplete());
    // The join and the split are separate groups, undone in reverse order: the first Undo
    // separates the halves again, the second reunites them as CtrlPt02.
    undo.Undo();
    undo.Undo();
    EXPECT_EQ(List().Count(), before);
    EXPECT_TRUE(List().At(1).IsComplete());
    EXPECT_STREQ(List().At(1).name, "CtrlPt02");
}

// The result is the index of the one selected entry on that side, or -1 when there are none or
// several. The first check relies on entry 0 being selected by SetUp.
TEST_F(ControlPointNamingTest, TheRenameCommandNeedsExactlyOneSelectedHalf) {
    EXPECT_EQ(SingleSelectedHalf(List(), kSideModel), 0);
    List().SelectAll(kSideModel);  // 0, 1 and 3 have model halves
    EXPECT_EQ(SingleSelectedHalf(List(), kSideModel), -1);
    List().SelectOnly(kSideModel, 3);
    EXPECT_EQ(SingleSelectedHalf(List(), kSideModel), 3);
    // The flag is set directly, so the half stays selected while hidden; the function has to test
    // for hidden halves itself.
    List().At(3).flags |= kCPModelHidden;  // a hidden half does not count
    EXPECT_EQ(SingleSelectedHalf(List(), kSideModel), -1);
    List().SelectNone(kSideTexture);
    EXPECT_EQ(SingleSelectedHalf(List(), kSideTexture), -1);
}

TEST_F(ControlPointNamingTest, SelectByNameListsThePresentUnhiddenHalvesInOrder) {
    // The values are entry indexes, and entries without a half on the side are left out: 2 on the
    // model side, 3 on the texture side.
    EXPECT_EQ(SelectableByName(List(), kSideModel), (std::vector<uint32_t>{0, 1, 3}));
    EXPECT_EQ(SelectableByName(List(), kSideTexture), (std::vector<uint32_t>{0, 1, 2}));
    List().At(1).flags |= kCPTextureHidden;
    EXPECT_EQ(SelectableByName(List(), kSideTexture), (std::vector<uint32_t>{0, 2}));
    ControlPointList none(LayerObserver::kNoLayer);
    EXPECT_TRUE(SelectableByName(none, kSideModel).empty());

    // The last argument is an entry index, not a row of the list: with entry 1 hidden the list is
    // {0, 2}, which has no row 2.
    SelectControlPointByName(List(), kSideTexture, 2);
    EXPECT_FALSE(List().At(0).IsSelected(kSideTexture));
    EXPECT_TRUE(List().At(2).IsSelected(kSideTexture));
    ASSERT_EQ(TheUndoManager().GroupCount(), 1u);
    EXPECT_STREQ(TheUndoManager().GroupAt(0)->name, "Select by Name");
    TheUndoManager().Undo();
    EXPECT_TRUE(List().At(0).IsSelected(kSideTexture));
}

TEST_F(ControlPointNamingTest, RestartNamingChecksPreviewsAndRenumbers) {
    const uint32_t second = AddLayer(nullptr, "Bark");
    AddLayer(nullptr, "acorn");
    struct Case {
        bool single;
        int32_t layer;
        const char* base;
        RestartCheck want;
    };
    // The layer matters only when single is true, so -1 passes in the first row. A bad layer is
    // reported before an empty name, as {true, -1, ""} shows, and 7 lies beyond the three layers.
    const Case cases[] = {
        {false, -1, "Leaf", RestartCheck::kOk},     {true, -1, "Leaf", RestartCheck::kNoLayer},
        {true, -1, "", RestartCheck::kNoLayer},     {true, 7, "Leaf", RestartCheck::kNoLayer},
        {false, -1, "", RestartCheck::kNoBaseName}, {true, 1, "", RestartCheck::kNoBaseName},
        {true, 1, " ", RestartCheck::kOk},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRestartNaming(c.single, c.layer, c.base), c.want)
            << c.single << " " << c.layer << " '" << c.base << "'";
    EXPECT_STREQ(NamingPreview("Leaf"), "Leaf01");
    // The base name is plain text, not a format: "%d" must come out unchanged in front of the
    // number.
    EXPECT_STREQ(NamingPreview("%d"), "%d01");
    EXPECT_TRUE(NamingPreview("").IsEmpty());

    const auto layers = RestartNamingLayers();
    ASSERT_EQ(layers.size(), 3u);
    // The order ignores case; a comparison by character code would put "Bark" before "acorn". Each
    // name carries its layer index, since the sorted position no longer tells it.
    EXPECT_STREQ(layers[0].first, "acorn");
    EXPECT_STREQ(layers[1].first, "Bark");
    EXPECT_EQ(layers[1].second, second);
    EXPECT_STREQ(layers[2].first, "leaves");

    // With single true the other layers keep their base name. With false, below, the layer
    // argument is ignored and the "Knot" just given is replaced too.
    ApplyRestartNaming(true, second, "Knot");
    ControlPointList& bark = *TheProject().Layer(second).controlPoints;
    EXPECT_STREQ(bark.baseName, "Knot");
    EXPECT_STREQ(List().baseName, "CtrlPt");
    ApplyRestartNaming(false, 0, "Leaf");
    for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) {
        const ControlPointList& l = *TheProject().Layer(i).controlPoints;
        EXPECT_STREQ(l.baseName, "Leaf");
        EXPECT_EQ(l.nextModelNumber, 1u);
        EXPECT_EQ(l.nextTextureNumber, 1u);
    }
    // Restarting the names leaves no undo group, unlike the renames above.
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    const Point3f m(1, 1, 1);
    // Entries that exist keep their names; the restarted counter shows in the next one created,
    // which takes number 1 and so becomes Leaf01.
    List().Create(&m, nullptr);
    EXPECT_STREQ(List().At(List().Count() - 1).name, "Leaf01");
}

}  // namespace
