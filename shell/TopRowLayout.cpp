/*
 * Turns a recorded row and a form width into slots in two passes: the first sums the stretchable
 * widths and finds the last stretchable entry, the second walks left to right handing out shares
 * and gaps. Sums run in 64 bits and are narrowed on output.
 */
#include "shell/TopRowLayout.h"

#include <algorithm>

int32_t TopRowFixedWidth(const TopRowTemplate& row) {
    int64_t total = 0;
    for (const TopRowEntry& entry : row.entries) {
        total += entry.gap + (entry.stretch ? 0 : entry.width);
    }
    return static_cast<int32_t>(total);
}

std::vector<TopRowSlot> LayoutTopRow(const TopRowTemplate& row, int32_t formWidth) {
    const int64_t fixed = TopRowFixedWidth(row);
    const int64_t available =
        std::max<int64_t>(int64_t(std::min(formWidth, row.formWidth)) - row.left, fixed);
    int64_t stretchTotal = 0;
    size_t lastStretch = row.entries.size();
    for (size_t i = 0; i < row.entries.size(); ++i) {
        if (row.entries[i].stretch) {
            stretchTotal += std::max(0, row.entries[i].width);
            lastStretch = i;
        }
    }
    const int64_t share = available - fixed;
    std::vector<TopRowSlot> slots;
    slots.reserve(row.entries.size());
    int64_t x = row.left;
    int64_t given = 0;
    for (size_t i = 0; i < row.entries.size(); ++i) {
        const TopRowEntry& entry = row.entries[i];
        int64_t width = entry.width;
        if (entry.stretch) {
            if (i == lastStretch) {
                width = share - given;
            } else {
                // The division rounds down. With a share of 100 and three stretch widths of 1, the
                // first two get 33 each and the last takes 100 - 66 = 34.
                width = stretchTotal > 0 ? share * std::max(0, entry.width) / stretchTotal : 0;
                given += width;
            }
        }
        slots.push_back({static_cast<int32_t>(x), static_cast<int32_t>(width)});
        x += width + entry.gap;
    }
    return slots;
}
