// Writes the hostile image files of tests/data/image/: headers declaring huge
// or zero sizes, bad palettes and truncated data, one small file each; and,
// given a second folder, small valid seed files of every format for the
// image fuzzer.
//   make_hostile_images tests/data/image [fuzz/image/corpus/fuzz_image]
// The files are committed; run this again only to change the set. The test
// that reads the hostile ones (ImageFormatTest.cpp) lists the outcome
// expected of each.

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using Bytes = std::string;

// Only the low eight bits are kept, so the wider helpers can pass a shifted value without masking
// it. PutLE32 of 0x12345678 hands over 0x12345678 and then 0x1234, giving the bytes 78 56 34 12.
void Put8(Bytes& b, uint32_t v) {
    b += static_cast<char>(v & 0xFF);
}
void PutLE16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
void PutLE32(Bytes& b, uint32_t v) {
    PutLE16(b, v);
    PutLE16(b, v >> 16);
}
void PutBE16(Bytes& b, uint32_t v) {
    Put8(b, v >> 8);
    Put8(b, v);
}
void PutBE32(Bytes& b, uint32_t v) {
    PutBE16(b, v >> 16);
    PutBE16(b, v);
}

// Bitwise CRC-32 as PNG uses it, low bit first. The loop variable must be unsigned char: a signed
// byte of 0x80 or more would sign-extend and disturb the upper 24 bits.
uint32_t Crc32(const Bytes& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the
        // polynomial is applied just when a 1 is shifted out.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// The length counts the data alone, while the CRC covers the type and the data. The CRC has to be
// right, or a reader may reject the chunk before it looks at the dimensions under test.
void PngChunk(Bytes& b, const char* type, const Bytes& data) {
    PutBE32(b, static_cast<uint32_t>(data.size()));
    const Bytes body = std::string(type, 4) + data;
    b += body;
    PutBE32(b, Crc32(body));
}

// A PNG whose header declares the size; the image data is one empty
// compressed stream, so only the header matters.
Bytes Png(uint32_t width, uint32_t height) {
    Bytes b = "\x89PNG\r\n\x1a\n";
    Bytes ihdr;
    PutBE32(ihdr, width);
    PutBE32(ihdr, height);
    Put8(ihdr, 8);  // bit depth
    Put8(ihdr, 6);  // RGBA
    Put8(ihdr, 0);
    Put8(ihdr, 0);
    Put8(ihdr, 0);
    PngChunk(b, "IHDR", ihdr);
    // A zlib header, a final block with no content and the Adler-32 of no data, which is 1. The
    // explicit length is needed because the bytes include zeros.
    PngChunk(b, "IDAT", Bytes("\x78\x9c\x03\x00\x00\x00\x00\x01", 8));
    PngChunk(b, "IEND", "");
    return b;
}

// colorsUsed is what the header claims and paletteEntries is what is stored, so the two can
// disagree. The pixel offset follows the stored count: two entries give 14 + 40 + 8 = 62.
Bytes Bmp(int32_t width, int32_t height, uint16_t bits, uint32_t colorsUsed, uint32_t paletteEntries,
          const Bytes& pixels) {
    const uint32_t offset = 14 + 40 + paletteEntries * 4;
    Bytes b = "BM";
    PutLE32(b, offset + static_cast<uint32_t>(pixels.size()));
    PutLE32(b, 0);
    PutLE32(b, offset);
    PutLE32(b, 40);
    PutLE32(b, static_cast<uint32_t>(width));
    PutLE32(b, static_cast<uint32_t>(height));
    PutLE16(b, 1);
    PutLE16(b, bits);
    PutLE32(b, 0);  // no compression
    PutLE32(b, static_cast<uint32_t>(pixels.size()));
    PutLE32(b, 2835);
    PutLE32(b, 2835);
    PutLE32(b, colorsUsed);
    PutLE32(b, 0);
    // Entry 1 is stored as blue 0x10, green 0x20, red 0x40 and a zero reserved byte.
    for (uint32_t i = 0; i < paletteEntries; ++i) PutLE32(b, i * 0x00402010u);
    return b + pixels;
}

// Builds the fixed 18-byte header. The ID length is zero, so the caller must append the colour
// map, if there is one, and then the pixels directly after it.
Bytes TgaHeader(uint8_t mapType, uint8_t type, uint16_t mapLength, uint8_t mapBits, uint16_t width,
                uint16_t height, uint8_t bits) {
    Bytes b;
    Put8(b, 0);
    Put8(b, mapType);
    Put8(b, type);
    PutLE16(b, 0);
    PutLE16(b, mapLength);
    Put8(b, mapBits);
    PutLE16(b, 0);
    PutLE16(b, 0);
    PutLE16(b, width);
    PutLE16(b, height);
    Put8(b, bits);
    Put8(b, 0);
    return b;
}

// Height comes before width in this format. The three zero lengths are the empty colour mode,
// resource and layer sections, and the compression code must stay last because the RLE seed in
// main cuts off those two bytes.
Bytes PsdHeader(uint16_t channels, uint32_t width, uint32_t height) {
    Bytes b = "8BPS";
    PutBE16(b, 1);
    b += Bytes(6, '\0');
    PutBE16(b, channels);
    PutBE32(b, height);
    PutBE32(b, width);
    PutBE16(b, 8);
    PutBE16(b, 3);  // RGB
    PutBE32(b, 0);
    PutBE32(b, 0);
    PutBE32(b, 0);
    PutBE16(b, 0);  // raw
    return b;
}

Bytes JpegHeader(uint16_t width, uint16_t height) {
    Bytes b = "\xFF\xD8";
    b += "\xFF\xC0";
    // The segment length includes itself: 2 + 1 + 2 + 2 + 1 and 3 for the single component make
    // 11.
    PutBE16(b, 11);
    Put8(b, 8);
    PutBE16(b, height);
    PutBE16(b, width);
    Put8(b, 1);  // one component
    Put8(b, 1);
    Put8(b, 0x11);
    Put8(b, 0);
    b += "\xFF\xD9";
    return b;
}

// A little-endian TIFF with one IFD of the given tags (all LONG, one value).
Bytes Tiff(uint32_t width, uint32_t height) {
    Bytes b("II*\0", 4);
    PutLE32(b, 8);
    // Tags must be in ascending order. The file is 8 + 2 + 9 * 12 + 4 + 16 = 138 bytes long, so
    // the strip offset of 200 (tag 273) points past its end whatever the dimensions.
    const uint32_t tags[][2] = {{256, width}, {257, height}, {258, 8},      {259, 1}, {262, 1},
                                {273, 200},   {277, 1},      {278, height}, {279, 16}};
    PutLE16(b, sizeof(tags) / sizeof(tags[0]));
    for (const auto& tag : tags) {
        PutLE16(b, tag[0]);
        PutLE16(b, 4);  // LONG
        PutLE32(b, 1);
        PutLE32(b, tag[1]);
    }
    PutLE32(b, 0);
    b += Bytes(16, '\x7f');
    return b;
}

// The screen size varies, but the frame stays 2 x 2. With a minimum code size of 7 the first codes
// are 8 bits wide, so each data byte is one code: 0x7E names colour 126.
Bytes Gif(uint16_t screenWidth, uint16_t screenHeight, uint8_t lzwData) {
    Bytes b = "GIF89a";
    PutLE16(b, screenWidth);
    PutLE16(b, screenHeight);
    Put8(b, 0x80);  // global colour table of 2 entries
    Put8(b, 0);
    Put8(b, 0);
    b += Bytes("\x00\x00\x00\xff\xff\xff", 6);
    b += ',';
    PutLE16(b, 0);
    PutLE16(b, 0);
    PutLE16(b, 2);
    PutLE16(b, 2);
    Put8(b, 0);
    Put8(b, 7);  // minimum code size 7: codes may name colours 2..127 the table lacks
    Put8(b, 3);
    Put8(b, 0x80);  // clear code 128, low bits
    Put8(b, lzwData);
    Put8(b, 0x7F);
    Put8(b, 0);
    b += ';';
    return b;
}

// Encodes a gradient in memory, for files that must start out valid. At the default 64 x 48 the
// red and green ramps peak at 252 and 235 and so fit a byte; blue is masked because x * y does
// not.
Bytes QtEncoded(const char* format, int quality, int width = 64, int height = 48, bool alpha = false) {
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 5, (x * y) & 0xFF, 255 - x));
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return Bytes(bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Binary mode keeps 0x0A bytes from being translated on platforms that do so. The folder is not
// created, so a missing one yields false.
bool Write(const std::string& folder, const char* name, const Bytes& bytes) {
    std::ofstream out(folder + "/" + name, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

}  // namespace

// Exits with 2 for wrong usage and 1 if a write reported failure. The &= does not short-circuit,
// so one failure does not stop the later files from being attempted.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <folder> [<seed folder>]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;

    ok &= Write(dir, "png-huge-dimensions.png", Png(100000, 100000));
    // This is 268451840 pixels, one row of 16384 more than 2^28.
    ok &= Write(dir, "png-over-pixel-limit.png", Png(16385, 16384));
    ok &= Write(dir, "png-zero-width.png", Png(0, 16));
    ok &= Write(dir, "bmp-huge-dimensions.bmp", Bmp(60000, 60000, 24, 0, 0, Bytes(64, '\0')));
    ok &= Write(dir, "bmp-zero-height.bmp", Bmp(16, 0, 24, 0, 0, Bytes(64, '\0')));
    // 8-bit pixels naming entry 255 of a 2-entry palette that claims 1000 colours.
    ok &= Write(dir, "bmp-palette-too-long.bmp", Bmp(4, 4, 8, 1000, 2, Bytes(16, '\xff')));
    // The claimed and stored palettes agree here, so the index 255 is the one thing out of range.
    ok &= Write(dir, "bmp-index-past-palette.bmp", Bmp(4, 4, 8, 2, 2, Bytes(16, '\xff')));
    ok &= Write(dir, "gif-huge-screen.gif", Gif(65535, 65535, 0x01));
    ok &= Write(dir, "gif-index-past-palette.gif", Gif(2, 2, 0x7E));
    ok &= Write(dir, "tga-huge-dimensions.tga", TgaHeader(0, 2, 0, 0, 65535, 65535, 24) + Bytes(32, '\0'));
    ok &= Write(dir, "tga-zero-width.tga", TgaHeader(0, 2, 0, 0, 0, 16, 24) + Bytes(32, '\0'));
    ok &= Write(dir, "tga-index-past-colormap.tga",
                TgaHeader(1, 1, 2, 24, 4, 4, 8) + Bytes(6, '\x40') + Bytes(16, '\xff'));
    // RLE packets that promise 64 x 64 pixels and stop after a few.
    ok &= Write(dir, "tga-truncated-rle.tga",
                TgaHeader(0, 10, 0, 0, 64, 64, 24) + Bytes("\xff\x10\x20\x30", 4));
    ok &= Write(dir, "psd-huge-dimensions.psd", PsdHeader(3, 30000, 30000) + Bytes(64, '\0'));
    ok &= Write(dir, "psd-zero-channels.psd", PsdHeader(0, 4, 4));
    ok &= Write(dir, "psd-truncated-pixels.psd", PsdHeader(3, 64, 64) + Bytes(100, '\x55'));
    ok &= Write(dir, "jpeg-huge-dimensions.jpg", JpegHeader(65500, 65500));
    ok &= Write(dir, "jpeg-zero-height.jpg", JpegHeader(16, 0));
    ok &= Write(dir, "jpeg-truncated.jpg", QtEncoded("jpeg", 90).substr(0, 300));
    ok &= Write(dir, "tiff-huge-dimensions.tif", Tiff(100000, 100000));
    ok &= Write(dir, "tiff-strip-past-end.tif", Tiff(64, 64));
    ok &= Write(dir, "webp-truncated.webp", QtEncoded("webp", 100).substr(0, 40));
    ok &= Write(dir, "png-truncated.png", QtEncoded("png", 50).substr(0, 120));
    ok &= Write(dir, "empty.png", "");

    if (argc == 3) {
        const std::string seeds = argv[2];
        ok &= Write(seeds, "seed.png", QtEncoded("png", 50, 6, 4, true));
        ok &= Write(seeds, "seed.jpg", QtEncoded("jpeg", 75, 8, 8));
        ok &= Write(seeds, "seed.bmp", QtEncoded("bmp", -1, 5, 3));
        ok &= Write(seeds, "seed.tif", QtEncoded("tiff", -1, 4, 3, true));
        ok &= Write(seeds, "seed.webp", QtEncoded("webp", 100, 4, 4, true));
        ok &= Write(seeds, "seed.gif",
                    Bytes("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00"
                          "\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                          43));
        ok &= Write(seeds, "seed-rgb.tga", TgaHeader(0, 2, 0, 0, 2, 2, 24) + Bytes(12, '\x42'));
        // Packet byte 0x87 is a run of 7 + 1 = 8 pixels, which fills the 4 x 2 image from one
        // four-byte colour.
        ok &=
            Write(seeds, "seed-rle.tga", TgaHeader(0, 10, 0, 0, 4, 2, 32) + Bytes("\x87\x10\x20\x30\x40", 5));
        ok &= Write(seeds, "seed-map.tga",
                    TgaHeader(1, 1, 2, 24, 2, 2, 8) + Bytes(6, '\x40') + Bytes(4, '\x01'));
        Bytes psd = PsdHeader(4, 2, 2);
        // Drops the raw compression code so that the RLE code can take its place.
        psd.resize(psd.size() - 2);
        psd += Bytes("\0\x01", 2);  // PackBits
        // Four channels of two rows need eight byte counts, all stored ahead of the row data. In
        // each row, 0xFF repeats the next byte twice, which matches the width of 2.
        for (int row = 0; row < 8; ++row) PutBE16(psd, 2);
        for (int row = 0; row < 8; ++row) psd += Bytes("\xff\x80", 2);
        ok &= Write(seeds, "seed-rle.psd", psd);
        ok &= Write(seeds, "seed-raw.psd", PsdHeader(3, 2, 2) + Bytes(12, '\x33'));
    }
    return ok ? 0 : 1;
}
