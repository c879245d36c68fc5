/*
 * Turns the kernel's dialog requests into Qt widgets, runs them modally and translates the outcome
 * back. MessageBox and FileDialog each build their widget with a static Make function, pass it to
 * the optional hook, execute it, read the result and only then delete it. The wait cursor uses
 * QApplication's stack of override cursors, and waitDepth counts the entries this object has
 * pushed, so each Begin needs its End.
 */
#include "platform/QtUIServices.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

namespace {

// One hook for the whole process, shared by all instances; null means none.
void (*gBeforeExec)(QWidget*) = nullptr;

// The size is passed on, so text is not cut at an embedded NUL.
QString ToQt(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// "Orvana Projects (*.ovp)" with the patterns "*.ovp" stays as it is; any
// other description gets the patterns appended, which is how Qt reads them.
QString NameFilter(const FileFilterEntry& entry) {
    // "*.wav; *.aif" becomes "*.wav *.aif": Qt wants spaces between patterns, and empty pieces are
    // dropped.
    QStringList patterns = ToQt(entry.pattern).split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
        pattern = pattern.trimmed();
    }
    const QString joined = patterns.join(' ');
    const QString description = ToQt(entry.description).trimmed();
    // The comparison uses the joined form, so "Sound (*.wav;*.aif)" does not match and becomes
    // "Sound (*.wav;*.aif) (*.wav *.aif)".
    if (description.endsWith("(" + joined + ")")) {
        return description;
    }
    return description + " (" + joined + ")";
}

}  // namespace

QtUIServices::~QtUIServices() {
    // The override cursors belong to the application and would outlive this object, so those still
    // pushed are popped here.
    while (waitDepth > 0) {
        EndWaitCursor();
    }
}

void QtUIServices::SetBeforeExec(void (*hook)(QWidget*)) {
    gBeforeExec = hook;
}

QMessageBox* QtUIServices::MakeMessageBox(const std::string& text, const std::string& caption, uint16_t flags,
                                          QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setText(ToQt(text));
    box->setWindowTitle(ToQt(caption));
    // Bits 4 to 7 hold the icon; any value not listed, no icon included, shows the critical one.
    switch (flags & 0xF0) {
        case kDlgIconQuestion:
            box->setIcon(QMessageBox::Question);
            break;
        case kDlgIconExclamation:
            box->setIcon(QMessageBox::Warning);
            break;
        case kDlgIconInformation:
            box->setIcon(QMessageBox::Information);
            break;
        default:
            box->setIcon(QMessageBox::Critical);
            break;
    }
    switch (DialogButtons(flags)) {
        case kDlgOKCancel:
            box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box->setDefaultButton((flags & kDlgDefaultSecond) != 0 ? QMessageBox::Cancel : QMessageBox::Ok);
            // The escape button is what the Escape key or closing the window counts as; each
            // button set names its own.
            box->setEscapeButton(QMessageBox::Cancel);
            break;
        case kDlgYesNo:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box->setDefaultButton((flags & kDlgDefaultSecond) != 0 ? QMessageBox::No : QMessageBox::Yes);
            box->setEscapeButton(QMessageBox::No);
            break;
        case kDlgYesNoCancel:
            box->setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            // The default is Yes or No here, never Cancel; Cancel is reached by choice or Escape.
            box->setDefaultButton((flags & kDlgDefaultSecond) != 0 ? QMessageBox::No : QMessageBox::Yes);
            box->setEscapeButton(QMessageBox::Cancel);
            break;
        default:
            box->setStandardButtons(QMessageBox::Ok);
            box->setEscapeButton(QMessageBox::Ok);
            break;
    }
    return box;
}

uint16_t QtUIServices::ResultOfButton(int standardButton, uint16_t flags) {
    switch (standardButton) {
        case QMessageBox::Ok:
            return kDlgResultOK;
        case QMessageBox::Cancel:
            return kDlgResultCancel;
        case QMessageBox::Yes:
            return kDlgResultYes;
        case QMessageBox::No:
            return kDlgResultNo;
        default:
            // Also reached when no button was clicked, since standardButton then yields NoButton.
            return SafeDialogAnswer(flags);  // closed by other means
    }
}

