// Live links, on a flat grid of 1M triangles with its own coordinates:
//   handover  the host's texturize request through the channel, the test
//             link building the grid and handing it over, the project taking
//             it, and the first painted frame of a model viewport
//             (offscreen, shaded), beside importing the same grid from an OBJ
//             file through quillo and painting the same first frame;
//   zap       Zap of 8 layers (records built, handed to the link) beside
//             building the same records alone (the floor; goal 1.2x);
//   blender   the Blender link: a 1M-triangle request file from the
//             texturize command to the model installed, beside importing
//             the same mesh from OBJ through quillo (goal: 3x faster); the
//             manifest and side file of 8 layers of 1M faces beside writing
//             the same UV arrays with plain write (the floor; goal 1.5x).
// Prints the medians and their ratios.

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>

#include "MedianReporter.h"
#include "app/ProgramStrings.h"
#include "kernel/GeomObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "livelink/TestLinkControl.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/PluginHost.h"
#include "plugins/links/blender/BlenderResult.h"
#include "project/LayerInfo.h"
#include "project/LinkZap.h"
#include "project/Project.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "render/RenderViews.h"

namespace {

using namespace channel;
// The grid has 708 x 708 = 501,264 vertices and 2 x 707 x 707 = 999,698 faces. The checks further
// down compare models with 2 * kGrid * kGrid, so the files, the link's grid and the checks all
// follow this one number.
constexpr uint32_t kGrid = 707;  // 707 x 707 quads: 999,698 triangles
constexpr int kLayers = 8;

// What the live link host calls back into. InstallModel puts the delivered model into the project,
// which makes HasModel() true; the timed loops wait for exactly that.
struct Shell : LiveLinkHost::Shell {
    bool IsProjectOpen() override { return TheProject().HasModel(); }
    void InstallModel(GeomObject* model, UVMesh* uvs) override {
        TheProject().keepModel = 0;
        TheProject().NewDocument();
        TheProject().ReplaceModel(String(), 0, model, uvs);
    }
    // Left empty, so the benchmark process goes on whoever calls it.
    void EndProgram() override {}
};

// Everything the link benchmarks share: the host with its links loaded, a channel server and its
// client in one process and one thread, a GL surface and the input files. Because both ends of the
// channel run on the same thread, nothing moves on the server side unless Pump() is called. One
// instance is made on first use and never deleted.
struct World {
    HeadlessUIServices ui{fopen("/dev/null", "w")};
    RenderViews views;
    Shell shell;
    std::string dir;
    std::vector<int> fds;  // outlives the server, which reports its descriptors closed
    std::unique_ptr<ChannelServer> server;
    ChannelClient client;
    TestLinkControl* control = nullptr;
    OffscreenGL surface;
    std::string objFile;
    uint32_t nextId = 1;

    World() {
        SetUIServices(&ui);
        RegisterProgramStrings();
        InstallMappingEngine();
        SetProjectViews(&views);
        TheUndoManager().Install();
        PluginHost::Get().LoadPlugins(String(OV_PLUGIN_DIR));
        char pattern[] = "/tmp/ovbench-link-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string lib = dir + "/tl_link.so";
        // The link goes into a folder of its own, so that a folder load picks up this library and
        // nothing else from its build folder. The control is looked up below through the same
        // path.
        symlink((std::string(OV_TEST_LINK_DIR) + "/tl_link.so").c_str(), lib.c_str());
        LiveLinkHost& host = LiveLinkHost::Get();
        host.LoadLiveLinks(String(dir.c_str()));
        host.LoadLiveLinks(String(OV_PLUGIN_DIR));
        host.SetShell(&shell);
        // For a library already loaded, dlopen returns the same copy rather than a second one, so
        // the control reached here shares its state with the link the host loaded from this path.
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        control = reinterpret_cast<TestLinkControlFn>(dlsym(handle, kTestLinkControlEntry))();
        control->keepDetails = false;
        server = std::make_unique<ChannelServer>(host);
        std::string why;
        server->Listen(dir + "/link.sock", why);
        // The server says which descriptors it wants watched; fds mirrors that set and is what
        // Pump() polls.
        server->SetWatch([this](int fd, bool on) {
            if (on) {
                fds.push_back(fd);
            } else {
                std::erase(fds, fd);
            }
        });
        surface.Create(1024, 768);
        WriteObj();
        WriteRequest();
    }

