// Writes the end-to-end session's fixtures into a folder:
//   grid.obj       a flat 2 x 2 square facing +Z, 16 x 16 quads, with texture
//                  coordinates running 0..1 across it and normals
//   quadrants.png  64 x 64, four flat-coloured quadrants, so that a pixel check
//                  anywhere inside a quadrant is robust to filtering
// The output is the same on every run.

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <cstdio>
#include <fstream>
#include <string>

#include "Fixtures.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_fixtures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    std::ofstream obj(folder + "/grid.obj");
    obj << "# A flat square facing +Z with texture coordinates across it.\n";
    const int n = e2e::kGridQuads;
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x)
            obj << "v " << (2.0 * x / n - 1.0) << ' ' << (2.0 * y / n - 1.0) << " 0\n";
    for (int y = 0; y <= n; ++y)
        for (int x = 0; x <= n; ++x) obj << "vt " << (double(x) / n) << ' ' << (double(y) / n) << '\n';
    obj << "vn 0 0 1\n";
    auto at = [n](int x, int y) { return y * (n + 1) + x + 1; };
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            const int a = at(x, y), b = at(x + 1, y), c = at(x + 1, y + 1), d = at(x, y + 1);
            obj << "f " << a << '/' << a << "/1 " << b << '/' << b << "/1 " << c << '/' << c << "/1\n";
            obj << "f " << a << '/' << a << "/1 " << c << '/' << c << "/1 " << d << '/' << d << "/1\n";
        }
    }
    obj.close();
    if (!obj) {
        std::fprintf(stderr, "e2e_fixtures: cannot write %s/grid.obj\n", folder.c_str());
        return 1;
    }

    QImage image(e2e::kImageSize, e2e::kImageSize, QImage::Format_RGB888);
    const int half = e2e::kImageSize / 2;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Image rows run top-down: the top half is v > 0.5.
            const e2e::Rgb c = e2e::QuadrantColour(x >= half, y < half);
            image.setPixelColor(x, y, QColor(c.r, c.g, c.b));
        }
    }
    if (!image.save(QString::fromStdString(folder + "/quadrants.png"), "PNG")) {
        std::fprintf(stderr, "e2e_fixtures: cannot write %s/quadrants.png\n", folder.c_str());
        return 1;
    }
    return 0;
}
