// Live links, on a flat grid of 1M triangles with its own coordinates:
//   handover  the host's texturize request through the channel, the test
//             link building the grid and handing it over, the project taking
//             it, and the first painted frame of a model viewport
//             (offscreen, shaded), beside importing the same grid from an OBJ
//             file through quillo and painting the same first frame;
//   zap       Zap of 8 layers (records built, handed to the link) beside
//             building the same records alone (the floor; goal 1.2x).
// Prints the medians and their ratios.

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "app/ProgramStrings.h"
#include "kernel/GeomObject.h"
#include "kernel/UVMesh.h"
#include "livelink/TestLinkControl.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/host/LiveLinkHost.h"
#include "plugin/host/LocalChannel.h"
#include "plugin/host/PluginHost.h"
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
// The texturize request, the OBJ file and the check in PrepareZap all use this value, which keeps
// the linked and the imported grid the same size.
constexpr uint32_t kGrid = 707;  // 707 x 707 quads: 999,698 triangles
constexpr int kLayers = 8;

// What the link host asks of the application, answered by the global project. InstallModel starts
// a new document before putting the model in, and EndProgram is empty, so a call to it does not
// stop the benchmark.
struct Shell : LiveLinkHost::Shell {
    bool IsProjectOpen() override { return TheProject().HasModel(); }
    void InstallModel(GeomObject* model, UVMesh* uvs) override {
        TheProject().keepModel = 0;
        TheProject().NewDocument();
        TheProject().ReplaceModel(String(), 0, model, uvs);
    }
    void EndProgram() override {}
};

// The whole application side plus a client, in one process and on one thread. The server therefore
// makes progress only while Pump runs, and whatever waits for an answer has to keep calling it.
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
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/ovbench-link-XXXXXX";
        dir = mkdtemp(pattern);
        const std::string lib = dir + "/tl_link.so";
        // The new directory holds nothing but this symbolic link when the host loads its live
        // links from there, so the test link is the only library it can find.
        symlink((std::string(OV_TEST_LINK_DIR) + "/tl_link.so").c_str(), lib.c_str());
        LiveLinkHost& host = LiveLinkHost::Get();
        host.LoadLiveLinks(String(dir.c_str()));
        host.SetShell(&shell);
        // Opening a library that is already loaded gives a handle to the existing instance, so the
        // switches set through control act on that instance and not on a second copy.
        void* handle = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
        control = reinterpret_cast<TestLinkControlFn>(dlsym(handle, kTestLinkControlEntry))();
        control->keepDetails = false;
        server = std::make_unique<ChannelServer>(host);
        std::string why;
        server->Listen(dir + "/link.sock", why);
        // The server says which descriptors to watch, and the list follows it; Pump polls whatever
        // is in the list at that moment.
        server->SetWatch([this](int fd, bool on) {
            if (on) {
                fds.push_back(fd);
            } else {
                std::erase(fds, fd);
            }
        });
        surface.Create(1024, 768);
        // Written once during setup, so the import benchmark times reading the file and not making
        // it.
        WriteObj();
    }

    // One round of the server's event loop, waiting at most 5 ms. A timeout or an error just
    // returns, and the callers try again.
    void Pump() {
        std::vector<pollfd> polls;
        for (const int fd : fds) polls.push_back({fd, POLLIN, 0});
        if (poll(polls.data(), polls.size(), 5) <= 0) return;
        // Walks the local copy: OnReadable may accept or close a connection, and the watch
        // callback then changes fds.
        for (const pollfd& p : polls) {
            if (p.revents != 0) server->OnReadable(p.fd);
        }
    }
    // Receive gets a timeout of 0 because blocking here would also stop the server, which shares
    // the thread. 200 rounds of up to 5 ms bound the wait to about a second, after which it
    // returns without a reply.
    void Reply() {
        Message m;
        for (int i = 0; i < 200 && client.Receive(m, 0) == ChannelClient::Received::kTimeout; ++i) Pump();
    }
    // A fresh conversation with the link set and no project.
    void Converse() {
        // The old link ends and the project is cleared first, so the callers' HasModel loops wait
        // for the new model and do not stop at the last one.
        LiveLinkHost::Get().EndLink(LiveLinkHost::kAnswerPending);
        TheProject().Clear();
        std::string why;
        client.Connect(dir + "/link.sock", why);
        client.Send(Message::Initiate(nextId++, kService, kTopicLiveLink));
        // The answer to the first message is awaited before the next is sent.
        Reply();
        client.Send(Message::Execute(nextId++, "[setlink(\"Test\")]"));
        Reply();
    }

    void WriteObj() {
        objFile = dir + "/grid.obj";
        std::ofstream out(objFile);
        const uint32_t n = kGrid;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) out << "v " << float(x) / n << ' ' << float(y) / n << " 0\n";
        // Texture coordinates are written in the same order as the vertices, so one index serves
        // for both in each face corner.
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x) out << "vt " << float(x) / n << ' ' << float(y) / n << "\n";
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                // OBJ indices start at 1 and a row has n + 1 = 708 vertices. The first quad has a
                // = 1, b = 2, c = 709 and d = 710, split into triangles 1 2 710 and 1 710 709.
                const uint32_t a = y * (n + 1) + x + 1, b = a + 1, c = a + n + 1, d = c + 1;
                out << "f " << a << '/' << a << ' ' << b << '/' << b << ' ' << d << '/' << d << "\n";
                out << "f " << a << '/' << a << ' ' << d << '/' << d << ' ' << c << '/' << c << "\n";
            }
    }

    // A new viewport each time, so its GL setup counts towards the frame.
    void FirstFrame() {
        surface.MakeCurrent();
        ModelViewport view;
        view.InitGL();
        view.Resize(1024, 768);
        view.ViewAll(false);
        view.Draw();
        // Waits until the drawing is complete; otherwise the timer could stop with commands still
        // queued.
        glFinish();
    }
};

