// "Create Patchwork" on projects built in memory: which layers take part,
// which faces each layer contributes, chains, the dialog's checks, bad
// input, the offscreen round trip and failed writes.

#include "render/Patchwork.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>

#include "kernel/GeomObject.h"
#include "kernel/MessageFormat.h"
#include "plugin/PluginInterface.h"
#include "render/GlobalMap.h"
#include "render/PatchworkStrings.h"
#include "render/RenderFixtures.h"
#include "render/RenderStrings.h"

namespace {

using rendertest::Near;
using rendertest::RGB;

// Expected messages come from the same string resources the code under test shows, looked up by
// id, so most tests need no second copy of the wording.
String Text(uint16_t id) {
    String s;
    s.LoadResString(id);
    return s;
}

// The helpers build their scenes in the global project returned by TheProject(), so a test that
// loops over several cases has to clear it itself. Prompts are recorded in ui, which must be given
// one AnswerMessage for each message box a test expects, before the call that opens it.
class PatchworkTest : public rendertest::RenderTest {
  protected:
    // n x n squares over the unit square, two faces each, with the model's
    // own coordinates equal to the positions.
    static void UseGridModel(int n) {
        std::vector<Point3f> verts;
        std::vector<Point2f> tverts;
        // Both bounds are inclusive, giving (n + 1) x (n + 1) points stored row by row, so the
        // point at (x, y) has index y * (n + 1) + x. The face indices below rely on this order.
        for (int y = 0; y <= n; ++y)
            for (int x = 0; x <= n; ++x) {
                verts.emplace_back(static_cast<float>(x) / n, static_cast<float>(y) / n, 0.0f);
                tverts.emplace_back(static_cast<float>(x) / n, static_cast<float>(y) / n);
            }
        std::vector<TriFace> faces;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                // Corners run counter-clockwise from the lower left. With n = 4, the square at x =
                // 1, y = 2 has a = 11, b = 12, c = 17 and d = 16. Its two faces are numbered 2 *
                // (y * n + x) and the one after, so faces of one row are consecutive; tests that
                // assign face ranges depend on that.
                const uint32_t a = static_cast<uint32_t>(y * (n + 1) + x), b = a + 1,
                               c = a + static_cast<uint32_t>(n) + 2, d = a + static_cast<uint32_t>(n) + 1;
                faces.push_back({{a, b, c}});
                faces.push_back({{a, c, d}});
            }
        // Positions and texture coordinates are indexed by the same face list, which is what makes
        // the model's own coordinates equal its x and y on each face.
        TheProject().ReplaceModel(String(), 0, new TriObject(rendertest::MakeMesh(verts, faces)),
                                  rendertest::MakeUVs(tverts, faces));
    }
    // A planar layer mapping model (x, y) to texture (x / scale + du, y / scale).
    static uint32_t PlanarLayer(TextureImage* image, const char* name, float opacity = 1.0f, float du = 0.0f,
                                float scale = 1.0f) {
        const uint32_t layer = AddLayer(image, name, opacity);
        // The gizmo spans scale model units in x and y, with its lower left corner at (-du *
        // scale, 0). The shift is multiplied by scale because du is in texture units and the
        // translation in model units. With scale 1 and du 0.375 the gizmo covers x from -0.375 to
        // 0.625, so u reaches 1 at x = 0.625.
        Matrix3 m = ScaleMatrix(Point3f(0.5f * scale, 0.5f * scale, 1.0f));
        m.Translate(0.5f * scale - du * scale, 0.5f * scale, 0.0f);
        MakePlanar(layer, m);
        return layer;
    }
    // The seed changes the offsets of red and green and the constant blue, so layers can be told
    // apart. Seeds up to 3 keep each channel within a byte: the largest green is 179 + 75 = 254.
    static TextureImage* Gradient(int w, int h, int seed) {
        return rendertest::MakeImage(w, h, [=](int x, int y) {
            return RGB{x * 180 / w + seed * 20, y * 180 / h + seed * 25, seed * 60};
        });
    }
    // Looks the id up among the registered image formats by a piece of their file pattern, such as
    // *.png, and returns 0 when no pattern contains it.
    static uint32_t FormatFor(const char* ext) {
        PluginHost& host = PluginHost::Get();
        for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
            String pattern;
            host.GetImageFormat(i)->GetFilePattern(pattern);
            if (std::string(pattern.CStr()).find(ext) != std::string::npos)
                return host.GetImageFormat(i)->GetFormatID();
        }
        return 0;
    }
    PatchworkRequest Request(const std::string& file, uint32_t w = 256, uint32_t h = 256) const {
        PatchworkRequest r = DefaultPatchworkRequest();
        r.width = w;
        r.height = h;
        r.fileName = file.c_str();
        r.formatId = FormatFor("*.png");
        // These are the same two colours BakeModelUVs uses. They have to stay equal, or places
        // where the base colour shows through would differ between a bake of the layers and a bake
        // of the patchwork.
        const uint8_t base[3] = {40, 80, 120}, background[3] = {5, 6, 7};
        std::copy(base, base + 3, r.baseColor);
        std::copy(background, background + 3, r.backgroundColor);
        return r;
    }
    // The model's own layout baked in memory (w x h, bottom-up BGR).
    static std::vector<uint8_t> BakeModelUVs(uint32_t w, uint32_t h) {
        // The pixels are copied into the returned vector because the pixmap and its bits end with
        // this function. The renderer takes colours as fractions, hence the divisions by 255. The
        // size uses RowBytes, so row padding is part of the result and readers must step by whole
        // padded rows.
        GlobalMapPixmap pixmap;
        pixmap.Create(w, h, true);
        pixmap.renderer.baseColor = Point3f(40 / 255.0f, 80 / 255.0f, 120 / 255.0f);
        pixmap.renderer.backgroundColor = Point3f(5 / 255.0f, 6 / 255.0f, 7 / 255.0f);
        EXPECT_TRUE(pixmap.renderer.SetTarget(kModelUVTarget));
        pixmap.RenderInto(nullptr, 0);
        return std::vector<uint8_t>(pixmap.Bits(), pixmap.Bits() + GLPixmap::RowBytes(w) * h);
    }
    // Centroids of the model's faces in its own texture coordinates.
    static std::vector<Point2f> Centroids() {
        // A centroid lies well inside its face, away from the edges where neighbouring faces or
        // cells could blend into the sample. The list has one entry per face, in face order.
        const UVMesh* uvs = TheProject().modelUVs;
        std::vector<Point2f> out;
        for (uint32_t f = 0; f < uvs->numTFaces; ++f) {
            const TriFace& t = uvs->tFaces[f];
            const Point2f& a = uvs->tVerts[t.v[0]];
            const Point2f& b = uvs->tVerts[t.v[1]];
            const Point2f& c = uvs->tVerts[t.v[2]];
            out.emplace_back((a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3);
        }
        return out;
    }
    void ExpectOnlyError(uint16_t message) {
        // A failed ASSERT leaves only this helper, and the calling test goes on. It does keep the
        // lines below from reading a prompt that is not there.
        ASSERT_EQ(ui.Prompts().size(), 1u);
        EXPECT_EQ(ui.Prompts()[0].text, Text(message).CStr());
        EXPECT_EQ(ui.Prompts()[0].caption, "Patchwork");
        EXPECT_EQ(ui.Prompts()[0].flags, kDlgOK | kDlgIconStop);
    }
    rendertest::TempDir dir;
};

