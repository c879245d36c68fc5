// "Generate Global Map": the dialog's checks, Multi-GMG names, and whole
// generations written through the image plug-in and read back.

#include "render/GlobalMap.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "kernel/HierObject.h"
#include "plugin/PluginInterface.h"
#include "project/TextureBudget.h"
#include "render/RenderFixtures.h"
#include "render/RenderStrings.h"

namespace {

using rendertest::Near;
using rendertest::RGB;

TEST(GlobalMapNames, MultiFilesKeepFolderAndExtension) {
    struct Case {
        const char* chosen;
        uint32_t number;
        const char* name;
    };
    // The number goes before the last dot of the file name and is padded to two digits, growing to
    // three at 100. A dot in a folder name does not count, and neither does one that starts the
    // file name, so "/maps/.png" gets its number at the end.
    const Case cases[] = {
        {"/maps/skin.bmp", 1, "/maps/skin01.bmp"},  {"/maps/skin.bmp", 2, "/maps/skin02.bmp"},
        {"/maps/skin.bmp", 12, "/maps/skin12.bmp"}, {"/maps/skin.bmp", 100, "/maps/skin100.bmp"},
        {"/maps.v2/skin", 3, "/maps.v2/skin03"},    {"skin.tar.png", 1, "skin.tar01.png"},
        {"/maps/.png", 1, "/maps/.png01"},
    };
    for (const Case& c : cases) EXPECT_STREQ(MultiGMGFileName(String(c.chosen), c.number).CStr(), c.name);
}

TEST(GlobalMapDialog, DimensionsAreWholeNumbersOfAtLeastOne) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t value;
    };
    // Blanks around the number are accepted, but signs, fractions and inner blanks are not.
    // 4294967295 is the largest value 32 bits hold; one more must be refused and not wrap round to
    // 0.
    const Case cases[] = {{"640", true, 640},      {"  12 ", true, 12}, {"\t1", true, 1},
                          {"0", false, 0},         {"", false, 0},      {"  ", false, 0},
                          {"-5", false, 0},        {"+5", false, 0},    {"12.5", false, 0},
                          {"1 2", false, 0},       {"abc", false, 0},   {"4294967295", true, 4294967295u},
                          {"4294967296", false, 0}};
    for (const Case& c : cases) {
        // The 7 is a marker: a refused text has to leave the caller's variable as it was, so 7
        // must still be there afterwards.
        uint32_t v = 7;
        EXPECT_EQ(ParseOutputDimension(c.text, v), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : 7u) << '"' << c.text << '"';
    }
}

TEST(GlobalMapDialog, ChecksRunInOrderAndNameTheField) {
    uint32_t w = 0, h = 0;
    struct Case {
        const char *width, *height;
        bool target;
        const char* file;
        GlobalMapField field;
        uint16_t message;
    };
    // Each row mends the fault the row before it reported and leaves the later ones in place,
    // which pins the order width, height, target, file. The first row has three faults at once,
    // yet only the width is named.
    const Case cases[] = {
        {"x", "10", false, "", GlobalMapField::kWidth, RenderStr::kInvalidDimensions},
        {"10", "0", false, "", GlobalMapField::kHeight, RenderStr::kInvalidDimensions},
        {"10", "10", false, "", GlobalMapField::kTarget, RenderStr::kNoTarget},
        {"10", "10", true, "", GlobalMapField::kFile, RenderStr::kNoFile},
        {"10", " 20", true, "a.png", GlobalMapField::kNone, 0},
    };
    for (const Case& c : cases) {
        const GlobalMapCheck check = CheckGlobalMapDialog(c.width, c.height, c.target, c.file, w, h);
        EXPECT_EQ(check.field, c.field) << c.width << " " << c.height;
        EXPECT_EQ(check.message, c.message);
    }
    // These are the values parsed from the last row, the one that passes; the 20 came from a text
    // with a leading blank.
    EXPECT_EQ(w, 10u);
    EXPECT_EQ(h, 20u);
}

