// OK in the preferences dialog after "Max Dimension" changed, on a project of
// 64 layers with 4096 x 4096 images: the time from OK until every model and
// texture viewport has been told to repaint (the live record assigned, each
// layer's display copy rebuilt at the new size, the hot keys reinstalled),
// beside rebuilding the same display copies with the same resampler alone
// (the floor). Each iteration goes 1024 -> 2048 -> 1024 in both, so both
// do the same work; the best iteration of each and their ratio are printed.
// The repaint is the request to every window; drawing and texture upload
// are the GL driver's and not part of either side.
//
//   bench_preferences [--layers=N]     (default 64; about 48 MB per layer)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "project/LayerInfo.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"
#include "project/Viewport.h"
#include "shell/HotKeyTable.h"
#include "shell/PreferencesResult.h"
#include "tools/ToolViews.h"

namespace {

constexpr int32_t kImageSize = 4096;
constexpr uint16_t kGLMax = 8192;
uint32_t gLayers = 64;
double gOkSeconds = 0;
double gFloorSeconds = 0;

double Seconds(const std::function<void()>& work) {
    const auto t0 = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A window that only counts the repaints it was asked for.
class CountingViewport : public Viewport, public ViewportHost {
  public:
    explicit CountingViewport(uint32_t kind) : kind(kind) {
        host = this;
        AddViewport(this);
    }
    ~CountingViewport() override { RemoveViewport(this); }
    uint32_t GetKind() const override { return kind; }
    void InvalidateHost() override { ++repaints; }
    int repaints = 0;

  private:
    uint32_t kind;
};

struct Fixture {
    ToolViews views;
    HotKeyTable hotKeys;
    CountingViewport windows[4] = {CountingViewport(kModelViewportKind), CountingViewport(kModelViewportKind),
                                   CountingViewport(kTextureViewportKind),
                                   CountingViewport(kTextureViewportKind)};

    Fixture() {
        RegisterProgramStrings();
        SetProjectViews(&views);
        Preferences::SetGLMaxTextureSize(kGLMax);
        Preferences& live = ThePreferences();
        live.textureMemoryMode = 0;
        live.maxDimension = 1024;
        Project& p = TheProject();
        const size_t bytes = TextureImage::ColorRowBytes(kImageSize) * kImageSize;
        for (uint32_t k = 0; k < gLayers; ++k) {
            auto* image = new TextureImage;
            image->CreateBlank(kImageSize, kImageSize, true, false, false);
            uint32_t seed = k + 1;
            for (size_t i = 0; i < bytes; i += 4096) {
                seed = seed * 1664525u + 1013904223u;
                std::memset(image->colorRaster + i, static_cast<int>(seed >> 24),
                            std::min<size_t>(4096, bytes - i));
            }
            const uint32_t index = p.AddLayer(image);
            auto* info = new LayerInfo(index);
            info->name = "layer";
            p.layerInfos.Append(info);
        }
        ApplyTextureBudget(kBudgetFromPreferences, 0);
    }

    bool AllRepainted(int since[4]) const {
        for (int i = 0; i < 4; ++i)
            if (windows[i].repaints <= since[i]) return false;
        return true;
    }
};

Fixture& Fix() {
    static Fixture* f = new Fixture;
    return *f;
}

// One change of the maximum dimension through OK; false when the windows
// were not all repainted or the record did not take the value.
bool OkOnce(Fixture& f, uint16_t dimension, double& seconds) {
    Preferences working = ThePreferences();
    working.maxDimension = dimension;
    int since[4];
    for (int i = 0; i < 4; ++i) since[i] = f.windows[i].repaints;
    seconds += Seconds([&] { ApplyPreferencesResult(working, f.hotKeys, f.hotKeys.CopyEntries()); });
    return f.AllRepainted(since) && ThePreferences().maxDimension == dimension;
}

// The same display copies rebuilt directly; the live record follows so that
// the next OK starts from the same state.
void ResizeOnce(uint16_t dimension, double& seconds) {
    Project& p = TheProject();
    seconds += Seconds([&] {
        for (uint32_t i = 0; i < p.layerInfos.Count(); ++i) {
            TextureImage& image = *p.Layer(p.layerInfos[i]->layerIndex).texture;
            image.ReleaseDisplayCopies(dimension, dimension);
            image.BuildDisplayColor(dimension, dimension);
        }
    });
    ThePreferences().maxDimension = dimension;
}

// Both kinds in turns, so that the shared machine's load falls on both
// alike: each iteration goes 1024 -> 2048 -> 1024 once through OK and once
// by resizing alone, which of the two first alternating. The reported time
// is OK's.
void BM_OkBesideResize(benchmark::State& state) {
    Fixture& f = Fix();
    double bestOk = 1e30, bestFloor = 1e30;
    bool okFirst = true;
    for (auto _ : state) {
        double ok = 0, floor = 0;
        for (int half = 0; half < 2; ++half) {
            for (uint16_t dimension : {uint16_t(2048), uint16_t(1024)}) {
                if ((half == 0) == okFirst) {
                    if (!OkOnce(f, dimension, ok))
                        return state.SkipWithError("OK did not resize and repaint");
                } else {
                    ResizeOnce(dimension, floor);
                }
            }
        }
        okFirst = !okFirst;
        bestOk = std::min(bestOk, ok);
        bestFloor = std::min(bestFloor, floor);
        state.SetIterationTime(ok);
    }
    gOkSeconds = bestOk;
    gFloorSeconds = bestFloor;
}

BENCHMARK(BM_OkBesideResize)->UseManualTime()->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--layers=", 9) == 0)
            gLayers = static_cast<uint32_t>(std::atoi(argv[i] + 9));
    }
    benchmark::Initialize(&argc, argv);
    Fix();
    benchmark::RunSpecifiedBenchmarks();
    std::printf(
        "\n%u layers of %dx%d, Max Dimension 1024 -> 2048 -> 1024: OK to repainted %.0f ms, "
        "resizing alone %.0f ms: ratio %.2fx (goal 1.2x)\n",
        gLayers, kImageSize, kImageSize, gOkSeconds * 1e3, gFloorSeconds * 1e3,
        gFloorSeconds > 0 ? gOkSeconds / gFloorSeconds : 0.0);
    benchmark::Shutdown();
    TheProject().Clear();
    return 0;
}
