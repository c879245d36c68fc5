#pragma once

// "Patchwork Layout": the cells the patches get in the output, in the
// layout view, with the "Layer Position" buttons that move the selected
// patch in the order the layout takes the patches. OK keeps the new order,
// Cancel drops it.

#include <QDialog>
#include <cstdint>
#include <memory>
#include <vector>

class CPatchView;
class ColorSwatchButton;
class QCheckBox;
class QPushButton;
struct PatchworkJob;

class CPatchLayoutDlg : public QDialog {
  public:
    // layerOrder: the head layers in layout order as the generation dialog
    // holds them (empty: the drawing order). tilingShown is the generation
    // dialog's flag of the once-per-session tiling message.
    CPatchLayoutDlg(uint32_t width, uint32_t height, const std::vector<uint32_t>& layerOrder,
                    bool& tilingShown, QWidget* parent = nullptr);
    ~CPatchLayoutDlg() override;

    // The head layers in the order the layout takes them.
    const std::vector<uint32_t>& LayerOrder() const { return order; }

    CPatchView* View() const { return view; }
    QPushButton* MoveButton(int which) const { return moveButtons[which]; }
    QCheckBox* ShowMeshesBox() const { return showMeshes; }
    ColorSwatchButton* MeshColorButton() const { return meshColor; }
    const PatchworkJob& Job() const { return *job; }

  private:
    void Move(int which);
    void Relayout();
    void UpdateButtons();

    std::unique_ptr<PatchworkJob> job;
    std::vector<uint32_t> order;
    CPatchView* view = nullptr;
    QCheckBox* showMeshes = nullptr;
    ColorSwatchButton* meshColor = nullptr;
    QPushButton* moveButtons[4] = {};
};
