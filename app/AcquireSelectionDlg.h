#pragma once

// "Acquire Selection" (template 165): which layer's affected faces become
// the face selection. The text, a "&Texture:" list of the layer names in
// project order, OK and Cancel. The list starts on the active model
// window's layer (the first layer when it shows none); a double click
// chooses as OK does.

#include <QDialog>
#include <cstdint>

class QListWidget;

class AcquireSelectionDlg : public QDialog {
  public:
    static constexpr uint16_t kTemplate = 165;

    explicit AcquireSelectionDlg(QWidget* parent = nullptr);

    // The layer chosen (meaningful after OK).
    uint32_t ChosenLayer() const;
    QListWidget* LayerList() const { return list; }

    // The chooser of the face command: the dialog, modal over the active
    // window; false on Cancel or with no layer.
    static bool Choose(uint32_t& layer);

  private:
    QListWidget* list;
};
