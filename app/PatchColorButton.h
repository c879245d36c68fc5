#pragma once

// A push button showing a colour swatch beside its label; a click opens the
// colour dialog and a confirmed choice becomes the button's colour. Kept
// minimal for the patchwork dialogs.

#include <QColor>
#include <QPushButton>
#include <functional>

class PatchColorButton : public QPushButton {
  public:
    explicit PatchColorButton(const QString& text, QWidget* parent = nullptr);

    QColor Color() const { return color; }
    void SetColor(const QColor& c);
    // From and to the 8-bit triples the requests hold.
    void SetBytes(const uint8_t rgb[3]) { SetColor(QColor(rgb[0], rgb[1], rgb[2])); }
    void GetBytes(uint8_t rgb[3]) const;

    // Told after the user chose a new colour.
    std::function<void(const QColor&)> changed;

  private:
    void Choose();
    QColor color;
};
