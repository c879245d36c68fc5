#pragma once

// Texture windows: a child frame (CTextureWindow) holding the texture form
// (CTextureView): a top row - the "r" button, the control-point list, the
// four display toggles, the zoom label and spin - above the texture display
// (CTextureDisplay, with its scroll bars), and three status texts along the
// bottom.
//
// The display hosts the window's TextureViewport; mouse input on its client
// surface reaches the current tool through CDisplayWnd's InputRouter, as in
// model windows. Painting draws the update area into an off-screen image of
// the client size and copies it to the surface.

#include <QImage>
#include <QMdiSubWindow>
#include <QWidget>
#include <functional>
#include <vector>

#include "app/CDisplayWnd.h"
#include "app/ModelWindow.h"
#include "tools/TextureViewport.h"

class QComboBox;
class QLabel;
class QScrollBar;
class QSpinBox;
class QToolButton;

// The control IDs of the texture form that the code refers to.
namespace textureform {
constexpr int kRenameButton = 1056;
constexpr int kControlPointList = 1006;
constexpr int kShownToggle = 1043;
constexpr int kColorToggle = 1044;
constexpr int kAlphaToggle = 1045;
constexpr int kMeshToggle = 1046;
constexpr int kZoomLabel = 1160;
constexpr int kZoomSpin = 1161;
constexpr int kDisplay = 1014;
constexpr int kSizeText = 1009;
constexpr int kMemoryText = 1010;
constexpr int kFormatText = 1011;
}  // namespace textureform

class CTextureDisplay;

// The surface the image is painted on; its pixels are the viewport's.
class CTextureClient : public QWidget {
  public:
    explicit CTextureClient(CTextureDisplay& owner);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    CTextureDisplay& owner;
};

class CTextureDisplay : public QWidget {
  public:
    // keys null: the live keyboard.
    CTextureDisplay(uint32_t layer, QWidget* parent = nullptr, KeyStateSource* keys = nullptr);
    ~CTextureDisplay() override;

    TextureViewport& Viewport() { return viewport; }
    CDisplayWnd& Display() { return display; }
    // The client surface: window pixels of the viewport, the widget that
    // takes the mouse.
    CTextureClient* Client() const { return client; }
    QScrollBar* HorizontalBar() const { return hbar; }
    QScrollBar* VerticalBar() const { return vbar; }
    bool IsCreated() const { return display.IsCreated(); }

    // Repaints the part of the client that shows an image rectangle (pixels,
    // rows from the top).
    void RedrawImageRect(const PixelRect& imageRect);
    // Alpha pixels of the image rectangle changed: the alpha or composite
    // cache is rebuilt there and the rectangle repainted.
    void AlphaChanged(const PixelRect& imageRect);
    // Drops the cached alpha and composite images.
    void DropCaches();
    bool HasAlphaCache() const { return !alphaCache.empty(); }
    bool HasCompositeCache() const { return !compositeCache.empty(); }
    // The scroll bars' ranges and visibility for the current zoom and size.
    void LayoutBars();
    // Removes the viewport from the registry (the window is closing).
    void Shutdown();

    // Notifications the display does not consume go on to the form.
    std::function<bool(uint32_t code, uintptr_t argument)> formNotify;

    // Paints the area (client pixels) into the off-screen image and returns
    // it (for tests and the surface).
    const QImage& PaintOffscreen(const QRect& area);

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    friend class CTextureClient;
    bool OnNotify(uint32_t code, uintptr_t argument);
    void SyncBars();
    void OnBarAction(QScrollBar* bar, int action);
    void DrawImage(const PixelRect& area);
    void DrawMeshOverlay(const QRect& area);
    void DrawMarkers(const PixelRect& area);
    const uint8_t* AlphaSource();
    const uint32_t* CompositeSource();

    TextureViewport viewport;
    CTextureClient* client = nullptr;
    QScrollBar* hbar = nullptr;
    QScrollBar* vbar = nullptr;
    CDisplayWnd display;
    QImage offscreen;
    std::vector<uint8_t> alphaCache;       // the alpha stretched to the texture's size
    std::vector<uint32_t> compositeCache;  // colour over the model colour, rows top down
    std::vector<Point2i> meshPoints;       // the mesh overlay's texture vertices in window pixels
    std::vector<uint8_t> meshPointUsable;
    int32_t shownX = 0;  // the origin the surface shows
    int32_t shownY = 0;
    bool syncing = false;
};

class CTextureView : public QWidget {
    Q_OBJECT
  public:
    CTextureView(uint32_t layer, QWidget* parent = nullptr);
    ~CTextureView() override;

    TextureViewport& Viewport() const;
    CTextureDisplay* DisplayWidget() const { return display; }
    uint32_t Layer() const;

    // Viewport notifications the form handles: 1 zoom, 5 and 6 control
    // points, 7 toggles, 8 and 9 status line and toggles.
    bool OnViewportNotify(uint32_t code, uintptr_t argument);
    void RebuildControlPointList();
    void UpdateToggles();
    void UpdateZoom();
    void UpdateStatus();

    QToolButton* RenameButton() const { return renameButton; }
    QComboBox* ControlPointList() const { return cpList; }
    QToolButton* Toggle(int id) const;
    QLabel* ZoomLabel() const { return zoomLabel; }
    QSpinBox* ZoomSpin() const { return zoomSpin; }
    QLabel* StatusText(int id) const;

    // The rename dialog of a single selected control point; the button stays
    // disabled while none is installed.
    std::function<void()> onRename;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void LayoutForm();
    void OnToggle(int id, bool on);

    CTextureDisplay* display = nullptr;
    QToolButton* renameButton = nullptr;
    QLabel* cpLabel = nullptr;
    QComboBox* cpList = nullptr;
    QToolButton* shownToggle = nullptr;
    QToolButton* colorToggle = nullptr;
    QToolButton* alphaToggle = nullptr;
    QToolButton* meshToggle = nullptr;
    QLabel* zoomLabel = nullptr;
    QSpinBox* zoomSpin = nullptr;
    QLabel* status[3] = {nullptr, nullptr, nullptr};
    TopRowTemplate row;
    int lastAvailable = -1;
    bool updating = false;
    int singleSelected = -1;  // the one selected listed point, or -1
};

class CTextureWindow : public COVWindow {
    Q_OBJECT
  public:
    explicit CTextureWindow(uint32_t layer, QWidget* parent = nullptr);

    CTextureView* View() const { return view; }
    CTextureDisplay* Display() const { return view->DisplayWidget(); }
    TextureViewport& Viewport() const { return view->Viewport(); }
    // The layer shown (follows layer deletions).
    uint32_t Layer() const { return view->Layer(); }

    // Closes without offering to save (the image is replaced or the project
    // closes).
    void CloseWithoutPrompt();
    // False once the window has begun to close.
    bool IsOpen() const { return open; }

    // The image that holds the shown mask: the layer's alpha image (its
    // texture when the mask is the texture's own alpha); null unless the
    // mask is shown.
    class TextureImage* ShownMaskImage() const;
    bool CanSaveAlpha() const;
    bool CanSaveAlphaAs() const;
    bool CanRevertAlpha() const;
    // Save Alpha, Save Alpha As, Revert Alpha; false for other IDs.
    bool OnTextureCommand(uint32_t id);

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    CTextureView* view = nullptr;
    bool prompt = true;
    bool open = true;
};
