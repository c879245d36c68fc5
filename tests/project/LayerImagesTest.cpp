// Images at the layer level: opening images into layers, alpha images,
// "Reload Textures", saving images back, and the display-copy budget.

#include <gtest/gtest.h>
#include <utime.h>

#include "ProjectFixtures.h"
#include "mapping/Gizmo.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

class LayerImagesTest : public ProjectTest {
  protected:
    // Writes the image into the test's temporary folder and returns its full path, so a test can
    // open the file and later write another one under the same name.
    String Image(const char* name, int32_t w, int32_t h, bool alpha) {
        prjtest::WriteImage(dir.File(name), w, h, alpha);
        return String(dir.File(name).c_str());
    }
    // Without a layer argument the image goes into a new layer. The result is the index of the
    // layer used, or kNoLayer when loading failed.
    uint32_t Open(const String& path, uint32_t layer = LayerObserver::kNoLayer) {
        return project().OpenImageIntoLayer(path, layer, false);
    }
    // The layer must exist, since the result of the lookup is dereferenced without a check.
    LayerInfo& Info(uint32_t layer) { return *project().FindLayerInfo(layer); }
    // Fetches the pointer anew on each call, which matters after a reload because the layer may
    // then hold another object.
    TextureImage* Texture(uint32_t layer) { return project().Layer(layer).texture; }
};

TEST_F(LayerImagesTest, OpeningAnImageWithAlphaSwitchesANoneLayerToFromImage) {
    const uint32_t a = Open(Image("a.prji", 8, 8, true));
    ASSERT_EQ(a, 0u);
    EXPECT_STREQ(Info(a).name.CStr(), "New Layer #1");
    // The braces turn the enumerator into a uint32_t, so both sides of the comparison have the
    // same type.
    EXPECT_EQ(Info(a).alphaSource, uint32_t{kAlphaFromImage});
    // A layer that already has an alpha file keeps it.
    const uint32_t b = AddNamedLayer("B");
    Info(b).alphaSource = kAlphaFile;
    EXPECT_EQ(Open(Image("b.prji", 8, 8, true), b), b);
    EXPECT_EQ(Info(b).alphaSource, uint32_t{kAlphaFile});
    // Without alpha nothing changes.
    const uint32_t c = Open(Image("c.prji", 8, 8, false));
    EXPECT_EQ(Info(c).alphaSource, uint32_t{kAlphaNone});
}

TEST_F(LayerImagesTest, AFailedOpenMakesNoLayer) {
    // The answer has to be queued before the call, because the failed load shows its message while
    // OpenImageIntoLayer is still running.
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_EQ(Open(String(dir.File("none.prji").c_str())), LayerObserver::kNoLayer);
    EXPECT_EQ(project().NumLayers(), 0u);
    EXPECT_EQ(ui.OnlyPrompt().caption, "Load Failed");
}

TEST_F(LayerImagesTest, TheBudgetSizesDisplayCopiesAndSeparateAlphaFollowsExactly) {
    const uint32_t a = Open(Image("a.prji", 100, 300, false));
    // The sides of the display copy are powers of two and are chosen separately: 100 grows to 128
    // while 300 shrinks to 256.
    EXPECT_EQ(Texture(a)->displayWidth, 128);
    EXPECT_EQ(Texture(a)->displayHeight, 256);
    project().LoadAlphaFile(a, Image("m.prji", 10, 10, false));
    Info(a).alphaSource = kAlphaFile;
    ThePreferences().maxDimension = 64;
    ApplyTextureBudget(kBudgetFromPreferences, 0);
    EXPECT_EQ(Texture(a)->displayWidth, 64);
    EXPECT_EQ(Info(a).alphaImage->displayWidth, 64);
    // The mask is only 10 by 10, yet its display copy is 64 by 64. It takes the size of the
    // texture's copy and not one worked out from its own size, so the two match texel for texel.
    EXPECT_EQ(Info(a).alphaImage->displayHeight, 64);
    ASSERT_NE(Info(a).alphaImage->displayAlpha, nullptr);
    EXPECT_EQ(views.Count("InvalidateLists 512 0"), 2u);
}

