// The layers panel's model operations and the texture form's spin and status
// layout, headless.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ProjectFixtures.h"
#include "project/LayerPanelOps.h"
#include "project/TextureImage.h"

using namespace layerpanel;
using prjtest::ProjectTest;

namespace {

class LayerPanelOpsTest : public ProjectTest {
  protected:
    // The names in display order, joined by commas.
    std::string Order() {
        std::string s;
        for (LayerInfo* info : project().layerInfos)
            s += std::string(s.empty() ? "" : ",") + info->name.CStr();
        return s;
    }
    bool Hidden(uint32_t layer) { return (project().Layer(layer).flags & kLayerHidden) != 0; }
    // Compares whole log entries, so the arguments must match exactly and not just the name of the
    // call.
    bool Logged(const std::string& entry) {
        return std::find(views.log.begin(), views.log.end(), entry) != views.log.end();
    }
    // Returns a new 4 by 4 image that the caller must hand on to a layer, either as its texture or
    // as its alpha image.
    TextureImage* Blank(bool withAlpha) {
        auto* image = new TextureImage;
        image->CreateBlank(4, 4, true, withAlpha, true);
        return image;
    }
};

TEST(LayerPanelDragRule, PositionAndTarget) {
    struct Case {
        DragHit hit;
        int32_t row;
        bool lowerHalf;
        int32_t dragged;
        int32_t expected;  // target in display order, -1 none
    } cases[] = {
        {DragHit::kBelowRows, 0, false, 0, 3},  // top row below the last of 4 -> end
        {DragHit::kRow, 0, false, 0, -1},       // own position
        {DragHit::kRow, 0, true, 0, -1},        // just below itself is its own place too
        {DragHit::kRow, 1, false, 1, -1},
        {DragHit::kRow, 2, false, 1, -1},  // upper half of the next row: still its place
        {DragHit::kRow, 2, true, 1, 2},    // lower half of the next row
        {DragHit::kRow, 0, false, 3, 0},   // last row to the top
        {DragHit::kRow, 1, true, 3, 2},
        {DragHit::kNone, 1, false, 0, -1},
        {DragHit::kRow, 7, false, 0, -1},  // a row that does not exist
    };
    for (const Case& c : cases) {
        // The expected values can be followed by counting the gaps between the rows. The upper
        // half of row r means gap r, the lower half gap r + 1, and the space below the rows gap 4.
        // Taking the dragged row out closes one place, so gaps beyond it count one less: row 1
        // dropped on the lower half of row 2 is gap 3 and gives target 2. The gaps just above and
        // below the dragged row leave it where it is, which gives -1.
        const int32_t pos = DragPosition(c.hit, c.row, c.lowerHalf, 4);
        EXPECT_EQ(DragTarget(pos, c.dragged), c.expected)
            << "row " << c.row << " lower " << c.lowerHalf << " dragged " << c.dragged;
    }
}

TEST_F(LayerPanelOpsTest, MoveLayerInfoShiftsTheRowsBetweenAndRepaints) {
    AddNamedLayer("a");
    AddNamedLayer("b");
    AddNamedLayer("c");
    AddNamedLayer("d");
    // Adding the layers may already have set the mark, so it is cleared to show that the move sets
    // it.
    project().modified = 0;
    // The row is taken out and put back at the target, and the rows between close up: a goes from
    // 0 to 3 while b, c and d each move up by one.
    ASSERT_TRUE(MoveLayerInfo(project(), 0, 3));
    EXPECT_EQ(Order(), "b,c,d,a");
    EXPECT_TRUE(Logged("RedrawAll"));
    EXPECT_EQ(project().modified, 1);
    ASSERT_TRUE(MoveLayerInfo(project(), 3, 1));
    EXPECT_EQ(Order(), "b,a,c,d");
    // The layer indices stay with their infos.
    EXPECT_EQ(project().layerInfos[1]->layerIndex, 0u);

    project().modified = 0;
    views.log.clear();
    // A move onto itself, a target one past the last row and a source that does not exist are all
    // refused. They change no order, set no mark and cause no repaint.
    EXPECT_FALSE(MoveLayerInfo(project(), 2, 2));
    EXPECT_FALSE(MoveLayerInfo(project(), 0, 4));
    EXPECT_FALSE(MoveLayerInfo(project(), 9, 0));
    EXPECT_EQ(Order(), "b,a,c,d");
    EXPECT_EQ(project().modified, 0);
    EXPECT_TRUE(views.log.empty());
}

// Spaces around the number and leading zeros are accepted. Signs are not, even in "+5", nor is
// text after the digits. The last entry is too large for an int32_t and must be refused, not
// wrapped into range.
TEST(LayerPanelOpacity, FieldTextsOutside0To100AreRefused) {
    struct Case {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"0", true, 0},   {"100", true, 100}, {"55", true, 55},  {" 7 ", true, 7}, {"007", true, 7},
        {"", false, 0},   {"abc", false, 0},  {"101", false, 0}, {"-1", false, 0}, {"999", false, 0},
        {"-5", false, 0}, {"5x", false, 0},   {"1 2", false, 0}, {"+5", false, 0}, {"99999999999", false, 0},
    };
    for (const Case& c : cases) {
        // The start value -42 is outside the valid range, so any write to the output by a refused
        // text would be noticed.
        int32_t value = -42;
        EXPECT_EQ(ParseOpacityPercent(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
        else
            EXPECT_EQ(value, -42) << c.text;
    }
    int32_t untouched = 3;
    EXPECT_FALSE(ParseOpacityPercent(nullptr, untouched));
    EXPECT_EQ(untouched, 3);
}

TEST_F(LayerPanelOpsTest, OpacityIsAppliedOnlyWhenItChanges) {
    const uint32_t a = AddNamedLayer("a");
    LayerInfo* info = project().FindLayerInfo(a);
    project().modified = 0;
    views.log.clear();
    // One value above the range, one below it and one layer that does not exist, as a is the only
    // layer. Each returns false and leaves the opacity at 1.
    EXPECT_FALSE(SetLayerOpacity(project(), a, 101));
    EXPECT_FALSE(SetLayerOpacity(project(), a, -1));
    EXPECT_FALSE(SetLayerOpacity(project(), a + 1, 50));
    EXPECT_FLOAT_EQ(info->opacity, 1.0f);
    EXPECT_TRUE(views.log.empty());

    ASSERT_TRUE(SetLayerOpacity(project(), a, 40));
    EXPECT_FLOAT_EQ(info->opacity, 0.4f);
    EXPECT_EQ(OpacityPercent(info->opacity), 40);
    EXPECT_TRUE(Logged("InvalidateTexture 0"));
    EXPECT_EQ(project().modified, 1);

    project().modified = 0;
    views.log.clear();
    // True means that the value was accepted, not that it changed. Setting 40 again still succeeds
    // but sends no notice and does not mark the project as modified.
    ASSERT_TRUE(SetLayerOpacity(project(), a, 40));  // same value: nothing to do
    EXPECT_TRUE(views.log.empty());
    EXPECT_EQ(project().modified, 0);
}

// The fraction is scaled to percent and rounded, so 0.456 becomes 45.6 and then 46. Values outside
// 0 to 1 end at the nearer limit. NaN needs care because comparisons with it are false, so a limit
// test alone could let it through. It has to give 0.
TEST(LayerPanelOpacity, SliderPositionRoundsAndClamps) {
    EXPECT_EQ(OpacityPercent(0.456f), 46);
    EXPECT_EQ(OpacityPercent(0.0f), 0);
    EXPECT_EQ(OpacityPercent(-3.0f), 0);
    EXPECT_EQ(OpacityPercent(9.99f), 100);
    EXPECT_EQ(OpacityPercent(std::nanf("")), 0);
}

TEST_F(LayerPanelOpsTest, AlphaSourceFallsBackAndNotifiesOnChange) {
    const uint32_t plain = AddNamedLayer("plain");
    const uint32_t withAlpha = AddNamedLayer("alpha");
    project().SetLayerTexture(plain, Blank(false));
    project().SetLayerTexture(withAlpha, Blank(true));
    project().modified = 0;
    views.log.clear();

    // "From Image" on a texture without alpha leaves "None", and nothing happens.
    EXPECT_EQ(SwitchAlphaSource(project(), plain, kAlphaFromImage), AlphaSwitch::kUnchanged);
    EXPECT_EQ(project().FindLayerInfo(plain)->alphaSource, kAlphaNone);
    EXPECT_TRUE(views.log.empty());
    EXPECT_EQ(project().modified, 0);

    EXPECT_EQ(SwitchAlphaSource(project(), withAlpha, kAlphaFromImage), AlphaSwitch::kChanged);
    EXPECT_EQ(project().FindLayerInfo(withAlpha)->alphaSource, kAlphaFromImage);
    EXPECT_TRUE(Logged("NotifyTexture 1 8"));
    EXPECT_TRUE(Logged("InvalidateTexture 1"));
    EXPECT_EQ(project().modified, 1);

    // "File:" with an alpha image object that has no pixels falls back to none.
    LayerInfo* info = project().FindLayerInfo(plain);
    info->SetAlphaImage(new TextureImage);
    EXPECT_EQ(EffectiveAlphaSource(project(), plain, kAlphaFile), kAlphaNone);
    info->SetAlphaImage(nullptr);
    // No alpha image at all is different from an image without pixels: with a null pointer "File"
    // stays a valid choice, while an empty object falls back to None.
    EXPECT_EQ(EffectiveAlphaSource(project(), plain, kAlphaFile), kAlphaFile);
}

TEST_F(LayerPanelOpsTest, LeavingFileAlphaOffersTheSaveAndCancelKeepsIt) {
    const uint32_t a = AddNamedLayer("a");
    project().SetLayerTexture(a, Blank(false));
    LayerInfo* info = project().FindLayerInfo(a);
    TextureImage* alpha = Blank(true);  // modified, unnamed
    info->SetAlphaImage(alpha);
    info->alphaSource = kAlphaFile;

    // The alpha image is modified, so leaving "File" asks about saving first. Cancel must stop the
    // switch before anything is touched, so both the source and the very same image stay in place.
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_EQ(SwitchAlphaSource(project(), a, kAlphaNone), AlphaSwitch::kCancelled);
    EXPECT_EQ(info->alphaSource, kAlphaFile);
    EXPECT_EQ(info->alphaImage, alpha);

    ui.AnswerMessage(kDlgResultNo);  // not saved: still modified, so it is released
    EXPECT_EQ(SwitchAlphaSource(project(), a, kAlphaNone), AlphaSwitch::kChanged);
    EXPECT_EQ(info->alphaSource, kAlphaNone);
    // The layer no longer holds the image after the switch, so the local pointer alpha must not be
    // used from here on.
    EXPECT_EQ(info->alphaImage, nullptr);
}

TEST_F(LayerPanelOpsTest, SoloShowsOnlyThatLayerAndTheOnlyVisibleOneShowsAll) {
    const uint32_t a = AddNamedLayer("a");
    const uint32_t b = AddNamedLayer("b");
    const uint32_t c = AddNamedLayer("c");
    // Hides b beforehand to show that soloing does not simply flip each layer: b stays hidden on
    // the first click. The second click shows b as well, so the earlier visibility is not
    // remembered.
    project().SetLayerFlags(b, kLayerHidden, kLayerHidden);
    ASSERT_TRUE(SoloLayer(project(), c));
    EXPECT_TRUE(Hidden(a));
    EXPECT_TRUE(Hidden(b));
    EXPECT_FALSE(Hidden(c));
    EXPECT_EQ(project().modified, 1);
    // c is now the only visible layer: the same click shows every layer.
    ASSERT_TRUE(SoloLayer(project(), c));
    EXPECT_FALSE(Hidden(a));
    EXPECT_FALSE(Hidden(b));
    EXPECT_FALSE(Hidden(c));
    // Layer 7 does not exist, so the call is refused with false.
    EXPECT_FALSE(SoloLayer(project(), 7));
}

TEST_F(LayerPanelOpsTest, RenameRefusesBlankAndControlTexts) {
    const uint32_t a = AddNamedLayer("Base");
    LayerInfo& info = *project().FindLayerInfo(a);
    // Covers the empty text, spaces alone, and control characters in the middle, at the end and on
    // their own, including 0x7F, which lies above the printable ASCII range.
    const char* refused[] = {"", "   ", "a\tb", "line\n", "\x7F"};
    for (const char* name : refused) {
        EXPECT_FALSE(RenameLayer(project(), info, String(name))) << '"' << name << '"';
        EXPECT_EQ(info.name, "Base");
    }
    // The limit is 512 characters, and the pair checks both sides of it: 513 is refused and 512 is
    // accepted.
    EXPECT_FALSE(RenameLayer(project(), info, String(std::string(513, 'x').c_str())));
    EXPECT_TRUE(IsAcceptableLayerName(String(std::string(512, 'x').c_str())));
    EXPECT_EQ(project().modified, 0);

    ASSERT_TRUE(RenameLayer(project(), info, String(" Skin ")));
    // The spaces around the name are kept as typed. They are no reason to refuse a text unless it
    // has nothing else in it.
    EXPECT_EQ(info.name, " Skin ");
    EXPECT_TRUE(Logged("NotifyKind 0 2"));
    EXPECT_EQ(project().modified, 1);
}

TEST_F(LayerPanelOpsTest, ThreeNewLayersAreNumberedBelowTheSelection) {
    LayerInfo* selected = nullptr;
    // Each new layer becomes the selection for the next call, so the layers line up downwards. The
    // first call passes null because nothing is selected yet.
    for (int i = 0; i < 3; ++i) selected = project().NewLayer(selected);
    EXPECT_EQ(Order(), "New Layer #1,New Layer #2,New Layer #3");
    // With the first selected, the next one goes right below it.
    project().NewLayer(project().layerInfos[0]);
    EXPECT_EQ(Order(), "New Layer #1,New Layer #4,New Layer #2,New Layer #3");
}

TEST(TextureZoomSpin, RangeLabelAndSteps) {
    int32_t lower = 0, upper = 0;
    // The limits are exponents of two. A zoom of 1:8 gives -3 since 2 to the power 3 is 8, and the
    // top, 4, stands for 16:1.
    ZoomSpinRange(1, 8, lower, upper);
    EXPECT_EQ(lower, -3);
    EXPECT_EQ(upper, 4);
    ZoomSpinRange(1, 1, lower, upper);
    EXPECT_EQ(lower, 0);
    ZoomSpinRange(0, 0, lower, upper);  // a broken zoom counts as 1:1
    EXPECT_EQ(lower, 0);
    // A zoom of 32:1 would be exponent 5, so the lower limit is held at 4 to keep it from passing
    // the upper one.
    ZoomSpinRange(32, 1, lower, upper);  // never above the top
    EXPECT_EQ(lower, 4);

    struct Case {
        uint32_t num, den;
        int32_t exponent;
        const char* label;
    } cases[] = {{1, 1, 0, "1:1"}, {2, 1, 1, "2:1"}, {16, 1, 4, "16:1"}, {1, 4, -2, "1:4"}, {3, 1, 1, "3:1"}};
    for (const Case& c : cases) {
        // A zoom that is no power of two takes the exponent below it, so 3:1 gives 1, the same as
        // 2:1. The label still shows the real ratio.
        EXPECT_EQ(ZoomExponent(c.num, c.den), c.exponent) << c.label;
        EXPECT_EQ(ZoomLabel(c.num, c.den), c.label);
    }
    // 1:1 at the start, two steps down give 1:4.
    uint32_t num = 0, den = 0;
    int32_t position = ZoomExponent(1, 1);
    ZoomFromSpin(position, num, den);
    EXPECT_EQ(ZoomLabel(num, den), "1:1");
    // Each step of the spin control halves or doubles the zoom, so two steps below 0 give 1:4.
    ZoomFromSpin(position - 2, num, den);
    EXPECT_EQ(ZoomLabel(num, den), "1:4");
    ZoomFromSpin(4, num, den);
    EXPECT_EQ(ZoomLabel(num, den), "16:1");
}

TEST(TextureStatusLayout, ThirdsWithFivePixelGaps) {
    StatusRect r[3];
    // The margins take 16 of the 331 pixels and the two gaps take 10, which leaves 305. A third is
    // 101 with 2 left over, and the middle text gets those. The left edges follow: 8, then 8 + 101
    // + 5 = 114, then 114 + 103 + 5 = 222.
    LayoutStatusTexts(331, 8, 8, r);  // 305 to share
    EXPECT_EQ(r[0].left, 8);
    EXPECT_EQ(r[0].width, 101);
    EXPECT_EQ(r[1].left, 114);
    EXPECT_EQ(r[1].width, 103);
    EXPECT_EQ(r[2].left, 222);
    EXPECT_EQ(r[2].width, 101);
    EXPECT_EQ(r[2].left + r[2].width, 331 - 8);
    // With a width of 10 the margins and gaps alone need 26 pixels, so the share would be -16
    // without a lower limit of 0.
    LayoutStatusTexts(10, 8, 8, r);  // too narrow: nothing negative
    for (const StatusRect& s : r) EXPECT_GE(s.width, 0);
}

}  // namespace
