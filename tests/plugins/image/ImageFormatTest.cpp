// The image-format plug-in, loaded by the plug-in host as the program loads
// it: a round trip through every format that writes, the host's pixel layout,
// the formats read only through stb or Qt, hostile and truncated files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/ProgramStrings.h"
#include "common/ScriptedUI.h"
#include "kernel/FStream.h"
#include "plugin/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

void QuietMessages(QtMsgType, const QMessageLogContext&, const QString&) {}

// Silences the decoders while hostile files are read: Qt's warnings, and what
// libpng and libtiff print to stderr themselves.
class QuietDecoders {
  public:
    QuietDecoders() : previous(qInstallMessageHandler(QuietMessages)) {
        std::fflush(stderr);
        savedStderr = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 2);
            close(null);
        }
    }
    ~QuietDecoders() {
        std::fflush(stderr);
        if (savedStderr >= 0) {
            dup2(savedStderr, 2);
            close(savedStderr);
        }
        qInstallMessageHandler(previous);
    }

  private:
    QtMessageHandler previous;
    int savedStderr = -1;
};

struct Raster {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> color;  // host layout
    std::vector<uint8_t> alpha;
};

// A small image whose rows need padding (5 * 3 = 15 bytes): smooth enough
// for JPEG, with every channel different.
Raster Fixture(int w = 5, int h = 3) {
    Raster r;
    r.w = w;
    r.h = h;
    r.color.assign(ImageBlockBytes(kImgColor, w, h), 0);
    r.alpha.assign(ImageBlockBytes(kImgAlpha, w, h), 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* px = &r.color[y * ImageRowBytes(kImgColor, w) + 3 * x];
            px[0] = static_cast<uint8_t>(40 + 30 * x);   // blue
            px[1] = static_cast<uint8_t>(60 + 50 * y);   // green
            px[2] = static_cast<uint8_t>(200 - 20 * x);  // red
            r.alpha[y * ImageRowBytes(kImgAlpha, w) + x] = static_cast<uint8_t>(255 - 12 * x - 30 * y);
        }
    }
    return r;
}

// Largest difference between two host blocks over the pixels (padding aside).
int MaxDiff(const uint8_t* a, const uint8_t* b, ImageFormat format, int w, int h) {
    const size_t row = ImageRowBytes(format, w);
    const size_t used = (format == kImgAlpha ? 1u : 3u) * static_cast<size_t>(w);
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (size_t i = 0; i < used; ++i) worst = std::max(worst, std::abs(a[y * row + i] - b[y * row + i]));
    }
    return worst;
}

bool PaddingIsZero(const uint8_t* block, ImageFormat format, int w, int h) {
    const size_t row = ImageRowBytes(format, w);
    const size_t used = (format == kImgAlpha ? 1u : 3u) * static_cast<size_t>(w);
    for (int y = 0; y < h; ++y) {
        for (size_t i = used; i < row; ++i) {
            if (block[y * row + i] != 0) return false;
        }
    }
    return true;
}

// A 1 x 1 GIF whose only pixel is transparent.
Bytes DotGif() {
    return Bytes(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00"
        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        43);
}

class ImageFormatTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        RegisterProgramStrings();
        char pattern[] = "/tmp/ov-imagefmt-plugins-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        pluginDir = pattern;
        fs::create_symlink(std::string(OV_PLUGIN_DIR) + "/imagefmt.so", pluginDir + "/imagefmt.so");
        host = new PluginHost;
        host->LoadPlugins(String(pluginDir.c_str()));
    }

    static void TearDownTestSuite() {
        delete host;
        host = nullptr;
        fs::remove_all(pluginDir);
    }

    void SetUp() override {
        ASSERT_GT(host->NumImageFormats(), 0u) << "imagefmt did not load";
        char pattern[] = "/tmp/ov-imagefmt-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const std::string& name) const { return dir + "/" + name; }

    void WriteFile(const std::string& name, const Bytes& bytes) const {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    PluginImage* FormatNamed(const char* name) const {
        for (uint32_t i = 0; i < host->NumImageFormats(); ++i) {
            String text;
            host->GetImageFormat(i)->GetFormatName(text);
            if (text.Compare(name, 1) == 0) return host->GetImageFormat(i);
        }
        return nullptr;
    }

    std::unique_ptr<Image> Read(const std::string& path, uint32_t* id = nullptr) const {
        return std::unique_ptr<Image>(host->ReadImageFile(String(path.c_str()), id, nullptr, nullptr));
    }

    // The file's bytes as the format writes them.
    Bytes Encode(PluginImage* format, ImageFormat kind, const Raster& r) {
        const std::string path = Path("encoded");
        EXPECT_TRUE(host->WriteImageFile(String(path.c_str()), format->GetFormatID(), kind, 0,
                                         Point2i(r.w, r.h), r.color.data(), r.alpha.data()));
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static inline PluginHost* host = nullptr;
    static inline std::string pluginDir;
    std::string dir;
};

TEST_F(ImageFormatTest, RegistersEveryFormatWithItsOwnIdentifier) {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < host->NumImageFormats(); ++i)
        ids.push_back(host->GetImageFormat(i)->GetFormatID());
    EXPECT_EQ(ids.size(), 8u);
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
    // What start-up requires of the image plug-ins.
    EXPECT_GT(host->CountImageReaders(), 0u);
    EXPECT_GT(host->CountImageWriters(kImgColor), 0u);
}

// Every registered format that writes a kind: write the fixture, read it
// back through the host, compare the pixels (exactly unless lossy).
TEST_F(ImageFormatTest, EveryWritableFormatRoundTripsColourAlphaAndGrey) {
    const Raster fixture = Fixture();
    int written = 0;
    for (uint32_t i = 0; i < host->NumImageFormats(); ++i) {
        PluginImage* format = host->GetImageFormat(i);
        String name;
        format->GetFormatName(name);
        const bool lossy = name.Compare("JPEG Files", 1) == 0;
        for (ImageFormat kind : {kImgColor, kImgColorAlpha, kImgAlpha}) {
            if (!format->CanWriteImage(kind)) continue;
            // JPEG halves the chroma resolution; Qt reads TIFF premultiplied,
            // which costs colour under partial alpha up to 255 / (2 * alpha).
            int tolerance = lossy ? 40 : 0;
            if (kind == kImgColorAlpha && name.Compare("TIFF Files", 1) == 0) tolerance = 1;
            SCOPED_TRACE(std::string(name.CStr()) + " kind " + std::to_string(kind));
            ++written;
            const std::string path = Path("roundtrip");
            ASSERT_TRUE(host->WriteImageFile(String(path.c_str()), format->GetFormatID(), kind, 0,
                                             Point2i(fixture.w, fixture.h), fixture.color.data(),
                                             fixture.alpha.data()));
            uint32_t id = 0;
            std::unique_ptr<Image> image = Read(path, &id);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(id, format->GetFormatID());
            EXPECT_EQ(image->GetSize(), Point2i(fixture.w, fixture.h));
            EXPECT_EQ(image->HasAlpha(), kind == kImgColorAlpha);

            std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
            std::unique_ptr<uint8_t[]> alpha(image->GetPixels(kImgAlpha, 0));
            ASSERT_NE(color, nullptr);
            ASSERT_NE(alpha, nullptr);
            EXPECT_TRUE(PaddingIsZero(color.get(), kImgColor, fixture.w, fixture.h));
            EXPECT_TRUE(PaddingIsZero(alpha.get(), kImgAlpha, fixture.w, fixture.h));
            if (kind == kImgAlpha) {
                // Grey comes back as its own mask and as grey colour.
                EXPECT_LE(MaxDiff(alpha.get(), fixture.alpha.data(), kImgAlpha, fixture.w, fixture.h),
                          tolerance);
                for (int y = 0; y < fixture.h; ++y) {
                    const uint8_t* px = color.get() + y * ImageRowBytes(kImgColor, fixture.w);
                    const uint8_t* a = alpha.get() + y * ImageRowBytes(kImgAlpha, fixture.w);
                    for (int x = 0; x < fixture.w; ++x) {
                        EXPECT_EQ(px[3 * x], a[x]);
                        EXPECT_EQ(px[3 * x + 1], a[x]);
                        EXPECT_EQ(px[3 * x + 2], a[x]);
                    }
                }
            } else {
                EXPECT_LE(MaxDiff(color.get(), fixture.color.data(), kImgColor, fixture.w, fixture.h),
                          tolerance);
                if (kind == kImgColorAlpha) {
                    EXPECT_EQ(MaxDiff(alpha.get(), fixture.alpha.data(), kImgAlpha, fixture.w, fixture.h), 0);
                } else {
                    EXPECT_TRUE(std::all_of(alpha.get(), alpha.get() + fixture.w,
                                            [](uint8_t a) { return a == 255; }));
                }
            }
        }
    }
    EXPECT_GE(written, 13);  // BMP 2, PNG 3, JPEG 2, TIFF 3, WebP 2, TGA 2
}

TEST_F(ImageFormatTest, WritingIntoAnUnwritableFolderReportsAccessDenied) {
    const Raster fixture = Fixture();
    std::string folder = "/sys";
    if (geteuid() != 0) {
        folder = Path("locked");
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    }
    const std::string path = folder + "/map.png";
    ScriptedUI ui;
    ui.AnswerMessage(kDlgResultOK);
    EXPECT_FALSE(host->WriteImageFile(String(path.c_str()), FormatNamed("PNG Files")->GetFormatID(),
                                      kImgColor, 0, Point2i(fixture.w, fixture.h), fixture.color.data(),
                                      nullptr));
    EXPECT_EQ(ui.OnlyPrompt().text,
              "The file \"" + path + "\" could not be written for the following reason:\n\nAccess denied");
    fs::permissions(folder == "/sys" ? dir : folder, fs::perms::owner_all, fs::perm_options::add);
}

TEST_F(ImageFormatTest, WriteImageRefusesMissingBlocksAndEmptySizes) {
    PluginImage* png = FormatNamed("PNG Files");
    const Raster fixture = Fixture();
    struct Case {
        ImageFormat kind;
        Point2i size;
        bool color;
        bool alpha;
    };
    const Case cases[] = {
        {kImgColor, Point2i(5, 3), false, true}, {kImgColorAlpha, Point2i(5, 3), true, false},
        {kImgAlpha, Point2i(5, 3), true, false}, {kImgColor, Point2i(0, 3), true, true},
        {kImgColor, Point2i(5, -1), true, true}, {kImgColor, Point2i(16385, 16384), true, true},
    };
    for (const Case& c : cases) {
        FStream out(String(Path("bad.png").c_str()), FStream::kWrite);
        try {
            png->WriteImage(out, c.size, c.color ? fixture.color.data() : nullptr,
                            c.alpha ? fixture.alpha.data() : nullptr, c.kind, 0);
            ADD_FAILURE() << "written: kind " << c.kind << " size " << c.size.x << "x" << c.size.y;
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kBadParam);
        }
        EXPECT_EQ(out.GetLength(), 0);
    }
}

