// PSD: the flattened composite image of a PSD file (version 1), grey or RGB,
// 8 or 16 bits per channel, raw or PackBits-compressed, with an optional
// alpha channel. Read with our own code rather than stb_image, whose PSD path
// converts out-of-range floats to bytes (undefined behaviour) on files whose
// colour does not fit the white matte.

#include <algorithm>
#include <cstring>
#include <vector>

#include "kernel/FStream.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

constexpr uint16_t kModeGrey = 1;
constexpr uint16_t kModeRGB = 3;

// Bounds-checked big-endian reading; running out of bytes throws
// kUnexpectedEOF.
class Reader {
  public:
    Reader(const uint8_t* data, uint32_t size) : data(data), size(size) {}

    void Need(uint64_t n) const {
        if (n > size - pos) throw FException(FException::kUnexpectedEOF);
    }
    uint8_t U8() {
        Need(1);
        return data[pos++];
    }
    uint16_t U16() {
        Need(2);
        const uint16_t v = static_cast<uint16_t>(data[pos] << 8 | data[pos + 1]);
        pos += 2;
        return v;
    }
    uint32_t U32() {
        const uint32_t hi = U16();
        return hi << 16 | U16();
    }
    void Skip(uint64_t n) {
        Need(n);
        pos += static_cast<uint32_t>(n);
    }
    const uint8_t* Here() const { return data + pos; }
    uint32_t Left() const { return size - pos; }

  private:
    const uint8_t* data;
    uint32_t size;
    uint32_t pos = 0;
};

// Unpacks one PackBits row of exactly out.size() bytes from in (inSize
// bytes); a row that decodes to another length is corrupt.
void UnpackRow(const uint8_t* in, uint32_t inSize, uint8_t* out, size_t outSize) {
    size_t o = 0;
    uint32_t i = 0;
    while (o < outSize) {
        if (i >= inSize) throw FException(FException::kBadFileFormat);
        const int8_t n = static_cast<int8_t>(in[i++]);
        if (n >= 0) {
            const size_t count = static_cast<size_t>(n) + 1;
            if (count > inSize - i || count > outSize - o) throw FException(FException::kBadFileFormat);
            std::memcpy(out + o, in + i, count);
            i += static_cast<uint32_t>(count);
            o += count;
        } else if (n != -128) {
            const size_t count = static_cast<size_t>(1 - n);
            if (i >= inSize || count > outSize - o) throw FException(FException::kBadFileFormat);
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
}

}  // namespace

Decoded DecodePsd(const uint8_t* data, uint32_t size) {
    Reader in(data, size);
    in.Skip(4);  // signature, checked by the caller
    const uint16_t version = in.U16();
    in.Skip(6);
    const uint16_t channels = in.U16();
    const uint32_t height = in.U32();
    const uint32_t width = in.U32();
    const uint16_t depth = in.U16();
    const uint16_t mode = in.U16();
    const uint16_t needed = mode == kModeRGB ? 3 : 1;
    if (version != 1 || channels < needed || channels > 56 || (depth != 8 && depth != 16) ||
        (mode != kModeGrey && mode != kModeRGB)) {
        throw FException(FException::kBadFileFormat);
    }
    CheckDimensions(width, height);
    for (int section = 0; section < 3; ++section) in.Skip(in.U32());  // colour data, resources, layers

    const uint16_t compression = in.U16();
    if (compression > 1) throw FException(FException::kBadFileFormat);
    const size_t rowBytes = static_cast<size_t>(width) * (depth / 8);
    const bool alpha = channels > needed;
    const uint32_t used = needed + (alpha ? 1 : 0);

    // Every byte the pixels need must be in the file before memory is
    // allocated for them.
    const uint8_t* rowCounts = nullptr;
    if (compression == 0) {
        in.Need(static_cast<uint64_t>(rowBytes) * height * used);
    } else {
        in.Need(static_cast<uint64_t>(channels) * height * 2);
        rowCounts = in.Here();
        in.Skip(static_cast<uint64_t>(channels) * height * 2);
        uint64_t packedBytes = 0;
        for (size_t i = 0; i < static_cast<size_t>(used) * height; ++i) {
            packedBytes += static_cast<uint32_t>(rowCounts[2 * i] << 8 | rowCounts[2 * i + 1]);
        }
        in.Need(packedBytes);
    }

    const QImage::Format format =
        alpha ? QImage::Format_RGBA8888
              : (mode == kModeRGB ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    const int stride = alpha ? 4 : (mode == kModeRGB ? 3 : 1);
    QImage image(static_cast<int>(width), static_cast<int>(height), format);
    if (image.isNull()) throw FException(FException::kOutOfMemory);

    std::vector<uint8_t> row;
    if (compression == 1) row.resize(rowBytes);
    for (uint32_t c = 0; c < used; ++c) {
        // Grey with alpha fills red, green and blue from the one channel.
        const bool isAlpha = c == needed;
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* src;
            if (compression == 0) {
                src = in.Here();
                in.Skip(rowBytes);
            } else {
                const size_t index = static_cast<size_t>(c) * height + y;
                const uint32_t packed =
                    static_cast<uint32_t>(rowCounts[2 * index] << 8 | rowCounts[2 * index + 1]);
                in.Need(packed);
                UnpackRow(in.Here(), packed, row.data(), rowBytes);
                in.Skip(packed);
                src = row.data();
            }
            uint8_t* dst = image.scanLine(static_cast<int>(y));
            const size_t step = depth / 8;  // 16-bit samples keep their high byte
            for (uint32_t x = 0; x < width; ++x) {
                const uint8_t v = src[x * step];
                uint8_t* px = dst + static_cast<size_t>(x) * stride;
                if (isAlpha) {
                    px[3] = v;
                } else if (mode == kModeGrey && alpha) {
                    px[0] = px[1] = px[2] = v;
                } else {
                    px[c] = v;
                }
            }
        }
    }

    // The composite of a file with transparency is matted against white;
    // take the matte out again, clamped for colours that do not fit it.
    if (alpha) {
        for (uint32_t y = 0; y < height; ++y) {
            uint8_t* px = image.scanLine(static_cast<int>(y));
            for (uint32_t x = 0; x < width; ++x, px += 4) {
                const int a = px[3];
                if (a == 0 || a == 255) continue;
                for (int k = 0; k < 3; ++k) {
                    const int v = (255 * (px[k] - 255) + 255 * a + a / 2) / a;
                    px[k] = static_cast<uint8_t>(std::clamp(v, 0, 255));
                }
            }
        }
    }

    Decoded out;
    out.hasAlpha = alpha;
    out.pixels = std::move(image);
    return out;
}

}  // namespace imagefmt
