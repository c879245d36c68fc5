/*
 * Builds and runs three modal dialogs for control points: renaming one, picking one by name, and
 * restarting the automatic names. The widgets only gather input; the checks and the changes
 * themselves are made by the functions called from here. The rename and restart dialogs check in
 * accept and stay open on a refusal. The rename is applied by Run after the dialog has closed, the
 * restart by accept itself, and the choice by name is just returned to the caller.
 */
#include "app/ControlPointDialogs.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "app/AddedIds.h"
#include "app/ResourceText.h"
#include "kernel/String.h"
#include "kernel/UIServices.h"
#include "mapping/ControlPointList.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "tools/ControlPointCommands.h"

namespace {

QString Utf8(const String& s) {
    return QString::fromUtf8(s.CStr());
}

String ToString(const QString& s) {
    return String(s.toUtf8().constData());
}

// Shows the message first, then returns the user to the field at fault. A line edit also gets its
// text selected, so that typing replaces it; a combo box just takes the focus. Closing is
// prevented by the caller, which must return without calling QDialog::accept.
void Refuse(uint16_t textId, const char* text, uint16_t captionId, const char* caption, QWidget* field) {
    UI().MessageBox(ResText(textId, text).toStdString(), ResText(captionId, caption).toStdString(),
                    kDlgOK | kDlgIconStop);
    field->setFocus();
    if (auto* edit = qobject_cast<QLineEdit*>(field)) edit->selectAll();
}

// QDialog::accept is virtual, so OK reaches a dialog's own accept and its checks although the base
// class is named here. The dialog owns the button box.
QDialogButtonBox* OkCancel(QDialog* dialog) {
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}

}  // namespace

// --- Rename Control Point ------------------------------------------------------

CRenameCPDlg::CRenameCPDlg(const ControlPointList& l, uint32_t i, uint32_t s, QWidget* parent)
    : QDialog(parent), list(l), index(i), side(s) {
    setObjectName("renameControlPoint");
    setWindowTitle(ResText(AddedIds::kRenameCPCaption, "Rename Control Point"));
    // An index past the end of the list gives empty name fields instead of reading outside it.
    const QString current = i < l.Count() ? Utf8(l.At(i).name) : QString();

    auto* nameGroup = new QGroupBox("Control Point Name", this);
    auto* grid = new QGridLayout(nameGroup);
    grid->addWidget(new QLabel("Old Name:", nameGroup), 0, 0);
    oldName = new QLabel(current, nameGroup);
    // Without this a name that looks like markup would be shown formatted instead of as typed.
    oldName->setTextFormat(Qt::PlainText);
    grid->addWidget(oldName, 0, 1);
    auto* newLabel = new QLabel("&New Name:", nameGroup);
    newName = new QLineEdit(current, nameGroup);
    newName->setMaxLength(kControlPointNameMaxUnits);
    newLabel->setBuddy(newName);
    grid->addWidget(newLabel, 1, 0);
    grid->addWidget(newName, 1, 1);

    auto* methodGroup = new QGroupBox("Rename Method", this);
    auto* methods = new QVBoxLayout(methodGroup);
    justSelected = new QRadioButton("Rename just the &selected control point", methodGroup);
    matching = new QRadioButton("Rename &matching control point as well", methodGroup);
    matching->setChecked(true);
    methods->addWidget(justSelected);
    methods->addWidget(matching);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameGroup);
    layout->addWidget(methodGroup);
    layout->addWidget(OkCancel(this));
    newName->setFocus();
    newName->selectAll();
}

QString CRenameCPDlg::NewName() const {
    return newName->text();
}

// 0 renames the selected control point alone, 1, the default, the matching one as well. Check and
// rename both take this value.
uint32_t CRenameCPDlg::Method() const {
    return justSelected->isChecked() ? 0 : 1;
}

// Checks without renaming; each refusal returns before QDialog::accept, so the dialog stays open
// with the typed name.
void CRenameCPDlg::accept() {
    switch (CheckControlPointRename(list, index, side, ToString(NewName()), Method())) {
        case RenameCheck::kEmpty:
            Refuse(AddedIds::kRenameCPEmpty, "You must enter a new name for the control point.",
                   AddedIds::kRenameCPInvalidCaption, "Invalid Name", newName);
            return;
        case RenameCheck::kDuplicate:
            Refuse(AddedIds::kRenameCPDuplicate,
                   "That control point name is already being used. Please enter a unique name.",
                   AddedIds::kRenameCPDuplicateCaption, "Duplicate Name", newName);
            return;
        case RenameCheck::kOk:
            break;
    }
    QDialog::accept();
}

bool CRenameCPDlg::Run(QWidget* parent, ControlPointList& list, uint32_t side) {
    // A negative index means there is no single selected half to rename, so no dialog appears.
    const int32_t index = SingleSelectedHalf(list, side);
    if (index < 0) return false;
    CRenameCPDlg dialog(list, static_cast<uint32_t>(index), side, parent);
    if (dialog.exec() != QDialog::Accepted) return false;
    // exec has only hidden the dialog, so its fields can still be read. Index, side and method are
    // the ones accept checked.
    return ApplyControlPointRename(list, static_cast<uint32_t>(index), side, ToString(dialog.NewName()),
                                   dialog.Method());
}

