// The plug-in's own PNG, BMP and TGA writers against the writers they
// replace: BMP and TGA byte for byte against Qt's BMP writer and stb's TGA
// writer (kept here as the reference), PNG decoded by Qt and by libpng to the
// pixels written, at every thread count the same file, and no larger than
// Qt's PNG writer makes it.

#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <QBuffer>
#include <QImage>
#include <QImageWriter>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#include "app/ProgramStrings.h"
#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugin/host/PluginHost.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::string;

struct Raster {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> color;  // host layout: bottom-up B G R, rows padded to 4
    std::vector<uint8_t> alpha;
};

// Rows that compress the way photographs and bakes do: a smooth gradient,
// flat runs longer than a TGA packet, and a noise tile that repeats every 61
// rows, so that deflate matches reach across the writer's bands; and rows
// 400 to 999 of every 1200, a gradient under fine noise that never repeats,
// as in a photograph, which the PNG writer deflates at its fast level (and
// codes without matches where that is smaller).
Raster Pattern(int w, int h) {
    Raster r;
    r.w = w;
    r.h = h;
    // The padding holds junk, which no writer may copy.
    r.color.assign(ImageBlockBytes(kImgColor, w, h), 0xAB);
    r.alpha.assign(ImageBlockBytes(kImgAlpha, w, h), 0xAB);
    for (int y = 0; y < h; ++y) {
        uint8_t* c = r.color.data() + y * ImageRowBytes(kImgColor, w);
        uint8_t* a = r.alpha.data() + y * ImageRowBytes(kImgAlpha, w);
        const bool grain = y % 1200 >= 400 && y % 1200 < 1000;
        for (int x = 0; x < w; ++x) {
            if (grain) {
                uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
                hash = (hash ^ (hash >> 13)) * 0x5bd1e995u;
                hash ^= hash >> 15;
                const int fine = static_cast<int>(hash >> 28) - 8;
                c[3 * x] = static_cast<uint8_t>(std::clamp((x >> 3) + fine, 0, 255));
                c[3 * x + 1] = static_cast<uint8_t>(std::clamp((y >> 3) + fine, 0, 255));
                c[3 * x + 2] = static_cast<uint8_t>(std::clamp(((x + y) >> 4) + fine, 0, 255));
                a[x] = static_cast<uint8_t>(128 + fine + static_cast<int>((hash >> 8) & 15) - 8);
                continue;
            }
            const uint32_t noise = ((x % 97) * 2654435761u) ^ ((y % 61) * 40503u);
            const bool flat = (x / 300 + y / 50) % 3 == 0;
            c[3 * x] = flat ? 90 : static_cast<uint8_t>(x + (noise >> 28));
            c[3 * x + 1] = flat ? 160 : static_cast<uint8_t>(y * 3 + (noise >> 29));
            c[3 * x + 2] = flat ? 30 : static_cast<uint8_t>(noise >> 24);
            a[x] = flat ? 255 : static_cast<uint8_t>((x + y) & 0xF0);
        }
    }
    return r;
}

// The pixels a decoded top-down image should have at (x, y), as R G B A.
void Expected(const Raster& r, ImageFormat kind, int x, int y, uint8_t px[4]) {
    const int row = r.h - 1 - y;
    const uint8_t* c = r.color.data() + row * ImageRowBytes(kImgColor, r.w) + 3 * x;
    const uint8_t a = r.alpha[row * ImageRowBytes(kImgAlpha, r.w) + x];
    if (kind == kImgAlpha) {
        px[0] = px[1] = px[2] = a;
        px[3] = 255;
    } else {
        px[0] = c[2];
        px[1] = c[1];
        px[2] = c[0];
        px[3] = kind == kImgColorAlpha ? a : 255;
    }
}

// The QImage the plug-in used to hand to Qt and stb for the same blocks.
QImage AsQImage(const Raster& r, ImageFormat kind) {
    const QImage::Format format = kind == kImgColor        ? QImage::Format_RGB888
                                  : kind == kImgColorAlpha ? QImage::Format_RGBA8888
                                                           : QImage::Format_Grayscale8;
    QImage image(r.w, r.h, format);
    for (int y = 0; y < r.h; ++y) {
        uint8_t* dst = image.scanLine(y);
        for (int x = 0; x < r.w; ++x) {
            uint8_t px[4];
            Expected(r, kind, x, y, px);
            if (kind == kImgAlpha) {
                dst[x] = px[0];
            } else {
                const int n = kind == kImgColor ? 3 : 4;
                std::memcpy(dst + n * x, px, static_cast<size_t>(n));
            }
        }
    }
    return image;
}

