#pragma once

// The layout view of "Patchwork Layout": the output image as a rectangle of
// its own proportions, every head patch's cell in it with its layer's name,
// the selected cell highlighted, and, when asked, the faces of the model as
// they are laid out into the cells. A click selects the cell under it (or
// none).

#include <QColor>
#include <QWidget>
#include <functional>

struct PatchworkJob;

class CPatchView : public QWidget {
  public:
    explicit CPatchView(QWidget* parent = nullptr);

    // The job to show (not owned; null shows an empty output).
    void SetJob(const PatchworkJob* job);
    void SetShowMeshes(bool show);
    void SetMeshColor(const QColor& color);
    bool ShowMeshes() const { return showMeshes; }
    QColor MeshColor() const { return meshColor; }

    // The selected patch (an index of the job's patch table), -1 for none.
    int32_t Selected() const { return selected; }
    void SetSelected(int32_t patch);
    // Told when a click changes the selection.
    std::function<void(int32_t)> selectionChanged;

    // Where the output image lies in the widget.
    QRectF OutputRect() const;
    // The widget point of an output point (0..1, y up).
    QPointF ToWidget(float x, float y) const;

    QSize sizeHint() const override { return QSize(360, 360); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    const PatchworkJob* job = nullptr;
    bool showMeshes = false;
    QColor meshColor = QColor(255, 255, 255);
    int32_t selected = -1;
};
