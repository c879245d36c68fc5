// Import of a 2M-triangle .glb (a 1000 x 1000 grid with normals and texture
// coordinates in one node, written by the plug-in's exporter under /tmp)
// through the plug-in, beside assimp's glTF importer reading the same file in
// the same run and beside a plain read of the file (the floor). Export of the
// same model beside plain writes of the same bytes, with and without fsync
// (the export syncs, as every atomic save does). Goals: the import faster
// than assimp's and at most 2x the floor.
//
// The summary after the table prints the ratios.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/Importer.hpp>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/UIServices.h"
#include "kernel/UVMesh.h"
#include "plugins/gltf/GltfFormat.h"

namespace {

constexpr uint32_t kGrid = 1000;  // 2 x 1000 x 1000 triangles

// Holds one grid model, its exported .glb and that file's bytes for all the benchmarks. The
// members point into each other (info at file, model and layer, layer at uv), so a Fixture has to
// stay where it was built.
struct Fixture {
    std::filesystem::path dir;
    std::string file;
    std::unique_ptr<HierObject> model;
    std::unique_ptr<UVMesh> uv;
    ModelExportLayer layer;
    ModelExportInfo info;
    std::vector<char> bytes;

    Fixture() {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string and not a
        // literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "ovbench-gltf-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        file = (dir / "grid.glb").string();
        // 1000 squares in a row need 1001 vertices, so the grid has 1001 x 1001 = 1002001 of them,
        // more than 16-bit indices can address.
        const uint32_t side = kGrid + 1;
        Point3f* v = MeshAlloc<Point3f>(side * side);
        Point2f* t = MeshAlloc<Point2f>(side * side);
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                // The height cycles through 0 to 0.4 so that the surface is not flat: x = 1, y = 0
                // gives 7 % 5 = 2, a height of 0.2.
                v[y * side + x] = Point3f(float(x), float(y), float((x * 7 + y * 3) % 5) * 0.1f);
                // Dividing by kGrid and not by side makes the last vertex land exactly on 1: x =
                // 1000 gives 1.0, x = 250 gives 0.25.
                t[y * side + x] = Point2f(float(x) / kGrid, float(y) / kGrid);
            }
        }
        const uint32_t faces = 2 * kGrid * kGrid;
        TriFace* f = MeshAlloc<TriFace>(faces);
        for (uint32_t y = 0, k = 0; y < kGrid; ++y) {
            for (uint32_t x = 0; x < kGrid; ++x) {
                // a is the square's corner with the lowest index, and a + side is the vertex one
                // row up. The two triangles share the diagonal from a to a + side + 1 and wind the
                // same way. The first square gives (0, 1, 1002) and (0, 1002, 1001).
                const uint32_t a = y * side + x;
                f[k++] = TriFace{{a, a + 1, a + side + 1}};
                f[k++] = TriFace{{a, a + side + 1, a + side}};
            }
        }
        // The texture faces index t just as the mesh faces index v, since both arrays have the
        // same layout. They are a copy, so the two meshes do not share one array.
        TriFace* tf = MeshAlloc<TriFace>(faces);
        std::copy(f, f + faces, tf);
        auto* mesh = new TriMesh(side * side, v, faces, f);
        auto* root = new HierObjNode();
        root->AddChild(new HierObjNode(String("grid"), 0, faces, 0, side * side, 0, 0));
        model = std::make_unique<HierObject>(mesh, root);
        uv = std::make_unique<UVMesh>(side * side, t, faces, tf);
        layer.name = "ground";
        layer.uv = uv.get();
        // One entry per triangle, all set, so the layer covers the whole grid.
        layer.faces.SetSize(faces);
        layer.faces.SetAll(1);
        // fileName is a bare pointer into file, which must not change while info is in use.
        info.fileName = file.c_str();
        info.model = model.get();
        info.numLayers = 1;
        info.layers = &layer;
        // The export comes after info is complete and before the read below: it makes the file
        // that the import benchmarks load.
        gltfplug::GltfFormat().ExportObject(&info);
        FStream in(String(file.c_str()), FStream::kRead);
        // The bytes serve the plain writes as their data and the plain read as its length, so both
        // handle exactly what the exporter wrote.
        bytes.resize(static_cast<size_t>(in.GetLength()));
        in.ReadBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
    // Also removes the files the export and write benchmarks leave in the folder. The error code
    // overload reports a failed removal without throwing a filesystem error out of the destructor.
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

// Builds the fixture on the first call and destroys it at program exit. Each benchmark calls this
// before its loop, which keeps the setup and its export out of the measured time.
Fixture& Shared() {
    static Fixture f;
    return f;
}

// Each pass uses a new format object, opens the file and then reads it. The deletes are inside the
// loop, so freeing the result counts as part of the import, as it does for assimp.
void BM_Import_Plugin(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        gltfplug::GltfFormat format;
        GeomObject* object = nullptr;
        UVMesh* uvs = nullptr;
        if (!format.OpenFile(String(f.file.c_str())) || !format.ReadObject(&object, &uvs, nullptr, nullptr)) {
            // SkipWithError does not leave a range-based loop by itself, hence the break.
            state.SkipWithError("import failed");
            break;
        }
        benchmark::DoNotOptimize(object);
        delete object;
        delete uvs;
    }
    state.counters["faces"] = 2.0 * kGrid * kGrid;
}

