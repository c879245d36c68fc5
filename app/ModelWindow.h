#pragma once

// Model windows: a child frame (CModelWindow) holding the model form
// (CModelView): a top row of controls - the "r" button, the control-point
// list, the follow toggle, the layer list, the view list and the render menu
// button - above the model display, which fills the rest of the form. The
// row is laid out by LayoutTopRow; the display keeps its template margins.

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "shell/TopRowLayout.h"

class CModelDisplay;
class ModelViewport;
class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

// The control IDs of the model form that the code refers to.
namespace modelform {
constexpr int kRenameButton = 1055;
constexpr int kControlPointList = 1000;
constexpr int kFollowToggle = 1102;
constexpr int kLayerList = 1001;
constexpr int kViewList = 1002;
constexpr int kRenderButton = 1019;
constexpr int kDisplay = 1003;
}  // namespace modelform

// View list entries; "User" is the last.
constexpr int kViewListUser = 6;

class CModelView : public QWidget {
    Q_OBJECT
  public:
    explicit CModelView(QWidget* parent = nullptr);
    ~CModelView() override;

    ModelViewport* Viewport() const;
    CModelDisplay* DisplayWidget() const { return display; }

    // Viewport notifications the form handles: 2 layer list, 4 camera
    // (argument: the view preset), 5 and 6 control points.
    bool OnViewportNotify(uint32_t code, intptr_t argument);
    void RebuildLayerList();
    void RebuildControlPointList();
    void ShowViewPreset(int index);

    // The first layout's template and the form's current layout.
    const TopRowTemplate& RowTemplate() const { return row; }
    std::vector<int> RowWidths() const;  // control-point, layer and view list widths
    bool FollowsPanel() const;
    // Runs a render-menu command; false for other IDs.
    bool OnRenderCommand(uint32_t id);
    void UpdateRenderMenu();

    QComboBox* ControlPointList() const { return cpList; }
    QComboBox* LayerList() const { return layerList; }
    QComboBox* ViewList() const { return viewList; }
    QToolButton* RenameButton() const { return renameButton; }
    QToolButton* FollowToggle() const { return followToggle; }
    QToolButton* RenderButton() const { return renderButton; }
    QMenu* RenderMenu() const { return renderMenu; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void LayoutRow();
    void OnLayerChosen(int index);
    void OnViewChosen(int index);

    CModelDisplay* display = nullptr;
    QToolButton* renameButton = nullptr;
    QLabel* cpLabel = nullptr;
    QComboBox* cpList = nullptr;
    QToolButton* followToggle = nullptr;
    QLabel* layerLabel = nullptr;
    QComboBox* layerList = nullptr;
    QLabel* viewLabel = nullptr;
    QComboBox* viewList = nullptr;
    QToolButton* renderButton = nullptr;
    QMenu* renderMenu = nullptr;
    TopRowTemplate row;
    int displayRightMargin = 0;
    int displayBottomMargin = 0;
    int lastAvailable = -1;
    bool updating = false;
};

class COVWindow : public QMdiSubWindow {
    Q_OBJECT
  public:
    explicit COVWindow(QWidget* parent = nullptr);

    // The window's rectangle in the document area the last time it was
    // neither maximised nor minimised (what a project file keeps).
    QRect NormalRect() const { return normalRect.isValid() ? normalRect : geometry(); }

  protected:
    bool event(QEvent* e) override;
    void moveEvent(QMoveEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool firstActivation = true;

  private:
    void KeepNormalRect();
    QRect normalRect;
};

class CModelWindow : public COVWindow {
    Q_OBJECT
  public:
    explicit CModelWindow(QWidget* parent = nullptr);
    CModelView* View() const { return view; }

  private:
    CModelView* view = nullptr;
};
