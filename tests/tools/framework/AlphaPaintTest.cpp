// Alpha painting: the brush and dab arithmetic against a plain per-pixel
// version written here from the formulas, the spaced walk and its clipping,
// the paintbrush and eraser tools in texture and model viewports, their
// undo record, and the live update of the model windows.

#include <GL/gl.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ToolFixtures.h"
#include "project/LayerInfo.h"
#include "project/TextureBudget.h"
#include "render/DisplayList.h"
#include "render/LayerTextures.h"
#include "render/ModelViewport.h"
#include "render/OffscreenGL.h"
#include "tools/AlphaPaintUndo.h"
#include "tools/AlphaStroke.h"
#include "tools/PaintTools.h"
#include "tools/TextureViewport.h"

namespace {

using namespace tooltest;

// --- The plain version ---------------------------------------------------

// One pixel at a time, straight from the formulas; alpha rows from the top.
struct PlainStroke {
    int W = 0, H = 0;
    std::vector<int> alpha, start, cover;
    int w = 0, h = 0;
    std::vector<int> weight;  // w x h
    int L = 0, O = 0;
    bool spacingOn = true;
    float S = 0.0f;
    bool have = false;
    int lx = 0, ly = 0;
    float trav = 0.0f;
    std::vector<Point2i> dabs;

    static int Side(int size) {
        int s = static_cast<int>(std::floor(size * 1.5513027365520746 + 0.5));
        return s % 2 == 0 ? s + 1 : s;
    }
    PlainStroke(int width, int height, const std::vector<int>& a, int size, float level, float opacity,
                bool doSpacing, float spacing)
        : W(width), H(height), alpha(a), start(a), cover(a.size(), 0) {
        w = h = Side(size);
        const double f = size <= 1 ? 1.1882022115191693 : size == 2 ? 0.7834429846942366 : 0.6590102289822608;
        const double sigma = f * size * 0.5;
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const double dx = (i - w / 2) / sigma, dy = (j - h / 2) / sigma;
                weight.push_back(static_cast<int>(std::floor(255 * std::exp(-(dx * dx + dy * dy)) + 0.5)));
            }
        L = static_cast<int>(std::floor(level * 256.0 + 0.5));
        O = static_cast<int>(std::floor(opacity * 256.0 + 0.5));
        spacingOn = doSpacing;
        S = static_cast<float>(static_cast<double>(spacing) * size);
    }
    void Dab(int x, int y) {
        dabs.push_back(Point2i(x, y));
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const int X = x - (w - 1) / 2 + i, Y = y - (h - 1) / 2 + j;
                if (X < 0 || Y < 0 || X >= W || Y >= H) continue;
                const int m = weight[j * w + i];
                int& c = cover[Y * W + X];
                c = 255 - ((256 - c) * (255 - m) >> 8);
                const int k = (c * O) >> 8;
                alpha[Y * W + X] = (k * L + (256 - k) * start[Y * W + X]) >> 8;
            }
        lx = x;
        ly = y;
        trav = 0.0f;
        have = true;
    }
    static float Dist(int dx, int dy) {
        return static_cast<float>(std::sqrt(double(dx) * dx + double(dy) * dy));
    }
    void Segment(int x, int y) {
        if (!have || !spacingOn) {
            if (!have || x != lx || y != ly) Dab(x, y);
            return;
        }
        const int sx = lx, sy = ly, dx = x - sx, dy = y - sy;
        const int n = std::max(std::abs(dx), std::abs(dy));
        for (int i = 1; i <= n; ++i) {
            int qx, qy;
            if (std::abs(dx) >= std::abs(dy)) {
                qx = sx + (dx < 0 ? -i : i);
                qy = sy + static_cast<int>(std::floor(double(dy) * i / n + 0.5));
            } else {
                qy = sy + (dy < 0 ? -i : i);
                qx = sx + static_cast<int>(std::floor(double(dx) * i / n + 0.5));
            }
            if (Dist(qx - lx, qy - ly) + trav >= S) Dab(qx, qy);
        }
        trav += Dist(x - lx, y - ly);
        lx = x;
        ly = y;
    }
};

// A raster in the images' layout (bottom-up, rows padded) from alpha rows
// from the top, and back.
struct Raster {
    int W, H;
    size_t row;
    std::vector<uint8_t> bytes;
    Raster(int w, int h, const std::vector<int>& topDown)
        : W(w), H(h), row((static_cast<size_t>(w) + 3) & ~size_t{3}), bytes(row * h, 0xCD) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                bytes[row * (h - 1 - y) + x] = static_cast<uint8_t>(topDown[y * w + x]);
    }
    AlphaPixels Pixels() { return AlphaPixels{bytes.data(), W, H, row}; }
    int At(int x, int y) const { return bytes[row * (H - 1 - y) + x]; }
    std::vector<int> TopDown() const {
        std::vector<int> out;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) out.push_back(At(x, y));
        return out;
    }
};

