// Writes the program's desktop icon: a tiled ball, lit from the upper left,
// on a transparent background - a texture mapped onto a model, which is what
// the program does. Drawn here and written through the program's own PNG
// plug-in; nothing is downloaded.
//
//   ov_make_icon SIZE FILE.png

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/Point2i.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"

namespace {

// Returns the ID of the first registered format that can write colour with alpha and whose file
// pattern contains "*.png". The result 0 stands for "none found", which Draw turns into an error.
uint32_t PngFormat() {
    PluginHost& host = PluginHost::Get();
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        PluginImage* f = host.GetImageFormat(i);
        String pattern;
        if (f->CanWriteImage(kImgColorAlpha) && f->GetFilePattern(pattern) &&
            std::string(pattern.CStr()).find("*.png") != std::string::npos)
            return f->GetFormatID();
    }
    return 0;
}

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// Renders the ball by testing 16 sample points in each pixel, then hands both buffers to the PNG
// plug-in. Returns the process exit code: 0 when the file was written, 1 otherwise.
int Draw(int size, const std::string& file) {
    // Rows are addressed through these strides, not through the pixel count, so any padding
    // ImageRowBytes adds keeps its zero fill.
    const size_t colorRow = ImageRowBytes(kImgColor, size);
    const size_t alphaRow = ImageRowBytes(kImgAlpha, size);
    std::vector<uint8_t> color(colorRow * size, 0);
    std::vector<uint8_t> alpha(alphaRow * size, 0);
    constexpr int kSamples = 4;  // per axis, for smooth edges
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            double rgb[3] = {0, 0, 0};
            double cover = 0;
            for (int sy = 0; sy < kSamples; ++sy)
                for (int sx = 0; sx < kSamples; ++sx) {
                    // Rows are bottom-up: y grows upward here.
                    const double px = ((x + (sx + 0.5) / kSamples) / size) * 2 - 1;
                    const double py = ((y + (sy + 0.5) / kSamples) / size) * 2 - 1;
                    // 0.88 is the ball's squared radius in a square running from -1 to 1. The ball
                    // therefore ends about 0.938 from the centre, which leaves a transparent
                    // margin. Samples outside add neither colour nor cover.
                    const double r2 = (px * px + py * py) / 0.88;
                    if (r2 >= 1) continue;
                    // Dividing by the radius gives the unit surface normal; r2 is below 1 here, so
                    // the root for nz is real.
                    const double nx = px / std::sqrt(0.88), ny = py / std::sqrt(0.88), nz = std::sqrt(1 - r2);
                    // Spherical texture coordinates of the tile pattern.
                    const double u = std::atan2(nx, nz) / (2 * M_PI) + 0.5;
                    const double v = std::asin(std::clamp(ny, -1.0, 1.0)) / M_PI + 0.5;
                    // Eight tiles go round the ball and four from pole to pole. As nz is positive,
                    // u stays within 0.25..0.75, so four of the eight columns are seen.
                    const double tu = u * 8, tv = v * 4;
                    const double fu = tu - std::floor(tu), fv = tv - std::floor(tv);
                    const double diamond = std::abs(fu - 0.5) + std::abs(fv - 0.5);
                    const double grout = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
                    double c[3] = {0.93, 0.93, 0.88};
                    if (diamond < 0.32) {
                        c[0] = 0.12, c[1] = 0.3, c[2] = 0.72;
                    } else if (diamond < 0.4) {
                        c[0] = 0.9, c[1] = 0.7, c[2] = 0.2;
                    }
                    // Grout and diamond never overlap: a diamond sum below 0.4 keeps both
                    // fractions more than 0.1 away from a tile edge.
                    if (grout < 0.04) c[0] = c[1] = c[2] = 0.5;
                    const double light = 0.25 + 0.75 * Clamp01(-0.45 * nx + 0.55 * ny + 0.7 * nz);
                    const double spec = std::pow(Clamp01(-0.3 * nx + 0.4 * ny + 0.87 * nz), 40) * 0.6;
                    // Each sample is clamped before it is summed, so a strong highlight can't
                    // outweigh its neighbours in the average.
                    for (int k = 0; k < 3; ++k) rgb[k] += Clamp01(c[k] * light + spec);
                    cover += 1;
                }
            const double n = kSamples * kSamples;
            uint8_t* p = &color[colorRow * y + 3 * x];
            // Colour is averaged over the covered samples only, so edge pixels aren't darkened and
            // alpha alone carries the coverage: 4 of 16 samples give alpha 64. Bytes are stored
            // blue, green, red.
            if (cover > 0) {
                p[0] = static_cast<uint8_t>(rgb[2] / cover * 255 + 0.5);
                p[1] = static_cast<uint8_t>(rgb[1] / cover * 255 + 0.5);
                p[2] = static_cast<uint8_t>(rgb[0] / cover * 255 + 0.5);
            }
            alpha[alphaRow * y + x] = static_cast<uint8_t>(cover / n * 255 + 0.5);
        }
    const uint32_t png = PngFormat();
    if (png == 0) {
        std::fprintf(stderr, "ov_make_icon: no PNG format plug-in\n");
        return 1;
    }
    return PluginHost::Get().WriteImageFile(String(file.c_str()), png, kImgColorAlpha, 0, Point2i(size, size),
                                            color.data(), alpha.data())
               ? 0
               : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A wrong argument count or a SIZE that isn't a number gives 0, which the range check below
    // rejects along with real sizes out of range.
    const int size = argc == 3 ? std::atoi(argv[1]) : 0;
    if (size < 16 || size > 1024) {
        std::fprintf(stderr, "Usage: ov_make_icon SIZE FILE.png   (SIZE 16..1024)\n");
        return 2;
    }
    HeadlessUIServices ui;
    SetUIServices(&ui);
    RegisterProgramStrings();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // Plug-ins are looked up beside the executable, not in the working directory, and must be
    // loaded before Draw searches for the PNG format.
    PluginHost::Get().LoadPlugins(String((exe + "/Plugins").c_str()));
    const int rc = Draw(size, argv[2]);
    PluginHost::Get().UnloadPlugins();
    SetUIServices(nullptr);
    return rc;
}
