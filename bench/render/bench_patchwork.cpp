// The patchwork of a 1M-triangle model with 16 layers into a 4096 x 4096
// atlas, each step beside its floor measured in the same run:
//
// - building, measuring and laying out the patches and the new layer's UV
//   mesh, beside one pass that reads every layer's UV mesh for the faces
//   the layer affects and takes their bounding boxes;
// - the render, beside a minimal EGL program issuing the same GL work (the
//   same passes, textures and triangles) from prebuilt arrays;
// - the wall time of the whole "ovbake --patchwork" on a saved project of
//   the same scene, with 2 threads and with all of them.
//
// Layers: planar projections of overlapping quarters of the torus, the
// bottom one opaque over the whole model, the others at 60%, so every face
// is examined by every layer that shows on it.

#include <GL/gl.h>
#include <benchmark/benchmark.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MedianReporter.h"
#include "MinimalGL.h"
#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "kernel/GeomObject.h"
#include "kernel/ParallelFor.h"
#include "mapping/Gizmo.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/MappingEngine.h"
#include "render/Patchwork.h"

namespace {

using namespace benchscene;
constexpr uint32_t kOutput = 4096;
constexpr uint32_t kLayers = 16;
// A row of 512 BGR pixels takes 1536 bytes, already a multiple of 4, so padding rows to 4 bytes
// would add nothing. AddPatchLayers relies on that when it copies a whole image at once. The
// render floor also uploads each layer image with this size.
constexpr int32_t kPatchImage = 512;

const Torus& Scene() {
    static const Torus torus = MakeTorus();
    return torus;
}

// Layer k's image: the scene's pattern at 512 x 512.
std::vector<uint8_t> LayerImage(uint32_t k) {
    // Rows are packed without padding, three bytes per pixel in blue, green, red order.
    std::vector<uint8_t> bgr(static_cast<size_t>(kPatchImage) * kPatchImage * 3);
    for (int32_t y = 0; y < kPatchImage; ++y)
        for (int32_t x = 0; x < kPatchImage; ++x) {
            uint8_t* p = &bgr[(static_cast<size_t>(y) * kPatchImage + x) * 3];
            // The casts keep the low 8 bits, so values wrap instead of saturating. In the third
            // channel a bright check gives 200 + 5 * 10 = 250 for layer 5, but 260 wraps to 4 for
            // layer 6.
            p[0] = static_cast<uint8_t>((x * (k + 1)) ^ y);
            p[1] = static_cast<uint8_t>(x + y * k);
            p[2] = static_cast<uint8_t>(((x / 32 + y / 32) % 2) * 200 + k * 10);
        }
    return bgr;
}

// Layer k (0 the bottom) projects x in a band of the torus, y over its
// thickness; the bottom layer sees the whole model.
Matrix3 LayerGizmo(uint32_t k) {
    if (k == 0) {
        Matrix3 m = ScaleMatrix(Point3f(1.45f, 0.45f, 1.0f));
        return m;
    }
    // Spreads layers 1 to 15 evenly: k = 1 gives -1.2 and k = 15 gives -1.2 + 2.4 * 14 / 14 = 1.2.
    // Neighbours are about 0.17 apart, well under their 0.45 scale, so they overlap. k is
    // unsigned, so k = 0 has to return earlier or k - 1 would wrap, and kLayers must stay above 2
    // for the divisor.
    const float cx = -1.2f + 2.4f * static_cast<float>(k - 1) / (kLayers - 2);
    Matrix3 m = ScaleMatrix(Point3f(0.45f, 0.3f + 0.01f * static_cast<float>(k), 1.0f));
    m.Translate(cx, 0.02f * static_cast<float>(k % 3), 0.0f);
    return m;
}

float LayerOpacity(uint32_t k) {
    // The render floor turns this into a texture alpha, where 0.6 becomes 0.6 * 255 = 153.
    return k == 0 ? 1.0f : 0.6f;
}

// Adds the kLayers layers to the current project without clearing it first. With a null list the
// images are made in memory; otherwise entry k is the image file of layer k, and the list must
// have at least kLayers entries.
void AddPatchLayers(const std::vector<std::string>* files) {
    Project& p = TheProject();
    for (uint32_t k = 0; k < kLayers; ++k) {
        uint32_t index = 0;
        if (files != nullptr) {
            index = p.OpenImageIntoLayer(String((*files)[k].c_str()), LayerObserver::kNoLayer, false);
            // Opened layers go to the top of the list; keep the bottom first.
            for (uint32_t i = 0; i < p.layerInfos.Count(); ++i)
                if (p.layerInfos[i]->layerIndex == index) {
                    // The pointer is saved before its entry is removed, then appended, so after
                    // the whole loop the layers stand in the order k = 0, 1, 2 and so on. The scan
                    // has to stop here because the list has just changed under i.
                    LayerInfo* info = p.layerInfos[i];
                    p.layerInfos.Delete(i, 1, 0);
                    p.layerInfos.Append(info);
                    break;
                }
        } else {
            TextureImage* image = new TextureImage;
            image->CreateBlank(kPatchImage, kPatchImage, true, false, false);
            const std::vector<uint8_t> bgr = LayerImage(k);
            // One copy of 512 * 512 * 3 = 786432 bytes is enough because the rows on both sides
            // follow each other without gaps. An image width that needs padding would call for a
            // copy row by row.
            std::memcpy(image->colorRaster, bgr.data(), bgr.size());
            index = p.AddLayer(image);
            // AddLayer returns an index, and the list entry for it is made here by hand. It must
            // be in the list before the shared code below looks it up by that index.
            LayerInfo* info = new LayerInfo(index);
            info->name = "layer";
            p.layerInfos.Append(info);
        }
        p.FindLayerInfo(index)->opacity = LayerOpacity(k);
        Gizmo& g = *p.Layer(index).gizmo;
        g.SetType(Planar);
        g.ApplyTransform(LayerGizmo(k));
    }
}

void LoadScene() {
    // The initialiser of a static local runs once, so the benchmarks that call this share one
    // scene, and later calls cost next to nothing.
    static bool once = [] {
        InstallServices();
        LoadModel(Scene());
        AddPatchLayers(nullptr);
        // Asks for each layer's UV mesh once up front, so that the first request falls outside the
        // timed loops of both the build and its floor.
        for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) Mapping().GetLayerUVMesh(i);
        return true;
    }();
    (void)once;
}

