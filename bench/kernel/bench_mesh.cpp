// Mesh queries on a procedurally built torus of 1,000,000 triangles: picking
// (IntersectRay) and nearest-face lookups (FindNearFace) through the tree
// against the plain scan as the peer, the one-time preparation of the tree,
// and the normal and bounding-box passes in triangles per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kernel/MeshBVH.h"
#include "kernel/TriMesh.h"

namespace {

constexpr uint32_t kRings = 1000, kSides = 500;  // 2 x 1000 x 500 = 1,000,000 faces

// Vertex (i, j) is stored at i * kSides + j: i steps around the main circle, j around the tube,
// 500,000 vertices in all. The arrays go to the TriMesh and are not freed here; the caller owns
// the returned mesh.
TriMesh* Torus() {
    const double pi = 3.14159265358979323846, R = 1.0, r = 0.3;
    const uint32_t nv = kRings * kSides;
    Point3f* v = MeshAlloc<Point3f>(nv);
    for (uint32_t i = 0; i < kRings; ++i) {
        double u = 2 * pi * i / kRings;
        for (uint32_t j = 0; j < kSides; ++j) {
            double w = 2 * pi * j / kSides;
            // Distance from the z axis, from 0.7 on the inner side of the tube to 1.3 on the
            // outer.
            double rad = R + r * std::cos(w);
            v[i * kSides + j] =
                Point3f(float(rad * std::cos(u)), float(rad * std::sin(u)), float(r * std::sin(w)));
        }
    }
    TriFace* f = MeshAlloc<TriFace>(size_t(2) * nv);
    uint32_t k = 0;
    for (uint32_t i = 0; i < kRings; ++i) {
        for (uint32_t j = 0; j < kSides; ++j) {
            // The remainders close the surface in both directions without duplicate vertices: at j
            // = 499 the neighbour b is side 0 of the same ring, and at i = 999 c and d lie on ring
            // 0.
            uint32_t a = i * kSides + j, b = i * kSides + (j + 1) % kSides;
            uint32_t c = ((i + 1) % kRings) * kSides + j, d = ((i + 1) % kRings) * kSides + (j + 1) % kSides;
            // Both triangles share the diagonal a-d and wind so that their normals point out of
            // the tube. At i = j = 0 the step to c runs along +y and the step to b along +z, whose
            // cross product is +x, away from the centre.
            f[k++] = TriFace{{a, c, d}};
            f[k++] = TriFace{{a, d, b}};
        }
    }
    return new TriMesh(nv, v, 2 * nv, f);
}

// Built on first use and kept for the whole run. Benchmarks that change a mesh take a copy of this
// one, so that the tree and the other benchmarks still find it as it was.
TriMesh& Shared() {
    static std::unique_ptr<TriMesh> mesh(Torus());
    return *mesh;
}

struct Queries {
    std::vector<Point3f> origins, dirs, points;
};

// Rays from a camera sphere of radius 4 at points of the torus's box (most
// hit), and points within 0.1 of the surface.
const Queries& SharedQueries() {
    // The fixed seed gives the tree and the scan the same 1024 queries, and makes runs comparable.
    static Queries q = [] {
        Queries out;
        std::mt19937 rng(42);
        std::uniform_real_distribution<float> unit(-1, 1);
        for (int i = 0; i < 1024; ++i) {
            Point3f o(unit(rng), unit(rng), unit(rng));
            float len = o.Length();
            // Scales the random vector to length 4; a zero vector has no direction and would
            // divide by zero, so it becomes (4, 0, 0).
            o = len > 0 ? o * (4.0f / len) : Point3f(4, 0, 0);
            Point3f at(1.3f * unit(rng), 1.3f * unit(rng), 0.3f * unit(rng));
            out.origins.push_back(o);
            // The direction is the whole way to the target and is not normalised.
            out.dirs.push_back(at - o);
            double u = 3.14159265358979 * unit(rng), w = 3.14159265358979 * unit(rng);
            // The tube radius is 0.3, so this lies between 0.2 and 0.4: points fall on both sides
            // of the surface.
            double rad = 0.3 + 0.1 * unit(rng);
            double ring = 1.0 + rad * std::cos(w);
            out.points.push_back(
                Point3f(float(ring * std::cos(u)), float(ring * std::sin(u)), float(rad * std::sin(w))));
        }
        return out;
    }();
    return q;
}

// Normals first, then the tree, the order that BM_PrepareTree times as well. The tree belongs to
// the mesh from Shared(), and the query benchmarks pass that same mesh along with it.
const MeshBVH& SharedTree() {
    static std::unique_ptr<MeshBVH> tree = [] {
        auto t = std::make_unique<MeshBVH>();
        Shared().CalcFaceNormals(0);
        t->Build(Shared());
        return t;
    }();
    return *tree;
}

// Each iteration needs a mesh that has answered no query yet, so it copies the shared one. Copying
// and destroying run with the timer paused.
void BM_PrepareTree(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        auto mesh = std::make_unique<TriMesh>(Shared());
        // Drops any normals that came with the copy, so that computing them falls into the timed
        // part. The pointer is cleared because its array is gone.
        MeshFree(mesh->faceNormals);
        mesh->faceNormals = nullptr;
        state.ResumeTiming();
        // What the first query on a fresh mesh pays: face normals, then the tree.
        uint32_t face;
        float t;
        // This ray hits: at z = 0 it passes (1, 0.4), about 1.08 from the axis and so inside the
        // tube, which spans 0.7 to 1.3 there.
        benchmark::DoNotOptimize(mesh->IntersectRay({0, 0, 4}, {0.25f, 0.1f, -1}, face, t, 0));
        state.PauseTiming();
        mesh.reset();
        state.ResumeTiming();
    }
    // These figures come from the shared tree, as the timed meshes are destroyed by now. If
    // nothing has built it yet, that happens here, outside the loop.
    state.counters["nodes"] = SharedTree().NodeCount();
    state.counters["MB"] = double(SharedTree().MemoryUse()) / (1 << 20);
}