class GlobalMapTest : public rendertest::RenderTest {
  protected:
    // The request for a bake of the square model's own coordinates.
    GlobalMapRequest Request(const std::string& file, uint32_t w = 32, uint32_t h = 32) const {
        // Fields not set below, such as padding, multi and collapse, keep whatever the default
        // request holds.
        GlobalMapRequest r = DefaultGlobalMapRequest();
        r.target = kModelUVTarget;
        r.width = w;
        r.height = h;
        // The three channels differ in both colours, so a mix-up of red and blue on the way to the
        // file would show in the pixel checks.
        const uint8_t base[3] = {40, 80, 120}, background[3] = {5, 6, 7};
        std::copy(base, base + 3, r.baseColor);
        std::copy(background, background + 3, r.backgroundColor);
        r.fileName = file.c_str();
        r.formatId = BmpFormat();
        return r;
    }
    // Looks the format up by its file pattern, so the tests depend on no fixed id. The first match
    // wins, and 0 comes back when no format lists bitmaps.
    static uint32_t BmpFormat() {
        PluginHost& host = PluginHost::Get();
        for (uint32_t i = 0; i < host.NumImageFormats(); ++i) {
            String pattern;
            host.GetImageFormat(i)->GetFilePattern(pattern);
            if (std::string(pattern.CStr()).find("*.bmp") != std::string::npos)
                return host.GetImageFormat(i)->GetFormatID();
        }
        return 0;
    }
    // The pixel at (u, v) of an image file.
    static RGB FilePixel(const std::string& file, float u, float v) {
        // The image and the pixel array taken from it below both belong to this function, and the
        // smart pointers free them on return.
        std::unique_ptr<Image> image(
            PluginHost::Get().ReadImageFile(String(file.c_str()), nullptr, nullptr, nullptr));
        const Point2i size = image->GetSize();
        std::unique_ptr<uint8_t[]> pixels(image->GetPixels(kImgColor, 0));
        // Positions are truncated to whole pixels: in a 48 x 32 image (0.5, 0.5) is pixel (24,
        // 16). Both u and v must stay below 1, as 1 would land just outside the image. A small v
        // means a row near the bottom of the map.
        return rendertest::PixelAt(pixels.get(), static_cast<uint32_t>(size.x), static_cast<int>(u * size.x),
                                   static_cast<int>(v * size.y));
    }
    // The only message shown, expected to be an error with that text.
    void ExpectError(uint16_t message) {
        // Stops here unless there is exactly one prompt, because the lines below index the first.
        // A fatal assertion leaves only this helper, and the calling test goes on.
        ASSERT_EQ(ui.Prompts().size(), 1u);
        String text, caption;
        text.LoadResString(message);
        caption.LoadResString(RenderStr::kGlobalMapCaption);
        EXPECT_EQ(ui.Prompts()[0].text, text.CStr());
        EXPECT_EQ(ui.Prompts()[0].caption, caption.CStr());
        EXPECT_EQ(ui.Prompts()[0].flags, kDlgOK | kDlgIconStop);
    }
    rendertest::TempDir dir;
};

TEST_F(GlobalMapTest, WritesTheBakeAndRemembersTheSettings) {
    UseSquareModel();
    AddLayer(rendertest::SolidImage(64, 64, {250, 250, 0}), "yellow", 0.5f);
    const std::string file = dir.File("map.bmp");
    std::vector<String> written;
    // Width and height differ so that swapping them would be noticed in the remembered settings.
    ASSERT_TRUE(GenerateGlobalMap(Request(file, 48, 32), &written));
    EXPECT_TRUE(ui.Prompts().empty());
    ASSERT_EQ(written.size(), 1u);
    EXPECT_STREQ(written[0].CStr(), file.c_str());
    // Half opacity becomes 127 of 255, not 127.5: (int)(0.5 * 256) = 128, and 255 * 128 >> 8 =
    // 127. Blending yellow over the base colour then gives about (145, 165, 60).
    const float a = 127 / 255.0f;
    EXPECT_TRUE(Near(FilePixel(file, 0.5f, 0.5f), {static_cast<int>(250 * a + 40 * (1 - a) + 0.5f),
                                                   static_cast<int>(250 * a + 80 * (1 - a) + 0.5f),
                                                   static_cast<int>(0 * a + 120 * (1 - a) + 0.5f)}));

    const GlobalMapSettings& remembered = TheGlobalMapSettings();
    EXPECT_EQ(remembered.width, 48u);
    EXPECT_EQ(remembered.height, 32u);
    // This flag decides where the next request gets its colours: from these settings once it is
    // set, otherwise from the preferences.
    EXPECT_EQ(remembered.colorsSet, 1);
    EXPECT_EQ(remembered.baseColor[2], 120);
    EXPECT_EQ(remembered.backgroundColor[0], 5);
    EXPECT_STREQ(remembered.outputFile.CStr(), file.c_str());
    EXPECT_EQ(remembered.imageFormat, BmpFormat());
    // The next dialog starts from them.
    const GlobalMapRequest next = DefaultGlobalMapRequest();
    EXPECT_EQ(next.width, 48u);
    EXPECT_EQ(next.baseColor[1], 80);
    // The target is deliberately checked as unset: the request baked the model's own coordinates,
    // but that choice is not carried over to the next dialog.
    EXPECT_EQ(next.target, kNoGlobalMapTarget);
}