// --- Build, measure, layout and the new UV mesh, beside the floor ---------

// Arg: worker threads (0 all of them).
void BM_PatchworkBuild(benchmark::State& state) {
    LoadScene();
    // Set after the scene is loaded, so a limit of one thread applies to the measured steps and
    // not to the setup.
    SetWorkerThreadCount(static_cast<uint32_t>(state.range(0)));
    uint32_t heads = 0;
    for (auto _ : state) {
        // A fresh job per iteration means no step can reuse patches or a layout from the iteration
        // before.
        PatchworkJob job;
        job.tilingShown = true;
        BuildPatches(job);
        MeasurePatches(job);
        // The atlas size has to be in the job before the layout, which fits the patches into it.
        // The UV mesh comes last because it is built from the finished layout.
        job.width = job.height = kOutput;
        if (!LayoutPatches(job)) state.SkipWithError("layout failed");
        BuildPatchworkUVs(job);
        // Copied out because the job ends with the iteration, while the counter is set after the
        // loop.
        heads = job.NumHeads();
        benchmark::DoNotOptimize(job.newUVs->tVerts[0]);
    }
    state.counters["patches"] = heads;
    // The thread count is process-wide state, so it goes back to all threads for whatever
    // benchmark runs next.
    SetWorkerThreadCount(0);
}

