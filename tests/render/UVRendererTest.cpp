// The UV-space renderer: small scenes baked offscreen and checked at chosen
// pixels against values worked out by hand.

#include "render/UVRenderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "kernel/BitArray.h"
#include "kernel/ParallelFor.h"
#include "render/GlobalMap.h"
#include "render/OffscreenGL.h"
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

struct MixedScene;

class UVRendererTest : public rendertest::RenderTest {
  protected:
    static MixedScene BuildMixedScene();
};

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

// Thousands of overlapping faces, some past the square, some with NaN
// coordinates, a few covering the whole square, hidden faces, a layer on part
// of the faces, alpha, partial opacity and a target layer that tiles.
struct MixedScene {
    uint32_t tiledLayer = 0;
    BitArray extraHidden;
};

MixedScene UVRendererTest::BuildMixedScene() {
    constexpr uint32_t kFaces = 6000;
    std::vector<Point3f> verts;
    std::vector<Point2f> tverts;
    std::vector<TriFace> faces;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (uint32_t i = 0; i < kFaces; ++i) {
        const float cx = next() * 1.3f - 0.15f, cy = next() * 1.3f - 0.15f;
        const float size = i % 1500 == 9 ? 3.0f : 0.08f;
        for (int c = 0; c < 3; ++c) {
            const float x = cx + (next() - 0.5f) * size, y = cy + (next() - 0.5f) * size;
            verts.emplace_back(x, y, 0.0f);
            tverts.emplace_back(i % 997 == 5 ? std::nanf("") : x, y);
        }
        faces.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    }
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                              rendertest::MakeUVs(tverts, faces));
    TriObject* model = static_cast<TriObject*>(TheProject().model);
    for (uint32_t i = 0; i < kFaces; i += 7) model->mesh->faceHidden.Set(i);

    auto stripes = [](int x, int y) { return RGB{(x * 7) & 255, (y * 13) & 255, (x ^ y) & 255}; };
    AddLayer(rendertest::MakeImage(64, 64, stripes), "stripes", 0.6f);
    const uint32_t masked = AddLayer(rendertest::MakeImage(
                                         32, 32,
                                         [](int x, int) {
                                             return RGB{x * 8, 40, 200};
                                         },
                                         [](int x, int y) { return (x + y) * 4; }),
                                     "masked", 1.0f);
    BitArray some(kFaces);
    for (uint32_t i = 0; i < kFaces; i += 3) some.Set(i);
    TheProject().model->SetAffectedFaces(masked, some);
    MixedScene scene;
    scene.tiledLayer = AddLayer(rendertest::SolidImage(16, 16, {250, 250, 0}), "tiled target", 0.3f);
    MakePlanar(scene.tiledLayer, IdentityPlanar());
    TheProject().SetLayerFlags(scene.tiledLayer, kLayerTileU | kLayerTileV, kLayerTileU | kLayerTileV);
    scene.extraHidden.SetSize(kFaces);
    for (uint32_t i = 0; i < kFaces; i += 11) scene.extraHidden.Set(i);
    return scene;
}

enum class BakePath { kImmediate, kOneContext, kTiles };

// The bake's pixels without the rows' padding, which the read-back leaves.
std::vector<uint8_t> BakePixels(uint32_t w, uint32_t h, int32_t target, BakePath path, const BitArray* hidden,
                                uint32_t padding = 0) {
    GlobalMapPixmap pixmap;
    pixmap.Create(w, h, true);
    pixmap.renderer.baseColor = Point3f(0.2f, 0.4f, 0.6f);
    pixmap.renderer.backgroundColor = Point3f(0.05f, 0.1f, 0.15f);
    pixmap.renderer.immediateMode = path == BakePath::kImmediate;
    pixmap.renderer.tiles = path == BakePath::kTiles;
    EXPECT_TRUE(pixmap.renderer.SetTarget(target));
    pixmap.RenderInto(hidden, padding);
    std::vector<uint8_t> pixels;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* row = pixmap.Bits() + static_cast<size_t>(GLPixmap::RowBytes(w)) * y;
        pixels.insert(pixels.end(), row, row + w * 3);
    }
    return pixels;
}

