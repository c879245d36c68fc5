/*
 * Builds the main window (document area, status bar and three dock bars) and routes numeric
 * command ids from menus and shortcuts to the code that runs them. Action() makes one QAction per
 * id and shares it between menu bars, while UpdateCommandUI() sets its state from a ShellState
 * snapshot on an idle tick, when a menu opens and after commands. OnCommand() offers an id to one
 * handler after another until one takes it. The document's Attached and Detached signals switch
 * the menu bar, the layers panel and the child windows. A texture window closed for a reload
 * leaves a memo that TextureWindowOpened() must use before control returns to the event loop.
 * Placement is restored once, and the bars are written only after that.
 */
#include "app/MainFrame.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QStyle>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>

#include "app/AcquireSelectionDlg.h"
#include "app/AddedIds.h"
#include "app/BrushOptionsBar.h"
#include "app/CPatchworkDlg.h"
#include "app/ControlPointDialogs.h"
#include "app/GlobalMapDialog.h"
#include "app/HotKeyAccelerators.h"
#include "app/LayersPanel.h"
#include "app/LinkDialogs.h"
#include "app/ModelWindow.h"
#include "app/OrvanaApp.h"
#include "app/OrvanaDoc.h"
#include "app/PreferencesDialog.h"
#include "app/QtKeyState.h"
#include "app/ResourceText.h"
#include "app/TextureWindow.h"
#include "app/ToolPalette.h"
#include "kernel/String.h"
#include "kernel/UIServices.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/LinkZap.h"
#include "project/Project.h"
#include "project/UndoManager.h"
#include "project/Viewport.h"
#include "render/GLInfo.h"
#include "render/ModelViewport.h"
#include "tools/CommandGroup.h"
#include "tools/Commands.h"
#include "tools/ControlPointCommands.h"
#include "tools/FaceCommands.h"
#include "tools/InputRouter.h"
#include "tools/PaintTools.h"

namespace {

// The idle interval of the command-state update.
constexpr int kIdleUpdateMs = 250;

// The right and bottom edges here lie one past the last pixel, unlike QRect::right(), which is
// left + width - 1. A rectangle at left 10 and 100 wide gives right 110, not 109, so using QRect's
// own edges would lose a pixel on each conversion.
PlacementRect ToPlacement(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

// Goes back by size and not by edge, so QRect's inclusive right and bottom do not enter the
// result.
QRect ToQRect(const PlacementRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

// A side other than top, right or bottom falls to the left area, so an unexpected stored value
// still docks the bar somewhere.
Qt::DockWidgetArea AreaOfSide(uint32_t side) {
    switch (side) {
        case kDockTop:
            return Qt::TopDockWidgetArea;
        case kDockRight:
            return Qt::RightDockWidgetArea;
        case kDockBottom:
            return Qt::BottomDockWidgetArea;
        default:
            return Qt::LeftDockWidgetArea;
    }
}

// The reverse of AreaOfSide(). Any other area, Qt::NoDockWidgetArea included, is reported as left,
// so SavePlacement() gets a side for a bar that has none.
uint32_t SideOfArea(Qt::DockWidgetArea area) {
    switch (area) {
        case Qt::TopDockWidgetArea:
            return kDockTop;
        case Qt::RightDockWidgetArea:
            return kDockRight;
        case Qt::BottomDockWidgetArea:
            return kDockBottom;
        default:
            return kDockLeft;
    }
}

}  // namespace

// The order matters: the three dock bars, the status bar and the layers panel must exist before
// BuildMenuBar(), because that ends in UpdateCommandUI(), and CurrentState() asks each of them
// whether it is visible.
CMainFrame::CMainFrame(COrvanaApp& app) : app(app) {
    setObjectName("mainFrame");
    SetAcquireLayerChooser(&AcquireSelectionDlg::Choose);
    SetSelectByNameChooser(&CSelectByNameDlg::Choose);
    setAcceptDrops(true);
    setDockOptions(QMainWindow::AnimatedDocks);
    mdi = new QMdiArea(this);
    mdi->setObjectName("mdiArea");
    mdi->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(mdi);

    // Status bar: message pane, then the three lock indicators.
    message = new QLabel(this);
    message->setObjectName("message");
    statusBar()->addWidget(message, 1);
    const uint16_t indicatorIds[3] = {AddedIds::kShellCaps, AddedIds::kShellNum, AddedIds::kShellScrl};
    for (int i = 0; i < 3; ++i) {
        indicators[i] = new QLabel(this);
        indicators[i]->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        indicators[i]->setAlignment(Qt::AlignCenter);
        const QString text = ResText(indicatorIds[i]);
        // The width is reserved for the full text plus 8 pixels, because UpdateIndicators()
        // empties the label while its lock is off. A text 30 pixels wide reserves 38, and the
        // status bar does not shift when the key is pressed. The property keeps the text for the
        // time the label is empty.
        indicators[i]->setMinimumWidth(indicators[i]->fontMetrics().horizontalAdvance(text) + 8);
        indicators[i]->setProperty("indicatorText", text);
        statusBar()->addPermanentWidget(indicators[i]);
    }
    ShowIdleMessage();

    // The tool palette, dockable left or right only.
    toolsDock = new QDockWidget(ResText(AddedIds::kShellToolsCaption, "Tools"), this);
    toolsDock->setObjectName("toolPalette");
    toolsDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    toolsDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
    toolPalette = new CToolPalette(this, toolsDock);
    toolsDock->setWidget(toolPalette);
    addDockWidget(Qt::LeftDockWidgetArea, toolsDock);

    // The brush options bar, created floating and hidden, not re-dockable;
    // the paint tools show it when they become current.
    brushDock = new QDockWidget(ResText(kBrushBarTitleId, "Alpha Brush Options"), this);
    brushDock->setObjectName("brushOptions");
    brushDock->setAllowedAreas(Qt::NoDockWidgetArea);
    brushDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                           QDockWidget::DockWidgetFloatable);
    brushDock->setWidget(new BrushOptionsBar(brushDock));
    // The hook captures nothing: it finds the bar through Instance() and the dock as the bar's
    // parent, since setWidget() gave the bar to the dock. With no bar it does nothing. The
    // destructor takes the hook off again.
    SetBrushOptionsBarHook([] {
        if (BrushOptionsBar* bar = BrushOptionsBar::Instance())
            if (auto* dock = qobject_cast<QDockWidget*>(bar->parentWidget())) dock->show();
    });
    addDockWidget(Qt::TopDockWidgetArea, brushDock);
    brushDock->setFloating(true);
    brushDock->hide();

    // The layers panel: shown while a project is open; its place is not stored.
    layersDock = new QDockWidget(ResText(AddedIds::kLayersCaption, "Layers"), this);
    layersDock->setObjectName("layersPanel");
    layersDock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    layersDock->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                            QDockWidget::DockWidgetFloatable);
    layersPanel = new CProjectView(layersDock);
    // The window shown from the panel keeps the focus too: the frame gives
    // the activation back to the focus's window when it is activated again.
    connect(layersPanel, &CProjectView::ShowTextureWindow, this, [this](uint32_t layer, int mode) {
        // The result is null for a layer without a texture or when the window could not be made;
        // the focus then stays where it was.
        if (CTextureWindow* window = OpenTextureWindow(layer, mode)) window->setFocus(Qt::OtherFocusReason);
    });
    layersDock->setWidget(layersPanel);
    // A window showing a mask the new alpha source no longer provides goes
    // back to the colour image.
    connect(layersPanel, &CProjectView::AlphaSourceChanged, this, [this](uint32_t layer) {
        CTextureWindow* window = TextureWindowFor(layer);
        // All three conditions must hold: the layer has a window, its mode has the alpha bit, and
        // the layer no longer yields an alpha image. A window already on the colour image is left
        // alone.
        if (window != nullptr && (window->Viewport().displayMode & kDisplayAlpha) != 0 &&
            TheProject().GetAlphaImage(layer) == nullptr)
            window->Viewport().SetDisplayMode(kDisplayColor, true);
    });
    addDockWidget(Qt::RightDockWidgetArea, layersDock);
    layersDock->setFloating(true);
    layersDock->hide();
    // The height the user gives the floating panel is kept for the next time
    // it floats.
    layersDock->installEventFilter(this);
    connect(layersDock, &QDockWidget::topLevelChanged, this, [this](bool floating) {
        // A kept height of 0 means that no height has been recorded for the floating panel yet, so
        // the size Qt gives it stands.
        if (!floating || floatingPanelHeight <= 0) return;
        // Until the kept height is back, the sizes the undocking passes
        // through are not the user's.
        panelRefloating = true;
        // The resize waits for the event loop, when the undocking under way has finished. The
        // floating state is tested again because the panel may have been docked in the meantime.
        QTimer::singleShot(0, this, [this] {
            panelRefloating = false;
            if (layersDock->isFloating()) layersDock->resize(layersDock->width(), floatingPanelHeight);
        });
    });

