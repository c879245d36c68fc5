// Page scrolls in a texture display over a 4096 x 4096 image at 1:1 and 1:4:
// each step moves the origin by one page, so the whole 800 x 600 client is
// painted (the display's off-screen image, then its copy to the window).
// Beside it, the floor: QPainter::drawImage of the same image rectangles from
// a QImage already in the window's pixel format, and from a 24-bit QImage of
// the raster's bytes; and the display converting rows one pixel at a time.
// Also the mode-3 composite of one brush-99 dab's rectangle beside a memset
// of it, and page and line scrolls with the mesh overlay of a 1M-triangle
// model. Prints the ratios.
//
// Needs no display: QT_QPA_PLATFORM=offscreen bin/bench_texture_window
// (five repetitions of each, interleaved; the ratio takes the best of each).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <cstdio>
#include <cstring>
#include <vector>

#include "MedianReporter.h"
#include "RenderBenchProject.h"
#include "app/TextureWindow.h"
#include "project/LayerInfo.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "tools/TextureDisplay.h"

namespace {

constexpr int kImageSize = 4096;
constexpr int kClientW = 800;
constexpr int kClientH = 600;

uint32_t TheLayer() {
    static uint32_t layer = [] {
        auto* image = new TextureImage;
        image->CreateBlank(kImageSize, kImageSize, true, false, true);
        const size_t row = TextureImage::ColorRowBytes(kImageSize);
        for (int y = 0; y < kImageSize; ++y) {
            uint8_t* p = image->colorRaster + static_cast<size_t>(y) * row;
            for (int x = 0; x < kImageSize; ++x) {
                p[x * 3] = static_cast<uint8_t>(x);
                p[x * 3 + 1] = static_cast<uint8_t>(y);
                p[x * 3 + 2] = static_cast<uint8_t>(x ^ y);
            }
        }
        const uint32_t index = TheProject().NewLayer(nullptr)->layerIndex;
        TheProject().SetLayerTexture(index, image);
        return index;
    }();
    return layer;
}

// The same pixels as a QImage in the window's format (the floor's source).
const QImage& FloorSource() {
    static QImage image = [] {
        const TextureImage* t = TheProject().Layer(TheLayer()).texture;
        QImage out(kImageSize, kImageSize, QImage::Format_RGB32);
        const size_t row = TextureImage::ColorRowBytes(kImageSize);
        for (int y = 0; y < kImageSize; ++y) {
            const uint8_t* p = t->colorRaster + static_cast<size_t>(kImageSize - 1 - y) * row;
            auto* o = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < kImageSize; ++x) o[x] = qRgb(p[x * 3 + 2], p[x * 3 + 1], p[x * 3]);
        }
        return out;
    }();
    return image;
}

// The same pixels as 24-bit QImage rows (blue, green, red as the raster
// keeps them, rows top down): the like-for-like source.
const QImage& FloorSource24() {
    static QImage image = [] {
        const TextureImage* t = TheProject().Layer(TheLayer()).texture;
        QImage out(kImageSize, kImageSize, QImage::Format_BGR888);
        const size_t row = TextureImage::ColorRowBytes(kImageSize);
        for (int y = 0; y < kImageSize; ++y)
            std::memcpy(out.scanLine(y), t->colorRaster + static_cast<size_t>(kImageSize - 1 - y) * row,
                        static_cast<size_t>(kImageSize) * 3);
        return out;
    }();
    return image;
}

// The page-scroll origins over a display of the given size.
std::vector<QPoint> PageOrigins(int dispW, int dispH) {
    std::vector<int> xs, ys;
    const int maxX = std::max(dispW - kClientW, 0), maxY = std::max(dispH - kClientH, 0);
    for (int x = 0;; x = std::min(x + kClientW, maxX)) {
        xs.push_back(x);
        if (x == maxX) break;
    }
    for (int y = 0;; y = std::min(y + kClientH, maxY)) {
        ys.push_back(y);
        if (y == maxY) break;
    }
    std::vector<QPoint> out;
    for (int x : xs)
        for (int y : ys) out.emplace_back(x, y);
    return out;
}

CTextureDisplay& Display() {
    static CTextureDisplay* display = [] {
        auto* d = new CTextureDisplay(TheLayer());
        d->resize(kClientW + 40, kClientH + 40);
        d->Client()->resize(kClientW, kClientH);
        d->Viewport().Resize(kClientW, kClientH);
        return d;
    }();
    return *display;
}

