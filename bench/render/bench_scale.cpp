// A scan-sized model from file to baked map: the OBJ import, the picking
// tree, the mapping of a layer in every projection type, an offscreen frame
// of the model viewport and a 4096 x 4096 bake, then face sets saved with the
// project and reopened and smoothing-group normals, with each step's time and
// peak memory, at 2M and 8M triangles (32M with --sizes 2,8,32; the file is
// about 3.4 GB and the run needs some 10 GB: a hand run, never CI).
//
// Each size runs in a fresh process (this program again with --child), so
// the peak of each step is its own: the process's peak RSS is reset before
// each step (/proc/self/clear_refs) and read after it. The table gives the
// step's time, its share of the whole, the peak RSS during the step and the
// time per million triangles, which stays flat when no step grows faster
// than linearly.

#include <GL/gl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../obj/ObjBenchModel.h"
#include "RenderBenchProject.h"
#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
#include "kernel/TriObject.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "plugins/obj/ObjFormat.h"
#include "project/Project.h"
#include "render/GlobalMap.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"

extern char** environ;

namespace {

struct Size {
    int millions;
    int grid;
};
constexpr Size kSizes[] = {{2, 1000}, {8, 2000}, {32, 4000}};

std::string ModelPath(const Size& s) {
    return "/tmp/ov-bench-obj-" + std::to_string(s.millions) + "m.obj";
}

// The process's peak RSS since the last reset, in MB.
double PeakMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    }
    return 0.0;
}
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// One step: "<name> <seconds> <peak MB>" on stdout.
void Step(const char* name, const std::function<void()>& work) {
    ResetPeak();
    const auto start = std::chrono::steady_clock::now();
    work();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s %.6f %.1f\n", name, seconds, PeakMB());
    std::fflush(stdout);
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "bench_scale: %s\n", what);
    std::exit(2);
}

