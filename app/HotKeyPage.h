#pragma once

// The "Hot Keys" page of the preferences dialog: categories, the commands of
// the chosen category sorted by name, the shortcut field, the conflict line
// and the description, editing the dialog's working rows.

#include <QWidget>
#include <memory>
#include <vector>

#include "shell/HotKeyPageModel.h"

class CHotKeyEdit;
class QComboBox;
class QLabel;
class QListWidget;

class CHotKeyPage : public QWidget {
    Q_OBJECT
  public:
    CHotKeyPage(std::vector<HotKeyEntry>& rows, QWidget* parent = nullptr);
    ~CHotKeyPage() override;

    // Commits the field to the current row (the page is left, or OK).
    void Commit();
    // The working rows become the default table and the page reloads.
    void RestoreDefaults();

    // The name and description the page shows for a command.
    static QString CommandName(uint16_t command);
    static QString CommandDescription(uint16_t command);

    QComboBox* Categories() const { return categories; }
    QListWidget* Commands() const { return commands; }
    CHotKeyEdit* Field() const { return field; }
    QLabel* ConflictLine() const { return conflict; }
    QLabel* DescriptionLine() const { return description; }

  private:
    void Load();
    void FillCommands();
    void ChooseCommand();

    std::vector<HotKeyEntry>& rows;
    HotKeyPageModel model;
    QComboBox* categories = nullptr;
    QListWidget* commands = nullptr;
    CHotKeyEdit* field = nullptr;
    QLabel* conflict = nullptr;
    QLabel* description = nullptr;
    bool loading = false;
};
