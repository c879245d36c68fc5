// OBJ import of a generated 2M-triangle model (positions, texture
// coordinates, normals; about 150 MB) by quillo, tinyobjloader and assimp in
// the same run, single-threaded; then quillo's export of the same model.
//
// Heap: every operator new of the process is counted, so the peak heap of
// each import (the memory view of the file does not count) is known, and for
// quillo the heap the finished model holds. The summary at the end gives the
// time ratios to the peers and quillo's peak-to-model heap ratio.
//
// Triangulation of one polygon at the ear-clipping limit: a thin zig-zag
// channel, where most convex corners hold a reflex corner in their triangle,
// beside a convex polygon of the same corner count.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/stat.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tiny_obj_loader.h>

#include "ObjBenchModel.h"
#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"
#include "plugins/obj/Ngon.h"
#include "plugins/obj/ObjFormat.h"

// ---------------------------------------------------------------------------
// Heap accounting

namespace {
// Bytes now held through operator new, counted in malloc_usable_size units, not requested sizes.
// Atomic because allocations can come from more than one thread, and signed so that Count can take
// negative deltas.
std::atomic<int64_t> gHeap{0};
// Highest value of gHeap seen since the last ResetPeak.
std::atomic<int64_t> gPeak{0};

// fetch_add returns the old total, so adding delta gives the total just after this change. A
// failed exchange reloads peak, so the loop ends once this thread has stored its total or another
// has stored one at least as high. With 100 in use and a peak of 120, a delta of 50 moves the peak
// to 150; the matching -50 leaves it there.
void Count(int64_t delta) {
    const int64_t now = gHeap.fetch_add(delta, std::memory_order_relaxed) + delta;
    int64_t peak = gPeak.load(std::memory_order_relaxed);
    while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
    }
}

// malloc(0) may return null, which would pass for a failure here, while operator new must return a
// valid pointer even for size 0; hence the one-byte minimum.
void* Allocate(size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) throw std::bad_alloc();
    Count(static_cast<int64_t>(malloc_usable_size(p)));
    return p;
}

// Takes off the same usable size that Allocate added, so a block's two entries cancel out.
// Deleting null is legal and changes nothing.
void Release(void* p) {
    if (p == nullptr) return;
    // The size has to be read while the block is still allocated, so this comes before free.
    Count(-static_cast<int64_t>(malloc_usable_size(p)));
    std::free(p);
}

// Heap in use now, and the peak since the last reset.
int64_t HeapNow() {
    return gHeap.load();
}
void ResetPeak() {
    // Starts the peak at the present heap, not at zero, so that HeapPeak minus a HeapNow taken
    // just before is what the measured code added at its highest point.
    gPeak.store(gHeap.load());
}
int64_t HeapPeak() {
    return gPeak.load();
}
}  // namespace

void* operator new(size_t n) {
    return Allocate(n);
}
void* operator new[](size_t n) {
    return Allocate(n);
}
// The nothrow forms report failure as null. They are noexcept, so a bad_alloc leaving them would
// end the process.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept {
    Release(p);
}
void operator delete[](void* p) noexcept {
    Release(p);
}
// The size argument is ignored: it is the requested size, which can be smaller than the usable
// size Allocate counted, and subtracting it would make gHeap drift upwards.
void operator delete(void* p, size_t) noexcept {
    Release(p);
}
void operator delete[](void* p, size_t) noexcept {
    Release(p);
}

// ---------------------------------------------------------------------------
// The model file

