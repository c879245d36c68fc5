// Truncation checks for the formats whose decoders do not report a short
// file: Qt's BMP and GIF readers and libjpeg return what they decoded so far,
// and stb_image reads past the end as zeros or leaves rows unwritten. Each
// check walks the file's structure without decoding and says whether the data
// the decoder will read is all there. A file whose structure the walk does
// not understand is left to the decoder. The JPEG walk also counts the scans
// (see kMaxJpegScans).

#include <zlib.h>

#include <cstring>

#include "kernel/FStream.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

uint32_t LE16(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8;
}
uint32_t LE32(const uint8_t* p) {
    return LE16(p) | LE16(p + 2) << 16;
}
uint32_t BE16(const uint8_t* p) {
    return uint32_t{p[0]} << 8 | p[1];
}

// BMP: uncompressed rows must all be present; RLE data must reach its
// end-of-bitmap code or fill every row.
bool BmpComplete(const uint8_t* data, uint64_t size) {
    if (size < 18) return false;
    const uint64_t pixelOffset = LE32(data + 10);
    const uint32_t headerSize = LE32(data + 14);
    uint64_t width;
    uint64_t height;
    uint32_t bits;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;
    if (headerSize == 12) {
        if (size < 26) return false;
        width = LE16(data + 18);
        height = LE16(data + 20);
        bits = LE16(data + 24);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        if (size < 54) return false;
        const int32_t w = static_cast<int32_t>(LE32(data + 18));
        const int32_t h = static_cast<int32_t>(LE32(data + 22));
        width = w < 0 ? 0 : static_cast<uint64_t>(w);
        height = h < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(h)) : static_cast<uint64_t>(h);
        bits = LE16(data + 28);
        compression = LE32(data + 30);
        colorsUsed = LE32(data + 46);
    } else {
        return true;  // a header the decoder judges
    }
    if (bits == 0 || bits > 32) return true;
    if (bits <= 8 && colorsUsed > (1u << bits)) return true;  // refused by the decoder

    // The pixels start at the declared offset, or right after the header and
    // the colour table when the offset points inside them.
    uint64_t start = 14 + uint64_t{headerSize};
    if (bits <= 8) start += uint64_t{colorsUsed != 0 ? colorsUsed : 1u << bits} * (headerSize == 12 ? 3 : 4);
    if (compression == 3 && headerSize == 40) start += 12;  // the three channel masks
    if (pixelOffset > start) start = pixelOffset;

    if (compression == 0 || compression == 3) {
        const uint64_t rowBytes = (width * bits + 31) / 32 * 4;
        return start + rowBytes * height <= size;
    }
    if ((compression == 1 && bits == 8) || (compression == 2 && bits == 4)) {
        uint64_t pos = start;
        uint64_t row = 0;
        while (row < height) {
            if (pos + 2 > size) return false;
            const uint8_t count = data[pos];
            const uint8_t code = data[pos + 1];
            pos += 2;
            if (count != 0) continue;  // a run of one value
            if (code == 0) {
                ++row;
            } else if (code == 1) {
                return true;
            } else if (code == 2) {
                if (pos + 2 > size) return false;
                row += data[pos + 1];
                pos += 2;
            } else {
                // Literal pixels, padded to an even number of bytes.
                const uint64_t bytes = bits == 8 ? code : (uint64_t{code} + 1) / 2;
                pos += (bytes + 1) & ~uint64_t{1};
            }
        }
        return true;
    }
    return true;
}

// The width and height of a BMP's info header against the pixel limit
// (the height of a top-down file is negative); other headers are left to
// the decoder.
void BmpCheckSize(const uint8_t* data, uint64_t size) {
    if (size < 26) return;
    const uint32_t headerSize = LE32(data + 14);
    if (headerSize == 12) {
        CheckDimensions(LE16(data + 18), LE16(data + 20));
    } else if (headerSize >= 40 && headerSize <= 124) {
        const int64_t w = static_cast<int32_t>(LE32(data + 18));
        const int64_t h = static_cast<int32_t>(LE32(data + 22));
        CheckDimensions(w, h < 0 ? -h : h);
    }
}

uint32_t BE32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// PNG: every chunk up to IEND inside the file, each with its checksum.
// libpng reports a cut or damaged file on stderr itself ("libpng error:
// Read Error"), which the program cannot silence; files it would refuse are
// refused here first. A checksum that does not match is damage.
bool PngComplete(const uint8_t* data, uint64_t size) {
    uint64_t pos = 8;
    for (;;) {
        if (pos + 12 > size) return false;
        const uint64_t length = BE32(data + pos);
        if (length > 0x7FFFFFFFu) throw FException(FException::kBadFileFormat);
        if (pos + 12 + length > size) return false;
        const uint8_t* type = data + pos + 4;
        const uLong crc = crc32(crc32(0L, Z_NULL, 0), type, static_cast<uInt>(4 + length));
        if (crc != BE32(data + pos + 8 + length)) throw FException(FException::kBadFileFormat);
        if (std::memcmp(type, "IEND", 4) == 0) return true;
        pos += 12 + length;
    }
}

