// Writes the bundled sample project: a vase with its own texture coordinates
// (a body and a base, two sub-objects), four layers placed by different
// projections - a tiled glaze (cylindrical), a decorative band pulled into
// place by control points (planar), a glow with a painted alpha mask
// (spherical) and a decal projected from the front (flashlight) - and the
// images they use. Everything is made here; nothing is downloaded.
//
//   ov_make_sample FOLDER
//
// writes FOLDER/vase.obj, FOLDER/*.png and FOLDER/vase.ovp. The output is the
// same on every run.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "kernel/Point2i.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "mapping/ControlPointList.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "platform/HeadlessUIServices.h"
#include "plugin/PluginInterface.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectRecords.h"
#include "project/UndoManager.h"
#include "render/RenderViews.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSegments = 96;  // around the vase
constexpr int kRings = 48;     // up the body

// The vase's radius at height t (0 foot .. 1 lip).
double Radius(double t) {
    return 0.32 + 0.28 * std::sin(kPi * (0.1 + 0.8 * t)) * (1.0 - 0.45 * t) + 0.12 * t * t * t;
}

constexpr double kHeight = 2.0;

// --- The model ---------------------------------------------------------------

std::string ObjText() {
    std::string obj = "# A vase: the body and its base, with texture coordinates.\n";
    char line[160];
    // Positions: the body's rings (shared by the base's rim), then the
    // base's centre.
    for (int j = 0; j <= kRings; ++j) {
        const double t = static_cast<double>(j) / kRings;
        const double r = Radius(t);
        for (int i = 0; i < kSegments; ++i) {
            const double a = 2 * kPi * i / kSegments;
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", r * std::cos(a), t * kHeight,
                          -r * std::sin(a));
            obj += line;
        }
    }
    const int center = (kRings + 1) * kSegments + 1;  // 1-based
    obj += "v 0 0 0\n";
    // Texture coordinates: the body unrolled over the upper 72% of the
    // square (one column more, for the seam), the base as a disc in the
    // lower left corner.
    for (int j = 0; j <= kRings; ++j)
        for (int i = 0; i <= kSegments; ++i) {
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", static_cast<double>(i) / kSegments,
                          0.28 + 0.72 * j / kRings);
            obj += line;
        }
    const int discStart = (kRings + 1) * (kSegments + 1) + 1;
    for (int i = 0; i < kSegments; ++i) {
        const double a = 2 * kPi * i / kSegments;
        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", 0.14 + 0.12 * std::cos(a),
                      0.14 - 0.12 * std::sin(a));
        obj += line;
    }
    const int discCenter = discStart + kSegments;
    obj += "vt 0.14 0.14\n";

    auto pos = [](int i, int j) { return j * kSegments + (i % kSegments) + 1; };
    auto tex = [](int i, int j) { return j * (kSegments + 1) + i + 1; };
    obj += "g body\n";
    for (int j = 0; j < kRings; ++j)
        for (int i = 0; i < kSegments; ++i) {
            std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", pos(i, j),
                          tex(i, j), pos(i + 1, j), tex(i + 1, j), pos(i + 1, j + 1), tex(i + 1, j + 1),
                          pos(i, j), tex(i, j), pos(i + 1, j + 1), tex(i + 1, j + 1), pos(i, j + 1),
                          tex(i, j + 1));
            obj += line;
        }
    obj += "g base\n";
    for (int i = 0; i < kSegments; ++i) {
        // Facing down: centre, next rim point, this rim point.
        const int next = (i + 1) % kSegments;
        std::snprintf(line, sizeof line, "f %d/%d %d/%d %d/%d\n", center, discCenter, pos(next, 0),
                      discStart + next, pos(i, 0), discStart + i);
        obj += line;
    }
    return obj;
}

// --- Images ------------------------------------------------------------------

struct Image {
    int32_t w, h;
    std::vector<uint8_t> color;  // bottom-up BGR, rows padded to 4
    std::vector<uint8_t> alpha;  // bottom-up, rows padded to 4
    size_t ColorRow() const { return (static_cast<size_t>(w) * 3 + 3) & ~size_t{3}; }
    size_t AlphaRow() const { return (static_cast<size_t>(w) + 3) & ~size_t{3}; }
};