namespace {

// 1000 gives 2,000,000 triangles, the count BM_QuilloImport checks after each import.
constexpr int kGrid = 1000;  // kGrid x kGrid quads, two triangles each
const char* const kModelPath = "/tmp/ov-bench-obj-2m.obj";
const char* const kExportPath = "/tmp/ov-bench-obj-export.obj";

void MakeModelFile() {
    // A file already there with more than 100,000,000 bytes is reused whatever grid it was made
    // with. After a change of kGrid, delete the old file first, or the face count check aborts.
    objbench::MakeModelFile(kModelPath, kGrid, 100'000'000);
}

// Answers every question with No.
class QuietUI final : public UIServices {
  public:
    // The low four bits of flags select the buttons. OK and OK/Cancel boxes are answered with OK,
    // and the other sets with No, so a run never waits for a user.
    uint16_t MessageBox(const std::string&, const std::string&, uint16_t flags) override {
        return (flags & 0x0F) == kDlgOK         ? kDlgResultOK
               : (flags & 0x0F) == kDlgOKCancel ? kDlgResultOK
                                                : kDlgResultNo;
    }
    bool FileDialog(FileDialogRequest&, std::string&) override { return false; }
    void BeginWaitCursor() override {}
    void EndWaitCursor() override {}
    void* GetAppWindow() override { return nullptr; }
};

// Owns everything one import returns; assigning an empty QuilloModel frees it all.
struct QuilloModel {
    std::unique_ptr<GeomObject> model;
    std::unique_ptr<UVMesh> uvs;
    std::unique_ptr<LayerImportInfo[]> layers;
    uint32_t numLayers = 0;
};

// Aborts on failure so that a broken import cannot pass for a fast one. The format object is
// destroyed on return, so whatever its destructor frees counts towards the peak but not towards
// the heap the caller then measures for the model.
QuilloModel ImportWithQuillo() {
    quillo::ObjFormat format;
    QuilloModel m;
    if (!format.OpenFile(String(kModelPath))) std::abort();
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    LayerImportInfo* layers = nullptr;
    if (!format.ReadObject(&model, &uvs, &m.numLayers, &layers)) std::abort();
    m.model.reset(model);
    m.uvs.reset(uvs);
    m.layers.reset(layers);
    return m;
}

// Filled by Reporter under the bare function name, such as BM_QuilloImport, and read by main.
std::map<std::string, double> gSeconds;  // per benchmark, fastest run
// Keyed by library name, not by benchmark name; each run overwrites the figure of the one before.
std::map<std::string, double> gPeakMB;
double gModelMB = 0.0;

void BM_QuilloImport(benchmark::State& state) {
    MakeModelFile();
    QuietUI ui;
    SetUIServices(&ui);
    // The peers here read on one thread; bench_obj_peers times all cores.
    SetWorkerThreadCount(1);
    for (auto _ : state) {
        // Both figures are relative to this reading, which must come before the import. If 10 MB
        // are in use before, 310 MB at the peak and 210 MB afterwards, the model holds 200 MB, the
        // peak is 300 MB and the ratio is 1.5.
        const int64_t before = HeapNow();
        ResetPeak();
        QuilloModel m = ImportWithQuillo();
        const int64_t held = HeapNow() - before;
        const int64_t peak = HeapPeak() - before;
        // The cast is unchecked: it relies on the importer returning a HierObject.
        const TriMesh& mesh = *static_cast<HierObject*>(m.model.get())->mesh;
        if (mesh.numFaces != 2u * kGrid * kGrid) std::abort();
        state.counters["model_MB"] = held / 1048576.0;
        state.counters["peak_MB"] = peak / 1048576.0;
        state.counters["peak_per_model"] = double(peak) / double(held);
        gPeakMB["quillo"] = peak / 1048576.0;
        gModelMB = held / 1048576.0;
        // Without this explicit release, m would be destroyed at the end of the loop body, inside
        // the timed part.
        state.PauseTiming();
        m = QuilloModel();
        state.ResumeTiming();
    }
    // Undoes the process-wide thread limit, so that it does not carry over to benchmarks run
    // later.
    SetWorkerThreadCount(0);
    // ui lives on this function's stack, so the global pointer must not outlast it.
    SetUIServices(nullptr);
}

void BM_TinyObjLoader(benchmark::State& state) {
    MakeModelFile();
    for (auto _ : state) {
        const int64_t before = HeapNow();
        ResetPeak();
        auto attrib = std::make_unique<tinyobj::attrib_t>();
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The last argument asks for triangulation, though the generated file holds only
        // triangles.
        if (!tinyobj::LoadObj(attrib.get(), &shapes, &materials, &warn, &err, kModelPath, nullptr, true))
            std::abort();
        state.counters["peak_MB"] = (HeapPeak() - before) / 1048576.0;
        gPeakMB["tinyobjloader"] = (HeapPeak() - before) / 1048576.0;
        state.PauseTiming();
        attrib.reset();
        shapes.clear();
        state.ResumeTiming();
    }
}

void BM_Assimp(benchmark::State& state) {
    MakeModelFile();
    for (auto _ : state) {
        const int64_t before = HeapNow();
        ResetPeak();
        // The importer owns the scene it returns, so resetting it below, with the timer paused,
        // frees the scene too.
        auto importer = std::make_unique<Assimp::Importer>();
        // Flags of 0 request no post-processing steps, so this times reading and conversion alone.
        const aiScene* scene = importer->ReadFile(kModelPath, 0);
        if (scene == nullptr) std::abort();
        state.counters["peak_MB"] = (HeapPeak() - before) / 1048576.0;
        gPeakMB["assimp"] = (HeapPeak() - before) / 1048576.0;
        state.PauseTiming();
        importer.reset();
        state.ResumeTiming();
    }
}

void BM_QuilloExport(benchmark::State& state) {
    MakeModelFile();
    QuietUI ui;
    SetUIServices(&ui);
    // The import is setup outside the timed loop. info and layer only point into m, so m has to
    // stay alive until the last export.
    QuilloModel m = ImportWithQuillo();
    const uint32_t numFaces = static_cast<HierObject*>(m.model.get())->mesh->numFaces;
    ModelExportLayer layer;
    layer.name = "field";
    layer.uv = m.uvs.get();
    layer.faces.SetSize(numFaces);
    layer.faces.SetAll(1);
    ModelExportInfo info;
    info.fileName = kExportPath;
    info.model = m.model.get();
    info.numLayers = 1;
    info.layers = &layer;
    quillo::ObjFormat format;
    int64_t bytes = 0;
    for (auto _ : state) {
        format.ExportObject(&info);
        struct stat st;
        stat(kExportPath, &st);
        // Summed over the iterations, because SetBytesProcessed expects the total for the whole
        // run.
        bytes += st.st_size;
    }
    state.SetBytesProcessed(bytes);
    std::remove(kExportPath);
    SetUIServices(nullptr);
}

// Polygons of Ngon::kMaxClipCorners corners.
std::vector<Point3f> ChannelPolygon() {
    // The lower chain runs left to right and the upper one back, so the outline closes without
    // crossing itself. With half = 4 it goes (0,0), (1,1), (2,0), (3,1), then (3,1.3), (2,0.3),
    // (1,1.3), (0,0.3).
    const int half = static_cast<int>(quillo::Ngon::kMaxClipCorners / 2);
    std::vector<Point3f> pts;
    for (int i = 0; i < half; ++i) pts.emplace_back(float(i), float(i % 2), 0.0f);
    for (int i = half - 1; i >= 0; --i) pts.emplace_back(float(i), float(i % 2) + 0.3f, 0.0f);
    return pts;
}

std::vector<Point3f> ConvexPolygon() {
    const uint32_t n = quillo::Ngon::kMaxClipCorners;
    std::vector<Point3f> pts;
    // The first point is not repeated at the end; the polygon closes implicitly.
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        pts.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
    }
    return pts;
}

