// Saving and reopening a project of 64 layers on a 1M-triangle model, where
// the per-layer face sets dominate the file. Peers in the same run: writing
// the same bytes with plain write() and fsync(), and reading them back with
// plain read(). Save goes through the atomic replace (temporary file, fsync,
// rename, folder sync); reopen opens the file as the document does and
// restores every layer and face set onto the kept model (the model import
// itself is left out), whose face sets are read back in place as they are
// into a freshly imported model's own sets, then rebuilds every layer's
// mapping with the program's mapping engine. The plain read is open(), one
// read() of the whole file into a buffer of its size that is already
// touched, close(); the file is in the page cache for both.
//
// Prints MB/s for all four and the ratios save/write and reopen/read.
//
// Also the colour display copy of a 16384 x 16384 texture at 8192 and 2048
// (TextureImage::BuildDisplayColor, area averaging on the worker pool)
// beside one memcpy of the texture's raster, and the peak memory it adds
// beside the raster's size: the goal is at most 3x the copy on all cores.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UIServices.h"
#include "mapping/ControlPointList.h"
#include "mapping/LayerMapping.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"

namespace {

// Times saving and reopening one large project against plain file I/O on the same bytes, and
// building display copies of a big texture against a memcpy of its raster. main builds the fixture
// first, so the project, its file and the file's bytes exist before a benchmark starts. The save
// and reopen benchmarks then share that single global project, and the texture benchmarks share
// one image. Each benchmark leaves its figure in a global, and main turns those into rates and
// ratios once the run is over, so a benchmark that was filtered out must leave a value main can
// recognise.
constexpr uint32_t kLayers = 64;
constexpr uint32_t kGrid = 708;  // 2 * 707 * 707 = 999698 triangles

// Keeps the run unattended: a file dialog is refused with the path left as it was, and there is no
// window to hand out.
class SilentUI final : public UIServices {
  public:
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        return SafeDialogAnswer(flags);
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

// A flat grid with one vertex per integer position, so vertex (x, y) has index y * kGrid + x. Both
// arrays are handed to the TriMesh and not released here. The returned object is new and passes to
// the caller.
TriObject* GridModel() {
    const uint32_t nv = kGrid * kGrid;
    const uint32_t nf = 2 * (kGrid - 1) * (kGrid - 1);
    Point3f* v = MeshAlloc<Point3f>(nv);
    for (uint32_t y = 0; y < kGrid; ++y) {
        for (uint32_t x = 0; x < kGrid; ++x) v[y * kGrid + x] = Point3f(float(x), float(y), 0.0f);
    }
    TriFace* f = MeshAlloc<TriFace>(nf);
    uint32_t k = 0;
    // The loops stop one short of the last row and column because each cell reaches to a + kGrid +
    // 1. The last cell has a = 706 * 708 + 706 = 500554, and its far corner 501263 is the last of
    // the 501264 vertices.
    for (uint32_t y = 0; y + 1 < kGrid; ++y) {
        for (uint32_t x = 0; x + 1 < kGrid; ++x) {
            const uint32_t a = y * kGrid + x;
            // Both triangles share the diagonal from a to a + kGrid + 1 and wind the same way. The
            // first cell gives (0, 1, 709) and (0, 709, 708).
            f[k++] = TriFace{{a, a + 1, a + kGrid + 1}};
            f[k++] = TriFace{{a, a + kGrid + 1, a + kGrid}};
        }
    }
    return new TriObject(new TriMesh(nv, v, nf, f));
}

// Owns the temporary folder and the reference bytes. The UI object is a member because
// SetUIServices receives its address, so it has to live as long as the program may ask for it.
struct Fixture {
    Fixture() {
        RegisterProgramStrings();
        SetUIServices(&ui);
        // As in the program: reopening rebuilds every layer's mapping.
        InstallMappingEngine();
        folder = "/tmp/ov-bench-project-XXXXXX";
        // mkdtemp replaces the X's inside the string itself, so the two file paths can be put
        // together only after this call.
        if (mkdtemp(folder.data()) == nullptr) abort();
        projectFile = folder + "/big.ovp";
        peerFile = folder + "/peer.bin";

        Project& p = TheProject();
        p.Clear();
        p.ReplaceModel(String(), 0, GridModel(), nullptr);  // a model without file: its state is stored
        const uint32_t numFaces = p.model->GetRenderMesh()->numFaces;
        // A fixed seed gives the same face sets in each run. It is not reset per layer, so the
        // sequence runs on and the layers get different sets.
        uint32_t seed = 12345;
        for (uint32_t i = 0; i < kLayers; ++i) {
            LayerInfo* info = p.NewLayer(nullptr);
            BitArray faces(numFaces);
            for (uint32_t f = 0; f < numFaces; ++f) {
                seed = seed * 1103515245u + 12345u;
                // The low bits of a generator modulo 2^32 repeat quickly: bit 0 merely alternates,
                // while bit 16 repeats after 131072 steps. Testing bit 16 selects about half of
                // the faces in an irregular pattern rather than every other one.
                if ((seed >> 16) & 1) faces.Set(f);
            }
            p.model->SetAffectedFaces(info->layerIndex, faces);
            ControlPointList& cps = *p.Layer(info->layerIndex).controlPoints;
            for (int c = 0; c < 8; ++c) {
                // Eight points per layer, placed on grid vertices in row i. The float divisors
                // keep the texture position fractional and below 1: layer 63, point 7 pairs (7,
                // 63, 0) with (0.875, 0.984375).
                const Point3f m(float(c), float(i), 0);
                const Point2f t(c / 8.0f, i / 64.0f);
                cps.Create(&m, &t);
            }
        }
        TheUndoManager().Clear();
        // This untimed save gives the reopen and read benchmarks a file even when the save
        // benchmark is filtered out. Reading it back supplies the payload of the plain write and
        // the byte count behind all four rates.
        if (!p.SaveDocument(String(projectFile.c_str()))) abort();
        FILE* in = fopen(projectFile.c_str(), "rb");
        if (in == nullptr) abort();
        fseek(in, 0, SEEK_END);
        bytes.resize(static_cast<size_t>(ftell(in)));
        fseek(in, 0, SEEK_SET);
        if (fread(bytes.data(), 1, bytes.size(), in) != bytes.size()) abort();
        fclose(in);
    }
    ~Fixture() {
        // rmdir removes only an empty folder, so the files go first. If the plain write never ran,
        // unlinking its file fails without consequence.
        unlink(projectFile.c_str());
        unlink(peerFile.c_str());
        rmdir(folder.c_str());
    }
    SilentUI ui;
    std::string folder, projectFile, peerFile;
    std::vector<char> bytes;
};

// Built on the first call and destroyed after main returns. main makes that call before the
// benchmarks run, which keeps the setup out of their times.
Fixture& Fix() {
    static Fixture fixture;
    return fixture;
}

// Mean seconds per iteration. Zero means the benchmark did not run, and main tests for it before
// dividing.
double gSaveSeconds = 0, gWriteSeconds = 0, gReopenSeconds = 0, gReadSeconds = 0;

// total comes in as the sum over the iterations and goes out as their mean: 0.5 s over 5
// iterations becomes 0.1 s. The library may run a benchmark several times with growing iteration
// counts; each run overwrites the global, so the last one is what main prints.
void Report(benchmark::State& state, double& total) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(Fix().bytes.size()));
    total = state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}

