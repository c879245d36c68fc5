#pragma once

// A horizontal slider whose track is a colour gradient, with a triangular
// thumb under it: the level and opacity controls of the brush options bar.
// The arithmetic (range, steps, rounding, thumb placement, gradient
// columns, pointer mapping) is SliderModel's; this widget draws it and
// turns mouse and keys into positions and scroll notifications.
//
// Geometry: the track is the client rectangle inset by 7 pixels left and
// right and 1 top and bottom; the gradient bar is the track less 8 pixels at
// the bottom, framed in the dark-shadow colour; the thumb is the triangle
// (x - 5, bottom - 6, x + 6, bottom) pointing up, filled with the highlight
// colour while the control has the focus.

#include <QColor>
#include <QImage>
#include <QWidget>

#include "tools/BrushOptions.h"

class QLineEdit;

class CGradientSliderCtrl : public QWidget {
    Q_OBJECT
  public:
    explicit CGradientSliderCtrl(QWidget* parent = nullptr);

    void SetRange(int32_t minimum, int32_t maximum, bool redraw);
    int32_t SetLineSize(int32_t step);
    int32_t SetPageSize(int32_t step);
    // Clamped; repaints the old and the new thumb when it moved.
    void SetPos(int32_t position);
    int32_t GetPos() const { return model.position; }
    const SliderModel& Model() const { return model; }
    // Dropping the cached gradient; repaints when asked.
    void SetStartColor(const QColor& color, bool redraw);
    void SetEndColor(const QColor& color, bool redraw);
    QColor StartColor() const { return startColor; }
    QColor EndColor() const { return endColor; }

    // Writes the percent text into the field (ignoring the field's change
    // notification meanwhile); reads it back: false when refused.
    void WritePercentText(QLineEdit* field);
    bool ReadPercentText(QLineEdit* field);
    // True while the control writes its own percent text.
    bool WritingText() const { return writingText; }

    // The track: the client rectangle inset 7 left and right, 1 top and bottom.
    QRect TrackRect() const;
    QRect ThumbRect() const;

    QSize sizeHint() const override;

  signals:
    // A horizontal-scroll notification to the parent.
    void Scrolled(SliderScroll kind, int32_t position);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    void SetFromPointer(int x);
    const QImage& Gradient(int width, int height);

    SliderModel model;
    QColor startColor = Qt::black;
    QColor endColor = Qt::white;
    QImage gradient;  // cached, rebuilt when missing
    bool captured = false;
    bool writingText = false;
};