// One body for both sides of the comparison: kTree picks the tree or the linear scan at compile
// time, and everything around the call stays the same.
template <bool kTree>
void BM_IntersectRay(benchmark::State& state) {
    // Fetched before the loop, so that building the mesh, tree and queries is not timed.
    const TriMesh& mesh = Shared();
    const MeshBVH& tree = SharedTree();
    const Queries& q = SharedQueries();
    size_t i = 0, hits = 0;
    for (auto _ : state) {
        uint32_t face;
        float t;
        bool hit = kTree ? tree.IntersectRay(mesh, q.origins[i], q.dirs[i], face, t, 0)
                         : mesh.IntersectRayLinear(q.origins[i], q.dirs[i], face, t, 0);
        hits += hit ? 1 : 0;
        benchmark::DoNotOptimize(t);
        // Wraps after the last query. A run shorter than 1024 iterations sees only the first
        // queries, so the hit rates of tree and scan can differ by their iteration counts.
        i = (i + 1) % q.origins.size();
    }
    state.counters["hit%"] = 100.0 * double(hits) / double(state.iterations());
}

template <bool kTree>
void BM_FindNearFace(benchmark::State& state) {
    const TriMesh& mesh = Shared();
    const MeshBVH& tree = SharedTree();
    const Queries& q = SharedQueries();
    size_t i = 0;
    for (auto _ : state) {
        uint32_t face;
        Point3f w;
        // Both calls get the same point; the returned distance goes to DoNotOptimize so that the
        // query cannot be removed.
        float d = kTree ? tree.FindNearFace(mesh, q.points[i], face, w, 0)
                        : mesh.FindNearFaceLinear(q.points[i], face, w, 0);
        benchmark::DoNotOptimize(d);
        i = (i + 1) % q.points.size();
    }
}

