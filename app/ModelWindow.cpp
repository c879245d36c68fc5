/*
 * Builds the form inside a model window, a row of lists and buttons above a model display, and the
 * MDI child frame that holds it. User choices in the row go to the viewport, the project's control
 * points or the layers panel; changes in the viewport come back as notification codes that refill
 * or reselect the lists. The current layer lives in the viewport, and the lists only mirror it, so
 * handlers ask the viewport for it each time. Rebuilding raises a shared flag that makes the list
 * handlers ignore what the rebuild causes. The frame classes add resize nudges that force a fresh
 * layout and remember the last normal rectangle.
 */
#include "app/ModelWindow.h"

#include <QActionGroup>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include "app/CModelDisplay.h"
#include "app/ControlPointDialogs.h"
#include "app/DocumentForm.h"
#include "app/LayersPanel.h"
#include "kernel/String.h"
#include "mapping/ControlPointList.h"
#include "project/LayerInfo.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/ProjectViews.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "shell/ShellCommands.h"

namespace {

using namespace docform;

// The form's template in pixels: labels above their lists, the display
// below the row with 4-pixel margins.
constexpr int kCPListWidth = 110;
constexpr int kLayerListWidth = 110;
constexpr int kViewListWidth = 80;
constexpr int kRenderButtonWidth = 24;

// Entries of the row, in order.
enum { kEntryCP, kEntryFollow, kEntryLayer, kEntryView, kEntryRender };

QString Utf8(const String& s) {
    return QString::fromUtf8(s.CStr());
}

}  // namespace

