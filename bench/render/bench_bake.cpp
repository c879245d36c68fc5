// The global map bake of a 1M-triangle model with four layers into a
// 4096 x 4096 image, beside a minimal EGL program that issues the same GL
// work (the same passes, textures and triangle counts) from prebuilt arrays:
// the floor for this renderer on llvmpipe. Context creation is excluded from
// both. Also the wall time of the whole ovbake command on a saved project of
// the same scene, with 2 threads and with all of them (LP_NUM_THREADS).
//
// Prints the render times, their ratio and the ovbake wall times.

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MedianReporter.h"
#include "MinimalGL.h"
#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/ProjectRecords.h"
#include "render/GlobalMap.h"

namespace {

using namespace benchscene;
// Side of the baked image in pixels. The pixmap, the peer's framebuffer, the saved project and the
// argument of bake_floor take it from here, so the sides stay comparable.
constexpr uint32_t kOutput = 4096;

// Built on the first call and kept, so our renderer, the peer and the OBJ file work from identical
// geometry.
const Torus& Scene() {
    static const Torus torus = MakeTorus();
    return torus;
}

// --- Ours: the project, the pixmap and its renderer ---------------------

// Processor time of the whole process so far, in milliseconds.
double ProcessMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

struct FrameCost {
    double allThreads = 0;  // processor time of a warm frame, every thread
    double submitting = 0;  // of it, the thread that issues the GL calls
} gArraysCost, gImmediateCost;
double gFillCpu = 0;  // processor time of a fill-only frame, every thread
std::vector<uint8_t> gArraysBytes;
size_t gDifferingBytes = 0;  // between the vertex-array and the immediate-mode bake

GlobalMapPixmap* OurPixmap() {
    static GlobalMapPixmap* pixmap = [] {
        InstallServices();
        if (TheProject().NumLayers() == 0) {
            LoadModel(Scene());
            AddLayers();
        }
        auto* p = new GlobalMapPixmap;
        p->Create(kOutput, kOutput, true);
        p->renderer.baseColor = Point3f(0.8f, 0.75f, 0.7f);
        p->renderer.backgroundColor = Point3f(0.1f, 0.1f, 0.1f);
        if (!p->renderer.SetTarget(kModelUVTarget)) std::abort();
        p->RenderInto(nullptr, 0);  // the first frame of a context compiles its shaders
        // Processor time of a warm frame: all threads, and the thread that
        // submits the geometry (a frame on one context takes at least that
        // long on any machine, however many rasteriser threads it has).
        auto threadMs = [] {
            timespec t{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
            return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
        };
        for (const bool immediate : {false, true}) {
            p->renderer.immediateMode = immediate;
            p->RenderInto(nullptr, 0);
            const double all0 = ProcessMs(), own0 = threadMs();
            constexpr int kFrames = 2;
            for (int i = 0; i < kFrames; ++i) p->RenderInto(nullptr, 0);
            FrameCost& cost = immediate ? gImmediateCost : gArraysCost;
            cost.allThreads = (ProcessMs() - all0) / kFrames;
            cost.submitting = (threadMs() - own0) / kFrames;
            const size_t bytes = static_cast<size_t>(GLPixmap::RowBytes(kOutput)) * kOutput;
            if (!immediate) {
                gArraysBytes.assign(p->Bits(), p->Bits() + bytes);
            } else {
                for (size_t i = 0; i < bytes; ++i) gDifferingBytes += gArraysBytes[i] != p->Bits()[i];
                std::vector<uint8_t>().swap(gArraysBytes);
            }
        }
        p->renderer.immediateMode = false;
        return p;
    }();
    return pixmap;
}

void BM_BakeRender(benchmark::State& state) {
    GlobalMapPixmap* pixmap = OurPixmap();
    // The pixmap is shared with BM_BakeImmediate, so the drawing mode is set here instead of being
    // assumed.
    pixmap->renderer.immediateMode = false;
    for (auto _ : state) pixmap->RenderInto(nullptr, 0);
    benchmark::DoNotOptimize(pixmap->Bits()[0]);
}

// The former bake: the same passes drawn with glBegin/glVertex.
void BM_BakeImmediate(benchmark::State& state) {
    GlobalMapPixmap* pixmap = OurPixmap();
    pixmap->renderer.immediateMode = true;
    for (auto _ : state) pixmap->RenderInto(nullptr, 0);
    // Puts the shared renderer back in its normal mode for whichever benchmark uses the pixmap
    // next.
    pixmap->renderer.immediateMode = false;
    benchmark::DoNotOptimize(pixmap->Bits()[0]);
}

// --- The floor: the same GL work from prebuilt arrays --------------------

struct Peer {
    // Unindexed: a vertex shared by several faces is repeated for each, giving 1,000,000 faces x 3
    // corners x 2 floats = 6,000,000 values.
    std::vector<float> corners;  // u, v of every face corner: position and texture coordinate
    std::vector<uint8_t> rgba[kNumLayers];
    std::vector<uint8_t> readback;
};

// Prepares all that the floor frames need, once and untimed: the arrays, the context and the fixed
// GL state. PeerFrame and FillFrame rely on the lighting and matrices set here and do not set them
// again.
Peer& ThePeer() {
    static Peer* peer = [] {
        auto* p = new Peer;
        const Torus& t = Scene();
        p->corners.reserve(static_cast<size_t>(kNumFaces) * 6);
        // Looks up the coordinates of each index in face order. The first face has the indices 0,
        // 1 and 1002, which gives (0, 0), (0.001, 0) and (0.001, 0.002).
        for (uint32_t idx : t.faces) {
            p->corners.push_back(t.uvs[2 * idx]);
            p->corners.push_back(t.uvs[2 * idx + 1]);
        }
        for (uint32_t k = 0; k < kNumLayers; ++k) {
            const std::vector<uint8_t> bgr = MakeImage(k);
            std::vector<uint8_t>& rgba = p->rgba[k];
            rgba.resize(static_cast<size_t>(kImageSize) * kImageSize * 4);
            // The layer's opacity is stored in the texture's alpha, where blending picks it up.
            // The cast truncates, so 1.0, 0.7, 0.5 and 0.3 become 255, 178, 127 and 76.
            const uint8_t a = static_cast<uint8_t>(kOpacity[k] * 255.0f);
            for (int32_t y = 0; y < kImageSize; ++y)
                for (int32_t x = 0; x < kImageSize; ++x) {
                    const size_t i = static_cast<size_t>(y) * kImageSize + x;
                    // MakeImage returns BGR and the upload uses GL_RGBA, so bytes 0 and 2 trade
                    // places.
                    rgba[i * 4 + 0] = bgr[i * 3 + 2];
                    rgba[i * 4 + 1] = bgr[i * 3 + 1];
                    rgba[i * 4 + 2] = bgr[i * 3 + 0];
                    // The outermost ring of texels is transparent, so under GL_CLAMP a layer fades
                    // out at its edge and does not smear its last texels beyond it.
                    const bool border = x == 0 || y == 0 || x == kImageSize - 1 || y == kImageSize - 1;
                    rgba[i * 4 + 3] = border ? 0 : a;
                }
        }
        // Each row is rounded up to a multiple of 4 bytes, as the pack alignment of glReadPixels
        // demands. Here 4096 x 3 = 12288 is already a multiple, so the buffer takes 12288 x 4096 =
        // 50,331,648 bytes.
        p->readback.resize(static_cast<size_t>((kOutput * 3 + 3) & ~3u) * kOutput);
        // The GL calls below need a current context, which Open provides. Without one there is no
        // floor to measure, so the program stops.
        if (!minimalgl::Open(kOutput, kOutput)) std::abort();
        // With no light enabled and a white ambient light model, the lit colour is exactly the
        // material's ambient colour, the same over the whole image.
        glEnable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        const GLfloat white[4] = {1, 1, 1, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
        glEnable(GL_NORMALIZE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Maps the unit square of texture coordinates onto the whole viewport, so u = 0.25 falls
        // on pixel column 1024 of 4096. The translation by -1 below puts geometry at z = 0 midway
        // between the planes at 0.5 and 1.5.
        glOrtho(0, 1, 0, 1, 0.5, 1.5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -1);
        return p;
    }();
    return *peer;
}

// One complete floor frame: upload of five textures, an opaque base pass, four blended layer
// passes and the read-back. The textures are created and deleted inside the frame, so their upload
// counts in the measured time. Depth testing stays off in this context, so the passes stack in the
// order they are drawn.
void PeerFrame(Peer& p) {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0, 0, 1);
    GLuint textures[kNumLayers + 1];
    glGenTextures(kNumLayers + 1, textures);
    static const uint8_t kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255};
    for (uint32_t k = 0; k <= kNumLayers; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        // No mipmaps are uploaded, and the default minifying filter needs them; without this line
        // the texture would be incomplete and would not be applied.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        // Texture 0 is plain white for the base pass, which leaves the material colour unchanged
        // under GL_MODULATE. Texture k holds layer k - 1.
        if (k == 0) {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, kImageSize, kImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         p.rgba[k - 1].data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        }
    }
    const float* c = p.corners.data();
    // Two floats make one vertex: 6,000,000 values give 3,000,000 vertices per pass.
    const size_t n = p.corners.size() / 2;
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    const GLfloat base[4] = {0.8f, 0.75f, 0.7f, 1.0f};
    // Both are set because lighting takes the colour from the ambient part here, but the alpha
    // from the diffuse part.
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, base);
    // The current texture coordinate stays in force until it is changed, so this one call serves
    // every vertex of the base pass.
    glTexCoord2f(0.5f, 0.5f);
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i < n; ++i) glVertex3f(c[2 * i], c[2 * i + 1], 0.0f);
    glEnd();
    // Blending starts only after the base pass, which has to replace the clear colour. Each layer
    // is then mixed by its alpha: the second, with 178 / 255 = 0.698, contributes about 70% and
    // leaves about 30% of what lies beneath.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLfloat white[4] = {1, 1, 1, 1};
    // Back to white, or the base colour would tint every layer through GL_MODULATE.
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    for (uint32_t k = 1; k <= kNumLayers; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < n; ++i) {
            glTexCoord2f(c[2 * i], c[2 * i + 1]);
            glVertex3f(c[2 * i], c[2 * i + 1], 0.0f);
        }
        glEnd();
    }
    // The state outlives the frame, so blending is turned off for the base pass of the next one.
    glDisable(GL_BLEND);
    glDeleteTextures(kNumLayers + 1, textures);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Returns only when the pixels are in client memory, so the timed frame includes the
    // rasterizing and not just the queuing of commands.
    glReadPixels(0, 0, kOutput, kOutput, GL_BGR, GL_UNSIGNED_BYTE, p.readback.data());
}

