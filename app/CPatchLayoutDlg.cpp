/*
 * Lets the user reorder patches and see the resulting layout at once. The constructor prepares a
 * job and derives the starting order from it; the view draws that job and reports selection
 * changes. A click on a position button runs Move, which edits the order, has Relayout rebuild the
 * job from it, then refreshes the buttons. The caller's layer list is never written: the result is
 * read through LayerOrder.
 */
#include "app/CPatchLayoutDlg.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "app/CPatchView.h"
#include "app/ColorSwatchButton.h"
#include "render/Patchwork.h"
#include "render/PatchworkStrings.h"
#include "render/RenderStrings.h"

namespace {

// The view's settings, kept for the rest of the run.
bool gShowMeshes = false;
// Updated as soon as the user picks a colour, so the choice stays even if the dialog is cancelled.
QColor gMeshColor(255, 255, 255);

// The sequence must match the button labels in the constructor and the tests in UpdateButtons, as
// all three share one index: button 2 is Move Forward and picks kForward.
const PatchMove kMoves[4] = {PatchMove::kToTop, PatchMove::kToBottom, PatchMove::kForward,
                             PatchMove::kBackward};

}  // namespace

CPatchLayoutDlg::CPatchLayoutDlg(uint32_t width, uint32_t height, const std::vector<uint32_t>& layerOrder,
                                 bool& tilingShown, QWidget* parent)
    : QDialog(parent), job(new PatchworkJob) {
    setWindowTitle(
        QString::fromUtf8(LoadRenderString(PatchworkStr::kLayoutCaption, "Patchwork Layout").CStr()));
    // The job has to be prepared first, since the layout order on the next line is worked out from
    // it.
    PreparePatchworkPreview(*job, width, height, layerOrder, tilingShown);
    order = PatchworkLayoutOrder(*job, layerOrder);

    view = new CPatchView(this);
    view->SetJob(job.get());
    view->SetShowMeshes(gShowMeshes);
    view->SetMeshColor(gMeshColor);
    // The reported index is ignored because UpdateButtons asks the view for its selection.
    view->selectionChanged = [this](int32_t) { UpdateButtons(); };

    showMeshes = new QCheckBox(QStringLiteral("Show &Meshes:"), this);
    // Right-to-left direction puts the box after its label, in line with the colour row below.
    showMeshes->setLayoutDirection(Qt::RightToLeft);
    showMeshes->setChecked(gShowMeshes);
    connect(showMeshes, &QCheckBox::toggled, this, [this](bool on) {
        gShowMeshes = on;
        view->SetShowMeshes(on);
    });
    meshColor = new ColorSwatchButton(this);
    meshColor->SetColor(gMeshColor);
    connect(meshColor, &ColorSwatchButton::ColorChanged, this, [this](const QColor& c) {
        gMeshColor = c;
        view->SetMeshColor(c);
    });
    auto* meshColorLabel = new QLabel(QStringLiteral("Mesh &Color:"), this);
    meshColorLabel->setBuddy(meshColor);

    auto* position = new QGroupBox(QStringLiteral("Layer Position"), this);
    auto* positionLayout = new QVBoxLayout(position);
    const char* labels[4] = {"Move to &Top", "Move to &Bottom", "Move &Forward", "Move Bac&k"};
    for (int i = 0; i < 4; ++i) {
        moveButtons[i] = new QPushButton(QString::fromUtf8(labels[i]), position);
        connect(moveButtons[i], &QPushButton::clicked, this, [this, i] { Move(i); });
        positionLayout->addWidget(moveButtons[i]);
    }
    positionLayout->addStretch();

    auto* side = new QVBoxLayout;
    side->addWidget(position);
    side->addWidget(showMeshes);
    auto* meshColorRow = new QHBoxLayout;
    meshColorRow->addWidget(meshColorLabel);
    meshColorRow->addWidget(meshColor);
    side->addLayout(meshColorRow);
    side->addStretch();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    side->addWidget(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(view, 1);
    layout->addLayout(side);
    UpdateButtons();
}

// Defined here because the header only forward-declares PatchworkJob, and unique_ptr needs the
// complete type to delete it.
CPatchLayoutDlg::~CPatchLayoutDlg() = default;

void CPatchLayoutDlg::UpdateButtons() {
    const int32_t selected = view->Selected();
    // order.size() stands for "no position" and disables all four buttons. With three layers,
    // index 0 enables only Bottom and Back, index 2 only Top and Forward, and index 1 all of them.
    size_t index = order.size();
    if (selected >= 0) {
        // The selection is an index into job->patches, not into order, so the position is looked
        // up by layer.
        const uint32_t layer = job->patches[static_cast<size_t>(selected)].layer;
        index = static_cast<size_t>(std::find(order.begin(), order.end(), layer) - order.begin());
    }
    const bool has = index < order.size();
    moveButtons[0]->setEnabled(has && index > 0);
    moveButtons[1]->setEnabled(has && index + 1 < order.size());
    moveButtons[2]->setEnabled(has && index > 0);
    moveButtons[3]->setEnabled(has && index + 1 < order.size());
}

void CPatchLayoutDlg::Move(int which) {
    const int32_t selected = view->Selected();
    if (selected < 0) return;
    const uint32_t layer = job->patches[static_cast<size_t>(selected)].layer;
    const size_t index = static_cast<size_t>(std::find(order.begin(), order.end(), layer) - order.begin());
    MovePatchInOrder(order, index, kMoves[which]);
    Relayout();
    UpdateButtons();
}

void CPatchLayoutDlg::Relayout() {
    ApplyPatchLayerOrder(*job, order);
    // The new order must be in the job before the cells are laid out, and the UVs are built from
    // those cells, so they are skipped when the layout fails. The view repaints in both cases.
    if (LayoutPatches(*job)) BuildPatchworkUVs(*job);
    view->update();
}