// Order matters here: the row's widgets come first, then the display, then the connections that
// reach the viewport through it, and last the list contents and the first layout. The follow
// toggle is checked before its signal is connected, so building a window does not push a layer to
// the panel.
CModelView::CModelView(QWidget* parent) : QWidget(parent) {
    renameButton = new QToolButton(this);
    renameButton->setObjectName("rename");
    renameButton->setText("r");
    renameButton->setEnabled(false);  // while exactly one control point is selected

    cpLabel = new QLabel("Control Point", this);
    cpList = new QComboBox(this);
    cpList->setObjectName("controlPoints");

    followToggle = new QToolButton(this);
    followToggle->setObjectName("follow");
    followToggle->setCheckable(true);
    followToggle->setChecked(true);
    followToggle->setText(QString::fromUtf8("\u21C4"));
    followToggle->setToolTip("Follow the layers panel");

    layerLabel = new QLabel("Texture", this);
    layerList = new QComboBox(this);
    layerList->setObjectName("layers");

    viewLabel = new QLabel("View", this);
    viewList = new QComboBox(this);
    viewList->setObjectName("views");
    viewList->addItems({"Front", "Back", "Left", "Right", "Top", "Bottom", "User"});
    viewList->setCurrentIndex(kViewListUser);

    renderButton = new QToolButton(this);
    renderButton->setObjectName("render");
    renderButton->setText(QString::fromUtf8("\u25BE"));
    renderButton->setPopupMode(QToolButton::InstantPopup);
    renderMenu = new QMenu("Render", this);
    // The resource string holds the status text and the tool tip separated by a newline; value()
    // yields an empty text when a part is absent. The ID is kept as the action's data, where
    // UpdateRenderMenu reads it back.
    auto addRender = [&](uint32_t id, const char* text, QActionGroup* group) {
        QAction* action = renderMenu->addAction(QString::fromUtf8(text));
        action->setData(static_cast<uint>(id));
        action->setCheckable(true);
        String prompt;
        if (prompt.LoadResString(static_cast<uint16_t>(id))) {
            const QStringList parts = Utf8(prompt).split('\n');
            action->setStatusTip(parts.value(0));
            action->setToolTip(parts.value(1));
        }
        if (group != nullptr) group->addAction(action);
        connect(action, &QAction::triggered, this, [this, id] { OnRenderCommand(id); });
    };
    // Each group is exclusive, so checking one projection or one shading mode unchecks the others
    // in it. Actions in neither group toggle independently.
    auto* projection = new QActionGroup(renderMenu);
    auto* shading = new QActionGroup(renderMenu);
    for (const MenuItemDef& item : MenuResource(kRenderMenu).front().items) {
        if (item.IsSeparator()) {
            renderMenu->addSeparator();
            continue;
        }
        QActionGroup* group = nullptr;
        if (item.id == cmd::kPerspective || item.id == cmd::kOrthographic) group = projection;
        // This range test relies on the shading IDs being consecutive; an ID added between the two
        // ends would join the exclusive group.
        if (item.id >= cmd::kShaded && item.id <= cmd::kShadedWireframe) group = shading;
        addRender(item.id, item.text, group);
    }
    connect(renderMenu, &QMenu::aboutToShow, this, &CModelView::UpdateRenderMenu);
    renderButton->setMenu(renderMenu);

    display = new CModelDisplay(this);
    // The callback captures this, so the destructor has to clear it. Its result tells the display
    // whether the code was handled.
    display->setObjectName("display");
    // Notifications the viewport leaves to its window.
    display->Display().onNotify = [this](uint32_t code, uintptr_t argument) {
        return OnViewportNotify(code, static_cast<intptr_t>(argument));
    };

    // The template: the row's first layout is taken at the template width.
    row.left = kRowLeft;
    // The entries stand in the order of the kEntry enum, because LayoutRow picks the computed
    // slots by those indices. A new entry needs its place in both.
    row.entries = {{kCPListWidth, 4, true},
                   {kToggleWidth, 4, false},
                   {kLayerListWidth, 4, true},
                   {kViewListWidth, 4, true},
                   {kRenderButtonWidth, kMargin, false}};
    // The form width is the left edge plus every width and gap; the three lists and the render
    // button alone add 110 + 110 + 80 + 24 = 324 pixels to it. The last gap is the right margin,
    // so the sum reaches the form's edge.
    int right = row.left;
    for (const TopRowEntry& entry : row.entries) right += entry.width + entry.gap;
    row.formWidth = right;
    displayRightMargin = kMargin;
    displayBottomMargin = kMargin;
    resize(row.formWidth, kTemplateHeight);
    // The frame cannot shrink past the display's top-left corner.
    setMinimumSize(kMargin, kDisplayTop);

    renameButton->setGeometry(kMargin, kRowTop, kRenameWidth, kRowHeight);
    // The layer is looked up at the click rather than captured, since it may have changed or been
    // removed since the window was built.
    connect(renameButton, &QToolButton::clicked, this, [this] {
        const uint32_t layer = Viewport() != nullptr ? Viewport()->CurrentLayer() : LayerObserver::kNoLayer;
        Project& project = TheProject();
        if (!project.IsLayer(layer) || project.Layer(layer).controlPoints == nullptr) return;
        CRenameCPDlg::Run(window(), *project.Layer(layer).controlPoints, kSideModel);
    });
    connect(layerList, qOverload<int>(&QComboBox::activated), this, &CModelView::OnLayerChosen);
    connect(viewList, qOverload<int>(&QComboBox::activated), this, &CModelView::OnViewChosen);
    // Each row carries its control point's identifier as item data; a row without data is ignored.
    // The selection runs between Begin and End so that it becomes one undo step, and the project
    // is then marked modified.
    connect(cpList, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        const uint32_t layer = Viewport() != nullptr ? Viewport()->CurrentLayer() : LayerObserver::kNoLayer;
        Project& project = TheProject();
        if (updating || index < 0 || !project.IsLayer(layer)) return;
        ::ControlPointList* points = project.Layer(layer).controlPoints;
        const QVariant entry = cpList->itemData(index);
        if (points == nullptr || !entry.isValid()) return;
        TheUndoManager().Begin();
        points->SelectOnly(kSideModel, entry.toUInt());
        TheUndoManager().End(String("Select CP's"));
        project.modified = 1;
    });

    // The layers panel: a new window maps the layer the panel shows, and
    // while the follow toggle is on each follows the other's choice.
    if (CProjectView* panel = CProjectView::Instance()) {
        if (panel->Current() != nullptr) Viewport()->SetCurrentLayer(panel->Current()->layerIndex, false);
        // The equality test ends the echo: when this window's own choice moved the panel, the
        // viewport already shows that layer. The connection is made only during construction, so
        // the panel has to exist before the window does.
        connect(panel, &CProjectView::CurrentLayerChanged, this, [this](uint32_t layer) {
            if (!FollowsPanel() || Viewport()->CurrentLayer() == layer) return;
            Viewport()->SetCurrentLayer(layer, true);
        });
    }
    // Switching the toggle on makes the panel take this window's layer, not the other way round.
    // Switching it off changes neither.
    connect(followToggle, &QToolButton::toggled, this, [this](bool on) {
        CProjectView* panel = CProjectView::Instance();
        if (on && panel != nullptr) panel->SelectLayer(Viewport()->CurrentLayer());
    });

    RebuildLayerList();
    RebuildControlPointList();
    // A resize of a widget not yet shown delivers its event later, so the first layout is run by
    // hand.
    LayoutRow();
}

// The display is a child widget and is destroyed by the base class, after this class's part is
// gone. Clearing the callback first keeps a late notification from reaching a half-destroyed view.
CModelView::~CModelView() {
    display->Display().onNotify = nullptr;
}

// Usable only once the display has been created, which is why the constructor makes the display
// before the layer lists are filled.
ModelViewport* CModelView::Viewport() const {
    return &display->Viewport();
}

