/*
 * Draws a patch job as a scaled picture of its output image and turns left clicks into a patch
 * selection. The job is borrowed by pointer, so the caller must keep it alive while it is set.
 * Painting and hit testing both start from OutputRect, which is computed anew from the widget's
 * size, so a click is measured against the same rectangle as the drawing. The setters store a
 * value and schedule a repaint; only a click also calls selectionChanged.
 */
#include "app/CPatchView.h"

#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <vector>

#include "project/LayerInfo.h"
#include "project/Project.h"
#include "render/Patchwork.h"

namespace {

// Beyond this many faces only every n-th is drawn: the view shows where the
// faces go, and a million outlines would only make it slow.
constexpr uint32_t kMaxDrawnFaces = 150000;

}  // namespace

CPatchView::CPatchView(QWidget* parent) : QWidget(parent) {
    setMinimumSize(200, 200);
    setFocusPolicy(Qt::StrongFocus);
}

void CPatchView::SetJob(const PatchworkJob* newJob) {
    job = newJob;
    update();
}

void CPatchView::SetShowMeshes(bool show) {
    showMeshes = show;
    update();
}

void CPatchView::SetMeshColor(const QColor& color) {
    meshColor = color;
    update();
}

void CPatchView::SetSelected(int32_t patch) {
    selected = patch;
    update();
}

QRectF CPatchView::OutputRect() const {
    // A missing job or a zero size counts as 1, so the divisions below stay defined and an empty
    // view shows a square.
    const double w = job != nullptr && job->width > 0 ? job->width : 1.0;
    const double h = job != nullptr && job->height > 0 ? job->height : 1.0;
    const QRectF area = QRectF(rect()).adjusted(8, 8, -8, -8);
    // The smaller scale lets both sides fit. A 1000 x 500 job in a 416 x 416 widget has a 400 x
    // 400 area, scale 0.4 and a 400 x 200 rectangle whose top is at 108.
    const double scale = std::min(area.width() / w, area.height() / h);
    const QSizeF size(w * scale, h * scale);
    return QRectF(area.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

QPointF CPatchView::ToWidget(float x, float y) const {
    const QRectF r = OutputRect();
    // Output y grows upward and widget y downward, so y = 0 is the bottom edge.
    return QPointF(r.left() + x * r.width(), r.bottom() - y * r.height());
}

void CPatchView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    const QRectF out = OutputRect();
    QColor background(0, 0, 0);
    if (job != nullptr)
        background = QColor::fromRgbF(job->backgroundColor.x, job->backgroundColor.y, job->backgroundColor.z);
    painter.fillRect(out, background);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    painter.drawRect(out.adjusted(-0.5, -0.5, 0.5, 0.5));
    if (job == nullptr) return;

    Project& project = TheProject();
    const QColor highlight = palette().color(QPalette::Highlight);
    for (size_t i = 0; i < job->patches.size(); ++i) {
        const Patch& p = job->patches[i];
        if (p.excluded || !p.placed) continue;
        // Because y is flipped, minX with maxY is the top left corner on screen.
        const QRectF cell(ToWidget(p.cell.minX, p.cell.maxY), ToWidget(p.cell.maxX, p.cell.minY));
        // Skipped patches still count in i, so selected is an index of the whole patch table.
        const bool isSelected = static_cast<int32_t>(i) == selected;
        QColor fill = isSelected ? highlight : QColor(128, 128, 128);
        fill.setAlpha(isSelected ? 150 : 90);
        painter.fillRect(cell, fill);
        painter.setPen(QPen(isSelected ? highlight.lighter(150) : QColor(200, 200, 200), isSelected ? 2 : 1));
        painter.drawRect(cell);
        const LayerInfo* info = project.FindLayerInfo(p.layer);
        if (info != nullptr && cell.width() > 24 && cell.height() > 14) {
            painter.setPen(Qt::white);
            painter.drawText(cell.adjusted(3, 2, -3, -2), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                             QString::fromUtf8(info->name.CStr()));
        }
    }

    if (showMeshes && job->newUVs) {
        const UVMesh& uvs = *job->newUVs;
        const uint32_t contributed = job->newFaces.NumberSet();
        // Division rounded up: 150000 faces give step 1, 400000 give step 3 and about 133334 drawn
        // faces.
        const uint32_t step = std::max<uint32_t>(1, (contributed + kMaxDrawnFaces - 1) / kMaxDrawnFaces);
        std::vector<QLineF> lines;
        lines.reserve(std::min(contributed, kMaxDrawnFaces) * 3 + 3);
        uint32_t seen = 0;
        for (uint32_t f = 0; f < uvs.numTFaces && f < job->newFaces.GetSize(); ++f) {
            // The order of the tests matters: seen advances only for faces that are set, so the
            // thinning is even over those and not over the whole mesh.
            if (!job->newFaces[f] || (seen++ % step) != 0) continue;
            const TriFace& t = uvs.tFaces[f];
            QPointF c[3];
            for (int k = 0; k < 3; ++k) c[k] = ToWidget(uvs.tVerts[t.v[k]].x, uvs.tVerts[t.v[k]].y);
            lines.emplace_back(c[0], c[1]);
            lines.emplace_back(c[1], c[2]);
            lines.emplace_back(c[2], c[0]);
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(meshColor, 0));
        painter.drawLines(lines.data(), static_cast<int>(lines.size()));
    }
}

void CPatchView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    // A click outside the cells keeps -1 and so clears the selection.
    int32_t hit = -1;
    const QRectF out = OutputRect();
    if (job != nullptr && out.width() > 0 && out.height() > 0) {
        const QPointF p = event->position();
        // The inverse of ToWidget, which is why the rectangle must have a size above zero.
        const float x = static_cast<float>((p.x() - out.left()) / out.width());
        const float y = static_cast<float>((out.bottom() - p.y()) / out.height());
        hit = PatchAtPoint(*job, x, y);
    }
    if (hit != selected) {
        // Stored before the callback, so a listener that calls Selected gets the new index.
        SetSelected(hit);
        if (selectionChanged) selectionChanged(hit);
    }
}
