// ReadImageFile of a 4096 x 4096 PNG and JPEG through the image plug-in into
// the host's pixel layout (decode, then the bottom-up BGR colour block),
// beside Qt's own QImage load of the same file. Prints both times and the
// ratio per format; the goal is at most 1.3x.
//
// Also the same 4096 x 4096 RGB pixels written as PNG by the plug-in's
// banded writer on the worker pool into a plain file, beside Qt's PNG writer
// saving them, and the file sizes: the goal is at least 5x faster on 15
// cores, 1.5x on 2 (taskset -c 0,1), with files within 1.15x of Qt's. The
// program's whole save (WriteImageFile: temporary file, fsync, rename) is
// timed beside them.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QImage>
#include <QImageWriter>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugin/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

// The gradients in TestFiles are scaled to this size: 4095 >> 4 and (4095 + 4095) >> 5 are both
// 255. A larger image would saturate towards its far edges.
constexpr int kSize = 4096;

struct Files {
    std::string folder;
    std::string png;
    std::string jpeg;
};

// A photograph-like test image: smooth gradients with some noise, so that
// neither format compresses it trivially.
const Files& TestFiles() {
    // Runs once, on the first call, and later calls return the same paths. A failure aborts the
    // program, since no benchmark here can work without the files.
    static const Files files = [] {
        char pattern[] = "/tmp/ov-bench-image-XXXXXX";
        // mkdtemp writes the final name into pattern, so it has to run before the paths below are
        // built from it.
        if (mkdtemp(pattern) == nullptr) std::abort();
        Files f{pattern, std::string(pattern) + "/big.png", std::string(pattern) + "/big.jpg"};
        QImage image(kSize, kSize, QImage::Format_RGB32);
        // The fixed seed gives the same pixels on every run, which keeps times and file sizes
        // comparable.
        uint32_t seed = 12345;
        for (int y = 0; y < kSize; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < kSize; ++x) {
                seed = seed * 1103515245u + 12345u;
                // The top four bits give 0 to 15, so the noise runs from -8 to 7. The high bits of
                // such a generator vary better than its low ones.
                const int noise = static_cast<int>(seed >> 28) - 8;
                // One noise value shifts all three channels. At x = 1600 red is 100 plus the
                // noise, so 92 to 107; at x = 0 a negative sum is clamped to 0.
                row[x] = qRgb(qBound(0, (x >> 4) + noise, 255), qBound(0, (y >> 4) + noise, 255),
                              qBound(0, ((x + y) >> 5) + noise, 255));
            }
        }
        QImageWriter png(QString::fromStdString(f.png), "png");
        QImageWriter jpeg(QString::fromStdString(f.jpeg), "jpeg");
        jpeg.setQuality(90);
        if (!png.write(image) || !jpeg.write(image)) std::abort();
        // atexit takes a plain function, so the lambda cannot capture the folder and reads it from
        // a static. The string is constructed before the handler is registered, so it is destroyed
        // only after the handler has run.
        static std::string cleanup;
        cleanup = f.folder;
        std::atexit([] { fs::remove_all(cleanup); });
        return f;
    }();
    return files;
}

// Creates the host on the first call, with the program strings registered before the plug-ins
// load. It is never deleted, so its destructor does not run at exit.
PluginHost& Host() {
    static PluginHost* host = [] {
        RegisterProgramStrings();
        auto* h = new PluginHost;
        h->LoadPlugins(String(OV_PLUGIN_DIR));
        return h;
    }();
    return *host;
}

// 0 selects the PNG and any other value the JPEG. The Arg values of the read benchmarks and the
// names in PrintRatios follow the same numbering.
const std::string& FileFor(int format) {
    return format == 0 ? TestFiles().png : TestFiles().jpeg;
}

