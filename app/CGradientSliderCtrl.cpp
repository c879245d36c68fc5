/*
 * Draws the gradient slider and turns pointer and key input into positions. Range, steps and
 * position live in the SliderModel, and painting and pointer mapping both start from TrackRect, so
 * what is drawn and what is hit agree. Presses, drags and keys go through SetPos, which repaints
 * the thumb, and then emit Scrolled; SetPos and ReadPercentText called from outside move the thumb
 * without a signal. The gradient image is cached between paints.
 */
#include "app/CGradientSliderCtrl.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>

// Strong focus lets both Tab and a click give the control the keyboard. Qt does not clear an
// opaque widget first, so paintEvent has to cover every pixel.
CGradientSliderCtrl::CGradientSliderCtrl(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

QSize CGradientSliderCtrl::sizeHint() const {
    return QSize(140, 22);
}

void CGradientSliderCtrl::SetRange(int32_t minimum, int32_t maximum, bool redraw) {
    model.SetRange(minimum, maximum);
    if (redraw) update();
}

int32_t CGradientSliderCtrl::SetLineSize(int32_t step) {
    return model.SetLineStep(step);
}

int32_t CGradientSliderCtrl::SetPageSize(int32_t step) {
    return model.SetPageStep(step);
}

void CGradientSliderCtrl::SetPos(int32_t position) {
    // Taken before the model moves; afterwards the old thumb's place is lost and its image would
    // stay on screen.
    const QRect before = ThumbRect();
    if (!model.SetPos(position)) return;
    update(before.adjusted(-1, -1, 1, 1));
    update(ThumbRect().adjusted(-1, -1, 1, 1));
}

void CGradientSliderCtrl::SetStartColor(const QColor& color, bool redraw) {
    startColor = color;
    // A null image makes the next Gradient call rebuild; its size check alone would not notice a
    // new colour.
    gradient = QImage();
    if (redraw) update();
}

void CGradientSliderCtrl::SetEndColor(const QColor& color, bool redraw) {
    endColor = color;
    gradient = QImage();
    if (redraw) update();
}

void CGradientSliderCtrl::WritePercentText(QLineEdit* field) {
    if (field == nullptr) return;
    // setText emits textChanged before it returns, so a slot on the field can ask WritingText and
    // skip this change.
    writingText = true;
    field->setText(QString::fromStdString(model.PercentText()));
    writingText = false;
}

bool CGradientSliderCtrl::ReadPercentText(QLineEdit* field) {
    if (field == nullptr) return false;
    const int32_t before = model.position;
    const bool accepted = model.ReadPercentText(field->text().toStdString());
    if (model.position != before) {
        // Repaint as SetPos would.
        const int32_t now = model.position;
        // The model has already moved, so the old position is put back for a moment: SetPos then
        // sees a change and knows which thumb to erase.
        model.position = before;
        SetPos(now);
    }
    return accepted;
}

QRect CGradientSliderCtrl::TrackRect() const {
    return rect().adjusted(7, 1, -7, -1);
}

QRect CGradientSliderCtrl::ThumbRect() const {
    const QRect track = TrackRect();
    const int x = model.ThumbX(track.left(), track.width());
    const int bottom = track.top() + track.height();  // outside, as the rectangle's end
    // Both corners lie inside a QRect, so the thumb is 11 by 6 pixels. At the hinted size of 140
    // by 22 the track is 126 by 20 from (7, 1), bottom is 21 and the thumb takes rows 15 to 20.
    return QRect(QPoint(x - 5, bottom - 6), QPoint(x + 5, bottom - 1));
}

const QImage& CGradientSliderCtrl::Gradient(int width, int height) {
    if (gradient.isNull() || gradient.width() != width || gradient.height() != height) {
        // At least 1 by 1, since a QImage without width or height is null.
        gradient = QImage(std::max(width, 1), std::max(height, 1), QImage::Format_RGB888);
        const int n = gradient.width();
        for (int i = 0; i < n; ++i) {
            const QColor c(GradientChannel(startColor.red(), endColor.red(), i, n),
                           GradientChannel(startColor.green(), endColor.green(), i, n),
                           GradientChannel(startColor.blue(), endColor.blue(), i, n));
            for (int y = 0; y < gradient.height(); ++y) gradient.setPixelColor(i, y, c);
        }
    }
    return gradient;
}

void CGradientSliderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Button));
    const QRect track = TrackRect();
    // The gradient bar: the track less 8 pixels at the bottom, framed.
    const QRect bar(track.left(), track.top(), track.width(), std::max(track.height() - 8, 2));
    p.setPen(palette().color(QPalette::Shadow));
    // drawRect with a one-pixel pen reaches one pixel past the given size, hence the -1. The image
    // fills what the frame leaves: 124 by 10 in a bar of 126 by 12.
    p.drawRect(bar.adjusted(0, 0, -1, -1));
    const QRect inside = bar.adjusted(1, 1, -1, -1);
    if (inside.width() > 0 && inside.height() > 0)
        p.drawImage(inside.topLeft(), Gradient(inside.width(), inside.height()));
    // The thumb: a triangle pointing up, apex at the middle of its top edge.
    const QRect t = ThumbRect();
    const QPolygon triangle(
        {QPoint(t.left() + 5, t.top()), QPoint(t.right(), t.bottom()), QPoint(t.left(), t.bottom())});
    p.setBrush(hasFocus() ? palette().color(QPalette::Highlight) : palette().color(QPalette::Button));
    p.setPen(palette().color(QPalette::Shadow));
    p.drawPolygon(triangle);
}