void PageScroll(benchmark::State& state) {
    const int den = static_cast<int>(state.range(0));
    CTextureDisplay& display = Display();
    TextureViewport& vp = display.Viewport();
    vp.SetZoom(1, den, nullptr);
    const std::vector<QPoint> origins = PageOrigins(vp.DisplayWidth(), vp.DisplayHeight());
    QImage window(kClientW, kClientH, QImage::Format_RGB32);
    size_t i = 0;
    for (auto _ : state) {
        const QPoint o = origins[i++ % origins.size()];
        vp.scrollX = o.x();
        vp.scrollY = o.y();
        const QImage& painted = display.PaintOffscreen(QRect(0, 0, kClientW, kClientH));
        QPainter painter(&window);
        painter.drawImage(0, 0, painted);
        benchmark::DoNotOptimize(window.constBits());
    }
    state.counters["pages"] = static_cast<double>(origins.size());
}

void BM_TextureDisplayPageScroll(benchmark::State& state) {
    PageScroll(state);
}

// The same with rows converted one pixel at a time, as before the vector
// conversions.
void BM_TextureDisplayPageScrollOnePixelAtATime(benchmark::State& state) {
    UseVectorRows(false);
    PageScroll(state);
    UseVectorRows(true);
}

void DrawImageFloor(benchmark::State& state, const QImage& source) {
    const int den = static_cast<int>(state.range(0));
    const int dispW = kImageSize / den, dispH = kImageSize / den;
    const std::vector<QPoint> origins = PageOrigins(dispW, dispH);
    QImage window(kClientW, kClientH, QImage::Format_RGB32);
    size_t i = 0;
    for (auto _ : state) {
        const QPoint o = origins[i++ % origins.size()];
        const QRect dest(0, 0, std::min(kClientW, dispW - o.x()), std::min(kClientH, dispH - o.y()));
        const QRect src(o.x() * den, o.y() * den, dest.width() * den, dest.height() * den);
        QPainter painter(&window);
        painter.drawImage(dest, source, src);
        benchmark::DoNotOptimize(window.constBits());
    }
}

void BM_DrawImageFloor(benchmark::State& state) {
    DrawImageFloor(state, FloorSource());
}

void BM_DrawImage24(benchmark::State& state) {
    DrawImageFloor(state, FloorSource24());
}

// The same page scrolls and 8-pixel line scrolls with the mesh overlay of a
// 1M-triangle model mapped on its own texture coordinates (a second
// display on a layer of its own).
CTextureDisplay& MeshDisplay() {
    static CTextureDisplay* display = [] {
        benchscene::LoadModel(benchscene::MakeTorus());
        auto* image = new TextureImage;
        image->CreateBlank(kImageSize, kImageSize, true, false, true);
        const uint32_t index = TheProject().NewLayer(nullptr)->layerIndex;
        TheProject().SetLayerTexture(index, image);
        TheProject().RebuildAllMappings();
        auto* d = new CTextureDisplay(index);
        d->resize(kClientW + 40, kClientH + 40);
        d->Client()->resize(kClientW, kClientH);
        d->Viewport().Resize(kClientW, kClientH);
        d->Viewport().SetMeshOverlay(true, false);
        return d;
    }();
    return *display;
}

void BM_MeshOverlayPageScroll(benchmark::State& state) {
    CTextureDisplay& display = MeshDisplay();
    TextureViewport& vp = display.Viewport();
    const std::vector<QPoint> origins = PageOrigins(vp.DisplayWidth(), vp.DisplayHeight());
    size_t i = 0;
    for (auto _ : state) {
        const QPoint o = origins[i++ % origins.size()];
        vp.scrollX = o.x();
        vp.scrollY = o.y();
        benchmark::DoNotOptimize(display.PaintOffscreen(QRect(0, 0, kClientW, kClientH)).constBits());
    }
}

void BM_MeshOverlayLineScroll(benchmark::State& state) {
    CTextureDisplay& display = MeshDisplay();
    TextureViewport& vp = display.Viewport();
    int i = 0;
    for (auto _ : state) {
        vp.scrollX = (i++ % 400) * kScrollLine;
        vp.scrollY = 0;
        benchmark::DoNotOptimize(
            display.PaintOffscreen(QRect(kClientW - kScrollLine, 0, kScrollLine, kClientH)).constBits());
    }
}

BENCHMARK(BM_MeshOverlayPageScroll)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_MeshOverlayLineScroll)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// A mode-3 window repaints its composite under every dab: the composite
// of a 155 x 155 rectangle (a brush-99 dab) from the texture and an alpha
// of its size, with rows several pixels at a time and one pixel at a time,
// beside a memset of the same rows of the composite.
constexpr int kDabSide = 155;

std::vector<uint8_t>& DabAlpha() {
    static std::vector<uint8_t> alpha(TextureImage::AlphaRowBytes(kImageSize) * kImageSize, 100);
    return alpha;
}