std::vector<int> RandomAlpha(int w, int h) {
    std::vector<int> a(static_cast<size_t>(w) * h);
    for (int& v : a) v = std::rand() % 256;
    return a;
}

// --- Brush and dabs --------------------------------------------------------

TEST(AlphaBrush, SidesWeightsAndSpacing) {
    struct Case {
        int32_t size;
        int32_t side;
    };
    // 16 x 1.5513 = 24.8 rounds to 25, already odd; 2 x 1.55 = 3.1 -> 3;
    // 99 x 1.5513 = 153.6 -> 154, made odd.
    const Case cases[] = {{0, 1}, {1, 3}, {2, 3}, {3, 5}, {16, 25}, {64, 99}, {99, 155}};
    for (const Case& c : cases) {
        const AlphaBrush b = MakeAlphaBrush(c.size, c.size, 0.25f, true);
        EXPECT_EQ(b.width, c.side) << c.size;
        EXPECT_EQ(b.height, c.side) << c.size;
        EXPECT_EQ(b.rowBytes % 4, 0u);
        EXPECT_EQ(b.Weight(b.width / 2, b.height / 2), 255) << c.size;
    }
    // The Gaussian falls to about 1/255 at the rim: the middle of a side of
    // the 16-pixel brush weighs 1 (255 e^-5.18 = 1.4), a corner 0.
    const AlphaBrush b16 = MakeAlphaBrush(16, 16, 0.25f, true);
    EXPECT_EQ(b16.Weight(0, 12), 1);
    EXPECT_EQ(b16.Weight(0, 0), 0);
    EXPECT_FLOAT_EQ(b16.spacingDistance, 4.0f);
    // Unequal sizes: the spacing follows the smaller one.
    const AlphaBrush wide = MakeAlphaBrush(20, 8, 0.5f, false);
    EXPECT_EQ(wide.width, 31);
    EXPECT_EQ(wide.height, 13);
    EXPECT_FLOAT_EQ(wide.spacingDistance, 4.0f);
    EXPECT_FALSE(wide.spacing);
}

// Random strokes on random alphas: equal bytes and the same dabs as the
// plain version, including strokes that leave and re-enter the image, with
// each way of computing dabs. Small images and brushes give rows shorter
// than a vector, the wide ones rows of several vectors and a remainder.
TEST(AlphaStrokeTest, RandomStrokesMatchThePlainVersion) {
    const DabKernel chosen = SelectedDabKernel();
    for (const DabKernel kernel : {DabKernel::kScalar, DabKernel::kSse2, DabKernel::kAvx2}) {
        if (!SelectDabKernel(kernel)) continue;
        std::srand(7);
        for (int round = 0; round < 80; ++round) {
            const bool wide = round >= 60;
            const int W = 1 + std::rand() % (wide ? 200 : 40), H = 1 + std::rand() % (wide ? 120 : 40);
            const int size = 1 + std::rand() % (wide ? 64 : 20);
            const float level = static_cast<float>(std::rand() % 101) / 100.0f;
            const float opacity = static_cast<float>(std::rand() % 101) / 100.0f;
            const bool doSpacing = std::rand() % 4 != 0;
            const float spacing = static_cast<float>(std::rand() % 80) / 100.0f;
            const std::vector<int> a = RandomAlpha(W, H);
            PlainStroke plain(W, H, a, size, level, opacity, doSpacing, spacing);
            Raster raster(W, H, a);
            AlphaStroke stroke;
            stroke.recordDabs = true;
            ASSERT_TRUE(stroke.Begin(raster.Pixels(), MakeAlphaBrush(size, size, spacing, doSpacing), level,
                                     opacity));
            const int points = 1 + std::rand() % 12;
            for (int i = 0; i < points; ++i) {
                const int x = std::rand() % (W + 60) - 30, y = std::rand() % (H + 60) - 30;
                plain.Segment(x, y);
                stroke.Segment(Point2i(x, y));
            }
            const std::string where =
                "kernel " + std::to_string(static_cast<int>(kernel)) + " round " + std::to_string(round);
            ASSERT_EQ(raster.TopDown(), plain.alpha) << where;
            ASSERT_EQ(stroke.dabs.size(), plain.dabs.size()) << where;
            for (size_t i = 0; i < plain.dabs.size(); ++i) ASSERT_EQ(stroke.dabs[i], plain.dabs[i]);
            // Padding bytes of the raster are never written.
            for (int y = 0; y < H; ++y)
                for (size_t x = W; x < raster.row; ++x)
                    ASSERT_EQ(raster.bytes[raster.row * y + x], 0xCD) << where;
        }
    }
    SelectDabKernel(chosen);
}

