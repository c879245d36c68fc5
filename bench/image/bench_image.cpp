// ReadImageFile of a 4096 x 4096 PNG and JPEG through the image plug-in into
// the host's pixel layout (decode, then the bottom-up BGR colour block),
// beside Qt's own QImage load of the same file. Prints both times and the
// ratio per format; the goal is at most 1.3x.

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

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "plugin/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

constexpr int kSize = 4096;

struct Files {
    std::string folder;
    std::string png;
    std::string jpeg;
};

// A photograph-like test image: smooth gradients with some noise, so that
// neither format compresses it trivially.
const Files& TestFiles() {
    static const Files files = [] {
        char pattern[] = "/tmp/ov-bench-image-XXXXXX";
        if (mkdtemp(pattern) == nullptr) std::abort();
        Files f{pattern, std::string(pattern) + "/big.png", std::string(pattern) + "/big.jpg"};
        QImage image(kSize, kSize, QImage::Format_RGB32);
        uint32_t seed = 12345;
        for (int y = 0; y < kSize; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < kSize; ++x) {
                seed = seed * 1103515245u + 12345u;
                const int noise = static_cast<int>(seed >> 28) - 8;
                row[x] = qRgb(qBound(0, (x >> 4) + noise, 255), qBound(0, (y >> 4) + noise, 255),
                              qBound(0, ((x + y) >> 5) + noise, 255));
            }
        }
        QImageWriter png(QString::fromStdString(f.png), "png");
        QImageWriter jpeg(QString::fromStdString(f.jpeg), "jpeg");
        jpeg.setQuality(90);
        if (!png.write(image) || !jpeg.write(image)) std::abort();
        static std::string cleanup;
        cleanup = f.folder;
        std::atexit([] { fs::remove_all(cleanup); });
        return f;
    }();
    return files;
}

PluginHost& Host() {
    static PluginHost* host = [] {
        RegisterProgramStrings();
        auto* h = new PluginHost;
        h->LoadPlugins(String(OV_PLUGIN_DIR));
        return h;
    }();
    return *host;
}

const std::string& FileFor(int format) {
    return format == 0 ? TestFiles().png : TestFiles().jpeg;
}

void BM_HostReadImageFile(benchmark::State& state) {
    const String path(FileFor(static_cast<int>(state.range(0))).c_str());
    if (Host().CountImageReaders() == 0) {
        state.SkipWithError("imagefmt did not load");
        return;
    }
    for (auto _ : state) {
        std::unique_ptr<Image> image(Host().ReadImageFile(path, nullptr, nullptr, nullptr));
        std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
        benchmark::DoNotOptimize(color.get());
    }
}

void BM_QImageLoad(benchmark::State& state) {
    const QString path = QString::fromStdString(FileFor(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        QImage image(path);
        benchmark::DoNotOptimize(image.constBits());
    }
}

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
            std::string name = run.benchmark_name();
            const size_t second = name.find('/', name.find('/') + 1);
            if (second != std::string::npos) name.resize(second);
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
    }

  private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
