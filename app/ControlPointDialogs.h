#pragma once

// The three control-point dialogs: "Rename Control Point" (template 170),
// "Select By Name" (164) and "Restart Auto-Naming" (181). Their rules (the
// checks, the preview, the changes) are in tools/ControlPointCommands.h;
// these classes are the windows around them.

#include <QDialog>
#include <cstdint>

class ControlPointList;
class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// The most UTF-16 units a name field takes: what a name's saved form holds.
constexpr int kControlPointNameMaxUnits = 512;

class CRenameCPDlg : public QDialog {
    Q_OBJECT
  public:
    // The entry index of the one selected half on the side.
    CRenameCPDlg(const ControlPointList& list, uint32_t index, uint32_t side, QWidget* parent = nullptr);

    // Renames the one selected half of the side of the list (nothing when
    // there is not exactly one): the dialog, then the change in group
    // "Rename CP". True when something was renamed.
    static bool Run(QWidget* parent, ControlPointList& list, uint32_t side);
    // The same for the active viewport's list and side.
    static bool RunForActiveViewport(QWidget* parent);

    QString NewName() const;
    uint32_t Method() const;  // 0 the selected half, 1 the whole entry
    QLabel* OldNameLabel() const { return oldName; }
    QLineEdit* NewNameField() const { return newName; }
    QRadioButton* MethodButton(int method) const { return method == 0 ? justSelected : matching; }

    void accept() override;  // validates first

  private:
    const ControlPointList& list;
    uint32_t index;
    uint32_t side;
    QLabel* oldName = nullptr;
    QLineEdit* newName = nullptr;
    QRadioButton* justSelected = nullptr;
    QRadioButton* matching = nullptr;
};

class CSelectByNameDlg : public QDialog {
    Q_OBJECT
  public:
    CSelectByNameDlg(const ControlPointList& list, uint32_t side, QWidget* parent = nullptr);

    // The chooser of the Select by Name command: the entry chosen, -1 for
    // none (Cancel, or OK without a choice).
    static int32_t Choose(const ControlPointList& list, uint32_t side);

    QComboBox* PointList() const { return points; }
    int32_t ChosenIndex() const;

  private:
    QComboBox* points = nullptr;
};

class CRestartNamingDlg : public QDialog {
    Q_OBJECT
  public:
    explicit CRestartNamingDlg(QWidget* parent = nullptr);

    // The dialog, then RestartNaming on the chosen lists. True when run.
    static bool Run(QWidget* parent);

    QRadioButton* AllLayersButton() const { return allLayers; }
    QRadioButton* SingleLayerButton() const { return singleLayer; }
    QComboBox* LayerList() const { return layers; }
    QLineEdit* BaseNameField() const { return baseName; }
    QLabel* Preview() const { return preview; }

    void accept() override;  // validates first, then renames

  private:
    QRadioButton* allLayers = nullptr;
    QRadioButton* singleLayer = nullptr;
    QComboBox* layers = nullptr;
    QLineEdit* baseName = nullptr;
    QLabel* preview = nullptr;
};