TEST_F(ImageFormatTest, ReadOnlyFormatsDoNotWriteAndGifPsdAreRead) {
    for (const char* name : {"GIF Files", "PSD Files"}) {
        PluginImage* format = FormatNamed(name);
        ASSERT_NE(format, nullptr) << name;
        EXPECT_TRUE(format->CanReadImage());
        for (ImageFormat kind : {kImgColor, kImgAlpha, kImgColorAlpha})
            EXPECT_FALSE(format->CanWriteImage(kind));
    }

    WriteFile("dot.gif", DotGif());
    uint32_t id = 0;
    std::unique_ptr<Image> gif = Read(Path("dot.gif"), &id);
    EXPECT_EQ(id, FormatNamed("GIF Files")->GetFormatID());
    EXPECT_EQ(gif->GetSize(), Point2i(1, 1));
    EXPECT_TRUE(gif->HasAlpha());
    std::unique_ptr<uint8_t[]> dot(gif->GetPixels(kImgAlpha, 0));
    EXPECT_EQ(dot[0], 0);

    // A raw RGBA PSD, 2 x 2, channels stored one after the other.
    Bytes psd = Bytes("8BPS\0\x01\0\0\0\0\0\0\0\x04\0\0\0\x02\0\0\0\x02\0\x08\0\x03", 26);
    psd += Bytes(12, '\0');               // colour mode, resources, layers: empty
    psd += Bytes("\0\0", 2);              // raw image data
    psd += "\x10\x20\x30\x40";            // red (top-left, top-right, bottom-left, bottom-right)
    psd += "\x50\x60\x70\x80";            // green
    psd += "\x90\xa0\xb0\xc0";            // blue
    psd += Bytes("\xff\x80\x40\x00", 4);  // alpha
    WriteFile("square.psd", psd);
    std::unique_ptr<Image> image = Read(Path("square.psd"), &id);
    EXPECT_EQ(id, FormatNamed("PSD Files")->GetFormatID());
    EXPECT_TRUE(image->HasAlpha());
    std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
    std::unique_ptr<uint8_t[]> alpha(image->GetPixels(kImgAlpha, 0));
    // Bottom row first. Only the opaque and the clear pixel keep their
    // colour exactly: the composite of partly clear pixels is matted.
    const uint8_t topLeft[3] = {0x90, 0x50, 0x10};
    EXPECT_TRUE(std::equal(topLeft, topLeft + 3, color.get() + ImageRowBytes(kImgColor, 2)));
    const uint8_t bottomRight[3] = {0xc0, 0x80, 0x40};
    EXPECT_TRUE(std::equal(bottomRight, bottomRight + 3, color.get() + 3));
    EXPECT_EQ(alpha[0], 0x40);
    EXPECT_EQ(alpha[1], 0x00);
    EXPECT_EQ(alpha[ImageRowBytes(kImgAlpha, 2)], 0xff);

    // A PackBits-compressed grey PSD, 3 x 2: a run, then a literal row.
    Bytes grey = Bytes("8BPS\0\x01\0\0\0\0\0\0\0\x01\0\0\0\x02\0\0\0\x03\0\x08\0\x01", 26);
    grey += Bytes(12, '\0');
    grey += Bytes("\0\x01\0\x02\0\x04", 6);  // RLE, row sizes 2 and 4
    grey += Bytes("\xfe\x55\x02\x10\x20\x30", 6);
    WriteFile("grey.psd", grey);
    std::unique_ptr<Image> packed = Read(Path("grey.psd"));
    EXPECT_FALSE(packed->HasAlpha());
    std::unique_ptr<uint8_t[]> mask(packed->GetPixels(kImgAlpha, 0));
    const uint8_t rows[8] = {0x10, 0x20, 0x30, 0, 0x55, 0x55, 0x55, 0};
    EXPECT_TRUE(std::equal(rows, rows + 8, mask.get()));
    EXPECT_EQ(alpha[ImageRowBytes(kImgAlpha, 2) + 1], 0x80);
}