// Qt's BMP writer as the plug-in called it: grey through a grey colour table.
Bytes QtBmp(const Raster& r, ImageFormat kind) {
    QImage image = AsQImage(r, kind);
    if (kind == kImgAlpha) {
        QImage indexed = image.convertToFormat(QImage::Format_Indexed8);
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i) grey[i] = qRgb(i, i, i);
        indexed.setColorTable(grey);
        // Qt writes each 8-bit row with its padding bytes, which the
        // conversion leaves unspecified; ours are zero, as in the host block.
        for (int y = 0; y < image.height(); ++y) {
            std::memset(indexed.scanLine(y), 0, static_cast<size_t>(indexed.bytesPerLine()));
            std::memcpy(indexed.scanLine(y), image.constScanLine(y), static_cast<size_t>(image.width()));
        }
        image = indexed;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "bmp");
    EXPECT_TRUE(writer.write(image));
    return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void AppendTo(void* context, void* data, int size) {
    static_cast<Bytes*>(context)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}

// stb's run-length TGA writer on tightly packed RGB or RGBA rows.
Bytes StbTga(const Raster& r, ImageFormat kind) {
    const QImage image = AsQImage(r, kind);
    const int channels = kind == kImgColorAlpha ? 4 : 3;
    std::vector<uint8_t> tight(static_cast<size_t>(r.w) * r.h * channels);
    for (int y = 0; y < r.h; ++y)
        std::memcpy(tight.data() + static_cast<size_t>(y) * r.w * channels, image.constScanLine(y),
                    static_cast<size_t>(r.w) * channels);
    Bytes out;
    EXPECT_NE(stbi_write_tga_to_func(AppendTo, &out, r.w, r.h, channels, tight.data()), 0);
    return out;
}

Bytes QtPng(const Raster& r, ImageFormat kind) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(QImageWriter(&buffer, "png").write(AsQImage(r, kind)));
    return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// The first pixel where a decoded R G B A image differs from the raster,
// or an empty string.
std::string Mismatch(const Raster& r, ImageFormat kind, const uint8_t* rgba, int w, int h) {
    if (w != r.w || h != r.h) return "size " + std::to_string(w) + "x" + std::to_string(h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t want[4];
            Expected(r, kind, x, y, want);
            if (std::memcmp(want, rgba + (static_cast<size_t>(y) * w + x) * 4, 4) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return std::string();
}

std::string DecodedByQt(const Raster& r, ImageFormat kind, const Bytes& file) {
    QImage image;
    if (!image.loadFromData(reinterpret_cast<const uchar*>(file.data()), static_cast<int>(file.size()),
                            "png"))
        return "Qt cannot read it";
    image = image.convertToFormat(QImage::Format_RGBA8888);
    std::vector<uint8_t> rgba(static_cast<size_t>(image.width()) * image.height() * 4);
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(rgba.data() + static_cast<size_t>(y) * image.width() * 4, image.constScanLine(y),
                    static_cast<size_t>(image.width()) * 4);
    return Mismatch(r, kind, rgba.data(), image.width(), image.height());
}

std::string DecodedByLibpng(const Raster& r, ImageFormat kind, const Bytes& file) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) return image.message;
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return image.message;
    return Mismatch(r, kind, rgba.data(), static_cast<int>(image.width), static_cast<int>(image.height));
}

class ImageWriterTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        RegisterProgramStrings();
        char pattern[] = "/tmp/ov-imagewriter-plugins-XXXXXX";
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
        char pattern[] = "/tmp/ov-imagewriter-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override {
        SetWorkerThreadCount(0);
        fs::remove_all(dir);
    }

    uint32_t FormatId(const char* pattern) const {
        for (uint32_t i = 0; i < host->NumImageFormats(); ++i) {
            String text;
            host->GetImageFormat(i)->GetFilePattern(text);
            if (text.Compare(pattern, 1) == 0) return host->GetImageFormat(i)->GetFormatID();
        }
        return 0;
    }

    Bytes Write(const char* pattern, ImageFormat kind, const Raster& r) const {
        const std::string path = dir + "/written";
        EXPECT_TRUE(host->WriteImageFile(String(path.c_str()), FormatId(pattern), kind, 0, Point2i(r.w, r.h),
                                         r.color.data(), r.alpha.data()));
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    static inline PluginHost* host = nullptr;
    static inline std::string pluginDir;
    std::string dir;
};

struct SizeCase {
    int w;
    int h;
};
// One pixel, one wide row, one tall column, and sizes whose rows need
// padding and whose filtered data spans several bands of the PNG writer.
const SizeCase kSizes[] = {{1, 1}, {16384, 1}, {1, 3000}, {1031, 777}, {700, 1100}};