void BM_CalcVertNormals(benchmark::State& state) {
    // A copy of its own, since the pass writes normals into the mesh.
    auto mesh = std::make_unique<TriMesh>(Shared());
    for (auto _ : state) {
        mesh->CalcVertNormals(1);
        benchmark::DoNotOptimize(mesh->normals);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh->numFaces);
}

void BM_BuildGroupNormals(benchmark::State& state) {
    auto mesh = std::make_unique<TriMesh>(Shared());
    // Eight groups in sectors around the ring: creases where sectors meet.
    uint8_t* groups = MeshAlloc<uint8_t>(mesh->numFaces);
    // With 1,000,000 faces a group holds 125,000: face 124,999 gets 0, face 125,000 gets 1 and the
    // last face gets 7. Faces are stored ring by ring, 1000 to a ring, so each group is a sector
    // of 125 rings.
    for (uint32_t f = 0; f < mesh->numFaces; ++f) groups[f] = uint8_t(f / (mesh->numFaces / 8));
    mesh->SetSmoothGroups(groups, 0);
    // Done ahead of the loop, so that only BuildGroupNormals is timed.
    mesh->CalcFaceNormals(0);
    for (auto _ : state) benchmark::DoNotOptimize(mesh->BuildGroupNormals());
    state.counters["normals"] = mesh->numNormals;
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh->numFaces);
}

void BM_GetBoundBox(benchmark::State& state) {
    auto mesh = std::make_unique<TriMesh>(Shared());
    // With a face hidden the box takes only the corners of visible faces.
    if (state.range(0) != 0) mesh->faceHidden.Set(0);
    for (auto _ : state) {
        // A new box for each pass, so that no pass starts from the result of the one before.
        Box box;
        mesh->GetBoundBox(box, nullptr, 0);
        benchmark::DoNotOptimize(box);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * mesh->numFaces);
}

// A fixed count adds "/iterations:5" to the run's name, and main looks it up under that full name:
// change both together.
BENCHMARK(BM_PrepareTree)->Unit(benchmark::kMillisecond)->Iterations(5);
// Name() replaces the template spelling in the output; main finds the pairs by these strings.
BENCHMARK_TEMPLATE(BM_IntersectRay, true)->Name("BM_IntersectRay/tree")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_IntersectRay, false)->Name("BM_IntersectRay/scan")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FindNearFace, true)->Name("BM_FindNearFace/tree")->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_FindNearFace, false)->Name("BM_FindNearFace/scan")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CalcVertNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildGroupNormals)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBoundBox)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Keeps the time per iteration of every run for the closing summary.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    // real_accumulated_time is the total in seconds over all iterations of a run, so the division
    // gives seconds per iteration whatever unit the console shows.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && r.iterations > 0)
                seconds[r.benchmark_name()] = r.real_accumulated_time / double(r.iterations);
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;  // wall time per iteration
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints nothing when one of the pair did not run or the tree's time is not positive, which
    // would spoil the division. 2 us against 5000 us prints as 2500x.
    auto ratio = [&](const char* what, const std::string& tree, const std::string& scan) {
        auto a = reporter.seconds.find(tree), b = reporter.seconds.find(scan);
        if (a == reporter.seconds.end() || b == reporter.seconds.end() || a->second <= 0) return;
        std::printf("%s: tree %.1f us per query, plain scan %.1f us: %.0fx faster\n", what, a->second * 1e6,
                    b->second * 1e6, b->second / a->second);
    };
    std::printf("\nSummary (1,000,000 triangles)\n");
    ratio("IntersectRay", "BM_IntersectRay/tree", "BM_IntersectRay/scan");
    ratio("FindNearFace", "BM_FindNearFace/tree", "BM_FindNearFace/scan");
    auto prep = reporter.seconds.find("BM_PrepareTree/iterations:5");
    if (prep != reporter.seconds.end())
        std::printf("Preparation (normals and tree): %.0f ms\n", prep->second * 1e3);
    benchmark::Shutdown();
    return 0;
}
