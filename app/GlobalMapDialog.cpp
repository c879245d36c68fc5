/*
 * Gathers the settings of a global map into one request and generates the map on OK. The
 * constructor fills the fields from the default request; SetLinkOptions may then narrow the
 * choices for a link, and it belongs before the user starts, since it can clear the chosen target.
 * File name and format go into the request as soon as they are chosen, while size, target, colours
 * and check boxes are copied only after accept has validated them. The combo box rows and
 * targetList run in parallel, and accept relies on that to find the target.
 */
#include "app/GlobalMapDialog.h"

#include "project/ProjectRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QOpenGLContext>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/AddedIds.h"
#include "app/ColorSwatchButton.h"
#include "plugin/host/PluginHost.h"
#include "project/OutputCheck.h"
#include "project/Project.h"

GlobalMapDialog::GlobalMapDialog(QWidget* parent, bool forLiveLink)
    : QDialog(parent), request(DefaultGlobalMapRequest()) {
    // Set after the defaults are copied, so the caller's choice overrides whatever they hold.
    request.forLiveLink = forLiveLink;
    String caption;
    setWindowTitle(caption.LoadResString(AddedIds::kGlobalMapDialogCaption)
                       ? QString::fromUtf8(caption.CStr())
                       : QString("Generate Global Map"));
    auto* layout = new QVBoxLayout(this);

    auto* mapGroup = new QGroupBox("Texture Map", this);
    auto* mapForm = new QFormLayout(mapGroup);
    targets = new QComboBox(mapGroup);
    targetList = GlobalMapTargets();
    // One row per entry in the same order, so a row number is also an index of targetList.
    for (const GlobalMapTarget& target : targetList) targets->addItem(QString::fromUtf8(target.label.CStr()));
    targets->setCurrentIndex(-1);  // no target until the user picks one
    mapForm->addRow("Mapping &Target:", targets);
    widthEdit = new QLineEdit(QString::number(request.width), mapGroup);
    heightEdit = new QLineEdit(QString::number(request.height), mapGroup);
    mapForm->addRow("Output &Width:", widthEdit);
    mapForm->addRow("&Height:", heightEdit);
    baseColor = new ColorSwatchButton(mapGroup);
    baseColor->SetRGB(request.baseColor);
    background = new ColorSwatchButton(mapGroup);
    background->SetRGB(request.backgroundColor);
    mapForm->addRow("&Base Color:", baseColor);
    mapForm->addRow("Bac&kground Color:", background);
    layout->addWidget(mapGroup);

    auto* outGroup = new QGroupBox("Output Options", this);
    auto* outForm = new QFormLayout(outGroup);
    fileButton = new QPushButton(outGroup);
    connect(fileButton, &QPushButton::clicked, this, &GlobalMapDialog::ChooseFile);
    outForm->addRow("Save to &File:", fileButton);
    collapse = new QCheckBox("&Collapse Layers", outGroup);
    // A live link turns collapsing off whatever the default says, and the disabled box keeps the
    // user from turning it on.
    collapse->setChecked(request.collapse && !forLiveLink);
    collapse->setEnabled(!forLiveLink);
    outForm->addRow(collapse);
    multi = new QCheckBox("&Multi-GMG (one output file per sub-object)", outGroup);
    multi->setChecked(false);
    // Availability is asked once, here; SetLinkOptions can only take the choice away later.
    multi->setEnabled(MultiGMGAvailable());
    outForm->addRow(multi);
    layout->addWidget(outGroup);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &GlobalMapDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &GlobalMapDialog::reject);
    layout->addWidget(buttons);
    // Needs the file button, and shows a file name that came with the default request.
    ShowFileName();
}