TEST(AlphaStrokeTest, SpacedDabsDoNotDependOnHowTheDragArrives) {
    struct Case {
        Point2i from, to;
    };
    // Along an axis and along a diagonal, a 16-pixel brush at spacing 0.25.
    const Case cases[] = {{{10, 10}, {50, 10}}, {{40, 40}, {40, 2}}, {{5, 5}, {35, 35}}};
    for (const Case& c : cases) {
        std::vector<int> blank(64 * 64, 0);
        Raster r1(64, 64, blank), r2(64, 64, blank);
        AlphaStroke smooth, jump;
        smooth.recordDabs = jump.recordDabs = true;
        ASSERT_TRUE(smooth.Begin(r1.Pixels(), MakeAlphaBrush(16, 16, 0.25f, true), 1.0f, 1.0f));
        ASSERT_TRUE(jump.Begin(r2.Pixels(), MakeAlphaBrush(16, 16, 0.25f, true), 1.0f, 1.0f));
        smooth.Segment(c.from);
        jump.Segment(c.from);
        const Point2i d = c.to - c.from;
        const int n = std::max(std::abs(d.x), std::abs(d.y));
        const Point2i unit((d.x > 0) - (d.x < 0), (d.y > 0) - (d.y < 0));
        for (int i = 1; i <= n; ++i) smooth.Segment(c.from + unit * i);
        jump.Segment(c.to);
        EXPECT_EQ(smooth.dabs, jump.dabs);
        EXPECT_EQ(r1.bytes, r2.bytes);
        if (unit.x == 0 || unit.y == 0) {
            // Every 4 pixels, from the first point on.
            ASSERT_EQ(jump.dabs.size(), static_cast<size_t>(n / 4 + 1));
            for (size_t i = 0; i < jump.dabs.size(); ++i)
                EXPECT_EQ(jump.dabs[i], c.from + unit * (4 * int(i)));
        }
    }
}

TEST(AlphaStrokeTest, RepeatedDabsNeverPaintBeyondTheOpacity) {
    struct Case {
        float level, opacity;
        int start, want;
    };
    // Two dabs on one spot at opacity 0.5 end half-way (not three quarters);
    // level 0 at full opacity clears; level 1 at full opacity fills.
    const Case cases[] = {
        {1.0f, 0.5f, 0, 127}, {1.0f, 0.5f, 200, 227}, {0.0f, 1.0f, 200, 0}, {1.0f, 1.0f, 9, 255}};
    for (const Case& c : cases) {
        Raster r(9, 9, std::vector<int>(81, c.start));
        AlphaStroke stroke;
        ASSERT_TRUE(stroke.Begin(r.Pixels(), MakeAlphaBrush(4, 4, 0.25f, true), c.level, c.opacity));
        stroke.Dab(Point2i(4, 4));
        stroke.Dab(Point2i(4, 4));
        stroke.Dab(Point2i(4, 4));
        EXPECT_EQ(r.At(4, 4), c.want) << c.level << " " << c.opacity << " from " << c.start;
    }
}

TEST(AlphaStrokeTest, EdgesOfTheImageAndOfTheOptions) {
    // A 99-pixel brush at each corner of a 1 x 1 alpha, a 1-pixel brush at
    // the corners of a 5 x 5 one, spacing 0 with spacing on: every step
    // dabs; no crash, and the rectangles stay inside the image.
    {
        Raster one(1, 1, {0});
        AlphaStroke s;
        ASSERT_TRUE(s.Begin(one.Pixels(), MakeAlphaBrush(99, 99, 0.25f, true), 1.0f, 1.0f));
        for (Point2i p : {Point2i(0, 0), Point2i(-77, -77), Point2i(77, 77), Point2i(0, 0)}) s.Segment(p);
        EXPECT_EQ(one.At(0, 0), 255);
        EXPECT_EQ(s.dirty.left, 0);
        EXPECT_EQ(s.dirty.right, 1);
    }
    {
        Raster r(5, 5, std::vector<int>(25, 0));
        AlphaStroke s;
        s.recordDabs = true;
        ASSERT_TRUE(s.Begin(r.Pixels(), MakeAlphaBrush(1, 1, 0.0f, true), 1.0f, 1.0f));
        s.Segment(Point2i(0, 0));
        s.Segment(Point2i(4, 0));
        s.Segment(Point2i(4, 4));
        EXPECT_EQ(s.dabs.size(), 9u);  // spacing 0: every pixel of the walk
        EXPECT_EQ(r.At(4, 4), 255);
        EXPECT_EQ(r.At(0, 4), 0);  // not on the path, beyond the 3 x 3 brush
    }
    // A position off the image paints nothing and leaves the dirty area empty.
    Raster r(8, 8, std::vector<int>(64, 50));
    AlphaStroke s;
    ASSERT_TRUE(s.Begin(r.Pixels(), MakeAlphaBrush(4, 4, 0.25f, true), 1.0f, 1.0f));
    EXPECT_TRUE(IsEmpty(s.Segment(Point2i(-20, 3))));
    EXPECT_TRUE(IsEmpty(s.dirty));
    EXPECT_EQ(r.bytes, Raster(8, 8, std::vector<int>(64, 50)).bytes);
    // Revert puts the start back exactly.
    s.Segment(Point2i(4, 4));
    EXPECT_NE(r.At(4, 4), 50);
    s.Revert();
    EXPECT_EQ(r.bytes, Raster(8, 8, std::vector<int>(64, 50)).bytes);
}

