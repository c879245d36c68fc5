/*
 * Lists the project's layers in a modal dialog and hands back the picked row as a layer index.
 * Rows are added in index order, one per layer, so a row number and a layer index are the same
 * number. Choose() ties it together: it turns away a project without layers, runs the dialog, and
 * writes its out parameter only after an accepted run with a current row.
 */
#include "app/AcquireSelectionDlg.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/AddedIds.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "tools/ToolViews.h"

namespace {

QString Text(uint16_t id, const char* fallback) {
    String s;
    return QString::fromUtf8(s.LoadResString(id) ? s.CStr() : fallback);
}

}  // namespace

AcquireSelectionDlg::AcquireSelectionDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Text(AddedIds::kAcquireCaption, "Acquire Selection"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        Text(AddedIds::kAcquireText, "Acquire face selection from affected face set of which texture?")));
    auto* label = new QLabel(Text(AddedIds::kAcquireLabel, "&Texture:"));
    layout->addWidget(label);
    list = new QListWidget;
    list->setObjectName("layers");
    label->setBuddy(list);
    layout->addWidget(list);
    Project& project = TheProject();
    for (uint32_t i = 0; i < project.NumLayers(); ++i) {
        const LayerInfo* info = project.FindLayerInfo(i);
        // A layer without info still gets a blank row; skipping it would shift later rows off
        // their layer index.
        list->addItem(info != nullptr ? QString::fromUtf8(info->name.CStr()) : QString());
    }
    uint32_t active = 0, kind = 0;
    const bool hasActive = ActiveViewportLayer(active, kind) && kind == kModelViewportKind;
    if (list->count() > 0) list->setCurrentRow(hasActive ? static_cast<int>(active) : 0);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
}

uint32_t AcquireSelectionDlg::ChosenLayer() const {
    // currentRow() is -1 when no row is current, which becomes layer 0 here, so Choose() tests the
    // row itself first.
    return static_cast<uint32_t>(std::max(list->currentRow(), 0));
}

bool AcquireSelectionDlg::Choose(uint32_t& layer) {
    if (TheProject().NumLayers() == 0) return false;
    AcquireSelectionDlg dialog(QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted || dialog.LayerList()->currentRow() < 0) return false;
    layer = dialog.ChosenLayer();
    return true;
}