double Clamp01(double v) {
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

// An image from a function of (u, v) in 0..1 (v up) giving red, green, blue
// and alpha, each 0..1.
Image MakeImage(int32_t w, int32_t h, bool withAlpha,
                const std::function<void(double u, double v, double rgba[4])>& shade) {
    Image img{w, h, {}, {}};
    img.color.assign(img.ColorRow() * h, 0);
    if (withAlpha) img.alpha.assign(img.AlphaRow() * h, 0);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            double c[4] = {0, 0, 0, 1};
            shade((x + 0.5) / w, (y + 0.5) / h, c);
            uint8_t* p = &img.color[img.ColorRow() * y + 3 * x];
            p[0] = static_cast<uint8_t>(Clamp01(c[2]) * 255 + 0.5);
            p[1] = static_cast<uint8_t>(Clamp01(c[1]) * 255 + 0.5);
            p[2] = static_cast<uint8_t>(Clamp01(c[0]) * 255 + 0.5);
            if (withAlpha)
                img.alpha[img.AlphaRow() * y + x] = static_cast<uint8_t>(Clamp01(c[3]) * 255 + 0.5);
        }
    return img;
}

// Ceramic tiles: a blue and white diamond pattern with grout lines.
Image Tiles() {
    return MakeImage(256, 256, false, [](double u, double v, double c[4]) {
        const double tu = u * 8, tv = v * 4;
        const double fu = tu - std::floor(tu), fv = tv - std::floor(tv);
        const double grout = std::min(std::min(fu, 1 - fu), std::min(fv, 1 - fv));
        const double diamond = std::abs(fu - 0.5) + std::abs(fv - 0.5);
        const bool odd = (static_cast<int>(std::floor(tu)) + static_cast<int>(std::floor(tv))) % 2 != 0;
        double r = 0.93, g = 0.93, b = 0.88;
        if (diamond < 0.32) {
            r = 0.12;
            g = odd ? 0.35 : 0.25;
            b = 0.72;
        } else if (diamond < 0.38) {
            r = 0.85, g = 0.7, b = 0.25;
        }
        if (grout < 0.03) r = g = b = 0.55;
        c[0] = r, c[1] = g, c[2] = b;
    });
}

// A band of waves and dots, transparent above and below its stripes.
Image Band() {
    return MakeImage(512, 128, true, [](double u, double v, double c[4]) {
        const double wave = 0.5 + 0.18 * std::sin(u * 2 * kPi * 6);
        const double d = std::abs(v - wave);
        const double dotU = u * 24 - std::floor(u * 24) - 0.5, dotV = (v - 0.5) * 128 / (512.0 / 24);
        const bool dot = dotU * dotU + dotV * dotV < 0.05;
        const bool stripe = v < 0.12 || v > 0.88;
        c[0] = 0.75, c[1] = 0.18, c[2] = 0.12;
        if (d < 0.07) c[0] = 0.95, c[1] = 0.8, c[2] = 0.3;
        if (stripe) c[0] = 0.2, c[1] = 0.12, c[2] = 0.1;
        c[3] = (stripe || d < 0.07 || dot) ? 1.0 : 0.0;
    });
}

// A warm glow from the centre outward.
Image Glow() {
    return MakeImage(256, 256, false, [](double u, double v, double c[4]) {
        const double r = std::hypot(u - 0.5, v - 0.55) * 2;
        c[0] = 1.0 - 0.2 * r;
        c[1] = 0.55 + 0.3 * (1 - r);
        c[2] = 0.15 + 0.25 * r;
    });
}

// The glow's mask, painted with a soft round brush along two strokes, the
// way the alpha paint tool lays down dabs.
Image GlowMask() {
    Image img = MakeImage(256, 256, false, [](double, double, double c[4]) { c[0] = c[1] = c[2] = 0; });
    std::vector<double> alpha(256 * 256, 0.0);
    auto dab = [&](double cx, double cy, double radius, double strength) {
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const double d = std::hypot(x - cx, y - cy) / radius;
                if (d >= 1) continue;
                const double a = strength * (1 - d * d);
                double& dst = alpha[static_cast<size_t>(y) * 256 + x];
                dst = dst + a * (1 - dst);
            }
    };
    for (int k = 0; k <= 60; ++k) {
        const double t = k / 60.0;
        dab(20 + 216 * t, 128 + 70 * std::sin(t * 2 * kPi), 26, 0.35);
        dab(40 + 176 * t, 60 + 30 * std::cos(t * 3 * kPi), 14, 0.3);
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const uint8_t g =
                static_cast<uint8_t>(Clamp01(alpha[static_cast<size_t>(y) * 256 + x]) * 255 + 0.5);
            uint8_t* p = &img.color[img.ColorRow() * y + 3 * x];
            p[0] = p[1] = p[2] = g;
        }
    return img;
}