TEST(AlphaStrokeTest, FarPositionsAreClippedWithTheSameDabs) {
    // Beyond 2^24 is no position; up to it, a position is kept.
    EXPECT_FALSE(PaintPointFrom(1e6 * 4096.0, 0.0).valid);
    EXPECT_FALSE(PaintPointFrom(0.0, -16777217.0).valid);
    EXPECT_FALSE(PaintPointFrom(NAN, 0.0).valid);
    EXPECT_TRUE(PaintPointFrom(16777216.0, -16777216.0).valid);
    EXPECT_EQ(PaintPointFrom(-0.5, 2.99).p, Point2i(-1, 2));

    // Walks from far off the image into it and out again: the dabs that
    // touch the image are those of the plain, unclipped walk, for spacing
    // below and above one pixel.
    struct Case {
        int size;
        float spacing;
        Point2i far1, far2;
    };
    const Case cases[] = {{4, 0.1f, {-90001, 7}, {30, 200003}},
                          {4, 0.7f, {-90001, 7}, {30, 200003}},
                          {9, 0.33f, {50000, -70001}, {-3, 12}},
                          {2, 1.0f, {12, 99999}, {99999, 12}}};
    for (const Case& c : cases) {
        const std::vector<int> a(20 * 16, 128);
        PlainStroke plain(20, 16, a, c.size, 0.0f, 1.0f, true, c.spacing);
        Raster raster(20, 16, a);
        AlphaStroke stroke;
        stroke.recordDabs = true;
        ASSERT_TRUE(
            stroke.Begin(raster.Pixels(), MakeAlphaBrush(c.size, c.size, c.spacing, true), 0.0f, 1.0f));
        for (Point2i p : {Point2i(5, 5), c.far1, Point2i(10, 8), c.far2, Point2i(2, 2)}) {
            plain.Segment(p.x, p.y);
            stroke.Segment(p);
        }
        EXPECT_EQ(raster.TopDown(), plain.alpha);
        EXPECT_EQ(stroke.dabCount, plain.dabs.size());
        ASSERT_EQ(stroke.dabs.size(), plain.dabs.size());
        EXPECT_EQ(stroke.dabs, plain.dabs);
    }
    // The largest positions: no overflow; a spacing at most one pixel skips
    // the off-image part at once.
    Raster r(4, 4, std::vector<int>(16, 0));
    AlphaStroke s;
    ASSERT_TRUE(s.Begin(r.Pixels(), MakeAlphaBrush(3, 3, 0.25f, true), 1.0f, 1.0f));
    for (Point2i p :
         {Point2i(1, 1), Point2i(16777216, -16777216), Point2i(-16777216, 16777216), Point2i(2, 2)})
        s.Segment(p);
    EXPECT_EQ(r.At(2, 2), 255);
    EXPECT_GT(s.dabCount, uint64_t{33554432});
}

// --- The tools ---------------------------------------------------------------

// A texture viewport that keeps the rectangles of notification 10.
class RecordingTextureView : public TextureViewport {
  public:
    using TextureViewport::TextureViewport;
    bool Notify(uint32_t code, uintptr_t argument) override {
        if (code == kNotifyAlphaRect) rects.push_back(*reinterpret_cast<const PixelRect*>(argument));
        return TextureViewport::Notify(code, argument);
    }
    std::vector<PixelRect> rects;
};

class PaintToolTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        UseSquareModel();
        Preferences& prefs = ThePreferences();
        prefs.update3D = 0;
        prefs.brushSize[0] = prefs.brushSize[1] = 4;
    }
    AlphaPaintTool& Brush() {
        return *static_cast<AlphaPaintTool*>(TheToolManager().FindTool(kToolPaintbrush));
    }
    AlphaPaintTool& Eraser() { return *static_cast<AlphaPaintTool*>(TheToolManager().FindTool(kToolEraser)); }
    // A layer with a 32 x 32 texture whose own alpha is `fill`.
    uint32_t AlphaLayer(int fill) {
        const uint32_t l = AddLayer(rendertest::MakeImage(
                                        32, 32,
                                        [](int, int) {
                                            return rendertest::RGB{200, 10, 10};
                                        },
                                        [fill](int, int) { return fill; }),
                                    "painted");
        TheProject().Layer(l).texture->SetModified(false);
        return l;
    }
    std::vector<uint8_t> AlphaBytes(const TextureImage& image) {
        return std::vector<uint8_t>(
            image.alphaRaster, image.alphaRaster + TextureImage::AlphaRowBytes(image.width) * image.height);
    }
    static int AlphaAt(const TextureImage& image, int x, int y) {
        return image.alphaRaster[TextureImage::AlphaRowBytes(image.width) * (image.height - 1 - y) + x];
    }
    void Stroke(AlphaPaintTool& tool, Viewport& view, std::initializer_list<Point2i> points) {
        ASSERT_TRUE(tool.CanUse(&view));
        auto it = points.begin();
        tool.OnButtonDown(&view, *it, 0);
        Point2i last = *it;
        for (++it; it != points.end(); ++it) {
            tool.OnDrag(&view, *it, 0);
            last = *it;
        }
        tool.OnButtonUp(&view, last, 0);
    }
};

