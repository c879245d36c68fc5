#pragma once

// The row of controls at the top of a model or texture window's form. The
// first layout records every entry's width and the gap after it, the row's
// left edge and the form width; later layouts never make the row wider than
// that: the stretchable entries share what is left after the fixed entries
// and the gaps in proportion to their first widths, fixed entries keep
// theirs. Pure; the form applies the result to its controls (a label takes
// its control's position and width).

#include <cstdint>
#include <vector>

struct TopRowEntry {
    int32_t width = 0;  // width in the first layout
    int32_t gap = 0;    // space after the entry in the first layout
    bool stretch = false;
};

struct TopRowTemplate {
    std::vector<TopRowEntry> entries;
    int32_t left = 0;       // the row's left edge
    int32_t formWidth = 0;  // the form's width at the first layout
};

struct TopRowSlot {
    int32_t x = 0;
    int32_t width = 0;
    bool operator==(const TopRowSlot&) const = default;
};

// The total width of the fixed entries and of every gap.
int32_t TopRowFixedWidth(const TopRowTemplate& row);

// Positions and widths of the entries for a form of the given width. The
// available width is min(formWidth, first form width) - left, but at least
// the fixed total; the rounding remainder goes to the last stretchable
// entry, so the row ends exactly where the available width does.
std::vector<TopRowSlot> LayoutTopRow(const TopRowTemplate& row, int32_t formWidth);