void BM_PatchworkBuildFloor(benchmark::State& state) {
    LoadScene();
    Project& p = TheProject();
    for (auto _ : state) {
        // One box per layer, as min x, min y, max x, max y. The loop below runs over the project's
        // own layer count, so the project must not hold more than kLayers layers.
        float boxes[kLayers][4];
        BitArray faces;
        for (uint32_t i = 0; i < p.NumLayers(); ++i) {
            const UVMesh* uvs = Mapping().GetLayerUVMesh(i);
            p.GetLayerFaces(i, faces, 1);
            // The box starts inside out, so the first corner replaces all four bounds: x = 0.25
            // gives min(1e30, 0.25) = 0.25 and max(-1e30, 0.25) = 0.25. A layer without faces
            // would keep the inverted box.
            float b[4] = {1e30f, 1e30f, -1e30f, -1e30f};
            for (uint32_t f = 0; f < uvs->numTFaces; ++f) {
                if (!faces[f]) continue;
                const TriFace& t = uvs->tFaces[f];
                for (int c = 0; c < 3; ++c) {
                    const Point2f& q = uvs->tVerts[t.v[c]];
                    b[0] = std::min(b[0], q.x);
                    b[1] = std::min(b[1], q.y);
                    b[2] = std::max(b[2], q.x);
                    b[3] = std::max(b[3], q.y);
                }
            }
            std::copy(b, b + 4, boxes[i]);
        }
        // Marks the boxes as used; otherwise the compiler could drop the whole pass as having no
        // effect.
        benchmark::DoNotOptimize(boxes);
    }
}

// --- The render, beside a minimal EGL program ---------------------------

struct Prepared {
    PatchworkJob job;
    // Constructed from the job and declared after it, so it would be destroyed before the job.
    std::unique_ptr<PatchworkPixmap> pixmap;
};

// Builds the job and its pixmap on the first call and keeps them until the process ends. ThePeer
// reads the same job, so both renders draw one and the same layout.
Prepared& Ours() {
    static Prepared* prepared = [] {
        LoadScene();
        auto* p = new Prepared;
        p->job.tilingShown = true;
        BuildPatches(p->job);
        MeasurePatches(p->job);
        p->job.width = p->job.height = kOutput;
        // PeerFrame repeats these two colours as literals for its base material and its clear
        // colour. Change them together, or the two renders no longer draw the same picture.
        p->job.baseColor = Point3f(0.8f, 0.75f, 0.7f);
        p->job.backgroundColor = Point3f(0.1f, 0.1f, 0.1f);
        if (!LayoutPatches(p->job)) std::abort();
        BuildPatchworkUVs(p->job);
        p->pixmap.reset(new PatchworkPixmap(p->job));
        p->pixmap->Create(kOutput, kOutput, true);
        p->pixmap->MakeCurrent();
        p->pixmap->RenderPixmap();  // the first frame of a context compiles its shaders
        p->pixmap->Release();
        return p;
    }();
    return *prepared;
}

// Switching the context on and off is part of the measured time. It is done for each frame because
// the floor benchmark works in a context of its own and may have run in between.
void BM_PatchworkRender(benchmark::State& state) {
    Prepared& p = Ours();
    for (auto _ : state) {
        p.pixmap->MakeCurrent();
        p.pixmap->RenderPixmap();
        p.pixmap->Release();
    }
    benchmark::DoNotOptimize(p.pixmap->Bits()[0]);
}

// passes and rgba run in parallel: entry k of one is drawn with entry k of the other, so both must
// be filled or skipped together.
struct Peer {
    std::vector<float> base;                 // x, y of every contributed face corner
    std::vector<std::vector<float>> passes;  // per pass (bottom first): x, y, s, t per corner
    std::vector<std::vector<uint8_t>> rgba;  // per pass
    std::vector<uint8_t> readback;
};

