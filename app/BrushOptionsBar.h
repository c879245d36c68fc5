#pragma once

// The brush options bar ("Alpha Brush Options"): the brush preview, the
// size field with its accelerating spin (1-99), the level and opacity
// gradient sliders with their percent fields, "Live 3D Update" and
// "Spacing:" with its percent field. Every handler writes the live
// preferences (tools/BrushOptions.h holds the arithmetic), so a change
// takes effect on the next stroke and is saved at exit.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QSpinBox>
#include <QWidget>

#include "tools/BrushOptions.h"

class CGradientSliderCtrl;
class QCheckBox;
class QLineEdit;

// Control IDs of the bar's template.
enum : uint16_t {
    kBrushPreviewId = 1168,
    kBrushSpinId = 1170,
    kBrushLevelSliderId = 1171,
    kBrushOpacitySliderId = 1172,
    kBrushLevelFieldId = 1173,
    kBrushOpacityFieldId = 1174,
    kBrushSizeFieldId = 1175,
    kBrushSpacingFieldId = 1177,
    kBrushUpdate3DId = 34816,
    kBrushSpacingCheckId = 34817,
    kBrushBarTitleId = 2058,
};

// The size spin: the arrows (held, or their keys repeating) step faster the
// longer they are held.
class BrushSizeSpin : public QSpinBox {
    Q_OBJECT
  public:
    explicit BrushSizeSpin(QWidget* parent = nullptr);
    void stepBy(int steps) override;
    // How long the arrow has been held, in seconds (for tests).
    void SetHeldClock(double (*clock)()) { heldClock = clock; }

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

  private:
    double HeldSeconds() const;
    QElapsedTimer held;
    double (*heldClock)() = nullptr;
};

// The preview: the brush's weights as grey on black, centred.
class BrushPreview : public QAbstractButton {
    Q_OBJECT
  public:
    explicit BrushPreview(QWidget* parent = nullptr);
    // Drops the bitmap; the next paint makes it for the size.
    void SetBrushSize(int32_t width, int32_t height);
    // The bitmap as painted (made when missing).
    const QImage& Bitmap();
    // How many times the bitmap was made (for tests).
    int BitmapsMade() const { return made; }
    QSize sizeHint() const override { return QSize(44, 44); }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int32_t width = 16, height = 16;
    QImage bitmap;
    int made = 0;
};

class BrushOptionsBar : public QWidget {
    Q_OBJECT
  public:
    explicit BrushOptionsBar(QWidget* parent = nullptr);
    ~BrushOptionsBar() override;

    // The bar of the running program, or null.
    static BrushOptionsBar* Instance();

    // The dialog initialisation: every control from the live preferences.
    void InitFromPreferences();

    CGradientSliderCtrl* LevelSlider() const { return level; }
    CGradientSliderCtrl* OpacitySlider() const { return opacity; }
    QLineEdit* LevelField() const { return levelField; }
    QLineEdit* OpacityField() const { return opacityField; }
    BrushSizeSpin* SizeSpin() const { return size; }
    QCheckBox* Update3DBox() const { return update3D; }
    QCheckBox* SpacingBox() const { return spacing; }
    QLineEdit* SpacingField() const { return spacingField; }
    BrushPreview* Preview() const { return preview; }

  protected:
    void changeEvent(QEvent* event) override;

  private:
    void LevelMoved();
    void OpacityMoved();
    void FieldEdited(CGradientSliderCtrl* slider, QLineEdit* field);
    void SizeChanged(int value);

    BrushPreview* preview = nullptr;
    BrushSizeSpin* size = nullptr;
    CGradientSliderCtrl* level = nullptr;
    QLineEdit* levelField = nullptr;
    CGradientSliderCtrl* opacity = nullptr;
    QLineEdit* opacityField = nullptr;
    QCheckBox* update3D = nullptr;
    QCheckBox* spacing = nullptr;
    QLineEdit* spacingField = nullptr;
    int32_t lastSize[2] = {16, 16};
};
