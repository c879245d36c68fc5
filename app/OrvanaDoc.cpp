/*
 * Wraps the one global project in an open flag and tells listeners when that flag is set. New,
 * open and close run the same sequence: the save question unless the caller skipped it, the change
 * to TheProject(), an emptied undo history, and SetOpen last, so that receivers of the signals
 * find the project already in its new state. The save methods leave the flag alone.
 */
#include "app/OrvanaDoc.h"

#include "kernel/UIServices.h"
#include "project/Project.h"
#include "project/ProjectStrings.h"
#include "project/UndoManager.h"

void COrvanaDoc::SetOpen(bool value) {
    // The old value decides about Detached: closing with nothing open emits nothing, while true to
    // true emits Attached again.
    const bool was = open;
    open = value;
    if (was && !value) {
        emit Detached();
    } else if (value) {
        // A new or reopened project attaches again, so the frame rebuilds.
        emit Attached();
    }
}

bool COrvanaDoc::SaveModified() {
    return !open || TheProject().SaveModified();
}

bool COrvanaDoc::NewDocument(bool ask) {
    if (ask && !SaveModified()) return false;
    TheProject().NewDocument();
    TheUndoManager().Clear();
    SetOpen(true);
    return true;
}

bool COrvanaDoc::OpenDocument(const QString& path, bool ask) {
    if (ask && !SaveModified()) return false;
    const bool ok = TheProject().OpenDocument(String(path.toUtf8().constData()));
    // Runs before the result is checked, so a failed open drops the old undo steps too.
    TheUndoManager().Clear();
    if (!ok) {
        // The project is empty again; the program goes on without one.
        TheProject().NewDocument();
        SetOpen(false);
        return false;
    }
    SetOpen(true);
    return true;
}

bool COrvanaDoc::CloseDocument(bool ask) {
    if (ask && !SaveModified()) return false;
    TheProject().NewDocument();
    TheUndoManager().Clear();
    SetOpen(false);
    return true;
}

bool COrvanaDoc::Save() {
    Project& project = TheProject();
    const bool ok =
        project.projectPath.IsEmpty() ? project.SaveDocumentAs() : project.SaveDocument(project.projectPath);
    // The path is read after the save, because it was empty beforehand when SaveDocumentAs ran.
    if (ok) emit Saved(QString::fromUtf8(project.projectPath.CStr()));
    return ok;
}

bool COrvanaDoc::SaveAs() {
    const bool ok = TheProject().SaveDocumentAs();
    if (ok) emit Saved(QString::fromUtf8(TheProject().projectPath.CStr()));
    return ok;
}

bool COrvanaDoc::SaveCopy() {
    FileDialogRequest request;
    request.open = false;
    request.filter =
        std::string(LoadProjectString(ProjectStr::kProjectFilter, "Orvana Projects (*.ovp)").CStr()) +
        "|*.ovp||";
    request.defaultExt = "ovp";
    request.confirmOverwrite = true;
    request.initialPath = TheProject().projectPath.CStr();
    std::string path;
    // A cancelled dialog ends here, and a written copy emits no Saved.
    if (!UI().FileDialog(request, path)) return false;
    return TheProject().SaveDocumentCopy(String(path.c_str()));
}

QString COrvanaDoc::Title() const {
    return QString::fromUtf8(TheProject().DocumentTitle().CStr());
}