// Flattens the laid-out job into plain arrays once, then opens the peer's context and sets the GL
// state that stays the same from frame to frame. None of this is timed.
Peer& ThePeer() {
    static Peer* peer = [] {
        const PatchworkJob& job = Ours().job;
        auto* p = new Peer;
        const UVMesh& flat = *job.newUVs;
        for (uint32_t f = 0; f < flat.numTFaces; ++f) {
            if (!job.newFaces[f]) continue;
            for (int c = 0; c < 3; ++c) {
                const Point2f& q = flat.tVerts[flat.tFaces[f].v[c]];
                p->base.push_back(q.x);
                p->base.push_back(q.y);
            }
        }
        Project& project = TheProject();
        // Walks the patches from last to first, which turns the job's order into bottom first. The
        // decrement sits in the test because i is unsigned: with three patches i takes the values
        // 2, 1, 0 and then the loop ends.
        for (size_t i = job.patches.size(); i-- > 0;) {
            const Patch& patch = job.patches[i];
            // Skipping before either push keeps passes and rgba aligned.
            if (patch.faces.NumberSet() == 0) continue;
            const UVMesh& uvs = *job.layerUVs[patch.layer];
            std::vector<float> corners;
            for (uint32_t f = 0; f < flat.numTFaces; ++f) {
                if (!patch.faces[f]) continue;
                for (int c = 0; c < 3; ++c) {
                    // Both meshes are indexed by the same face and corner, but each has its own
                    // vertex list. The new mesh gives the place in the atlas, the layer's mesh the
                    // place in the image.
                    const Point2f& q = flat.tVerts[flat.tFaces[f].v[c]];
                    const Point2f& t = uvs.tVerts[uvs.tFaces[f].v[c]];
                    corners.insert(corners.end(), {q.x, q.y, t.x, t.y});
                }
            }
            p->passes.push_back(std::move(corners));
            const TextureImage& image = *project.Layer(patch.layer).texture;
            const uint8_t a = static_cast<uint8_t>(project.FindLayerInfo(patch.layer)->opacity * 255.0f);
            std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
            for (int32_t y = 0; y < image.height; ++y)
                for (int32_t x = 0; x < image.width; ++x) {
                    // Source rows are ColorRowBytes apart, which may include padding, while the
                    // destination is packed. The channels are swapped from BGR to RGBA on the way.
                    const uint8_t* s =
                        image.colorRaster + TextureImage::ColorRowBytes(image.width) * y + 3 * x;
                    uint8_t* d = &rgba[(static_cast<size_t>(y) * image.width + x) * 4];
                    d[0] = s[2];
                    d[1] = s[1];
                    d[2] = s[0];
                    d[3] = a;
                }
            p->rgba.push_back(std::move(rgba));
        }
        // Rounds a row up to 4 bytes, matching the pack alignment PeerFrame sets. 4096 * 3 = 12288
        // is already a multiple of 4; a width of 4098 would go from 12294 to 12296.
        p->readback.resize(static_cast<size_t>((kOutput * 3 + 3) & ~3u) * kOutput);
        if (!minimalgl::Open(kOutput, kOutput)) std::abort();
        glEnable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        const GLfloat white[4] = {1, 1, 1, 1};
        // With light 0 off and a white global ambient, the lit colour is just the material's
        // ambient colour, so lighting runs without shading anything.
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, white);
        glEnable(GL_NORMALIZE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Maps the unit UV square onto the whole viewport. The depth range is 0.5 to 1.5, and the
        // translation by -1 below puts the triangles, drawn at z = 0, in the middle of it.
        glOrtho(0, 1, 0, 1, 0.5, 1.5);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -1);
        return p;
    }();
    return *peer;
}

