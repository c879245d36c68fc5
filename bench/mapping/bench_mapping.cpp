// The mapping engine on a generated sphere of about 1,000,000 triangles: a
// full rebuild of a layer's mapping (RebuildMapping, then the layer UV mesh
// it leads to) for every projection type, the control-point warp, the
// relaxation, and a model whose faces all straddle the cylindrical seam to
// show that the cost grows linearly with the face count.
//
// Every loop that may run on worker threads is measured single-threaded
// (threads:1) and on the pool (threads:N). Peers, measured in the same run:
// for rebuilds the memory traffic floor, memcpy of the model's vertex and
// face arrays (what every rebuild must read, and about what the smallest
// layer UV mesh takes); for the warp the same rebuild without control
// points; for the relaxation 150 memcpy passes over the arrays one
// iteration must touch (texture vertices, faces, rest lengths).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "kernel/ParallelFor.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "mapping/LayerUVMesh.h"
#include "mapping/Relaxation.h"
#include "project/Project.h"

namespace {

// A latitude-longitude sphere of 2 n^2 faces (n = 708: 1,002,528 faces).
TriMesh* SphereMesh(int n, UVMesh** uvs) {
    const uint32_t nv = (n + 1) * (n + 1), nf = 2 * n * n;
    Point3f* v = MeshAlloc<Point3f>(nv);
    Point2f* t = MeshAlloc<Point2f>(nv);
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            double phi = std::numbers::pi * (0.02 + 0.96 * i / n), th = 2.0 * std::numbers::pi * j / n;
            v[i * (n + 1) + j] = Point3f(float(std::sin(phi) * std::cos(th)), float(std::cos(phi)),
                                         float(std::sin(phi) * std::sin(th)));
            t[i * (n + 1) + j] = Point2f(float(j) / n, 1.0f - float(i) / n);
        }
    TriFace* f = MeshAlloc<TriFace>(nf);
    TriFace* tf = MeshAlloc<TriFace>(nf);
    uint32_t k = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            uint32_t a = i * (n + 1) + j, b = a + 1, c = a + n + 1, d = c + 1;
            f[k] = tf[k] = TriFace{{a, b, c}};
            ++k;
            f[k] = tf[k] = TriFace{{b, d, c}};
            ++k;
        }
    if (uvs != nullptr)
        *uvs = new UVMesh(nv, t, nf, tf);
    else {
        MeshFree(t);
        MeshFree(tf);
    }
    return new TriMesh(nv, v, nf, f);
}

// A strip on the seam of a cylindrical gizmo: every face has corners on both
// sides of the half-plane z = 0, x > 0.
TriMesh* SeamStrip(uint32_t faces) {
    const uint32_t rows = faces / 2 + 1, nv = 2 * rows, nf = 2 * (rows - 1);
    Point3f* v = MeshAlloc<Point3f>(nv);
    for (uint32_t r = 0; r < rows; ++r) {
        float y = -1.0f + 2.0f * r / (rows - 1);
        v[2 * r] = Point3f(1.0f, y, -0.01f);
        v[2 * r + 1] = Point3f(1.0f, y, 0.01f);
    }
    TriFace* f = MeshAlloc<TriFace>(nf);
    for (uint32_t r = 0; r + 1 < rows; ++r) {
        uint32_t a = 2 * r, b = a + 1, c = a + 2, d = a + 3;
        f[2 * r] = TriFace{{a, b, c}};
        f[2 * r + 1] = TriFace{{b, d, c}};
    }
    return new TriMesh(nv, v, nf, f);
}

constexpr int kSphereN = 708;

// The project holds one model at a time; each benchmark loads what it needs.
uint32_t LoadModel(const std::string& key, TriMesh* (*make)(UVMesh**), ProjectionType type) {
    static std::string loaded;
    Project& p = TheProject();
    if (loaded != key) {
        p.Clear();
        UVMesh* uvs = nullptr;
        TriMesh* mesh = make(&uvs);
        p.ReplaceModel(String(), 0, new TriObject(mesh), uvs);
        p.model->GetRenderMesh();  // normals once, as a loaded model has them
        p.AddLayer(nullptr);
        loaded = key;
    }
    Gizmo& g = *p.Layer(0).gizmo;
    p.SetLayerFlags(0, kLayerUseControlPoints | kLayerRelax, 0);
    if (g.type != type) {
        if (type == CustomUV)
            g.SetCustomUVs(new UVMesh(*p.modelUVs));
        else
            g.SetType(type);
    }
    return 0;
}