// A file written by another program, wide enough for the 16-pixel
// conversion path and its remainder: every pixel lands in its place.
TEST_F(ImageFormatTest, PixelsOfAWideImageLandBottomUpInBlueGreenRed) {
    const int w = 37;
    const int h = 3;
    QImage source(w, h, QImage::Format_RGB32);
    uint32_t seed = 7;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            seed = seed * 1103515245u + 12345u;
            source.setPixel(x, y, qRgb(seed >> 24, (seed >> 16) & 0xFF, (seed >> 8) & 0xFF));
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(QImageWriter(&buffer, "png").write(source));
    WriteFile("wide.png", Bytes(bytes.constData(), static_cast<size_t>(bytes.size())));

    std::unique_ptr<Image> image = Read(Path("wide.png"));
    std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = color.get() + (h - 1 - y) * ImageRowBytes(kImgColor, w);
        for (int x = 0; x < w; ++x) {
            const QRgb p = source.pixel(x, y);
            ASSERT_EQ(row[3 * x], qBlue(p)) << x << "," << y;
            ASSERT_EQ(row[3 * x + 1], qGreen(p)) << x << "," << y;
            ASSERT_EQ(row[3 * x + 2], qRed(p)) << x << "," << y;
        }
    }
    EXPECT_TRUE(PaddingIsZero(color.get(), kImgColor, w, h));
}