// The fill work alone: the same five passes and textures as full-screen
// quads, and the read-back.
void FillFrame(Peer& p) {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0, 0, 1);
    GLuint textures[kNumLayers + 1];
    glGenTextures(kNumLayers + 1, textures);
    static const uint8_t kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255};
    for (uint32_t k = 0; k <= kNumLayers; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (k == 0) {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
        } else {
            glTexImage2D(GL_TEXTURE_2D, 0, 4, kImageSize, kImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         p.rgba[k - 1].data());
        }
    }
    glEnable(GL_TEXTURE_2D);
    for (uint32_t k = 0; k <= kNumLayers; ++k) {
        // Pass 0 is drawn opaque; blending goes on once, before the first layer, and stays on for
        // the rest.
        if (k == 1) {
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        }
        glBindTexture(GL_TEXTURE_2D, textures[k]);
        // Four vertices cover the whole target, so next to PeerFrame almost all the vertex work
        // disappears while each pass still touches every pixel.
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(0, 0, 0);
        glTexCoord2f(1, 0);
        glVertex3f(1, 0, 0);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, 0);
        glTexCoord2f(0, 1);
        glVertex3f(0, 1, 0);
        glEnd();
    }
    glDisable(GL_BLEND);
    glDeleteTextures(kNumLayers + 1, textures);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, kOutput, kOutput, GL_BGR, GL_UNSIGNED_BYTE, p.readback.data());
}