TEST_F(GlobalMapTest, TargetsListTheModelsCoordinatesThenTheLayers) {
    EXPECT_TRUE(GlobalMapTargets().empty());
    UseSquareModel();
    const uint32_t a = AddLayer(rendertest::SolidImage(64, 64, {1, 2, 3}), "Skin");
    // A layer without an image is still offered as a target, since the list asks for coordinates
    // and not for a picture.
    const uint32_t b = AddLayer(nullptr, "Empty");
    const std::vector<GlobalMapTarget> targets = GlobalMapTargets();
    ASSERT_EQ(targets.size(), 3u);
    EXPECT_STREQ(targets[0].label.CStr(), "(model's UV coordinates)");
    EXPECT_EQ(targets[0].target, kModelUVTarget);
    EXPECT_STREQ(targets[1].label.CStr(), "Skin");
    EXPECT_EQ(targets[1].target, static_cast<int32_t>(a));
    EXPECT_EQ(targets[2].target, static_cast<int32_t>(b));
    // A model without coordinates of its own offers only the layers.
    const std::vector<TriFace> faces = {{{0, 1, 2}}};
    // The null last argument is the missing set of model coordinates. Replacing the model leaves
    // both layers in the project, so two entries remain.
    TheProject().ReplaceModel(
        String(), 0, new TriObject(rendertest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, faces)), nullptr);
    EXPECT_EQ(GlobalMapTargets().size(), 2u);
}

TEST_F(GlobalMapTest, UnrememberedColoursComeFromThePreferences) {
    ThePreferences().model = Point3f(1.0f, 0.5f, 0.0f);
    ThePreferences().background = Point3f(0.2f, 0.2f, 0.2f);
    const GlobalMapRequest r = DefaultGlobalMapRequest();
    EXPECT_EQ(r.baseColor[0], 255);
    EXPECT_EQ(r.baseColor[1], 127);  // 0.5 x 255 truncated
    EXPECT_EQ(r.backgroundColor[2], 51);
    EXPECT_EQ(r.width, 640u);
    EXPECT_EQ(r.height, 480u);
}

TEST_F(GlobalMapTest, FailuresAreReportedOnceAndChangeNothing) {
    UseSquareModel();
    const std::string file = dir.File("map.bmp");
    {
        // Queues the answer for the message box that the failing generation is about to show.
        ui.AnswerMessage(kDlgResultOK);
        EXPECT_FALSE(GenerateGlobalMap(Request(file, 20000, 16)));  // beyond the viewport limit
        ExpectError(RenderStr::kTooLarge);
        // Without this the second failure would find two prompts recorded, and ExpectError insists
        // on one.
        ui.ClearPrompts();
    }
    {
        ui.AnswerMessage(kDlgResultOK);
        GlobalMapRequest r = Request(file);
        r.target = 5;  // no such layer
        EXPECT_FALSE(GenerateGlobalMap(r));
        ExpectError(RenderStr::kNoCoordinates);
        ui.ClearPrompts();
    }
    EXPECT_FALSE(std::filesystem::exists(file));
    // Both requests carried colours of their own and the first a width of 20000, so unchanged
    // values show that settings are stored only by a generation that succeeds.
    EXPECT_EQ(TheGlobalMapSettings().colorsSet, 0);
    EXPECT_EQ(TheGlobalMapSettings().width, 640u);
}