// 6000 x 6000 RGBA needs 144 MB, above Qt's own default limit of 128 MB;
// the plug-in raises Qt's limit to its documented pixel cap.
TEST_F(ImageFormatTest, ReadsImagesAboveQtsDefaultAllocationLimit) {
    QImage source(6000, 6000, QImage::Format_ARGB32);
    source.fill(qRgba(10, 20, 30, 200));
    ASSERT_TRUE(QImageWriter(QString::fromStdString(Path("large.png")), "png").write(source));
    std::unique_ptr<Image> image = Read(Path("large.png"));
    EXPECT_EQ(image->GetSize(), Point2i(6000, 6000));
    std::unique_ptr<uint8_t[]> alpha(image->GetPixels(kImgAlpha, 0));
    ASSERT_NE(alpha, nullptr);
    EXPECT_EQ(alpha[ImageBlockBytes(kImgAlpha, 6000, 6000) - 1], 200);
}

// TGA as other programs write it: uncompressed 24-bit top-down, and 8-bit
// grey that serves as an alpha mask.
TEST_F(ImageFormatTest, TgaReadsUncompressedTopDownAndGrey) {
    auto header = [](uint8_t type, uint8_t bits, uint8_t descriptor) {
        Bytes b(18, '\0');
        b[2] = static_cast<char>(type);
        b[12] = 2;  // width 2
        b[14] = 2;  // height 2
        b[16] = static_cast<char>(bits);
        b[17] = static_cast<char>(descriptor);
        return b;
    };
    // Top-down (descriptor bit 5): first the top row.
    WriteFile("top.tga", header(2, 24, 0x20) + Bytes("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 12));
    std::unique_ptr<Image> rgb = Read(Path("top.tga"));
    EXPECT_FALSE(rgb->HasAlpha());
    std::unique_ptr<uint8_t[]> color(rgb->GetPixels(kImgColor, 0));
    const uint8_t bottomRow[6] = {0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c};  // file stores BGR as well
    EXPECT_TRUE(std::equal(bottomRow, bottomRow + 6, color.get()));

    WriteFile("grey.tga", header(3, 8, 0x00) + Bytes("\x10\x20\x30\x40", 4));
    std::unique_ptr<Image> grey = Read(Path("grey.tga"));
    EXPECT_FALSE(grey->HasAlpha());
    std::unique_ptr<uint8_t[]> mask(grey->GetPixels(kImgAlpha, 0));
    EXPECT_EQ(mask[0], 0x10);  // bottom-up file: the first row is the bottom one
    EXPECT_EQ(mask[ImageRowBytes(kImgAlpha, 2) + 1], 0x40);
    String description;
    grey->GetFormatName(description);
    EXPECT_STREQ(description.CStr(), "TGA (8-bit grey)");
}

// Every scan of a progressive JPEG costs a pass over the whole image, so a
// small file that repeats a scan thousands of times would take hours to
// decode. As many scans as encoders write are read; one more is refused.
TEST_F(ImageFormatTest, JpegWithMoreScansThanEncodersWriteIsRefused) {
    QImage source(16, 16, QImage::Format_RGB32);
    source.fill(qRgb(90, 120, 150));
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    ASSERT_TRUE(writer.write(source));
    const Bytes jpeg(encoded.constData(), static_cast<size_t>(encoded.size()));

    // The last scan: from its start-of-scan marker to the end-of-image marker.
    const size_t end = jpeg.rfind("\xff\xd9");
    const size_t last = jpeg.rfind("\xff\xda", end);
    ASSERT_NE(last, Bytes::npos);
    int scans = 0;
    for (size_t at = jpeg.find("\xff\xda"); at != Bytes::npos; at = jpeg.find("\xff\xda", at + 2)) ++scans;
    ASSERT_GT(scans, 1);
    auto withScans = [&](int total) {
        Bytes out = jpeg.substr(0, end);
        for (int i = scans; i < total; ++i) out += jpeg.substr(last, end - last);
        return out + jpeg.substr(end);
    };

    QuietDecoders quiet;
    WriteFile("most.jpg", withScans(64));
    EXPECT_EQ(Read(Path("most.jpg"))->GetSize(), Point2i(16, 16));
    WriteFile("too-many.jpg", withScans(65));
    try {
        Read(Path("too-many.jpg"));
        ADD_FAILURE() << "a JPEG with 65 scans was read";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kBadFileFormat);
    }
}

// libtiff hands Qt premultiplied pixels; the host must see straight colour.
TEST_F(ImageFormatTest, TiffWithAlphaComesBackUnpremultiplied) {
    QImage source(2, 1, QImage::Format_ARGB32);
    source.setPixel(0, 0, qRgba(200, 100, 50, 128));
    source.setPixel(1, 0, qRgba(10, 240, 120, 255));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(
        QImageWriter(&buffer, "tiff").write(source.convertToFormat(QImage::Format_ARGB32_Premultiplied)));
    WriteFile("soft.tif", Bytes(bytes.constData(), static_cast<size_t>(bytes.size())));

    std::unique_ptr<Image> image = Read(Path("soft.tif"));
    ASSERT_TRUE(image->HasAlpha());
    std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
    std::unique_ptr<uint8_t[]> alpha(image->GetPixels(kImgAlpha, 0));
    EXPECT_EQ(alpha[0], 128);
    EXPECT_NEAR(color[2], 200, 2);
    EXPECT_NEAR(color[1], 100, 2);
    EXPECT_NEAR(color[0], 50, 2);
    EXPECT_EQ(color[5], 10);
}

TEST_F(ImageFormatTest, FileDescriptionsNameFormatAndDepth) {
    const Raster fixture = Fixture();
    struct Case {
        const char* format;
        ImageFormat kind;
        const char* description;
    };
    const Case cases[] = {
        {"PNG Files", kImgColor, "PNG (24-bit)"},
        {"PNG Files", kImgColorAlpha, "PNG (32-bit)"},
        {"BMP Files", kImgAlpha, "BMP (8-bit grey)"},
        {"TGA Files", kImgColorAlpha, "TGA (32-bit)"},
    };
    for (const Case& c : cases) {
        WriteFile("described", Encode(FormatNamed(c.format), c.kind, fixture));
        String description;
        Read(Path("described"))->GetFormatName(description);
        EXPECT_STREQ(description.CStr(), c.description);
    }
}

// Every prefix of a small file of each writable format, and of a GIF: a
// clean FException, or - when only bytes the decoder does not need are
// missing - exactly the pixels of the whole file. Never a crash, and never
// an image whose missing part is made up.
TEST_F(ImageFormatTest, EveryTruncationOfEveryFormatFailsCleanly) {
    QuietDecoders quiet;
    const Raster fixture = Fixture(7, 5);
    std::vector<std::pair<std::string, Bytes>> files = {{"GIF", DotGif()}};
    for (uint32_t i = 0; i < host->NumImageFormats(); ++i) {
        PluginImage* format = host->GetImageFormat(i);
        const ImageFormat kind = format->CanWriteImage(kImgColorAlpha) ? kImgColorAlpha : kImgColor;
        if (!format->CanWriteImage(kind)) continue;
        String name;
        format->GetFormatName(name);
        files.emplace_back(name.CStr(), Encode(format, kind, fixture));
    }
    for (const auto& [name, whole] : files) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(whole.empty());
        WriteFile("whole", whole);
        std::unique_ptr<Image> full = Read(Path("whole"));
        const Point2i size = full->GetSize();
        const std::unique_ptr<uint8_t[]> color(full->GetPixels(kImgColor, 0));
        const std::unique_ptr<uint8_t[]> alpha(full->GetPixels(kImgAlpha, 0));
        for (size_t n = 0; n < whole.size(); ++n) {
            WriteFile("cut", whole.substr(0, n));
            try {
                std::unique_ptr<Image> image = Read(Path("cut"));
                ASSERT_EQ(image->GetSize(), size) << "prefix " << n;
                std::unique_ptr<uint8_t[]> cutColor(image->GetPixels(kImgColor, 0));
                std::unique_ptr<uint8_t[]> cutAlpha(image->GetPixels(kImgAlpha, 0));
                ASSERT_NE(cutColor, nullptr);
                ASSERT_NE(cutAlpha, nullptr);
                EXPECT_EQ(MaxDiff(cutColor.get(), color.get(), kImgColor, size.x, size.y), 0)
                    << "prefix " << n;
                EXPECT_EQ(MaxDiff(cutAlpha.get(), alpha.get(), kImgAlpha, size.x, size.y), 0)
                    << "prefix " << n;
            } catch (const FException& e) {
                EXPECT_TRUE(e.code == FException::kBadFileFormat || e.code == FException::kUnexpectedEOF)
                    << "prefix " << n << " code " << e.code;
            }
        }
    }
}