template <class F>
double Seconds(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SaveProject(benchmark::State& state) {
    Fixture& fx = Fix();
    double total = 0;
    for (auto _ : state) {
        const double s = Seconds([&] {
            if (!TheProject().SaveDocument(String(fx.projectFile.c_str())))
                state.SkipWithError("save failed");
        });
        state.SetIterationTime(s);
        total += s;
    }
    Report(state, total);
    gSaveSeconds = total;
}

void BM_PlainWriteFsync(benchmark::State& state) {
    Fixture& fx = Fix();
    double total = 0;
    for (auto _ : state) {
        const double s = Seconds([&] {
            // O_TRUNC makes each iteration write the whole file from empty instead of overwriting
            // the previous contents in place.
            const int fd = open(fx.peerFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            size_t done = 0;
            // write may take fewer bytes than offered, so the loop continues from done. An error
            // leaves done short, which the check after the loop reports.
            while (fd >= 0 && done < fx.bytes.size()) {
                const ssize_t n = write(fd, fx.bytes.data() + done, fx.bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            // fsync belongs to the timed part because the save it is compared with also waits for
            // the disk.
            if (fd < 0 || done != fx.bytes.size() || fsync(fd) != 0) state.SkipWithError("write failed");
            if (fd >= 0) close(fd);
        });
        state.SetIterationTime(s);
        total += s;
    }
    Report(state, total);
    gWriteSeconds = total;
}

void BM_ReopenProject(benchmark::State& state) {
    Fixture& fx = Fix();
    Project& p = TheProject();
    double total = 0;
    for (auto _ : state) {
        p.keepModel = 1;  // the model stays; only the file is read
        // Emptying the project happens before the clock starts, so only opening and restoring are
        // measured.
        p.Clear();
        p.projectPath = String(fx.projectFile.c_str());
        const double s = Seconds([&] {
            try {
                // The stream is local to the timed function, so both opening and closing the file
                // count.
                FStream in(String(fx.projectFile.c_str()), FStream::kRead | FStream::kSequential);
                p.RestoreFrom(in);
            } catch (const FException&) {
                state.SkipWithError("reopen failed");
            }
        });
        // A restore can end without an exception and still bring back too few layers; this catches
        // it outside the timed part.
        if (p.NumLayers() != kLayers) state.SkipWithError("layers missing");
        state.SetIterationTime(s);
        total += s;
    }
    // Reset so that the Clear at the end of main does not run with the model marked as kept.
    p.keepModel = 0;
    Report(state, total);
    gReopenSeconds = total;
}

void BM_PlainRead(benchmark::State& state) {
    Fixture& fx = Fix();
    std::vector<char> buffer(fx.bytes.size());
    double total = 0;
    for (auto _ : state) {
        const double s = Seconds([&] {
            const int fd = open(fx.projectFile.c_str(), O_RDONLY);
            size_t done = 0;
            while (fd >= 0 && done < buffer.size()) {
                // A short read continues from done; end of file returns 0 and ends the loop, so a
                // file shorter than the buffer is reported as a failure.
                const ssize_t n = read(fd, buffer.data() + done, buffer.size() - done);
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
            if (fd < 0 || done != buffer.size()) state.SkipWithError("read failed");
            if (fd >= 0) close(fd);
            benchmark::DoNotOptimize(buffer.data());
        });
        state.SetIterationTime(s);
        total += s;
    }
    Report(state, total);
    gReadSeconds = total;
}

// The resident set's peak since the last reset, in bytes.
size_t PeakResident(bool reset) {
    if (reset) {
        if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
            // Writing 5 to clear_refs sets the kernel's high-water mark back to the current
            // resident size.
            std::fputs("5", f);
            std::fclose(f);
        }
    }
    size_t kb = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        // With reset, the result is the current size (VmRSS), which serves as the baseline;
        // without it, the high-water mark (VmHWM). Lines with another label match nothing and are
        // passed over. If the file cannot be read, the result is 0.
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, reset ? "VmRSS: %zu" : "VmHWM: %zu", &kb) == 1) break;
        std::fclose(f);
    }
    return kb * 1024;
}

constexpr int32_t kTexture = 16384;
// Keyed by kind and target size, such as "copy/8192", plus a plain "memcpy". Values are the best
// seconds, except under "peak/", where they are bytes. A missing key means that benchmark did not
// run.
std::map<std::string, double> gDisplay;

TextureImage& BigTexture() {
    // Created once, by whichever texture benchmark runs first and ahead of its timed loop, then
    // kept until the process ends.
    static TextureImage* image = [] {
        auto* t = new TextureImage;
        t->CreateBlank(kTexture, kTexture, true, true, false);
        uint32_t seed = 1;
        for (uint8_t* raster : {t->colorRaster, t->alphaRaster}) {
            const size_t bytes = raster == t->colorRaster ? TextureImage::ColorRowBytes(kTexture) * kTexture
                                                          : TextureImage::AlphaRowBytes(kTexture) * kTexture;
            // Each 4096-byte block gets one pseudo-random value. Writing the whole raster also
            // makes its memory resident, so the first timed pass does not pay for page faults on
            // the source.
            for (size_t i = 0; i < bytes; i += 4096) {
                seed = seed * 1664525u + 1013904223u;
                std::memset(raster + i, static_cast<int>(seed >> 24), std::min<size_t>(4096, bytes - i));
            }
        }
        return t;
    }();
    return *image;
}

// The alpha display copy beside it (nearest samples of the alpha raster).
void BM_DisplayAlpha(benchmark::State& state) {
    TextureImage& t = BigTexture();
    const int32_t size = static_cast<int32_t>(state.range(0));
    double best = 1e30;
    for (auto _ : state) {
        // Releasing outside the timed part makes each iteration build the copy anew without
        // charging for the release.
        t.ReleaseDisplayCopies(size, size);
        const double s = Seconds([&] { t.BuildDisplayAlpha(size, size); });
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    t.ReleaseDisplayCopies(size, size);
    gDisplay["alpha/" + std::to_string(size)] = best;
}

void BM_DisplayCopy(benchmark::State& state) {
    TextureImage& t = BigTexture();
    const int32_t size = static_cast<int32_t>(state.range(0));
    double best = 1e30;
    size_t peak = 0;
    for (auto _ : state) {
        t.ReleaseDisplayCopies(size, size);
        // The baseline is taken after the old copies are released and right before the build, so
        // the difference is what the build adds at its highest point. With 1300 MB before and a
        // mark of 1600 MB after, that is 300 MB.
        const size_t before = PeakResident(true);
        const double s = Seconds([&] { t.BuildDisplayColor(size, size); });
        peak = std::max(peak, PeakResident(false) - before);
        // The fastest iteration is kept, as for the memcpy, so the ratio compares two best cases.
        // The start value of 1e30 gives way to the first real time.
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    t.ReleaseDisplayCopies(size, size);
    gDisplay["copy/" + std::to_string(size)] = best;
    gDisplay["peak/" + std::to_string(size)] = static_cast<double>(peak);
}

void BM_RasterMemcpy(benchmark::State& state) {
    TextureImage& t = BigTexture();
    const size_t bytes = TextureImage::ColorRowBytes(kTexture) * kTexture;
    // Filling the destination touches its pages in advance, so the memcpy is timed as a pure copy.
    std::vector<uint8_t> dst(bytes, 1);
    double best = 1e30;
    for (auto _ : state) {
        const double s = Seconds([&] { std::memcpy(dst.data(), t.colorRaster, bytes); });
        // Marks the destination as used, so the compiler cannot drop the copy.
        benchmark::DoNotOptimize(dst.data());
        best = std::min(best, s);
        state.SetIterationTime(s);
    }
    gDisplay["memcpy"] = best;
}

// Manual time makes the library report the seconds passed to SetIterationTime, leaving out the
// releases and memory readings around them.
BENCHMARK(BM_DisplayCopy)
    ->Arg(8192)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayAlpha)
    ->Arg(8192)
    ->Arg(2048)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RasterMemcpy)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// Iterations are added until the manual times reach about a second. Save and reopen work on the
// same project, and each reopen ends with its layers restored.
BENCHMARK(BM_SaveProject)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainWriteFsync)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReopenProject)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainRead)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Fix();
    benchmark::RunSpecifiedBenchmarks();
    const double mb = Fix().bytes.size() / 1e6;
    auto rate = [mb](double s) { return s > 0 ? mb / s : 0.0; };
    std::printf("\nProject file: %.1f MB, %u layers, %u triangles\n", mb, kLayers,
                2 * (kGrid - 1) * (kGrid - 1));
    // The ratio divides seconds, so above 1 means slower than plain I/O: 0.2 s against 0.1 s
    // prints 2.00x.
    std::printf("save   %8.1f MB/s   plain write+fsync %8.1f MB/s   ratio %.2fx\n", rate(gSaveSeconds),
                rate(gWriteSeconds), gWriteSeconds > 0 ? gSaveSeconds / gWriteSeconds : 0.0);
    std::printf("reopen %8.1f MB/s   plain read        %8.1f MB/s   ratio %.2fx\n", rate(gReopenSeconds),
                rate(gReadSeconds), gReadSeconds > 0 ? gReopenSeconds / gReadSeconds : 0.0);
    const double raster = static_cast<double>(TextureImage::ColorRowBytes(kTexture)) * kTexture;
    for (const char* size : {"8192", "2048"}) {
        const auto copy = gDisplay.find(std::string("copy/") + size);
        // Both the copy and the memcpy times are needed for a ratio. Without either, this size is
        // skipped, its alpha line included.
        if (copy == gDisplay.end() || !gDisplay.count("memcpy")) continue;
        std::printf(
            "display copy %dx%d to %s: %.0f ms, memcpy of the raster %.0f ms: %.2fx (goal 3x); "
            "peak added %.0f MB beside the raster's %.0f MB\n",
            kTexture, kTexture, size, copy->second * 1e3, gDisplay["memcpy"] * 1e3,
            copy->second / gDisplay["memcpy"], gDisplay[std::string("peak/") + size] / 1e6, raster / 1e6);
        const auto alpha = gDisplay.find(std::string("alpha/") + size);
        if (alpha != gDisplay.end())
            std::printf("alpha display copy %dx%d to %s: %.0f ms, %.2fx the colour raster's memcpy\n",
                        kTexture, kTexture, size, alpha->second * 1e3, alpha->second / gDisplay["memcpy"]);
    }
    benchmark::Shutdown();
    // The project is emptied while the fixture, and with it the UI object, still exists.
    TheProject().Clear();
    return 0;
}