    // One round of the server's event loop, waiting at most 5 ms for input. The descriptors are
    // copied into polls first, because OnReadable may add or drop entries of fds through the watch
    // callback, which would invalidate a loop running over fds itself.
    void Pump() {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), 5) <= 0) return;
        for (const pollfd& p : polls) {
            if (p.revents != 0) server->OnReadable(p.fd);
        }
    }
    // Waits for one message and discards it. Receive gets a zero timeout, since blocking here
    // would keep the server on this same thread from ever answering. With up to 5 ms in each of
    // 200 pumps it gives up after about a second; any result other than a timeout ends the wait
    // too.
    void Reply() {
        Message m;
        for (int i = 0; i < 200 && client.Receive(m, 0) == ChannelClient::Received::kTimeout; ++i) Pump();
    }
    // A fresh conversation with the link set and no project.
    void Converse(const char* link = "Test") {
        // The previous run may have left a request pending, so the link is ended first. Clearing
        // the project makes HasModel() false, without which the callers' wait for the new model
        // would end at once on the old one.
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        TheProject().Clear();
        std::string why;
        client.Connect(dir + "/link.sock", why);
        client.Send(Message::Initiate(nextId++, kService, kTopicLiveLink));
        Reply();
        client.Send(Message::Execute(nextId++, std::string("[setlink(\"") + link + "\")]"));
        Reply();
    }

    void WriteObj() {
        objFile = dir + "/grid.obj";
        std::ofstream out(objFile);
        const uint32_t n = kGrid;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) out << "v " << float(x) / n << ' ' << float(y) / n << " 0\n";
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) out << "vt " << float(x) / n << ' ' << float(y) / n << "\n";
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                // OBJ indices count from 1, hence the + 1. The first quad has a = 1, b = 2, c =
                // 709, d = 710 and gives the faces 1 2 710 and 1 710 709. Positions and texture
                // coordinates are written in the same order, so one index serves both.
                const uint32_t a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
                out << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << d << '/' << d << "\n";
                out << "f " << a << '/' << a << ' ' << d << '/' << d << ' ' << c << '/' << c << "\n";
            }
    }

    // The grid as the Blender add-on sends it: one mesh, four loops per
    // quad with the vertex's UV, loop triangles (a b d) (a d c).
    std::string requestFile;
    // Writes about 46 MB: 501,264 positions, 1,999,396 loop UVs and two index arrays of 999,698
    // triangles each, one into the vertices and one into the loops.
    void WriteRequest() {
        requestFile = dir + "/request.ovbr";
        const uint32_t n = kGrid, nv = (n + 1) * (n + 1), nl = 4 * n * n, nt = 2 * n * n;
        std::vector<float> pos, uv;
        std::vector<uint32_t> tri, loops;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) pos.insert(pos.end(), {float(x) / n, float(y) / n, 0.0f});
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                // The number of the quad's first loop, read before its four UVs are appended. The
                // loops follow in the order a b c d, so d is l + 3 and c is l + 2.
                const uint32_t l = static_cast<uint32_t>(uv.size() / 2);
                for (const uint32_t v : {a, b, c, d}) uv.insert(uv.end(), {pos[3 * v], pos[3 * v + 1]});
                tri.insert(tri.end(), {a, b, d, a, d, c});
                // Corner for corner the same triangles as in tri, (a b d) and (a d c), but in loop
                // numbers: the first quad gives 0 1 3 and 0 3 2. A change of order in one array
                // must be made in the other.
                loops.insert(loops.end(), {l, l + 1, l + 3, l, l + 3, l + 2});
            }
        std::ofstream out(requestFile, std::ios::binary);
        // Writes the four bytes in the machine's own byte order, as the arrays below are written.
        auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
        out.write("OVBR", 4);
        u32(1);
        u32(1);
        u32(0);
        // Each string is preceded by its length in bytes, 4 here and 6 for the next; change a
        // string and its length together.
        u32(4);
        out.write("Grid", 4);
        u32(6);
        out.write("UVMap.", 6);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        out.write(reinterpret_cast<const char*>(identity), sizeof(identity));
        // The three counts fix the sizes of the arrays that follow: 3 * nv floats, 3 * nt indices,
        // 2 * nl floats and 3 * nt indices.
        u32(nv);
        u32(nl);
        u32(nt);
        out.write(reinterpret_cast<const char*>(pos.data()), pos.size() * 4);
        out.write(reinterpret_cast<const char*>(tri.data()), tri.size() * 4);
        out.write(reinterpret_cast<const char*>(uv.data()), uv.size() * 4);
        out.write(reinterpret_cast<const char*>(loops.data()), loops.size() * 4);
    }

    // A new viewport each time, so that its GL setup is paid in every measurement and not just the
    // first. The context must be current before InitGL.
    void FirstFrame() {
        surface.MakeCurrent();
        ModelViewport view;
        view.InitGL();
        view.Resize(1024, 768);
        view.ViewAll(false);
        view.Draw();
        // GL calls may return before the drawing is done; glFinish waits for it, so the time
        // covers the finished frame.
        glFinish();
    }
};