// The hostile files of tests/data/image/ (made by make_hostile_images, plus
// every file that once crashed a reader): each reads cleanly or fails with
// the expected error. Files not listed only have to fail cleanly.
TEST_F(ImageFormatTest, HostileFilesFailCleanly) {
    QuietDecoders quiet;
    const FException::ExCode kBad = FException::kBadFileFormat;
    const std::map<std::string, FException::ExCode> expected = {
        {"png-huge-dimensions.png", kBad},
        {"png-over-pixel-limit.png", kBad},
        {"png-zero-width.png", kBad},
        {"bmp-huge-dimensions.bmp", kBad},
        {"bmp-zero-height.bmp", kBad},
        {"bmp-palette-too-long.bmp", kBad},
        {"gif-huge-screen.gif", kBad},
        {"tga-huge-dimensions.tga", kBad},
        {"tga-zero-width.tga", kBad},
        {"psd-huge-dimensions.psd", kBad},
        {"psd-zero-channels.psd", kBad},
        {"jpeg-huge-dimensions.jpg", kBad},
        {"jpeg-zero-height.jpg", kBad},
        {"tiff-huge-dimensions.tif", kBad},
        {"webp-truncated.webp", kBad},
        {"png-truncated.png", FException::kUnexpectedEOF},
        {"empty.png", kBad},
        {"tga-truncated-rle.tga", FException::kUnexpectedEOF},
        {"psd-truncated-pixels.psd", FException::kUnexpectedEOF},
    };
    const fs::path data = fs::path(OV_TEST_DATA_DIR) / "image";
    ASSERT_TRUE(fs::is_directory(data));
    size_t seen = 0;
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        const auto want = expected.find(name);
        seen += want != expected.end() ? 1 : 0;
        try {
            std::unique_ptr<Image> image = Read(entry.path().string());
            EXPECT_TRUE(want == expected.end()) << name << " was read";
            const Point2i size = image->GetSize();
            EXPECT_GT(size.x, 0) << name;
            EXPECT_GT(size.y, 0) << name;
            std::unique_ptr<uint8_t[]> color(image->GetPixels(kImgColor, 0));
            std::unique_ptr<uint8_t[]> alpha(image->GetPixels(kImgAlpha, 0));
            EXPECT_NE(color, nullptr) << name;
            EXPECT_NE(alpha, nullptr) << name;
        } catch (const FException& e) {
            if (want != expected.end()) {
                EXPECT_EQ(e.code, want->second) << name;
            }
        }
    }
    EXPECT_EQ(seen, expected.size());
}