// Times the decode together with fetching the colour block, since a caller needs both to get at
// the pixels. The files and the host are set up before the loop starts.
void BM_HostReadImageFile(benchmark::State& state) {
    const String path(FileFor(static_cast<int>(state.range(0))).c_str());
    if (Host().CountImageReaders() == 0) {
        state.SkipWithError("imagefmt did not load");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<Image> image(Host().ReadImageFile(path, nullptr, nullptr, nullptr));
        // Image and block are both freed at the end of each pass, so no pass reuses the memory or
        // pixels of the one before.
        std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
        benchmark::DoNotOptimize(color.get());
    }
}

// The QImage constructor reads and decodes the whole file. The pixels stay in Qt's own layout, so
// no conversion is counted on this side.
void BM_QImageLoad(benchmark::State& state) {
    const QString path = QString::fromStdString(FileFor(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

// The test image as a host colour block (bottom-up B G R).
const std::vector<uint8_t>& ColorBlock() {
    // Built once from the PNG, which is lossless, so both writers get the same pixels.
    // Format_RGB888 stores each pixel as the bytes R, G, B.
    static const std::vector<uint8_t> block = [] {
        const QImage image =
            QImage(QString::fromStdString(TestFiles().png)).convertToFormat(QImage::Format_RGB888);
        std::vector<uint8_t> b(ImageBlockBytes(kImgColor, kSize, kSize));
        const size_t row = ImageRowBytes(kImgColor, kSize);
        for (int y = 0; y < kSize; ++y) {
            const uint8_t* src = image.constScanLine(y);
            // Flips the rows: source row 0 goes to row 4095 of the block and source row 4095 to
            // row 0.
            uint8_t* dst = b.data() + static_cast<size_t>(kSize - 1 - y) * row;
            for (int x = 0; x < kSize; ++x) {
                // Swaps red and blue: a source pixel 10, 20, 30 is stored as 30, 20, 10.
                dst[3 * x] = src[3 * x + 2];
                dst[3 * x + 1] = src[3 * x + 1];
                dst[3 * x + 2] = src[3 * x];
            }
        }
        return b;
    }();
    return block;
}

// The test image's green channel as a host alpha block (bottom-up, rows
// padded to 4 bytes), as the project saves alpha images.
const std::vector<uint8_t>& AlphaBlock() {
    static const std::vector<uint8_t> block = [] {
        const std::vector<uint8_t>& color = ColorBlock();
        std::vector<uint8_t> b(ImageBlockBytes(kImgAlpha, kSize, kSize), 0);
        const size_t colorRow = ImageRowBytes(kImgColor, kSize), alphaRow = ImageRowBytes(kImgAlpha, kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) b[y * alphaRow + x] = color[y * colorRow + 3 * x + 1];
        return b;
    }();
    return block;
}

// Arg 0: RGB, 1: 8-bit grey (an alpha image).
ImageFormat KindOf(const benchmark::State& state) {
    return state.range(0) == 0 ? kImgColor : kImgAlpha;
}

// File sizes in bytes under the keys "ours" and "qt", filled by the two write benchmarks and read
// by PrintRatios after all runs.
std::map<std::string, uintmax_t> gFileSizes;

uint32_t PngFormat() {
    for (uint32_t i = 0; i < Host().NumImageFormats(); ++i)
        if (Host().GetImageFormat(i)->GetFormatID() == 0x5089) return 0x5089;
    return 0;
}

// The plug-in's PNG writer into a plain file, as Qt's writer below writes
// one: no flush to the disk.
void BM_PluginWritePng(benchmark::State& state) {
    const ImageFormat kind = KindOf(state);
    const std::string path = TestFiles().folder + "/plain.png";
    PluginImage* png = Host().FindImageFormat(PngFormat());
    if (png == nullptr) {
        state.SkipWithError("imagefmt did not load");
        return;
    }
    for (auto _ : state) {
        FStream out(String(path.c_str()), FStream::kWrite);
        png->WriteImage(out, Point2i(kSize, kSize), ColorBlock().data(), AlphaBlock().data(), kind, 0);
    }
    gFileSizes["ours/" + std::to_string(state.range(0))] = fs::file_size(path);
}

// The whole save as the program does it: WriteImageFile through a temporary
// file that is flushed to the disk and renamed over the target.
void BM_HostWritePng(benchmark::State& state) {
    const std::string path = TestFiles().folder + "/ours.png";
    const uint32_t png = PngFormat();
    if (png == 0) {
        state.SkipWithError("imagefmt did not load");
        return;
    }
    for (auto _ : state) {
        if (!Host().WriteImageFile(String(path.c_str()), png, kImgColor, 0, Point2i(kSize, kSize),
                                   ColorBlock().data(), nullptr))
            state.SkipWithError("the write failed");
    }
}

void BM_QImageSavePng(benchmark::State& state) {
    const QImage image =
        QImage(QString::fromStdString(TestFiles().png))
            .convertToFormat(KindOf(state) == kImgColor ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    QImage pixels = image;
    if (KindOf(state) == kImgAlpha) {
        // The same grey values as the alpha block: the green channel.
        const QImage rgb =
            QImage(QString::fromStdString(TestFiles().png)).convertToFormat(QImage::Format_RGB888);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) pixels.scanLine(y)[x] = rgb.constScanLine(y)[3 * x + 1];
    }
    const QString path = QString::fromStdString(TestFiles().folder + "/qt.png");
    for (auto _ : state) {
        if (!pixels.save(path, "png")) state.SkipWithError("the write failed");
    }
    gFileSizes["qt/" + std::to_string(state.range(0))] = fs::file_size(path.toStdString());
}

BENCHMARK(BM_PluginWritePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_HostWritePng)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_QImageSavePng)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Arg 0 is the PNG and 1 the JPEG; each pair runs for at least two seconds.
BENCHMARK(BM_HostReadImageFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_QImageLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Keeps the time of every run and prints the host path against Qt's load.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration) continue;
            // "BM_Name/arg/min_time:..." is kept as "BM_Name/arg".
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            times[name] = run.GetAdjustedRealTime();
        }
    }
    void PrintRatios() const {
        const char* names[] = {"PNG", "JPEG"};
        for (int format = 0; format < 2; ++format) {
            const auto ours = times.find("BM_HostReadImageFile/" + std::to_string(format));
            const auto peer = times.find("BM_QImageLoad/" + std::to_string(format));
            if (ours == times.end() || peer == times.end()) continue;
            std::printf(
                "%s %dx%d: ReadImageFile into the host layout %.1f ms, QImage load %.1f ms, ratio %.2fx\n",
                names[format], kSize, kSize, ours->second, peer->second, ours->second / peer->second);
        }
        const char* kinds[] = {"RGB", "grey (alpha)"};
        for (int kind = 0; kind < 2; ++kind) {
            const std::string arg = std::to_string(kind);
            const auto ours = times.find("BM_PluginWritePng/" + arg);
            const auto qt = times.find("BM_QImageSavePng/" + arg);
            if (ours == times.end() || qt == times.end() || !gFileSizes.count("ours/" + arg) ||
                !gFileSizes.count("qt/" + arg))
                continue;
            const double size = static_cast<double>(gFileSizes.at("ours/" + arg));
            const double qtSize = static_cast<double>(gFileSizes.at("qt/" + arg));
            std::printf(
                "PNG write %dx%d %s on %u threads: our writer %.1f ms, Qt's writer %.1f ms: %.2fx faster "
                "(goal 5x on 15 cores, 1.5x on 2); file %.2f MB, Qt's %.2f MB: %.3fx (limit 1.15x)\n",
                kSize, kSize, kinds[kind], GetWorkerThreadCount(), ours->second, qt->second,
                qt->second / ours->second, size / 1e6, qtSize / 1e6, size / qtSize);
        }
        const auto saved = times.find("BM_HostWritePng");
        const auto qt = times.find("BM_QImageSavePng/0");
        if (saved != times.end() && qt != times.end())
            std::printf(
                "PNG save of the RGB image through WriteImageFile (temporary file, fsync, rename): %.1f ms, "
                "%.2fx Qt's writer\n",
                saved->second, qt->second / saved->second);
    }

  private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratios are for reading only: a missed goal does not change the exit code.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
