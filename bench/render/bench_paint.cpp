// Alpha painting on a 4096 x 4096 alpha (display copies 4096 x 4096, live
// 3D update on), each measure beside its floor in one run:
//   - per dab: 200 dabs of one stroke through the eraser tool (each drag one
//     dab and the live patch of the display copy and the RGBA cache), beside
//     a memset of the same 200 dab rectangles; brushes 16, 64 and 99; also
//     with the dabs computed one pixel at a time;
//   - per segment: one dab, its upload and a 640 x 480 frame of the
//     offscreen model viewport, beside the minimal GL program uploading the
//     same sub-rectangle (glTexSubImage2D) and drawing the same two quads;
//     the bytes uploaded per segment are printed; and the frame alone on
//     both sides (nothing painted, nothing uploaded);
//   - stroke end: the undo record of a stroke's rectangle beside a memcpy of
//     its rows.
// The stroke's start (copying the alpha, clearing the coverage) and end run
// outside the per-dab timing.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "MinimalGL.h"
#include "RenderBenchProject.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "mapping/Gizmo.h"
#include "project/Preferences.h"
#include "project/TextureBudget.h"
#include "render/LayerTextures.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "tools/AlphaPaintUndo.h"
#include "tools/AlphaStroke.h"
#include "tools/PaintTools.h"
#include "tools/TextureViewport.h"
#include "tools/ToolManager.h"

