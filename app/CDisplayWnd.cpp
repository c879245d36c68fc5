/*
 * Connects a Qt widget to a viewport's tool router. As the widget's event filter it turns mouse
 * and focus events into router calls; as the viewport's host it carries requests the other way,
 * such as repaints, cursors, titles, modifier polling and the rubber band. CreateViewport() and
 * DestroyViewport() bracket the router's life through the created flag. The widget and the
 * viewport are borrowed and must outlive this object, whose destructor uses both.
 */
#include "app/CDisplayWnd.h"

#include <QCursor>
#include <QEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRubberBand>
#include <QWidget>

#include "app/QtKeyState.h"
#include "app/ToolCursors.h"
#include "tools/Tool.h"

namespace {

uint16_t EventModifiers(const QMouseEvent* e) {
    uint16_t mods = 0;
    if (e->modifiers().testFlag(Qt::ShiftModifier)) mods |= ModShift;
    if (e->modifiers().testFlag(Qt::ControlModifier)) mods |= ModCtrl;
    return mods;
}

// Returns false for other buttons, such as back and forward, and leaves out untouched.
bool ButtonOf(Qt::MouseButton b, MouseButton& out) {
    switch (b) {
        case Qt::LeftButton:
            out = MouseButton::kLeft;
            return true;
        case Qt::MiddleButton:
            out = MouseButton::kMiddle;
            return true;
        case Qt::RightButton:
            out = MouseButton::kRight;
            return true;
        default:
            return false;
    }
}

Point2i PointOf(const QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    return Point2i(p.x(), p.y());
}

// Saturates instead of wrapping: 70000 becomes 65535, where a bare cast would give 4464.
uint16_t Clamp16(int v) {
    return static_cast<uint16_t>(std::clamp(v, 0, 65535));
}

}  // namespace

// A key source passed in stays the caller's; without one, ownKeys holds a QtKeyStateSource. The
// router's initialiser reads ownKeys, so ownKeys must be declared ahead of router in the class.
CDisplayWnd::CDisplayWnd(QWidget* w, Viewport* v, bool temporaryTools, KeyStateSource* keys)
    : widget(w),
      viewport(v),
      ownKeys(keys == nullptr ? new QtKeyStateSource : nullptr),
      router(v, *this, keys != nullptr ? keys : ownKeys.get(), temporaryTools) {
    viewport->host = this;
    pollTimer.setInterval(kModifierPollIntervalMs);
    pollTimer.setObjectName(QStringLiteral("modifierPoll%1").arg(kModifierPollTimerId));
    QObject::connect(&pollTimer, &QTimer::timeout, this, [this] { router.PollTick(); });
    // Without tracking, Qt sends moves only while a button is down, and the router would miss
    // plain hovering.
    widget->setMouseTracking(true);
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(this);
}

CDisplayWnd::~CDisplayWnd() {
    widget->removeEventFilter(this);
    DestroyViewport();
    // Another host may have been attached to the viewport since, and that one must stay.
    if (viewport->host == this) viewport->host = nullptr;
}

bool CDisplayWnd::CreateViewport() {
    // A failed creation leaves the flag false, so a later call tries again; after a success
    // further calls do nothing.
    if (!created) created = router.Create(Clamp16(widget->width()), Clamp16(widget->height()));
    return created;
}

void CDisplayWnd::DestroyViewport() {
    pollTimer.stop();
    if (!created) return;
    router.Destroy();
    created = false;
}

void CDisplayWnd::InvalidateHost() {
    // The repaint erases the band, as it would erase an inverted rectangle.
    if (band.Clear()) ShowBand();
    widget->update();
}

void CDisplayWnd::InvalidateHostRect(const Point2i& topLeft, const Point2i& size) {
    widget->update(QRect(topLeft.x, topLeft.y, size.x, size.y));
}

// A rubber band notice carries a pointer to its rectangle in the integer argument and counts as
// handled even when that is null. Other codes go to onNotify, or return false when none is set.
bool CDisplayWnd::HandleNotify(uint32_t code, uintptr_t argument) {
    if (code == kNotifyRubberBand) {
        if (argument != 0 && band.Toggle(*reinterpret_cast<const RubberBandRect*>(argument))) ShowBand();
        return true;
    }
    return onNotify ? onNotify(code, argument) : false;
}

void CDisplayWnd::ShowBand() {
    if (!band.visible) {
        if (bandWidget != nullptr) bandWidget->hide();
        return;
    }
    if (bandWidget == nullptr) {
        bandWidget = new QRubberBand(QRubberBand::Rectangle, widget);
        // Lets mouse events through to the widget below; otherwise a band under the cursor could
        // take them.
        bandWidget->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        bandWidget->setObjectName(QStringLiteral("rubberBand"));
    }
    const RubberBandRect& r = band.shown;
    // Right and bottom are exclusive: 10 to 30 is 20 wide. Building the QRect from two corner
    // points would make it 21.
    bandWidget->setGeometry(QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top)));
    bandWidget->show();
}

void CDisplayWnd::SetHostTitle(const char* title) {
    if (onTitle) onTitle(title);
}

void CDisplayWnd::StartModifierPoll() {
    // Starting an active timer again would restart its interval, so frequent calls could keep
    // putting off the tick.
    if (!pollTimer.isActive()) pollTimer.start();
}

void CDisplayWnd::StopModifierPoll() {
    pollTimer.stop();
}

bool CDisplayWnd::IsInActiveWindow() {
    return widget->isActiveWindow();
}

// The point is filled in even when the cursor is outside, so it may be negative: -5 is five pixels
// left of the widget.
bool CDisplayWnd::CursorInClient(Point2i& point) {
    const QPoint p = widget->mapFromGlobal(QCursor::pos());
    point = Point2i(p.x(), p.y());
    return widget->rect().contains(p);
}

void CDisplayWnd::ShowCursor(uint16_t id) {
    QCursor cursor;
    // An ID without a cursor leaves the present one in place.
    if (ToolCursorFor(id, cursor)) widget->setCursor(cursor);
}

bool CDisplayWnd::eventFilter(QObject* watched, QEvent* event) {
    if (watched != widget) return false;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt reports the second press of a double click as this event in place of a press, so both
        // must reach ButtonDown() to pair with the releases.
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            MouseButton b;
            if (ButtonOf(e->button(), b)) {
                if (!widget->hasFocus()) widget->setFocus(Qt::MouseFocusReason);
                router.ButtonDown(b, PointOf(e), EventModifiers(e));
            }
            // Mouse events end here, even for buttons that are not mapped; the widget's own
            // handlers do not see them.
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            router.Move(PointOf(e), EventModifiers(e));
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            MouseButton b;
            if (ButtonOf(e->button(), b)) router.ButtonUp(b, PointOf(e), EventModifiers(e));
            return true;
        }
        case QEvent::FocusIn:
            router.FocusChanged(true);
            break;
        case QEvent::FocusOut:
            // A popup or another window took the focus: the drag ends.
            if (router.dragging) router.CaptureLost();
            router.FocusChanged(false);
            break;
        case QEvent::WindowDeactivate:
        case QEvent::Hide:
            // A hidden or inactive window may not get the button release, so an open drag is ended
            // here.
            if (router.dragging) router.CaptureLost();
            break;
        default:
            break;
    }
    // Focus, hide and other events still go on to the widget.
    return false;
}