// Created on first use and not deleted, so no destructors of the host, server or GL surface run at
// exit.
World& TheWorld() {
    static World* world = new World;
    return *world;
}

// Timed from sending the request to the end of the first frame; the conversation before it is set
// up with the timer paused.
void BM_LinkHandover(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
        w.Converse();
        state.ResumeTiming();
        w.client.Send(Message::Execute(w.nextId++, "[texturize(\"grid:" + std::to_string(kGrid) + "\")]"));
        while (!TheProject().HasModel()) w.Pump();
        w.FirstFrame();
    }
}

// Starts from the same empty project as the handover, but without a conversation. The import call
// is followed directly by the frame, with no pumping in between.
void BM_ObjImport(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        state.PauseTiming();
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
        image->CreateBlank(64, 64, true, false, true);
        image->fileName = ("/data/layer" + std::to_string(i) + ".png").c_str();
        // The returned layer number ties the LayerInfo made below to this image.
        const uint32_t layer = p.AddLayer(image);
        LayerInfo* info = new LayerInfo(layer);
        info->name = ("Layer " + std::to_string(i)).c_str();
        p.layerInfos.Append(info);
    }
    // Runs once after the last layer is added, so that it covers all eight.
    p.RebuildAllMappings();
    std::vector<LinkLayerData> warm;
    BuildLinkLayers(warm);  // the layer coordinates are built once, as after the first frame
    // Stops the program if the setup went wrong, as timing fewer layers, a smaller grid or layers
    // without coordinates would give a meaningless ratio.
    if (warm.size() != kLayers || warm[0].faces.GetSize() != 2 * kGrid * kGrid || warm[0].uv == nullptr) {
        std::fprintf(stderr, "bench_livelink: the layers are not what the benchmark needs\n");
        std::exit(1);
    }
    w.control->zap = false;  // the link takes nothing: the request stays pending for the next run
}

void BM_Zap8Layers(benchmark::State& state) {
    // The benchmark library calls this function again for each repetition; the static limits the
    // preparation to the first call and keeps it out of the timed loop.
    static bool once = (PrepareZap(), true);
    (void)once;
    for (auto _ : state) benchmark::DoNotOptimize(ZapLayers());
}

void BM_Zap8LayersFloor(benchmark::State& state) {
    // A flag of its own, so that this benchmark also works when a filter selects it alone.
    static bool once = (PrepareZap(), true);
    (void)once;
    for (auto _ : state) {
        // A new vector in each pass, so allocating and freeing the records is part of the floor.
        std::vector<LinkLayerData> records;
        BuildLinkLayers(records);
        benchmark::DoNotOptimize(records.data());
    }
}

// One iteration per repetition, as each replaces the model; the five repetitions supply the
// median. Wall time is used because CPU time would leave out the waits in poll.
BENCHMARK(BM_LinkHandover)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_ObjImport)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_Zap8Layers)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);
BENCHMARK(BM_Zap8LayersFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(9);

}  // namespace

int main(int argc, char** argv) {
    // Not interleaved: the zap pair shares one prepared project that the
    // handover pair would replace.
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double handover = reporter.Median("BM_LinkHandover"), import = reporter.Median("BM_ObjImport");
    const double zap = reporter.Median("BM_Zap8Layers"), floor = reporter.Median("BM_Zap8LayersFloor");
    // Each pair prints only if both medians are above zero, which also keeps the division valid.
    // 300 ms against 600 ms prints 0.50x, meaning the link took half as long.
    if (handover > 0 && import > 0)
        std::printf(
            "1M-triangle model to the first frame: link %.0f ms, OBJ import %.0f ms: %.2fx the import\n",
            handover, import, handover / import);
    if (zap > 0 && floor > 0)
        std::printf(
            "Zap of %d layers %.2f ms, building the records alone %.2f ms: %.2fx the floor (goal 1.2x)\n",
            kLayers, zap, floor, zap / floor);
    benchmark::Shutdown();
    return 0;
}
