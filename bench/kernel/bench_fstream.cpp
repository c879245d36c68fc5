// Many small ReadBlock calls over a 256 MB file opened read-only (and so
// mapped), beside plain memcpy calls copying the same bytes out of a mapping
// of the same file. Prints GB/s for both and the ratio per block size.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/FStream.h"

namespace {

// A multiple of 1 MiB, so the 1 MiB writes fill the file exactly, and of both block sizes, so one
// pass covers each byte once: 67,108,864 calls at 4 bytes, 4,194,304 at 64.
constexpr size_t kFileSize = size_t{256} << 20;

// The static's initialiser writes the file on the first call; later calls just return the path.
// Failing to create or fill it aborts the program.
const std::string& DataFile() {
    static const std::string path = [] {
        std::string p = "/tmp/ov-bench-fstream-XXXXXX";
        const int fd = mkstemp(p.data());
        if (fd < 0) abort();
        std::vector<uint8_t> chunk(1 << 20);
        uint32_t x = 12345;
        // The fixed seed gives the same bytes in each run. The top byte is taken because the low
        // bits of such a generator repeat after short periods.
        for (auto& b : chunk) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
        for (size_t done = 0; done < kFileSize; done += chunk.size()) {
            if (write(fd, chunk.data(), chunk.size()) != static_cast<ssize_t>(chunk.size())) abort();
        }
        close(fd);
        // atexit takes a plain function pointer, so the lambda cannot capture the path. The string
        // is constructed before the handler is registered, and is therefore destroyed after the
        // handler has run.
        static std::string forCleanup;
        forCleanup = p;
        atexit([] { unlink(forCleanup.c_str()); });
        return p;
    }();
    return path;
}

void BM_ReadBlock(benchmark::State& state) {
    const uint32_t block = static_cast<uint32_t>(state.range(0));
    FStream in(DataFile().c_str(), FStream::kRead);
    // After SkipWithError the loop below runs no iterations, so a run without a mapping yields no
    // rate.
    if (!in.IsMapped()) state.SkipWithError("file not mapped");
    alignas(64) uint8_t dst[64];
    const uint64_t calls = kFileSize / block;
    for (auto _ : state) {
        in.SetPos(0, FStream::kSeekBeg);
        for (uint64_t i = 0; i < calls; ++i) {
            in.ReadBlock(dst, block);
            // Makes the compiler treat the buffer as read, so no copy can be dropped as dead.
            benchmark::DoNotOptimize(dst);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * calls * block));
}

void BM_Memcpy(benchmark::State& state) {
    size_t block = static_cast<size_t>(state.range(0));
    benchmark::DoNotOptimize(block);  // a real memcpy call, as ReadBlock makes
    const int fd = open(DataFile().c_str(), O_RDONLY);
    // The mapping outlives the descriptor closed on the next line and lasts until munmap.
    void* view = mmap(nullptr, kFileSize, PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (view == MAP_FAILED) {
        state.SkipWithError("mmap failed");
        return;
    }
    const auto* base = static_cast<const uint8_t*>(view);
    alignas(64) uint8_t dst[64];
    const uint64_t calls = kFileSize / block;
    for (auto _ : state) {
        const uint8_t* p = base;
        for (uint64_t i = 0; i < calls; ++i, p += block) {
            memcpy(dst, p, block);
            benchmark::DoNotOptimize(dst);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * calls * block));
    munmap(view, kFileSize);
}

// The arguments must not exceed the 64 bytes of dst. They also become part of the run names, such
// as "BM_ReadBlock/4", which PrintRatios looks up.
BENCHMARK(BM_ReadBlock)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Memcpy)->Arg(4)->Arg(64)->Unit(benchmark::kMillisecond);

// Keeps the throughput of every run and prints ReadBlock against memcpy.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // bytes_per_second comes from SetBytesProcessed. Aggregate runs are left out, and with
    // repetitions the last one stays.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto it = run.counters.find("bytes_per_second");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration)
                rates[run.benchmark_name()] = it->second;
        }
    }
    // A size is skipped when either run is missing, as with a benchmark filter. Rates of 5 and 10
    // GB/s print as 2.00x.
    void PrintRatios() const {
        for (const char* size : {"4", "64"}) {
            const auto ours = rates.find(std::string("BM_ReadBlock/") + size);
            const auto peer = rates.find(std::string("BM_Memcpy/") + size);
            if (ours == rates.end() || peer == rates.end()) continue;
            printf("%2s-byte blocks: ReadBlock %.2f GB/s, memcpy %.2f GB/s, memcpy is %.2fx faster\n", size,
                   ours->second / 1e9, peer->second / 1e9, peer->second / ours->second);
        }
    }

  private:
    std::map<std::string, double> rates;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Must follow the runs, which fill the map through ReportRuns.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