TEST_F(PaintToolTest, TheTwoToolsInTheTable) {
    struct Case {
        uint32_t id;
        const char* name;
        const char* description;
        uint16_t cursor;
    };
    const Case cases[] = {{kToolPaintbrush, "Paintbrush", "Paint alpha mask", 196},
                          {kToolEraser, "Eraser", "Erase alpha mask", 197}};
    TextureViewport texture(AlphaLayer(255));
    ModelViewport model;
    for (const Case& c : cases) {
        Tool& tool = *TheToolManager().FindTool(c.id);
        String s;
        tool.GetName(&texture, s);
        EXPECT_STREQ(s, c.name);
        tool.GetDescription(&texture, 0, s);
        EXPECT_STREQ(s, c.description);
        tool.OnHover(&texture, Point2i(1, 1), 0);
        EXPECT_EQ(LastToolCursor(), c.cursor);
        EXPECT_TRUE(tool.CanUse(&texture));
        EXPECT_FALSE(tool.CanUse(&model));  // no current layer
        model.SetCurrentLayer(texture.layerIndex, false);
        EXPECT_TRUE(tool.CanUse(&model));
        model.SetCurrentLayer(LayerObserver::kNoLayer, false);
    }
    // Becoming current shows the brush options bar.
    static int shown = 0;
    SetBrushOptionsBarHook([] { ++shown; });
    TheToolManager().SetCurrentTool(&Brush());
    TheToolManager().SetCurrentTool(&Eraser());
    EXPECT_EQ(shown, 2);
    SetBrushOptionsBarHook(nullptr);
}

TEST_F(PaintToolTest, TextureWindowStrokeIsOneUndoStepAndMarksTheImage) {
    const uint32_t layer = AlphaLayer(0);
    RecordingTextureView view(layer);
    view.Resize(64, 64);
    view.SetZoom(2, 1, nullptr);  // 2 : 1, window pixel (2x, 2y) is image pixel (x, y)
    ASSERT_TRUE(AddViewport(&view));
    TextureImage& image = *TheProject().Layer(layer).texture;
    const std::vector<uint8_t> before = AlphaBytes(image);
    Stroke(Brush(), view, {{10, 10}, {20, 10}, {30, 10}});
    // Dabs at image pixels 5, 7 (4-pixel brush, spacing 1 pixel) ... 15 on row 5.
    EXPECT_EQ(AlphaAt(image, 5, 5), 255);
    EXPECT_EQ(AlphaAt(image, 15, 5), 255);
    EXPECT_EQ(AlphaAt(image, 10, 20), 0);
    EXPECT_TRUE(image.IsModified());
    UndoManager& undo = TheUndoManager();
    ASSERT_EQ(undo.GroupCount(), 1u);
    EXPECT_STREQ(undo.GroupAt(0)->name, "Alpha Paint");
    ASSERT_EQ(undo.GroupAt(0)->actions.size(), 1u);
    // The rectangles of notification 10 cover the strokes' dabs.
    ASSERT_FALSE(view.rects.empty());
    PixelRect all;
    for (const PixelRect& r : view.rects) all = Union(all, r);
    EXPECT_EQ(all.left, 2);  // 5 - 3 (a 7-pixel brush)
    EXPECT_EQ(all.right, 19);
    EXPECT_EQ(all.top, 2);
    EXPECT_EQ(all.bottom, 9);
    const std::vector<uint8_t> after = AlphaBytes(image);
    undo.Undo();
    EXPECT_EQ(AlphaBytes(image), before);
    EXPECT_FALSE(image.IsModified());
    undo.Redo();
    EXPECT_EQ(AlphaBytes(image), after);
    EXPECT_TRUE(image.IsModified());
    RemoveViewport(&view);
}

TEST_F(PaintToolTest, EraserIgnoresLevelAndOpacityAndCancelRestoresExactly) {
    ThePreferences().brushIntensity = 0.8f;
    ThePreferences().brushOpacity = 0.3f;
    const uint32_t layer = AlphaLayer(255);
    TextureViewport view(layer);
    view.Resize(32, 32);
    TextureImage& image = *TheProject().Layer(layer).texture;
    Stroke(Eraser(), view, {{8, 8}});
    EXPECT_EQ(AlphaAt(image, 8, 8), 0);
    // The paintbrush uses them: 0.3 opacity towards 0.8 from 0.
    Stroke(Eraser(), view, {{20, 20}});
    Stroke(Brush(), view, {{20, 20}});
    EXPECT_EQ(AlphaAt(image, 20, 20), (76 * 205) >> 8);

    const std::vector<uint8_t> before = AlphaBytes(image);
    const uint32_t groups = TheUndoManager().GroupCount();
    Brush().OnButtonDown(&view, Point2i(3, 3), 0);
    Brush().OnDrag(&view, Point2i(25, 9), 0);
    EXPECT_NE(AlphaBytes(image), before);
    Brush().OnCancel(&view);
    EXPECT_EQ(AlphaBytes(image), before);
    EXPECT_EQ(TheUndoManager().GroupCount(), groups);
    EXPECT_FALSE(Brush().Painting());
}