void GlobalMapDialog::SetLinkOptions(const LinkMapOptions& options) {
    linkMode = true;
    if (!options.allowLayerTargets) {
        // The list is filtered first and the combo box then rebuilt from it. Changing only one of
        // them would make accept pick the wrong target.
        std::erase_if(targetList, [](const GlobalMapTarget& t) { return t.target != kModelUVTarget; });
        targets->clear();
        for (const GlobalMapTarget& target : targetList)
            targets->addItem(QString::fromUtf8(target.label.CStr()));
        // Adding rows to an empty combo box selects the first one, so the selection is cleared
        // again to make the user choose.
        targets->setCurrentIndex(-1);
    }
    if (!options.allowMultiGMG) {
        multi->setChecked(false);
        multi->setEnabled(false);
    }
    // Zero means the link has no preference, and the request keeps its default format.
    if (options.defImageType != 0) request.formatId = options.defImageType;
}

void GlobalMapDialog::ShowFileName() {
    const QString name = QString::fromUtf8(request.fileName.CStr());
    // Without a name the button shows three dots in place of an empty face.
    fileButton->setText(name.isEmpty() ? QString("...") : QFileInfo(name).fileName());
    fileButton->setToolTip(name);
}

bool GlobalMapDialog::SetOutputFile(const QString& path, uint32_t formatId) {
    // A name that is one of the project's own files is refused at once.
    const String name(path.toUtf8().constData());
    // Checked before anything is stored, so a refused name leaves the old name and format
    // together.
    if (!CheckOutputFile(TheProject(), name)) return false;
    request.fileName = name;
    request.formatId = formatId;
    ShowFileName();
    return true;
}

void GlobalMapDialog::ChooseFile() {
    String path = request.fileName;
    uint32_t chosen = request.formatId;
    if (PluginHost::Get().BrowseSaveImage(path, kImgColor, request.formatId, chosen, 0)) {
        // On a refusal SetOutputFile changes nothing, so its result needs no handling here.
        SetOutputFile(QString::fromUtf8(path.CStr()), chosen);
    }
}

void GlobalMapDialog::accept() {
    const QByteArray width = widthEdit->text().toUtf8();
    const QByteArray height = heightEdit->text().toUtf8();
    // Is -1 while no target is picked. The check below is told so, and only a row that passed it
    // is used as an index.
    const int chosen = targets->currentIndex();
    GlobalMapField focus = GlobalMapField::kNone;
    uint32_t w = 0;
    uint32_t h = 0;
    if (!ValidateGlobalMapDialog(width.constData(), height.constData(), chosen >= 0, request.fileName.CStr(),
                                 w, h, focus)) {
        switch (focus) {
            case GlobalMapField::kWidth:
                widthEdit->setFocus();
                widthEdit->selectAll();
                break;
            case GlobalMapField::kHeight:
                heightEdit->setFocus();
                heightEdit->selectAll();
                break;
            case GlobalMapField::kTarget:
                targets->setFocus();
                break;
            case GlobalMapField::kFile:
                fileButton->setFocus();
                break;
            case GlobalMapField::kNone:
                break;
        }
        return;
    }
    // The remembered name may have become one of the project's inputs.
    if (!CheckOutputFile(TheProject(), request.fileName)) {
        fileButton->setFocus();
        return;
    }
    // From here on the request changes. A failed check above returns earlier and leaves the size,
    // target and colours of the last attempt that passed.
    request.width = w;
    request.height = h;
    request.target = targetList[static_cast<size_t>(chosen)].target;
    baseColor->GetRGB(request.baseColor);
    background->GetRGB(request.backgroundColor);
    request.collapse = collapse->isChecked();
    // Remembered before the generation, so the choice is kept even when that fails.
    GlobalMapCollapseChecked() = collapse->isChecked();
    // A box that is disabled counts as off even if it were still checked.
    request.multi = multi->isEnabled() && multi->isChecked();
    // The offscreen renderer makes its own context current; a window's
    // context left current on this thread would stop it.
    if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
    // A link's own format is not the user's remembered choice.
    const uint32_t rememberedFormat = TheGlobalMapSettings().imageFormat;
    // Emptied first, so a failed run cannot leave the file list of an earlier one behind.
    written.clear();
    if (!GenerateGlobalMap(request, &written)) return;
    // The remembered format was read before the run, so this undoes a change the run may have made
    // to it. Outside link mode the setting stays as the run left it.
    if (linkMode) TheGlobalMapSettings().imageFormat = rememberedFormat;
    QDialog::accept();
}
