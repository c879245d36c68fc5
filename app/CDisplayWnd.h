#pragma once

// The display window of a model or texture window as Qt sees it: a thin
// adapter that feeds the widget's mouse, focus and visibility events and a
// 100 ms modifier poll into the window's InputRouter, and answers the
// viewport's invalidations, notifications and title through the widget.
//
// The capture is lost (the drag cancelled) when the window is deactivated,
// a popup or another window takes the focus, or the widget is hidden while
// a drag is in progress.
//
// Notification 3 (the rubber band) is handled here for both kinds of
// window: the rectangle shows as a QRubberBand over the display, with its
// corners sorted; an empty one shows nothing. The band cannot be drawn by
// inverting pixels (an OpenGL widget has no such drawing), so the
// inversion's rules are kept by RubberBandState instead: the same rectangle
// sent twice erases it, and a repaint asked for by the viewport erases it.
//
// Not a widget itself: the model display (an OpenGL widget) and the texture
// display (a plain widget) each own one and hand it their widget.

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

#include "project/Viewport.h"
#include "tools/InputRouter.h"
#include "tools/RubberBand.h"

class QRubberBand;
class QWidget;

class CDisplayWnd : public QObject, public ViewportHost, public InputPlatform {
  public:
    // keys null: the live keyboard (QtKeyStateSource).
    CDisplayWnd(QWidget* widget, Viewport* viewport, bool temporaryTools, KeyStateSource* keys = nullptr);
    ~CDisplayWnd() override;

    // Registers and creates the viewport with the widget's size; false when
    // its Create failed (the window must not be shown then).
    bool CreateViewport();
    // Cancels a drag, stops the poll and removes the viewport.
    void DestroyViewport();
    bool IsCreated() const { return created; }

    InputRouter& Router() { return router; }
    Viewport* GetViewport() const { return viewport; }
    QWidget* Widget() const { return widget; }

    // Notifications the viewport leaves to its window (the form's
    // OnViewportNotify) and the title it asks for.
    std::function<bool(uint32_t code, uintptr_t argument)> onNotify;
    std::function<void(const char* title)> onTitle;

    // ViewportHost.
    void InvalidateHost() override;
    void InvalidateHostRect(const Point2i& topLeft, const Point2i& size) override;
    bool HandleNotify(uint32_t code, uintptr_t argument) override;
    void SetHostTitle(const char* title) override;

    // InputPlatform.
    void StartModifierPoll() override;
    void StopModifierPoll() override;
    bool IsInActiveWindow() override;
    bool CursorInClient(Point2i& point) override;
    void ShowCursor(uint16_t id) override;

    // The poll's timer (for tests).
    const QTimer& PollTimer() const { return pollTimer; }
    // The rubber band as shown (for tests); the widget is null until the
    // first band was drawn.
    const RubberBandState& RubberBand() const { return band; }
    QRubberBand* RubberBandWidget() const { return bandWidget; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget* widget;
    Viewport* viewport;
    std::unique_ptr<KeyStateSource> ownKeys;
    InputRouter router;
    QTimer pollTimer;
    bool created = false;
    RubberBandState band;
    QRubberBand* bandWidget = nullptr;  // a child of widget

    void ShowBand();
};
