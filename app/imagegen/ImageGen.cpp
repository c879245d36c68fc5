// Draws the program's images at build time: the program's icon, the tool
// cursors and the tool palette's button strips as PNG files, a Qt resource
// collection listing them, and a header with each cursor's hot spot (for a
// strip: the width and height of one of its images).
//
//   ovimagegen <output folder>
//
// Every image is drawn from a table entry below; each shape is stroked
// twice, wide in white and then thin in black, so that the cursors stay
// visible on dark and light backgrounds alike.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// One square image of size x size pixels. main calls draw on a transparent canvas, saves the
// result, and writes the ID and hot spot to the generated header. The hot spot counts in pixels
// from the top left corner and has to match the point the drawing aims at.
struct ImageSpec {
    const char* file;  // name inside the resource collection
    int id;            // cursor ID (0 for images that are not cursors)
    int size;
    int hotX, hotY;
    Draw draw;
};

// Strokes the path with a white halo under a black line.
void Outline(QPainter& p, const QPainterPath& path, qreal width = 1.5) {
    p.setBrush(Qt::NoBrush);
    // The white stroke goes first, or it would cover the black one. At the default width it is 3.5
    // wide against 1.5, which leaves one pixel of white on either side.
    p.setPen(QPen(Qt::white, width + 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

// A filled shape: black with a white rim.
void Solid(QPainter& p, const QPainterPath& path) {
    // The pen is centred on the outline and painted after the fill, so the rim reaches one pixel
    // outward and takes one pixel off the black inside.
    p.setPen(QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::black);
    p.drawPath(path);
}

// Builds a closed triangle by turning a line of the given length 30 degrees to either side about
// the tip. The two sides enclose 60 degrees, so the triangle is equilateral. The two points must
// differ, because their line gives the direction.
QPainterPath Arrowhead(QPointF tip, QPointF from, qreal length = 5.0) {
    const QLineF back(tip, from);
    QLineF a = back;
    a.setLength(length);
    QLineF left = a, right = a;
    left.setAngle(a.angle() + 30);
    right.setAngle(a.angle() - 30);
    QPainterPath path(tip);
    path.lineTo(left.p2());
    path.lineTo(right.p2());
    path.closeSubpath();
    return path;
}

// The head is painted after the shaft and covers its end, so the shaft's rounded cap does not blur
// the point.
void Arrow(QPainter& p, QPointF from, QPointF to) {
    QPainterPath line(from);
    line.lineTo(to);
    Outline(p, line);
    Solid(p, Arrowhead(to, from));
}

// The platform-like pointer arrow with its tip at (1, 1).
void Pointer(QPainter& p) {
    // Cursors 150 to 152 use (1, 1) as their hot spot, so moving this first point means changing
    // their table entries too.
    QPainterPath path(QPointF(1, 1));
    path.lineTo(1, 17);
    path.lineTo(5, 13);
    path.lineTo(8, 20);
    path.lineTo(10, 19);
    path.lineTo(7, 12);
    path.lineTo(12, 12);
    path.closeSubpath();
    Solid(p, path);
}

// A positive sign draws a plus in the lens, a negative one a minus, and zero leaves it empty. The
// lens centre (12, 12) is also the hot spot of the three cursors that use this.
void Magnifier(QPainter& p, int sign) {
    QPainterPath lens;
    lens.addEllipse(QPointF(12, 12), 8, 8);
    Outline(p, lens, 2.0);
    // The handle starts about 8.5 pixels from the lens centre, just outside the radius of 8.
    QPainterPath handle(QPointF(18, 18));
    handle.lineTo(28, 28);
    Outline(p, handle, 3.5);
    if (sign != 0) {
        QPainterPath mark(QPointF(8, 12));
        mark.lineTo(16, 12);
        if (sign > 0) {
            // The minus is already in the path, so a vertical bar is enough to make it a plus.
            mark.moveTo(12, 8);
            mark.lineTo(12, 16);
        }
        Outline(p, mark, 2.0);
    }
}

// Draws four separate arrows outward from c, with r as the distance to the tips. Around (16, 16)
// with r = 13 the tips lie at 3 and 29, which leaves room for the white rim in a 32 pixel image.
void FourArrows(QPainter& p, QPointF c, qreal r) {
    Arrow(p, c, c + QPointF(r, 0));
    Arrow(p, c, c - QPointF(r, 0));
    Arrow(p, c, c + QPointF(0, r));
    Arrow(p, c, c - QPointF(0, r));
}

void CircularArrow(QPainter& p, QPointF c, qreal r) {
    QPainterPath arc;
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    arc.arcMoveTo(box, 120);
    // Qt counts these angles in degrees, counter-clockwise from three o'clock. Starting at 120 and
    // sweeping 280 ends at 400, which is 40 again, so a gap of 80 degrees stays open at the top.
    arc.arcTo(box, 120, 280);
    Outline(p, arc, 2.0);
    QPainterPath end;
    // This path is not drawn; moving it along the box is a short way to get points on the circle.
    // The tip lies at 40 degrees, where the arc ends, and the point at 60 degrees sets the
    // direction of the head.
    end.arcMoveTo(box, 40);
    const QPointF tip = end.currentPosition();
    end.arcMoveTo(box, 60);
    Solid(p, Arrowhead(tip, end.currentPosition(), 7.0));
}

// The rectangle is given as left, top, width and height, so {12, 12, 8, 8} is centred on (16, 16).
void SmallBox(QPainter& p, QRectF r) {
    QPainterPath box;
    box.addRect(r);
    Outline(p, box, 1.0);
}

void Cross(QPainter& p, QPointF c, qreal r) {
    QPainterPath cross(c - QPointF(r, 0));
    cross.lineTo(c + QPointF(r, 0));
    // The moveTo starts a second bar without a line joining the two. With both bars in one path
    // the white halo is finished before the black begins, so neither bar cuts through the other.
    cross.moveTo(c - QPointF(0, r));
    cross.lineTo(c + QPointF(0, r));
    Outline(p, cross, 1.0);
}

void Dot(QPainter& p, QPointF c, qreal r) {
    QPainterPath dot;
    dot.addEllipse(c, r, r);
    Solid(p, dot);
}

// The program's icon: a ball wrapped in blue and gold tiles, lit from the
// upper left - a texture mapped onto a model. Drawn pixel by pixel (4 x 4
// samples each) at the painter's size.
void ProgramIcon(QPainter& p) {
    // The size comes from the paint device, not from a parameter, so this suits a square image
    // with an untransformed painter.
    const int size = p.device()->width();
    QImage image(size, size, QImage::Format_ARGB32);
    constexpr int kSamples = 4;
    // The radius is the root of 0.88, about 0.938, so at 48 pixels the ball reaches about 22.5
    // pixels from the centre and a narrow margin remains.
    constexpr double kR2 = 0.88;  // the ball's squared radius in -1..1
    auto clamp01 = [](double v) { return v < 0 ? 0.0 : (v > 1 ? 1.0 : v); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double rgb[3] = {0, 0, 0};
            int cover = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Samples sit in the middle of their quarter pixels and are mapped to -1..1.
                    // In a 48 pixel image the first sample of column 0 lies at 0.125 / 48 * 2 - 1,
                    // about -0.995.
                    const double px = (x + (sx + 0.5) / kSamples) / size * 2 - 1;
                    const double py = 1 - (y + (sy + 0.5) / kSamples) / size * 2;  // up
                    const double r2 = (px * px + py * py) / kR2;
                    // Samples outside the ball add neither colour nor coverage. The test also
                    // keeps the root of 1 - r2 below from getting a negative argument.
                    if (r2 >= 1) continue;
                    // Dividing by the radius makes this a unit normal: the squares of nx and ny
                    // add up to r2, and nz supplies the rest. It points towards the viewer, since
                    // nz is positive.
                    const double nx = px / std::sqrt(kR2), ny = py / std::sqrt(kR2), nz = std::sqrt(1 - r2);
                    // Longitude and latitude become texture coordinates. As nz is positive, u
                    // stays between 0.25 and 0.75, the front half of the ball. The clamp in the
                    // next line keeps rounding from pushing asin out of its range.
                    const double u = std::atan2(nx, nz) / (2 * M_PI) + 0.5;
                    const double v = std::asin(std::clamp(ny, -1.0, 1.0)) / M_PI + 0.5;
                    // The whole ball has 8 x 4 tiles; fu and fv are the position inside one tile,
                    // from 0 up to 1.
                    const double fu = u * 8 - std::floor(u * 8), fv = v * 4 - std::floor(v * 4);
                    // The sum of both distances from the tile's centre is 0 in the middle and 1 at
                    // a corner, so lines of equal value are diamonds. Below 0.32 the tile is blue,
                    // from there to 0.4 it has a gold edge, and beyond that it keeps the pale
                    // ground.
                    const double diamond = std::abs(fu - 0.5) + std::abs(fv - 0.5);
                    // The distance to the nearest tile edge. Values under 0.04 turn grey below,
                    // whatever colour was chosen before.
                    const double grout = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
                    double c[3] = {0.93, 0.93, 0.88};
                    if (diamond < 0.32) {
                        c[0] = 0.12, c[1] = 0.3, c[2] = 0.72;
                    } else if (diamond < 0.4) {
                        c[0] = 0.9, c[1] = 0.7, c[2] = 0.2;
                    }
                    if (grout < 0.04) c[0] = c[1] = c[2] = 0.5;
                    // A quarter of the light is constant, so the side turned away does not go
                    // black. A normal straight at the viewer gets 0.25 + 0.75 * 0.7 = 0.775.
                    const double light = 0.25 + 0.75 * clamp01(-0.45 * nx + 0.55 * ny + 0.7 * nz);
                    // The power of 40 shrinks the highlight to a small spot: straight at the
                    // viewer, 0.87 to the 40th is only about 0.004.
                    const double highlight = std::pow(clamp01(-0.3 * nx + 0.4 * ny + 0.87 * nz), 40) * 0.6;
                    // Clamping before the sum keeps an overbright sample from outweighing its
                    // neighbours in the average.
                    for (int k = 0; k < 3; ++k) rgb[k] += clamp01(c[k] * light + highlight);
                    ++cover;
                }
            const int n = kSamples * kSamples;
            // A pixel without a covered sample becomes fully transparent here, which also avoids
            // dividing by zero below.
            if (cover == 0) {
                image.setPixel(x, y, 0);
                continue;
            }
            // Colour is averaged over the covered samples alone, and coverage goes into alpha, so
            // the rim fades without darkening. With 4 of 16 samples covered, alpha is 4 * 255 / 16
            // = 63. The image format expects colours that are not premultiplied.
            image.setPixel(x, y,
                           qRgba(static_cast<int>(rgb[0] / cover * 255 + 0.5),
                                 static_cast<int>(rgb[1] / cover * 255 + 0.5),
                                 static_cast<int>(rgb[2] / cover * 255 + 0.5), cover * 255 / n));
        }
    p.drawImage(0, 0, image);
}

// Lists the icons and cursors in the order in which main writes them. The IDs are what
// ToolCursorFor searches for, while the icons have ID 0 and are loaded by file name, so a renamed
// icon file also needs a change in CToolPalette::ProgramIcon.
std::vector<ImageSpec> Images() {
    return {
        {"orvana-pro-48.png", 0, 48, 0, 0, ProgramIcon},
        {"orvana-pro-256.png", 0, 256, 0, 0, ProgramIcon},
        {"cursor142.png", 142, 32, 12, 12, [](QPainter& p) { Magnifier(p, 0); }},
        {"cursor143.png", 143, 32, 12, 12, [](QPainter& p) { Magnifier(p, 1); }},
        {"cursor144.png", 144, 32, 12, 12, [](QPainter& p) { Magnifier(p, -1); }},
        {"cursor145.png", 145, 32, 16, 16,
         [](QPainter& p) {
             FourArrows(p, {16, 16}, 13);
         }},
        {"cursor146.png", 146, 32, 16, 16,
         [](QPainter& p) {
             CircularArrow(p, {16, 16}, 11);
         }},
        {"cursor147.png", 147, 32, 16, 16,
         [](QPainter& p) {
             CircularArrow(p, {16, 16}, 12);
             SmallBox(p, {12, 12, 8, 8});
         }},
        {"cursor148.png", 148, 32, 16, 16,
         [](QPainter& p) {
             // The y axis points down, so the first arrow goes up to 2 and the second down to 30.
             Arrow(p, {16, 16}, {16, 2});
             Arrow(p, {16, 16}, {16, 30});
             Dot(p, {16, 16}, 2.5);
         }},
        {"cursor149.png", 149, 32, 16, 16,
         [](QPainter& p) {
             FourArrows(p, {16, 16}, 13);
             SmallBox(p, {12, 12, 8, 8});
         }},
        {"cursor150.png", 150, 32, 1, 1,
         [](QPainter& p) {
             Pointer(p);
             QPainterPath tri(QPointF(16, 28));
             tri.lineTo(30, 28);
             tri.lineTo(23, 16);
             tri.closeSubpath();
             Outline(p, tri, 1.0);
         }},
        {"cursor151.png", 151, 32, 1, 1,
         [](QPainter& p) {
             Pointer(p);
             SmallBox(p, {16, 17, 7, 7});
             SmallBox(p, {22, 23, 7, 7});
         }},
        {"cursor152.png", 152, 32, 1, 1,
         [](QPainter& p) {
             Pointer(p);
             Cross(p, {23, 23}, 6);
         }},
        {"cursor153.png", 153, 32, 16, 16,
         [](QPainter& p) {
             Cross(p, {16, 16}, 8);
             Cross(p, {26, 6}, 4);
         }},
        {"cursor154.png", 154, 32, 16, 16,
         [](QPainter& p) {
             FourArrows(p, {16, 16}, 12);
             QPainterPath surface(QPointF(2, 28));
             // The first two pairs are control points that bend the curve, and the last pair is
             // its end.
             surface.cubicTo(10, 22, 22, 34, 30, 26);
             Outline(p, surface, 1.0);
         }},
        {"cursor155.png", 155, 32, 16, 16,
         [](QPainter& p) {
             Arrow(p, {16, 16}, {4, 4});
             Arrow(p, {16, 16}, {28, 28});
             SmallBox(p, {12, 12, 8, 8});
         }},
        {"cursor156.png", 156, 32, 16, 16,
         [](QPainter& p) {
             Cross(p, {16, 16}, 12);
             Dot(p, {16, 16}, 2.0);
         }},
        {"cursor196.png", 196, 32, 16, 16,
         [](QPainter& p) {
             QPainterPath tip;
             tip.addEllipse(QPointF(16, 16), 4, 4);
             Outline(p, tip, 1.0);
             // The tiny cross marks the hot spot in the middle of the ring.
             Cross(p, {16, 16}, 1);
         }},
        {"cursor197.png", 197, 32, 16, 16,
         [](QPainter& p) {
             QPainterPath square;
             square.addRect(QRectF(11, 11, 10, 10));
             Outline(p, square, 1.0);
             Cross(p, {16, 16}, 1);
         }},
    };
}

// --- The tool palette's button strips ------------------------------------
// Each strip holds its images side by side (16 x 15 each; 39 x 37 for the
// projection button), drawn in black on a transparent ground.

void Ink(QPainter& p, qreal width = 1.2) {
    // Sets the pen and also clears the brush, so shapes drawn next are hollow even after a filled
    // one. Unlike the cursors, the strips get no white halo.
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
}

// Letters as strokes (the generator runs without a font system): each is
// a polyline list in a 4 x 6 box, scaled into r.
void Letters(QPainter& p, const QRectF& r, const char* text, qreal width = 1.4) {
    static const std::vector<std::pair<char, std::vector<std::vector<QPointF>>>> glyphs = {
        {'U', {{{0, 0}, {0, 5}, {1, 6}, {3, 6}, {4, 5}, {4, 0}}}},
        {'V', {{{0, 0}, {2, 6}, {4, 0}}}},
        {'F', {{{4, 0}, {0, 0}, {0, 6}}, {{0, 3}, {3, 3}}}},
        {'R', {{{0, 6}, {0, 0}, {3, 0}, {4, 1}, {4, 2}, {3, 3}, {0, 3}}, {{2, 3}, {4, 6}}}},
        {'N', {{{0, 6}, {0, 0}, {4, 6}, {4, 0}}}},
    };
    const int n = static_cast<int>(std::strlen(text));
    // The width is shared equally between the letters. A cell counts as 6 x 8 units around the 4 x
    // 6 letter, which leaves a margin of one unit. "UV" in 31 x 25 gives cells of 15.5 and a scale
    // of min(2.58, 3.125) = 2.58.
    const qreal cell = r.width() / n;
    const qreal scale = std::min(cell / 6.0, r.height() / 8.0);
    p.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < n; ++i) {
        for (const auto& [letter, strokes] : glyphs) {
            // A character without an entry in the table leaves its cell blank, so a new letter
            // needs its strokes added above.
            if (letter != text[i]) continue;
            // Centres the scaled letter box in its cell, across and down.
            const QPointF origin(r.left() + cell * i + (cell - 4 * scale) / 2,
                                 r.top() + (r.height() - 6 * scale) / 2);
            for (const auto& stroke : strokes) {
                QPolygonF line;
                for (const QPointF& pt : stroke) line << origin + pt * scale;
                p.drawPolyline(line);
            }
        }
    }
}

// A small control point: a ring with a dot.
void PointMark(QPainter& p, QPointF c) {
    // Ink clears the brush for the hollow ring. The brush is black when this returns, so a caller
    // that wants a hollow shape next has to call Ink again.
    Ink(p);
    p.drawEllipse(c, 3.0, 3.0);
    p.setBrush(Qt::black);
    p.drawEllipse(c, 1.0, 1.0);
}

void SmallArrow(QPainter& p, QPointF from, QPointF to) {
    Ink(p);
    p.drawLine(from, to);
    // The line runs back from the tip, so its copies, turned 35 degrees to either side, become the
    // two barbs. They stay open strokes 3.5 long, as a filled head would be too heavy at 16 x 15.
    QLineF back(to, from);
    back.setLength(3.5);
    QLineF left = back, right = back;
    left.setAngle(back.angle() + 35);
    right.setAngle(back.angle() - 35);
    p.drawLine(left);
    p.drawLine(right);
}

void SmallCircularArrow(QPainter& p, QPointF c, qreal r) {
    Ink(p);
    const QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // drawArc counts in sixteenths of a degree, while arcMoveTo below takes whole degrees.
    // Starting at 100 and sweeping 290 ends at 390, which is the 30 used for the arrow's tip.
    p.drawArc(box, 100 * 16, 290 * 16);
    QPainterPath end;
    end.arcMoveTo(box, 30);
    SmallArrow(p, end.currentPosition() + QPointF(-2, -3), end.currentPosition());
}

// The points are offsets from the tip, so the shape can be placed anywhere. It reaches 8 pixels
// right and 11 down, which from (3, 2) just fits a 16 x 15 image.
void SmallPointer(QPainter& p, QPointF at) {
    QPainterPath path(at);
    path.lineTo(at + QPointF(0, 10));
    path.lineTo(at + QPointF(3, 7.5));
    path.lineTo(at + QPointF(5, 11));
    path.lineTo(at + QPointF(6.5, 10.3));
    path.lineTo(at + QPointF(4.6, 6.8));
    path.lineTo(at + QPointF(8, 6.8));
    path.closeSubpath();
    p.setPen(QPen(Qt::black, 1.0));
    p.setBrush(Qt::white);
    p.drawPath(path);
}

void Frame(QPainter& p, QRectF r) {
    Ink(p, 1.0);
    p.drawRect(r);
}

// A row of equally sized images under one ID. The position in the vector is the image index that
// the palette's tables use, and the width and height go into the header fields that hold the hot
// spot for cursors.
struct StripSpec {
    const char* file;
    int id;
    int width, height;  // of one image
    std::vector<Draw> images;
};

// The order inside a strip is a contract with PaletteRows and FlyoutOf: inserting an image in the
// middle shifts the icons of the buttons after it. New images belong at the end, or the indices
// there must change too.
std::vector<StripSpec> Strips() {
    return {
        // 136: control points - select, create, create (texture), move, rename, delete, select all, none,
        // inverse.
        {"bitmap136.png",
         136,
         16,
         15,
         {[](QPainter& p) {
              SmallPointer(p, {3, 2});
          },
          [](QPainter& p) {
              PointMark(p, {7, 8});
              SmallArrow(p, {13, 2}, {10, 5});
          },
          [](QPainter& p) {
              Frame(p, {2, 2, 11, 11});
              PointMark(p, {7.5, 7.5});
          },
          [](QPainter& p) {
              PointMark(p, {8, 7.5});
              SmallArrow(p, {8, 7.5}, {14, 7.5});
              SmallArrow(p, {8, 7.5}, {2, 7.5});
          },
          [](QPainter& p) {
              PointMark(p, {5, 9});
              Letters(p, {8, 1, 8, 8}, "N", 1.0);
          },
          [](QPainter& p) {
              PointMark(p, {8, 7.5});
              // PointMark has left a thin pen, so a heavier one is set to make the cross stand out
              // over the mark.
              p.setPen(QPen(Qt::black, 1.6));
              p.drawLine(QPointF(3, 2), QPointF(13, 13));
              p.drawLine(QPointF(13, 2), QPointF(3, 13));
          },
          [](QPainter& p) {
              PointMark(p, {4, 4});
              PointMark(p, {12, 4});
              PointMark(p, {8, 11});
          },
          [](QPainter& p) {
              Ink(p);
              p.drawEllipse(QPointF(4, 4), 2.5, 2.5);
              p.drawEllipse(QPointF(12, 4), 2.5, 2.5);
              p.drawEllipse(QPointF(8, 11), 2.5, 2.5);
          },
          [](QPainter& p) {
              PointMark(p, {4, 4});
              // Needed after PointMark, whose black brush would otherwise fill this ring as well.
              Ink(p);
              p.drawEllipse(QPointF(12, 4), 2.5, 2.5);
              PointMark(p, {8, 11});
          }}},
        // 157: the create-control-points flyout: select, create on the model, create on the texture.
        {"bitmap157.png",
         157,
         16,
         15,
         {[](QPainter& p) {
              // The flyout's table counts from this image and uses indices 1 and 2, so it has to
              // stay first.
              SmallPointer(p, {3, 2});
          },
          [](QPainter& p) {
              PointMark(p, {7, 8});
              SmallArrow(p, {13, 2}, {10, 5});
          },
          [](QPainter& p) {
              Frame(p, {2, 2, 11, 11});
              PointMark(p, {7.5, 7.5});
          }}},
        // 139: navigation - zoom, pan, rotate, truck, view all, view all selected.
        {"bitmap139.png",
         139,
         16,
         15,
         {[](QPainter& p) {
              Ink(p, 1.4);
              p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
              p.drawLine(QPointF(10, 10), QPointF(14, 14));
          },
          [](QPainter& p) {
              SmallArrow(p, {8, 7.5}, {8, 1.5});
              SmallArrow(p, {8, 7.5}, {8, 13.5});
              SmallArrow(p, {8, 7.5}, {2, 7.5});
              SmallArrow(p, {8, 7.5}, {14, 7.5});
          },
          [](QPainter& p) {
              SmallCircularArrow(p, {8, 7.5}, 5.5);
          },
          [](QPainter& p) {
              SmallArrow(p, {8, 12}, {8, 2});
              Ink(p);
              p.drawEllipse(QPointF(8, 12), 3, 1.5);
          },
          [](QPainter& p) {
              Frame(p, {2, 2, 12, 11});
              Ink(p);
              p.drawEllipse(QPointF(8, 7.5), 3, 3);
          },
          [](QPainter& p) {
              Frame(p, {2, 2, 12, 11});
              // Frame leaves the brush empty; setting it here is what makes this disc solid, in
              // contrast to the ring in the image before.
              p.setBrush(Qt::black);
              p.drawEllipse(QPointF(8, 7.5), 2.5, 2.5);
          }}},
        // 201: projection commands in their order - planar, flashlight, cylindrical, spherical, shrink
        // wrap, implicit, custom UV (39 x 37 each).
        {"bitmap201.png",
         201,
         39,
         37,
         {[](QPainter& p) {
              // The seven images of this strip are matched to commands by position, from 0x9120
              // for the first to 0x9126 for the last.
              Ink(p, 2.0);
              p.drawPolygon(QPolygonF({QPointF(6, 26), QPointF(18, 32), QPointF(33, 12), QPointF(21, 6)}));
          },
          [](QPainter& p) {
              Ink(p, 2.0);
              p.drawPolygon(QPolygonF({QPointF(4, 18.5), QPointF(33, 6), QPointF(33, 31)}));
              p.drawEllipse(QRectF(29, 6, 8, 25));
          },
          [](QPainter& p) {
              Ink(p, 2.0);
              p.drawEllipse(QRectF(9, 4, 21, 7));
              p.drawLine(QPointF(9, 7.5), QPointF(9, 29));
              p.drawLine(QPointF(30, 7.5), QPointF(30, 29));
              // Starting at 180 degrees and sweeping 180 draws the lower half of the ellipse, the
              // visible front of the cylinder's base.
              p.drawArc(QRectF(9, 25, 21, 7), 180 * 16, 180 * 16);
          },
          [](QPainter& p) {
              Ink(p, 2.0);
              p.drawEllipse(QPointF(19.5, 18.5), 13, 13);
              p.drawEllipse(QRectF(6.5, 14, 26, 9));
              p.drawEllipse(QRectF(15, 5.5, 9, 26));
          },
          [](QPainter& p) {
              Ink(p, 2.0);
              p.drawRoundedRect(QRectF(7, 6, 25, 25), 9, 9);
              SmallArrow(p, {19.5, 2}, {19.5, 8});
              SmallArrow(p, {19.5, 35}, {19.5, 29});
              SmallArrow(p, {2, 18.5}, {8, 18.5});
              SmallArrow(p, {37, 18.5}, {31, 18.5});
          },
          [](QPainter& p) {
              Letters(p, {4, 6, 31, 25}, "UV", 2.2);
          },
          [](QPainter& p) {
              Ink(p, 1.4);
              // Four lines each way make three cells a side. The step of 8.3 puts the last line at
              // 7 + 24.9 = 31.9, almost at the end of the crossing lines.
              for (int i = 0; i <= 3; ++i) {
                  p.drawLine(QPointF(7 + 8.3 * i, 6), QPointF(7 + 8.3 * i, 31));
                  p.drawLine(QPointF(7, 6 + 8.3 * i), QPointF(32, 6 + 8.3 * i));
              }
          }}},
        // 137: gizmo tools - move, rotate, scale; fit, fit to selection, reset.
        {"bitmap137.png",
         137,
         16,
         15,
         {[](QPainter& p) {
              Frame(p, {4, 4, 8, 7});
              SmallArrow(p, {8, 7.5}, {15, 7.5});
              SmallArrow(p, {8, 7.5}, {8, 0.5});
          },
          [](QPainter& p) {
              Frame(p, {5, 5, 6, 5});
              SmallCircularArrow(p, {8, 7.5}, 6);
          },
          [](QPainter& p) {
              Frame(p, {2, 6, 7, 7});
              Frame(p, {2, 2, 12, 11});
              SmallArrow(p, {7, 8}, {13, 3});
          },
          [](QPainter& p) {
              Frame(p, {3, 3, 10, 9});
              Letters(p, {4, 3, 8, 9}, "F", 1.0);
          },
          [](QPainter& p) {
              Frame(p, {3, 3, 10, 9});
              p.setBrush(Qt::black);
              p.drawRect(QRectF(6, 6, 4, 3));
          },
          [](QPainter& p) {
              Letters(p, {3, 1, 10, 13}, "R", 1.3);
          }}},
        // 138: face selection - select, lasso; all, none, inverse, hide.
        {"bitmap138.png",
         138,
         16,
         15,
         {[](QPainter& p) {
              Ink(p);
              p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(8, 2), QPointF(14, 13)}));
              SmallPointer(p, {8, 5});
          },
          [](QPainter& p) {
              QPen pen(Qt::black, 1.0, Qt::DashLine);
              p.setPen(pen);
              p.setBrush(Qt::NoBrush);
              p.drawEllipse(QRectF(2, 2, 12, 10));
          },
          [](QPainter& p) {
              p.setPen(QPen(Qt::black, 1.0));
              p.setBrush(Qt::black);
              p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(8, 2), QPointF(14, 13)}));
          },
          [](QPainter& p) {
              Ink(p);
              p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(8, 2), QPointF(14, 13)}));
          },
          [](QPainter& p) {
              p.setPen(QPen(Qt::black, 1.0));
              // The left half is filled and the right half hollow; the two polygons share the edge
              // at x = 8.
              p.setBrush(Qt::black);
              p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(8, 2), QPointF(8, 13)}));
              p.setBrush(Qt::NoBrush);
              p.drawPolygon(QPolygonF({QPointF(8, 13), QPointF(8, 2), QPointF(14, 13)}));
          },
          [](QPainter& p) {
              QPen pen(Qt::black, 1.0, Qt::DotLine);
              p.setPen(pen);
              p.setBrush(Qt::NoBrush);
              p.drawPolygon(QPolygonF({QPointF(2, 13), QPointF(8, 2), QPointF(14, 13)}));
          }}},
        // 195: alpha paint - brush, eraser.
        {"bitmap195.png",
         195,
         16,
         15,
         {[](QPainter& p) {
              Ink(p, 1.6);
              p.drawLine(QPointF(13, 2), QPointF(6, 9));
              p.setBrush(Qt::black);
              p.drawEllipse(QPointF(4.5, 11), 2.5, 2.5);
          },
          [](QPainter& p) {
              Ink(p, 1.2);
              p.drawPolygon(QPolygonF({QPointF(2, 10), QPointF(9, 3), QPointF(14, 8), QPointF(7, 15)}));
              p.drawLine(QPointF(5, 7), QPointF(10, 12));
          }}},
    };
}

}  // namespace

