// The control-point tools' costs, each beside its floor in one run:
//  - picking a control point among 10,000 in a 640 x 480 model view: the
//    grid of window positions (warm, and built anew after a change) beside
//    a scan of every entry with the same exact test;
//  - a Move Ctrl Pts drag of 16 selected points of a layer whose control
//    points (about 30) are all complete, over 100 steps on a 100k-face torus, each step
//    followed by the layer's coordinates (the warp over every face), beside
//    the same number of mapping rebuilds with their coordinates alone;
//  - the same drag on the layer with Relax on (every step relaxes), over 5
//    steps, beside the rebuilds alone.
// Prints the ratios.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "MedianReporter.h"
#include "RenderBenchProject.h"
#include "kernel/BitArray.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "project/MappingEngine.h"
#include "project/UndoManager.h"
#include "render/ModelViewport.h"
#include "tools/ControlPointPick.h"
#include "tools/ControlPointTools.h"
#include "tools/ToolManager.h"

namespace {

// The pixel ranges used below (pick pixels over the whole window, the row of drag points around y
// 240) assume this window size.
constexpr uint32_t kWidth = 640, kHeight = 480;
constexpr uint32_t kPickPoints = 10000;
// One benchmark iteration makes this many picks, so main divides the medians of the grid and the
// scan by it to get the time of one pick.
constexpr int kPicksPerRound = 1000;

// A torus of about 100k faces (two per quad).
benchscene::Torus SmallTorus() {
    // The first row and column are repeated at the end (317 x 159 = 50,403 vertices) so that u and
    // v reach 1 at the seams instead of wrapping back to 0. 316 x 158 quads give 99,856 faces.
    benchscene::Torus t;
    const uint32_t around = 316, across = 158, cols = around + 1, rows = across + 1;
    for (uint32_t j = 0; j < rows; ++j) {
        const double b = 2 * std::numbers::pi * j / across;
        for (uint32_t i = 0; i < cols; ++i) {
            // r is the distance from the y axis: 1.4 on the outer rim (b = 0), 0.6 on the inner
            // one (b = pi).
            const double a = 2 * std::numbers::pi * i / around, r = 1.0 + 0.4 * std::cos(b);
            t.positions.insert(t.positions.end(),
                               {float(r * std::cos(a)), float(0.4 * std::sin(b)), float(-r * std::sin(a))});
            t.uvs.insert(t.uvs.end(), {float(i) / around, float(j) / across});
        }
    }
    for (uint32_t j = 0; j < across; ++j)
        for (uint32_t i = 0; i < around; ++i) {
            // The corners of quad (i, j) in row order, the quad being split along a-c. For i = j =
            // 0 they are 0, 1, 318, 317, which gives the faces (0, 1, 318) and (0, 318, 317).
            const uint32_t a = j * cols + i, b = a + 1, c = a + cols + 1, d = a + cols;
            t.faces.insert(t.faces.end(), {a, b, c, a, c, d});
        }
    return t;
}

// Copies the flat arrays into mesh memory byte for byte, which relies on Point3f being three
// packed floats and TriFace three packed 32-bit indices.
void LoadSmallTorus(const benchscene::Torus& t) {
    const uint32_t numVerts = static_cast<uint32_t>(t.positions.size() / 3);
    const uint32_t numFaces = static_cast<uint32_t>(t.faces.size() / 3);
    Point3f* v = MeshAlloc<Point3f>(numVerts);
    std::memcpy(static_cast<void*>(v), t.positions.data(), t.positions.size() * sizeof(float));
    TriFace* f = MeshAlloc<TriFace>(numFaces);
    std::memcpy(static_cast<void*>(f), t.faces.data(), t.faces.size() * sizeof(uint32_t));
    TheProject().ReplaceModel(String(), 0, new TriObject(new TriMesh(numVerts, v, numFaces, f)), nullptr);
}

// Shared by all the benchmarks here. The picks list belongs to no layer, so the 10,000 pick points
// stay apart from the drag layer's own control points.
struct Scene {
    ModelViewport view;
    benchscene::Torus torus;
    ControlPointList picks{LayerObserver::kNoLayer};
    std::vector<Point2i> pickPixels;
    std::vector<ControlPoint> start;  // the drag layer's points before a drag
    Point2i grab;                     // the pixel of the first (selected) point
};

// Built once, by whichever benchmark runs first, and never deleted. Each benchmark calls this
// before its timing loop, so the setup isn't measured.
Scene& TheScene() {
    static Scene* scene = [] {
        benchscene::InstallServices();
        auto* s = new Scene;
        s->torus = SmallTorus();
        LoadSmallTorus(s->torus);
        Project& p = TheProject();
        TextureImage* image = new TextureImage;
        image->CreateBlank(256, 256, true, false, true);
        const uint32_t layer = p.AddLayer(image);
        auto* info = new LayerInfo(layer);
        info->name = "drag";
        p.layerInfos.Append(info);
        s->view.Resize(kWidth, kHeight);
        s->view.ViewAll(false);
        s->view.SetCurrentLayer(layer, false);
        // The gizmo is set and fitted before any control point is made, because the loop below
        // asks MapLayerPoint for texture coordinates on this layer.
        Gizmo& g = *p.Layer(layer).gizmo;
        g.SetType(Planar);
        g.Fit(false);

        // 10,000 points on the surface, each pick pixel on one of them.
        std::mt19937 rng(7);
        // The generator's fixed seed repeats the same points and pixels in every run. Vertices are
        // drawn with replacement, so several entries may share one position.
        const uint32_t numVerts = static_cast<uint32_t>(s->torus.positions.size() / 3);
        for (uint32_t k = 0; k < kPickPoints; ++k) {
            const uint32_t vi = rng() % numVerts;
            const Point3f m(s->torus.positions[3 * vi], s->torus.positions[3 * vi + 1],
                            s->torus.positions[3 * vi + 2]);
            const uint32_t i = s->picks.AppendEntry("p");
            s->picks.SetModelPoint(i, m);
        }
        // Pixels are drawn from the whole window independently of the points, so a pick may find
        // nothing; the hits counter shows how many succeed.
        for (int k = 0; k < kPicksPerRound; ++k)
            s->pickPixels.emplace_back(static_cast<int32_t>(rng() % kWidth),
                                       static_cast<int32_t>(rng() % kHeight));

        // Complete control points of the drag layer along the torus's
        // near side (the view sees it edge on), 16 of them selected.
        ControlPointList& list = *p.Layer(layer).controlPoints;
        // 32 candidate pixels run from x = 80 to 545 in steps of 15, with y cycling through 232,
        // 240 and 248. A pixel with no surface under it is skipped, so the list can end up shorter
        // than 32.
        for (int k = 0; k < 32; ++k) {
            Point3f hit;
            const Point2i px(80 + k * 15, 240 + (k % 3 - 1) * 8);
            if (!ModelPointUnder(s->view, px, hit)) continue;
            // Passing both the model point and its texture point makes the entry complete.
            const Point2f t = MapLayerPoint(layer, hit);
            list.Create(&hit, &t);
            // The count is 1 just after the first successful creation, so grab is the pixel of
            // entry 0, which the selection below includes. Drag relies on both.
            if (list.Count() == 1) s->grab = px;
        }
        BitArray chosen(list.Count());
        // The bound on Count() keeps the index inside the bit array when fewer than 16 points were
        // created.
        for (uint32_t i = 0; i < list.Count() && i < 16; ++i) chosen.Set(i);
        list.ApplySelection(kSideModel, chosen, ControlPointList::kSelectReplace);
        // Taken in list order: RestorePoints matches the copies to the entries by index, so the
        // list must not gain or reorder points afterwards.
        for (uint32_t i = 0; i < list.Count(); ++i) s->start.push_back(list.At(i));
        TheUndoManager().Clear();
        // Asking for the coordinates here also computes them once before any drag is timed.
        const UVMesh* uvs = Mapping().GetLayerUVMesh(layer);
        std::printf("drag layer: %u control points (%u complete), %u faces mapped\n", list.Count(),
                    list.CountComplete(), uvs != nullptr ? uvs->numTFaces : 0u);
        return s;
    }();
    return *scene;
}

uint32_t DragLayer() {
    return TheScene().view.CurrentLayer();
}

// Puts only the model positions back, since a drag in the model view moves that half. The fields
// are written directly, so RefreshSide has to follow to bring the list up to date. Clearing the
// undo history keeps earlier drags from piling up in it.
void RestorePoints(Scene& s) {
    ControlPointList& list = *TheProject().Layer(DragLayer()).controlPoints;
    for (uint32_t i = 0; i < list.Count(); ++i) list.At(i).modelPoint = s.start[i].modelPoint;
    list.RefreshSide(kSideModel, false);
    TheUndoManager().Clear();
}

// The flag outlives the benchmark that sets it, so Drag and Rebuilds both switch it off again at
// their end.
void SetRelax(bool on) {
    TheProject().SetLayerFlags(DragLayer(), kLayerRelax, on ? uint32_t{kLayerRelax} : 0u);
    TheUndoManager().Clear();
}

// --- Picking -------------------------------------------------------------------

void BM_PickGrid(benchmark::State& state) {
    Scene& s = TheScene();
    int64_t found = 0;
    // This pick is outside the loop, so the timed picks find the grid ready.
    PickModelHalf(s.view, s.picks, s.pickPixels[0]);  // the grid is built
    for (auto _ : state)
        for (const Point2i& p : s.pickPixels) found += PickModelHalf(s.view, s.picks, p) >= 0;
    // Average number of the 1000 pixels that hit a point in one iteration. BM_PickLinear reports
    // the same counter, so the two can be compared to see that they find the same amount.
    state.counters["hits"] = static_cast<double>(found) / state.iterations();
    state.SetItemsProcessed(state.iterations() * kPicksPerRound);
}

void BM_PickLinear(benchmark::State& state) {
    Scene& s = TheScene();
    int64_t found = 0;
    for (auto _ : state)
        for (const Point2i& p : s.pickPixels) found += PickModelHalfLinear(s.view, s.picks, p) >= 0;
    state.counters["hits"] = static_cast<double>(found) / state.iterations();
    state.SetItemsProcessed(state.iterations() * kPicksPerRound);
}

// The first pick after the points changed: the grid is built again.
void BM_PickAfterChange(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        // A new revision number makes the grid out of date without moving a point, so each
        // iteration times one build and one pick.
        s.picks.revision = NextControlPointRevision();
        benchmark::DoNotOptimize(PickModelHalf(s.view, s.picks, s.pickPixels[0]));
    }
}

