#pragma once

// The project document: whether the one project is open in the frame (the
// project itself is TheProject()). Opening attaches it, closing detaches
// it; the frame swaps its menu and panel on each change.

#include <QObject>
#include <QString>

class COrvanaDoc : public QObject {
    Q_OBJECT
  public:
    bool IsOpen() const { return open; }

    // "New Project": after SaveModified (unless the caller asked already),
    // an empty project is attached.
    bool NewDocument(bool ask = true);
    // Opens a project file; on failure (the user was told why) no project
    // is attached and the result is false.
    bool OpenDocument(const QString& path, bool ask = true);
    // "Close Project": after SaveModified; false when cancelled.
    bool CloseDocument(bool ask = true);
    // Save, Save As, Save Copy; false when cancelled or failed.
    bool Save();
    bool SaveAs();
    bool SaveCopy();
    // Asks to save a modified project; false when cancelled.
    bool SaveModified();

    // The frame's title part: the project's file name or "Project".
    QString Title() const;

  signals:
    void Attached();
    void Detached();
    void Saved(const QString& path);

  private:
    void SetOpen(bool value);
    bool open = false;
};
