/*
 * Keeps one colour, paints it over a normal push button and opens the colour dialog on a click.
 * User choices and SetRGB both go through SetColor, the one place that repaints and emits
 * ColorChanged.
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
    // Setting the same colour again emits nothing, so two buttons that follow each other do not
    // signal endlessly.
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
    // A cancelled dialog returns an invalid colour, which leaves the old one.
    if (chosen.isValid()) SetColor(chosen);
}

void ColorSwatchButton::paintEvent(QPaintEvent* e) {
    QPushButton::paintEvent(e);
    QPainter painter(this);
    const QRect swatch = rect().adjusted(6, 5, -6, -5);
    painter.fillRect(swatch, color);
    painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : palette().color(QPalette::Mid));
    // A one-pixel outline reaches one pixel past its rectangle, so it is shrunk to stay on the
    // swatch.
    painter.drawRect(swatch.adjusted(0, 0, -1, -1));
}