// An uncompressed BMP of w x |h| pixels (h < 0: top-down rows) at the bits
// per pixel, with the given pixel bytes (a whole image when rows is -1).
Bytes Bmp(int32_t w, int32_t h, uint16_t bits, int64_t rows = -1) {
    const uint32_t rowBytes = (static_cast<uint32_t>(w) * bits + 31) / 32 * 4;
    const uint32_t height = static_cast<uint32_t>(h < 0 ? -static_cast<int64_t>(h) : h);
    const uint64_t pixelBytes = uint64_t{rowBytes} * (rows < 0 ? height : static_cast<uint64_t>(rows));
    auto le = [](Bytes& b, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
    };
    Bytes b = "BM";
    le(b, static_cast<uint32_t>(54 + pixelBytes), 4);
    le(b, 0, 4);
    le(b, 54, 4);
    le(b, 40, 4);
    le(b, static_cast<uint32_t>(w), 4);
    le(b, static_cast<uint32_t>(h), 4);
    le(b, 1, 2);
    le(b, bits, 2);
    le(b, 0, 4);  // uncompressed
    le(b, static_cast<uint32_t>(pixelBytes), 4);
    le(b, 2835, 4);
    le(b, 2835, 4);
    le(b, 0, 4);
    le(b, 0, 4);
    for (uint64_t i = 0; i < pixelBytes; ++i) b.push_back(static_cast<char>(0x40 + i % 97));
    return b;
}