    // The first bar goes up while accelerators is still null, so BuildMenuBar() leaves out its
    // shortcut step; Register() below makes up for it.
    BuildMenuBar(kNoProjectMenu);
    accelerators =
        std::make_unique<HotKeyAccelerators>(app.HotKeys(), [this](uint32_t id) { return Action(id); });
    accelerators->Register();
    connect(&app.Document(), &COrvanaDoc::Attached, this, &CMainFrame::OnDocumentAttached);
    connect(&app.Document(), &COrvanaDoc::Detached, this, &CMainFrame::OnDocumentDetached);
    connect(mdi, &QMdiArea::subWindowActivated, this, [this] { UpdateCommandUI(); });

    // The lock indicators follow the keyboard's own (X11) indicators.
    indicatorSource = [] {
        const KeyState keys = ReadLiveKeyState();
        // The bits follow the order of the indicators array: caps lock 1, num lock 2, scroll lock
        // 4. Caps and scroll lock together give 5, and UpdateIndicators() tests bit i for label i.
        return (keys.capsLock ? 1u : 0u) | (keys.numLock ? 2u : 0u) | (keys.scrollLock ? 4u : 0u);
    };
    setWindowIcon(CToolPalette::ProgramIcon());

    idleTimer = new QTimer(this);
    idleTimer->setInterval(kIdleUpdateMs);
    // Undo state, the pending link and the lock keys are polled here, because the frame connects
    // to no signal for them. At 250 ms a change shows after a quarter of a second at the latest
    // while the event loop is free.
    connect(idleTimer, &QTimer::timeout, this, [this] {
        UpdateCommandUI();
        UpdateIndicators();
        toolPalette->UpdateButtons();
    });
    idleTimer->start();
    // Filtering at the application lets eventFilter() see a key event before the focused widget
    // does, which the refresh of the shortcuts there depends on.
    qApp->installEventFilter(this);
    UpdateTitle();
    resize(1000, 720);
}

CMainFrame::~CMainFrame() {
    // The child windows go with the frame; nothing may update the frame's
    // state while it is half destroyed.
    idleTimer->stop();
    SetBrushOptionsBarHook(nullptr);
    // Deleting the active child window makes the area activate another one, and that signal would
    // run UpdateCommandUI() in the middle of the teardown. The connection therefore goes before
    // the loop. subWindowList() returns a copy, so deleting while walking through it is sound.
    disconnect(mdi, nullptr, this, nullptr);
    for (QMdiSubWindow* sub : mdi->subWindowList()) delete sub;
}

// Returns the one action for an id, made on first request and kept until the frame goes. Menus
// only borrow it: code that clears a menu may remove such an action but must not delete it, or the
// map would hold a dangling pointer.
QAction* CMainFrame::Action(uint32_t id) {
    auto found = actions.find(id);
    if (found != actions.end()) return found->second;
    auto* action = new QAction(this);
    action->setData(static_cast<uint>(id));
    String prompt;
    // The string resource with the command's own number holds the status text and, after a line
    // break, the tooltip. "Save the project\nSave" gives the status tip "Save the project" and the
    // tooltip "Save"; without a line break the one text serves for both, and without a string
    // neither is set.
    if (prompt.LoadResString(static_cast<uint16_t>(id))) {
        const QStringList parts = QString::fromUtf8(prompt.CStr()).split('\n');
        action->setStatusTip(parts.value(0));
        action->setToolTip(parts.size() > 1 ? parts.value(1) : parts.value(0));
    }
    connect(action, &QAction::triggered, this, [this, id] { OnCommand(id); });
    actions[id] = action;
    addAction(action);  // its shortcut works wherever the frame has focus
    return action;
}

// Fills a menu from its definition and calls itself for popups. The texts set here are the plain
// ones from the menu data and replace any text with shortcut keys, which is why BuildMenuBar()
// reinstalls the accelerators afterwards.
void CMainFrame::FillMenu(QMenu* menu, const std::vector<MenuItemDef>& items) {
    for (const MenuItemDef& item : items) {
        if (item.IsSeparator()) {
            menu->addSeparator();
        } else if (item.IsPopup()) {
            QMenu* sub = menu->addMenu(QString::fromUtf8(item.text));
            FillMenu(sub, item.items);
            // The popup that directly holds the "from texture" entry is remembered, because
            // RebuildAcquireMenu() inserts the layers' entries in front of that entry.
            for (const MenuItemDef& child : item.items)
                if (child.id == cmd::kAcquireFromTexture) acquireMenu = sub;
        } else if (item.id == cmd::kRecentFile1) {
            // The separator stays in the menu as an anchor. The entries behind it are replaced
            // each time the menu opens, since the list of files can change while the same menu bar
            // stays up.
            QAction* placeholder = menu->addSeparator();
            FillRecentFiles(menu, placeholder);
            connect(menu, &QMenu::aboutToShow, this,
                    [this, menu, placeholder] { FillRecentFiles(menu, placeholder); });
        } else {
            QAction* action = Action(item.id);
            action->setText(QString::fromUtf8(item.text));
            // Keeps the text as the menu data gives it, because later calls of setText() may add
            // shortcut keys or change the wording.
            action->setProperty("menuText", QString::fromUtf8(item.text));
            menu->addAction(action);
        }
    }
}