bool CRenameCPDlg::RunForActiveViewport(QWidget* parent) {
    ControlPointList* list = nullptr;
    uint32_t side = 0, layer = 0;
    // The order matters: list is still null when ActiveControlPoints fails, and && then keeps it
    // from being dereferenced.
    return ActiveControlPoints(list, side, layer) && Run(parent, *list, side);
}

// --- Select By Name ------------------------------------------------------------

CSelectByNameDlg::CSelectByNameDlg(const ControlPointList& list, uint32_t side, QWidget* parent)
    : QDialog(parent) {
    setObjectName("selectByName");
    setWindowTitle(ResText(AddedIds::kSelectByNameCaption, "Select By Name"));
    auto* label = new QLabel("&Select Point:", this);
    points = new QComboBox(this);
    // The combo box holds just the selectable points, so its rows differ from list indices and
    // each item carries its own. With points 2 and 5 selectable, row 1 stands for index 5.
    for (uint32_t i : SelectableByName(list, side)) points->addItem(Utf8(list.At(i).name), i);
    // The first item added to a combo box becomes current; clearing it makes the user choose.
    points->setCurrentIndex(-1);
    label->setBuddy(points);
    auto* row = new QHBoxLayout;
    row->addWidget(label);
    row->addWidget(points, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(OkCancel(this));
}

int32_t CSelectByNameDlg::ChosenIndex() const {
    const QVariant data = points->currentData();
    // The tests are needed because an invalid QVariant converts to 0, which would pass for the
    // first control point.
    return points->currentIndex() >= 0 && data.isValid() ? static_cast<int32_t>(data.toUInt()) : -1;
}

// Gives -1 both for Cancel and for OK with nothing chosen, so the caller has one case to handle.
// The selection is not changed here.
int32_t CSelectByNameDlg::Choose(const ControlPointList& list, uint32_t side) {
    CSelectByNameDlg dialog(list, side, static_cast<QWidget*>(UI().GetAppWindow()));
    if (dialog.exec() != QDialog::Accepted) return -1;
    return dialog.ChosenIndex();
}

// --- Restart Auto-Naming -------------------------------------------------------

CRestartNamingDlg::CRestartNamingDlg(QWidget* parent) : QDialog(parent) {
    setObjectName("restartNaming");
    setWindowTitle(ResText(AddedIds::kRestartNamingCaption, "Restart Auto-Naming"));
    allLayers = new QRadioButton("Restart auto-naming for &all layers", this);
    singleLayer = new QRadioButton("Restart &single layer:", this);
    allLayers->setChecked(true);
    layers = new QComboBox(this);
    for (const auto& [name, index] : RestartNamingLayers()) layers->addItem(Utf8(name), index);
    layers->setCurrentIndex(-1);
    // Matches the initial choice of all layers; from here on the toggled signal keeps the combo
    // box in step with its radio button.
    layers->setEnabled(false);
    connect(singleLayer, &QRadioButton::toggled, layers, &QWidget::setEnabled);

    auto* baseLabel = new QLabel("New base &name:", this);
    baseName = new QLineEdit(this);
    baseName->setMaxLength(kControlPointNameMaxUnits);
    baseLabel->setBuddy(baseName);
    preview = new QLabel(this);
    preview->setObjectName("preview");
    preview->setTextFormat(Qt::PlainText);
    // Runs on each change of the text, so the preview stays blank until the first one.
    connect(baseName, &QLineEdit::textChanged, this,
            [this](const QString& text) { preview->setText(Utf8(NamingPreview(ToString(text)))); });

    auto* grid = new QGridLayout;
    grid->addWidget(allLayers, 0, 0, 1, 2);
    grid->addWidget(singleLayer, 1, 0);
    grid->addWidget(layers, 1, 1);
    grid->addWidget(baseLabel, 2, 0);
    grid->addWidget(baseName, 2, 1);
    grid->addWidget(new QLabel("Next CP name will be:", this), 3, 0);
    grid->addWidget(preview, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(OkCancel(this));
}

void CRestartNamingDlg::accept() {
    const bool single = singleLayer->isChecked();
    // A layer picked earlier is still current after switching back to all layers, so the layer is
    // passed along with single, which tells whether it counts.
    const int32_t layer =
        layers->currentIndex() >= 0 ? static_cast<int32_t>(layers->currentData().toUInt()) : -1;
    const String base = ToString(baseName->text());
    switch (CheckRestartNaming(single, layer, base)) {
        case RestartCheck::kNoLayer:
            Refuse(AddedIds::kRestartNamingNoLayer,
                   "You must select a layer for which to restart autonaming.",
                   AddedIds::kRestartNamingCaption, "Restart Auto-Naming", layers);
            return;
        case RestartCheck::kNoBaseName:
            Refuse(AddedIds::kRestartNamingNoBase,
                   "You must specify a base name for new control point names.",
                   AddedIds::kRestartNamingCaption, "Restart Auto-Naming", baseName);
            return;
        case RestartCheck::kOk:
            break;
    }
    QDialog::accept();
    // Runs before exec returns, as QDialog::accept just hides the dialog and sets the result. Cast
    // directly, a layer of -1 would become 4294967295, so 0 is passed when none is chosen.
    ApplyRestartNaming(single, layer >= 0 ? static_cast<uint32_t>(layer) : 0, base);
}

bool CRestartNamingDlg::Run(QWidget* parent) {
    // Without layers there is nothing to restart. True means that accept has already applied the
    // new base name.
    if (TheProject().NumLayers() == 0) return false;
    CRestartNamingDlg dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}
