/*
 * Draws the current colour as the button's icon and lets a click replace it through the colour
 * dialog.
 */
#include "app/PatchColorButton.h"

#include <QColorDialog>
#include <QPainter>
#include <QPixmap>

PatchColorButton::PatchColorButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
    SetColor(Qt::black);
    connect(this, &QPushButton::clicked, this, [this] { Choose(); });
}

void PatchColorButton::SetColor(const QColor& c) {
    color = c;
    QPixmap swatch(28, 14);
    swatch.fill(color);
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::WindowText));
    // The one-pixel outline reaches one past the given size, so 27 x 13 frames the 28 x 14 swatch.
    painter.drawRect(0, 0, swatch.width() - 1, swatch.height() - 1);
    painter.end();
    setIcon(QIcon(swatch));
    setIconSize(swatch.size());
}

void PatchColorButton::GetBytes(uint8_t rgb[3]) const {
    rgb[0] = static_cast<uint8_t>(color.red());
    rgb[1] = static_cast<uint8_t>(color.green());
    rgb[2] = static_cast<uint8_t>(color.blue());
}

void PatchColorButton::Choose() {
    const QColor chosen = QColorDialog::getColor(color, this, text().remove('&').remove(':'));
    if (!chosen.isValid()) return;
    SetColor(chosen);
    // Only a dialog choice gets here; SetColor and SetBytes stay silent, so a handler may call
    // them without looping.
    if (changed) changed(chosen);
}