// --- Dragging ------------------------------------------------------------------

Point2i DragPoint(int i) {
    // Sweeps x from 310 to 329 and moves down 2 pixels after every 20 steps: step 0 is (310, 240),
    // step 20 is (310, 242), step 99 is (329, 248). Callers subtract (320, 240) to use it as an
    // offset from the grab pixel.
    return Point2i(320 + (i % 20) - 10, 240 + (i / 20) * 2);
}

// The drag through the tool, each step followed by the layer's coordinates.
void Drag(benchmark::State& state, bool relax) {
    Scene& s = TheScene();
    SetRelax(relax);
    Tool& tool = *TheToolManager().FindTool(kToolMoveCtrlPts);
    const int steps = static_cast<int>(state.range(0));
    // The grab: a selected point's pixel.
    const ControlPointList& list = *TheProject().Layer(DragLayer()).controlPoints;
    for (auto _ : state) {
        state.PauseTiming();
        // Every repetition starts from the same positions, with the restoring left out of the
        // time.
        RestorePoints(s);
        const Point2i grab = s.grab;
        state.ResumeTiming();
        tool.OnButtonDown(&s.view, grab, 0);
        // The press must leave entry 0 selected; otherwise the steps would time something other
        // than dragging the selected points, and the run is marked as an error.
        if (list.Count() == 0 || !list.At(0).IsSelected(kSideModel)) state.SkipWithError("grab missed");
        for (int i = 0; i < steps; ++i) {
            tool.OnDrag(&s.view, Point2i(grab.x + DragPoint(i).x - 320, grab.y + DragPoint(i).y - 240), 0);
            // Rebuilds makes the same request after each step, so the cost of the coordinates is
            // on both sides and the ratio shows what the tool adds.
            benchmark::DoNotOptimize(Mapping().GetLayerUVMesh(DragLayer()));
        }
        // Releases at the last dragged position, so the release adds no further movement. Press
        // and release both count in the tool's time.
        tool.OnButtonUp(&s.view,
                        Point2i(grab.x + DragPoint(steps - 1).x - 320, grab.y + DragPoint(steps - 1).y - 240),
                        0);
    }
    SetRelax(false);
}