TEST_F(GlobalMapTest, MultiWritesOneImagePerSubObjectWithFaces) {
    // Two sub-objects under a grouping root: face 0 and face 1 of the square.
    const std::vector<TriFace> faces = {{{0, 1, 2}}, {{0, 2, 3}}};
    HierObjNode* root = new HierObjNode();
    root->AddChild(new HierObjNode(String("lower"), 0, 1, 0, 3, 0, 0));
    HierObjNode* group = new HierObjNode();
    // This sub-object sits one level deeper than the first, so finding it takes a walk into nested
    // groups. The root and the group have no faces and must not use up a number or a file.
    group->AddChild(new HierObjNode(String("upper"), 1, 1, 0, 4, 0, 0));
    root->AddChild(group);
    TheProject().ReplaceModel(
        String(), 0,
        new HierObject(rendertest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, faces), root),
        rendertest::MakeUVs({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, faces));
    ASSERT_TRUE(MultiGMGAvailable());
    GlobalMapRequest r = Request(dir.File("skin.bmp"));
    r.multi = true;
    std::vector<String> written;
    ASSERT_TRUE(GenerateGlobalMap(r, &written));
    ASSERT_EQ(written.size(), 2u);
    // Files are numbered in tree order, so the nested sub-object gets 02.
    EXPECT_STREQ(written[1].CStr(), dir.File("skin02.bmp").c_str());
    const RGB base{40, 80, 120}, background{5, 6, 7};
    // skin01: only the lower right face; skin02: only the upper left one.
    EXPECT_TRUE(Near(FilePixel(dir.File("skin01.bmp"), 0.75f, 0.25f), base, 0));
    // The other sub-object's half must be pure background with no tolerance, which shows that its
    // face was left out of this image.
    EXPECT_TRUE(Near(FilePixel(dir.File("skin01.bmp"), 0.25f, 0.75f), background, 0));
    EXPECT_TRUE(Near(FilePixel(dir.File("skin02.bmp"), 0.75f, 0.25f), background, 0));
    EXPECT_TRUE(Near(FilePixel(dir.File("skin02.bmp"), 0.25f, 0.75f), base, 0));

    // A model that is not hierarchical offers no Multi-GMG: one file.
    UseSquareModel();
    // The request still has multi set, but the model now has no hierarchy, so the flag is ignored
    // and the chosen name is used without a number.
    EXPECT_FALSE(MultiGMGAvailable());
    ASSERT_TRUE(GenerateGlobalMap(r, &written));
    // The list held two names from the run before; a size of one means it is emptied and not
    // appended to.
    ASSERT_EQ(written.size(), 1u);
    EXPECT_STREQ(written[0].CStr(), dir.File("skin.bmp").c_str());
}

TEST_F(GlobalMapTest, PaddingGrowsIslandsIntoTheBackground) {
    // One face covering the lower right half; the upper left half is
    // background, and its pixels next to the diagonal take the island's colour.
    const std::vector<TriFace> faces = {{{0, 1, 2}}};
    TheProject().ReplaceModel(String(), 0,
                              new TriObject(rendertest::MakeMesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, faces)),
                              rendertest::MakeUVs({{0, 0}, {1, 0}, {1, 1}}, faces));
    GlobalMapRequest r = Request(dir.File("plain.bmp"));
    // The same request is baked twice with only file name and padding changed, so any difference
    // between the two images comes from the padding.
    ASSERT_TRUE(GenerateGlobalMap(r));
    r.fileName = dir.File("padded.bmp").c_str();
    r.padding = 3;
    ASSERT_TRUE(GenerateGlobalMap(r));
    const RGB base{40, 80, 120}, background{5, 6, 7};
    // Pixel (10, 12) is two pixels above the diagonal; (2, 29) far from it.
    EXPECT_TRUE(Near(FilePixel(dir.File("plain.bmp"), 10.5f / 32, 12.5f / 32), background, 0));
    EXPECT_TRUE(Near(FilePixel(dir.File("padded.bmp"), 10.5f / 32, 12.5f / 32), base, 0));
    // Growth may step diagonally, so a ring lowers y - x by at most 2. Pixel (10, 12) starts at 2
    // and is soon reached, while (2, 29) starts at 27 and three rings close no more than 6 of
    // that.
    EXPECT_TRUE(Near(FilePixel(dir.File("padded.bmp"), 2.5f / 32, 29.5f / 32), background, 0));
    // A pixel inside the island keeps its own colour; only uncovered pixels are filled.
    EXPECT_TRUE(Near(FilePixel(dir.File("padded.bmp"), 20.5f / 32, 5.5f / 32), base, 0));
}