void BM_BakeFillFloor(benchmark::State& state) {
    Peer& peer = ThePeer();
    minimalgl::MakeCurrent();
    FillFrame(peer);
    const double cpu0 = ProcessMs();
    for (auto _ : state) FillFrame(peer);
    gFillCpu = (ProcessMs() - cpu0) / static_cast<double>(state.iterations());
    benchmark::DoNotOptimize(peer.readback[0]);
}

void BM_BakeFloor(benchmark::State& state) {
    Peer& peer = ThePeer();
    // Needed after ThePeer for the same reason as in BM_BakeFillFloor.
    minimalgl::MakeCurrent();
    PeerFrame(peer);  // warm, as ours
    for (auto _ : state) PeerFrame(peer);
    benchmark::DoNotOptimize(peer.readback[0]);
}

// --- The whole command ----------------------------------------------------

std::string BinFolder() {
    // The link names the running executable, so ovbake, bake_floor and the Plugins folder are
    // found beside it from any working directory. It is specific to Linux, and read_symlink throws
    // if it cannot be read.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The scene saved as a project: the torus as an OBJ file, the layers as PNG
// files. Returns the project's path, or empty when a file could not be
// written.
std::string SavedProject() {
    // The work is done once and its result kept, an empty path included. After a failure both
    // wall-time benchmarks are skipped without another attempt.
    static const std::string path = []() -> std::string {
        InstallServices();
        const std::string dir = (std::filesystem::temp_directory_path() / "ov-bench-bake").string();
        std::filesystem::create_directories(dir);
        const Torus& t = Scene();
        const std::string obj = dir + "/torus.obj";
        WriteTorusObj(t, obj, true);
        PluginHost& host = PluginHost::Get();
        host.LoadPlugins(String((BinFolder() + "/Plugins").c_str()));
        const uint32_t png = PngFormatId(host);
        Project& p = TheProject();
        p.NewDocument();
        uint32_t formatId = 0;
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        // Without a PNG writer the import is not even tried, since the layer files could not be
        // written anyway.
        if (png == 0 || !host.ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr))
            return std::string();
        p.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
        // Counts down 3, 2, 1, 0. The test comes before the decrement takes effect in the body, so
        // the unsigned counter does not wrap into an extra pass.
        for (uint32_t k = kNumLayers; k-- > 0;) {
            const std::string file = dir + "/layer" + std::to_string(k) + ".png";
            const std::vector<uint8_t> bgr = MakeImage(k);
            if (!host.WriteImageFile(String(file.c_str()), png, kImgColor, 0, Point2i(kImageSize, kImageSize),
                                     bgr.data(), nullptr))
                return std::string();
            const uint32_t layer = p.OpenImageIntoLayer(String(file.c_str()), LayerObserver::kNoLayer, false);
            // The opacity is set through the layer number that was returned but chosen by k, so
            // image and opacity stay paired whatever number the layer got.
            p.FindLayerInfo(layer)->opacity = kOpacity[k];
        }
        GlobalMapSettings& gmg = TheGlobalMapSettings();
        // Set before saving, because the ovbake command line built in BM_OvbakeWall passes no
        // output size.
        gmg.width = gmg.height = kOutput;
        const std::string project = dir + "/torus.ovp";
        if (!p.SaveDocument(String(project.c_str()))) return std::string();
        // The render benchmark builds the same scene in memory afterwards.
        p.NewDocument();
        return project;
    }();
    return path;
}

