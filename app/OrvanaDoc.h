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

    // "New Project": after SaveModified, an empty project is attached.
    bool NewDocument();
    // Opens a project file; on failure (the user was told why) no project
    // is attached and the result is false.
    bool OpenDocument(const QString& path);
    // "Close Project": after SaveModified; false when cancelled.
    bool CloseDocument();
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
