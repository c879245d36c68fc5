// The UV-space renderer: small scenes baked offscreen and checked at chosen
// pixels against values worked out by hand.

#include "render/UVRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kernel/BitArray.h"
#include "kernel/ParallelFor.h"
#include "render/GlobalMap.h"
#include "render/RenderFixtures.h"

namespace {

using rendertest::Near;
using rendertest::PixelAt;
using rendertest::RGB;

// Bakes the project into a w x h image in the target's layout.
class Bake {
  public:
    Bake(int32_t target, uint32_t w, uint32_t h, RGB base, RGB background,
         const BitArray* extraHidden = nullptr) {
        pixmap.Create(w, h, true);
        pixmap.renderer.baseColor = Point3f(base.r / 255.0f, base.g / 255.0f, base.b / 255.0f);
        pixmap.renderer.backgroundColor =
            Point3f(background.r / 255.0f, background.g / 255.0f, background.b / 255.0f);
        ok = pixmap.renderer.SetTarget(target);
        if (ok) pixmap.RenderInto(extraHidden, 0);
    }
    // The pixel whose centre lies at texture coordinate (u, v).
    RGB At(float u, float v) const {
        const int x = static_cast<int>(u * pixmap.Width());
        const int y = static_cast<int>(v * pixmap.Height());
        return PixelAt(pixmap.Bits(), pixmap.Width(), x, y);
    }
    GlobalMapPixmap pixmap;
    bool ok = false;
};

// a over b with the 8-bit alpha the texture upload makes of opacity o.
int Over(int a, int b, float o) {
    const float alpha = static_cast<int>(o * 255.0f) / 255.0f;
    return static_cast<int>(a * alpha + b * (1.0f - alpha) + 0.5f);
}

constexpr RGB kBase{51, 102, 153};
constexpr RGB kBackground{10, 20, 30};

class UVRendererTest : public rendertest::RenderTest {};

TEST_F(UVRendererTest, TwoLayersAtHalfOpacityBlendOverTheBaseColour) {
    UseSquareModel();
    AddLayer(rendertest::SolidImage(64, 64, {255, 0, 0}), "red", 0.5f);
    AddLayer(rendertest::SolidImage(64, 64, {0, 255, 0}), "green", 0.5f);
    Bake bake(kModelUVTarget, 64, 64, kBase, kBackground);
    ASSERT_TRUE(bake.ok);
    // Red over the base, then green over that; both layers use the model's
    // own coordinates (implicit projection), so the layout is the identity.
    const RGB afterRed{Over(255, kBase.r, 0.5f), Over(0, kBase.g, 0.5f), Over(0, kBase.b, 0.5f)};
    const RGB want{Over(0, afterRed.r, 0.5f), Over(255, afterRed.g, 0.5f), Over(0, afterRed.b, 0.5f)};
    EXPECT_TRUE(Near(bake.At(0.5f, 0.5f), want));
    EXPECT_TRUE(Near(bake.At(0.7f, 0.2f), want));
}

TEST_F(UVRendererTest, LayersThatDoNotShowLeaveTheBaseColour) {
    UseSquareModel();
    const uint32_t invisible = AddLayer(rendertest::SolidImage(64, 64, {255, 0, 0}), "opacity 0", 0.0f);
    const uint32_t hidden = AddLayer(rendertest::SolidImage(64, 64, {0, 255, 0}), "hidden", 1.0f);
    TheProject().SetLayerFlags(hidden, kLayerHidden, kLayerHidden);
    const uint32_t oneFace = AddLayer(rendertest::SolidImage(64, 64, {0, 0, 255}), "face 0 only", 1.0f);
    BitArray faces(2);
    faces.Set(0);
    TheProject().model->SetAffectedFaces(oneFace, faces);
    (void)invisible;
    Bake bake(kModelUVTarget, 64, 64, kBase, kBackground);
    ASSERT_TRUE(bake.ok);
    EXPECT_TRUE(Near(bake.At(0.25f, 0.75f), kBase, 0));     // face 1: no layer paints it
    EXPECT_TRUE(Near(bake.At(0.75f, 0.25f), {0, 0, 255}));  // face 0: the opaque blue layer
}

TEST_F(UVRendererTest, AlphaOfTheImageMasksTheLayer) {
    UseSquareModel();
    // Opaque on the left half, transparent on the right half.
    AddLayer(rendertest::MakeImage(
                 64, 64,
                 [](int, int) {
                     return RGB{255, 255, 255};
                 },
                 [](int x, int) { return x < 32 ? 255 : 0; }),
             "masked");
    Bake bake(kModelUVTarget, 64, 64, kBase, kBackground);
    ASSERT_TRUE(bake.ok);
    EXPECT_TRUE(Near(bake.At(0.25f, 0.5f), {255, 255, 255}));
    EXPECT_TRUE(Near(bake.At(0.75f, 0.5f), kBase));
}

TEST_F(UVRendererTest, HiddenFacesStayBackground) {
    UseSquareModel();
    TriObject* model = static_cast<TriObject*>(TheProject().model);
    model->mesh->faceHidden.Set(1);
    AddLayer(rendertest::SolidImage(64, 64, {200, 100, 0}), "orange");
    Bake bake(kModelUVTarget, 64, 64, kBase, kBackground);
    ASSERT_TRUE(bake.ok);
    EXPECT_TRUE(Near(bake.At(0.25f, 0.75f), kBackground, 0));
    EXPECT_TRUE(Near(bake.At(0.75f, 0.25f), {200, 100, 0}));

    // Extra hidden faces of one render (Multi-GMG) hide the other face too.
    BitArray extra(2);
    extra.Set(0);
    Bake second(kModelUVTarget, 64, 64, kBase, kBackground, &extra);
    EXPECT_TRUE(Near(second.At(0.75f, 0.25f), kBackground, 0));
}

TEST_F(UVRendererTest, TargetLayerThatTilesInUWrapsFacesAcrossTheEdge) {
    // A strip from x = 0.75 to 1.25; the target layer maps x to u directly,
    // so the strip runs past u = 1 and, tiled, wraps to 0 .. 0.25.
    const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}};
    TheProject().ReplaceModel(String(), 0,
                              new TriObject(rendertest::MakeMesh(
                                  {{0.75f, 0, 0}, {1.25f, 0, 0}, {1.25f, 1, 0}, {0.75f, 1, 0}}, faces)),
                              nullptr);
    const uint32_t target = AddLayer(nullptr, "target");
    MakePlanar(target, IdentityPlanar());
    // A painted layer whose left image half is red and right half blue, in
    // the same layout: where the strip wraps, the left edge continues the
    // right edge's content.
    const uint32_t paint = AddLayer(rendertest::MakeImage(64, 64,
                                                          [](int x, int) {
                                                              return x < 32 ? RGB{255, 0, 0} : RGB{0, 0, 255};
                                                          }),
                                    "paint");
    MakePlanar(paint, IdentityPlanar());
    TheProject().SetLayerFlags(paint, kLayerTileU | kLayerTileV, kLayerTileU | kLayerTileV);

    {
        Bake clamped(static_cast<int32_t>(target), 64, 64, kBase, kBackground);
        ASSERT_TRUE(clamped.ok);
        EXPECT_TRUE(Near(clamped.At(0.1f, 0.5f), kBackground, 0));  // nothing wraps
        EXPECT_TRUE(Near(clamped.At(0.9f, 0.5f), {0, 0, 255}));     // u 0.9: the blue half
    }
    TheProject().SetLayerFlags(target, kLayerTileU, kLayerTileU);
    Bake tiled(static_cast<int32_t>(target), 64, 64, kBase, kBackground);
    ASSERT_TRUE(tiled.ok);
    EXPECT_TRUE(Near(tiled.At(0.9f, 0.5f), {0, 0, 255}));
    // u 1.1 of the strip lands at 0.1 and shows the paint at u 1.1, which
    // tiles to 0.1: the red half.
    EXPECT_TRUE(Near(tiled.At(0.1f, 0.5f), {255, 0, 0}));
    EXPECT_TRUE(Near(tiled.At(0.5f, 0.5f), kBackground, 0));  // between the two ends
}