// A BMP cut inside its pixel rows is refused in both row orders; once a cut
// top-down file loaded with black rows where the data was missing.
TEST_F(ImageFormatTest, ABmpCutAtAnyRowIsRefusedInBothRowOrders) {
    QuietDecoders quiet;
    for (const int32_t h : {4, -4}) {
        for (int64_t rows = 0; rows <= 4; ++rows) {
            WriteFile("cut.bmp", Bmp(3, h, 24, rows));
            try {
                std::unique_ptr<Image> image = Read(Path("cut.bmp"));
                EXPECT_EQ(rows, 4) << "height " << h << ": a file with " << rows << " of 4 rows was read";
            } catch (const FException& e) {
                EXPECT_LT(rows, 4) << "height " << h;
                EXPECT_EQ(e.code, FException::kUnexpectedEOF) << "height " << h << ", rows " << rows;
            }
        }
    }
}

// A header declaring far more pixels than the file holds is refused before
// anything is allocated for them (a 270-byte BMP declaring 16384 x 16384 was
// decoded at that size); uncompressed TGA and PSD files the same way.
TEST_F(ImageFormatTest, HeadersDeclaringMorePixelsThanTheFileHoldsAreRefused) {
    QuietDecoders quiet;
    auto tga = [](uint16_t w, uint16_t h) {
        Bytes b(18, '\0');
        b[2] = 2;
        b[12] = static_cast<char>(w & 0xFF), b[13] = static_cast<char>(w >> 8);
        b[14] = static_cast<char>(h & 0xFF), b[15] = static_cast<char>(h >> 8);
        b[16] = 24;
        return b + Bytes(252, '\x11');
    };
    auto psd = [](uint32_t w, uint32_t h) {
        Bytes b("8BPS\x00\x01", 6);
        b += Bytes(6, '\0');
        b += Bytes("\x00\x03", 2);  // three channels
        for (uint32_t v : {h, w}) {
            for (int i = 3; i >= 0; --i) b.push_back(static_cast<char>(v >> (8 * i)));
        }
        b += Bytes("\x00\x08\x00\x03", 4);  // 8 bits, RGB
        b += Bytes(12, '\0');               // three empty sections
        b += Bytes("\x00\x00", 2);          // raw
        return b + Bytes(200, '\x22');
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"bottom-up.bmp", Bmp(16384, 16384, 24, 0) + Bytes(216, '\x33')},
        {"top-down.bmp", Bmp(16384, -16384, 24, 0) + Bytes(216, '\x33')},
        {"wide.tga", tga(16384, 16384)},
        {"wide.psd", psd(16384, 16384)},
    };
    for (const auto& c : cases) {
        WriteFile(c.name, c.bytes);
        try {
            Read(Path(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kUnexpectedEOF) << c.name;
        }
    }
}

// An empty file and an image over the size limit were both reported as
// "Invalid file format"; each now says what is wrong.
TEST_F(ImageFormatTest, EmptyAndTooLargeImagesSayWhatIsWrong) {
    QuietDecoders quiet;
    QImage big(20000, 20000, QImage::Format_Mono);  // 50 MB, a small PNG
    big.fill(0);
    ASSERT_TRUE(big.save(QString::fromStdString(Path("big.png")), "PNG"));
    WriteFile("empty.png", "");
    WriteFile("huge.bmp", Bmp(20000, -20000, 24, 0));
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {
        {"empty.png", "The file is empty."},
        {"big.png",
         "The image is 20000 x 20000 pixels, more than can be loaded: at most 268435456 pixels "
         "(16384 x 16384)."},
        {"huge.bmp",
         "The image is 20000 x 20000 pixels, more than can be loaded: at most 268435456 pixels "
         "(16384 x 16384)."},
    };
    for (const auto& c : cases) {
        try {
            Read(Path(c.name));
            ADD_FAILURE() << c.name << " was read";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kBadFileFormat) << c.name;
            String text;
            e.GetErrorMsg(text, Path(c.name).c_str(), 0);
            EXPECT_NE(std::string(text.CStr()).find(std::string("reason:\n\n") + c.reason), std::string::npos)
                << text.CStr();
        }
    }
}

}  // namespace
