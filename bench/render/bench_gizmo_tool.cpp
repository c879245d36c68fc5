// 200 steps of a Move Gizmo drag on a 1M-triangle model (offscreen, its one
// layer planar and current), each step followed by one frame, through the tool
// (OnButtonDown, OnDrag, OnButtonUp) beside the floor: the same transforms
// set with Gizmo::SetTransform (which rebuilds the mapping) and one frame
// drawn per step, called directly. Prints both and their ratio.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "mapping/Gizmo.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "tools/GizmoTools.h"
#include "tools/ToolManager.h"

namespace {

using namespace benchscene;
constexpr uint32_t kWidth = 640, kHeight = 480;

struct Scene {
    OffscreenGL surface;
    ModelViewport view;
    Matrix3 start;
};

Scene& TheScene() {
    static Scene* scene = [] {
        LoadOneLayerScene();
        auto* s = new Scene;
        s->surface.Create(kWidth, kHeight);
        OpenLayerView(s->view, kWidth, kHeight);
        Gizmo& g = *TheProject().Layer(0).gizmo;
        g.SetType(Planar);
        g.Fit(false);
        TheUndoManager().Clear();
        s->start = g.xform;
        s->view.Draw();
        glFinish();
        return s;
    }();
    return *scene;
}

Point2i StepPoint(int i) {
    return Point2i(320 + (i % 40) - 20, 240 + (i / 40) * 2);
}

void Frame(Scene& s) {
    s.view.Draw();
    glFinish();
}

void BM_MoveGizmoThroughTheTool(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    Tool& tool = *TheToolManager().FindTool(kToolMoveGizmo);
    Gizmo& g = *TheProject().Layer(0).gizmo;
    const int kSteps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        g.ApplyTransform(s.start);
        TheUndoManager().Clear();
        state.ResumeTiming();
        tool.OnButtonDown(&s.view, Point2i(320, 240), 0);
        for (int i = 0; i < kSteps; ++i) {
            tool.OnDrag(&s.view, StepPoint(i), 0);
            Frame(s);
        }
        tool.OnButtonUp(&s.view, StepPoint(kSteps - 1), 0);
    }
}

void BM_MoveGizmoFloor(benchmark::State& state) {
    Scene& s = TheScene();
    s.surface.MakeCurrent();
    Gizmo& g = *TheProject().Layer(0).gizmo;
    const int kSteps = static_cast<int>(state.range(0));
    // The same transforms the tool sets.
    Point3f up, right;
    s.view.PixelVectors(s.start.XformPt(Point3f(0, 0, 0)), up, right);
    std::vector<Matrix3> steps;
    Matrix3 m = s.start;
    Point2i last(320, 240);
    for (int i = 0; i < kSteps; ++i) {
        const Point2i p = StepPoint(i);
        m = TransMatrix(right * float(p.x - last.x) - up * float(p.y - last.y)) * m;
        steps.push_back(m);
        last = p;
    }
    for (auto _ : state) {
        state.PauseTiming();
        g.ApplyTransform(s.start);
        TheUndoManager().Clear();
        state.ResumeTiming();
        TheUndoManager().Begin();
        for (const Matrix3& step : steps) {
            g.SetTransform(step);
            Frame(s);
        }
        TheUndoManager().End(kUndoNameMoveGizmo);
    }
}

// 200 steps is the measure; 20 steps gives the ratio in a tenth of the time
// on a loaded machine (--benchmark_filter=/20/).
BENCHMARK(BM_MoveGizmoThroughTheTool)
    ->Arg(200)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_MoveGizmoFloor)
    ->Arg(200)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    InitializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* steps : {"200", "20"}) {
        const double ours = reporter.Median(std::string("BM_MoveGizmoThroughTheTool/") + steps);
        const double floor = reporter.Median(std::string("BM_MoveGizmoFloor/") + steps);
        if (ours > 0 && floor > 0)
            std::printf(
                "%s Move Gizmo steps with a frame each: tool %.0f ms, SetTransform + frame %.0f ms: %.3fx "
                "the floor (goal 1.05x)\n",
                steps, ours, floor, ours / floor);
    }
    benchmark::Shutdown();
    return 0;
}
