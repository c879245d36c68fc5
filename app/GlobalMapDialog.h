#pragma once

// "Generate Global Map": target, output size, the two colours, the output
// file and format, Collapse and Multi-GMG. The checks on OK and the
// generation are render/GlobalMap's; the dialog stays open when either
// fails and returns the focus to the field the check names.

#include <QDialog>

#include <vector>

#include "project/LinkZap.h"
#include "render/GlobalMap.h"

class ColorSwatchButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class GlobalMapDialog : public QDialog {
    Q_OBJECT
  public:
    explicit GlobalMapDialog(QWidget* parent = nullptr, bool forLiveLink = false);

    // The request as the fields now give it (the size as last parsed).
    GlobalMapRequest Request() const { return request; }

    QComboBox* TargetList() const { return targets; }
    QLineEdit* WidthField() const { return widthEdit; }
    QLineEdit* HeightField() const { return heightEdit; }
    QPushButton* FileButton() const { return fileButton; }
    QCheckBox* CollapseBox() const { return collapse; }
    QCheckBox* MultiBox() const { return multi; }
    ColorSwatchButton* BaseColorButton() const { return baseColor; }
    ColorSwatchButton* BackgroundButton() const { return background; }

    // Link mode for a live link's map: the layers are offered as targets
    // only when the link takes any coordinates, Multi-GMG only when it takes
    // one map per sub-object, and its image format is preselected without
    // becoming the remembered choice.
    void SetLinkOptions(const LinkMapOptions& options);
    // The files the last successful generation wrote.
    const std::vector<String>& Written() const { return written; }

    // The file chosen, as if through the file button (tests, live links).
    // False when the name names one of the project's own files.
    bool SetOutputFile(const QString& path, uint32_t formatId);

  public slots:
    void accept() override;

  private:
    void ChooseFile();
    void ShowFileName();

    GlobalMapRequest request;
    std::vector<GlobalMapTarget> targetList;
    std::vector<String> written;
    bool linkMode = false;
    QComboBox* targets = nullptr;
    QLineEdit* widthEdit = nullptr;
    QLineEdit* heightEdit = nullptr;
    ColorSwatchButton* baseColor = nullptr;
    ColorSwatchButton* background = nullptr;
    QPushButton* fileButton = nullptr;
    QCheckBox* collapse = nullptr;
    QCheckBox* multi = nullptr;
};