// Replaces the recent files behind the placeholder. The old entries are only removed, as they
// belong to the map behind Action(), and they must go first, or the search below for the action
// after the placeholder would find one of them.
void CMainFrame::FillRecentFiles(QMenu* menu, QAction* placeholder) {
    for (QAction* old : recentActions) {
        menu->removeAction(old);
    }
    const QStringList files = app.RecentFiles();
    QList<QAction*> entries;
    for (int i = 0; i < files.size() && i < static_cast<int>(kRecentFileCount); ++i) {
        QAction* action = Action(cmd::kRecentFile1 + static_cast<uint32_t>(i));
        // For the first file, "/work/car.ovp", the text is "&1 car.ovp". The name is put in last,
        // so a "%1" inside a file name is not taken for a marker.
        action->setText(QString("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        action->setEnabled(true);
        entries.append(action);
    }
    // With no files the first id stands in as a disabled entry. UpdateCommandUI() skips the whole
    // range of recent-file ids, so neither this state nor the texts are overwritten there.
    if (entries.isEmpty()) {
        QAction* empty = Action(cmd::kRecentFile1);
        empty->setText("Recent File");
        empty->setEnabled(false);
        entries.append(empty);
    }
    const QList<QAction*> all = menu->actions();
    const int at = static_cast<int>(all.indexOf(placeholder));
    // Inserting before the action after the placeholder puts the files directly behind it. When
    // the placeholder is last in the menu or not found, the null pointer makes insertActions()
    // append at the end.
    QAction* before = at >= 0 && at + 1 < all.size() ? all[at + 1] : nullptr;
    menu->insertActions(before, entries);
    recentActions = std::vector<QAction*>(entries.begin(), entries.end());
}

void CMainFrame::FillWindowList(QMenu* menu) {
    // The open windows below the Window menu's commands, the active one
    // checked, as the way to bring a covered window to the front.
    for (QAction* old : windowActions) {
        // Unlike the recent files, these entries are made for the menu at each opening and are not
        // in the actions map, so they are deleted as well as removed.
        menu->removeAction(old);
        old->deleteLater();
    }
    windowActions.clear();
    // Texture windows waiting hidden (made while a project loaded) are not
    // listed: the layers panel shows them.
    QList<QMdiSubWindow*> windows = mdi->subWindowList();
    // A minimised window stays in the list even if it counts as hidden. CurrentState() counts
    // child windows by the same rule, so the two should change together.
    windows.removeIf([](const QMdiSubWindow* w) { return w->isHidden() && !w->isMinimized(); });
    if (windows.isEmpty()) return;
    // The line is stored with the entries, so the next opening removes it too; with no windows to
    // list it is not added at all.
    windowActions.push_back(menu->addSeparator());
    // Nine at most, so that the number used as the mnemonic stays a single digit.
    constexpr int kListed = 9;
    for (int i = 0; i < windows.size() && i < kListed; ++i) {
        QMdiSubWindow* window = windows[i];
        QAction* action = menu->addAction(QString("&%1 %2").arg(i + 1).arg(window->windowTitle()));
        action->setCheckable(true);
        action->setChecked(window == mdi->activeSubWindow());
        // The window can be closed before its entry is used. The guarded pointer is then null and
        // the entry does nothing.
        connect(action, &QAction::triggered, this, [this, window = QPointer<QMdiSubWindow>(window)] {
            if (window != nullptr) mdi->setActiveSubWindow(window);
        });
        windowActions.push_back(action);
    }
}

// Makes a whole new menu bar and replaces the old one. The lists are cleared first because the
// window entries and separators in them die with the old menus, while the actions from Action()
// belong to the frame and live on. Empty acquire lists also make RebuildAcquireMenu() fill the new
// popup when there are layers.
void CMainFrame::BuildMenuBar(uint16_t resource) {
    recentActions.clear();
    windowActions.clear();
    acquireMenu = nullptr;
    acquireNames.clear();
    acquireEntries.clear();
    auto* bar = new QMenuBar(this);
    for (const MenuItemDef& popup : MenuResource(resource)) {
        QMenu* menu = bar->addMenu(QString::fromUtf8(popup.text));
        FillMenu(menu, popup.items);
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
        // The Window menu is recognised by its "close all" command and not by its caption or
        // place. Its window list is connected after UpdateCommandUI(), and Qt calls the slots in
        // that order.
        const bool windowMenu =
            std::any_of(popup.items.begin(), popup.items.end(),
                        [](const MenuItemDef& item) { return item.id == cmd::kCloseAll; });
        if (windowMenu) connect(menu, &QMenu::aboutToShow, this, [this, menu] { FillWindowList(menu); });
    }
    setMenuBar(bar);  // the previous bar goes with it
    menuShown = resource;
    if (accelerators) {
        // The bar's texts came from the menu data: the shortcuts go back on.
        accelerators->SetMenuShown(resource);
        accelerators->Reinstall();
    }
    UpdateCommandUI();
}

// Takes the snapshot on which ShellCommandUI() decides every command's state. Without a project,
// model is false, layers is 0 and the mask fields keep ShellState's initial values, so the project
// and its windows are not asked about them.
ShellState CMainFrame::CurrentState() const {
    ShellState s;
    const Project& project = TheProject();
    s.project = app.Document().IsOpen();
    s.model = s.project && project.HasModel();
    s.layers = s.project ? project.NumLayers() : 0;
    s.canUndo = TheUndoManager().CanUndo();
    s.canRedo = TheUndoManager().CanRedo();
    s.recentEntries = static_cast<uint32_t>(app.RecentFiles().size());
    for (const QMdiSubWindow* sub : mdi->subWindowList()) {
        if (!sub->isHidden() || sub->isMinimized()) ++s.childWindows;
    }
    s.toolPaletteShown = toolsDock->isVisible();
    s.brushOptionsShown = brushDock->isVisible();
    s.statusBarShown = statusBar()->isVisible();
    s.layersPanelShown = layersDock->isVisible();
    s.zapReady = s.project && ZapEnabled();
    // Bit i stands for the command kCmdSelectAllFaces + i, so the four ids must stay consecutive.
    // If the first and third commands are available, the result is 1 + 4 = 5. The control point
    // commands below are packed in the same way.
    for (uint32_t i = 0; i < 4; ++i)
        if (TheProjectCommands().GetState(kCmdSelectAllFaces + i))
            s.faceCommands |= static_cast<uint8_t>(1u << i);
    if (const CTextureWindow* texture = s.project ? ActiveTextureWindow() : nullptr) {
        s.maskShown = texture->CanSaveAlphaAs();
        s.maskModified = texture->CanSaveAlpha();
        s.maskRevertible = texture->CanRevertAlpha();
    }
    for (uint32_t i = 0; i < 4; ++i)
        if (TheControlPointCommands().GetState(kCmdSelectAllCPs + i))
            s.cpCommands |= static_cast<uint8_t>(1u << i);
    ControlPointList* points = nullptr;
    uint32_t side = 0, layer = 0;
    // ActiveControlPoints() fills in points and side, so it has to run first; when it returns
    // false, points may still be null and the short circuit keeps it from being dereferenced. A
    // negative result of SingleSelectedHalf() counts as no single selection.
    s.oneCPSelected = ActiveControlPoints(points, side, layer) && SingleSelectedHalf(*points, side) >= 0;
    return s;
}

// Qt menus show what follows a tab in the shortcut column: "&Undo" with the keys "Ctrl+Z" becomes
// "&Undo\tCtrl+Z". Without keys, or before the accelerators exist, the text comes back unchanged.
QString CMainFrame::WithShortcutText(uint32_t id, const QString& text) const {
    const QString keys = accelerators ? accelerators->ShortcutText(id) : QString();
    return keys.isEmpty() ? text : text + QLatin1Char('\t') + keys;
}

// One snapshot serves the whole pass, so all commands are judged by the same state. Ids that
// ShellCommandUI() does not know are left untouched. RebuildAcquireMenu() may add actions while
// the loop runs, so the container must keep its iterators valid on insertion.
void CMainFrame::UpdateCommandUI() {
    const ShellState state = CurrentState();
    for (auto& [id, action] : actions) {
        const CommandUI ui = ShellCommandUI(id, state);
        if (!ui.known) continue;
        if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileCount) continue;
        action->setEnabled(ui.enabled);
        const bool checkable = id == cmd::kViewToolPalette || id == cmd::kViewBrushOptions ||
                               id == cmd::kViewStatusBar || id == cmd::kViewLayers;
        action->setCheckable(checkable);
        if (checkable) action->setChecked(ui.checked);
        if (id == cmd::kZap) {
            // "&Zap to <host>..." while a link waits for the result.
            action->setText(
                WithShortcutText(id, LiveLinkHost::Get().isLinkPending()
                                         ? QString::fromUtf8(LiveLinkHost::Get().MenuText().CStr())
                                         : ResText(0, "&Zap")));
        }
        // The layers' entries are refreshed along with their neighbour "from texture", so they are
        // up to date whenever a top-level menu opens.
        if (id == cmd::kAcquireFromTexture) RebuildAcquireMenu();
        if (id == cmd::kUndo || id == cmd::kRedo) {
            // The undo manager's texts are asked for by the command layer's ids, not by the
            // menu's, hence the translation.
            const uint32_t history = id == cmd::kUndo ? kCmdUndo : kCmdRedo;
            action->setText(
                WithShortcutText(id, QString::fromUtf8(TheUndoManager().GetMenuText(history).CStr())));
            action->setStatusTip(QString::fromUtf8(TheUndoManager().GetStatusText(history).CStr()));
        }
    }
}

// Brings the layers' entries in the acquire popup into line with the project. It does nothing
// while no menu bar with that popup is up.
void CMainFrame::RebuildAcquireMenu() {
    if (acquireMenu == nullptr) return;
    QStringList names;
    const Project& project = TheProject();
    if (app.Document().IsOpen()) {
        for (uint32_t i = 0; i < project.NumLayers() && i < kAcquireMenuMaxLayers; ++i) {
            const LayerInfo* info = project.FindLayerInfo(i);
            // A layer without info still adds an empty name. Leaving it out would shift the later
            // entries, and entry i is taken below as layer i.
            names.append(info != nullptr ? QString::fromUtf8(info->name.CStr()) : QString());
        }
    }
    // Nothing is done when the names are unchanged and the entries are in place: three names need
    // four entries, counting the line after them, and no names need none. Otherwise the popup
    // would be rebuilt on every idle tick, even while it is open.
    if (names == acquireNames &&
        acquireEntries.size() == static_cast<size_t>(names.size() + !names.isEmpty()))
        return;
    for (QAction* old : acquireEntries) {
        acquireMenu->removeAction(old);
        // Only the line was made for this menu and is deleted; the layers' actions stay in the map
        // and are used again.
        if (old->isSeparator()) delete old;
    }
    acquireEntries.clear();
    acquireNames = names;
    // The layers' entries, then a line, then "&Texture...".
    QAction* texture = Action(cmd::kAcquireFromTexture);
    for (int i = 0; i < names.size(); ++i) {
        QAction* entry = Action(cmd::kAcquireFromLayer0 + static_cast<uint32_t>(i));
        QString text = names[i];
        // A single "&" would be taken as a mnemonic mark. Doubled, a layer called "Skin & Hair"
        // reads as it was named.
        entry->setText(text.replace('&', "&&"));
        entry->setEnabled(true);
        acquireMenu->insertAction(texture, entry);
        acquireEntries.push_back(entry);
    }
    if (!names.isEmpty()) acquireEntries.push_back(acquireMenu->insertSeparator(texture));
}

// Tries control point commands, then face commands, then the layers' acquire entries. In each
// lookup 0 means that the id is not of that kind, and when all three give 0 the false result lets
// OnCommand() go on to the next handler.
bool CMainFrame::SelectMenuCommand(uint32_t id) {
    if (const uint32_t cp = SelectMenuCPCommand(id)) {
        InputRouter::CancelDragInProgress();
        TheControlPointCommands().Execute(cp, 0);
        return true;
    }
    uint32_t face = SelectMenuFaceCommand(id), argument = 0;
    // A layer entry has no face command of its own: all of them run kCmdSelectAcquireFaces, and
    // the non-zero argument tells which layer is meant. For ordinary face commands the argument
    // stays 0.
    if (face == 0 && (argument = AcquireFromLayerArgument(id)) != 0) face = kCmdSelectAcquireFaces;
    if (face == 0) return false;
    // Not in the command table: the project's group runs them directly,
    // after any drag in progress is cancelled.
    InputRouter::CancelDragInProgress();
    TheProjectCommands().Execute(face, argument);
    return true;
}

void CMainFrame::UpdateTitle() {
    const QString program = ResText(57344, "Orvana PRO");
    setWindowTitle(app.Document().IsOpen() ? app.Document().Title() + " - " + program : program);
}

void CMainFrame::UpdateIndicators() {
    // With no source set, all three locks show as off.
    const uint32_t state = indicatorSource ? indicatorSource() : 0;
    for (int i = 0; i < 3; ++i) {
        indicators[i]->setText((state & (1u << i)) != 0 ? indicators[i]->property("indicatorText").toString()
                                                        : QString());
    }
}

void CMainFrame::ShowIdleMessage() {
    message->setText(ResText(AddedIds::kShellReady, "Ready"));
}

bool CMainFrame::event(QEvent* e) {
    // Taking the event here keeps QMainWindow from showing the tip with showMessage(), which would
    // hide the message pane for that time. An empty tip comes when the mouse leaves an entry, and
    // it brings the idle text back.
    if (e->type() == QEvent::StatusTip) {
        const QString tip = static_cast<QStatusTipEvent*>(e)->tip();
        if (tip.isEmpty()) {
            ShowIdleMessage();
        } else {
            message->setText(tip);
        }
        return true;
    }
    if (e->type() == QEvent::WinIdChange && isVisible()) {
        // The frame's native window is made anew when its first OpenGL view
        // (the first model window) appears; the floating bars shown before
        // would be left beneath it.
        QTimer::singleShot(0, this, [this] {
            // Raised in this order, the tool palette ends up on top where bars overlap. Docked or
            // hidden bars are left alone.
            for (QDockWidget* dock : {layersDock, brushDock, toolsDock})
                if (dock != nullptr && dock->isFloating() && dock->isVisible()) dock->raise();
        });
    }
    return QMainWindow::event(e);
}

// Shows or hides the panel, and places it the first time it is shown floating. After that
// layersPlaced keeps this code from undoing the user's moves. Clearing layersPending at the start
// means that a call to hide the panel also withdraws a show still waiting for the frame.
void CMainFrame::ShowLayersPanel(bool show) {
    layersPending = false;
    if (show && !layersPlaced && layersDock->isFloating()) {
        // Before the frame is shown the document area has no geometry yet
        // (a project named on the command line opens then): the panel is
        // placed once the frame's layout is done.
        if (!isVisible()) {
            layersPending = true;
            return;
        }
        layersPlaced = true;
        // As high as it must be: the whole Layer Info group and the list's
        // minimum rows; the user makes it taller.
        layersDock->adjustSize();
        layersDock->resize(layersDock->width(), layersDock->minimumSizeHint().height());
        const QPoint topRight = mdi->mapToGlobal(mdi->rect().topRight());
        // The panel hangs in the top right corner of the document area: with the area's last pixel
        // at 1199 and a panel 250 wide, its left edge is at 949.
        QRect r(QPoint(topRight.x() - layersDock->frameGeometry().width(), topRight.y()),
                layersDock->frameGeometry().size());
        if (const QScreen* s = screen()) {
            const QRect avail = s->availableGeometry();
            // QRect::right() is the last pixel, hence the + 1: on a screen from 0 to 1919 a panel
            // 250 wide may start at 1670 at most. The inner std::max keeps the upper bound from
            // falling below the lower one, which std::clamp does not allow; a panel wider than the
            // screen then starts at the left edge.
            r.moveLeft(
                std::clamp(r.left(), avail.left(), std::max(avail.left(), avail.right() - r.width() + 1)));
            r.moveTop(
                std::clamp(r.top(), avail.top(), std::max(avail.top(), avail.bottom() - r.height() + 1)));
        }
        layersDock->move(r.topLeft());
    }
    layersDock->setVisible(show);
}

void CMainFrame::OnDocumentAttached() {
    // When one project takes the place of another the project menu may already be up, and it is
    // then kept. The panel is reset before it is shown, so that it does not appear with the
    // previous project's layers.
    if (menuShown != kProjectMenu) BuildMenuBar(kProjectMenu);
    layersPanel->Reset();
    ShowLayersPanel(true);
    UpdateTitle();
    UpdateCommandUI();
}

void CMainFrame::OnDocumentDetached() {
    // A layout still waiting for the frame to show must not be applied once its project is gone;
    // showEvent() tests this flag again for that reason.
    layoutPending = false;
    CloseModelWindows();
    // Texture windows are closed by their own call, which does not prompt, before
    // closeAllSubWindows() sends an ordinary close to what is left.
    CloseTextureWindows();
    mdi->closeAllSubWindows();
    ShowLayersPanel(false);
    layersPanel->Reset();
    BuildMenuBar(kNoProjectMenu);
    UpdateTitle();
}

// Runs a command from a menu, a shortcut or other code and tells whether anything took it.
// Afterwards the command states are refreshed, since nearly any command can change what is
// available.
bool CMainFrame::OnCommand(uint32_t id) {
    const CommandUI ui = ShellCommandUI(id, CurrentState());
    // A disabled command is refused here too, so a caller that does not go through an enabled
    // action cannot run it. Ids without a rule in ShellCommandUI() pass on to the handlers.
    if (ui.known && !ui.enabled) return false;
    // Tool and action IDs belong to the command layer.
    if (id >= kFirstToolCommand && id <= kLastToolCommand) {
        // Ids in the tool range end here even when ExecuteCommand() returns false; they are not
        // offered to the handlers below.
        const bool ran = ExecuteCommand(id);
        toolPalette->UpdateButtons();
        UpdateCommandUI();
        return ran;
    }
    // The handlers are tried in a fixed order and the first to return true ends the search. An id
    // known to two of them would only reach the earlier one.
    bool handled = SelectMenuCommand(id) || FrameCommand(id);
    if (!handled) {
        if (CModelWindow* window = ActiveModelWindow()) handled = window->View()->OnRenderCommand(id);
    }
    if (!handled) {
        if (CTextureWindow* window = ActiveTextureWindow()) handled = window->OnTextureCommand(id);
    }
    if (!handled) handled = DocumentCommand(id);
    UpdateCommandUI();
    UpdateTitle();
    return handled;
}

void CMainFrame::OpenProjectDialog() {
    FileDialogRequest request;
    request.open = true;
    request.mustExist = true;
    // The filter is a list of description and pattern pairs divided by bars and closed by a double
    // bar.
    request.filter = "Orvana Projects (*.ovp)|*.ovp|All Files (*.*)|*.*||";
    request.defaultExt = "ovp";
    std::string path;
    if (UI().FileDialog(request, path)) app.OpenDocumentFile(QString::fromStdString(path));
}

// Handles commands that concern the program and its windows. True means that the id belongs here,
// even if the user cancelled the dialog or question; false passes it on to the active window and
// the document.
bool CMainFrame::FrameCommand(uint32_t id) {
    switch (id) {
        case cmd::kNewProject: {
            // With a project open, a pending link is asked about first.
            COrvanaDoc& doc = app.Document();
            if (!doc.IsOpen()) {
                doc.NewDocument();
                return true;
            }
            bool keep = false;
            // The questions come before anything is changed, so cancelling leaves the old project
            // as it was. They also fill in keep, which is handed on to AfterReplaceProject().
            if (!ReplaceProjectQuestions(keep)) return true;
            doc.NewDocument(false);
            AfterReplaceProject(keep, true, true);
            // When keep is set and the new project has a model but no window showing it, one is
            // opened.
            if (keep && ModelWindows().empty() && TheProject().HasModel()) NewModelWindow();
            return true;
        }
        case cmd::kOpenProject:
            OpenProjectDialog();
            return true;
        case cmd::kExit:
            // Leaving goes through closeEvent(), so the question about unsaved changes is put
            // there, as it is for the window's own close button.
            close();
            return true;
        case cmd::kViewToolPalette:
            toolsDock->setVisible(!toolsDock->isVisible());
            return true;
        case cmd::kViewBrushOptions:
            brushDock->setVisible(!brushDock->isVisible());
            return true;
        case cmd::kViewStatusBar:
            statusBar()->setVisible(!statusBar()->isVisible());
            return true;
        case cmd::kViewLayers:
            ShowLayersPanel(!layersDock->isVisible());
            return true;
        case cmd::kNewModelWindow:
            NewModelWindow();
            return true;
        case cmd::kCascade:
            mdi->cascadeSubWindows();
            return true;
        case cmd::kTileHorizontally:
        case cmd::kTileVertically:
            mdi->tileSubWindows();
            return true;
        case cmd::kNextPane:
            mdi->activateNextSubWindow();
            return true;
        case cmd::kPreviousPane:
            mdi->activatePreviousSubWindow();
            return true;
        case cmd::kHelpContents:
            app.OpenHelpFile(ResText(13315, "Help/OVmanual.htm"));
            return true;
        case cmd::kHelpIndex:
            app.OpenHelpFile(ResText(13316, "Help/OVindex.htm"));
            return true;
        case cmd::kMakerHome:
            app.OpenInBrowser(app.WebPage(13312));
            return true;
        case cmd::kProductHome:
            app.OpenInBrowser(app.WebPage(13313));
            return true;
        case cmd::kProductUpdates:
            app.OpenInBrowser(app.WebPage(13314));
            return true;
        case cmd::kOpenGLInfo:
            ShowOpenGLInfo();
            return true;
        case cmd::kLinkInfo:
            LinkWindows::ShowLinkStatus(this);
            return true;
        case cmd::kAbout:
            ShowAbout();
            return true;
        case cmd::kPreferences:
            RunPreferencesCommand(this, app.HotKeys());
            // The dialog works on the hot keys, and the texts of Undo, Redo and Zap carry their
            // keys, so they are renewed at once.
            UpdateCommandUI();
            return true;
        default:
            break;
    }
    if (id >= cmd::kRecentFile1 && id < cmd::kRecentFile1 + kRecentFileCount) {
        const QStringList files = app.RecentFiles();
        const int index = static_cast<int>(id - cmd::kRecentFile1);
        // The list can be shorter than the range of ids, so the index is checked. An id past the
        // end still counts as handled.
        if (index < files.size()) app.OpenDocumentFile(files[index]);
        return true;
    }
    return false;
}

// Comes last in OnCommand(), after the windows have had their chance. As in FrameCommand(), true
// means that the id was recognised, not that the action succeeded or was confirmed.
bool CMainFrame::DocumentCommand(uint32_t id) {
    COrvanaDoc& doc = app.Document();
    Project& project = TheProject();
    switch (id) {
        case cmd::kCloseProject:
            // The link's question and the save-modified question, then the end
            // of a pending link.
            if (CloseProjectQuestions()) doc.CloseDocument(false);
            return true;
        case cmd::kZap:
            ZapCommand();
            return true;
        case cmd::kSaveProject:
            doc.Save();
            return true;
        case cmd::kSaveProjectAs:
            doc.SaveAs();
            return true;
        case cmd::kSaveProjectCopy:
            doc.SaveCopy();
            return true;
        case cmd::kImportModel:
            project.ImportModelCommand();
            return true;
        case cmd::kExportModel:
            project.ExportModelCommand();
            return true;
        case cmd::kUndo:
            ExecuteCommand(kCmdUndo);
            return true;
        case cmd::kRedo:
            ExecuteCommand(kCmdRedo);
            return true;
        case cmd::kReloadTextures:
            project.ReloadTextures();
            return true;
        case cmd::kOpenImage: {
            String path;
            // The project is marked as modified only if a file was chosen and a layer came out of
            // it. Cancelling, or an image that gives kNoLayer, leaves the flag alone.
            if (PluginHost::Get().BrowseOpenImage(path) &&
                project.OpenImageIntoLayer(path, LayerObserver::kNoLayer, false) != LayerObserver::kNoLayer) {
                project.modified = 1;
            }
            return true;
        }
        case cmd::kGenerateGlobalMap: {
            GlobalMapDialog dialog(this);
            dialog.exec();
            return true;
        }
        case cmd::kRenameCP:
            InputRouter::CancelDragInProgress();
            CRenameCPDlg::RunForActiveViewport(this);
            return true;
        case cmd::kResetCPNaming:
            InputRouter::CancelDragInProgress();
            CRestartNamingDlg::Run(this);
            return true;
        case cmd::kCreatePatchwork:
            CPatchworkDlg::RunCommand(this);
            UpdateCommandUI();
            return true;
        default:
            return false;
    }
}

CModelWindow* CMainFrame::NewModelWindow() {
    auto* window = new CModelWindow();
    mdi->addSubWindow(window);
    // Three quarters of the document area, at least the form's own size.
    const QSize area = mdi->viewport()->size();
    // A document area of 1000 by 600 gives a window of 750 by 450. An area of 500 by 300 gives the
    // minimum of 480 by 360, which is higher than the area itself.
    window->resize(std::max(480, area.width() * 3 / 4), std::max(360, area.height() * 3 / 4));
    window->show();
    UpdateCommandUI();
    return window;
}

void CMainFrame::CloseModelWindows() {
    // ModelWindows() returns its own vector, so windows may leave the document area while the loop
    // closes them.
    for (CModelWindow* window : ModelWindows()) {
        window->close();
    }
}

std::vector<CModelWindow*> CMainFrame::ModelWindows() const {
    std::vector<CModelWindow*> out;
    for (QMdiSubWindow* sub : mdi->subWindowList()) {
        if (auto* window = qobject_cast<CModelWindow*>(sub)) out.push_back(window);
    }
    return out;
}

CModelWindow* CMainFrame::ActiveModelWindow() const {
    return qobject_cast<CModelWindow*>(mdi->activeSubWindow());
}

// --- Texture windows ---------------------------------------------------

namespace {

// A texture window's first size: big enough for a 1:1 view of a small image,
// at most three quarters of the document area.
void SizeTextureWindow(CTextureWindow* window, const QSize& area) {
    const TextureViewport& vp = window->Viewport();
    const QSize chrome = window->size() - window->Display()->Client()->size();
    // The window's borders are added to the image, with 24 pixels to spare. An image 256 wide with
    // borders of 10 needs 290 and gets the minimum, 320; one 2048 wide in an area of 1200 stops at
    // 900. In an area 400 wide three quarters would be 300, so the upper limit is raised to 320 to
    // keep it from falling below the lower one.
    const int w = std::clamp(vp.imageWidth + chrome.width() + 24, 320, std::max(320, area.width() * 3 / 4));
    const int h =
        std::clamp(vp.imageHeight + chrome.height() + 24, 240, std::max(240, area.height() * 3 / 4));
    window->resize(w, h);
    // Marks that the window has its first size, so that OpenTextureWindow() does not size it
    // again.
    window->setProperty("sized", true);
}

}  // namespace

// Makes the window for a layer, shown or waiting hidden. Returns null when its display could not
// be created, and callers must check for that.
CTextureWindow* CMainFrame::CreateTextureWindow(uint32_t layer, bool show) {
    auto* window = new CTextureWindow(layer);
    // The test comes before the window joins the document area, so a failed one can simply be
    // deleted: nothing else holds a pointer to it yet.
    if (!window->Display()->IsCreated()) {
        delete window;
        return nullptr;
    }
    mdi->addSubWindow(window);
    if (show) {
        SizeTextureWindow(window, mdi->viewport()->size());
        window->show();
    } else {
        // Explicitly hidden: the document area would show it with itself.
        // It is sized when it is placed from the project's layout or first
        // shown.
        window->hide();
    }
    UpdateCommandUI();
    return window;
}

// Brings up the window of a layer and makes it if there is none. A negative mode keeps the display
// mode the window has. Returns null for an invalid layer, for a layer without a texture and when
// no window could be made.
CTextureWindow* CMainFrame::OpenTextureWindow(uint32_t layer, int mode) {
    const Project& project = TheProject();
    // The index must be checked before Layer() is called with it.
    if (!project.IsLayer(layer) || project.Layer(layer).texture == nullptr) return nullptr;
    CTextureWindow* window = TextureWindowFor(layer);
    if (window == nullptr) window = CreateTextureWindow(layer, true);
    if (window == nullptr) return nullptr;
    if (mode >= 0) window->Viewport().SetDisplayMode(static_cast<uint16_t>(mode), true);
    const QMdiSubWindow* active = mdi->currentSubWindow();
    // When another window fills the document area, this one is shown maximised too, so that
    // switching between windows does not drop back to small frames.
    const bool maximise = active != nullptr && active != window && active->isMaximized();
    // A window made while a project was read and never placed gets its
    // first size now.
    if (!window->isVisible() && !window->property("sized").toBool())
        SizeTextureWindow(window, mdi->viewport()->size());
    // Activating a minimised window would leave it as a bare title bar, so it is restored first.
    if (window->isMinimized()) window->showNormal();
    if (maximise)
        window->showMaximized();
    else if (!window->isVisible())
        window->show();
    mdi->setActiveSubWindow(window);
    UpdateCommandUI();
    return window;
}

// Finds the open window of a layer, or null. OpenTextureWindow() and TextureWindowOpened() make a
// window only when this finds none, which keeps them to one window per layer.
CTextureWindow* CMainFrame::TextureWindowFor(uint32_t layer) const {
    for (CTextureWindow* window : TextureWindows()) {
        if (window->Layer() == layer) return window;
    }
    return nullptr;
}

std::vector<CTextureWindow*> CMainFrame::TextureWindows() const {
    std::vector<CTextureWindow*> out;
    for (QMdiSubWindow* sub : mdi->subWindowList()) {
        auto* window = qobject_cast<CTextureWindow*>(sub);
        // A window that no longer reports itself open is passed over even if the document area
        // still lists it, so a reload does not find the window it has just closed.
        if (window != nullptr && window->IsOpen()) out.push_back(window);
    }
    return out;
}

CTextureWindow* CMainFrame::ActiveTextureWindow() const {
    // currentSubWindow() still answers while another program is active, when activeSubWindow() may
    // be null, so the mask commands do not lose their window then.
    auto* window = qobject_cast<CTextureWindow*>(mdi->currentSubWindow());
    return window != nullptr && window->IsOpen() ? window : nullptr;
}

void CMainFrame::CloseTextureWindows() {
    for (CTextureWindow* window : TextureWindows()) window->CloseWithoutPrompt();
}

// Closes a layer's window because its image is about to be replaced, and notes how it looked.
// Everything is read before the close, and TextureWindowOpened() applies it to the new window.
void CMainFrame::CloseTextureWindowForReload(uint32_t layer) {
    CTextureWindow* window = TextureWindowFor(layer);
    if (window == nullptr) return;
    TextureWindowMemo memo;
    memo.layer = layer;
    memo.visible = window->isVisible();
    memo.minimised = window->isMinimized();
    memo.maximised = window->isMaximized();
    // A minimised or maximised window's geometry() is that of its title bar or of the whole area,
    // so the size to return to is taken instead. If that is not valid, the current geometry has to
    // do.
    memo.geometry = memo.minimised || memo.maximised ? window->normalGeometry() : window->geometry();
    if (!memo.geometry.isValid()) memo.geometry = window->geometry();
    const TextureViewport& vp = window->Viewport();
    memo.zoom = vp.zoom;
    memo.scrollX = vp.scrollX;
    memo.scrollY = vp.scrollY;
    memo.displayMode = vp.displayMode;
    memo.meshOverlay = vp.meshOverlay;
    textureMemos.push_back(memo);
    window->CloseWithoutPrompt();
    // A memo is for the window that opens for the new image in the same
    // operation; one left over (the layer was deleted) is forgotten.
    QTimer::singleShot(0, this, [this] { textureMemos.clear(); });
}

// Called when a layer has an image to show. An existing window is only told that its image
// changed; a layer with a memo gets its window back as it was; otherwise a new window is made,
// hidden while a project loads.
void CMainFrame::TextureWindowOpened(uint32_t layer, bool projectLoading) {
    auto memo = std::find_if(textureMemos.begin(), textureMemos.end(),
                             [layer](const TextureWindowMemo& m) { return m.layer == layer; });
    CTextureWindow* window = TextureWindowFor(layer);
    if (window == nullptr) {
        const bool remembered = memo != textureMemos.end();
        // A remembered window is made hidden as well, so that its place, mode and zoom are set
        // before it is seen.
        window = CreateTextureWindow(layer, !projectLoading && !remembered);
        if (window == nullptr) return;
        if (remembered) {
            TextureViewport& vp = window->Viewport();
            window->setGeometry(memo->geometry);
            window->setProperty("sized", true);
            vp.SetDisplayMode(memo->displayMode, true);
            vp.SetMeshOverlay(memo->meshOverlay != 0, true);
            // The same level when the new image allows it.
            int32_t num, den;
            // The new image can have a different lower zoom limit than the old one, so the
            // remembered level is brought into range before it is turned into a fraction.
            TextureViewport::ZoomFraction(std::clamp(memo->zoom, vp.minZoom, TextureViewport::kMaxZoom), num,
                                          den);
            vp.SetZoom(num, den, nullptr);
            if (memo->maximised)
                window->showMaximized();
            else if (memo->minimised)
                window->showMinimized();
            else if (memo->visible)
                window->show();
            // The scroll position comes last, because how far a view can scroll depends on the
            // zoom and on the window's size, both settled above.
            vp.SetScrollOrigin(memo->scrollX, memo->scrollY, true);
            // Used up memos are removed so that a later call does not apply them again. The
            // iterator is invalid from here on.
            textureMemos.erase(memo);
        }
    } else {
        NotifyViewport(&window->Viewport(), kNotifyImage);
    }
    // While a project loads no window is brought to the front, and activating a hidden one would
    // serve nothing.
    if (!projectLoading && window->isVisible()) mdi->setActiveSubWindow(window);
    UpdateCommandUI();
}

// --- Placement ---------------------------------------------------------

void CMainFrame::RestorePlacement() {
    // Restoring a second time would throw away what the user has moved since.
    if (placementRestored) return;
    placementRestored = true;
    SettingsStore& store = app.Settings();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    PlacementRect stored;
    if (ReadMainWindowRect(store, stored)) {
        PlacementRect fitted = FitMainWindowRect(stored, ToPlacement(work));
        // The frame cannot go below its own minimum size: grow to it and fit
        // again, so that what that adds stays inside the work area too.
        const QSize least = minimumSizeHint();
        fitted.right = fitted.left + std::max(fitted.Width(), least.width());
        fitted.bottom = fitted.top + std::max(fitted.Height(), least.height());
        setGeometry(ToQRect(FitMainWindowRect(fitted, ToPlacement(work))));
    } else {
        // The platform's default: centred, at most the work area.
        QRect r(QPoint(0, 0), size().boundedTo(work.size()));
        r.moveCenter(work.center());
        setGeometry(r);
    }

    // Puts a bar in its stored place. A floating bar goes to its position, a docked one to a side
    // among those allowed, and a bar with no allowed side floats even if it was stored as docked.
    // The frame's geometry must be set before this, because positions are relative to the frame.
    auto apply = [&](QDockWidget* dock, const BarPlacement& placement, uint32_t allowed) {
        if (placement.floating) {
            dock->setFloating(true);
            // Floating positions are stored relative to the frame: with the frame's contents
            // starting at (200, 100), a stored (50, 80) becomes (250, 180) on the screen. It is
            // then moved inside the work area, as the screen may have changed since.
            QPoint topLeft = mapToGlobal(QPoint(placement.x, placement.y));
            int32_t x = topLeft.x();
            int32_t y = topLeft.y();
            KeepInsideWorkArea(x, y, dock->width(), dock->height(), ToPlacement(work));
            dock->move(x, y);
        } else if (allowed != 0) {
            dock->setFloating(false);
            addDockWidget(AreaOfSide(DockSideOfStyle(placement.style, allowed)), dock);
        } else {
            dock->setFloating(true);
        }
        dock->setVisible(placement.visible);
    };
    apply(toolsDock, ReadBarPlacement(store, "Toolbar", DefaultToolPalettePlacement()),
          kDockLeft | kDockRight);
    // The brush bar's default place follows the document area and the layers
    // panel, which are laid out only once the frame shows: a bar with no
    // stored place is placed when it is first shown.
    BarPlacement unset;
    // The smallest integer marks "nothing stored". Zero or a negative number would not do, since a
    // bar floating to the left of the frame has a negative x.
    unset.x = std::numeric_limits<int32_t>::min();
    const BarPlacement brush = ReadBarPlacement(store, "Brush Options", unset);
    if (brush.x == unset.x) {
        brushPlacementPending = true;
        brushDock->setFloating(true);
        brushDock->hide();
        connect(brushDock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
            // The signal comes at each showing and hiding; the flag limits the default placement
            // to the first showing.
            if (visible && brushPlacementPending) PlaceBrushBarByDefault();
        });
    } else {
        apply(brushDock, brush, 0);
    }
    // From here on SavePlacement() may write. Before this point the bars stand where the
    // constructor put them, and writing that would overwrite the stored places.
    barsPlaced = true;
}

