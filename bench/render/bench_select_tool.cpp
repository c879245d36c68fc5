// Face selection on a 1M-triangle model (offscreen, its one layer current,
// shaded), through the Select Faces tool beside its floors, in one run:
//
// - a box over the left half of the view: OnButtonDown, OnDrag, OnButtonUp
//   and the repaint, beside GeomObject::SelectBox with the same frustum plus
//   one frame (with the selection's drawing invalidated, so that the frame
//   shows the new selection as the tool's does). Goal 1.1x.
// - a click at the centre of the view: the tool and the repaint, beside a
//   linear scan of the same faces for the picking ray (TriMesh's plain
//   scan), and one frame alone. Goal: within the scan plus one frame.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "MedianReporter.h"
#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "kernel/TriObject.h"
#include "project/Preferences.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "tools/SelectTools.h"
#include "tools/ToolManager.h"

namespace {

using namespace benchscene;
constexpr uint32_t kWidth = 640, kHeight = 480;
const Point2i kBoxFrom(0, 0), kBoxTo(kWidth / 2, kHeight - 1);
const Point2i kClick(kWidth / 2, kHeight / 2 + 60);

struct Scene {
    OffscreenGL surface;
    ModelViewport view;
};

Scene& TheScene() {
    static Scene* scene = [] {
        LoadOneLayerScene();
        auto* s = new Scene;
        s->surface.Create(kWidth, kHeight);
        OpenLayerView(s->view, kWidth, kHeight);
        TheUndoManager().Clear();
        s->view.Draw();
        glFinish();
        return s;
    }();
    return *scene;
}

TriMesh& Mesh() {
    return *static_cast<TriObject*>(TheProject().model)->mesh;
}

void Frame(Scene& s) {
    s.view.Draw();
    glFinish();
}

// Nothing selected, the lists drawn warm for it, an empty history.
void Reset(Scene& s) {
    Mesh().faceSel.SetAll(0);
    Views().FaceSelectionChanged();
    TheUndoManager().Clear();
    Frame(s);
}

void BM_BoxThroughTheTool(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    Tool& tool = *TheToolManager().FindTool(kToolSelectFaces);
    for (auto _ : state) {
        state.PauseTiming();
        Reset(s);
        state.ResumeTiming();
        tool.OnButtonDown(&s.view, kBoxFrom, 0);
        tool.OnDrag(&s.view, kBoxTo, 0);
        tool.OnButtonUp(&s.view, kBoxTo, 0);
        Frame(s);
    }
    state.counters["selected"] = static_cast<double>(Mesh().faceSel.NumberSet());
}

void BM_BoxFloor(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    const Frustum frustum = s.view.PickFrustum(Point2f(float(kBoxFrom.x), float(kBoxFrom.y)),
                                               Point2f(float(kBoxTo.x), float(kBoxTo.y)));
    // The flags the tool takes from the preferences.
    const Preferences& prefs = ThePreferences();
    const uint32_t flags = SelectFlagsFor(0, prefs.selectInside != 0, prefs.selectBackfacing != 0, false);
    for (auto _ : state) {
        state.PauseTiming();
        Reset(s);
        state.ResumeTiming();
        TheProject().model->SelectBox(frustum, flags);
        Views().FaceSelectionChanged();
        Frame(s);
    }
    state.counters["selected"] = static_cast<double>(Mesh().faceSel.NumberSet());
}

void BM_ClickThroughTheTool(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    Tool& tool = *TheToolManager().FindTool(kToolSelectFaces);
    for (auto _ : state) {
        state.PauseTiming();
        Reset(s);
        state.ResumeTiming();
        tool.OnButtonDown(&s.view, kClick, 0);
        tool.OnButtonUp(&s.view, kClick, 0);
        Frame(s);
    }
    state.counters["selected"] = static_cast<double>(Mesh().faceSel.NumberSet());
}

void BM_ClickLinearScan(benchmark::State& state) {
    Scene& s = TheScene();
    Point3f origin, dir;
    s.view.ScreenToRay(float(kClick.x), float(kClick.y), origin, dir);
    uint32_t face = 0;
    bool hit = false;
    for (auto _ : state) {
        float t = 0;
        hit = Mesh().IntersectRayLinear(origin, dir, face, t, 1);
        benchmark::DoNotOptimize(t);
    }
    state.counters["hit"] = hit ? 1 : 0;
}

// One frame after the selection changed (the lists redrawn).
void BM_FrameAfterAChange(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    for (auto _ : state) {
        state.PauseTiming();
        Mesh().faceSel.Negate(0);
        Views().FaceSelectionChanged();
        state.ResumeTiming();
        Frame(s);
    }
}

#define OV_SELECT_BENCH(fn) \
    BENCHMARK(fn)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)->Repetitions(5)
OV_SELECT_BENCH(BM_BoxThroughTheTool);
OV_SELECT_BENCH(BM_BoxFloor);
OV_SELECT_BENCH(BM_ClickThroughTheTool);
OV_SELECT_BENCH(BM_FrameAfterAChange);
BENCHMARK(BM_ClickLinearScan)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
    InitializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double box = reporter.Median("BM_BoxThroughTheTool"), boxFloor = reporter.Median("BM_BoxFloor");
    if (box > 0 && boxFloor > 0)
        std::printf(
            "Box over half the view: tool %.1f ms, SelectBox + frame %.1f ms: %.3fx the floor (goal 1.1x)\n",
            box, boxFloor, box / boxFloor);
    const double click = reporter.Median("BM_ClickThroughTheTool"),
                 scan = reporter.Median("BM_ClickLinearScan"),
                 frame = reporter.Median("BM_FrameAfterAChange");
    if (click > 0 && scan > 0 && frame > 0)
        std::printf(
            "Click: tool %.1f ms, linear scan %.1f ms, frame %.1f ms: %.3fx the scan + frame (goal <= "
            "1.0x)\n",
            click, scan, frame, click / (scan + frame));
    benchmark::Shutdown();
    return 0;
}
