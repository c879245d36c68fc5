// OBJ import beside the two strongest public readers: fast_obj on one thread
// and rapidobj on all cores, on the same generated height fields of 2M and 8M
// triangles (32M with --obj_32m, a hand run: the file is about 3.4 GB).
//
// Each import runs in a fresh process (this program started again with
// --child), so page faults of the mapped file and of the output arrays, and
// the peak RSS, are each reader's own; the file itself is in the page cache
// after the first round. Rounds interleave the readers; the figures are the
// medians of the rounds. quillo runs twice: on one thread (against fast_obj)
// and on every CPU of the process's affinity (against rapidobj). Restrict
// the whole run with taskset to measure on fewer cores.
//
// The peers come from a folder outside the project (OV_PEERS_DIR); without it
// only quillo is timed.

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ObjBenchModel.h"
#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/ObjFormat.h"

#if OV_HAVE_FAST_OBJ
#define FAST_OBJ_IMPLEMENTATION
#include "fast_obj.h"
#endif
#if OV_HAVE_RAPIDOBJ
#include "rapidobj.hpp"
#endif

extern char** environ;

namespace {

constexpr int kRounds = 7;
bool gWith32M = false;

struct Size {
    int millions;
    int grid;
};
constexpr Size kSizes[] = {{2, 1000}, {8, 2000}, {32, 4000}};

std::string ModelPath(const Size& s) {
    return "/tmp/ov-bench-obj-" + std::to_string(s.millions) + "m.obj";
}

class QuietUI final : public UIServices {
  public:
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        return (flags & 0x0F) == kDlgOK || (flags & 0x0F) == kDlgOKCancel ? kDlgResultOK : kDlgResultNo;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

// The child: one import, then "<seconds> <peak RSS kB> <triangles>" on
// stdout. Nothing is released: the process ends right after.
int RunChild(const std::string& reader, const char* path) {
    using Clock = std::chrono::steady_clock;
    uint64_t triangles = 0;
    const Clock::time_point start = Clock::now();
    if (reader == "quillo" || reader == "quillo-1") {
        if (reader == "quillo-1") SetWorkerThreadCount(1);
        static QuietUI ui;
        SetUIServices(&ui);
        quillo::ObjFormat format;
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        if (!format.OpenFile(String(path)) || !format.ReadObject(&model, &uvs, nullptr, nullptr)) return 2;
        triangles = static_cast<HierObject*>(model)->mesh->numFaces;
#if OV_HAVE_FAST_OBJ
    } else if (reader == "fast_obj") {
        fastObjMesh* mesh = fast_obj_read(path);
        if (mesh == nullptr) return 2;
        triangles = mesh->face_count;
#endif
#if OV_HAVE_RAPIDOBJ
    } else if (reader == "rapidobj") {
        // The file holds triangles only: nothing to triangulate.
        auto* result = new rapidobj::Result(rapidobj::ParseFile(path));
        if (result->error || result->shapes.empty()) return 2;
        for (const rapidobj::Shape& shape : result->shapes) triangles += shape.mesh.num_face_vertices.size();
#endif
    } else {
        return 3;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%.6f %ld %llu\n", seconds, usage.ru_maxrss, static_cast<unsigned long long>(triangles));
    std::fflush(stdout);
    _exit(0);
}

struct ChildResult {
    double seconds = 0;
    double peakMB = 0;
    uint64_t triangles = 0;
};

bool RunInChild(const std::string& reader, const std::string& path, ChildResult& out) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    char self[] = "/proc/self/exe";
    std::string child = "--child", r = reader, p = path;
    char* argv[] = {self, child.data(), r.data(), p.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    std::string text;
    char buf[256];
    ssize_t n;
    while (spawned == 0 && (n = read(pipeFds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(pipeFds[0]);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
    long rssKB = 0;
    unsigned long long tris = 0;
    if (std::sscanf(text.c_str(), "%lf %ld %llu", &out.seconds, &rssKB, &tris) != 3) return false;
    out.peakMB = rssKB / 1024.0;
    out.triangles = tris;
    return true;
}

std::vector<std::string> Readers() {
    std::vector<std::string> readers = {"quillo-1", "quillo"};
#if OV_HAVE_FAST_OBJ
    readers.push_back("fast_obj");
#endif
#if OV_HAVE_RAPIDOBJ
    readers.push_back("rapidobj");
#endif
    return readers;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Figures {
    double fileMB = 0;
    std::map<std::string, double> seconds, peakMB;
};
std::map<int, Figures> gFigures;  // by millions of triangles

void BM_ObjImportPeers(benchmark::State& state) {
    const Size* found = nullptr;
    for (const Size& s : kSizes)
        if (s.millions == state.range(0)) found = &s;
    const Size& size = *found;
    if (size.millions == 32 && !gWith32M) {
        state.SkipWithError("32M triangles only with --obj_32m (a hand run)");
        return;
    }
    const std::string path = ModelPath(size);
    objbench::MakeModelFile(path.c_str(), size.grid, uint64_t(size.millions) * 50'000'000);
    struct stat st;
    stat(path.c_str(), &st);
    const double fileMB = st.st_size / 1e6;
    const std::vector<std::string> readers = Readers();
    for (auto _ : state) {
        std::map<std::string, std::vector<double>> seconds, peak;
        for (int round = 0; round < kRounds; ++round) {
            for (const std::string& reader : readers) {
                ChildResult r;
                if (!RunInChild(reader, path, r)) {
                    state.SkipWithError((reader + " failed").c_str());
                    return;
                }
                if (r.triangles != 2ull * size.grid * size.grid) {
                    state.SkipWithError((reader + " read a wrong triangle count").c_str());
                    return;
                }
                seconds[reader].push_back(r.seconds);
                peak[reader].push_back(r.peakMB);
            }
        }
        Figures& f = gFigures[size.millions];
        f.fileMB = fileMB;
        for (const std::string& reader : readers) {
            f.seconds[reader] = Median(seconds[reader]);
            f.peakMB[reader] = Median(peak[reader]);
            state.counters[reader + "_MB/s"] = fileMB / f.seconds[reader];
            state.counters[reader + "_peakRSS_MB"] = f.peakMB[reader];
        }
        state.SetIterationTime(f.seconds["quillo"]);
    }
}

// The argument: millions of triangles.
BENCHMARK(BM_ObjImportPeers)
    ->Arg(2)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return RunChild(argv[2], argv[3]);
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--obj_32m") == 0) {
            gWith32M = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    std::printf("\nOBJ import, each reader in a fresh process, medians of %d interleaved rounds, %u CPUs:\n",
                kRounds, AvailableCpuCount());
#if !OV_HAVE_FAST_OBJ || !OV_HAVE_RAPIDOBJ
    std::printf("  (peers missing: configure with OV_PEERS_DIR pointing at the peers' folder)\n");
#endif
    for (const auto& [millions, f] : gFigures) {
        std::printf("  %dM triangles, %.0f MB:\n", millions, f.fileMB);
        for (const auto& [reader, s] : f.seconds) {
            std::printf("    %-9s %7.3f s %7.0f MB/s  peak RSS %6.0f MB\n", reader.c_str(), s, f.fileMB / s,
                        f.peakMB.at(reader));
        }
        auto ratio = [&](const char* a, const char* b) {
            return f.seconds.count(a) && f.seconds.count(b) ? f.seconds.at(a) / f.seconds.at(b) : 0.0;
        };
        if (ratio("quillo-1", "fast_obj") > 0) {
            std::printf("    one thread: quillo/fast_obj time %.2f (goal at most 1)\n",
                        ratio("quillo-1", "fast_obj"));
        }
        if (ratio("rapidobj", "quillo") > 0) {
            std::printf("    all cores: rapidobj/quillo time %.2f (goal at least 1.5)\n",
                        ratio("rapidobj", "quillo"));
        }
        std::printf("    quillo on all cores is %.2fx quillo on one thread\n", ratio("quillo-1", "quillo"));
    }
    benchmark::Shutdown();
    return 0;
}