void CMainFrame::PlaceBrushBarByDefault() {
    brushPlacementPending = false;
    // The document area is expressed in the frame's coordinates, and the result is turned back
    // into screen coordinates below.
    const QRect doc(mapFromGlobal(mdi->mapToGlobal(QPoint(0, 0))), mdi->size());
    const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
    const int caption = style()->pixelMetric(QStyle::PM_TitleBarHeight);
    // Only a floating, visible panel counts, because a docked one takes its space outside the
    // document area.
    const int panel =
        layersDock->isVisible() && layersDock->isFloating() ? layersDock->frameGeometry().height() : 0;
    const BarPlacement placement = DefaultBrushOptionsPlacement(
        ToPlacement(doc), brushDock->frameGeometry().width(), panel, border, border, caption);
    const QPoint topLeft = mapToGlobal(QPoint(placement.x, placement.y));
    int32_t x = topLeft.x();
    int32_t y = topLeft.y();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    KeepInsideWorkArea(x, y, brushDock->frameGeometry().width(), brushDock->frameGeometry().height(),
                       ToPlacement(work));
    brushDock->move(x, y);
}

void CMainFrame::SavePlacement() {
    if (!barsPlaced || !ShouldWriteBarPlacement(isMinimized(), isMaximized())) return;
    SettingsStore& store = app.Settings();
    auto placementOf = [&](QDockWidget* dock) {
        BarPlacement placement;
        placement.floating = dock->isFloating();
        placement.style = SideOfArea(dockWidgetArea(dock));
        // A floating bar reports its position on the screen and a docked one its position inside
        // the frame. Mapping the first gives both the same origin, the one that RestorePlacement()
        // starts from.
        const QPoint at = dock->isFloating() ? mapFromGlobal(dock->pos()) : dock->pos();
        placement.x = at.x();
        placement.y = at.y();
        placement.visible = dock->isVisible();
        return placement;
    };
    WriteBarPlacement(store, "Toolbar", placementOf(toolsDock));
    WriteBarPlacement(store, "Brush Options", placementOf(brushDock));
}