// The floor for Drag: the same restore, step count and coordinate request, but the points stay at
// their start positions and no tool is called.
void Rebuilds(benchmark::State& state, bool relax) {
    Scene& s = TheScene();
    SetRelax(relax);
    const int steps = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        RestorePoints(s);
        state.ResumeTiming();
        for (int i = 0; i < steps; ++i) {
            TheProject().RebuildLayerMapping(DragLayer());
            benchmark::DoNotOptimize(Mapping().GetLayerUVMesh(DragLayer()));
        }
    }
    SetRelax(false);
}

void BM_MoveCPsThroughTheTool(benchmark::State& state) {
    Drag(state, false);
}
void BM_MoveCPsFloor(benchmark::State& state) {
    Rebuilds(state, false);
}
void BM_MoveCPsRelaxedThroughTheTool(benchmark::State& state) {
    Drag(state, true);
}
void BM_MoveCPsRelaxedFloor(benchmark::State& state) {
    Rebuilds(state, true);
}

BENCHMARK(BM_PickGrid)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PickLinear)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_PickAfterChange)->Unit(benchmark::kMicrosecond)->UseRealTime()->Repetitions(5);
// The argument is the step count. It becomes part of the name main looks up ("/100") and is the
// divisor there, so all three must change together. One iteration is enough, as it already holds
// 100 steps.
BENCHMARK(BM_MoveCPsThroughTheTool)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_MoveCPsFloor)
    ->Arg(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
// Relaxing at every step is far slower, hence 5 steps; main uses "/5" and divides by 5.
BENCHMARK(BM_MoveCPsRelaxedThroughTheTool)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);
BENCHMARK(BM_MoveCPsRelaxedFloor)
    ->Arg(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
    InitializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double grid = reporter.Median("BM_PickGrid"), linear = reporter.Median("BM_PickLinear");
    const double rebuilt = reporter.Median("BM_PickAfterChange");
    // Both medians must be positive, which skips the line when a benchmark gave no result and
    // avoids dividing by zero. A grid median of 2000 us prints as 2.00 us per pick; rebuilt is
    // already the time of a single pick and isn't divided.
    if (grid > 0 && linear > 0)
        std::printf(
            "Picking among %u control points: grid %.2f us, scan %.2f us per pick: %.1fx faster "
            "(goal 10x, under 1000 us); the first pick after a change %.0f us\n",
            kPickPoints, grid / kPicksPerRound, linear / kPicksPerRound, linear / grid, rebuilt);
    const double tool = reporter.Median("BM_MoveCPsThroughTheTool/100"),
                 floor = reporter.Median("BM_MoveCPsFloor/100");
    // The medians cover all 100 steps, so each is divided for the per-step figure, while the ratio
    // needs no division.
    if (tool > 0 && floor > 0)
        std::printf(
            "16 selected complete points over 100 steps: tool %.2f ms, rebuild %.2f ms per step: %.3fx the "
            "floor (goal 1.05x)\n",
            tool / 100, floor / 100, tool / floor);
    const double rtool = reporter.Median("BM_MoveCPsRelaxedThroughTheTool/5");
    const double rfloor = reporter.Median("BM_MoveCPsRelaxedFloor/5");
    if (rtool > 0 && rfloor > 0)
        std::printf("The same drag relaxed (100k faces): tool %.0f ms, rebuild %.0f ms per step: %.3fx\n",
                    rtool / 5, rfloor / 5, rtool / rfloor);
    benchmark::Shutdown();
    return 0;
}