namespace {

constexpr int32_t kSide = 4096;
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr int kDabs = 200;

struct Scene {
    OffscreenGL surface;
    ModelViewport view;
    TextureViewport* texture = nullptr;
};

Scene& TheScene() {
    static Scene* scene = [] {
        benchscene::InstallServices();
        Preferences::SetGLMaxTextureSize(8192);
        Preferences& prefs = ThePreferences();
        prefs.maxDimension = kSide;
        prefs.textureMemoryMode = kBudgetMaxDimension;
        prefs.update3D = 1;
        prefs.doSpacing = 0;  // every drag point is one dab
        Project& p = TheProject();
        // The square [-1, 1]^2 facing the camera, one planar layer over it.
        Point3f* v = MeshAlloc<Point3f>(4);
        v[0] = {-1, -1, 0};
        v[1] = {1, -1, 0};
        v[2] = {1, 1, 0};
        v[3] = {-1, 1, 0};
        TriFace* f = MeshAlloc<TriFace>(2);
        f[0] = {{0, 1, 2}};
        f[1] = {{0, 2, 3}};
        p.ReplaceModel(String(), 0, new TriObject(new TriMesh(4, v, 2, f)), nullptr);
        auto* image = new TextureImage;
        image->CreateBlank(kSide, kSide, true, true, true);
        std::memset(image->colorRaster, 160, TextureImage::ColorRowBytes(kSide) * kSide);
        const uint32_t layer = p.AddLayer(image);
        auto* info = new LayerInfo(layer);
        info->alphaSource = kAlphaFromImage;
        p.layerInfos.Append(info);
        p.Layer(layer).gizmo->SetType(Planar);
        p.Layer(layer).gizmo->Fit(false);
        p.RebuildAllMappings();
        ApplyTextureBudget(kBudgetFromPreferences, 0);
        auto* s = new Scene;
        s->surface.Create(kWidth, kHeight);
        s->view.InitGL();
        s->view.Resize(kWidth, kHeight);
        s->view.ViewAll(false);
        s->view.SetCurrentLayer(layer, false);
        s->texture = new TextureViewport(layer);
        s->texture->Resize(1024, 1024);
        s->view.Draw();
        glFinish();
        return s;
    }();
    return *scene;
}

// The window point of dab i: along rows of the image, a quarter brush apart.
Point2i DabPoint(int i, int size) {
    const int step = std::max(size / 4, 1), perRow = 3000 / step;
    return Point2i(500 + (i % perRow) * step, 500 + (i / perRow) * size);
}

AlphaPaintTool& Eraser() {
    return *static_cast<AlphaPaintTool*>(TheToolManager().FindTool(kToolEraser));
}

void DabsThroughTheTool(benchmark::State& state) {
    Scene& s = TheScene();
    const int size = static_cast<int>(state.range(0));
    ThePreferences().brushSize[0] = ThePreferences().brushSize[1] = size;
    AlphaPaintTool& tool = Eraser();
    for (auto _ : state) {
        state.PauseTiming();
        tool.OnButtonDown(s.texture, DabPoint(0, size), 0);
        state.ResumeTiming();
        for (int i = 1; i < kDabs; ++i) tool.OnDrag(s.texture, DabPoint(i, size), 0);
        state.PauseTiming();
        tool.OnCancel(s.texture);
        state.ResumeTiming();
    }
    state.counters["per_dab_us"] =
        benchmark::Counter(static_cast<double>(kDabs - 1) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_DabsFloorMemset(benchmark::State& state) {
    TheScene();
    const int size = static_cast<int>(state.range(0));
    const AlphaBrush brush = MakeAlphaBrush(size, size, 0.25f, false);
    TextureImage& image = *TheProject().Layer(0).texture;
    const size_t row = TextureImage::AlphaRowBytes(kSide);
    for (auto _ : state) {
        for (int i = 1; i < kDabs; ++i) {
            const Point2i p = DabPoint(i, size);
            const int x0 = p.x - (brush.width - 1) / 2, y0 = p.y - (brush.height - 1) / 2;
            for (int y = y0; y < y0 + brush.height; ++y)
                std::memset(image.alphaRaster + row * (kSide - 1 - y) + x0, i & 0xFF, brush.width);
        }
        benchmark::ClobberMemory();
    }
}

void BM_DabsThroughTheTool(benchmark::State& state) {
    DabsThroughTheTool(state);
}

// The same with dabs computed one pixel at a time (the arithmetic as it was
// before the vector versions; the brush's zero-weight corners are skipped
// alike).
void BM_DabsOnePixelAtATime(benchmark::State& state) {
    const DabKernel chosen = SelectedDabKernel();
    SelectDabKernel(DabKernel::kScalar);
    DabsThroughTheTool(state);
    SelectDabKernel(chosen);
}

// One segment: a dab, then a frame (the texture object takes the segment's
// rectangle).
void SegmentWithFrame(benchmark::State& state, bool paint) {
    Scene& s = TheScene();
    const int size = static_cast<int>(state.range(0));
    ThePreferences().brushSize[0] = ThePreferences().brushSize[1] = size;
    AlphaPaintTool& tool = Eraser();
    s.surface.MakeCurrent();
    s.view.SetCurrentLayer(0, false);
    tool.OnButtonDown(&s.view, Point2i(kWidth / 4, kHeight / 2), 0);
    // The stroke keeps its layer; without a current layer the frame draws
    // what the minimal program draws (no outline of the layer's faces, no
    // gizmo).
    s.view.SetCurrentLayer(LayerObserver::kNoLayer, false);
    s.view.Draw();  // the texture object is specified once
    glFinish();
    const uint64_t before = PaintTextureBytesUploaded();
    int i = 0;
    for (auto _ : state) {
        // Across the view and back, a few pixels per segment.
        const int x = kWidth / 4 + (i % 200) * (i / 200 % 2 == 0 ? 1 : -1) + (i / 200 % 2) * 200;
        if (paint) tool.OnDrag(&s.view, Point2i(x, kHeight / 2 + (i % 3)), 0);
        s.view.Draw();
        glFinish();
        ++i;
    }
    state.counters["bytes_per_segment"] =
        static_cast<double>(PaintTextureBytesUploaded() - before) / static_cast<double>(state.iterations());
    tool.OnCancel(&s.view);
}

void BM_SegmentWithFrame(benchmark::State& state) {
    SegmentWithFrame(state, true);
}

// The frame alone, the stroke's texture bound and nothing painted: how much
// of the segment's time is the frame.
void BM_FrameWithoutSegment(benchmark::State& state) {
    SegmentWithFrame(state, false);
}

// The minimal program: a grey quad, then the texture's sub-rectangle
// uploaded and the textured quad blended over it.
void SegmentFloorMinimalGL(benchmark::State& state, bool upload) {
    TheScene();
    const int size = static_cast<int>(state.range(0));
    const AlphaBrush brush = MakeAlphaBrush(size, size, 0.25f, false);
    if (!minimalgl::Open(kWidth, kHeight)) {
        state.SkipWithError("no minimal GL context");
        return;
    }
    std::vector<uint8_t> rgba(static_cast<size_t>(kSide) * kSide * 4, 200);
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage2D(GL_TEXTURE_2D, 0, 4, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-0.6, 0.6, -0.45, 0.45, 1.0, 10.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.0f, 0.0f, -2.5f);
    glEnable(GL_DEPTH_TEST);
    int i = 0;
    for (auto _ : state) {
        const int x = 1000 + (i % 200) * 4, y = 2000;
        if (upload) {
            glPixelStorei(GL_UNPACK_ROW_LENGTH, kSide);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, x);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, y);
            glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, brush.width, brush.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            rgba.data());
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
            glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        }
        glClearColor(0.0f, 0.0f, 0.2f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_BLEND);
        glColor3f(0.6f, 0.6f, 0.6f);
        glBegin(GL_QUADS);
        glVertex3f(-1, -1, 0);
        glVertex3f(1, -1, 0);
        glVertex3f(1, 1, 0);
        glVertex3f(-1, 1, 0);
        glEnd();
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glDepthFunc(GL_LEQUAL);
        glColor3f(1, 1, 1);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex3f(-1, -1, 0);
        glTexCoord2f(1, 0);
        glVertex3f(1, -1, 0);
        glTexCoord2f(1, 1);
        glVertex3f(1, 1, 0);
        glTexCoord2f(0, 1);
        glVertex3f(-1, 1, 0);
        glEnd();
        glFinish();
        ++i;
    }
    glDeleteTextures(1, &texture);
    state.counters["bytes_per_segment"] = upload ? static_cast<double>(brush.width) * brush.height * 4 : 0.0;
    TheScene().surface.MakeCurrent();
}

