#pragma once

// What the model window's and the texture window's forms share: the
// template of their top row (labels above the row, the display below it with
// 4-pixel margins) and the filling of their control-point list.

#include <cstdint>

class QComboBox;
class QLabel;
class QWidget;
struct TopRowSlot;

namespace docform {

constexpr int kMargin = 4;
constexpr int kLabelTop = 2;
constexpr int kLabelHeight = 14;
constexpr int kRowTop = 18;
constexpr int kRowHeight = 22;
constexpr int kRenameWidth = 18;
constexpr int kRowLeft = kMargin + kRenameWidth + 4;
constexpr int kDisplayTop = kRowTop + kRowHeight + 4;
constexpr int kToggleWidth = 24;
constexpr int kTemplateHeight = 160;

// Puts a top-row control into its slot, and its label (if any) above it.
void PlaceInTopRow(QWidget* control, QLabel* label, const TopRowSlot& slot);

// Fills the list with the layer's control points usable on the side (item
// data: the point's index), the one selected half current when exactly one
// is selected, the list enabled when it holds any. Returns that row, or -1.
int FillControlPointList(QComboBox* list, uint32_t layer, uint32_t side);

}  // namespace docform