std::vector<uint32_t>& Composite() {
    static std::vector<uint32_t> composite(static_cast<size_t>(kImageSize) * kImageSize, 0);
    return composite;
}

void CompositePatch(benchmark::State& state) {
    const TextureImage* t = TheProject().Layer(TheLayer()).texture;
    int i = 0;
    for (auto _ : state) {
        const int x = 500 + (i % 100) * 24, y = 1000 + (i / 100 % 10) * 155;
        CompositeRows(t->colorRaster, DabAlpha().data(), kImageSize, kImageSize, kImageSize, kImageSize,
                      PackRgb(200, 100, 50), Composite().data(), PixelRect{x, y, x + kDabSide, y + kDabSide});
        benchmark::DoNotOptimize(Composite().data());
        ++i;
    }
}

void BM_CompositePatch(benchmark::State& state) {
    CompositePatch(state);
}

void BM_CompositePatchOnePixelAtATime(benchmark::State& state) {
    UseVectorRows(false);
    CompositePatch(state);
    UseVectorRows(true);
}

void BM_CompositePatchFloorMemset(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        const int x = 500 + (i % 100) * 24, y = 1000 + (i / 100 % 10) * 155;
        for (int r = y; r < y + kDabSide; ++r)
            std::memset(Composite().data() + static_cast<size_t>(r) * kImageSize + x, i & 0xFF, kDabSide * 4);
        benchmark::DoNotOptimize(Composite().data());
        ++i;
    }
}

BENCHMARK(BM_CompositePatch)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CompositePatchOnePixelAtATime)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_CompositePatchFloorMemset)->Unit(benchmark::kMicrosecond)->Repetitions(5);

BENCHMARK(BM_TextureDisplayPageScroll)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_TextureDisplayPageScrollOnePixelAtATime)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DrawImageFloor)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_DrawImage24)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond)->Repetitions(5);

// Keeps the mean time per iteration of each run for the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            times.emplace_back(name, run.GetAdjustedRealTime());
        }
    }
    // The best of the repetitions (the machine is shared).
    double Time(const std::string& name) const {
        double best = 0.0;
        for (const auto& [n, t] : times)
            if (n == name && (best == 0.0 || t < best)) best = t;
        return best;
    }
    std::vector<std::pair<std::string, double>> times;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchscene::InstallServices();
    // Repetitions of the display and its floors take turns, so that the
    // shared machine's load falls on each alike.
    InitializeInterleaved(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* zoom : {"1", "4"}) {
        const double ours = reporter.Time(std::string("BM_TextureDisplayPageScroll/") + zoom);
        const double floor = reporter.Time(std::string("BM_DrawImageFloor/") + zoom);
        const double floor24 = reporter.Time(std::string("BM_DrawImage24/") + zoom);
        if (ours > 0.0 && floor > 0.0 && floor24 > 0.0)
            std::printf(
                "page scroll 1:%s: texture display %.0f us; drawImage from 32-bit %.0f us, ratio %.2fx "
                "(goal <= 1.3x); drawImage from 24-bit %.0f us, ratio %.2fx\n",
                zoom, ours, floor, ours / floor, floor24, ours / floor24);
    }
    const double patch = reporter.Time("BM_CompositePatch"),
                 patch1 = reporter.Time("BM_CompositePatchOnePixelAtATime");
    const double patchFloor = reporter.Time("BM_CompositePatchFloorMemset");
    if (patch > 0.0 && patch1 > 0.0 && patchFloor > 0.0)
        std::printf(
            "mode-3 composite of a 155 x 155 dab: %.1f us, one pixel at a time %.1f us, memset %.1f us: "
            "%.2fx and %.2fx the memset\n",
            patch, patch1, patchFloor, patch / patchFloor, patch1 / patchFloor);
    const double meshPage = reporter.Time("BM_MeshOverlayPageScroll"),
                 meshLine = reporter.Time("BM_MeshOverlayLineScroll");
    if (meshPage > 0.0 && meshLine > 0.0)
        std::printf("mesh overlay of 1M triangles at 1:1: page scroll %.0f us, 8-pixel line scroll %.0f us\n",
                    meshPage, meshLine);
    const double scalar = reporter.Time("BM_TextureDisplayPageScrollOnePixelAtATime/1");
    const double floor = reporter.Time("BM_DrawImageFloor/1");
    if (scalar > 0.0 && floor > 0.0)
        std::printf("page scroll 1:1 converting one pixel at a time: %.0f us, ratio %.2fx\n", scalar,
                    scalar / floor);
    benchmark::Shutdown();
    return 0;
}