TEST_F(UVRendererTest, TargetWithoutCoordinatesIsRefused) {
    Bake noModel(kModelUVTarget, 16, 16, kBase, kBackground);
    EXPECT_FALSE(noModel.ok);

    const std::vector<TriFace> faces = {{{0, 1, 2}}};
    TheProject().ReplaceModel(
        String(), 0, new TriObject(rendertest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, faces)), nullptr);
    Bake noUVs(kModelUVTarget, 16, 16, kBase, kBackground);
    EXPECT_FALSE(noUVs.ok);
    Bake noLayer(3, 16, 16, kBase, kBackground);
    EXPECT_FALSE(noLayer.ok);

    // Model coordinates that do not run parallel to the mesh are refused
    // rather than read past their end.
    TheProject().ReplaceModel(String(), 0,
                              new TriObject(rendertest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                                                 {{{0, 1, 2}}, {{1, 3, 2}}})),
                              rendertest::MakeUVs({{0, 0}, {1, 0}, {0, 1}}, faces));
    Bake shortUVs(kModelUVTarget, 16, 16, kBase, kBackground);
    EXPECT_FALSE(shortUVs.ok);
}

// The bake from vertex arrays against the former immediate-mode bake of the
// same scene: thousands of overlapping faces, some past the square, some
// with NaN coordinates, hidden faces, a layer on part of the faces, alpha,
// partial opacity and a target that tiles. Byte for byte, at every thread
// count of the gathering.
TEST_F(UVRendererTest, VertexArraysBakeTheSameBytesAsImmediateMode) {
    std::vector<Point3f> verts;
    std::vector<Point2f> tverts;
    std::vector<TriFace> faces;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (uint32_t i = 0; i < 6000; ++i) {
        const float cx = next() * 1.3f - 0.15f, cy = next() * 1.3f - 0.15f;
        for (int c = 0; c < 3; ++c) {
            const float x = cx + (next() - 0.5f) * 0.08f, y = cy + (next() - 0.5f) * 0.08f;
            verts.emplace_back(x, y, 0.0f);
            tverts.emplace_back(i % 997 == 5 ? std::nanf("") : x, y);
        }
        faces.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    }
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                              rendertest::MakeUVs(tverts, faces));
    TriObject* model = static_cast<TriObject*>(TheProject().model);
    for (uint32_t i = 0; i < 6000; i += 7) model->mesh->faceHidden.Set(i);

    auto stripes = [](int x, int y) { return RGB{(x * 7) & 255, (y * 13) & 255, (x ^ y) & 255}; };
    AddLayer(rendertest::MakeImage(64, 64, stripes), "stripes", 0.6f);
    const uint32_t masked = AddLayer(rendertest::MakeImage(
                                         32, 32,
                                         [](int x, int) {
                                             return RGB{x * 8, 40, 200};
                                         },
                                         [](int x, int y) { return (x + y) * 4; }),
                                     "masked", 1.0f);
    BitArray some(6000);
    for (uint32_t i = 0; i < 6000; i += 3) some.Set(i);
    TheProject().model->SetAffectedFaces(masked, some);
    const uint32_t tiled = AddLayer(rendertest::SolidImage(16, 16, {250, 250, 0}), "tiled target", 0.3f);
    MakePlanar(tiled, IdentityPlanar());
    TheProject().SetLayerFlags(tiled, kLayerTileU | kLayerTileV, kLayerTileU | kLayerTileV);
    BitArray extra(6000);
    for (uint32_t i = 0; i < 6000; i += 11) extra.Set(i);

    auto bake = [](int32_t target, bool immediate, const BitArray* hidden, uint32_t w = 301, uint32_t h = 257,
                   Point3f base = Point3f(0.2f, 0.4f, 0.6f)) {
        GlobalMapPixmap pixmap;
        pixmap.Create(w, h, true);
        pixmap.renderer.baseColor = base;
        pixmap.renderer.backgroundColor = Point3f(0.05f, 0.1f, 0.15f);
        pixmap.renderer.immediateMode = immediate;
        EXPECT_TRUE(pixmap.renderer.SetTarget(target));
        pixmap.RenderInto(hidden, 0);
        // The pixels without the rows' padding, which the read-back leaves.
        std::vector<uint8_t> pixels;
        for (uint32_t y = 0; y < h; ++y) {
            const uint8_t* row = pixmap.Bits() + static_cast<size_t>(GLPixmap::RowBytes(w)) * y;
            pixels.insert(pixels.end(), row, row + w * 3);
        }
        return pixels;
    };
    // The base surface in every 8-bit level of each channel, and levels
    // between them.
    for (uint32_t k = 0; k < 256; k += 5) {
        const Point3f base(k / 255.0f, (255 - k) / 255.0f, (k * 37 % 256 + 0.37f) / 256.0f);
        EXPECT_TRUE(bake(kModelUVTarget, false, nullptr, 48, 40, base) ==
                    bake(kModelUVTarget, true, nullptr, 48, 40, base))
            << "base level " << k;
    }
    for (const int32_t target : {kModelUVTarget, static_cast<int32_t>(tiled)}) {
        for (const BitArray* hidden :
             {static_cast<const BitArray*>(nullptr), static_cast<const BitArray*>(&extra)}) {
            const std::vector<uint8_t> reference = bake(target, true, hidden);
            for (uint32_t threads : {1u, 3u, 0u}) {
                SetWorkerThreadCount(threads);
                EXPECT_TRUE(bake(target, false, hidden) == reference)
                    << "target " << target << ", " << threads << " threads"
                    << (hidden ? ", extra hidden" : "");
            }
        }
    }
    SetWorkerThreadCount(0);
}

TEST(UVRendererSize, FitsTheViewportLimits) {
    const int32_t dims[2] = {2048, 2048};
    EXPECT_TRUE(FitsViewport(2048, 2048, dims));
    EXPECT_TRUE(FitsViewport(1, 1, dims));
    EXPECT_FALSE(FitsViewport(4096, 4096, dims));
    EXPECT_FALSE(FitsViewport(2049, 16, dims));
    EXPECT_FALSE(FitsViewport(16, 2049, dims));
}

}  // namespace
