#pragma once

// A button whose face is its colour, framed in the style's dark-shadow
// colour, with a focus rectangle 3 pixels inside the edge while focused. A
// click opens the colour dialog at the current colour; on OK the swatch
// takes the chosen colour and notifies its parent (Notified, code
// kSwatchNotifyCode with the swatch's control ID). Used by the global map,
// patchwork and preferences dialogs.

#include <QColor>
#include <QPushButton>

// The notification a swatch sends its parent after the colour dialog's OK.
constexpr int kSwatchNotifyCode = 0xBEEF;

class ColorSwatchButton : public QPushButton {
    Q_OBJECT
  public:
    explicit ColorSwatchButton(QWidget* parent = nullptr);

    QColor Color() const { return color; }
    void SetColor(const QColor& value);
    // 8-bit red, green, blue.
    void GetRGB(uint8_t rgb[3]) const;
    void SetRGB(const uint8_t rgb[3]);
    // The ID the swatch names in its notification.
    void SetControlId(int id) { controlId = id; }
    int ControlId() const { return controlId; }

  signals:
    void ColorChanged(const QColor& color);
    void Notified(int code, int controlId);

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    void Choose();
    QColor color = Qt::black;
    int controlId = 0;
};