TEST_F(PatchworkTest, DialogChecksDimensionsThenTheFileName) {
    // The rows fix the order of the checks: width, then height, then file. In the fourth row both
    // the height and the file name are bad, and the height is the one reported. The last row shows
    // that blanks around a number are accepted and that 32 is a valid size.
    struct Case {
        const char *width, *height, *file;
        PatchworkField focus;
        uint16_t message;
    };
    const Case cases[] = {
        {"31", "64", "a.png", PatchworkField::kWidth, PatchworkStr::kInvalidSize},
        {"64", "0", "a.png", PatchworkField::kHeight, PatchworkStr::kInvalidSize},
        {"abc", "64", "a.png", PatchworkField::kWidth, PatchworkStr::kInvalidSize},
        {"64", "12.5", "", PatchworkField::kHeight, PatchworkStr::kInvalidSize},
        {"64", "64", "", PatchworkField::kFile, PatchworkStr::kNoFile},
        {" 32 ", "4096", "a.png", PatchworkField::kNone, 0},
    };
    const std::string invalid =
        "The output dimensions you have entered are invalid. You must enter a width and height greater than "
        "32.";
    for (const Case& c : cases) {
        ui.ClearPrompts();
        // An answer is supplied only for rows that must show a message.
        if (c.message != 0) ui.AnswerMessage(kDlgResultOK);
        uint32_t w = 0, h = 0;
        PatchworkField focus = PatchworkField::kNone;
        EXPECT_EQ(ValidatePatchworkDialog(c.width, c.height, c.file, w, h, focus), c.message == 0);
        EXPECT_EQ(focus, c.focus) << c.width << " x " << c.height;
        // This message is compared with the full sentence, number included, instead of the
        // resource text.
        if (c.message == PatchworkStr::kInvalidSize) {
            ASSERT_EQ(ui.Prompts().size(), 1u);
            EXPECT_EQ(ui.Prompts()[0].text, invalid);
        } else if (c.message != 0) {
            ExpectOnlyError(c.message);
        } else {
            EXPECT_EQ(w, 32u);
            EXPECT_EQ(h, 4096u);
        }
    }
    EXPECT_STREQ(
        Text(PatchworkStr::kTooLarge).CStr(),
        "The patchwork could not be generated because the specified output size is too large. Plesae "
        "reduce the output image size.");
}