void BM_Import_Assimp(benchmark::State& state) {
    Fixture& f = Shared();
    for (auto _ : state) {
        Assimp::Importer importer;
        // Flags of 0 ask for no post-processing, so only the import itself is timed. The importer
        // owns the scene and frees it at the end of each pass.
        const aiScene* scene = importer.ReadFile(f.file, 0);
        if (scene == nullptr || scene->mNumMeshes == 0) {
            state.SkipWithError(importer.GetErrorString());
            break;
        }
        benchmark::DoNotOptimize(scene->mMeshes[0]->mNumFaces);
    }
}

void BM_Read_Plain(benchmark::State& state) {
    Fixture& f = Shared();
    std::vector<char> buffer;
    for (auto _ : state) {
        const int fd = ::open(f.file.c_str(), O_RDONLY);
        // The buffer is empty here, so resize allocates and zeroes it on each pass, and that cost
        // is part of the floor.
        buffer.resize(f.bytes.size());
        size_t at = 0;
        while (at < buffer.size()) {
            // read may return fewer bytes than asked for, so the loop goes on from the offset
            // reached. End of file or an error ends it.
            const ssize_t n = ::read(fd, buffer.data() + at, buffer.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        ::close(fd);
        benchmark::DoNotOptimize(buffer.data());
        // A fresh buffer each time, as an importer allocates its arrays.
        std::vector<char>().swap(buffer);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.bytes.size()));
}

void BM_Export_Plugin(benchmark::State& state) {
    Fixture& f = Shared();
    // A copy with its own file name, so the export does not overwrite the file that the import
    // benchmarks read. out is declared outside the loop because info keeps only a pointer to its
    // text.
    ModelExportInfo info = f.info;
    const std::string out = (f.dir / "out.glb").string();
    info.fileName = out.c_str();
    for (auto _ : state) gltfplug::GltfFormat().ExportObject(&info);
}

// Writes the fixture's bytes to the same path on each pass, truncating it first. Opening and
// closing the file are timed too.
void WritePlain(benchmark::State& state, bool sync) {
    Fixture& f = Shared();
    const std::string out = (f.dir / "plain.glb").string();
    for (auto _ : state) {
        const int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        size_t at = 0;
        while (at < f.bytes.size()) {
            const ssize_t n = ::write(fd, f.bytes.data() + at, f.bytes.size() - at);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
        // fsync waits until the data is handed to the storage device. Without it the time can be
        // little more than a copy into the page cache.
        if (sync) ::fsync(fd);
        ::close(fd);
    }
}

void BM_Write_Plain(benchmark::State& state) {
    WritePlain(state, false);
}

void BM_Write_PlainSync(benchmark::State& state) {
    WritePlain(state, true);
}

// main looks the results up by these exact names and prints them as milliseconds. An argument or
// UseRealTime would add a suffix to the name, and the lookup would then find nothing; another unit
// would make the printed figures wrong.
BENCHMARK(BM_Import_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Import_Assimp)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Export_Plugin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write_PlainSync)->Unit(benchmark::kMillisecond);

// Keeps the mean real time of each benchmark for the summary.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // The base class still prints the usual table. Aggregates such as a mean or median are passed
    // over, and of several runs with one name the last is kept.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                ms[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    std::map<std::string, double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out or has no usable run yields 0. The conditions below test
    // for that, so a line is left out when a time it divides by is missing.
    const auto get = [&](const char* name) {
        const auto it = reporter.ms.find(name);
        return it != reporter.ms.end() ? it->second : 0.0;
    };
    const double plugin = get("BM_Import_Plugin"), assimp = get("BM_Import_Assimp"),
                 read = get("BM_Read_Plain");
    // A ratio below 1 means the plug-in is faster: 50 ms against 200 ms prints 0.25x.
    if (plugin > 0 && assimp > 0)
        std::printf(
            "glTF import of %u triangles (%.1f MB): plug-in %.1f ms, assimp %.1f ms, ratio %.2fx (goal < "
            "1)\n",
            2 * kGrid * kGrid, Shared().bytes.size() / 1e6, plugin, assimp, plugin / assimp);
    if (plugin > 0 && read > 0)
        std::printf("plain read %.1f ms: import / read = %.2fx (goal <= 2)\n", read, plugin / read);
    const double exportMs = get("BM_Export_Plugin"), write = get("BM_Write_Plain"),
                 sync = get("BM_Write_PlainSync");
    // The synced write is optional here: without its time the line is still printed, with 0 for
    // that time and its ratio.
    if (exportMs > 0 && write > 0)
        std::printf(
            "glTF export %.1f ms: plain write %.1f ms (ratio %.2fx), write + fsync %.1f ms (ratio %.2fx)\n",
            exportMs, write, exportMs / write, sync, sync > 0 ? exportMs / sync : 0.0);
    // The goals are only printed, so the exit code is 0 whether or not they are met.
    benchmark::Shutdown();
    return 0;
}