TEST_F(LayerImagesTest, NewAlphaImagesEmptyTheHistory) {
    const uint32_t a = Open(Image("a.prji", 6, 4, false));
    // Records one step first. With an empty history, the group count of 0 after NewAlphaFile would
    // prove nothing.
    TheUndoManager().Begin();
    project().Layer(a).gizmo->SetTransform(TransMatrix(Point3f(1, 0, 0)));
    TheUndoManager().End(String("Move Gizmo"));
    project().NewAlphaFile(a);
    EXPECT_EQ(TheUndoManager().GroupCount(), 0u);
    ASSERT_NE(Info(a).alphaImage, nullptr);
    // The new alpha image takes its width from the layer's texture, which is 6 by 4. It starts out
    // modified and without a file name, so it counts as unsaved from the beginning.
    EXPECT_EQ(Info(a).alphaImage->width, 6);
    EXPECT_TRUE(Info(a).alphaImage->IsModified());
    EXPECT_TRUE(Info(a).alphaImage->fileName.IsEmpty());
    EXPECT_EQ(Info(a).alphaSource, uint32_t{kAlphaFile});
    // This call puts the alpha channel into the texture itself, so the source moves from the
    // separate file to the image.
    project().NewAlphaFromImage(a);
    EXPECT_TRUE(Texture(a)->HasAlpha());
    EXPECT_EQ(Info(a).alphaSource, uint32_t{kAlphaFromImage});
}

TEST_F(LayerImagesTest, AnUnnamedAlphaImageIsAlwaysSavedThroughTheDialog) {
    const uint32_t a = Open(Image("a.prji", 4, 4, false));
    project().NewAlphaFile(a);
    const std::string target = dir.File("mask.prji");
    // SaveImage has no file name to write to and opens the save dialog. The chosen path then
    // becomes the image's own name, and the modified mark is cleared.
    ui.AnswerSave(target);
    EXPECT_TRUE(project().SaveImage(a, LayerImage::kAlpha, false));
    EXPECT_EQ(std::string(Info(a).alphaImage->fileName.CStr()), target);
    EXPECT_FALSE(Info(a).alphaImage->IsModified());
    EXPECT_EQ(Info(a).alphaImage->formatId, prjfmt::kImageFormatId);
    // Read back as alpha: fully opaque.
    TextureImage back;
    back.LoadFromFile(String(target.c_str()), true);
    EXPECT_EQ(back.alphaRaster[0], 255);
    // Named now: saved again without asking.
    Info(a).alphaImage->SetModified(true);
    EXPECT_TRUE(project().SaveImage(a, LayerImage::kAlpha, false));
    EXPECT_EQ(ui.Prompts().size(), 1u);
}

TEST_F(LayerImagesTest, SavingATextureWithItsOwnAlphaKeepsBoth) {
    const uint32_t a = Open(Image("a.prji", 4, 4, true));
    Texture(a)->alphaRaster[0] = 7;
    // Writing to the raster directly does not mark the image, so the test does it by hand. The
    // value 7 is then looked for in a fresh image loaded from the file, not in the one still in
    // memory.
    Texture(a)->SetModified(true);
    EXPECT_TRUE(project().SaveImage(a, LayerImage::kTexture, false));
    TextureImage back;
    back.LoadFromFile(Texture(a)->fileName, false);
    EXPECT_TRUE(back.HasAlpha());
    EXPECT_EQ(back.alphaRaster[0], 7);
}

// True means that the caller may go on, not that something was saved. Cancel gives false. No gives
// true and leaves the image modified, and Yes gives true after saving, which clears the mark.
TEST_F(LayerImagesTest, SavePromptAnswers) {
    const uint32_t a = Open(Image("a.prji", 4, 4, false));
    EXPECT_TRUE(project().SaveImagePrompt(a, LayerImage::kTexture));  // unmodified: no question
    Texture(a)->SetModified(true);
    ui.AnswerMessage(kDlgResultCancel);
    EXPECT_FALSE(project().SaveAllImagesPrompt());
    EXPECT_EQ(ui.OnlyPrompt().text, "Save changes to a.prji?");
    // The mask keeps the low four bits of the flags, which hold the choice of buttons, and ignores
    // whatever else is set.
    EXPECT_EQ(ui.OnlyPrompt().flags & 0x0F, kDlgYesNoCancel);
    ui.AnswerMessage(kDlgResultNo);
    EXPECT_TRUE(project().SaveImagePrompt(a, LayerImage::kTexture));
    EXPECT_TRUE(Texture(a)->IsModified());
    ui.AnswerMessage(kDlgResultYes);
    EXPECT_TRUE(project().SaveImagePrompt(a, LayerImage::kTexture));
    EXPECT_FALSE(Texture(a)->IsModified());
}