TriMesh* MakeSphere(UVMesh** uvs) {
    return SphereMesh(kSphereN, uvs);
}

// Seconds of one memcpy of the mesh's vertex and face arrays.
double CopyFloorSeconds(const TriMesh& mesh) {
    const size_t bytes = mesh.numVerts * sizeof(Point3f) + mesh.numFaces * sizeof(TriFace);
    std::vector<char> src(bytes, 1), dst(bytes);
    double best = 1e30;
    for (int r = 0; r < 10; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    return best;
}

std::map<std::string, double>& Figures() {
    static std::map<std::string, double> figures;
    return figures;
}

void SetThreads(benchmark::State& state) {
    SetWorkerThreadCount(static_cast<uint32_t>(state.range(0)));
    state.counters["threads"] = GetWorkerThreadCount();
}

std::string Name(const char* what, benchmark::State& state) {
    return std::string(what) + "/threads:" + std::to_string(GetWorkerThreadCount()) +
           (state.range(1) != 0 ? "/" + std::to_string(state.range(1)) : "");
}

void Record(benchmark::State& state, const std::string& name, double seconds, double peer) {
    Figures()[name] = seconds;
    state.counters["ms"] = seconds * 1e3;
    if (peer > 0) state.counters["x_memcpy_floor"] = seconds / peer;
}

// One full rebuild of the layer for a projection type.
void BM_Rebuild(benchmark::State& state, ProjectionType type, const char* what) {
    SetThreads(state);
    LoadModel("sphere", MakeSphere, type);
    const TriMesh& mesh = *TheProject().model->GetRenderMesh();
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RebuildMapping(0);
        benchmark::DoNotOptimize(GetLayerUVMesh(0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["faces"] = mesh.numFaces;
    Record(state, Name(what, state), best, CopyFloorSeconds(mesh));
}

// Rebuilds per face at 1M, 4M and 8M faces (spheres of n = 708, 1416 and
// 2002) on all threads, beside one memcpy of the mesh's arrays: flat per
// face, at most 2.5x the copy at 8M.
TriMesh* (*SphereOfSize(int n))(UVMesh**) {
    switch (n) {
        case 1416:
            return [](UVMesh** uvs) { return SphereMesh(1416, uvs); };
        case 2002:
            return [](UVMesh** uvs) { return SphereMesh(2002, uvs); };
        default:
            return MakeSphere;
    }
}

void BM_RebuildSize(benchmark::State& state, ProjectionType type, const char* what) {
    SetWorkerThreadCount(0);
    const int n = static_cast<int>(state.range(0));
    LoadModel("sphere/" + std::to_string(n), SphereOfSize(n), type);
    const TriMesh& mesh = *TheProject().model->GetRenderMesh();
    RebuildMapping(0);  // the first rebuild of a size allocates
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RebuildMapping(0);
        benchmark::DoNotOptimize(GetLayerUVMesh(0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const double floor = CopyFloorSeconds(mesh);
    state.counters["faces"] = mesh.numFaces;
    state.counters["ns_per_face"] = best * 1e9 / mesh.numFaces;
    state.counters["x_memcpy_floor"] = best / floor;
    Figures()[std::string(what) + " ns/face/" + std::to_string(mesh.numFaces)] = best * 1e9 / mesh.numFaces;
    Figures()[std::string(what) + " x memcpy/" + std::to_string(mesh.numFaces)] = best / floor;
}

// The warp with n control points spread over the sphere.
void BM_Warp(benchmark::State& state) {
    SetThreads(state);
    LoadModel("sphere", MakeSphere, Planar);
    Project& p = TheProject();
    const TriMesh& mesh = *p.model->GetRenderMesh();
    ControlPointList& cps = *p.Layer(0).controlPoints;
    while (cps.Count() > 0) cps.DeleteAt(cps.Count() - 1);
    double unwarped = 1e30;
    for (int r = 0; r < 3; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        RebuildMapping(0);
        benchmark::DoNotOptimize(GetLayerUVMesh(0));
        unwarped =
            std::min(unwarped, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const int n = static_cast<int>(state.range(1));
    for (int i = 0; i < n; ++i) {
        double a = 2.0 * std::numbers::pi * i / n;
        Point3f m(float(0.8 * std::cos(a)), float(0.5 * std::sin(3 * a)), float(0.8 * std::sin(a)));
        Point2f t = p.Layer(0).gizmo->ProjectPoint(m) + Point2f(0.02f * float(std::sin(5 * a)), 0.01f);
        cps.Create(&m, &t);
    }
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RebuildMapping(0);
        benchmark::DoNotOptimize(GetLayerUVMesh(0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["ns_per_face_per_cp"] = best * 1e9 / (double(mesh.numFaces) * n);
    state.counters["x_unwarped"] = best / unwarped;
    Record(state, Name("warp", state), best, 0);
    while (cps.Count() > 0) cps.DeleteAt(cps.Count() - 1);
    p.SetLayerFlags(0, kLayerUseControlPoints, 0);
}

// 150 iterations of relaxation of the planar layer UV mesh of a sphere of
// about 2 n^2 faces, on one thread and on the whole pool (second argument:
// the thread count, 0 for all); the summary prints the speed-up.
void BM_Relax(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    SetWorkerThreadCount(static_cast<uint32_t>(state.range(1)));
    state.counters["threads"] = GetWorkerThreadCount();
    UVMesh* uvs = nullptr;
    std::unique_ptr<TriMesh> mesh(SphereMesh(n, &uvs));
    std::unique_ptr<UVMesh> model(uvs);
    BitArray faces(mesh->numFaces);
    faces.SetAll(1);
    double best = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        UVMesh work(*model);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        RelaxUVMesh(work, *mesh, faces);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["faces"] = mesh->numFaces;
    state.counters["s"] = best;
    const size_t bytes =
        model->numTVerts * sizeof(Point2f) + mesh->numFaces * (sizeof(TriFace) + 3 * sizeof(float));
    std::vector<char> src(bytes, 1), dst(bytes);
    auto t0 = std::chrono::steady_clock::now();
    for (int it = 0; it < RelaxOptions{}.iterations; ++it) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.counters["x_memcpy_floor"] =
        best / std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Figures()["relax 150 iterations/" + std::to_string(mesh->numFaces) + " faces/threads:" +
              (state.range(1) == 0 ? std::string("all") : std::to_string(state.range(1)))] = best;
}

}  // namespace

namespace before {
bool RelaxUVMesh(UVMesh& uvs, const TriMesh& mesh, const BitArray& faces, const RelaxOptions& options);
}

namespace {

// The same relaxation as it ran before the pool (one thread, the same bits).
void BM_RelaxBefore(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    UVMesh* uvs = nullptr;
    std::unique_ptr<TriMesh> mesh(SphereMesh(n, &uvs));
    std::unique_ptr<UVMesh> model(uvs);
    BitArray faces(mesh->numFaces);
    faces.SetAll(1);
    double best = 1e30;
    for (auto _ : state) {
        state.PauseTiming();
        UVMesh work(*model);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        before::RelaxUVMesh(work, *mesh, faces, RelaxOptions{});
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    Figures()["relax 150 iterations/" + std::to_string(mesh->numFaces) + " faces/before the pool"] = best;
}

// Cylindrical rebuild of a strip whose every face straddles the seam.
void BM_SeamStrip(benchmark::State& state) {
    SetThreads(state);
    const uint32_t faces = static_cast<uint32_t>(state.range(1));
    Project& p = TheProject();
    p.Clear();
    p.ReplaceModel(String(), 0, new TriObject(SeamStrip(faces)), nullptr);
    p.model->GetRenderMesh();
    p.AddLayer(nullptr);
    p.Layer(0).gizmo->SetType(Cylindrical);
    p.Layer(0).gizmo->SetTransform(Matrix3::kIdentityMtx);
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        RebuildMapping(0);
        benchmark::DoNotOptimize(GetLayerUVMesh(0));
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    const uint32_t nf = p.model->GetRenderMesh()->numFaces;
    state.counters["ns_per_face"] = best * 1e9 / nf;
    state.counters["texture_verts"] = GetLayerUVMesh(0)->numTVerts;
    Figures()["seam strip ns/face/threads:" + std::to_string(GetWorkerThreadCount()) + "/" +
              std::to_string(nf)] = best * 1e9 / nf;
    p.Clear();
}

// The layer UV mesh of a fan whose centre vertex maps to NaN in every
// face (coordinates read from a damaged file): each such corner gets a
// texture vertex of its own, and the cost per face must not grow with the
// fan's size.
void BM_NaNFan(benchmark::State& state) {
    const uint32_t nf = static_cast<uint32_t>(state.range(0)), nv = nf + 2;
    Point3f* v = MeshAlloc<Point3f>(nv);
    TriFace* f = MeshAlloc<TriFace>(nf);
    v[0] = Point3f();
    for (uint32_t k = 1; k < nv; ++k) {
        const double a = 2.0 * std::numbers::pi * k / nv;
        v[k] = Point3f(float(std::cos(a)), float(std::sin(a)), 0.0f);
    }
    for (uint32_t i = 0; i < nf; ++i) f[i] = TriFace{{0, i + 1, i + 2}};
    TriMesh mesh(nv, v, nf, f);
    std::vector<Point2f> corners(3 * size_t(nf));
    for (uint32_t i = 0; i < nf; ++i) {
        corners[3 * i] = Point2f(std::numeric_limits<float>::quiet_NaN(), 0.5f);
        corners[3 * i + 1] = Point2f(0.0f, float(i) / nf);
        corners[3 * i + 2] = Point2f(0.0f, float(i + 1) / nf);
    }
    double best = 1e30;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        std::unique_ptr<UVMesh> uvs(BuildUVMeshFromCorners(mesh, corners.data()));
        benchmark::DoNotOptimize(uvs.get());
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["ns_per_face"] = best * 1e9 / nf;
    Figures()["NaN fan ns/face/" + std::to_string(nf)] = best * 1e9 / nf;
}

void ThreadArgs(benchmark::internal::Benchmark* b) {
    b->Args({1, 0})->Args({0, 0})->Iterations(10)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_Rebuild, planar, Planar, "planar")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, flashlight, Flashlight, "flashlight")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, cylindrical, Cylindrical, "cylindrical")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, spherical, Spherical, "spherical")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, shrinkwrap, ShrinkWrap, "shrink wrap")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, implicit, Implicit, "implicit")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_Rebuild, customuv, CustomUV, "custom UV")->Apply(ThreadArgs);
BENCHMARK_CAPTURE(BM_RebuildSize, planar, Planar, "planar")
    ->Arg(708)
    ->Arg(1416)
    ->Arg(2002)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildSize, flashlight, Flashlight, "flashlight")
    ->Arg(708)
    ->Arg(1416)
    ->Arg(2002)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildSize, implicit, Implicit, "implicit")
    ->Arg(708)
    ->Arg(1416)
    ->Arg(2002)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RebuildSize, customuv, CustomUV, "custom UV")
    ->Arg(708)
    ->Arg(1416)
    ->Arg(2002)
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Warp)->ArgsProduct({{1, 0}, {2, 16, 64}})->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeamStrip)
    ->ArgsProduct({{1, 0}, {250000, 500000, 1000000}})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaNFan)->Arg(25000)->Arg(50000)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