// The bake from vertex arrays against the former immediate-mode bake of the
// same scene, byte for byte, at every thread count of the gathering.
TEST_F(UVRendererTest, VertexArraysBakeTheSameBytesAsImmediateMode) {
    const MixedScene scene = BuildMixedScene();
    for (const int32_t target : {kModelUVTarget, static_cast<int32_t>(scene.tiledLayer)}) {
        for (const BitArray* hidden : {static_cast<const BitArray*>(nullptr), &scene.extraHidden}) {
            const std::vector<uint8_t> reference = BakePixels(301, 257, target, BakePath::kImmediate, hidden);
            for (uint32_t threads : {1u, 3u, 0u}) {
                SetWorkerThreadCount(threads);
                EXPECT_TRUE(BakePixels(301, 257, target, BakePath::kOneContext, hidden) == reference)
                    << "target " << target << ", " << threads << " threads"
                    << (hidden ? ", extra hidden" : "");
            }
        }
    }
    SetWorkerThreadCount(0);
}

// Tiles drawn on worker contexts against the bake on the one offscreen
// context: the same bytes at 1, 2 and all threads, with the wrap-around
// copies of a target that tiles, extra hidden faces and padding grown
// across tile edges, and for outputs of one row or one column of tiles.
TEST_F(UVRendererTest, TilesBakeTheSameBytesAsOneContextAtEveryThreadCount) {
    const MixedScene scene = BuildMixedScene();
    struct Case {
        uint32_t w, h;
        int32_t target;
        const BitArray* hidden;
        uint32_t padding;
    };
    const int32_t tiled = static_cast<int32_t>(scene.tiledLayer);
    const Case cases[] = {
        {2100, 1100, kModelUVTarget, nullptr, 0},
        {2100, 1100, tiled, &scene.extraHidden, 0},
        {2100, 1100, kModelUVTarget, &scene.extraHidden, 4},
        {16384, 1, kModelUVTarget, nullptr, 0},
        {3, 1500, tiled, nullptr, 2},
        {1, 1, kModelUVTarget, nullptr, 1},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> reference =
            BakePixels(c.w, c.h, c.target, BakePath::kOneContext, c.hidden, c.padding);
        for (uint32_t threads : {1u, 2u, 0u}) {
            SetWorkerThreadCount(threads);
            EXPECT_TRUE(BakePixels(c.w, c.h, c.target, BakePath::kTiles, c.hidden, c.padding) == reference)
                << c.w << " x " << c.h << ", target " << c.target << ", padding " << c.padding << ", "
                << threads << " threads";
        }
    }
    SetWorkerThreadCount(0);
    EXPECT_GT(OffscreenWorker::NumWorkers(), 0u);
}

// A model without faces bakes the background, and a model whose faces all
// lie in one tile leaves the other tiles at the background.
TEST_F(UVRendererTest, TilesOfAnEmptyModelAndOfAModelInOneTile) {
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh({}, {})),
                              rendertest::MakeUVs({}, {}));
    const std::vector<uint8_t> empty = BakePixels(1030, 600, kModelUVTarget, BakePath::kTiles, nullptr, 3);
    ASSERT_EQ(empty.size(), 1030u * 600u * 3u);
    for (size_t i = 0; i < empty.size(); i += 3)
        ASSERT_TRUE(empty[i] == 38 && empty[i + 1] == 26 && empty[i + 2] == 13) << "pixel " << i / 3;

    std::vector<Point3f> verts;
    std::vector<Point2f> tverts;
    std::vector<TriFace> faces;
    for (uint32_t i = 0; i < 200; ++i) {
        const float x = 0.02f + 0.001f * static_cast<float>(i % 20),
                    y = 0.03f + 0.002f * static_cast<float>(i / 20);
        for (const auto& [ox, oy] : {std::pair{0.0f, 0.0f}, {0.2f, 0.05f}, {0.05f, 0.2f}}) {
            verts.emplace_back(x + ox, y + oy, 0.0f);
            tverts.emplace_back(x + ox, y + oy);
        }
        faces.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    }
    TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                              rendertest::MakeUVs(tverts, faces));
    AddLayer(rendertest::SolidImage(16, 16, {200, 10, 10}), "red", 0.5f);
    const std::vector<uint8_t> one = BakePixels(2048, 1024, kModelUVTarget, BakePath::kOneContext, nullptr);
    const std::vector<uint8_t> tiles = BakePixels(2048, 1024, kModelUVTarget, BakePath::kTiles, nullptr);
    EXPECT_TRUE(tiles == one);
    // The faces sit in the lowest, leftmost tile; a pixel of another tile
    // keeps the background.
    const size_t far = (static_cast<size_t>(700) * 2048 + 1500) * 3;
    EXPECT_EQ(tiles[far], 38);
    EXPECT_NE(tiles[(static_cast<size_t>(150) * 2048 + 150) * 3], 38);
}

