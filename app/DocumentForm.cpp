/*
 * Fills and places the top-row controls that the document forms share, reading the control points
 * straight from the current project.
 */
#include "app/DocumentForm.h"

#include <QComboBox>
#include <QLabel>

#include "mapping/ControlPointList.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "shell/TopRowLayout.h"

namespace docform {

void PlaceInTopRow(QWidget* control, QLabel* label, const TopRowSlot& slot) {
    control->setGeometry(slot.x, kRowTop, slot.width, kRowHeight);
    if (label != nullptr) label->setGeometry(slot.x, kLabelTop, slot.width, kLabelHeight);
}

int FillControlPointList(QComboBox* list, uint32_t layer, uint32_t side) {
    list->clear();
    const Project& project = TheProject();
    int selected = -1;
    int selectedCount = 0;
    if (project.IsLayer(layer) && project.Layer(layer).controlPoints != nullptr) {
        const ControlPointList& points = *project.Layer(layer).controlPoints;
        for (uint32_t i = 0; i < points.Count(); ++i) {
            const ControlPoint& point = points.At(i);
            if (!point.IsUsable(side)) continue;
            // The item carries the point's index because skipped points make rows and indices
            // differ: with point 1 of three unusable, rows 0 and 1 carry 0 and 2.
            list->addItem(QString::fromUtf8(point.name.CStr()), i);
            if (point.IsSelected(side)) {
                selected = list->count() - 1;
                ++selectedCount;
            }
        }
    }
    // Two or more selected halves count as none. Setting -1 explicitly matters, since a combo box
    // makes its first added item current.
    const int single = selectedCount == 1 ? selected : -1;
    list->setCurrentIndex(single);
    list->setEnabled(list->count() > 0);
    return single;
}

}  // namespace docform