TEST_F(LayerImagesTest, ReloadTexturesTakesChangedAndModifiedFiles) {
    const String pathA = Image("a.prji", 4, 4, false);
    const String pathB = Image("b.prji", 4, 4, false);
    const uint32_t a = Open(pathA);
    const uint32_t b = Open(pathB);
    // The old pointers are kept only to compare identity. They must not be dereferenced after a
    // reload, which may have released the objects.
    TextureImage* oldA = Texture(a);
    TextureImage* oldB = Texture(b);
    // b changes on disk: a new size and a new time.
    prjtest::WriteImage(dir.File("b.prji"), 8, 2, false);
    // Sets the access and modification times explicitly, in seconds since 1970. Without this, a
    // rewrite moments after the first write could carry the same time stamp.
    struct utimbuf times {
        2000000, 2000000
    };
    utime(dir.File("b.prji").c_str(), &times);
    project().ReloadTextures();
    EXPECT_EQ(Texture(a), oldA);
    EXPECT_NE(Texture(b), oldB);
    EXPECT_EQ(Texture(b)->width, 8);

    // A modified image asks first; Cancel keeps everything.
    Texture(a)->SetModified(true);
    ui.AnswerMessage(kDlgResultCancel);
    project().ReloadTextures();
    EXPECT_EQ(Texture(a), oldA);
    ui.AnswerMessage(kDlgResultOK);
    project().ReloadTextures();
    // Once confirmed, the reload replaces the modified image with the one on disk, so the edits
    // are dropped and the new object starts unmodified. The file of a has not changed, so here the
    // modified mark alone brings it into the reload.
    EXPECT_NE(Texture(a), oldA);
    EXPECT_FALSE(Texture(a)->IsModified());
}

TEST_F(LayerImagesTest, ReloadingATextureKeepsTheAlphaSourceItHad) {
    // Each layer's texture is reloaded from a file with an alpha channel.
    struct Case {
        uint32_t before;
        bool reloadAlphaFile;
        uint32_t after;
    } cases[] = {
        {kAlphaNone, false, kAlphaFromImage},
        {kAlphaFromImage, false, kAlphaFromImage},
        {kAlphaFile, false, kAlphaFile},
        {kAlphaFile, true, kAlphaFile},  // as when a layer is duplicated
    };
    const String withAlpha = Image("rgba.prji", 4, 4, true);
    const String mask = Image("mask.prji", 4, 4, false);
    for (const Case& c : cases) {
        const uint32_t layer = Open(Image("plain.prji", 4, 4, false));
        if (c.before == kAlphaFile) project().LoadAlphaFile(layer, mask);
        // Set after the images are loaded, because opening an image or an alpha file may itself
        // change the source.
        Info(layer).alphaSource = c.before;
        // An empty third path means that no alpha file is reloaded. Even then a layer that uses an
        // alpha file keeps that source, although the new texture brings its own alpha channel.
        project().ReloadLayerImages(Info(layer), withAlpha, c.reloadAlphaFile ? mask : String());
        EXPECT_EQ(Info(layer).alphaSource, c.after) << c.before << " " << c.reloadAlphaFile;
        if (c.after == kAlphaFile) {
            EXPECT_EQ(project().GetAlphaImage(layer), Info(layer).alphaImage);
        }
    }
    // An image without alpha drops "From Image".
    const uint32_t layer = Open(withAlpha);
    ASSERT_EQ(Info(layer).alphaSource, uint32_t{kAlphaFromImage});
    project().ReloadLayerImages(Info(layer), Image("plain.prji", 4, 4, false), String());
    EXPECT_EQ(Info(layer).alphaSource, uint32_t{kAlphaNone});
}

TEST_F(LayerImagesTest, RevertAlphaReloadsTheSavedAlphaFile) {
    const uint32_t a = Open(Image("a.prji", 4, 4, false));
    // Without an alpha image there is nothing to go back to, so the command is not available yet.
    EXPECT_FALSE(project().CanRevertAlpha(a));
    project().LoadAlphaFile(a, Image("m.prji", 4, 4, false));
    Info(a).alphaSource = kAlphaFile;
    // Keeps one byte of the loaded mask. Index 5 is within the 16 pixels of a 4 by 4 image, and
    // the edit below must be gone after the revert.
    const uint8_t original = Info(a).alphaImage->alphaRaster[5];
    Info(a).alphaImage->alphaRaster[5] = 99;
    Info(a).alphaImage->SetModified(true);
    ASSERT_TRUE(project().CanRevertAlpha(a));
    ui.AnswerMessage(kDlgResultOK);
    project().RevertAlpha(a);
    EXPECT_NE(ui.OnlyPrompt().text.find("revert to the previously saved version of " + dir.File("m.prji")),
              std::string::npos);
    // Looks the alpha image up again through the layer instead of using an older pointer, since
    // reverting may have replaced the object.
    EXPECT_EQ(Info(a).alphaImage->alphaRaster[5], original);
    EXPECT_FALSE(Info(a).alphaImage->IsModified());
}

}  // namespace