// Writes the PNG files, the resource collection and the header in one pass over both tables.
// Returns 2 for a wrong argument count, 1 when the folder or a file cannot be written, and 0 on
// success, so a build step can stop on failure.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // Creates missing parent folders as well, and succeeds when the folder already exists.
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "ovimagegen: cannot create %s\n", argv[1]);
        return 1;
    }
    QFile qrc(out + "/ToolImages.qrc");
    QFile header(out + "/ToolImages.h");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        !header.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "ovimagegen: cannot write into %s\n", argv[1]);
        return 1;
    }
    // The streams are declared after the files, so they are destroyed first and flush their
    // buffers while the files are still open.
    QTextStream q(&qrc), h(&header);
    // File names in the collection are relative to it, so the PNG files have to lie in the same
    // folder. With this prefix a file is found as :/images/ plus its name, the path written to the
    // header.
    q << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/images\">\n";
    // Emits the struct and table that the cursor and palette code includes. The table is inline
    // constexpr, so several sources can include the header without duplicate definitions.
    h << "#pragma once\n// Generated by ovimagegen: the program's images and the cursors' hot spots.\n\n"
      << "#include <cstdint>\n\nstruct ToolImageInfo {\n    uint16_t id;\n    const char* resource;\n"
      << "    int16_t hotX, hotY;\n};\n\ninline constexpr ToolImageInfo kToolImages[] = {\n";
    for (const ImageSpec& entry : Images()) {
        QImage image(entry.size, entry.size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            // The inner block ends the painter before the image is saved.
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            entry.draw(painter);
        }
        const QString file = QString::fromLatin1(entry.file);
        if (!image.save(out + "/" + file, "PNG")) {
            // Leaving here keeps the files written so far, with the collection and the header
            // unfinished; the exit code is the sign not to use them.
            std::fprintf(stderr, "ovimagegen: cannot write %s\n", entry.file);
            return 1;
        }
        q << "  <file>" << file << "</file>\n";
        h << "    {" << entry.id << ", \":/images/" << file << "\", " << entry.hotX << ", " << entry.hotY
          << "},\n";
    }
    for (const StripSpec& strip : Strips()) {
        const int count = static_cast<int>(strip.images.size());
        // The images lie in one line: nine of 16 x 15 give a strip of 144 x 15.
        QImage image(strip.width * count, strip.height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing, true);
            for (int i = 0; i < count; ++i) {
                // Saving and restoring undoes the shift and the clip, and also resets pen and
                // brush, so an image does not inherit settings from its neighbour.
                painter.save();
                painter.translate(i * strip.width, 0);
                // The clip comes after the shift and so applies to this image's own cell. Without
                // it a stroke across the border would show up in the next button's icon.
                painter.setClipRect(0, 0, strip.width, strip.height);
                strip.images[static_cast<size_t>(i)](painter);
                painter.restore();
            }
        }
        const QString file = QString::fromLatin1(strip.file);
        if (!image.save(out + "/" + file, "PNG")) {
            std::fprintf(stderr, "ovimagegen: cannot write %s\n", strip.file);
            return 1;
        }
        q << "  <file>" << file << "</file>\n";
        // Same columns as for the cursors, but with the size of one image in place of the hot
        // spot; StripImage depends on this to cut the strip.
        h << "    {" << strip.id << ", \":/images/" << file << "\", " << strip.width << ", " << strip.height
          << "},\n";
    }
    q << "</qresource>\n</RCC>\n";
    h << "};\n";
    return 0;
}