// A five-pointed star with a soft edge.
Image Decal() {
    return MakeImage(256, 256, true, [](double u, double v, double c[4]) {
        const double x = u - 0.5, y = v - 0.5;
        const double r = std::hypot(x, y), a = std::atan2(y, x) + kPi / 2;
        const double k = std::cos(5 * a);
        const double edge = 0.2 + 0.12 * k;
        c[0] = 0.98, c[1] = 0.85, c[2] = 0.2;
        if (r < edge * 0.5) c[0] = 0.9, c[1] = 0.3, c[2] = 0.1;
        c[3] = Clamp01((edge - r) * 40);
    });
}

uint32_t PngFormat() {
    PluginHost& host = PluginHost::Get();
    for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
        PluginImage* f = host.GetImageFormat(i);
        String pattern;
        if (f->CanWriteImage(kImgColorAlpha) && f->GetFilePattern(pattern) &&
            std::string(pattern.CStr()).find("*.png") != std::string::npos)
            return f->GetFormatID();
    }
    return 0;
}

bool WriteImage(const std::string& path, const Image& img) {
    const ImageFormat kind = img.alpha.empty() ? kImgColor : kImgColorAlpha;
    return PluginHost::Get().WriteImageFile(String(path.c_str()), PngFormat(), kind, 0, Point2i(img.w, img.h),
                                            img.color.data(), img.alpha.empty() ? nullptr : img.alpha.data());
}

// A point of the body's surface at height t and angle a (radians).
Point3f BodyPoint(double t, double a) {
    const double r = Radius(t);
    return Point3f(static_cast<float>(r * std::cos(a)), static_cast<float>(t * kHeight),
                   static_cast<float>(-r * std::sin(a)));
}

LayerInfo& OpenLayer(const std::string& path, const char* name) {
    Project& project = TheProject();
    const uint32_t layer = project.OpenImageIntoLayer(String(path.c_str()), LayerObserver::kNoLayer, false);
    if (layer == LayerObserver::kNoLayer) throw std::runtime_error("cannot open " + path);
    LayerInfo* info = project.FindLayerInfo(layer);
    info->name = name;
    return *info;
}