uint16_t QtUIServices::MessageBox(const std::string& text, const std::string& caption, uint16_t flags) {
    // Refused before any widget or cursor is touched, so invalid flags show nothing.
    if (!IsValidProgramDialogFlags(flags)) {
        return kDlgResultInvalid;
    }
    // A message during a wait shows the normal cursor over the box.
    const bool waiting = waitDepth > 0;
    if (waiting) {
        // Pushed on top of the wait cursor; the pop after the box depends on the same saved flag
        // and brings the wait cursor back.
        QApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    QMessageBox* box = MakeMessageBox(text, caption, flags, mainWindow.data());
    if (gBeforeExec != nullptr) {
        gBeforeExec(box);
    }
    box->exec();
    // Must be read before the box is deleted, as the clicked button belongs to it.
    const uint16_t result = ResultOfButton(box->standardButton(box->clickedButton()), flags);
    delete box;
    if (waiting) {
        QApplication::restoreOverrideCursor();
    }
    return result;
}

QFileDialog* QtUIServices::MakeFileDialog(const FileDialogRequest& request, QWidget* parent) {
    auto* dialog = new QFileDialog(parent);
    // Qt's own widget dialog is used on every platform, so the hook receives the dialog the user
    // sees.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(request.open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // mustExist matters only when opening and confirmOverwrite only when saving.
    if (request.open) {
        dialog->setFileMode(request.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    } else {
        dialog->setFileMode(QFileDialog::AnyFile);
        if (!request.confirmOverwrite) {
            dialog->setOption(QFileDialog::DontConfirmOverwrite);
        }
    }
    if (!request.title.empty()) {
        dialog->setWindowTitle(ToQt(request.title));
    }
    QStringList filters;
    for (const FileFilterEntry& entry : ParseDialogFilter(request.filter)) {
        filters.append(NameFilter(entry));
    }
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        // filterIndex counts from 0; with three filters, 5 or -1 selects the first.
        const int index =
            request.filterIndex >= 0 && request.filterIndex < filters.size() ? request.filterIndex : 0;
        dialog->selectNameFilter(filters[index]);
    }
    if (!request.defaultExt.empty()) {
        dialog->setDefaultSuffix(ToQt(request.defaultExt));
    }
    if (!request.initialPath.empty()) {
        const QFileInfo initial(ToQt(request.initialPath));
        // An existing folder opens with no name filled in. Otherwise "/a/b/new.ovp" opens "/a/b"
        // with "new.ovp" filled in, whether or not that file exists.
        if (initial.isDir()) {
            dialog->setDirectory(initial.absoluteFilePath());
        } else {
            dialog->setDirectory(initial.absolutePath());
            dialog->selectFile(initial.fileName());
        }
    }
    return dialog;
}

bool QtUIServices::FileDialog(FileDialogRequest& request, std::string& path) {
    // The process's working folder is never changed by the dialog, so
    // keepWorkingDir holds either way.
    QFileDialog* dialog = MakeFileDialog(request, request.overMainWindow ? mainWindow.data() : nullptr);
    if (gBeforeExec != nullptr) {
        gBeforeExec(dialog);
    }
    // On cancel neither path nor request is changed.
    const bool confirmed = dialog->exec() == QDialog::Accepted && !dialog->selectedFiles().isEmpty();
    if (confirmed) {
        path = dialog->selectedFiles().front().toStdString();
        // Hands the user's filter choice back as an index into the same list; without a match the
        // old index stays. Of two identical filters the first is reported.
        const int chosen = dialog->nameFilters().indexOf(dialog->selectedNameFilter());
        if (chosen >= 0) {
            request.filterIndex = chosen;
        }
    }
    delete dialog;
    return confirmed;
}

void QtUIServices::BeginWaitCursor() {
    ++waitDepth;
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

void QtUIServices::EndWaitCursor() {
    // An unmatched End is ignored; popping anyway could remove an override cursor pushed by other
    // code.
    if (waitDepth == 0) {
        return;
    }
    --waitDepth;
    QApplication::restoreOverrideCursor();
}