void CGradientSliderCtrl::resizeEvent(QResizeEvent* event) {
    // Rebuilt at the new size on the next paint (not when minimised).
    if (!isMinimized()) gradient = QImage();
    QWidget::resizeEvent(event);
}

void CGradientSliderCtrl::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void CGradientSliderCtrl::SetFromPointer(int x) {
    const QRect track = TrackRect();
    const int32_t p = model.PositionAt(x, track.left(), track.width());
    // Moves that stay within the same position send no notification.
    if (p == model.position) return;
    SetPos(p);
    emit Scrolled(SliderScroll::kThumbTrack, model.position);
}

void CGradientSliderCtrl::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    setFocus(Qt::MouseFocusReason);
    captured = true;
    SetFromPointer(event->position().toPoint().x());
}

void CGradientSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
    if (captured) SetFromPointer(event->position().toPoint().x());
}

void CGradientSliderCtrl::mouseReleaseEvent(QMouseEvent* event) {
    if (!captured || event->button() != Qt::LeftButton) return;
    // The release point counts too, so a last kThumbTrack may precede the two signals below, which
    // come even when nothing moved.
    SetFromPointer(event->position().toPoint().x());
    captured = false;
    emit Scrolled(SliderScroll::kThumbPosition, model.position);
    emit Scrolled(SliderScroll::kEndScroll, model.position);
}

void CGradientSliderCtrl::keyPressEvent(QKeyEvent* event) {
    SliderModel::Key key;
    switch (event->key()) {
        case Qt::Key_PageUp:
            key = SliderModel::Key::kPageUp;
            break;
        case Qt::Key_PageDown:
            key = SliderModel::Key::kPageDown;
            break;
        case Qt::Key_Home:
            key = SliderModel::Key::kHome;
            break;
        case Qt::Key_End:
            key = SliderModel::Key::kEnd;
            break;
        case Qt::Key_Left:
            key = SliderModel::Key::kLeft;
            break;
        case Qt::Key_Up:
            key = SliderModel::Key::kUp;
            break;
        case Qt::Key_Right:
            key = SliderModel::Key::kRight;
            break;
        case Qt::Key_Down:
            key = SliderModel::Key::kDown;
            break;
        default:
            QWidget::keyPressEvent(event);
            return;
    }
    int32_t position = model.position;
    // KeyScroll changes position to where the key leads. Unlike a drag, a key notifies even when
    // the position stays the same.
    const SliderScroll kind = model.KeyScroll(key, position);
    SetPos(position);
    emit Scrolled(kind, model.position);
}

void CGradientSliderCtrl::focusInEvent(QFocusEvent* event) {
    update(ThumbRect().adjusted(-1, -1, 1, 1));
    QWidget::focusInEvent(event);
}

void CGradientSliderCtrl::focusOutEvent(QFocusEvent* event) {
    update(ThumbRect().adjusted(-1, -1, 1, 1));
    QWidget::focusOutEvent(event);
}