TEST_F(PaintToolTest, PaintingALayerWithoutAlphaGivesItABlankOpaqueAlphaFile) {
    const uint32_t layer = AddLayer(rendertest::SolidImage(40, 20, {0, 0, 255}), "plain");
    TextureViewport view(layer);
    view.Resize(64, 64);
    ASSERT_EQ(TheProject().GetAlphaImage(layer), nullptr);
    Stroke(Eraser(), view, {{5, 5}});
    const LayerInfo* info = TheProject().FindLayerInfo(layer);
    ASSERT_EQ(info->alphaSource, uint32_t{kAlphaFile});
    const TextureImage& alpha = *info->alphaImage;
    EXPECT_EQ(alpha.width, 40);
    EXPECT_EQ(AlphaAt(alpha, 5, 5), 0);
    EXPECT_EQ(AlphaAt(alpha, 30, 15), 255);
    // The RGBA cache has the texture's display size.
    const LayerRecord& rec = TheProject().Layer(layer);
    ASSERT_NE(rec.renderBuffer, nullptr);
    EXPECT_EQ(rec.renderWidth, rec.texture->displayWidth);
    EXPECT_EQ(rec.renderHeight, rec.texture->displayHeight);
}

TEST_F(PaintToolTest, AnAlphaFileOfAnotherSizeIsPaintedWhereTheTextureShowsIt) {
    const uint32_t layer = AlphaLayer(255);
    LayerInfo* info = TheProject().FindLayerInfo(layer);
    TextureImage* small = new TextureImage;
    small->CreateBlank(8, 16, false, true, true);
    info->SetAlphaImage(small);
    info->alphaSource = kAlphaFile;
    TextureViewport view(layer);
    view.Resize(32, 32);
    Stroke(Eraser(), view, {{16, 8}});  // texture pixel (16, 8) of 32 x 32 -> (4, 4) of 8 x 16
    EXPECT_EQ(AlphaAt(*small, 4, 4), 0);
    EXPECT_EQ(AlphaAt(*small, 4, 12), 255);
    EXPECT_EQ(AlphaAt(*TheProject().Layer(layer).texture, 16, 8), 255);  // the texture's own alpha stays
}

TEST_F(PaintToolTest, ModelWindowStrokesFollowTheMappingAndPaintNothingOffTheImage) {
    const uint32_t layer = AlphaLayer(255);
    // The layer covers the lower-left quarter of the square with its image;
    // elsewhere the mapping leaves the image.
    Matrix3 quarter = ScaleMatrix(Point3f(0.25f, 0.25f, 1.0f));
    quarter.Translate(0.25f, 0.25f, 0.0f);
    MakePlanar(layer, quarter);
    ModelViewport view;
    view.Resize(200, 200);
    view.ViewAll(false);
    view.SetCurrentLayer(layer, false);
    TextureImage& image = *TheProject().Layer(layer).texture;
    // The pixel of model point (0.75, 0.75) maps to (1.5, 1.5): off the image.
    auto pixelOf = [&](float x, float y) {
        const Point3f c = view.camera.XformPt(Point3f(x, y, 0.0f));
        const double t = std::tan(view.fovOrHeight / 2 * 3.14159265358979 / 180);
        return Point2i(static_cast<int>((c.x / (-c.z * t * view.Aspect()) + 1) / 2 * 200),
                       static_cast<int>((1 - c.y / (-c.z * t)) / 2 * 200));
    };
    const std::vector<uint8_t> before = AlphaBytes(image);
    Stroke(Eraser(), view, {pixelOf(0.75f, 0.75f), pixelOf(0.8f, 0.7f)});
    EXPECT_EQ(AlphaBytes(image), before);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    // Model point (0.25, 0.25) maps to (0.5, 0.5): image pixel (16, 16).
    const PaintPoint p = AlphaPaintTool::MapToAlpha(&view, layer, pixelOf(0.25f, 0.25f));
    ASSERT_TRUE(p.valid);
    EXPECT_NEAR(p.p.x, 16, 1);
    EXPECT_NEAR(p.p.y, 16, 1);
    Stroke(Eraser(), view, {pixelOf(0.25f, 0.25f)});
    EXPECT_EQ(AlphaAt(image, p.p.x, p.p.y), 0);
    // A pixel off the model is no position.
    EXPECT_FALSE(AlphaPaintTool::MapToAlpha(&view, layer, Point2i(0, 0)).valid);
}