void BM_SegmentFloorMinimalGL(benchmark::State& state) {
    SegmentFloorMinimalGL(state, true);
}

void BM_FrameFloorMinimalGL(benchmark::State& state) {
    SegmentFloorMinimalGL(state, false);
}

// The record of a 1200 x 300 rectangle.
constexpr PixelRect kRecordRect{1000, 1500, 2200, 1800};

void BM_UndoRecord(benchmark::State& state) {
    TheScene();
    TextureImage& image = *TheProject().Layer(0).texture;
    for (auto _ : state) {
        AlphaPaintUndo record(0, &image, kRecordRect, false);
        benchmark::DoNotOptimize(record.CopyPixels(image.alphaRaster, UINT32_MAX));
    }
}

void BM_UndoRecordFloorMemcpy(benchmark::State& state) {
    TheScene();
    TextureImage& image = *TheProject().Layer(0).texture;
    const size_t row = TextureImage::AlphaRowBytes(kSide);
    const size_t w = kRecordRect.right - kRecordRect.left, h = kRecordRect.bottom - kRecordRect.top;
    for (auto _ : state) {
        std::unique_ptr<uint8_t[]> copy(new uint8_t[((w + 3) & ~size_t{3}) * h]);
        for (size_t j = 0; j < h; ++j)
            std::memcpy(copy.get() + ((w + 3) & ~size_t{3}) * j,
                        image.alphaRaster + row * (kSide - 1 - (kRecordRect.top + j)) + kRecordRect.left, w);
        benchmark::DoNotOptimize(copy.get());
    }
}