void CMainFrame::SaveFramePlacement() {
    // For a maximised or minimised frame the size it would return to is written, so the next start
    // does not open at the size of the screen or of an icon. An invalid rectangle leaves the
    // stored one alone.
    const QRect restored = isMaximized() || isMinimized() ? normalGeometry() : geometry();
    if (restored.isValid()) WriteMainWindowRect(app.Settings(), ToPlacement(restored));
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    // A shortcut fires only for an enabled action, and the enabling is
    // otherwise refreshed on the idle timer: a key pressed right after a drag
    // (Ctrl+Z) would find Undo still disabled and be lost. Refresh first.
    if (e->type() == QEvent::ShortcutOverride && isVisible()) UpdateCommandUI();
    // Only a resize while the panel floats and is visible is recorded. ShowLayersPanel() sets the
    // first size before the panel is shown, so that size is not mistaken for the user's.
    if (watched == layersDock && e->type() == QEvent::Resize && layersDock->isFloating() &&
        layersDock->isVisible() && !panelRefloating) {
        floatingPanelHeight = layersDock->height();
    }
    // The events are only looked at and go on to their targets.
    return QMainWindow::eventFilter(watched, e);
}

void CMainFrame::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Both jobs wait one turn of the event loop, until the layout is done. Each flag is tested
    // again then, because the project may have been closed in between, which clears both.
    if (layoutPending) {
        QTimer::singleShot(0, this, [this] {
            if (layoutPending) PlaceWindows();
        });
    }
    if (layersPending) {
        QTimer::singleShot(0, this, [this] {
            if (layersPending) ShowLayersPanel(true);
        });
    }
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // The bars are written while the frame is still up: once it is hidden, a docked bar reports
    // itself as not visible and would be stored as switched off.
    SavePlacement();
    // Everything that cannot be taken back comes after this question. If the user cancels, the
    // frame stays open and a pending link is still waiting for its result.
    if (!app.Document().SaveModified()) {
        e->ignore();
        return;
    }
    // Exit ends a pending link: its request is answered negatively.
    LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
    SaveFramePlacement();
    e->accept();
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void CMainFrame::dropEvent(QDropEvent* e) {
    QStringList paths;
    for (const QUrl& url : e->mimeData()->urls()) {
        // Web addresses in the drop are passed over, so the list can be empty when it reaches
        // OpenFirstOf().
        if (url.isLocalFile()) paths.append(url.toLocalFile());
    }
    e->acceptProposedAction();
    // After a drop the program it came from is usually still the active one, so the frame is
    // brought forward before a dialog may open.
    activateWindow();
    app.OpenFirstOf(paths);
}