// The record keeps the image it painted: after the panel switches the
// layer's alpha source (which keeps the history), undo and redo leave every
// image alone; switching back brings the record back in step.
TEST_F(PaintToolTest, UndoAfterTheAlphaSourceChangedTouchesNoOtherImage) {
    const uint32_t layer = AlphaLayer(255);
    TextureViewport view(layer);
    view.Resize(32, 32);
    TextureImage& texture = *TheProject().Layer(layer).texture;
    const std::vector<uint8_t> unpainted = AlphaBytes(texture);
    Stroke(Eraser(), view, {{28, 28}, {31, 31}});
    const std::vector<uint8_t> painted = AlphaBytes(texture);
    ASSERT_NE(painted, unpainted);

    LayerInfo* info = TheProject().FindLayerInfo(layer);
    TextureImage* small = new TextureImage;  // smaller than the painted rectangle's reach
    small->CreateBlank(4, 4, false, true, true);
    small->SetModified(false);
    info->SetAlphaImage(small);
    info->alphaSource = kAlphaFile;
    const std::vector<uint8_t> smallBefore = AlphaBytes(*small);
    UndoManager& undo = TheUndoManager();
    undo.Undo();
    EXPECT_EQ(AlphaBytes(*small), smallBefore);
    EXPECT_FALSE(small->IsModified());
    EXPECT_EQ(AlphaBytes(texture), painted);
    undo.Redo();
    EXPECT_EQ(AlphaBytes(texture), painted);

    info->alphaSource = kAlphaFromImage;
    undo.Undo();
    EXPECT_EQ(AlphaBytes(texture), unpainted);
    undo.Redo();
    EXPECT_EQ(AlphaBytes(texture), painted);
    EXPECT_EQ(AlphaBytes(*small), smallBefore);
}

TEST_F(PaintToolTest, WithoutMemoryForTheRecordTheUserChooses) {
    struct Case {
        uint16_t answer;
        bool kept;
    };
    for (const Case& c : {Case{kDlgResultYes, true}, Case{kDlgResultNo, false}}) {
        const uint32_t layer = AlphaLayer(255);
        TextureViewport view(layer);
        view.Resize(32, 32);
        TextureImage& image = *TheProject().Layer(layer).texture;
        UndoManager& undo = TheUndoManager();
        // One earlier step, so that emptying the history shows.
        Stroke(Eraser(), view, {{2, 2}});
        image.SetModified(false);
        ASSERT_EQ(undo.GroupCount(), 1u);
        const std::vector<uint8_t> before = AlphaBytes(image);
        const uint32_t limit = undo.memoryLimit;
        undo.memoryLimit = 16;  // a record of the 7 x 7 dab's rectangle does not fit
        ui.AnswerMessage(c.answer);
        Stroke(Eraser(), view, {{20, 20}});
        undo.memoryLimit = limit;
        const ScriptedPrompt& prompt = ui.OnlyPrompt();
        EXPECT_EQ(prompt.text,
                  "There is not enough memory to undo this operation. Do you wish to continue anyway?");
        EXPECT_EQ(prompt.caption, "Out of Memory");
        EXPECT_EQ(prompt.flags, kDlgYesNo | kDlgIconExclamation);
        ui.ClearPrompts();
        if (c.kept) {
            EXPECT_EQ(AlphaAt(image, 20, 20), 0);
            EXPECT_TRUE(image.IsModified());
            EXPECT_EQ(undo.GroupCount(), 0u);
        } else {
            EXPECT_EQ(AlphaBytes(image), before);
            EXPECT_FALSE(image.IsModified());
            EXPECT_EQ(undo.GroupCount(), 1u);
        }
        EXPECT_FALSE(undo.IsRecording());
        TheProject().Clear();
        UseSquareModel();
    }
}

// --- Live update of the model windows ----------------------------------------

class PaintDrawTest : public PaintToolTest {
  protected:
    void SetUp() override {
        PaintToolTest::SetUp();
        ModelViewport::ForgetHomeCamera();
        surface.Create(64, 64);
        surface.MakeCurrent();
        glPushAttrib(GL_ALL_ATTRIB_BITS);
        ThePreferences().background = Point3f(0.0f, 0.0f, 0.2f);
        ThePreferences().model = Point3f(0.6f, 0.6f, 0.6f);
        ThePreferences().light = Point3f(1.0f, 1.0f, 1.0f);
        ThePreferences().update3D = 1;
    }
    void TearDown() override {
        TheProject().Clear();
        surface.MakeCurrent();
        FlushDeletedLists();
        glPopAttrib();
        surface.Release();
        PaintToolTest::TearDown();
    }
    std::vector<uint8_t> Frame(ModelViewport& view) {
        surface.MakeCurrent();
        view.Draw();
        std::vector<uint8_t> pixels(OffscreenGL::RowBytes(64) * 64);
        surface.ReadPixels(pixels.data());
        return pixels;
    }
    void Prepare(ModelViewport& view, uint32_t layer) {
        surface.MakeCurrent();
        view.InitGL();
        view.Resize(64, 64);
        view.ViewAll(false);
        view.SetCurrentLayer(layer, false);
        ASSERT_TRUE(AddViewport(&view));
    }
    OffscreenGL surface;
};