// Sub-blocks from pos up to and including the empty one that ends them.
bool SkipGifBlocks(const uint8_t* data, uint64_t size, uint64_t& pos) {
    for (;;) {
        if (pos >= size) return false;
        const uint8_t length = data[pos++];
        if (length == 0) return true;
        pos += length;
    }
}

// GIF: the first image (the one that is read) must end inside the file.
bool GifComplete(const uint8_t* data, uint64_t size) {
    if (size < 13) return false;
    uint64_t pos = 13;
    if (data[10] & 0x80) pos += 3ull << ((data[10] & 7) + 1);  // global colour table
    for (;;) {
        if (pos >= size) return false;
        const uint8_t block = data[pos++];
        if (block == 0x21) {  // extension: label, then sub-blocks
            ++pos;
            if (!SkipGifBlocks(data, size, pos)) return false;
        } else if (block == 0x2C) {  // image: descriptor, colour table, code size, data
            if (pos + 9 > size) return false;
            const uint8_t flags = data[pos + 8];
            pos += 9;
            if (flags & 0x80) pos += 3ull << ((flags & 7) + 1);
            ++pos;
            return SkipGifBlocks(data, size, pos);
        } else {
            return true;  // trailer before any image, or a block the decoder judges
        }
    }
}

// JPEG: the segments and the entropy-coded data of every scan, up to the
// end-of-image marker. Each scan of a progressive file costs the decoder a
// pass over the whole image however few bytes it has, so a small file with
// thousands of scans would take hours; files with more scans than encoders
// write are refused as corrupt.
constexpr int kMaxJpegScans = 64;

bool JpegComplete(const uint8_t* data, uint64_t size) {
    uint64_t pos = 2;
    int scans = 0;
    for (;;) {
        // The next marker; bytes that are not one are skipped as the decoder
        // skips them.
        const void* ff = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
        if (ff == nullptr) return false;
        pos = static_cast<uint64_t>(static_cast<const uint8_t*>(ff) - data);
        while (pos < size && data[pos] == 0xFF) ++pos;
        if (pos >= size) return false;
        const uint8_t marker = data[pos++];
        if (marker == 0xD9) return true;                                                       // end of image
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (pos + 2 > size) return false;
        const uint32_t length = BE16(data + pos);
        if (length < 2) return true;  // corrupt: the decoder reports it
        pos += length;
        if (pos > size) return false;
        if (marker != 0xDA) continue;
        if (++scans > kMaxJpegScans) throw FException(FException::kBadFileFormat);
        // Entropy-coded data runs to the first marker other than a stuffed
        // 0xFF00 or a restart marker.
        for (;;) {
            const void* next = pos < size ? std::memchr(data + pos, 0xFF, size - pos) : nullptr;
            if (next == nullptr) return false;
            pos = static_cast<uint64_t>(static_cast<const uint8_t*>(next) - data) + 1;
            while (pos < size && data[pos] == 0xFF) ++pos;
            if (pos >= size) return false;
            const uint8_t byte = data[pos];
            if (byte == 0x00 || (byte >= 0xD0 && byte <= 0xD7)) {
                ++pos;
                continue;
            }
            --pos;  // at the 0xFF of the marker
            break;
        }
    }
}

// TGA, as stb_image reads it: the ID field, the colour map of an indexed
// image (after as many bytes as its first-entry field says), then the
// pixels, raw or as run-length packets.
bool TgaComplete(const uint8_t* data, uint64_t size) {
    if (size < 18) return false;
    const bool indexed = data[1] == 1;
    const uint8_t type = data[2];
    const uint64_t mapBytes = (uint64_t{data[7]} + 7) / 8;
    const uint64_t pixels = uint64_t{LE16(data + 12)} * LE16(data + 14);
    const uint64_t pixelBytes = indexed ? (data[16] == 8 ? 1 : 2) : (uint64_t{data[16]} + 7) / 8;
    uint64_t pos = 18 + uint64_t{data[0]};
    if (indexed) pos += LE16(data + 3) + uint64_t{LE16(data + 5)} * mapBytes;
    if (type < 8) return pos + pixels * pixelBytes <= size;
    for (uint64_t done = 0; done < pixels;) {
        if (pos >= size) return false;
        const uint8_t packet = data[pos++];
        const uint64_t count = uint64_t{packet & 0x7Fu} + 1;
        pos += (packet & 0x80) ? pixelBytes : count * pixelBytes;
        done += count;
    }
    return pos <= size;
}

}  // namespace

void CheckComplete(Codec codec, const uint8_t* data, uint32_t size) {
    bool complete = true;
    switch (codec) {
        case Codec::kBMP:
            // Qt reads no size from some headers it will still decode (a
            // top-down file, a huge one): the limit is checked here too.
            BmpCheckSize(data, size);
            complete = BmpComplete(data, size);
            break;
        case Codec::kGIF:
            complete = GifComplete(data, size);
            break;
        case Codec::kPNG:
            complete = PngComplete(data, size);
            break;
        case Codec::kJPEG:
            complete = JpegComplete(data, size);
            break;
        case Codec::kTGA:
            complete = TgaComplete(data, size);
            break;
        default:
            break;  // the decoder reports a short file itself
    }
    if (!complete) throw FException(FException::kUnexpectedEOF);
}

}  // namespace imagefmt