// A fixed count: each iteration's untimed stroke start copies the whole alpha.
BENCHMARK(BM_DabsThroughTheTool)
    ->Arg(16)
    ->Arg(64)
    ->Arg(99)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(3);
BENCHMARK(BM_DabsOnePixelAtATime)
    ->Arg(16)
    ->Arg(64)
    ->Arg(99)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(20)
    ->Repetitions(3);
BENCHMARK(BM_DabsFloorMemset)->Arg(16)->Arg(64)->Arg(99)->Unit(benchmark::kMicrosecond)->Repetitions(3);
// Frames go through llvmpipe's threads, which the shared machine's load
// delays far more unevenly than the single-threaded measures: seven
// interleaved repetitions for their medians.
BENCHMARK(BM_SegmentWithFrame)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(BM_SegmentFloorMinimalGL)
    ->Arg(16)
    ->Arg(64)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7);
BENCHMARK(BM_FrameWithoutSegment)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_FrameFloorMinimalGL)->Arg(64)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(7);
BENCHMARK(BM_UndoRecord)->Unit(benchmark::kMicrosecond)->Repetitions(3);
BENCHMARK(BM_UndoRecordFloorMemcpy)->Unit(benchmark::kMicrosecond)->Repetitions(3);

// The medians, and also the best repetition of each: with the frames'
// spread under load the best shows what the work itself costs.
class PaintReporter : public MedianReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        MedianReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            const double t = run.GetAdjustedRealTime();
            auto [it, added] = best.emplace(name, t);
            if (!added && t < it->second) it->second = t;
        }
    }
    double Best(const std::string& name) const {
        const auto it = best.find(name);
        return it == best.end() ? -1 : it->second;
    }

  private:
    std::map<std::string, double> best;
};

}  // namespace

int main(int argc, char** argv) {
    InitializeInterleaved(argc, argv);
    PaintReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const std::string& ours, const std::string& floor, const char* what, const char* goal) {
        const double a = reporter.Median(ours), b = reporter.Median(floor);
        if (a > 0 && b > 0)
            std::printf("%s: %.3f vs %.3f, %.2fx the floor (goal %s)\n", what, a, b, a / b, goal);
    };
    auto bestRatio = [&](const std::string& ours, const std::string& floor, const char* what) {
        const double a = reporter.Best(ours), b = reporter.Best(floor);
        if (a > 0 && b > 0) std::printf("  %s, best repetitions: %.3f vs %.3f, %.2fx\n", what, a, b, a / b);
    };
    for (const char* size : {"16", "64", "99"}) {
        ratio(std::string("BM_DabsThroughTheTool/") + size, std::string("BM_DabsFloorMemset/") + size,
              (std::string("199 dabs, brush ") + size + ", us").c_str(), "4x");
        ratio(std::string("BM_DabsOnePixelAtATime/") + size, std::string("BM_DabsFloorMemset/") + size,
              (std::string("199 dabs one pixel at a time, brush ") + size + ", us").c_str(), "-");
    }
    for (const char* size : {"16", "64"}) {
        const std::string what = std::string("segment with frame, brush ") + size + ", ms";
        ratio(std::string("BM_SegmentWithFrame/") + size, std::string("BM_SegmentFloorMinimalGL/") + size,
              what.c_str(), "1.2x");
        bestRatio(std::string("BM_SegmentWithFrame/") + size, std::string("BM_SegmentFloorMinimalGL/") + size,
                  what.c_str());
    }
    ratio("BM_FrameWithoutSegment/64", "BM_FrameFloorMinimalGL/64", "the frame alone, nothing painted, ms",
          "-");
    bestRatio("BM_FrameWithoutSegment/64", "BM_FrameFloorMinimalGL/64", "the frame alone");
    ratio("BM_UndoRecord", "BM_UndoRecordFloorMemcpy", "undo record of 1200 x 300, us", "-");
    benchmark::Shutdown();
    return 0;
}