// Returns true for codes dealt with here and false for the rest. A layer list change refills the
// control points too, as they belong to the current layer. For the camera code the argument is the
// index of the view preset.
bool CModelView::OnViewportNotify(uint32_t code, intptr_t argument) {
    switch (code) {
        case kNotifyLayerList:
            RebuildLayerList();
            RebuildControlPointList();
            return true;
        case kNotifyCamera:
            ShowViewPreset(static_cast<int>(argument));
            return true;
        case kNotifyControlPoints:
        case kNotifyControlPointSelection:
            RebuildControlPointList();
            return true;
        default:
            return false;
    }
}

// Row 0 is "(none)", so layer n sits at row n + 1: layer 2 is row 3, and OnLayerChosen(3) gives
// back 2. A layer without info still gets an empty row, otherwise every later row would map to the
// wrong layer. An invalid current layer selects row 0.
void CModelView::RebuildLayerList() {
    updating = true;
    layerList->clear();
    layerList->addItem("(none)");
    const Project& project = TheProject();
    for (uint32_t i = 0; i < project.NumLayers(); ++i) {
        const LayerInfo* info = project.FindLayerInfo(i);
        layerList->addItem(info != nullptr ? Utf8(info->name) : QString());
    }
    const uint32_t layer = Viewport() != nullptr ? Viewport()->CurrentLayer() : LayerObserver::kNoLayer;
    layerList->setCurrentIndex(project.IsLayer(layer) ? static_cast<int>(layer) + 1 : 0);
    updating = false;
}

void CModelView::RebuildControlPointList() {
    updating = true;
    const uint32_t layer = Viewport() != nullptr ? Viewport()->CurrentLayer() : LayerObserver::kNoLayer;
    // A negative result from the fill disables the rename button.
    renameButton->setEnabled(FillControlPointList(cpList, layer, kSideModel) >= 0);
    updating = false;
}

// An index outside the list's presets falls back to "User". Setting the index from code does not
// emit activated, so this cannot start a view change through OnViewChosen.
void CModelView::ShowViewPreset(int index) {
    viewList->setCurrentIndex(index >= 0 && index <= kViewListUser ? index : kViewListUser);
}

// The viewport is changed before the panel, so if the panel signals the new layer back, the
// handler finds it already current and stops. The panel is given the layer the viewport reports,
// not the row chosen.
void CModelView::OnLayerChosen(int index) {
    if (updating || Viewport() == nullptr) return;
    const uint32_t layer = index <= 0 ? LayerObserver::kNoLayer : static_cast<uint32_t>(index - 1);
    Viewport()->SetCurrentLayer(layer, true);
    RebuildControlPointList();
    if (FollowsPanel()) {
        if (CProjectView* panel = CProjectView::Instance()) panel->SelectLayer(Viewport()->CurrentLayer());
    }
}

void CModelView::OnViewChosen(int index) {
    // "User" stands for a free camera position, so choosing it moves nothing and records no undo
    // step.
    if (updating || Viewport() == nullptr || index < 0 || index >= kViewListUser) return;
    TheUndoManager().Begin();
    Viewport()->ShowStandardView(index);
    TheUndoManager().End(String("View Change"));
    // Selected again after the move, so the list ends on the chosen view whatever it was set to
    // meanwhile.
    ShowViewPreset(index);
}

bool CModelView::FollowsPanel() const {
    return followToggle->isChecked();
}

// Returns false for an ID that is not a render command, leaving the viewport untouched. The move
// option flips the viewport's own flag instead of reading the action's check mark;
// UpdateRenderMenu then brings the marks in line with the viewport.
bool CModelView::OnRenderCommand(uint32_t id) {
    ModelViewport* viewport = Viewport();
    if (viewport == nullptr) return false;
    switch (id) {
        case cmd::kPerspective:
            viewport->SetOrtho(false);
            break;
        case cmd::kOrthographic:
            viewport->SetOrtho(true);
            break;
        case cmd::kShaded:
            viewport->SetRenderMode(kRenderShaded);
            break;
        case cmd::kWireframe:
            viewport->SetRenderMode(kRenderWireframe);
            break;
        case cmd::kShadedWireframe:
            viewport->SetRenderMode(kRenderShadedWireframe);
            break;
        case cmd::kWireframeMove:
            viewport->wireWhileMoving = viewport->wireWhileMoving != 0 ? 0 : 1;
            break;
        default:
            return false;
    }
    viewport->Redraw();
    UpdateRenderMenu();
    return true;
}

