#pragma once

// Fixtures of the rendering tests: a project built in memory (a model made
// of literal triangles with its own texture coordinates, layers of solid or
// patterned images), the real mapping engine and render cache, scripted
// dialogs, the image plug-ins, and reading pixels of the offscreen raster.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "common/TempDir.h"
#include "kernel/TriMesh.h"
#include "kernel/TriObject.h"
#include "kernel/UVMesh.h"
#include "mapping/Gizmo.h"
#include "mapping/LayerMapping.h"
#include "plugin/host/PluginHost.h"
#include "project/LayerInfo.h"
#include "project/Preferences.h"
#include "project/Project.h"
#include "project/ProjectRecords.h"
#include "project/TextureImage.h"
#include "project/UndoManager.h"
#include "render/GLPixmap.h"
#include "render/LayerTextures.h"
#include "render/RenderViews.h"

namespace rendertest {

struct RGB {
    int r, g, b;
};

inline std::ostream& operator<<(std::ostream& os, const RGB& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// Channel-wise comparison with a tolerance of `tol` levels: the blend of two
// 8-bit values rounds either way on different drivers.
inline ::testing::AssertionResult Near(const RGB& got, const RGB& want, int tol = 1) {
    if (std::abs(got.r - want.r) <= tol && std::abs(got.g - want.g) <= tol && std::abs(got.b - want.b) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "got " << got << ", want " << want << " (tolerance " << tol << ")";
}

// Pixel (x, y) of a bottom-up BGR raster, y = 0 the bottom row.
inline RGB PixelAt(const uint8_t* bits, uint32_t width, int x, int y) {
    const uint8_t* p = bits + static_cast<size_t>(GLPixmap::RowBytes(width)) * y + 3 * x;
    return RGB{p[2], p[1], p[0]};
}

// A mesh owning copies of the positions and faces (no normals: the model
// object builds them).
inline TriMesh* MakeMesh(const std::vector<Point3f>& verts, const std::vector<TriFace>& faces) {
    Point3f* v = MeshAlloc<Point3f>(verts.size());
    for (size_t i = 0; i < verts.size(); ++i) v[i] = verts[i];
    TriFace* f = MeshAlloc<TriFace>(faces.size());
    for (size_t i = 0; i < faces.size(); ++i) f[i] = faces[i];
    return new TriMesh(static_cast<uint32_t>(verts.size()), v, static_cast<uint32_t>(faces.size()), f);
}

inline UVMesh* MakeUVs(const std::vector<Point2f>& tverts, const std::vector<TriFace>& tfaces) {
    Point2f* v = MeshAlloc<Point2f>(tverts.size());
    for (size_t i = 0; i < tverts.size(); ++i) v[i] = tverts[i];
    TriFace* f = MeshAlloc<TriFace>(tfaces.size());
    for (size_t i = 0; i < tfaces.size(); ++i) f[i] = tfaces[i];
    return new UVMesh(static_cast<uint32_t>(tverts.size()), v, static_cast<uint32_t>(tfaces.size()), f);
}

// A w x h image whose pixel (x, y) (y = 0 the bottom row) has the colour
// that color(x, y) gives; with alpha, alpha(x, y) gives its alpha.
inline TextureImage* MakeImage(int32_t w, int32_t h, const std::function<RGB(int, int)>& color,
                               const std::function<int(int, int)>& alpha = {}) {
    TextureImage* image = new TextureImage;
    image->CreateBlank(w, h, true, static_cast<bool>(alpha), true);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const RGB c = color(x, y);
            uint8_t* p = image->colorRaster + TextureImage::ColorRowBytes(w) * y + 3 * x;
            p[0] = static_cast<uint8_t>(c.b);
            p[1] = static_cast<uint8_t>(c.g);
            p[2] = static_cast<uint8_t>(c.r);
            if (alpha)
                image->alphaRaster[TextureImage::AlphaRowBytes(w) * y + x] =
                    static_cast<uint8_t>(alpha(x, y));
        }
    return image;
}

inline TextureImage* SolidImage(int32_t w, int32_t h, RGB c) {
    return MakeImage(w, h, [c](int, int) { return c; });
}

using testutil::TempDir;

// Every test starts with an empty project, the program's texts, scripted
// dialogs, the mapping engine, the render cache's views, default
// preferences and the image plug-ins.
class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        static bool once = [] {
            RegisterProgramStrings();
            PluginHost::Get().LoadPlugins(String(OV_PLUGIN_DIR));
            Preferences::SetGLMaxTextureSize(2048);
            InstallMappingEngine();
            return true;
        }();
        (void)once;
        SetProjectViews(&views);
        Project& p = TheProject();
        p.keepModel = 0;
        p.Clear();
        ThePreferences().SetDefaults(kPrefAllGroups);
        TheGlobalMapSettings() = GlobalMapSettings();
    }
    void TearDown() override {
        TheProject().Clear();
        SetProjectViews(nullptr);
    }

    // The unit square in z = 0 as two faces with texture coordinates equal
    // to the positions: face 0 the lower right triangle, face 1 the upper
    // left one.
    static void UseSquareModel() {
        const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}};
        TriMesh* mesh = MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, faces);
        UVMesh* uvs = MakeUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, faces);
        TheProject().ReplaceModel(String(), 0, new TriObject(mesh), uvs);
    }

    // Appends a layer with the image (owned by the layer) and its info at the
    // end of the drawing order (drawn last, on top).
    static uint32_t AddLayer(TextureImage* image, const char* name, float opacity = 1.0f) {
        Project& p = TheProject();
        const uint32_t index = p.AddLayer(image);
        LayerInfo* info = new LayerInfo(index);
        info->name = name;
        info->opacity = opacity;
        if (image != nullptr && image->HasAlpha()) info->alphaSource = kAlphaFromImage;
        p.layerInfos.Append(info);
        return index;
    }

    // Gizmo transform of a planar projection that maps model (x, y) to
    // texture (x, y).
    static Matrix3 IdentityPlanar() {
        Matrix3 m = ScaleMatrix(Point3f(0.5f, 0.5f, 1.0f));
        m.Translate(0.5f, 0.5f, 0.0f);
        return m;
    }
    static void MakePlanar(uint32_t layer, const Matrix3& xform) {
        Gizmo& g = *TheProject().Layer(layer).gizmo;
        g.SetType(Planar);
        g.ApplyTransform(xform);
    }

    RenderViews views;
    ScriptedUI ui;
};

}  // namespace rendertest
