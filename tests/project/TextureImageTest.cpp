// Texture images: loading through the image plug-ins into the fixed raster
// layout, alpha files, blank images, file identity and display copies.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "ProjectFixtures.h"
#include "project/TextureBudget.h"
#include "project/TextureImage.h"

namespace {

using prjtest::ProjectTest;

class TextureImageTest : public ProjectTest {
  protected:
    String Path(const char* name) { return String(dir.File(name).c_str()); }
};

TEST_F(TextureImageTest, RowsArePaddedToFourBytes) {
    EXPECT_EQ(TextureImage::ColorRowBytes(1), 4u);
    EXPECT_EQ(TextureImage::ColorRowBytes(4), 12u);
    EXPECT_EQ(TextureImage::ColorRowBytes(5), 16u);
    EXPECT_EQ(TextureImage::AlphaRowBytes(5), 8u);
    EXPECT_EQ(TextureImage::AlphaRowBytes(0), 0u);
}

TEST_F(TextureImageTest, LoadsColourAndAlphaInTheRasterLayout) {
    prjtest::WriteImage(dir.File("a.prji"), 5, 3, true);
    TextureImage img;
    img.LoadFromFile(Path("a.prji"), false);
    EXPECT_EQ(img.width, 5);
    EXPECT_EQ(img.height, 3);
    EXPECT_EQ(img.flags, kImageHasColor | kImageHasAlpha);
    EXPECT_EQ(img.formatId, prjfmt::kImageFormatId);
    EXPECT_STREQ(img.formatName.CStr(), "PRJ test image");
    EXPECT_EQ(img.fileSize, prjtest::ReadFile(dir.File("a.prji")).size());
    // Pixel (4, 2): blue 4, green 2, red 6; alpha 42.
    const uint8_t* p = img.colorRaster + TextureImage::ColorRowBytes(5) * 2 + 3 * 4;
    EXPECT_EQ(p[0], 4);
    EXPECT_EQ(p[1], 2);
    EXPECT_EQ(p[2], 6);
    EXPECT_EQ(img.alphaRaster[TextureImage::AlphaRowBytes(5) * 2 + 4], 42);
    EXPECT_EQ(img.MemoryUse(), 16u * 3 + 8u * 3);
}

TEST_F(TextureImageTest, AnAlphaFileIsTheGreyAverageOfItsColours) {
    prjtest::WriteImage(dir.File("g.prji"), 4, 4, true);
    TextureImage img;
    img.LoadFromFile(Path("g.prji"), true);
    EXPECT_EQ(img.flags, kImageHasAlpha);
    EXPECT_EQ(img.colorRaster, nullptr);
    // Pixel (3, 2): (3 + 2 + 5) / 3 = 3, whatever the file's own alpha says.
    EXPECT_EQ(img.alphaRaster[TextureImage::AlphaRowBytes(4) * 2 + 3], 3);
}

TEST_F(TextureImageTest, LoadFailuresLeaveAnEmptyImage) {
    TextureImage img;
    try {
        img.LoadFromFile(Path("missing.prji"), false);
        FAIL();
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kFileNotFound);
    }
    EXPECT_EQ(img.flags, 0);
    EXPECT_EQ(img.colorRaster, nullptr);

    prjtest::WriteFile(dir.File("bad.prji"), "PRJI\x05");
    EXPECT_THROW(img.LoadFromFile(Path("bad.prji"), false), FException);
    EXPECT_EQ(img.flags, 0);
}

TEST_F(TextureImageTest, BlankImagesAreBlackOpaqueUnnamedAndModified) {
    TextureImage img;
    img.CreateBlank(3, 2, true, true, true);
    EXPECT_EQ(img.flags, kImageHasColor | kImageHasAlpha | kImageModified);
    EXPECT_STREQ(img.DisplayName(true).CStr(), "Untitled");
    for (size_t i = 0; i < TextureImage::ColorRowBytes(3) * 2; ++i) ASSERT_EQ(img.colorRaster[i], 0);
    for (size_t i = 0; i < TextureImage::AlphaRowBytes(3) * 2; ++i) ASSERT_EQ(img.alphaRaster[i], 255);
    EXPECT_FALSE(img.HasFileChanged());
}

