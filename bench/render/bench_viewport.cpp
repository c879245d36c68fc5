// One warm shaded + wireframe frame of the model viewport (1M triangles,
// four layers, the current layer's faces outlined) through its display-list
// path, beside a minimal EGL program calling display lists that hold the
// same passes, built from prebuilt arrays; camera-drag frames with the
// stand-in and in full detail, beside the minimal program drawing the
// stand-in's triangles and edges. Prints the frame times and their ratios.
// --torus=4000x1000 runs the same on 8M triangles.

#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "MedianReporter.h"
#include "MinimalGL.h"
#include "RenderBenchProject.h"
#include "RenderBenchScene.h"
#include "kernel/GeomObject.h"
#include "mapping/Gizmo.h"
#include "project/MappingEngine.h"
#include "project/Preferences.h"
#include "render/LayerTextures.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "render/StandIn.h"
#include "tools/CameraTools.h"

namespace {

using namespace benchscene;
// Shared by both programs; a difference in size would make the ratio meaningless.
constexpr uint32_t kWidth = 1024, kHeight = 768;

// The torus's quads, kAround x kAcross unless --torus=AROUNDxACROSS says
// otherwise (4000x1000 is the 8M-triangle scan-sized case).
uint32_t gAround = kAround, gAcross = kAcross;

const Torus& Scene() {
    static const Torus torus = MakeTorus(gAround, gAcross);
    return torus;
}

uint32_t SceneFaces() {
    return static_cast<uint32_t>(Scene().faces.size() / 3);
}

// --- Ours ------------------------------------------------------------------

struct Ours {
    // The surface is declared first, so it would outlive the view, whose GL objects belong to its
    // context.
    OffscreenGL surface;
    ModelViewport view;
};

Ours& TheViewport() {
    static Ours* ours = [] {
        InstallServices();
        LoadModel(Scene());
        AddLayers();
        auto* o = new Ours;
        // The surface comes before InitGL because GL calls need a current context, and the model
        // and layers are in the project before the first Draw records them.
        o->surface.Create(kWidth, kHeight);
        o->view.InitGL();
        o->view.Resize(kWidth, kHeight);
        o->view.ViewAll(false);
        o->view.SetRenderMode(kRenderShadedWireframe);
        o->view.SetCurrentLayer(0, false);
        o->view.Draw();  // records every list
        glFinish();
        return o;
    }();
    return *ours;
}

// A warm frame drawn from buffer objects (buffers = 1) or from display
// lists recorded in immediate mode (buffers = 0, the earlier way).
void BM_ViewportFrame(benchmark::State& state) {
    Ours& o = TheViewport();
    o.surface.MakeCurrent();
    ModelViewport::SetDrawFromBuffers(state.range(0) != 0);
    o.view.Draw();  // records what the switch dropped
    glFinish();
    for (auto _ : state) {
        o.view.Draw();
        glFinish();
    }
    ModelViewport::SetDrawFromBuffers(true);
}

// A frame after every list was dropped (a new model, a preference change):
// each pass fills its buffers or records its list again.
void BM_ViewportColdFrame(benchmark::State& state) {
    Ours& o = TheViewport();
    o.surface.MakeCurrent();
    ModelViewport::SetDrawFromBuffers(state.range(0) != 0);
    for (auto _ : state) {
        RenderCache::Get().InvalidateLists(kInvalidateAll, kNoRenderLayer);
        o.view.Draw();
        glFinish();
    }
    ModelViewport::SetDrawFromBuffers(true);
}

// Frames of a camera drag (the camera turning a little each frame, the
// viewport's moving state set by the camera tools), with the simplified
// stand-in (standIn = 1, built before the drag) or in full detail.
void BM_ViewportDrag(benchmark::State& state) {
    Ours& o = TheViewport();
    o.surface.MakeCurrent();
    ThePreferences().simplifyWhileMoving = state.range(0) != 0 ? 1 : 0;
    o.view.Draw();  // asks for the stand-in
    while (StandInCache::Get().Building()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    BeginCameraDrag(o.view);
    o.view.Draw();  // takes the stand-in in, fills its buffers
    glFinish();
    for (auto _ : state) {
        Matrix3 m = o.view.camera;
        m.RotateY(0.5f);
        o.view.SetCamera(m, false);
        o.view.Draw();
        glFinish();
    }
    EndCameraDrag(o.view);
    if (state.range(0) != 0) state.counters["stand-in faces"] = StandInCache::Get().NumFaces();
    ThePreferences().simplifyWhileMoving = 1;
}

// Frames of a gizmo drag: layer 0 turned planar, its gizmo moved a little
// each frame while the viewport's moving state is set (each step rebuilds
// the layer's mapping), with the stand-in (standIn = 1) or in full detail.
void BM_ViewportGizmoDrag(benchmark::State& state) {
    Ours& o = TheViewport();
    o.surface.MakeCurrent();
    ThePreferences().simplifyWhileMoving = state.range(0) != 0 ? 1 : 0;
    Gizmo& g = *TheProject().Layer(0).gizmo;
    const ProjectionType type = g.type;
    const Matrix3 start = g.xform;
    g.SetType(Planar);
    g.Fit(false);
    const Matrix3 fitted = g.xform;
    o.view.Draw();  // asks for the stand-in
    while (StandInCache::Get().Building()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    o.view.moving = 1;
    o.view.Draw();
    glFinish();
    float shift = 0.0f;
    for (auto _ : state) {
        shift += 0.002f;
        g.ApplyTransform(TransMatrix(Point3f(shift, 0.0f, 0.0f)) * fitted);
        o.view.Draw();
        glFinish();
    }
    o.view.moving = 0;
    g.SetType(type);
    g.ApplyTransform(start);
    ThePreferences().simplifyWhileMoving = 1;
}

// Building the stand-in of the 1M-triangle model on the worker.
void BM_StandInBuild(benchmark::State& state) {
    TheViewport();
    StandInInput input;
    std::vector<const UVMesh*> layers;
    for (uint32_t k = 0; k < kNumLayers; ++k) layers.push_back(Mapping().GetLayerUVMesh(k));
    // The copy runs on the UI thread when the build is asked for.
    const auto copyStart = std::chrono::steady_clock::now();
    CopyStandInInput(*TheProject().model->GetRenderMesh(), layers, input);
    state.counters["copy ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - copyStart).count();
    StandInGeometry geometry;
    double roughMs = 0.0;
    for (auto _ : state) {
        // The rough stand-in serves from this point until the build is done.
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(
            BuildStandIn(input, StandInTarget(SceneFaces()), geometry, [&](StandInGeometry&&) {
                roughMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                              .count();
            }));
    }
    state.counters["rough ms"] = roughMs;
    state.counters["faces"] = static_cast<double>(geometry.triangles.size() / 3);
    state.counters["sloppy"] = geometry.sloppy ? 1 : 0;
}

// --- The minimal program ----------------------------------------------------

struct Peer {
    GLuint base = 0, layers[kNumLayers] = {}, unaffected = 0, affected = 0;
    Matrix3 camera;
    float nearDist = 1, farDist = 128;
    size_t numCorners = 0;
    size_t numEdges = 0;  // the stand-in's wireframe lines
};

// Sets ambient and diffuse to one opaque colour. Called between glNewList and glEndList, it is
// recorded into the list instead of taking effect at once.
void Material(GLenum face, float r, float g, float b) {
    const GLfloat c[4] = {r, g, b, 1};
    glMaterialfv(face, GL_AMBIENT_AND_DIFFUSE, c);
}

// The minimal program's lists over the model (standIn false) or over the
// stand-in's triangles, with the corners' normals and coordinates read the
// same way the viewport reads them.
Peer* MakePeer(bool standIn) {
    {
        // The viewport's camera and clipping, so both draw the same pixels.
        Ours& ours = TheViewport();
        auto* p = new Peer;
        p->camera = ours.view.camera;
        p->nearDist = ours.view.nearDist;
        p->farDist = ours.view.farDist;
        const TriMesh& mesh = *TheProject().model->GetRenderMesh();  // its vertex normals
        const Torus& t = Scene();
        // The corners drawn: model face and corner of each.
        std::vector<uint32_t> cornerFace, cornerIndex;
        if (standIn) {
            StandInInput input;
            std::vector<const UVMesh*> layers;
            for (uint32_t k = 0; k < kNumLayers; ++k) layers.push_back(Mapping().GetLayerUVMesh(k));
            CopyStandInInput(mesh, layers, input);
            StandInGeometry g;
            if (!BuildStandIn(input, StandInTarget(SceneFaces()), g)) std::abort();
            for (uint32_t u : g.triangles) {
                cornerFace.push_back(g.refFace[u]);
                cornerIndex.push_back(g.refCorner[u]);
            }
        } else {
            for (uint32_t i = 0; i < t.faces.size(); ++i) {
                cornerFace.push_back(i / 3);
                cornerIndex.push_back(i % 3);
            }
        }
        const size_t corners = cornerFace.size();
        p->numCorners = corners;
        std::vector<float> pos(corners * 3), nrm(corners * 3), uv(corners * 2), wire(corners * 3);
        Box box;
        mesh.GetBoundBox(box);
        const float offset = 0.001f * (box.pmax - box.pmin).Length();
        for (size_t i = 0; i < corners; ++i) {
            const uint32_t v = t.faces[3 * cornerFace[i] + cornerIndex[i]];
            const Point3f n = mesh.normals[mesh.normalFaces[cornerFace[i]].v[cornerIndex[i]]];
            const float len = n.Length();
            for (int c = 0; c < 3; ++c) {
                pos[3 * i + c] = t.positions[3 * v + c];
                nrm[3 * i + c] = n[c];
                wire[3 * i + c] = t.positions[3 * v + c] + n[c] * (offset / len);
            }
            uv[2 * i] = t.uvs[2 * v];
            uv[2 * i + 1] = t.uvs[2 * v + 1];
        }
        std::vector<uint8_t> rgba[kNumLayers];
        for (uint32_t k = 0; k < kNumLayers; ++k) {
            const std::vector<uint8_t> bgr = MakeImage(k);
            rgba[k].resize(static_cast<size_t>(kImageSize) * kImageSize * 4);
            const uint8_t a = static_cast<uint8_t>(kOpacity[k] * 255.0f);
            for (size_t i = 0; i < static_cast<size_t>(kImageSize) * kImageSize; ++i) {
                rgba[k][i * 4] = bgr[i * 3 + 2];
                rgba[k][i * 4 + 1] = bgr[i * 3 + 1];
                rgba[k][i * 4 + 2] = bgr[i * 3];
                rgba[k][i * 4 + 3] = a;
            }
        }
        if (!minimalgl::Open(kWidth, kHeight)) std::abort();
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_NORMALIZE);
        glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, GL_TRUE);
        glEnable(GL_LIGHT0);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        const Preferences& prefs = ThePreferences();
        const GLfloat ambient[4] = {prefs.light.x * 0.2f, prefs.light.y * 0.2f, prefs.light.z * 0.2f, 1};
        glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
        const GLfloat diffuse[4] = {prefs.light.x * 0.8f, prefs.light.y * 0.8f, prefs.light.z * 0.8f, 1};
        glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
        glClearColor(prefs.background.x, prefs.background.y, prefs.background.z, 1);

        static const uint8_t kWhite[16] = {255, 255, 255, 255, 255, 255, 255, 255,
                                           255, 255, 255, 255, 255, 255, 255, 255};
        p->base = glGenLists(1);
        glNewList(p->base, GL_COMPILE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        Material(GL_FRONT, prefs.model.x, prefs.model.y, prefs.model.z);
        Material(GL_BACK, prefs.model.x * 0.4f, prefs.model.y * 0.4f, prefs.model.z * 0.4f);
        glEnable(GL_TEXTURE_2D);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, kWhite);
        glTexCoord2f(0.5f, 0.5f);
        glBegin(GL_TRIANGLES);
        for (size_t i = 0; i < corners; ++i) {
            glNormal3fv(&nrm[3 * i]);
            glVertex3fv(&pos[3 * i]);
        }
        glEnd();
        glEndList();
        for (uint32_t k = 0; k < kNumLayers; ++k) {
            p->layers[k] = glGenLists(1);
            glNewList(p->layers[k], GL_COMPILE);
            glPushAttrib(GL_TEXTURE_BIT);
            glTexImage2D(GL_TEXTURE_2D, 0, 4, kImageSize, kImageSize, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         rgba[k].data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
            glBegin(GL_TRIANGLES);
            for (size_t i = 0; i < corners; ++i) {
                glTexCoord2fv(&uv[2 * i]);
                glNormal3fv(&nrm[3 * i]);
                glVertex3fv(&pos[3 * i]);
            }
            glEnd();
            glPopAttrib();
            glEndList();
        }
        // Every face is affected and none selected: the unaffected list is
        // empty, the affected one holds every face in one colour: in line
        // polygon mode over the model, as lines over the stand-in's edges
        // (each edge once, in the order it first appears).
        std::vector<size_t> edgeCorners;
        if (standIn) {
            std::vector<std::pair<uint64_t, size_t>> edges;
            for (size_t i = 0; i < corners; ++i) {
                const size_t j = i - i % 3 + (i % 3 + 1) % 3;
                const uint64_t a = t.faces[3 * cornerFace[i] + cornerIndex[i]],
                               b = t.faces[3 * cornerFace[j] + cornerIndex[j]];
                edges.push_back({std::min(a, b) << 32 | std::max(a, b), i});
            }
            std::stable_sort(edges.begin(), edges.end(),
                             [](const auto& x, const auto& y) { return x.first < y.first; });
            std::vector<size_t> firsts;
            for (size_t k = 0; k < edges.size(); ++k)
                if (k == 0 || edges[k].first != edges[k - 1].first) firsts.push_back(edges[k].second);
            std::sort(firsts.begin(), firsts.end());
            for (size_t i : firsts) {
                edgeCorners.push_back(i);
                edgeCorners.push_back(i - i % 3 + (i % 3 + 1) % 3);
            }
            p->numEdges = firsts.size();
        }
        p->unaffected = glGenLists(1);
        glNewList(p->unaffected, GL_COMPILE);
        Material(GL_FRONT, prefs.wireUnselUnaff.x, prefs.wireUnselUnaff.y, prefs.wireUnselUnaff.z);
        glBegin(GL_TRIANGLES);
        glEnd();
        glEndList();
        p->affected = glGenLists(1);
        glNewList(p->affected, GL_COMPILE);
        Material(GL_FRONT, prefs.wireUnselAff.x, prefs.wireUnselAff.y, prefs.wireUnselAff.z);
        Material(GL_BACK, prefs.wireUnselAff.x * 0.4f, prefs.wireUnselAff.y * 0.4f,
                 prefs.wireUnselAff.z * 0.4f);
        if (standIn) {
            glBegin(GL_LINES);
            for (size_t i : edgeCorners) {
                glNormal3fv(&nrm[3 * i]);
                glVertex3fv(&wire[3 * i]);
            }
            glEnd();
        } else {
            glBegin(GL_TRIANGLES);
            for (size_t i = 0; i < corners; ++i) {
                glNormal3fv(&nrm[3 * i]);
                glVertex3fv(&wire[3 * i]);
            }
            glEnd();
            glBegin(GL_TRIANGLES);
            glEnd();
        }
        glEndList();

        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        const double a = static_cast<double>(kWidth) / kHeight;
        const double tn = std::tan(45.0 / 2 * 3.14159265358979323846 / 180) * p->nearDist;
        glFrustum(-a * tn, a * tn, -tn, tn, p->nearDist, p->farDist);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(&p->camera.m[0][0]);
        return p;
    }
}

Peer& ThePeer() {
    static Peer* peer = MakePeer(false);
    return *peer;
}

Peer& TheStandInPeer() {
    static Peer* peer = MakePeer(true);
    return *peer;
}

void PeerFrame(const Peer& p) {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    // The base list and the code after it change depth, blend and polygon state; the matching pop
    // undoes that, so each frame starts from the same state.
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT);
    glCallList(p.base);
    glEnable(GL_BLEND);
    // Colour is blended by the layer's alpha, while the factors zero and one for alpha leave the
    // framebuffer's own alpha untouched.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // Layers redraw the base pass's exact positions and so arrive at equal depth, which the
    // default GL_LESS would reject.
    glDepthFunc(GL_LEQUAL);
    Material(GL_FRONT, 1, 1, 1);
    Material(GL_BACK, 0.4f, 0.4f, 0.4f);
    glEnable(GL_TEXTURE_2D);
    for (GLuint list : p.layers) glCallList(list);
    glPopAttrib();
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_LINE_BIT);
    // Without this the last layer's image would tint the lines; they should show the material
    // colour alone.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glLineWidth(1.0f);
    glCallList(p.unaffected);
    glCallList(p.affected);
    glPopAttrib();
    glFinish();
}

// The minimal program's frame over the model (standIn = 0) or over the
// stand-in's triangles (standIn = 1).
void BM_ViewportFloor(benchmark::State& state) {
    const Peer& peer = state.range(0) != 0 ? TheStandInPeer() : ThePeer();
    minimalgl::MakeCurrent();
    PeerFrame(peer);
    for (auto _ : state) PeerFrame(peer);
    state.counters["faces"] = static_cast<double>(peer.numCorners / 3);
    if (peer.numEdges != 0) state.counters["edges"] = static_cast<double>(peer.numEdges);
}

BENCHMARK(BM_ViewportFrame)
    ->ArgName("buffers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(7);
BENCHMARK(BM_ViewportColdFrame)
    ->ArgName("buffers")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1)
    ->Repetitions(5);
BENCHMARK(BM_ViewportDrag)
    ->ArgName("standIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5);
BENCHMARK(BM_ViewportGizmoDrag)
    ->ArgName("standIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(4)
    ->Repetitions(5);
BENCHMARK(BM_StandInBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1)->Repetitions(3);
BENCHMARK(BM_ViewportFloor)
    ->ArgName("standIn")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2)
    ->Repetitions(7);

// Prints our side against the floor.
void PrintSummary(const MedianReporter& reporter) {
    const double ours = reporter.Median("BM_ViewportFrame/buffers:1"),
                 before = reporter.Median("BM_ViewportFrame/buffers:0"),
                 floor = reporter.Median("BM_ViewportFloor/standIn:0");
    if (ours > 0 && floor > 0)
        std::printf(
            "viewport frame %.1f ms, minimal display-list program %.1f ms: %.2fx the floor (goal 1.2x)\n",
            ours, floor, ours / floor);
    if (ours > 0 && before > 0)
        std::printf("viewport frame from buffers %.1f ms, from immediate-mode lists %.1f ms: %.2fx faster\n",
                    ours, before, before / ours);
    const double drag = reporter.Median("BM_ViewportDrag/standIn:1"),
                 fullDrag = reporter.Median("BM_ViewportDrag/standIn:0"),
                 standInFloor = reporter.Median("BM_ViewportFloor/standIn:1");
    std::printf("model: %u triangles, stand-in target %u\n", SceneFaces(), StandInTarget(SceneFaces()));
    if (drag > 0 && fullDrag > 0)
        std::printf("camera drag frame: stand-in %.1f ms, full detail %.1f ms: %.2fx faster (goal 10x)\n",
                    drag, fullDrag, fullDrag / drag);
    if (drag > 0 && standInFloor > 0)
        std::printf(
            "camera drag frame: stand-in %.1f ms, minimal program drawing its triangles %.1f ms: %.2fx the "
            "floor (goal 1.2x)\n",
            drag, standInFloor, drag / standInFloor);
    if (fullDrag > 0 && floor > 0)
        std::printf("camera drag frame in full detail %.1f ms, minimal program %.1f ms: %.2fx the floor\n",
                    fullDrag, floor, fullDrag / floor);
    const double gizmoDrag = reporter.Median("BM_ViewportGizmoDrag/standIn:1"),
                 fullGizmoDrag = reporter.Median("BM_ViewportGizmoDrag/standIn:0");
    if (gizmoDrag > 0 && fullGizmoDrag > 0)
        std::printf(
            "gizmo drag frame (mapping rebuilt each step): stand-in %.1f ms, full detail %.1f ms: %.2fx "
            "faster\n",
            gizmoDrag, fullGizmoDrag, fullGizmoDrag / gizmoDrag);
    const double cold = reporter.Median("BM_ViewportColdFrame/buffers:1"),
                 coldBefore = reporter.Median("BM_ViewportColdFrame/buffers:0");
    if (cold > 0 && coldBefore > 0)
        std::printf(
            "frame rebuilding every pass: buffers %.1f ms, immediate-mode lists %.1f ms: %.2fx faster\n",
            cold, coldBefore, coldBefore / cold);
}

}  // namespace

int main(int argc, char** argv) {
    // --torus=AROUNDxACROSS is ours; the rest goes to the benchmark library.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        unsigned around = 0, across = 0;
        if (std::sscanf(argv[i], "--torus=%ux%u", &around, &across) == 2 && around >= 3 && across >= 3 &&
            uint64_t{around} * across * 2 < (uint64_t{1} << 31)) {
            gAround = around;
            gAcross = across;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    InitializeInterleaved(argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter);
    benchmark::Shutdown();
    return 0;
}