// Two runs each, the best kept: the first run in a process also pays for
// fresh pages that later runs get from the allocator.
BENCHMARK(BM_Relax)->ArgsProduct({{224, 708}, {1, 2, 0}})->Iterations(2)->Unit(benchmark::kSecond);
BENCHMARK(BM_RelaxBefore)->Arg(224)->Arg(708)->Iterations(2)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    InstallMappingEngine();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "\nSummary: best seconds (ns per face for the seam strip); the ratios to the peers are the\n"
        "x_memcpy_floor and x_unwarped counters above\n");
    for (const auto& [name, value] : Figures()) std::printf("  %-48s %12.4f\n", name.c_str(), value);
    for (const char* faces : {"100352", "1002528"}) {
        const std::string key = std::string("relax 150 iterations/") + faces + " faces/threads:";
        const auto one = Figures().find(key + "1"), two = Figures().find(key + "2"),
                   all = Figures().find(key + "all");
        const auto old =
            Figures().find(std::string("relax 150 iterations/") + faces + " faces/before the pool");
        if (old != Figures().end() && all != Figures().end() && one != Figures().end() && all->second > 0)
            std::printf(
                "relaxation of %s faces before the pool %.2f s: now %.2fx faster on %u threads, %.2fx on "
                "one\n",
                faces, old->second, old->second / all->second, AvailableCpuCount(),
                old->second / one->second);
        if (old != Figures().end() && two != Figures().end() && two->second > 0)
            std::printf("relaxation of %s faces on 2 threads: %.2f s, %.2fx faster than before the pool\n",
                        faces, two->second, old->second / two->second);
        if (one != Figures().end() && all != Figures().end() && all->second > 0)
            std::printf(
                "relaxation of %s faces: %.2f s on one thread, %.2f s on %u: %.2fx faster (goal 4x on 15 "
                "cores)\n",
                faces, one->second, all->second, AvailableCpuCount(), one->second / all->second);
    }
    TheProject().Clear();
    return 0;
}