TEST_F(TextureImageTest, AddAlphaChannelFillsOpaqueAndMarksModified) {
    prjtest::WriteImage(dir.File("c.prji"), 2, 2, false);
    TextureImage img;
    img.LoadFromFile(Path("c.prji"), false);
    EXPECT_FALSE(img.HasAlpha());
    img.AddAlphaChannel(true);
    EXPECT_TRUE(img.HasAlpha());
    EXPECT_TRUE(img.IsModified());
    EXPECT_EQ(img.alphaRaster[0], 255);
}

TEST_F(TextureImageTest, FileChangesAreSeenByTheLastWriteTime) {
    const std::string file = dir.File("t.prji");
    prjtest::WriteImage(file, 2, 2, false);
    TextureImage img;
    img.LoadFromFile(String(file.c_str()), false);
    EXPECT_FALSE(img.HasFileChanged());
    struct utimbuf times {
        1000000, 1000000
    };
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_TRUE(img.HasFileChanged());
    // A deleted file has not "changed": nothing to reload.
    unlink(file.c_str());
    EXPECT_FALSE(img.HasFileChanged());
}

TEST_F(TextureImageTest, DisplayNameWithAndWithoutFolders) {
    prjtest::WriteImage(dir.File("sub/name.prji"), 2, 2, false);
    TextureImage img;
    img.LoadFromFile(Path("sub/name.prji"), false);
    EXPECT_STREQ(img.DisplayName(true).CStr(), "name.prji");
    EXPECT_EQ(std::string(img.DisplayName(false).CStr()), dir.File("sub/name.prji"));
}

TEST_F(TextureImageTest, DisplayCopiesAverageColourAndSampleAlpha) {
    // 4 x 2 image: the 2 x 1 copy averages 2 x 2 blocks.
    prjtest::WriteImage(dir.File("d.prji"), 4, 2, true);
    TextureImage img;
    img.LoadFromFile(Path("d.prji"), false);
    img.BuildDisplayColor(2, 1);
    img.BuildDisplayAlpha(2, 1);
    ASSERT_NE(img.displayColor, nullptr);
    EXPECT_EQ(img.flags & (kImageGLColorValid | kImageGLAlphaValid), kImageGLColorValid | kImageGLAlphaValid);
    // Left block: blue (0,1,0,1)/4 = 0.5, green (0,0,1,1)/4 = 0.5, red 1.
    // Stored red, green, blue: 1, 1 (0.5 rounds up), 1.
    EXPECT_EQ(img.displayColor[0], 1);
    EXPECT_EQ(img.displayColor[1], 1);
    EXPECT_EQ(img.displayColor[2], 1);
    // Right block: blue 2.5, green 0.5, red 3 -> red 3, green 1, blue 3.
    EXPECT_EQ(img.displayColor[3], 3);
    EXPECT_EQ(img.displayColor[4], 1);
    EXPECT_EQ(img.displayColor[5], 3);
    // Nearest alpha: pixels (0, 0) and (2, 0).
    EXPECT_EQ(img.displayAlpha[0], 0);
    EXPECT_EQ(img.displayAlpha[1], 20);
}

TEST_F(TextureImageTest, ResizeGLCopiesRebuildsOnlyOnAChangeOfSize) {
    prjtest::WriteImage(dir.File("e.prji"), 100, 90, true);
    TextureImage img;
    img.LoadFromFile(Path("e.prji"), false);
    EXPECT_TRUE(ResizeGLCopies(img, 256, 256));
    EXPECT_EQ(img.displayWidth, 128);
    EXPECT_EQ(img.displayHeight, 64);
    ASSERT_NE(img.displayAlpha, nullptr);
    EXPECT_FALSE(ResizeGLCopies(img, 256, 256));
    EXPECT_TRUE(ResizeGLCopies(img, 64, 64));
    EXPECT_EQ(img.displayWidth, 64);
    img.ReleasePixels();
    EXPECT_EQ(img.flags, 0);
    EXPECT_EQ(img.displayWidth, 64);  // the size stays
    EXPECT_EQ(img.displayColor, nullptr);
}

}  // namespace