void PeerFrame(Peer& p) {
    glClearColor(0.1f, 0.1f, 0.1f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glNormal3f(0, 0, 1);
    const size_t n = p.passes.size();
    // Texture 0 is the white one for the base pass, and pass k uses texture k + 1. They are
    // created, uploaded and deleted within each frame, so the uploads count as part of the floor.
    std::vector<GLuint> textures(n + 1);
    glGenTextures(static_cast<GLsizei>(n + 1), textures.data());
    static const uint8_t kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                       255, 255, 255, 255, 255, 255, 255, 255};
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
    const GLfloat base[4] = {0.8f, 0.75f, 0.7f, 1.0f};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, base);
    // One coordinate serves the whole base pass: the centre of an all-white texture, which
    // modulation multiplies by 1, leaving the material colour.
    glTexCoord2f(0.5f, 0.5f);
    glBegin(GL_TRIANGLES);
    for (size_t i = 0; i + 1 < p.base.size(); i += 2) glVertex3f(p.base[i], p.base[i + 1], 0.0f);
    glEnd();
    glEnable(GL_BLEND);
    // At alpha 153 / 255 = 0.6 a layer contributes 0.6 of its own colour and keeps 0.4 of what
    // lies below, so the passes have to be drawn bottom first.
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    const GLfloat white[4] = {1, 1, 1, 1};
    glMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, white);
    for (size_t k = 0; k < n; ++k) {
        glBindTexture(GL_TEXTURE_2D, textures[k + 1]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
        // The size is the constant and not the image's own, so each layer image must be
        // kPatchImage square.
        glTexImage2D(GL_TEXTURE_2D, 0, 4, kPatchImage, kPatchImage, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     p.rgba[k].data());
        const std::vector<float>& c = p.passes[k];
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i + 3 < c.size(); i += 4) {
            glTexCoord2f(c[i + 2], c[i + 3]);
            glVertex3f(c[i], c[i + 1], 0.0f);
        }
        glEnd();
    }
    glDisable(GL_BLEND);
    glDeleteTextures(static_cast<GLsizei>(n + 1), textures.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // Reading the pixels back makes GL finish the frame, so the drawing itself is timed and not
    // just the submission of commands.
    glReadPixels(0, 0, kOutput, kOutput, GL_BGR, GL_UNSIGNED_BYTE, p.readback.data());
}

void BM_PatchworkRenderFloor(benchmark::State& state) {
    Peer& peer = ThePeer();
    // ThePeer opens the context on its first call only; on later repetitions another benchmark's
    // context may be the current one.
    minimalgl::MakeCurrent();
    PeerFrame(peer);  // warm, as ours
    for (auto _ : state) PeerFrame(peer);
    benchmark::DoNotOptimize(peer.readback[0]);
}

// --- The whole command ----------------------------------------------------

std::string BinFolder() {
    // Resolves the running program's own path, so ovbake and the Plugins folder are found whatever
    // the working directory is.
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
}

// The scene saved as a project (the torus as OBJ, the layers as PNG files,
// the planar gizmos in the project); empty when a file could not be written.
std::string SavedProject() {
    // The result is kept even when it is empty, so a failed attempt is not repeated by later
    // callers.
    static const std::string path = []() -> std::string {
        InstallServices();
        const std::string dir = (std::filesystem::temp_directory_path() / "ov-bench-patchwork").string();
        std::filesystem::create_directories(dir);
        const Torus& t = Scene();
        const std::string obj = dir + "/torus.obj";
        WriteTorusObj(t, obj, false);
        PluginHost& host = PluginHost::Get();
        // Plugins are loaded before the PNG format is looked up and the OBJ is imported, since
        // both go through the host.
        host.LoadPlugins(String((BinFolder() + "/Plugins").c_str()));
        const uint32_t png = PngFormatId(host);
        Project& p = TheProject();
        p.NewDocument();
        uint32_t formatId = 0;
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        if (png == 0 || !host.ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr))
            return std::string();
        p.ReplaceModel(String(obj.c_str()), formatId, model, uvs);
        std::vector<std::string> files;
        for (uint32_t k = 0; k < kLayers; ++k) {
            files.push_back(dir + "/layer" + std::to_string(k) + ".png");
            const std::vector<uint8_t> bgr = LayerImage(k);
            if (!host.WriteImageFile(String(files.back().c_str()), png, kImgColor, 0,
                                     Point2i(kPatchImage, kPatchImage), bgr.data(), nullptr))
                return std::string();
        }
        AddPatchLayers(&files);
        const std::string project = dir + "/torus.ovp";
        if (!p.SaveDocument(String(project.c_str()))) return std::string();
        // Leaves an empty document behind; AddPatchLayers appends, so layers left here would add
        // to those of the in-memory scene.
        p.NewDocument();
        return project;
    }();
    return path;
}

