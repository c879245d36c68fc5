#pragma once

// The "Layers" panel: the project's layers in display (blending) order with
// an eye per row, in-place rename, drag reorder, New / Delete / Duplicate,
// and the "Layer Info" group of the selected layer. One panel exists; the
// project reaches it through its panel hooks (Instance()).

#include <QWidget>

class LayerInfo;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QTimer;
class QListWidgetItem;
class QPushButton;
class QRadioButton;
class QSlider;
class QToolButton;

class CProjectView : public QWidget {
    Q_OBJECT
  public:
    explicit CProjectView(QWidget* parent = nullptr);
    ~CProjectView() override;

    // The one panel, or null.
    static CProjectView* Instance();

    // Refills the list from the project's layer info list; selects `select`
    // when it is still there.
    void Rebuild(const LayerInfo* select = nullptr);
    // Drag and edit states cleared, nothing selected.
    void Reset();
    // Selects the layer's row (kNoLayer deselects).
    void SelectLayer(uint32_t layer);
    // Selects the top row when no row is selected (an opened project starts
    // on its top layer, and the model windows that follow the panel with it).
    void SelectTopLayer();
    // Redraws the layer's row and, when it is the current one, the group.
    void RefreshRow(uint32_t layer);

    LayerInfo* Current() const { return current; }
    QListWidget* List() const { return list; }
    QToolButton* NewButton() const { return newButton; }
    QToolButton* DeleteButton() const { return deleteButton; }
    QToolButton* DuplicateButton() const { return duplicateButton; }
    QGroupBox* InfoGroup() const { return infoGroup; }
    QSlider* OpacitySlider() const { return opacitySlider; }
    QLineEdit* OpacityEdit() const { return opacityEdit; }
    QRadioButton* AlphaRadio(int source) const { return alphaRadios[source]; }
    QCheckBox* VisibleBox() const { return visibleBox; }
    QCheckBox* TileUBox() const { return tileU; }
    QCheckBox* TileVBox() const { return tileV; }
    QCheckBox* ControlPointsBox() const { return useControlPoints; }
    QCheckBox* RelaxBox() const { return relax; }
    QPushButton* ImageButton() const { return imageButton; }
    QPushButton* AlphaFileButton() const { return alphaFileButton; }
    QToolButton* ShowColorButton() const { return showColorButton; }
    QToolButton* ShowAlphaButton() const { return showAlphaButton; }

    // The rectangle of a row's eye, in list viewport coordinates.
    QRect EyeRect(int row) const;
    // The row before which a dragged row would be inserted, -1 for none.
    int DropMarkPosition() const { return dropMark; }

    void OnNewLayer();
    void OnDeleteLayer();
    void OnDuplicateLayer();
    // The image and alpha file buttons: an image chosen in the image open
    // dialog replaces the layer's texture or separate alpha image.
    void OnImageButton();
    void OnAlphaFileButton();

  signals:
    // The selected layer changed (kNoLayer for none); model windows that
    // follow the panel take it.
    void CurrentLayerChanged(uint32_t layer);
    // The layer's texture window is to be shown in a display mode (1 the
    // colour image, 2 the alpha mask) or, with -1, in its own, and activated.
    void ShowTextureWindow(uint32_t layer, int mode);
    // The layer's alpha source changed: a texture window showing a mask
    // that is no longer there goes back to the colour image.
    void AlphaSourceChanged(uint32_t layer);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void BuildInfoGroup();
    void RefreshInfo();
    void OnSelectionChanged();
    void OnItemChanged(QListWidgetItem* item);
    void OnEyeClicked(int row, bool solo);
    void ApplyOpacityText();
    void OnAlphaRadio(uint32_t source);
    void OnFlagBox(uint32_t mask, bool set);
    int DragPositionAt(const QPoint& pos) const;
    void FinishDrag(const QPoint& pos);
    void RepaintModels();
    LayerInfo* InfoOfRow(int row) const;

    QListWidget* list = nullptr;
    QToolButton* newButton = nullptr;
    QToolButton* deleteButton = nullptr;
    QToolButton* duplicateButton = nullptr;
    QGroupBox* infoGroup = nullptr;
    QPushButton* imageButton = nullptr;
    QRadioButton* alphaRadios[3] = {nullptr, nullptr, nullptr};
    QPushButton* alphaFileButton = nullptr;
    QToolButton* showColorButton = nullptr;
    QToolButton* showAlphaButton = nullptr;
    QSlider* opacitySlider = nullptr;
    QLineEdit* opacityEdit = nullptr;
    QCheckBox* useControlPoints = nullptr;
    QCheckBox* relax = nullptr;
    QCheckBox* visibleBox = nullptr;
    QCheckBox* tileU = nullptr;
    QCheckBox* tileV = nullptr;

    LayerInfo* current = nullptr;
    bool rebuilding = false;
    bool refreshing = false;
    // Drag reorder: the pressed row, whether the drag began, the mark.
    int pressRow = -1;
    QPoint pressPos;
    bool dragging = false;
    int dropMark = -1;
    // Rename by a click on the selected row, started when no double-click follows.
    bool pressOnSelected = false;
    int renameRow = -1;
    QTimer* renameTimer = nullptr;
};