// Times the command as a child process, so start-up, loading and writing the image all count. The
// argument is the thread count, and 0 leaves the choice to the environment.
void BM_OvbakeWall(benchmark::State& state) {
    const std::string project = SavedProject();
    if (project.empty()) {
        state.SkipWithError("the benchmark project could not be written");
        return;
    }
    const std::string out = std::filesystem::path(project).replace_extension(".png").string();
    // The quotes keep paths with spaces in one piece for the shell, and the child's output is
    // discarded so it does not mix with the report.
    std::string command = BinFolder() + "/ovbake '" + project + "' -o '" + out + "' >/dev/null 2>&1";
    // An argument of 2 puts LP_NUM_THREADS=2 in front of the command, which sets it for that child
    // alone.
    if (state.range(0) > 0) command = "LP_NUM_THREADS=" + std::to_string(state.range(0)) + " " + command;
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        // std::system returns a wait status, not an exit code. A child killed by a signal fails
        // the first test, and a command the shell cannot find exits with 127 and fails the second.
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) state.SkipWithError("ovbake failed");
    }
}

// The floor of the whole command in the same conditions: process start, the
// same plug-ins and project load, one frame of the output's size read back
// and its raw pixels written.
void BM_OvbakeFloorWall(benchmark::State& state) {
    const std::string project = SavedProject();
    if (project.empty()) {
        state.SkipWithError("the benchmark project could not be written");
        return;
    }
    // A different extension from the one in BM_OvbakeWall, so torus.raw and torus.png do not
    // overwrite each other.
    const std::string out = std::filesystem::path(project).replace_extension(".raw").string();
    // bake_floor expects exactly three arguments: the project, the output file and the side of the
    // frame in pixels.
    std::string command = BinFolder() + "/bake_floor '" + project + "' '" + out + "' " +
                          std::to_string(kOutput) + " >/dev/null 2>&1";
    if (state.range(0) > 0) command = "LP_NUM_THREADS=" + std::to_string(state.range(0)) + " " + command;
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) state.SkipWithError("bake_floor failed");
    }
}