void BM_OvbakePatchworkWall(benchmark::State& state) {
    const std::string project = SavedProject();
    if (project.empty()) {
        state.SkipWithError("the benchmark project could not be written");
        return;
    }
    // BMP, so that the time is the patchwork's rather than an image encoder's.
    const std::string out = std::filesystem::path(project).replace_extension(".bmp").string();
    std::string command = BinFolder() + "/ovbake '" + project + "' --patchwork -o '" + out + "' --size " +
                          std::to_string(kOutput) + " >/dev/null 2>&1";
    // The shell sets the variable for this one command. Mesa's llvmpipe takes its number of
    // rasteriser threads from it; with an argument of 0 the environment is left as it is.
    if (state.range(0) > 0) command = "LP_NUM_THREADS=" + std::to_string(state.range(0)) + " " + command;
    for (auto _ : state) {
        const int rc = std::system(command.c_str());
        // system returns a wait status, not an exit code, so it is unpacked first. A shell that
        // cannot find ovbake exits with 127 and is reported here too.
        if (!WIFEXITED(rc) || WEXITSTATUS(rc) != 0) state.SkipWithError("ovbake --patchwork failed");
    }
}

// Real time is needed because work done on worker threads does not show in the main thread's CPU
// time. Each of the five repetitions averages two iterations, and the summary takes their median.
BENCHMARK(BM_PatchworkBuild)
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5);
BENCHMARK(BM_PatchworkBuildFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(5);
BENCHMARK(BM_PatchworkRender)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(5);
BENCHMARK(BM_PatchworkRenderFloor)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_OvbakePatchworkWall)
    ->Arg(2)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

void PrintSummary(const MedianReporter& reporter) {
    const double buildFloor = reporter.Median("BM_PatchworkBuildFloor");
    for (const auto& [arg, label] :
         {std::pair<const char*, const char*>{"1", "1 thread"}, {"0", "all threads"}}) {
        // The argument is part of the benchmark's name, so these strings must match the Arg values
        // registered above.
        const double build = reporter.Median(std::string("BM_PatchworkBuild/") + arg);
        if (build > 0 && buildFloor > 0)
            std::printf(
                "patchwork build + measure + layout + UV mesh (%s) %.0f ms, one pass of bounding boxes "
                "(1 thread) %.0f ms: %.2fx the floor (goal 2x)\n",
                label, build, buildFloor, build / buildFloor);
    }
    const double render = reporter.Median("BM_PatchworkRender"),
                 floor = reporter.Median("BM_PatchworkRenderFloor");
    if (render > 0 && floor > 0)
        std::printf("patchwork render %.0f ms, minimal EGL program %.0f ms: %.2fx the floor (goal 1.2x)\n",
                    render, floor, render / floor);
    const unsigned cores = std::thread::hardware_concurrency();
    for (const auto& [arg, label] : {std::pair<const char*, std::string>{"2", "2 threads"},
                                     {"0", "all " + std::to_string(cores) + " threads"}}) {
        const double wall = reporter.Median(std::string("BM_OvbakePatchworkWall/") + arg);
        if (wall > 0) std::printf("ovbake --patchwork wall time, %s: %.0f ms\n", label.c_str(), wall);
    }
}

}  // namespace

int main(int argc, char** argv) {
    InitializeInterleaved(argc, argv);
    // The saved project goes through the one project of the process, so it
    // is written before the in-memory scene the other benchmarks keep.
    SavedProject();
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after the benchmarks because the reporter has gathered their times by then.
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