int RunChild(const Size& size) {
    benchscene::InstallServices();
    // The reopen imports the model through the plug-ins next to this program.
    PluginHost::Get().LoadPlugins(
        String((std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Plugins").c_str()));
    const std::string path = ModelPath(size);
    const uint32_t triangles = 2u * size.grid * size.grid;
    Step("import", [&] {
        quillo::ObjFormat format;
        GeomObject* model = nullptr;
        UVMesh* uvs = nullptr;
        if (!format.OpenFile(String(path.c_str())) || !format.ReadObject(&model, &uvs, nullptr, nullptr))
            Fail("the OBJ import failed");
        if (static_cast<HierObject*>(model)->mesh->numFaces != triangles) Fail("wrong triangle count");
        TheProject().ReplaceModel(String(path.c_str()), quillo::ObjFormat::kFormatID, model, uvs);
    });
    // The first pick builds the tree.
    Step("picking-tree", [&] {
        const TriMesh& mesh = *TheProject().model->GetRenderMesh();
        Box box;
        mesh.GetBoundBox(box);
        uint32_t face = 0;
        float t = 0;
        const Point3f from = box.Center() + Point3f(0, 0, 2 * (box.pmax.z - box.pmin.z) + 1);
        if (!mesh.IntersectRay(from, Point3f(0, 0, -1), face, t, 1)) Fail("the pick missed");
    });
    const uint32_t layer = TheProject().AddLayer(nullptr);
    const char* names[] = {"map-planar",   "map-cylindrical", "map-spherical", "map-shrinkwrap",
                           "map-implicit", "map-flashlight",  "map-customuv"};
    for (uint32_t type = 0; type < kNumProjectionTypes; ++type) {
        Step(names[type], [&] {
            Gizmo& g = *TheProject().Layer(layer).gizmo;
            g.SetType(static_cast<ProjectionType>(type));
            g.Fit(false);
            RebuildMapping(layer);
            const UVMesh* uv = GetLayerUVMesh(layer);
            if (uv == nullptr || uv->numTFaces != triangles) Fail("no layer UV mesh");
        });
    }
    OffscreenGL surface;
    ModelViewport view;
    Step("viewport-first-frame", [&] {
        surface.Create(1280, 960);
        view.InitGL();
        view.Resize(1280, 960);
        view.ViewAll(false);
        view.SetRenderMode(kRenderShadedWireframe);
        view.SetCurrentLayer(layer, false);
        view.Draw();
        glFinish();
    });
    Step("viewport-frame", [&] {
        view.Draw();
        glFinish();
    });
    Step("bake-4096", [&] {
        GlobalMapPixmap pixmap;
        pixmap.Create(4096, 4096, true);
        pixmap.renderer.baseColor = Point3f(0.8f, 0.75f, 0.7f);
        if (!pixmap.renderer.SetTarget(kModelUVTarget)) Fail("no bake target");
        pixmap.RenderInto(nullptr, 0);
    });
    // The layer keeps every third face and some faces are hidden, so the
    // saved face sets are not all-or-nothing.
    Step("face-sets", [&] {
        GeomObject& model = *TheProject().model;
        BitArray set;
        set.SetSize(triangles);
        for (uint32_t f = 0; f < triangles; f += 3) set.Set(f);
        model.SetAffectedFaces(layer, set);
        TriMesh& mesh = *static_cast<TriObject&>(model).mesh;
        for (uint32_t f = 0; f < triangles; f += 7) mesh.faceHidden.Set(f);
    });
    const std::string project = "/tmp/ov-bench-scale-" + std::to_string(size.millions) + "m.ovp";
    Step("project-save", [&] {
        if (!TheProject().SaveDocument(String(project.c_str()))) Fail("the project save failed");
    });
    // The reopen imports the OBJ file again and restores the face sets.
    Step("project-reopen", [&] {
        if (!TheProject().OpenDocument(String(project.c_str()))) Fail("the project reopen failed");
        GeomObject* model = TheProject().model;
        if (model == nullptr) Fail("the reopened project has no model");
        BitArray set;
        model->GetAffectedFaces(layer, set);
        if (set.GetSize() != triangles || set.NumberSet() != (triangles + 2) / 3) Fail("face sets lost");
    });
    // Smoothing groups in bands of faces, and the vertex normals they give.
    Step("smoothing-normals", [&] {
        TriMesh& mesh = *static_cast<TriObject&>(*TheProject().model).mesh;
        uint8_t* groups = MeshAlloc<uint8_t>(triangles);
        for (uint32_t f = 0; f < triangles; ++f) groups[f] = static_cast<uint8_t>((f / 4096) % 8 + 1);
        if (!mesh.SetSmoothGroups(groups, 1)) Fail("the smoothing-group normals failed");
    });
    std::remove(project.c_str());
    std::fflush(stdout);
    _exit(0);
}

struct Row {
    std::vector<std::string> steps;
    std::map<std::string, double> seconds, peakMB;
};

bool RunSize(const Size& size, Row& row) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    char self[] = "/proc/self/exe";
    std::string child = "--child", millions = std::to_string(size.millions);
    char* argv[] = {self, child.data(), millions.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t n;
    while (spawned == 0 && (n = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    close(fds[0]);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    std::istringstream in(text);
    std::string name;
    double s, mb;
    while (in >> name >> s >> mb) {
        row.steps.push_back(name);
        row.seconds[name] = s;
        row.peakMB[name] = mb;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0) {
        for (const Size& s : kSizes)
            if (s.millions == std::atoi(argv[2])) return RunChild(s);
        return 3;
    }
    std::string sizes = "2,8";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sizes=", 8) == 0) sizes = argv[i] + 8;
    }
    std::printf(
        "A model from OBJ file to 4096x4096 bake, %u CPUs; per step: time, share, peak RSS, s per M "
        "triangles\n",
        AvailableCpuCount());
    std::map<int, Row> rows;
    for (const Size& size : kSizes) {
        if (("," + sizes + ",").find("," + std::to_string(size.millions) + ",") == std::string::npos)
            continue;
        objbench::MakeModelFile(ModelPath(size).c_str(), size.grid, uint64_t(size.millions) * 50'000'000);
        Row& row = rows[size.millions];
        const bool ok = RunSize(size, row);
        double total = 0;
        double peak = 0;
        for (const std::string& step : row.steps) {
            total += row.seconds[step];
            peak = std::max(peak, row.peakMB[step]);
        }
        std::printf("\n%dM triangles%s: %.2f s in all, peak RSS %.0f MB\n", size.millions,
                    ok ? "" : " (the run stopped early)", total, peak);
        for (const std::string& step : row.steps) {
            std::printf("  %-22s %8.3f s %5.1f%% %8.0f MB %7.3f s/M\n", step.c_str(), row.seconds[step],
                        100.0 * row.seconds[step] / total, row.peakMB[step],
                        row.seconds[step] / size.millions);
        }
    }
    return 0;
}