World* gWorld = nullptr;
// Built by the first benchmark that asks for it, so a filtered run that needs no link skips the
// setup. RemoveWorkFolders tests the pointer directly for the same reason: calling this there
// would build a world just to delete it.
World& TheWorld() {
    if (gWorld == nullptr) gWorld = new World;
    return *gWorld;
}

void BM_LinkHandover(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        w.Converse();
        state.ResumeTiming();
        // The clock runs from this request to the finished frame; setting up the conversation is
        // left out.
        w.client.Send(Message::Execute(w.nextId++, "[texturize(\"grid:" + std::to_string(kGrid) + "\")]"));
        while (!TheProject().HasModel()) w.Pump();
        w.FirstFrame();
    }
}

void BM_ObjImport(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        // Untimed, so that the import starts from an empty project with no link active, like the
        // handover it is compared with.
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        TheProject().Clear();
        state.ResumeTiming();
        TheProject().ImportModelFile(String(w.objFile.c_str()));
        w.FirstFrame();
    }
}

// A pending link and eight layers with images over the grid.
void PrepareZap() {
    World& w = TheWorld();
    w.Converse();
    w.client.Send(Message::Execute(w.nextId++, "[texturize(\"grid:" + std::to_string(kGrid) + "\")]"));
    while (!TheProject().HasModel()) w.Pump();
    Project& p = TheProject();
    for (int i = 0; i < kLayers; ++i) {
        TextureImage* image = new TextureImage;
        // The pixels are made in memory; the file name set next is just a label here, and nothing
        // in this function reads it.
        image->CreateBlank(64, 64, true, false, true);
        image->fileName = ("/data/layer" + std::to_string(i) + ".png").c_str();
        const uint32_t layer = p.AddLayer(image);
        LayerInfo* info = new LayerInfo(layer);
        info->name = ("Layer " + std::to_string(i)).c_str();
        p.layerInfos.Append(info);
    }
    p.RebuildAllMappings();
    std::vector<LinkLayerData> warm;
    BuildLinkLayers(warm);  // the layer coordinates are built once, as after the first frame
    // A wrong setup would still give plausible timings, so the run stops instead. Expected are 8
    // records, the first with a face set of 999,698 and a UV mesh.
    if (warm.size() != kLayers || warm[0].faces.GetSize() != 2 * kGrid * kGrid || warm[0].uv == nullptr) {
        std::fprintf(stderr, "bench_livelink: the layers are not what the benchmark needs\n");
        std::exit(1);
    }
    w.control->zap = false;  // the link takes nothing: the request stays pending for the next run
}

void BM_Zap8Layers(benchmark::State& state) {
    // The library calls this function again for each repetition and while it looks for an
    // iteration count; the static makes the setup run on the first call only. The floor below has
    // a static of its own, so it prepares the project afresh, and as PrepareZap clears the project
    // first there are again 8 layers, not 16.
    static bool once = (PrepareZap(), true);
    (void)once;
    for (auto _ : state) benchmark::DoNotOptimize(ZapLayers());
}

void BM_Zap8LayersFloor(benchmark::State& state) {
    static bool once = (PrepareZap(), true);
    (void)once;
    for (auto _ : state) {
        // Declared inside the loop so that allocating and freeing the records counts, and no
        // iteration finds the capacity left by the one before.
        std::vector<LinkLayerData> records;
        BuildLinkLayers(records);
        benchmark::DoNotOptimize(records.data());
    }
}