TEST(BakeTiles, CoverTheOutputFromItsSizeAlone) {
    struct Case {
        uint32_t w, h;
        size_t count;
        BakeTile last;
    };
    const Case cases[] = {
        {1, 1, 1, {0, 0, 1, 1}},
        {1024, 1024, 1, {0, 0, 1024, 1024}},
        {1025, 1, 2, {1024, 0, 1, 1}},
        {16384, 1, 16, {15360, 0, 1024, 1}},
        {2100, 1500, 6, {2048, 1024, 52, 476}},
    };
    for (const Case& c : cases) {
        const std::vector<BakeTile> tiles = BakeTiles(c.w, c.h);
        ASSERT_EQ(tiles.size(), c.count) << c.w << " x " << c.h;
        const BakeTile& last = tiles.back();
        EXPECT_TRUE(last.x == c.last.x && last.y == c.last.y && last.width == c.last.width &&
                    last.height == c.last.height)
            << c.w << " x " << c.h;
        uint64_t area = 0;
        for (const BakeTile& t : tiles) {
            area += static_cast<uint64_t>(t.width) * t.height;
            EXPECT_EQ(t.x % kBakeTileSize, 0u);
            EXPECT_EQ(t.y % kBakeTileSize, 0u);
            EXPECT_LE(t.x + t.width, c.w);
            EXPECT_LE(t.y + t.height, c.h);
        }
        EXPECT_EQ(area, static_cast<uint64_t>(c.w) * c.h);
    }
}

// Faces against the tiles of a 2048 x 2048 output (2 x 2 tiles).
TEST(BakeTiles, FacesGoToEveryTileTheirBoxMeetsAndNoneWhenNotFinite) {
    const float nan = std::nanf("");
    const std::vector<Point3f> verts = {
        {0.1f, 0.1f, 0},   {0.2f, 0.1f, 0},   {0.1f, 0.2f, 0},     // 0: lower left only
        {0.45f, 0.1f, 0},  {0.55f, 0.1f, 0},  {0.45f, 0.2f, 0},    // 1: lower left and right
        {nan, 0.1f, 0},    {0.2f, 0.1f, 0},   {0.1f, 0.2f, 0},     // 2: NaN: none
        {-2.0f, -2.0f, 0}, {3.0f, -2.0f, 0},  {-2.0f, 3.0f, 0},    // 3: all four
        {1.5f, 0.1f, 0},   {1.6f, 0.1f, 0},   {1.5f, 0.2f, 0},     // 4: right of the square: none
        {0.7f, 0.7f, 0},   {0.8f, 0.7f, 0},   {0.7f, 1e30f, 0},    // 5: upper right
        {0.6f, 0.6f, 0},   {0.7f, 0.6f, 0},   {0.6f, 0.7f, 0},     // 6: upper right, not listed
        {0.2f, 0.499f, 0}, {0.3f, 0.499f, 0}, {0.2f, 0.4995f, 0},  // 7: a pixel below the edge: both
    };
    std::vector<TriFace> faces;
    for (uint32_t i = 0; i < 8; ++i) faces.push_back({{3 * i, 3 * i + 1, 3 * i + 2}});
    const std::unique_ptr<TriMesh> mesh(rendertest::MakeMesh(verts, faces));
    BitArray listed(8);
    listed.SetAll(1);
    listed.Set(6, 0);
    using Lists = std::vector<std::vector<uint32_t>>;
    EXPECT_EQ(FacesPerTile(*mesh, &listed, 2048, 2048, 0.0f, 0.0f),
              (Lists{{0, 1, 3, 7}, {1, 3}, {3, 7}, {3, 5}}));
    // Shifted one square right or left (the copies of a target that tiles in
    // U): the face covering everything stays, the one right of the square
    // comes into the lower tiles.
    EXPECT_EQ(FacesPerTile(*mesh, nullptr, 2048, 2048, 1.0f, 0.0f), (Lists{{3}, {3}, {3}, {3}}));
    EXPECT_EQ(FacesPerTile(*mesh, nullptr, 2048, 2048, -1.0f, 0.0f), (Lists{{3, 4}, {3, 4}, {3}, {3}}));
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
