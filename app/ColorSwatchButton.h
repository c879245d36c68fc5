#pragma once

// A push button that shows a colour as a swatch and lets the user pick a new
// one with the colour dialog. Used by the global map dialog and the
// preferences.

#include <QColor>
#include <QPushButton>

class ColorSwatchButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ColorSwatchButton(QWidget* parent = nullptr);

    QColor Color() const { return color; }
    void SetColor(const QColor& value);
    // 8-bit red, green, blue.
    void GetRGB(uint8_t rgb[3]) const;
    void SetRGB(const uint8_t rgb[3]);

  signals:
    void ColorChanged(const QColor& color);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    void Choose();
    QColor color = Qt::black;
};