void BM_BlenderRequest(benchmark::State& state) {
    World& w = TheWorld();
    const std::string command = "[texturize(\"" + w.requestFile + "\")]";
    for (auto _ : state) {
        state.PauseTiming();
        w.Converse("Blender");
        state.ResumeTiming();
        w.client.Send(Message::Execute(w.nextId++, command));
        while (!TheProject().HasModel()) w.Pump();
    }
    // Checked after the timing, on the last model installed: the grid must have arrived with all
    // its 999,698 faces.
    if (TheProject().model->GetRenderMesh()->numFaces != 2 * kGrid * kGrid)
        state.SkipWithError("wrong model");
}

// Stops once the model is in the project and paints no frame, since BM_BlenderRequest ends at the
// same point.
void BM_BlenderObjImport(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        TheProject().Clear();
        state.ResumeTiming();
        TheProject().ImportModelFile(String(w.objFile.c_str()));
    }
    if (TheProject().model->GetRenderMesh()->numFaces != 2 * kGrid * kGrid)
        state.SkipWithError("wrong model");
}

// Eight layers over the 1M-face grid, each with its own coordinates shared
// by model vertex, as layer UV meshes are.
struct ManifestWork {
    std::string dir;
    LinkedRequest request;
    // Owns the meshes that the records in layers point to. The pointers stay good while this
    // vector grows, because the meshes themselves don't move.
    std::vector<std::unique_ptr<UVMesh>> uvs;
    std::vector<LinkLayerData> layers;
    std::vector<std::vector<float>> arrays;  // what the side file holds, for the floor
    ManifestWork() {
        char pattern[] = "/tmp/ovbench-manifest-XXXXXX";
        dir = mkdtemp(pattern);
        const uint32_t n = kGrid, verts = (n + 1) * (n + 1), faces = 2 * n * n;
        request.folder = dir;
        request.stem = "request";
        request.numFaces = faces;
        // One mesh that spans the whole model, 999,698 faces and 501,264 vertices.
        request.meshes = {{"Grid", "UVMap", 0, faces, 0, verts}};
        for (int i = 0; i < kLayers; ++i) {
            Point2f* tv = MeshAlloc<Point2f>(verts);
            for (uint32_t y = 0; y <= n; ++y)
                for (uint32_t x = 0; x <= n; ++x)
                    tv[y * (n + 1) + x] = Point2f(float(x) / n + 0.1f * i, float(y) / n - 0.1f * i);
            TriFace* tf = MeshAlloc<TriFace>(faces);
            uint32_t f = 0;
            for (uint32_t y = 0; y < n; ++y)
                for (uint32_t x = 0; x < n; ++x) {
                    const uint32_t a = y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
                    tf[f++] = TriFace{{a, b, d}};
                    tf[f++] = TriFace{{a, d, c}};
                }
            // Three corners of u and v per face, 5,998,188 floats or about 24 MB a layer and 192
            // MB for all eight. Unlike the mesh, nothing is shared between faces here.
            std::vector<float> corners(6 * size_t{faces});
            for (uint32_t g = 0; g < faces; ++g)
                for (int k = 0; k < 3; ++k) {
                    // Corner k of face g starts at 6g + 2k; corner 2 of face 1 fills places 10 and
                    // 11.
                    corners[6 * size_t{g} + 2 * k] = tv[tf[g].v[k]].x;
                    corners[6 * size_t{g} + 2 * k + 1] = tv[tf[g].v[k]].y;
                }
            uvs.push_back(std::make_unique<UVMesh>(verts, tv, faces, tf));
            arrays.push_back(std::move(corners));
            LinkLayerData layer;
            layer.name = ("Layer " + std::to_string(i)).c_str();
            layer.texFile = ("/data/layer" + std::to_string(i) + ".png").c_str();
            layer.uv = uvs.back().get();
            layer.faces = BitArray(faces);
            // All bits set: the layer covers every face.
            layer.faces.SetAll(1);
            layers.push_back(std::move(layer));
        }
    }
};

ManifestWork* gManifestWork = nullptr;
ManifestWork& TheManifestWork() {
    if (gManifestWork == nullptr) gManifestWork = new ManifestWork;
    return *gManifestWork;
}

// The work folders hold some hundred megabytes: removed at the end of the run.
void RemoveWorkFolders() {
    // With an error_code, remove_all reports a failure there instead of throwing, so a folder that
    // can't be removed doesn't spoil a finished run. The symlink to the test link is removed
    // itself, not the library it points to.
    std::error_code ec;
    if (gWorld != nullptr) std::filesystem::remove_all(gWorld->dir, ec);
    if (gManifestWork != nullptr) std::filesystem::remove_all(gManifestWork->dir, ec);
}