// --- Dialogs -------------------------------------------------------------

void CMainFrame::ShowOpenGLInfo() {
    QDialog dialog(this);
    dialog.setWindowTitle(ResText(AddedIds::kOpenGLInfoCaption, "OpenGL Info"));
    auto* layout = new QVBoxLayout(&dialog);
    auto* viewports = new QRadioButton(ResText(AddedIds::kShellViewports, "&Viewports"), &dialog);
    auto* offscreen = new QRadioButton(ResText(AddedIds::kShellOffscreen, "&Offscreen (GMG)"), &dialog);
    viewports->setChecked(true);
    layout->addWidget(viewports);
    layout->addWidget(offscreen);
    auto* form = new QFormLayout();
    QLabel* fields[5];
    const char* names[5] = {"Vendor:", "Renderer:", "Version:", "Max Texture Size:", "Max Viewport Size:"};
    for (int i = 0; i < 5; ++i) {
        fields[i] = new QLabel(&dialog);
        fields[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(names[i], fields[i]);
    }
    layout->addLayout(form);
    layout->addWidget(new QLabel("Extensions:", &dialog));
    auto* extensions = new QListWidget(&dialog);
    layout->addWidget(extensions);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    layout->addWidget(buttons);

    // Reads the values for the chosen button and fills the fields. It holds the dialog's controls
    // by reference, which is sound because exec() returns before this function's variables go
    // away.
    auto show = [&] {
        OpenGLInfo info;
        if (offscreen->isChecked()) {
            // No context is left current while the offscreen values are read.
            if (QOpenGLContext* current = QOpenGLContext::currentContext()) current->doneCurrent();
            info = OffscreenOpenGLInfo();
        } else {
            // A context like the model windows' own.
            QOffscreenSurface surface;
            // The surface is declared before the context, so it is destroyed after it; a context
            // must not outlast the surface it was made current on.
            surface.create();
            QOpenGLContext context;
            // The share context has to be set before create() to have an effect.
            context.setShareContext(QOpenGLContext::globalShareContext());
            if (context.create() && context.makeCurrent(&surface)) {
                info = ReadOpenGLInfo();
                context.doneCurrent();
            } else {
                info = NoOpenGLInfo();
            }
        }
        const std::string values[5] = {info.vendor, info.renderer, info.version, info.maxTextureSize,
                                       info.maxViewportSize};
        for (int i = 0; i < 5; ++i) fields[i]->setText(QString::fromStdString(values[i]));
        extensions->clear();
        for (const std::string& extension : info.extensions)
            extensions->addItem(QString::fromStdString(extension));
    };
    // Each change of choice signals both buttons, one going off and one coming on. Testing for on
    // reads the values once.
    connect(viewports, &QRadioButton::toggled, &dialog, [&](bool on) {
        if (on) show();
    });
    connect(offscreen, &QRadioButton::toggled, &dialog, [&](bool on) {
        if (on) show();
    });
    // The first button was checked before the signals were connected, so the first reading has to
    // be started by hand.
    show();
    dialog.resize(520, 480);
    dialog.exec();
}

void CMainFrame::ShowAbout() {
    QDialog dialog(this);
    // The string holds several texts divided by line breaks, and the second is the caption, the
    // same part that Action() uses as a tooltip.
    dialog.setWindowTitle(ResText(57664, "About").section('\n', 1, 1));
    QPalette white = dialog.palette();
    white.setColor(QPalette::Window, Qt::white);
    dialog.setPalette(white);
    dialog.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&dialog);
    auto* title = new QLabel(ResText(57344, "Orvana PRO"), &dialog);
    QFont titleFont("Arial", 16, QFont::Bold);
    title->setFont(titleFont);
    layout->addWidget(title, 0, Qt::AlignHCenter);
    auto* version = new QLabel(ResText(AddedIds::kShellAboutVersion, "Version 1.5"), &dialog);
    version->setFont(QFont("Arial", 12, QFont::Bold));
    layout->addWidget(version, 0, Qt::AlignHCenter);
    auto* web = new QLabel(app.WebPage(13312), &dialog);
    web->setFont(QFont("Arial", 11, QFont::Bold));
    layout->addWidget(web, 0, Qt::AlignHCenter);
    auto* close = new QPushButton(ResText(AddedIds::kShellClose, "Close"), &dialog);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignHCenter);
    dialog.exec();
}