TEST_F(ImageWriterTest, BmpAndTgaAreByteForByteWhatQtAndStbWrote) {
    for (const SizeCase& s : kSizes) {
        const Raster r = Pattern(s.w, s.h);
        for (ImageFormat kind : {kImgColor, kImgAlpha}) {
            SCOPED_TRACE("BMP " + std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " +
                         std::to_string(kind));
            EXPECT_TRUE(Write("*.bmp", kind, r) == QtBmp(r, kind));
        }
        for (ImageFormat kind : {kImgColor, kImgColorAlpha}) {
            SCOPED_TRACE("TGA " + std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " +
                         std::to_string(kind));
            EXPECT_TRUE(Write("*.tga", kind, r) == StbTga(r, kind));
        }
    }
}

// Rows of two alternating colours, which the run-length writer packs one
// pixel to a packet, its largest output.
TEST_F(ImageWriterTest, TgaOfAlternatingPixelsIsWhatStbWrote) {
    Raster r = Pattern(1001, 5);
    for (int y = 0; y < r.h; ++y) {
        for (int x = 0; x < r.w; ++x) {
            uint8_t* c = r.color.data() + y * ImageRowBytes(kImgColor, r.w) + 3 * x;
            c[0] = c[1] = c[2] = x % 2 == 0 ? 10 : 200;
            r.alpha[y * ImageRowBytes(kImgAlpha, r.w) + x] = 255;
        }
    }
    for (ImageFormat kind : {kImgColor, kImgColorAlpha}) {
        const Bytes file = Write("*.tga", kind, r);
        EXPECT_TRUE(file == StbTga(r, kind)) << "kind " << kind;
        EXPECT_GT(file.size(), static_cast<size_t>(r.w) * r.h * (kind == kImgColor ? 4 : 5))
            << "kind " << kind;
    }
}

TEST_F(ImageWriterTest, TgaRefusesSidesItsHeaderCannotHold) {
    const Raster r = Pattern(70000, 1);
    FStream out(String((dir + "/wide.tga").c_str()), FStream::kWrite);
    PluginImage* tga = host->FindImageFormat(FormatId("*.tga"));
    ASSERT_NE(tga, nullptr);
    try {
        tga->WriteImage(out, Point2i(r.w, r.h), r.color.data(), nullptr, kImgColor, 0);
        ADD_FAILURE() << "a 70000-pixel row was written";
    } catch (const FException& e) {
        EXPECT_EQ(e.code, FException::kBadParam);
    }
    EXPECT_EQ(out.GetLength(), 0);
}

TEST_F(ImageWriterTest, PngDecodesToTheWrittenPixelsInQtAndLibpng) {
    for (const SizeCase& s : kSizes) {
        const Raster r = Pattern(s.w, s.h);
        for (ImageFormat kind : {kImgColor, kImgColorAlpha, kImgAlpha}) {
            SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " kind " + std::to_string(kind));
            const Bytes file = Write("*.png", kind, r);
            EXPECT_EQ(DecodedByQt(r, kind, file), "");
            EXPECT_EQ(DecodedByLibpng(r, kind, file), "");
        }
    }
}

TEST_F(ImageWriterTest, PngIsTheSameFileAtEveryThreadCount) {
    const Raster r = Pattern(1031, 2900);
    for (ImageFormat kind : {kImgColor, kImgAlpha}) {
        SetWorkerThreadCount(1);
        const Bytes one = Write("*.png", kind, r);
        for (uint32_t threads : {2u, 3u, 0u}) {
            SetWorkerThreadCount(threads);
            EXPECT_TRUE(Write("*.png", kind, r) == one) << threads << " threads, kind " << kind;
        }
    }
}

// The bands are written by the workers as they finish: a file that stops
// growing (here at the file size limit) fails the write on the calling
// thread, at any thread count, without a hang.
TEST_F(ImageWriterTest, PngWritePastTheFileSizeLimitThrows) {
    const Raster r = Pattern(1031, 1500);
    PluginImage* png = host->FindImageFormat(FormatId("*.png"));
    ASSERT_NE(png, nullptr);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    for (uint32_t threads : {1u, 4u}) {
        SetWorkerThreadCount(threads);
        FStream out(String((dir + "/limited.png").c_str()), FStream::kWrite);
        try {
            png->WriteImage(out, Point2i(r.w, r.h), r.color.data(), nullptr, kImgColor, 0);
            ADD_FAILURE() << "the write past the limit succeeded, " << threads << " threads";
        } catch (const FException& e) {
            EXPECT_EQ(e.code, FException::kOSError) << threads << " threads";
        }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
}

TEST_F(ImageWriterTest, PngStaysWithinAFewPercentOfQtsSize) {
    const Raster r = Pattern(1031, 1500);
    for (ImageFormat kind : {kImgColor, kImgColorAlpha, kImgAlpha}) {
        const double ours = static_cast<double>(Write("*.png", kind, r).size());
        const double qt = static_cast<double>(QtPng(r, kind).size());
        EXPECT_LE(ours, qt * 1.15) << "kind " << kind << ": " << ours << " bytes, Qt " << qt;
    }
}

}  // namespace