// Building the Ngon is part of the timed work.
void Triangulate(benchmark::State& state, const std::vector<Point3f>& pts) {
    std::vector<uint32_t> corners(pts.size());
    for (uint32_t i = 0; i < corners.size(); ++i) corners[i] = i;
    std::vector<quillo::Ngon::Tri> tris;
    for (auto _ : state) {
        quillo::Ngon ngon(static_cast<uint32_t>(corners.size()), corners.data(), pts.data());
        tris.clear();
        ngon.Triangulate(tris);
        // A simple polygon of n corners always splits into n - 2 triangles, 6 for 8 corners, so
        // any other count means the triangulation failed.
        if (tris.size() != pts.size() - 2) std::abort();
    }
}

void BM_NgonChannel(benchmark::State& state) {
    Triangulate(state, ChannelPolygon());
}

void BM_NgonConvex(benchmark::State& state) {
    Triangulate(state, ConvexPolygon());
}

// Single runs, repeated: the summary takes the fastest run of each, which is
// the figure least disturbed by other work on the machine.
BENCHMARK(BM_QuilloImport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5)->UseRealTime();
// Reporter divides times by 1e3, so each registration has to keep the millisecond unit or its
// seconds in the summary come out wrong.
BENCHMARK(BM_TinyObjLoader)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_Assimp)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(2)->UseRealTime();
BENCHMARK(BM_QuilloExport)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_NgonChannel)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();
BENCHMARK(BM_NgonConvex)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3)->UseRealTime();