// Runs before the menu opens and after each command. setChecked does not emit triggered, so
// updating the marks cannot run a command again.
void CModelView::UpdateRenderMenu() {
    const ModelViewport* viewport = Viewport();
    if (viewport == nullptr) return;
    for (QAction* action : renderMenu->actions()) {
        switch (action->data().toUInt()) {
            case cmd::kPerspective:
                action->setChecked(viewport->ortho == 0);
                break;
            case cmd::kOrthographic:
                action->setChecked(viewport->ortho != 0);
                break;
            case cmd::kShaded:
                action->setChecked(viewport->renderMode == kRenderShaded);
                break;
            case cmd::kWireframe:
                action->setChecked(viewport->renderMode == kRenderWireframe);
                break;
            case cmd::kShadedWireframe:
                action->setChecked(viewport->renderMode == kRenderShadedWireframe);
                break;
            case cmd::kWireframeMove:
                action->setChecked(viewport->wireWhileMoving != 0);
                break;
            default:
                break;
        }
    }
}

// Gives the widths in row order: control points, textures, views. The two buttons are left out.
std::vector<int> CModelView::RowWidths() const {
    return {cpList->width(), layerList->width(), viewList->width()};
}

void CModelView::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutRow();
}

// The display is placed on every call, with its size held at zero or more when the form is smaller
// than the margins. The row depends only on the width up to the form width, so a change of height,
// or widening beyond that, returns early with the row as it was.
void CModelView::LayoutRow() {
    display->setGeometry(kMargin, kDisplayTop, std::max(0, width() - kMargin - displayRightMargin),
                         std::max(0, height() - kDisplayTop - displayBottomMargin));
    const int available = std::min(width(), row.formWidth);
    if (available == lastAvailable) return;
    lastAvailable = available;
    const std::vector<TopRowSlot> placed = LayoutTopRow(row, width());
    PlaceInTopRow(cpList, cpLabel, placed[kEntryCP]);
    PlaceInTopRow(followToggle, nullptr, placed[kEntryFollow]);
    PlaceInTopRow(layerList, layerLabel, placed[kEntryLayer]);
    PlaceInTopRow(viewList, viewLabel, placed[kEntryView]);
    PlaceInTopRow(renderButton, nullptr, placed[kEntryRender]);
}

// Closing the window deletes it, so a pointer kept elsewhere does not outlive a close.
COVWindow::COVWindow(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    // Maximising or restoring a child changes the OpenGL display's size, but
    // the frame goes on compositing the display's image at its old size
    // until the frame itself is resized (a repaint is not enough): resize it
    // by a pixel and back once the change has been laid out.
    connect(this, &QMdiSubWindow::windowStateChanged, this,
            [this](Qt::WindowStates before, Qt::WindowStates now) {
                // The exclusive or leaves just the bits that changed, so a mere change of
                // activation does nothing, while going from normal to maximised or back does.
                if ((before ^ now) & (Qt::WindowMaximized | Qt::WindowMinimized)) {
                    // A zero timer fires once control is back in the event loop, and passing this
                    // as context drops the call if the window is destroyed first. A maximised or
                    // full-screen frame is skipped, as resizing would disturb that state.
                    QTimer::singleShot(0, this, [this] {
                        QWidget* top = window();
                        if (top == nullptr || top->isMaximized() || top->isFullScreen()) return;
                        const QSize size = top->size();
                        top->resize(size + QSize(0, 1));
                        top->resize(size);
                    });
                }
            });
}

bool COVWindow::event(QEvent* e) {
    // While the window is minimised or maximised the flag stays set, so the nudge waits for the
    // first activation in the normal state.
    if (e->type() == QEvent::WindowActivate && firstActivation && !isMinimized() && !isMaximized()) {
        // Resizing once to its own size runs the form's layout.
        firstActivation = false;
        // The second call reads the size left by the first: a height of 200 becomes 201 and then
        // 200 again. The flag is already cleared, so an activation arriving in between does not
        // repeat this.
        resize(size() + QSize(0, 1));
        resize(size() - QSize(0, 1));
    }
    return QMdiSubWindow::event(e);
}

// Move and resize events both end here. Geometry is recorded only in the normal state, so while
// the window is maximised or minimised normalRect keeps the last rectangle it had before.
void COVWindow::KeepNormalRect() {
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) == 0) normalRect = geometry();
}

void COVWindow::moveEvent(QMoveEvent* e) {
    QMdiSubWindow::moveEvent(e);
    KeepNormalRect();
}

void COVWindow::resizeEvent(QResizeEvent* e) {
    QMdiSubWindow::resizeEvent(e);
    KeepNormalRect();
}

// The title is read from the document once, at creation; nothing in this class follows a later
// change.
CModelWindow::CModelWindow(QWidget* parent) : COVWindow(parent) {
    view = new CModelView(this);
    setWidget(view);
    setWindowTitle(QString::fromUtf8(TheProject().DocumentTitle().CStr()));
}
