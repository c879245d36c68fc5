#pragma once

// The main frame: a multiple-document window with the status bar (message,
// CAP, NUM, SCRL), the tool palette and brush options docks, and the two
// menus (no project: 128, project: 129) swapped whole when the document is
// attached or detached. One QAction per command ID feeds every menu; their
// enabling and check marks follow ShellCommandUI, updated when a menu opens
// and on an idle timer. Commands go frame -> active child -> document.

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <functional>
#include <map>
#include <memory>

#include "shell/Placement.h"
#include "shell/ShellCommands.h"

class COrvanaApp;
class HotKeyAccelerators;
class CModelWindow;
class CTextureWindow;
class CToolPalette;
class CProjectView;
struct WindowLayout;
class QDockWidget;
class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTimer;

class CMainFrame : public QMainWindow {
    Q_OBJECT
  public:
    explicit CMainFrame(COrvanaApp& app);
    ~CMainFrame() override;

    // Runs a command as the menu would; false when nobody handled it or it
    // is disabled.
    bool OnCommand(uint32_t id);
    // The command's action (created on first use).
    QAction* Action(uint32_t id);
    // Brings every action's enabling, check mark and text up to date.
    void UpdateCommandUI();
    ShellState CurrentState() const;
    // The menu resource now shown (128 or 129).
    uint16_t MenuResourceShown() const { return menuShown; }
    // The hot keys' menu texts and shortcuts for the frame and the template.
    HotKeyAccelerators& Accelerators() const { return *accelerators; }

    QMdiArea* MdiArea() const { return mdi; }
    QDockWidget* ToolPaletteDock() const { return toolsDock; }
    CToolPalette* ToolPalette() const { return toolPalette; }
    QDockWidget* BrushOptionsDock() const { return brushDock; }
    QDockWidget* LayersDock() const { return layersDock; }
    CProjectView* LayersPanel() const { return layersPanel; }
    QLabel* MessagePane() const { return message; }
    QLabel* IndicatorPane(int index) const { return indicators[index]; }

    // Model windows.
    CModelWindow* NewModelWindow();
    void CloseModelWindows();
    std::vector<CModelWindow*> ModelWindows() const;
    CModelWindow* ActiveModelWindow() const;

    // Texture windows: at most one per layer. OpenTextureWindow makes the
    // layer's window when it has none (null for a layer without texture),
    // sets its display mode unless mode is negative, and shows and
    // activates it (restored when minimised, maximised when the active
    // child is).
    CTextureWindow* OpenTextureWindow(uint32_t layer, int mode = -1);
    CTextureWindow* TextureWindowFor(uint32_t layer) const;
    std::vector<CTextureWindow*> TextureWindows() const;
    CTextureWindow* ActiveTextureWindow() const;
    // Without offering to save (the project closes).
    void CloseTextureWindows();
    // The project's hooks: a window closed because its image is replaced
    // leaves its placement, zoom, origin and display settings behind for
    // the window that opens for the new image at once.
    void CloseTextureWindowForReload(uint32_t layer);
    void TextureWindowOpened(uint32_t layer, bool projectLoading);

    // The key-state source of the CAP, NUM and SCRL panes (each bit: caps 1,
    // num 2, scroll 4); empty shows them off.
    void SetIndicatorSource(std::function<uint32_t()> source) { indicatorSource = std::move(source); }
    // The message pane's idle text.
    void ShowIdleMessage();

    // The project's window layout: filled in before a save; applied once a
    // project is open (model windows opened one per record, texture windows
    // and the layers panel placed), or as soon as the frame is shown.
    void FillWindowLayout(WindowLayout& layout) const;
    void ApplyWindowLayout();
    // The height the layers panel takes when it floats again.
    int FloatingPanelHeight() const { return floatingPanelHeight; }

    // Placement: restored when first shown, written at close.
    void RestorePlacement();
    void SavePlacement();
    void SaveFramePlacement();

  protected:
    bool event(QEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

  private:
    void BuildMenuBar(uint16_t resource);
    // A menu text the frame rebuilds, with the command's shortcut after a tab.
    QString WithShortcutText(uint32_t id, const QString& text) const;
    void FillMenu(QMenu* menu, const std::vector<MenuItemDef>& items);
    void FillRecentFiles(QMenu* menu, QAction* placeholder);
    void FillWindowList(QMenu* menu);
    void PlaceBrushBarByDefault();
    void OnDocumentAttached();
    void OnDocumentDetached();
    void ShowLayersPanel(bool show);
    // The second half of ApplyWindowLayout: the stored places.
    void PlaceWindows();
    void UpdateTitle();
    void UpdateIndicators();
    bool FrameCommand(uint32_t id);
    bool DocumentCommand(uint32_t id);
    void ShowOpenGLInfo();
    void ShowAbout();
    void OpenProjectDialog();

    COrvanaApp& app;
    QMdiArea* mdi = nullptr;
    QLabel* message = nullptr;
    QLabel* indicators[3] = {nullptr, nullptr, nullptr};
    QDockWidget* toolsDock = nullptr;
    CToolPalette* toolPalette = nullptr;
    QDockWidget* brushDock = nullptr;
    QDockWidget* layersDock = nullptr;
    CProjectView* layersPanel = nullptr;
    bool layersPlaced = false;   // first shown floating at the document area's top right
    bool layersPending = false;  // to be shown once the frame is on the screen
    bool layoutPending = false;  // the project's window layout waits for the frame
    int floatingPanelHeight = -1;
    bool panelRefloating = false;
    QTimer* idleTimer = nullptr;
    std::map<uint32_t, QAction*> actions;
    std::vector<QAction*> recentActions;
    std::vector<QAction*> windowActions;
    bool brushPlacementPending = false;  // the brush bar takes its default place when first shown  // the
                                         // Window menu's list of open windows
    uint16_t menuShown = 0;
    bool barsPlaced = false;
    bool placementRestored = false;
    PlacementRect restoredRect;
    std::function<uint32_t()> indicatorSource;
    std::unique_ptr<HotKeyAccelerators> accelerators;
    // The "Ac&quire from" sub-menu of the menu bar now shown (null without
    // one), the layer names its entries show, and those entries.
    QMenu* acquireMenu = nullptr;
    QStringList acquireNames;
    std::vector<QAction*> acquireEntries;
    void RebuildAcquireMenu();
    bool SelectMenuCommand(uint32_t id);
    // What a texture window closed for a reload leaves behind.
    struct TextureWindowMemo {
        uint32_t layer = 0xFFFFFFFF;
        QRect geometry;
        bool visible = true;
        bool minimised = false;
        bool maximised = false;
        int32_t zoom = 0;
        int32_t scrollX = 0;
        int32_t scrollY = 0;
        uint16_t displayMode = 1;
        uint8_t meshOverlay = 0;
    };
    std::vector<TextureWindowMemo> textureMemos;
    CTextureWindow* CreateTextureWindow(uint32_t layer, bool show);
};