// Remembers each benchmark's fastest run for the summary.
class Reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // Repeated benchmarks also report aggregates such as mean and median, which are not
            // single runs and must not enter the minimum.
            if (r.run_type != Run::RT_Iteration) continue;
            const std::string name = r.run_name.function_name;
            const double seconds = r.GetAdjustedRealTime() / 1e3;  // milliseconds
            auto it = gSeconds.find(name);
            // Runs of 2.1, 1.9 and 2.0 s leave 1.9.
            if (it == gSeconds.end() || seconds < it->second) gSeconds[name] = seconds;
        }
        // The base class still prints the usual console table.
        ConsoleReporter::ReportRuns(runs);
    }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns the time of the first name that starts with prefix, or 0 if that benchmark did not
    // run, for example because a filter left it out. The checks for > 0 below then skip the
    // comparison and avoid dividing by zero.
    auto find = [](const char* prefix) {
        for (const auto& [name, s] : gSeconds) {
            if (name.rfind(prefix, 0) == 0) return s;
        }
        return 0.0;
    };
    const double quillo = find("BM_QuilloImport"), tiny = find("BM_TinyObjLoader"),
                 assimp = find("BM_Assimp");
    std::printf("\nOBJ import of %d triangles (single-threaded):\n", 2 * kGrid * kGrid);
    // The ratio is peer time over quillo time: 0.5 s against 1.5 s prints 3.00x.
    if (quillo > 0 && tiny > 0) {
        std::printf("  quillo %.3f s, tinyobjloader %.3f s: quillo is %.2fx faster (goal 3x)\n", quillo, tiny,
                    tiny / quillo);
    }
    if (quillo > 0 && assimp > 0) {
        std::printf("  quillo %.3f s, assimp %.3f s: quillo is %.2fx faster\n", quillo, assimp,
                    assimp / quillo);
    }
    if (gModelMB > 0) {
        std::printf("  quillo peak heap %.1f MB for a model of %.1f MB: %.2fx (goal at most 1.5x)\n",
                    gPeakMB["quillo"], gModelMB, gPeakMB["quillo"] / gModelMB);
    }
    for (const char* peer : {"tinyobjloader", "assimp"}) {
        // count comes first because operator[] would insert a zero entry for a peer that did not
        // run.
        if (gPeakMB.count(peer)) std::printf("  %s peak heap %.1f MB\n", peer, gPeakMB[peer]);
    }
    const double channel = find("BM_NgonChannel"), convex = find("BM_NgonConvex");
    if (channel > 0 && convex > 0) {
        std::printf(
            "\nTriangulation of %u corners: zig-zag channel %.3f s, convex %.3f s: %.2fx the convex "
            "polygon\n",
            quillo::Ngon::kMaxClipCorners, channel, convex, channel / convex);
    }
    benchmark::Shutdown();
    return 0;
}
