/*
 * Collects the settings of a patchwork map in a modal dialog and runs the generation from its OK
 * button. The fields start from DefaultPatchworkRequest; the file name, format, layer order and
 * tiling flag have no editable field and live in members until Request gathers everything. accept
 * validates first, which fills the parsed sizes, then checks the output file, builds the request
 * and generates. Each failure returns before QDialog::accept, so the dialog stays open with the
 * user's entries.
 */
#include "app/CPatchworkDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/CPatchLayoutDlg.h"
#include "app/ColorSwatchButton.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/OutputCheck.h"
#include "project/Project.h"
#include "render/PatchworkStrings.h"
#include "render/RenderStrings.h"

CPatchworkDlg::CPatchworkDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(
        QString::fromUtf8(LoadRenderString(PatchworkStr::kDialogCaption, "Generate Patchwork Map").CStr()));
    const PatchworkRequest start = DefaultPatchworkRequest();

    name = new QLineEdit(QString::fromUtf8(start.layerName.CStr()), this);
    width = new QLineEdit(QString::number(start.width), this);
    height = new QLineEdit(QString::number(start.height), this);
    base = new ColorSwatchButton(this);
    base->SetRGB(start.baseColor);
    background = new ColorSwatchButton(this);
    background->SetRGB(start.backgroundColor);
    layout = new QPushButton(QStringLiteral("&Edit Patch Layout..."), this);
    file = new QPushButton(this);
    collapse = new QCheckBox(QStringLiteral("&Collapse Layers:"), this);
    collapse->setLayoutDirection(Qt::RightToLeft);
    collapse->setChecked(start.collapse);
    fileName = start.fileName;
    formatId = start.formatId;
    // Needs both the file button and fileName, so it comes after they are set.
    ShowFile();

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("&Layer name:"), name);
    form->addRow(QStringLiteral("Output &Width:"), width);
    form->addRow(QStringLiteral("&Height:"), height);
    form->addRow(QStringLiteral("&Base Color:"), base);
    form->addRow(QStringLiteral("Bac&kground Color:"), background);
    auto* output = new QGroupBox(QStringLiteral("Output Options"), this);
    auto* outputForm = new QFormLayout(output);
    outputForm->addRow(QStringLiteral("Save to &File:"), file);
    outputForm->addRow(collapse);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &CPatchworkDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(file, &QPushButton::clicked, this, [this] { ChooseFile(); });
    connect(layout, &QPushButton::clicked, this, [this] { EditLayout(); });

    auto* main = new QVBoxLayout(this);
    main->addLayout(form);
    main->addWidget(layout, 0, Qt::AlignLeft);
    main->addWidget(output);
    main->addWidget(buttons);
    // The form's labels carry the mnemonics.
    for (QWidget* field : std::initializer_list<QWidget*>{name, width, height, base, background})
        if (auto* label = qobject_cast<QLabel*>(form->labelForField(field))) label->setBuddy(field);
    if (auto* label = qobject_cast<QLabel*>(outputForm->labelForField(file))) label->setBuddy(file);
}

bool CPatchworkDlg::RunCommand(QWidget* parent) {
    // False also when the dialog is cancelled, so the caller cannot tell a refusal from a cancel.
    if (!CanCreatePatchwork()) return false;
    CPatchworkDlg dialog(parent);
    return dialog.exec() == QDialog::Accepted;
}

void CPatchworkDlg::ShowFile() {
    const QString path = QString::fromUtf8(fileName.CStr());
    // The button shows only the last part of the path; the tooltip has the full one.
    file->setText(path.isEmpty() ? QStringLiteral("(none)") : QFileInfo(path).fileName());
    file->setToolTip(path);
}

void CPatchworkDlg::ChooseFile() {
    // The browser works on copies, so a cancelled or refused choice leaves the earlier name and
    // format as a matching pair.
    String path = fileName;
    uint32_t chosen = formatId;
    if (!PluginHost::Get().BrowseSaveImage(path, kImgColor, formatId, chosen, 0)) return;
    // A name that is one of the project's own files is refused at once.
    if (!CheckOutputFile(TheProject(), path)) return;
    fileName = path;
    formatId = chosen;
    ShowFile();
}

PatchworkRequest CPatchworkDlg::Request() const {
    PatchworkRequest r;
    r.layerName = name->text().toUtf8().constData();
    // The sizes come from the last check in accept, not from the text fields: before the first OK
    // they are 0, and later typing does not show here until OK is pressed again.
    r.width = parsedWidth;
    r.height = parsedHeight;
    base->GetRGB(r.baseColor);
    background->GetRGB(r.backgroundColor);
    r.fileName = fileName;
    r.formatId = formatId;
    r.collapse = collapse->isChecked();
    r.layerOrder = layerOrder;
    r.tilingShown = tilingShown;
    return r;
}

void CPatchworkDlg::EditLayout() {
    // The layout depends on the output's proportions: the size must be valid
    // first (the file is not needed yet).
    PatchworkField focus = PatchworkField::kNone;
    // Local sizes, so opening the layout does not alter the parsed sizes that Request reports.
    uint32_t w = 0, h = 0;
    const QByteArray wt = width->text().toUtf8(), ht = height->text().toUtf8();
    // The dash fills the file argument, so a file that is not chosen yet does not hold up the
    // layout.
    if (!ValidatePatchworkDialog(wt.constData(), ht.constData(), "-", w, h, focus)) {
        (focus == PatchworkField::kHeight ? height : width)->setFocus();
        return;
    }
    // The wait cursor covers only the construction of the layout dialog and must be gone before
    // exec, or the user would work in it under a busy cursor.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CPatchLayoutDlg dialog(w, h, layerOrder, tilingShown, this);
    QApplication::restoreOverrideCursor();
    // Cancelling keeps the earlier layer order. The accepted one reaches the generation through
    // Request.
    if (dialog.exec() == QDialog::Accepted) layerOrder = dialog.LayerOrder();
}

void CPatchworkDlg::accept() {
    PatchworkField focus = PatchworkField::kNone;
    const QByteArray wt = width->text().toUtf8(), ht = height->text().toUtf8();
    // Writes the parsed sizes that Request reads below, so this check has to come first.
    if (!ValidatePatchworkDialog(wt.constData(), ht.constData(), fileName.CStr(), parsedWidth, parsedHeight,
                                 focus)) {
        switch (focus) {
            case PatchworkField::kWidth:
                width->setFocus();
                width->selectAll();
                break;
            case PatchworkField::kHeight:
                height->setFocus();
                height->selectAll();
                break;
            // Covers the file and any other field the check may name.
            default:
                file->setFocus();
                break;
        }
        return;
    }
    // The remembered name may have become one of the project's inputs.
    if (!CheckOutputFile(TheProject(), fileName)) {
        file->setFocus();
        return;
    }
    // Taken only after both checks, so it holds the sizes just parsed and a file name that passed.
    const PatchworkRequest request = Request();
    // The offscreen renderer makes its own context current; a window's
    // context left current on this thread would stop it.
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    // tilingShown goes in by address and is read again by Request and EditLayout, so a value
    // written here carries over to the next attempt in the same dialog.
    if (!GeneratePatchwork(request, &newLayer, &tilingShown)) return;
    QDialog::accept();
}
