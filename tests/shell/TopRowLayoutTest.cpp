#include "shell/TopRowLayout.h"

#include <gtest/gtest.h>

namespace {

// The model form's row: control-point list, follow toggle, layer list, view
// list, render button.
TopRowTemplate ModelRow() {
    TopRowTemplate row;
    row.left = 26;
    row.entries = {{110, 4, true}, {24, 4, false}, {110, 4, true}, {80, 4, true}, {24, 4, false}};
    row.formWidth = 26 + 110 + 4 + 24 + 4 + 110 + 4 + 80 + 4 + 24 + 4;  // 394
    return row;
}

std::vector<int32_t> Widths(const std::vector<TopRowSlot>& slots) {
    std::vector<int32_t> out;
    for (const TopRowSlot& s : slots) out.push_back(s.width);
    return out;
}

}  // namespace

TEST(TopRowLayoutTest, WidthsFollowTheFormWidth) {
    const TopRowTemplate row = ModelRow();
    ASSERT_EQ(TopRowFixedWidth(row), 24 + 24 + 20);
    struct Case {
        int32_t formWidth;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {394, {110, 24, 110, 80, 24}},   // the template width gives the template widths
        {1200, {110, 24, 110, 80, 24}},  // wider never grows the row
        {244, {55, 24, 55, 40, 24}},     // 150 less: the lists share 150 in proportion 11:11:8
        {94, {0, 24, 0, 0, 24}},         // at the fixed total the lists vanish
        {10, {0, 24, 0, 0, 24}},         // below it the fixed entries keep their widths
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Widths(LayoutTopRow(row, c.formWidth)), c.widths) << "form width " << c.formWidth;
    }
}

TEST(TopRowLayoutTest, EntriesAreLaidOutLeftToRightWithTheirGaps) {
    const TopRowTemplate row = ModelRow();
    for (int32_t formWidth : {394, 300, 251, 120}) {
        const std::vector<TopRowSlot> slots = LayoutTopRow(row, formWidth);
        ASSERT_EQ(slots.size(), row.entries.size());
        EXPECT_EQ(slots[0].x, row.left);
        for (size_t i = 1; i < slots.size(); ++i) {
            EXPECT_EQ(slots[i].x, slots[i - 1].x + slots[i - 1].width + row.entries[i - 1].gap)
                << "entry " << i << " at form width " << formWidth;
        }
        // The rounding remainder goes to the last list: the row ends exactly
        // where the available width does.
        const TopRowSlot& last = slots.back();
        EXPECT_EQ(last.x + last.width + row.entries.back().gap, std::max(formWidth, 26 + 68)) << formWidth;
    }
}

TEST(TopRowLayoutTest, RowWithoutStretchableEntriesKeepsItsWidths) {
    TopRowTemplate row;
    row.left = 4;
    row.entries = {{30, 2, false}, {40, 0, false}};
    row.formWidth = 200;
    EXPECT_EQ(Widths(LayoutTopRow(row, 50)), (std::vector<int32_t>{30, 40}));
    EXPECT_EQ(Widths(LayoutTopRow(row, 500)), (std::vector<int32_t>{30, 40}));
}