// A stroke in the model window changes the model's colour under it on every
// segment, from the texture object updated by rectangles; what it shows is
// what the display list shows once the stroke has ended.
TEST_F(PaintDrawTest, TheModelFollowsTheStrokeLive) {
    const uint32_t layer = AlphaLayer(255);
    MakePlanar(layer, IdentityPlanar());
    ModelViewport view;
    Prepare(view, layer);
    const std::vector<uint8_t> red = Frame(view);
    // (The diagonal y = x of the frame is the faces' shared edge, outlined.)
    auto at = [](const std::vector<uint8_t>& f, int x, int y) {
        return rendertest::PixelAt(f.data(), 64, x, y);
    };
    EXPECT_TRUE(rendertest::Near(at(red, 24, 31), {200, 10, 10}, 2));

    ThePreferences().brushSize[0] = ThePreferences().brushSize[1] = 8;
    Eraser().OnButtonDown(&view, Point2i(24, 32), 0);
    ASSERT_EQ(PaintTextureLayer(), layer);
    const std::vector<uint8_t> first = Frame(view);
    const uint64_t whole = PaintTextureBytesUploaded();
    const TextureImage& texture = *TheProject().Layer(layer).texture;
    // The texture object is specified once, at the display size.
    EXPECT_EQ(whole, uint64_t(texture.displayWidth) * texture.displayHeight * 4);
    // Under the dab the model colour shows (a neighbouring image pixel may
    // keep a little of the layer).
    EXPECT_TRUE(rendertest::Near(at(first, 24, 31), {153, 153, 153}, 8));
    EXPECT_TRUE(rendertest::Near(at(first, 38, 31), {200, 10, 10}, 2));
    Eraser().OnDrag(&view, Point2i(40, 32), 0);
    const std::vector<uint8_t> live = Frame(view);
    const uint64_t segment = PaintTextureBytesUploaded() - whole;
    EXPECT_GT(segment, 0u);
    EXPECT_LT(segment, whole / 4);  // only the segment's rectangle
    EXPECT_TRUE(rendertest::Near(at(live, 38, 31), {153, 153, 153}, 3));
    EXPECT_TRUE(rendertest::Near(at(live, 20, 50), {200, 10, 10}, 2));
    Eraser().OnButtonUp(&view, Point2i(40, 32), 0);
    EXPECT_EQ(PaintTextureLayer(), kNoRenderLayer);
    EXPECT_EQ(Frame(view), live);
    RemoveViewport(&view);
}

// After painting, the budget shrinks and grows the texture: the RGBA cache
// is made again at each new size and never read at another (the sanitizer
// build catches a read past its end).
TEST_F(PaintDrawTest, ABudgetChangeAfterPaintingResizesTheRGBACache) {
    const uint32_t layer = AlphaLayer(255);
    MakePlanar(layer, IdentityPlanar());
    ModelViewport view;
    Prepare(view, layer);
    const LayerRecord& rec = TheProject().Layer(layer);
    Frame(view);
    Eraser().OnButtonDown(&view, Point2i(32, 32), 0);
    Eraser().OnButtonUp(&view, Point2i(32, 32), 0);
    Frame(view);
    ASSERT_NE(rec.renderBuffer, nullptr);
    EXPECT_EQ(rec.renderWidth, 64);  // 32 pixels give the smallest GL size
    // Grow: a stale 64 x 64 cache read as 256 x 256 would overrun.
    TextureImage* big = rendertest::MakeImage(
        200, 200,
        [](int, int) {
            return rendertest::RGB{200, 10, 10};
        },
        [](int, int) { return 255; });
    TheProject().SetLayerTexture(layer, big);
    EXPECT_EQ(rec.renderBuffer, nullptr);
    TheProject().Layer(layer).renderBuffer = new uint8_t[64 * 64 * 4];  // as if a painted layer kept it
    TheProject().Layer(layer).renderWidth = TheProject().Layer(layer).renderHeight = 64;
    TheProject().Layer(layer).renderBits = kRenderBitMask;
    views.InvalidateLayerTexture(layer);
    Frame(view);
    EXPECT_EQ(big->displayWidth, 256);
    EXPECT_TRUE(rec.renderBuffer == nullptr || rec.renderWidth == 256);
    Eraser().OnButtonDown(&view, Point2i(32, 32), 0);
    Eraser().OnButtonUp(&view, Point2i(32, 32), 0);
    ASSERT_NE(rec.renderBuffer, nullptr);
    EXPECT_EQ(rec.renderWidth, 256);
    // Shrink under "Max Dimension" 64, then draw and paint again.
    ApplyTextureBudget(kBudgetMaxDimension, 64);
    EXPECT_EQ(big->displayWidth, 64);
    Frame(view);
    EXPECT_TRUE(rec.renderBuffer == nullptr || rec.renderWidth == 64);
    Eraser().OnButtonDown(&view, Point2i(30, 30), 0);
    Frame(view);
    Eraser().OnButtonUp(&view, Point2i(30, 30), 0);
    EXPECT_EQ(rec.renderWidth, 64);
    Frame(view);
    RemoveViewport(&view);
}

}  // namespace
