/*
 * Paints the button as a patch of its colour and lets a click choose a new one. SetColor is the
 * common way in for code and dialog, and emits ColorChanged for a real change, while Notified
 * reports the dialog's OK alone.
 */
#include "app/ColorSwatchButton.h"

#include <QColorDialog>
#include <QPainter>
#include <QStyleOptionButton>

ColorSwatchButton::ColorSwatchButton(QWidget* parent) : QPushButton(parent) {
    setMinimumSize(48, 24);
    connect(this, &QPushButton::clicked, this, &ColorSwatchButton::Choose);
}

void ColorSwatchButton::SetColor(const QColor& value) {
    if (value == color) return;
    color = value;
    update();
    emit ColorChanged(color);
}

void ColorSwatchButton::GetRGB(uint8_t rgb[3]) const {
    rgb[0] = static_cast<uint8_t>(color.red());
    rgb[1] = static_cast<uint8_t>(color.green());
    rgb[2] = static_cast<uint8_t>(color.blue());
}

void ColorSwatchButton::SetRGB(const uint8_t rgb[3]) {
    SetColor(QColor(rgb[0], rgb[1], rgb[2]));
}

void ColorSwatchButton::Choose() {
    const QColor chosen = QColorDialog::getColor(color, this, QString(), QColorDialog::DontUseNativeDialog);
    // Cancel returns an invalid colour, which leaves the swatch as it is.
    if (!chosen.isValid()) return;
    SetColor(chosen);
    // Sent even when the same colour was picked, where SetColor stays silent; otherwise it follows
    // ColorChanged.
    emit Notified(kSwatchNotifyCode, controlId);
}

void ColorSwatchButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect face = rect();
    painter.fillRect(face, isEnabled() ? color : palette().color(QPalette::Disabled, QPalette::Button));
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(face.adjusted(0, 0, -1, -1));
    if (hasFocus()) {
        // A dotted rectangle that shows on light and dark colours alike.
        QPen dots(color.lightness() < 128 ? Qt::white : Qt::black, 1, Qt::DotLine);
        painter.setPen(dots);
        painter.drawRect(face.adjusted(3, 3, -4, -4));
    }
}