TEST_F(GlobalMapTest, CollapseReplacesTheLayersByTheMap) {
    UseSquareModel();
    const uint32_t first = AddLayer(rendertest::SolidImage(64, 64, {255, 0, 0}), "red");
    // Blue at half opacity over opaque red bakes to about (128, 0, 127), with nothing left of the
    // base colour.
    AddLayer(rendertest::SolidImage(64, 64, {0, 0, 255}), "blue", 0.5f);
    GlobalMapRequest r = Request(dir.File("collapsed.bmp"));
    r.target = static_cast<int32_t>(first);
    r.collapse = true;
    ASSERT_TRUE(GenerateGlobalMap(r));
    Project& p = TheProject();
    ASSERT_EQ(p.NumLayers(), 1u);
    ASSERT_NE(p.Layer(0).texture, nullptr);
    EXPECT_STREQ(p.Layer(0).texture->fileName.CStr(), dir.File("collapsed.bmp").c_str());
    // The blend is already in the map's pixels, so the new layer has to be opaque; keeping an
    // opacity of 0.5 would fade the result a second time.
    EXPECT_EQ(p.FindLayerInfo(0)->opacity, 1.0f);
    EXPECT_EQ(p.modified, 1);
    EXPECT_TRUE(GlobalMapCollapseChecked());
    // A bake of the collapsed project shows what the two layers showed.
    GlobalMapRequest again = Request(dir.File("again.bmp"));
    ASSERT_TRUE(GenerateGlobalMap(again));
    // Compares the two files with each other, allowing 2 per channel for rounding in the second
    // pass through texture and blending.
    EXPECT_TRUE(Near(FilePixel(dir.File("again.bmp"), 0.5f, 0.5f),
                     FilePixel(dir.File("collapsed.bmp"), 0.5f, 0.5f), 2));
}

TEST_F(GlobalMapTest, TheOffscreenBudgetLastsOnlyWhileThePixmapLives) {
    UseSquareModel();
    const uint32_t layer = AddLayer(rendertest::SolidImage(300, 300, {1, 2, 3}), "big");
    ThePreferences().textureMemoryMode = 0;
    ThePreferences().maxDimension = 128;
    // With the limit of 128 applied, the 300 pixel image is shown at 128, the starting point for
    // the checks below.
    ApplyTextureBudget(kBudgetFromPreferences, 0);
    TextureImage& image = *TheProject().Layer(layer).texture;
    ASSERT_EQ(image.displayWidth, 128);
    {
        GlobalMapPixmap pixmap;
        pixmap.Create(16, 16, true);
        // The check on the display size needs this: with at least 512 allowed, the 300 pixel image
        // is held back by power-of-two rounding and not by the limit.
        EXPECT_GE(pixmap.MaxTextureSize(), 512);
        EXPECT_EQ(image.displayWidth, 256);  // the nearest power of two the offscreen context takes
    }
    // The pixmap went out of scope at the brace above, and its destruction alone must bring the
    // old budget back.
    EXPECT_EQ(image.displayWidth, 128);

    GlobalMapPixmap pixmap;
    // Zero and 1048576 are refused with the same code. Both attempts use one object, so a failed
    // Create must leave it invalid but still fit for another call.
    for (uint32_t size : {0u, 1u << 20}) {
        try {
            pixmap.Create(size, 16, false);
            ADD_FAILURE() << size << " was accepted";
        } catch (GLPixmap::GLPixmapErr code) {
            EXPECT_EQ(code, GLPixmap::kSizeTooLarge);
        }
        EXPECT_FALSE(pixmap.IsValid());
    }
}

}  // namespace
