#pragma once

// "Generate Patchwork Map": the new layer's name, the output size and
// colours, the patch layout, the output file and the collapse choice. OK
// checks the fields (the focus goes back to the first wrong one) and
// generates; the dialog closes only when the generation succeeded.

#include <QDialog>
#include <cstdint>
#include <vector>

#include "render/Patchwork.h"

class ColorSwatchButton;
class QCheckBox;
class QLineEdit;
class QPushButton;

class CPatchworkDlg : public QDialog {
  public:
    explicit CPatchworkDlg(QWidget* parent = nullptr);

    // "Create Patchwork...": the dialog, modal over parent, when
    // CanCreatePatchwork allows it. True when a patchwork was generated.
    static bool RunCommand(QWidget* parent);

    // The request the fields make (sizes as last parsed).
    PatchworkRequest Request() const;
    // The layer created by a successful OK.
    uint32_t NewLayer() const { return newLayer; }

    QLineEdit* NameEdit() const { return name; }
    QLineEdit* WidthEdit() const { return width; }
    QLineEdit* HeightEdit() const { return height; }
    ColorSwatchButton* BaseButton() const { return base; }
    ColorSwatchButton* BackgroundButton() const { return background; }
    QPushButton* LayoutButton() const { return layout; }
    QPushButton* FileButton() const { return file; }
    QCheckBox* CollapseBox() const { return collapse; }
    const std::vector<uint32_t>& LayerOrder() const { return layerOrder; }

    void accept() override;

  private:
    void ChooseFile();
    void EditLayout();
    void ShowFile();

    QLineEdit* name = nullptr;
    QLineEdit* width = nullptr;
    QLineEdit* height = nullptr;
    ColorSwatchButton* base = nullptr;
    ColorSwatchButton* background = nullptr;
    QPushButton* layout = nullptr;
    QPushButton* file = nullptr;
    QCheckBox* collapse = nullptr;

    String fileName;
    uint32_t formatId = 0;
    uint32_t parsedWidth = 0;
    uint32_t parsedHeight = 0;
    std::vector<uint32_t> layerOrder;
    bool tilingShown = false;
    uint32_t newLayer = 0;
};
