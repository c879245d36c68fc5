// TFStream::ReadDouble over a text file of one million numbers, beside
// strtod over the same text. Prints numbers per second and the ratio.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "kernel/TFStream.h"

namespace {

// Shared by the writer and both readers, so each pass asks for exactly as many numbers as the text
// holds.
constexpr int kNumbers = 1000000;

// The same characters twice: on disk for the stream, in memory for strtod.
struct NumberFile {
    std::string path;
    std::string text;
};

// Made once, on first use; the fixed seed gives the same numbers in each run.
const NumberFile& Numbers() {
    static const NumberFile file = [] {
        NumberFile f;
        f.path = "/tmp/ov-bench-tfstream-XXXXXX";
        const int fd = mkstemp(f.path.data());
        if (fd < 0) abort();
        uint32_t x = 99;
        char buf[64];
        // Twelve bytes hold the longest entry, "-100.000000" and its separator, so the text does
        // not reallocate while it grows.
        f.text.reserve(static_cast<size_t>(kNumbers) * 12);
        for (int i = 0; i < kNumbers; ++i) {
            x = x * 1103515245u + 12345u;
            // The upper 24 bits map to [-100, 100): 0 gives -100, and 2^23, half the range, gives
            // 0.
            const double v = (static_cast<double>(x >> 8) / (1 << 24) - 0.5) * 200.0;
            // Three per line, like the vertex lines of a model file.
            snprintf(buf, sizeof(buf), "%.6f%s", v, i % 3 == 2 ? "\n" : " ");
            f.text += buf;
        }
        // The text goes out in one call; a short write counts as a failure.
        if (write(fd, f.text.data(), f.text.size()) != static_cast<ssize_t>(f.text.size())) abort();
        close(fd);
        // Static because the atexit handler is a plain function and can capture nothing.
        static std::string forCleanup;
        forCleanup = f.path;
        atexit([] { unlink(forCleanup.c_str()); });
        return f;
    }();
    return file;
}

void BM_ReadDouble(benchmark::State& state) {
    TFStream in(Numbers().path.c_str(), FStream::kRead);
    double sum = 0;
    for (auto _ : state) {
        // The stream is opened once, so each pass has to rewind before reading.
        in.SetPos(0, FStream::kSeekBeg);
        for (int i = 0; i < kNumbers; ++i) {
            double v;
            in.ReadDouble(v);
            sum += v;
        }
    }
    // Uses the sum, so that the parsing cannot be optimised away.
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

void BM_Strtod(benchmark::State& state) {
    const char* text = Numbers().text.c_str();
    double sum = 0;
    for (auto _ : state) {
        const char* p = text;
        for (int i = 0; i < kNumbers; ++i) {
            char* end;
            // strtod skips the spaces and newlines before a number, so continuing at end is enough
            // to walk the text.
            sum += strtod(p, &end);
            p = end;
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kNumbers);
}

// The names are the keys PrintRatio searches for; an added argument would change them.
BENCHMARK(BM_ReadDouble)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Strtod)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.benchmark_name()] = it->second;
        }
    }
    // Above 1 means ReadDouble is faster: 60 against 40 M numbers/s prints 1.50. Without both runs
    // nothing is printed.
    void PrintRatio() const {
        const auto ours = rates.find("BM_ReadDouble");
        const auto peer = rates.find("BM_Strtod");
        if (ours == rates.end() || peer == rates.end()) return;
        printf("ReadDouble %.1f M numbers/s, strtod %.1f M numbers/s, ReadDouble/strtod speed %.2f\n",
               ours->second / 1e6, peer->second / 1e6, ours->second / peer->second);
    }

  private:
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatio();
    benchmark::Shutdown();
    return 0;
}