// Real time is used because llvmpipe rasterizes on worker threads, whose work the main thread's
// CPU time would miss. The fixed two iterations keep these long frames bounded, and the seven
// repetitions supply the values for the median.
BENCHMARK(BM_BakeRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7);
BENCHMARK(BM_BakeImmediate)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7);
BENCHMARK(BM_BakeFillFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7);
BENCHMARK(BM_BakeFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2)->Repetitions(7);
// Each run starts a whole process, so a single iteration is enough. The arguments become part of
// the names, as in BM_OvbakeWall/2, and PrintSummary looks the results up by them.
BENCHMARK(BM_OvbakeWall)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_OvbakeFloorWall)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

// Prints our side against the floor.
void PrintSummary(const MedianReporter& reporter) {
    const double ours = reporter.Median("BM_BakeRender"), floor = reporter.Median("BM_BakeFloor");
    const double immediate = reporter.Median("BM_BakeImmediate"), fill = reporter.Median("BM_BakeFillFloor");
    if (ours > 0 && floor > 0)
        std::printf("bake render %.0f ms, minimal EGL program (immediate mode) %.0f ms: %.2fx\n", ours, floor,
                    ours / floor);
    if (ours > 0 && immediate > 0)
        std::printf(
            "bake render %.0f ms, the immediate-mode bake %.0f ms: %.2fx faster (goal 4x on 15 cores, "
            ">= 1x on 2)\n",
            ours, immediate, immediate / ours);
    if (ours > 0 && fill > 0)
        std::printf("bake render %.0f ms, fill-only floor (full-screen passes) %.0f ms: %.2fx the floor\n",
                    ours, fill, ours / fill);
    for (const auto& [label, cost] : {std::pair<const char*, FrameCost>{"vertex arrays", gArraysCost},
                                      {"immediate mode", gImmediateCost}})
        if (cost.allThreads > 0)
            std::printf(
                "processor time of a warm frame, %s: %.0f ms on all threads, %.0f ms on the submitting "
                "thread\n",
                label, cost.allThreads, cost.submitting);
    if (gArraysCost.allThreads > 0)
        std::printf("bytes differing between the vertex-array and the immediate-mode bake: %zu\n",
                    gDifferingBytes);
    if (gFillCpu > 0) std::printf("processor time of a fill-only frame: %.0f ms on all threads\n", gFillCpu);
    const unsigned cores = std::thread::hardware_concurrency();
    for (const auto& [arg, label] : {std::pair<const char*, std::string>{"2", "2 threads"},
                                     {"0", "all " + std::to_string(cores) + " threads"}}) {
        const double wall = reporter.Median(std::string("BM_OvbakeWall/") + arg);
        const double floorWall = reporter.Median(std::string("BM_OvbakeFloorWall/") + arg);
        if (wall > 0 && floorWall > 0)
            std::printf(
                "ovbake wall time, %s: %.0f ms, its floor (start, loads, one frame, raw write) %.0f ms: "
                "%.2fx (goal 1.5x)\n",
                label.c_str(), wall, floorWall, wall / floorWall);
        else if (wall > 0)
            std::printf("ovbake wall time, %s: %.0f ms\n", label.c_str(), wall);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Comes first, so that the command-line flags are read before any benchmark is selected.
    InitializeInterleaved(argc, argv);
    // The saved project is written through the one project of the process,
    // so it is made before the in-memory scene the render benchmark keeps.
    SavedProject();
    MedianReporter reporter;
    // The reporter gathers the results while the benchmarks run, so the summary can only be
    // printed afterwards.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