int Make(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string obj = folder + "/vase.obj";
    {
        std::ofstream out(obj, std::ios::binary | std::ios::trunc);
        out << ObjText();
        if (!out) {
            std::fprintf(stderr, "ov_make_sample: cannot write %s\n", obj.c_str());
            return 1;
        }
    }
    const struct {
        const char* file;
        Image image;
    } images[] = {{"tiles.png", Tiles()},
                  {"band.png", Band()},
                  {"glow.png", Glow()},
                  {"glow_mask.png", GlowMask()},
                  {"decal.png", Decal()}};
    if (PngFormat() == 0) {
        std::fprintf(stderr, "ov_make_sample: no image plug-in writes PNG files\n");
        return 1;
    }
    for (const auto& i : images)
        if (!WriteImage(folder + "/" + i.file, i.image)) return 1;

    Project& project = TheProject();
    project.NewDocument();
    uint32_t formatId = 0;
    GeomObject* model = nullptr;
    UVMesh* uvs = nullptr;
    if (!PluginHost::Get().ImportModel(String(obj.c_str()), &formatId, &model, &uvs, nullptr, nullptr))
        return 1;
    project.ReplaceModel(String(obj.c_str()), formatId, model, uvs);

    // New layers go to the top of the list, which is drawn first: open them
    // from the last drawn (the decal) to the first (the glaze).
    {
        LayerInfo& decal = OpenLayer(folder + "/decal.png", "Decal");
        Gizmo& g = *project.Layer(decal.layerIndex).gizmo;
        g.SetType(Flashlight);
        // A small square facing the viewer (+Z) on the vase's belly.
        Matrix3 m = ScaleMatrix(Point3f(0.28f, 0.28f, 1.0f));
        m.Translate(0.0f, 0.95f, 0.9f);
        g.ApplyTransform(m);
    }
    {
        LayerInfo& glow = OpenLayer(folder + "/glow.png", "Glow");
        Gizmo& g = *project.Layer(glow.layerIndex).gizmo;
        g.SetType(Spherical);
        g.Fit(false);
        project.LoadAlphaFile(glow.layerIndex, String((folder + "/glow_mask.png").c_str()));
        glow.alphaSource = kAlphaFile;
        glow.opacity = 0.8f;
    }
    {
        LayerInfo& band = OpenLayer(folder + "/band.png", "Band");
        const uint32_t layer = band.layerIndex;
        Gizmo& g = *project.Layer(layer).gizmo;
        g.SetType(Planar);
        // A strip across the front, a little above the middle.
        Matrix3 m = ScaleMatrix(Point3f(0.75f, 0.2f, 1.0f));
        m.Translate(0.0f, 1.3f, 0.0f);
        g.ApplyTransform(m);
        // Control points pull the band's ends down and its middle up, so it
        // follows the vase's curve instead of running straight.
        ControlPointList& points = *project.Layer(layer).controlPoints;
        const struct {
            double t, angle, du, dv;
        } pairs[] = {{0.62, -2.3, 0.02, 0.10},
                     {0.66, -kPi / 2, 0.0, -0.06},
                     {0.62, -0.85, -0.02, 0.10},
                     {0.70, -1.9, 0.0, -0.02},
                     {0.70, -1.25, 0.0, -0.02}};
        for (const auto& p : pairs) {
            const Point3f modelPoint = BodyPoint(p.t, p.angle);
            Point2f texturePoint = g.ProjectPoint(modelPoint);
            texturePoint.x += static_cast<float>(p.du);
            texturePoint.y += static_cast<float>(p.dv);
            points.Create(&modelPoint, &texturePoint);
        }
        band.opacity = 0.95f;
    }
    {
        LayerInfo& glaze = OpenLayer(folder + "/tiles.png", "Glaze");
        const uint32_t layer = glaze.layerIndex;
        Gizmo& g = *project.Layer(layer).gizmo;
        g.SetType(Cylindrical);
        g.Fit(false);
        // The image repeats one and a half times up the body, so the tiles
        // come out about square.
        project.SetLayerFlags(layer, kLayerTileU | kLayerTileV, kLayerTileU | kLayerTileV);
        Matrix3 m = g.xform;
        m.PreScale(1.0f, 1.0f / 1.5f, 1.0f);
        g.ApplyTransform(m);
        // The glaze covers the body only; the base keeps the bare clay.
        BitArray body(model->GetRenderMesh()->numFaces);
        body.SetRange(0, 2 * kSegments * kRings, 1);
        model->SetAffectedFaces(layer, body);
        project.RebuildLayerMapping(layer);
    }
    project.RebuildAllMappings();

    GlobalMapSettings& gmg = TheGlobalMapSettings();
    gmg.width = 1024;
    gmg.height = 1024;
    gmg.colorsSet = 1;
    const uint8_t base[3] = {214, 200, 178}, background[3] = {36, 38, 46};
    std::copy(base, base + 3, gmg.baseColor);
    std::copy(background, background + 3, gmg.backgroundColor);
    gmg.imageFormat = PngFormat();
    gmg.outputFile = String((folder + "/vase_baked.png").c_str());

    const std::string ovp = folder + "/vase.ovp";
    if (!project.SaveDocument(String(ovp.c_str()))) return 1;
    std::printf("%s\n", ovp.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: ov_make_sample FOLDER\n");
        return 2;
    }
    HeadlessUIServices ui;
    SetUIServices(&ui);
    RegisterProgramStrings();
    InstallMappingEngine();
    RenderViews views;
    SetProjectViews(&views);
    TheUndoManager().Install();
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    PluginHost::Get().LoadPlugins(String((exe + "/Plugins").c_str()));
    int rc = 1;
    try {
        rc = Make(std::filesystem::absolute(argv[1]).lexically_normal().string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ov_make_sample: %s\n", e.what());
    }
    TheProject().Clear();
    SetProjectViews(nullptr);
    PluginHost::Get().UnloadPlugins();
    SetUIServices(nullptr);
    return rc;
}
