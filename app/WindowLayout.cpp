// The main frame's part of the project file: the window layout written
// before a save and applied after an open. What the file may hold wrongly is
// decided by the pure rules of shell/WindowLayoutFit.h.

#include <QApplication>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLayout>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <algorithm>

#include "app/CModelDisplay.h"
#include "app/MainFrame.h"
#include "app/ModelWindow.h"
#include "app/TextureWindow.h"
#include "project/LayerPanelOps.h"
#include "project/Project.h"
#include "shell/WindowLayoutFit.h"

namespace {

// The smallest child window a stored rectangle may give.
constexpr int kMinChildWidth = 160;
constexpr int kMinChildHeight = 120;

PlacementRect ToPlacementRect(const QRect& r) {
    return {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

QRect FromPlacementRect(const PlacementRect& r) {
    return QRect(r.left, r.top, r.Width(), r.Height());
}

WindowPlacement PlacementOf(const COVWindow* window) {
    WindowPlacement p;
    p.visible = window->isHidden() ? 0 : 1;
    p.minimised = window->isMinimized() ? 1 : 0;
    const PlacementRect r = ToPlacementRect(window->NormalRect());
    p.rect[0] = r.left;
    p.rect[1] = r.top;
    p.rect[2] = r.right;
    p.rect[3] = r.bottom;
    return p;
}

// Places a child window by its stored placement, fitted into the document
// area, and shows it (minimised when it was) unless it may stay hidden and
// was stored so.
void Place(COVWindow* window, const WindowPlacement& p, const QSize& area, bool mayHide) {
    const QSize least = window->minimumSizeHint().expandedTo(window->minimumSize());
    const PlacementRect fitted = FitChildWindowRect(
        {p.rect[0], p.rect[1], p.rect[2], p.rect[3]}, area.width(), area.height(),
        std::max(kMinChildWidth, least.width()), std::max(kMinChildHeight, least.height()));
    if (mayHide && p.visible == 0) {
        window->setGeometry(FromPlacementRect(fitted));
        return;
    }
    // Shown behind the window that ends up active, not activated on the way.
    const bool quiet = window->testAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_ShowWithoutActivating, true);
    window->showNormal();
    window->setGeometry(FromPlacementRect(fitted));
    if (p.minimised != 0) window->showMinimized();
    window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
}

}  // namespace

void CMainFrame::FillWindowLayout(WindowLayout& layout) const {
    // Windows still waiting for their places would write where they wait:
    // the layout read from the file stands.
    if (layoutPending) return;
    QMdiSubWindow* active = mdi->activeSubWindow();
    layout.maximised = active != nullptr && active->isMaximized() ? 1 : 0;

    // The panel: floating or the side it is docked on, and its frame in the
    // document area's client coordinates.
    if (layersDock->isFloating()) {
        layout.panelStateFlag = kPanelFloating;
    } else {
        layout.panelStateFlag =
            dockWidgetArea(layersDock) == Qt::LeftDockWidgetArea ? kPanelDockedLeft : kPanelDockedRight;
    }
    const QPoint frameTopLeft = layersDock->isFloating() ? layersDock->frameGeometry().topLeft()
                                                         : layersDock->mapToGlobal(QPoint(0, 0));
    const QSize frameSize =
        layersDock->isFloating() ? layersDock->frameGeometry().size() : layersDock->size();
    const QPoint topLeft = mdi->viewport()->mapFromGlobal(frameTopLeft);
    layout.panelRect[0] = topLeft.x();
    layout.panelRect[1] = topLeft.y();
    layout.panelRect[2] = topLeft.x() + frameSize.width();
    layout.panelRect[3] = topLeft.y() + frameSize.height();

    layout.textureWindows.clear();
    for (CTextureWindow* window : TextureWindows()) {
        TextureWindowState state;
        state.layer = static_cast<int32_t>(window->Layer());
        state.placement = PlacementOf(window);
        const TextureViewport& vp = window->Viewport();
        int32_t num = 1, den = 1;
        vp.ZoomFraction(num, den);
        state.zoomNumerator = static_cast<uint16_t>(std::clamp(num, 1, 0xFFFF));
        state.zoomDenominator = static_cast<uint16_t>(std::clamp(den, 1, 0xFFFF));
        state.scrollX = vp.scrollX;
        state.scrollY = vp.scrollY;
        layout.textureWindows.push_back(state);
    }

    layout.modelWindows.clear();
    for (CModelWindow* window : ModelWindows()) {
        ModelWindowState state = window->View()->DisplayWidget()->ViewState();
        state.placement = PlacementOf(window);
        layout.modelWindows.push_back(state);
    }
}

void CMainFrame::ApplyWindowLayout() {
    const Project& project = TheProject();
    const WindowLayout& layout = project.windowLayout;

    // Model windows: one per stored record (the first may be open already),
    // each with its camera and view settings.
    std::vector<CModelWindow*> windows = ModelWindows();
    const size_t wanted =
        project.HasModel()
            ? std::max<size_t>(1, std::min(layout.modelWindows.size(), kMaxRestoredModelWindows))
            : 0;
    while (windows.size() < wanted) windows.push_back(NewModelWindow());
    for (size_t i = 0; i < windows.size() && i < layout.modelWindows.size() && i < wanted; ++i)
        windows[i]->View()->DisplayWidget()->ApplyViewState(layout.modelWindows[i]);
    // The placements need the document area's final size: once the frame
    // is on the screen and the project's menu bar has been laid out.
    layoutPending = true;
    if (isVisible()) {
        QTimer::singleShot(0, this, [this] {
            if (layoutPending) PlaceWindows();
        });
    }
}

void CMainFrame::PlaceWindows() {
    layoutPending = false;
    const Project& project = TheProject();
    const WindowLayout& layout = project.windowLayout;
    const std::vector<CModelWindow*> windows = ModelWindows();
    const size_t wanted =
        project.HasModel()
            ? std::max<size_t>(1, std::min(layout.modelWindows.size(), kMaxRestoredModelWindows))
            : 0;
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize area = mdi->viewport()->size();

    // Texture windows: those opened while the project was read wait hidden;
    // the ones the file records take their place, zoom and origin (and stay
    // hidden when they were), the others wait for the layers panel to show
    // them.
    const std::vector<TextureWindowState> records =
        UsableTextureWindows(layout.textureWindows, project.NumLayers(),
                             [this](uint32_t layer) { return TextureWindowFor(layer) != nullptr; });
    for (CTextureWindow* window : TextureWindows()) {
        const auto record =
            std::find_if(records.begin(), records.end(), [window](const TextureWindowState& r) {
                return static_cast<uint32_t>(r.layer) == window->Layer();
            });
        if (record == records.end()) continue;
        Place(window, record->placement, area, true);
        window->setProperty("sized", true);  // not resized when the panel first shows it
        TextureViewport& vp = window->Viewport();
        int32_t minNum = 1, minDen = 1;
        TextureViewport::ZoomFraction(vp.minZoom, minNum, minDen);
        const int32_t exponent = StoredZoomExponent(
            record->zoomNumerator, record->zoomDenominator,
            layerpanel::ZoomExponent(static_cast<uint32_t>(minNum), static_cast<uint32_t>(minDen)));
        uint32_t num = 1, den = 1;
        layerpanel::ZoomFromSpin(exponent, num, den);
        // The origin is clamped to the client size the placement gave.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        if (QLayout* frameLayout = QMainWindow::layout()) frameLayout->activate();
        vp.SetZoom(static_cast<int32_t>(num), static_cast<int32_t>(den), nullptr);
        int32_t x = record->scrollX, y = record->scrollY;
        ClampScrollOrigin(x, y, vp.DisplayWidth(), vp.DisplayHeight(), vp.width, vp.height);
        vp.SetScrollOrigin(x, y, true);
    }

    for (size_t i = 0; i < windows.size() && i < layout.modelWindows.size() && i < wanted; ++i)
        Place(windows[i], layout.modelWindows[i].placement, area, false);

    // The layers panel, when the file has its rectangle.
    if (HasStoredPanelRect(layout.panelRect)) {
        const PlacementRect stored{std::min(layout.panelRect[0], layout.panelRect[2]),
                                   std::min(layout.panelRect[1], layout.panelRect[3]),
                                   std::max(layout.panelRect[0], layout.panelRect[2]),
                                   std::max(layout.panelRect[1], layout.panelRect[3])};
        if (layout.panelStateFlag == kPanelDockedLeft || layout.panelStateFlag == kPanelDockedRight) {
            layersDock->setFloating(false);
            addDockWidget(
                layout.panelStateFlag == kPanelDockedLeft ? Qt::LeftDockWidgetArea : Qt::RightDockWidgetArea,
                layersDock);
        } else {
            layersDock->setFloating(true);
            // The panel keeps its own width; the stored height and place are
            // fitted to the screen.
            const QSize extra = layersDock->frameGeometry().size() - layersDock->size();
            const QPoint global = mdi->viewport()->mapToGlobal(QPoint(stored.left, stored.top));
            const int64_t height = std::max<int64_t>(int64_t(stored.bottom) - stored.top, 0);
            const QRect wantedFrame(global, QSize(layersDock->frameGeometry().width(),
                                                  static_cast<int>(std::min<int64_t>(height, 1 << 20))));
            const QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
            const QRect work = s != nullptr ? s->availableGeometry() : QRect(0, 0, 1024, 768);
            const int minHeight = layersDock->minimumSizeHint().height() + extra.height();
            const PlacementRect fitted =
                FitChildWindowRect(ToPlacementRect(wantedFrame.translated(-work.topLeft())), work.width(),
                                   work.height(), wantedFrame.width(), minHeight);
            const QRect frame = FromPlacementRect(fitted).translated(work.topLeft());
            layersDock->move(frame.topLeft());
            layersDock->resize(frame.width() - extra.width(), frame.height() - extra.height());
            floatingPanelHeight = layersDock->height();
        }
        layersPlaced = true;
    }

    // The active window, maximised when it was: the first model window. It
    // takes the focus too, which the frame hands back to it when the frame
    // is activated (a texture window holding it would become active then).
    if (!windows.empty()) {
        mdi->setActiveSubWindow(windows.front());
        windows.front()->View()->DisplayWidget()->setFocus(Qt::OtherFocusReason);
        if (layout.maximised != 0) windows.front()->showMaximized();
    }
}