TEST_F(PatchworkTest, FacesGoToTheLayersThatShowOnThem) {
    // A 4 x 4 grid: 32 faces; an opaque base layer under a varied top layer.
    struct Case {
        const char* name;
        std::function<void(uint32_t top)> setUp;
        float opacity, du;
        int topFaces;  // -1: the top layer takes no part
        // Where the top layer takes part, shared equals topFaces + baseFaces - 32, since each face
        // is shown by at least one layer. In the partly outside row the top layer has three
        // columns of 8 faces, 24 in total. The base gets the two columns that are not fully
        // covered, 16, and the column across u = 1 belongs to both: 24 + 16 - 32 = 8.
        int baseFaces, shared;
    };
    const Case cases[] = {
        {"opaque covers", {}, 1.0f, 0.0f, 32, 0, 0},
        {"half opacity shows the base", {}, 0.5f, 0.0f, 32, 32, 32},
        {"opacity 0 shows nowhere", {}, 0.0f, 0.0f, 0, 32, 0},
        // u = x + 0.375: columns 0, 1 inside, column 2 across u = 1, column 3 outside.
        {"partly outside", {}, 1.0f, 0.375f, 24, 16, 8},
        {"wholly outside", {}, 1.0f, 5.0f, 0, 32, 0},
        {"hidden", [](uint32_t top) { TheProject().SetLayerFlags(top, kLayerHidden, kLayerHidden); }, 1.0f,
         0.0f, -1, 32, 0},
        {"alpha from its image",
         [](uint32_t top) { TheProject().FindLayerInfo(top)->alphaSource = kAlphaFromImage; }, 1.0f, 0.0f, 32,
         32, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TheProject().Clear();
        UseGridModel(4);
        const uint32_t base = PlanarLayer(Gradient(32, 32, 1), "base");
        TextureImage* image = Gradient(32, 32, 2);
        // The image has an alpha channel in each case, but with alphaSource set to kAlphaNone the
        // layer still counts as covering. Only the last case switches the channel on, so setUp has
        // to run after that assignment.
        image->AddAlphaChannel(true);
        const uint32_t top = PlanarLayer(image, "top", c.opacity, c.du);
        TheProject().FindLayerInfo(top)->alphaSource = kAlphaNone;
        if (c.setUp) c.setUp(top);
        PatchworkJob job;
        BuildPatches(job);
        // A hidden layer gets no patch. A layer that is visible but shows on no face keeps its
        // patch and is marked excluded instead. Layers are examined from the top down, so the top
        // layer is patch 0 and the base is last.
        ASSERT_EQ(job.patches.size(), c.topFaces < 0 ? 1u : 2u);
        const Patch& basePatch = job.patches.back();
        EXPECT_EQ(basePatch.layer, base);
        EXPECT_EQ(static_cast<int>(basePatch.faces.NumberSet()), c.baseFaces);
        EXPECT_EQ(basePatch.excluded, c.baseFaces == 0 ? 1 : 0);
        if (c.topFaces >= 0) {
            EXPECT_EQ(job.patches[0].layer, top);
            EXPECT_EQ(static_cast<int>(job.patches[0].faces.NumberSet()), c.topFaces);
            EXPECT_EQ(job.patches[0].excluded, c.topFaces == 0 ? 1 : 0);
        }
        int shared = 0;
        for (uint8_t s : job.faceState) shared += (s & kPatchFaceShared) ? 1 : 0;
        EXPECT_EQ(shared, c.shared);
        EXPECT_TRUE(ui.Prompts().empty());
    }
}

TEST_F(PatchworkTest, TiledLayersShowTheTilingMessageOnceAndTakeNoPart) {
    UseGridModel(2);
    const uint32_t a = PlanarLayer(Gradient(16, 16, 1), "tiled u");
    const uint32_t b = PlanarLayer(Gradient(16, 16, 2), "tiled v");
    TheProject().SetLayerFlags(a, kLayerTileU, kLayerTileU);
    TheProject().SetLayerFlags(b, kLayerTileV, kLayerTileV);
    // With both other layers tiled and this one lacking an image, no layer is left to take part,
    // which leads to the second message.
    PlanarLayer(nullptr, "no image");
    const uint32_t layers = TheProject().NumLayers();

    // Two answers for two messages: one for the tiling notice, which appears once although two
    // layers are tiled, and one for the error that no layers remain.
    ui.AnswerMessage(kDlgResultOK);
    ui.AnswerMessage(kDlgResultOK);
    bool shown = false;
    EXPECT_FALSE(GeneratePatchwork(Request(dir.File("p.png")), nullptr, &shown));
    EXPECT_TRUE(shown);
    ASSERT_EQ(ui.Prompts().size(), 2u);
    EXPECT_EQ(ui.Prompts()[0].text, Text(PatchworkStr::kTiling).CStr());
    EXPECT_EQ(ui.Prompts()[0].caption, "Patchwork");
    EXPECT_EQ(ui.Prompts()[0].flags, kDlgOK | kDlgIconExclamation);
    EXPECT_EQ(ui.Prompts()[1].text, Text(PatchworkStr::kNoLayers).CStr());
    EXPECT_EQ(TheProject().NumLayers(), layers);
    EXPECT_FALSE(std::filesystem::exists(dir.File("p.png")));

    // A dialog that showed the message already does not show it again.
    ui.ClearPrompts();
    ui.AnswerMessage(kDlgResultOK);
    PatchworkRequest again = Request(dir.File("p.png"));
    // Marks the tiling notice as already shown, so the single answer above is meant for the
    // remaining error.
    again.tilingShown = true;
    EXPECT_FALSE(GeneratePatchwork(again));
    ExpectOnlyError(PatchworkStr::kNoLayers);
}

TEST_F(PatchworkTest, LayersOfOneOpaqueImageShareACell) {
    struct Case {
        const char* name;
        const char *first, *second;
        float secondOpacity;
        bool secondAlpha, overlap, chained;
    };
    // Only the first row may chain. Each of the others changes one condition: file name, opacity,
    // alpha channel, or faces common to both layers.
    const Case cases[] = {
        {"same file, other case", "/maps/Wood.png", "/maps/wood.PNG", 1.0f, false, false, true},
        {"other file", "/maps/wood.png", "/maps/oak.png", 1.0f, false, false, false},
        {"translucent", "/maps/wood.png", "/maps/wood.png", 0.5f, false, false, false},
        {"alpha channel", "/maps/wood.png", "/maps/wood.png", 1.0f, true, false, false},
        {"faces shared", "/maps/wood.png", "/maps/wood.png", 1.0f, false, true, false},
        {"never saved", "", "", 1.0f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TheProject().Clear();
        UseGridModel(2);  // 8 faces
        // The two images are separate objects with identical pixels, so sharing a cell is decided
        // by file name and not by object identity. The names in the first row differ only in case
        // and must still match.
        TextureImage* lowImage = Gradient(16, 16, 1);
        lowImage->fileName = c.first;
        TextureImage* highImage = Gradient(16, 16, 1);
        highImage->fileName = c.second;
        if (c.secondAlpha) highImage->AddAlphaChannel(true);
        const uint32_t low = PlanarLayer(lowImage, "low");
        // Overlapping: the high layer runs past u = 1 on faces 2 and 3, so it
        // shows there without covering them.
        const uint32_t high = PlanarLayer(highImage, "high", c.secondOpacity, c.overlap ? 0.375f : 0.0f);
        TheProject().FindLayerInfo(high)->alphaSource = kAlphaNone;
        // The high layer on faces 0-3 (the lower row), the low one on 4-7, or
        // on all when overlapping.
        BitArray highFaces(8), lowFaces(8);
        highFaces.SetRange(0, 4, 1);
        // The second argument is a count, not an end index. In the overlapping case the high layer
        // fully covers faces 0 and 1 but only partly 2 and 3, so the low layer still shows on 2 to
        // 7 and the two patches have faces 2 and 3 in common.
        lowFaces.SetRange(c.overlap ? 0 : 4, c.overlap ? 8 : 4, 1);
        TheProject().model->SetAffectedFaces(high, highFaces);
        TheProject().model->SetAffectedFaces(low, lowFaces);
        PatchworkJob job;
        BuildPatches(job);
        ASSERT_EQ(job.patches.size(), 2u);
        // The high layer was examined first; the low one is the later patch.
        const Patch& later = job.patches[1];
        // A chained patch is excluded from getting a cell of its own and points to its head, while
        // the head's next leads to it. An unchained patch is its own head, here index 1, and a
        // next of -1 ends the chain.
        EXPECT_EQ(later.excluded, c.chained ? 1 : 0);
        EXPECT_EQ(later.head, c.chained ? 0 : 1);
        EXPECT_EQ(job.patches[0].next, c.chained ? 1 : -1);
        // Measuring comes first because the layout works from the size classes and the cell count.
        MeasurePatches(job);
        job.width = job.height = 128;
        ASSERT_TRUE(LayoutPatches(job));
        EXPECT_EQ(job.NumHeads(), c.chained ? 1u : 2u);
        if (c.chained) {
            // The head's box covers the whole chain: the lower and the upper
            // half of the image.
            EXPECT_FLOAT_EQ(job.patches[0].minV, 0.0f);
            // The high layer uses v from 0 to 0.5 and the low one from 0.5 to 1. A box of the
            // head's faces alone would stop at 0.5 and leave the chained faces outside the cell.
            EXPECT_FLOAT_EQ(job.patches[0].maxV, 1.0f);
            EXPECT_EQ(later.left, job.patches[0].left);
            EXPECT_EQ(later.top, job.patches[0].top);
        }
    }
}

TEST_F(PatchworkTest, BadCoordinatesContributeNothingAndChangeNothing) {
    struct Case {
        const char* name;
        float u, v;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The offsets are added to a unit square of coordinates. NaN and infinity survive the + 1
    // below, so all four corners are affected; the last row gives u from 3 to 4 and v from -2 to
    // -1, finite but clear of the image.
    const Case cases[] = {{"NaN", nan, 0.5f}, {"infinite", 0.5f, inf}, {"outside", 3.0f, -2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TheProject().Clear();
        ui.ClearPrompts();
        UseSquareModel();
        const uint32_t layer = AddLayer(Gradient(16, 16, 1), "custom");
        const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}};
        TheProject().Layer(layer).gizmo->SetCustomUVs(
            rendertest::MakeUVs({{c.u, c.v}, {c.u + 1, c.v}, {c.u + 1, c.v + 1}, {c.u, c.v + 1}}, faces));
        ui.AnswerMessage(kDlgResultOK);
        EXPECT_FALSE(GeneratePatchwork(Request(dir.File("bad.png"))));
        ExpectOnlyError(PatchworkStr::kNoLayers);
        EXPECT_EQ(TheProject().NumLayers(), 1u);
        EXPECT_FALSE(std::filesystem::exists(dir.File("bad.png")));
    }
}

TEST_F(PatchworkTest, DegenerateFacesLandOnTheirCellsCentreLine) {
    // A model of a zero-area face (three points on a line) and a face whose
    // layer coordinates have no width (all at u = 0.25).
    const std::vector<TriFace> faces = {{{0, 1, 2}}, {{3, 4, 5}}};
    TriMesh* mesh = rendertest::MakeMesh(
        {{0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0, 0.5f, 0}, {1, 0.5f, 0}, {1, 1, 0}}, faces);
    // The model gets no texture coordinates of its own, so the coordinates checked below can come
    // only from the layer.
    TheProject().ReplaceModel(String(), 0, new TriObject(mesh), nullptr);
    const uint32_t layer = AddLayer(Gradient(16, 16, 1), "thin");
    TheProject().Layer(layer).gizmo->SetCustomUVs(rendertest::MakeUVs(
        {{0.25f, 0.1f}, {0.25f, 0.5f}, {0.25f, 0.9f}, {0.25f, 0.2f}, {0.25f, 0.4f}, {0.25f, 0.3f}}, faces));
    PatchworkJob job;
    BuildPatches(job);
    ASSERT_EQ(job.NumHeads(), 1u);
    EXPECT_EQ(job.patches[0].faces.NumberSet(), 2u);
    EXPECT_EQ(MeasurePatches(job), 1u);
    job.width = job.height = 64;
    ASSERT_TRUE(LayoutPatches(job));
    BuildPatchworkUVs(job);
    const Rect& cell = job.patches[0].cell;
    for (uint32_t i = 0; i < job.newUVs->numTVerts; ++i) {
        const Point2f& p = job.newUVs->tVerts[i];
        // A patch without any u extent cannot be stretched across its cell, as that would divide
        // by zero. Its points go to the middle of the cell's width instead.
        EXPECT_FLOAT_EQ(p.x, 0.5f * (cell.minX + cell.maxX));
        EXPECT_GE(p.y, cell.minY);
        EXPECT_LE(p.y, cell.maxY);
    }
    // The v span 0.1..0.9 fills the cell's height.
    EXPECT_FLOAT_EQ(job.newUVs->tVerts[0].y, cell.minY);
    EXPECT_FLOAT_EQ(job.newUVs->tVerts[2].y, cell.maxY);
}

TEST_F(PatchworkTest, TheNewLayerShowsWhatTheLayersShowed) {
    UseGridModel(6);
    PlanarLayer(Gradient(64, 64, 1), "base");
    // Here u runs from 0.2 to about 0.87 and v from 0 to about 0.67, so this layer lies over the
    // whole model at half strength.
    PlanarLayer(Gradient(64, 32, 2), "half", 0.5f, 0.2f, 1.5f);
    TextureImage* masked = rendertest::MakeImage(
        32, 32,
        [](int x, int y) {
            return RGB{250 - 4 * x, 30 + 3 * y, 90};
        },
        [](int x, int) { return 8 * x; });
    // With u = x / 2 - 0.3 this layer starts at x = 0.6. It crosses the column from 0.5 to 0.67
    // and fully covers the two to its right, so the patchwork must reproduce a partly outside,
    // alpha-blended layer too.
    const uint32_t top = PlanarLayer(masked, "masked", 1.0f, -0.3f, 2.0f);
    // Confirms that the image's alpha is in use; without it the test would pass without blending
    // through a mask.
    ASSERT_EQ(TheProject().FindLayerInfo(top)->alphaSource, kAlphaFromImage);

    // Each of the 6 x 6 squares is 32 pixels wide in the bake, which leaves a centroid about 7
    // pixels from its face's nearest edge.
    constexpr uint32_t kBake = 192;
    // This bake has to precede the generation, as it records the original layers blended together.
    const std::vector<uint8_t> before = BakeModelUVs(kBake, kBake);
    const uint32_t originals = TheProject().NumLayers();
    uint32_t created = 0;
    PatchworkRequest request = Request(dir.File("atlas.png"), 512, 512);
    request.layerName = "Atlas";
    ASSERT_TRUE(GeneratePatchwork(request, &created));
    EXPECT_TRUE(ui.Prompts().empty());
    Project& p = TheProject();
    ASSERT_EQ(p.NumLayers(), originals + 1);
    EXPECT_STREQ(p.FindLayerInfo(created)->name.CStr(), "Atlas");
    ASSERT_NE(p.Layer(created).texture, nullptr);
    EXPECT_STREQ(p.Layer(created).texture->fileName.CStr(), dir.File("atlas.png").c_str());
    EXPECT_EQ(p.Layer(created).gizmo->type, CustomUV);
    EXPECT_EQ(p.modified, 1);
    BitArray affected;
    p.GetLayerFaces(created, affected, 0);
    // 6 x 6 squares of two faces each: the new layer is assigned to the whole model.
    EXPECT_EQ(affected.NumberSet(), 72u);

    // Only the new layer: every face's centroid keeps its colour, within 6
    // levels: the atlas resamples the layers once more (linear filtering of
    // its own texels), which moves a gradient of a few levels per texel.
    for (uint32_t i = 0; i < p.NumLayers(); ++i)
        if (i != created) p.SetLayerFlags(i, kLayerHidden, kLayerHidden);
    const std::vector<uint8_t> after = BakeModelUVs(kBake, kBake);
    int checked = 0;
    for (const Point2f& c : Centroids()) {
        // The first face's centroid, (0.111, 0.056), gives pixel (21, 10). The bake is stored
        // bottom-up, so y grows with v and needs no flipping.
        const int x = static_cast<int>(c.x * kBake), y = static_cast<int>(c.y * kBake);
        EXPECT_TRUE(Near(rendertest::PixelAt(after.data(), kBake, x, y),
                         rendertest::PixelAt(before.data(), kBake, x, y), 6))
            << "centroid (" << c.x << ", " << c.y << ")";
        ++checked;
    }
    // Guards against the loop passing because it had no centroids to compare.
    EXPECT_EQ(checked, 72);
}

TEST_F(PatchworkTest, CollapseLeavesOnlyTheNewLayer) {
    UseGridModel(2);
    PlanarLayer(Gradient(32, 32, 1), "a");
    PlanarLayer(Gradient(32, 32, 3), "b", 0.5f);
    const std::vector<uint8_t> before = BakeModelUVs(64, 64);
    PatchworkRequest request = Request(dir.File("collapsed.png"), 128, 128);
    request.collapse = true;
    // Starts at a value that cannot be the right answer, so the 0 expected below must have been
    // written by the call.
    uint32_t created = 7;
    ASSERT_TRUE(GeneratePatchwork(request, &created));
    ASSERT_EQ(TheProject().NumLayers(), 1u);
    // The reported index is the one valid after the original layers are gone, not the position the
    // new layer had beside them.
    EXPECT_EQ(created, 0u);
    // The half opacity of the second layer is already blended into the image, so the new layer
    // itself has to be fully opaque.
    EXPECT_EQ(TheProject().FindLayerInfo(0)->opacity, 1.0f);
    const std::vector<uint8_t> after = BakeModelUVs(64, 64);
    for (const Point2f& c : Centroids())
        EXPECT_TRUE(Near(
            rendertest::PixelAt(after.data(), 64, static_cast<int>(c.x * 64), static_cast<int>(c.y * 64)),
            rendertest::PixelAt(before.data(), 64, static_cast<int>(c.x * 64), static_cast<int>(c.y * 64)),
            6));
}

TEST_F(PatchworkTest, AFailedWriteChangesNothing) {
    UseGridModel(2);
    PlanarLayer(Gradient(32, 32, 1), "a");
    std::filesystem::create_directories(dir.File("locked"));
    std::ofstream(dir.File("plain-file")) << "x";
    std::filesystem::create_directories(dir.File("taken.png"));
    // Three ways for the write to fail: the folder does not exist, a plain file stands where a
    // folder is needed, and the target name is taken by a folder.
    std::vector<std::string> targets = {dir.File("missing/p.png"), dir.File("plain-file/p.png"),
                                        dir.File("taken.png")};
    // A read-only folder stops every user but the superuser.
    if (geteuid() != 0) {
        std::filesystem::permissions(dir.File("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        targets.push_back(dir.File("locked/p.png"));
    }
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        ui.ClearPrompts();
        ui.AnswerMessage(kDlgResultOK);
        const uint32_t layers = TheProject().NumLayers();
        // Building the scene may already have marked the project as modified, so the flag is
        // cleared to make the check after the call meaningful.
        TheProject().modified = 0;
        EXPECT_FALSE(GeneratePatchwork(Request(target, 64, 64)));
        EXPECT_EQ(TheProject().NumLayers(), layers);
        EXPECT_EQ(TheProject().modified, 0);
        EXPECT_EQ(ui.Prompts().size(), 1u);  // the write's own report
    }
    // The folder that held the target's name is still there and nothing was written into it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.File("taken.png")));
}

TEST_F(PatchworkTest, TooLargeAnOutputIsReportedWithItsOwnText) {
    UseGridModel(2);
    PlanarLayer(Gradient(32, 32, 1), "a");
    ui.AnswerMessage(kDlgResultOK);
    // Only the width is extreme. At 120,000 bytes a row, 64 rows need under 8 MB, so the refusal
    // is about the dimension and not about memory. The test relies on the renderer's limit being
    // below 40000.
    EXPECT_FALSE(GeneratePatchwork(Request(dir.File("big.png"), 40000, 64)));
    ExpectOnlyError(PatchworkStr::kTooLarge);
    EXPECT_EQ(TheProject().NumLayers(), 1u);
}

}  // namespace