void BM_BlenderManifest8Layers(benchmark::State& state) {
    ManifestWork& w = TheManifestWork();
    for (auto _ : state) {
        std::string why;
        if (!WriteLayerResult(w.request, kLayers, w.layers.data(), why)) state.SkipWithError(why.c_str());
    }
}

// The floor: the same arrays, laid out already, with plain write; with
// fsync as well when the argument is 1 (the manifest's files are synced).
void BM_BlenderManifestFloor(benchmark::State& state) {
    // Fetched before the loop, so that building the arrays on first use isn't timed.
    ManifestWork& w = TheManifestWork();
    const std::string path = w.dir + "/floor.bin";
    for (auto _ : state) {
        // A new file each time, as the atomic writes make one.
        unlink(path.c_str());
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        for (const std::vector<float>& a : w.arrays) {
            const char* p = reinterpret_cast<const char*>(a.data());
            size_t left = a.size() * 4;
            while (left > 0) {
                // write may take fewer bytes than asked for, so the loop goes on from where it
                // stopped until the layer's bytes are out.
                const ssize_t n = write(fd, p, left);
                if (n <= 0) break;
                p += n;
                left -= static_cast<size_t>(n);
            }
        }
        // Inside the timed loop on purpose: with argument 1 the figure includes the wait for the
        // disk.
        if (state.range(0) == 1) fsync(fd);
        close(fd);
    }
}

// One iteration per repetition makes each run a sample of its own for the median. Real time is
// used because waits on the channel and the disk use no CPU time.
BENCHMARK(BM_BlenderRequest)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BlenderObjImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_BlenderManifest8Layers)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
// The arguments become part of the names, BM_BlenderManifestFloor/0 and /1, which main looks up.
BENCHMARK(BM_BlenderManifestFloor)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(7);
BENCHMARK(BM_LinkHandover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ObjImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
// The zap pair comes last and its two benchmarks are adjacent: a benchmark that clears the project
// must not run between the repetitions, as the static setup wouldn't be repeated. With no fixed
// iteration count, the library picks one.
BENCHMARK(BM_Zap8Layers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_Zap8LayersFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
    // Not interleaved: the zap pair shares one prepared project that the
    // handover pair would replace.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the registered functions letter for letter. Each summary line is
    // printed only if both its medians are above zero, which also keeps the divisions valid.
    const double handover = reporter.Median("BM_LinkHandover"), import = reporter.Median("BM_ObjImport");
    const double zap = reporter.Median("BM_Zap8Layers"), floor = reporter.Median("BM_Zap8LayersFloor");
    if (handover > 0 && import > 0)
        std::printf(
            "1M-triangle model to the first frame: link %.0f ms, OBJ import %.0f ms: %.2fx the import\n",
            handover, import, handover / import);
    if (zap > 0 && floor > 0)
        std::printf(
            "Zap of %d layers %.2f ms, building the records alone %.2f ms: %.2fx the floor (goal 1.2x)\n",
            kLayers, zap, floor, zap / floor);
    const double blender = reporter.Median("BM_BlenderRequest"),
                 objModel = reporter.Median("BM_BlenderObjImport");
    // This ratio is the other way up from the rest: import over request, so larger is better. 300
    // ms against an import of 900 ms prints 3.00x.
    if (blender > 0 && objModel > 0)
        std::printf(
            "1M-triangle Blender request to the model installed %.0f ms, OBJ import %.0f ms: %.2fx faster "
            "(goal 3x)\n",
            blender, objModel, objModel / blender);
    const double manifest = reporter.Median("BM_BlenderManifest8Layers");
    const double plain = reporter.Median("BM_BlenderManifestFloor/0"),
                 synced = reporter.Median("BM_BlenderManifestFloor/1");
    // The fsync figure isn't part of this condition, so its ratio has its own guard against
    // dividing by zero.
    if (manifest > 0 && plain > 0)
        std::printf(
            "Manifest and side file of %d layers x 1M faces %.0f ms, plain write %.0f ms: %.2fx the floor "
            "(goal 1.5x); plain write with fsync %.0f ms: %.2fx\n",
            kLayers, manifest, plain, manifest / plain, synced, synced > 0 ? manifest / synced : 0.0);
    benchmark::Shutdown();
    RemoveWorkFolders();
    return 0;
}
