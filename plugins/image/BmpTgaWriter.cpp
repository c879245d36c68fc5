// BMP and TGA files written straight from the host's pixel blocks, in a few
// large writes. The bytes are those Qt's BMP writer and stb's TGA writer
// produce for the same pixels: the host blocks are already BMP's bottom-up,
// padded B G R rows, and TGA's run-length packets are cut exactly as stb
// cuts them, row by row from the bottom.

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include <QImage>

#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

void PutLE16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void PutLE32(uint8_t* p, uint32_t v) {
    PutLE16(p, v);
    PutLE16(p + 2, v >> 16);
}

// Writes size bytes in pieces FStream can take.
void WriteAll(FStream& file, const uint8_t* data, size_t size) {
    constexpr size_t kPiece = size_t{1} << 30;
    while (size > 0) {
        const size_t n = std::min(size, kPiece);
        file.WriteBlock(data, static_cast<uint32_t>(n));
        data += n;
        size -= n;
    }
}

// One TGA pixel of a host row: blue, green, red and (with alpha) alpha.
struct TgaRow {
    const uint8_t* color;
    const uint8_t* alpha;  // null without alpha
    bool Same(int32_t i, int32_t k) const {
        return color[3 * i] == color[3 * k] && color[3 * i + 1] == color[3 * k + 1] &&
               color[3 * i + 2] == color[3 * k + 2] && (alpha == nullptr || alpha[i] == alpha[k]);
    }
    uint8_t* Put(uint8_t* out, int32_t i) const {
        *out++ = color[3 * i];
        *out++ = color[3 * i + 1];
        *out++ = color[3 * i + 2];
        if (alpha != nullptr) *out++ = alpha[i];
        return out;
    }
};

// The run-length packets of one row: up to 128 pixels repeating one value,
// or up to 128 pixels each unlike the next.
uint8_t* PackTgaRow(const TgaRow& row, int32_t width, uint8_t* out) {
    int32_t len = 0;
    for (int32_t i = 0; i < width; i += len) {
        bool diff = true;
        len = 1;
        if (i < width - 1) {
            ++len;
            diff = !row.Same(i, i + 1);
            if (diff) {
                int32_t prev = i;
                for (int32_t k = i + 2; k < width && len < 128; ++k) {
                    if (!row.Same(prev, k)) {
                        ++prev;
                        ++len;
                    } else {
                        --len;
                        break;
                    }
                }
            } else {
                for (int32_t k = i + 2; k < width && len < 128; ++k) {
                    if (!row.Same(i, k)) break;
                    ++len;
                }
            }
        }
        if (diff) {
            *out++ = static_cast<uint8_t>(len - 1);
            for (int32_t k = 0; k < len; ++k) out = row.Put(out, i + k);
        } else {
            *out++ = static_cast<uint8_t>(len - 129);
            out = row.Put(out, i);
        }
    }
    return out;
}

}  // namespace

void WriteBmp(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha) {
    const bool grey = kind == kImgAlpha;
    const uint8_t* pixels = grey ? alpha : color;
    const size_t rowBytes = ImageRowBytes(grey ? kImgAlpha : kImgColor, width);
    const uint64_t imageBytes = static_cast<uint64_t>(rowBytes) * static_cast<uint64_t>(height);
    const uint32_t tableBytes = grey ? 256 * 4 : 0;
    const uint32_t offset = 14 + 40 + tableBytes;
    if (imageBytes + offset > UINT32_MAX) throw FException(FException::kBadParam);

    // The resolution Qt gives a new image, which its writer stores.
    static const int32_t dotsPerMeter = [] {
        const QImage probe(1, 1, QImage::Format_RGB888);
        return probe.dotsPerMeterX();
    }();
    std::vector<uint8_t> head(offset, 0);
    uint8_t* h = head.data();
    h[0] = 'B';
    h[1] = 'M';
    PutLE32(h + 2, static_cast<uint32_t>(offset + imageBytes));
    PutLE32(h + 10, offset);
    PutLE32(h + 14, 40);
    PutLE32(h + 18, static_cast<uint32_t>(width));
    PutLE32(h + 22, static_cast<uint32_t>(height));
    PutLE16(h + 26, 1);
    PutLE16(h + 28, grey ? 8 : 24);
    PutLE32(h + 30, 0);  // no compression
    PutLE32(h + 34, static_cast<uint32_t>(imageBytes));
    PutLE32(h + 38, static_cast<uint32_t>(dotsPerMeter > 0 ? dotsPerMeter : 2834));
    PutLE32(h + 42, static_cast<uint32_t>(dotsPerMeter > 0 ? dotsPerMeter : 2834));
    PutLE32(h + 46, grey ? 256 : 0);
    PutLE32(h + 50, grey ? 256 : 0);
    for (uint32_t i = 0; i < tableBytes / 4; ++i) {
        uint8_t* entry = h + 54 + 4 * i;
        entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(i);
    }
    file.WriteBlock(head.data(), offset);
    // The block is the pixel array itself: bottom row first, rows padded to
    // 4 bytes. The padding the host leaves undefined is written as zeros,
    // through a buffer of a few megabytes at a time.
    const size_t used = static_cast<size_t>(width) * (grey ? 1 : 3);
    if (used == rowBytes) {
        WriteAll(file, pixels, static_cast<size_t>(imageBytes));
        return;
    }
    const size_t rowsPerPiece = std::max<size_t>(1, (size_t{4} << 20) / rowBytes);
    std::vector<uint8_t> piece;
    try {
        piece.assign(rowsPerPiece * rowBytes, 0);
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    for (size_t y = 0; y < static_cast<size_t>(height); y += rowsPerPiece) {
        const size_t rows = std::min(rowsPerPiece, static_cast<size_t>(height) - y);
        for (size_t r = 0; r < rows; ++r)
            std::memcpy(piece.data() + r * rowBytes, pixels + (y + r) * rowBytes, used);
        WriteAll(file, piece.data(), rows * rowBytes);
    }
}

void WriteTga(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha) {
    // The header holds 16-bit dimensions.
    if (width > 0xFFFF || height > 0xFFFF) throw FException(FException::kBadParam);
    const bool withAlpha = kind == kImgColorAlpha;
    const size_t comp = withAlpha ? 4 : 3;
    const size_t colorRow = ImageRowBytes(kImgColor, width);
    const size_t alphaRow = ImageRowBytes(kImgAlpha, width);

    uint8_t header[18] = {0, 0, 10};  // run-length true colour
    PutLE16(header + 12, static_cast<uint32_t>(width));
    PutLE16(header + 14, static_cast<uint32_t>(height));
    header[16] = static_cast<uint8_t>(comp * 8);
    header[17] = withAlpha ? 8 : 0;
    file.WriteBlock(header, sizeof header);

    // Rows are packed in bands on the pool, each band into its own buffer
    // sized for the worst case, then written in order. That case is a
    // packet per pixel: a raw packet ends where a pixel equals the one two
    // before it, so a row alternating two colours is all one-pixel packets.
    const size_t worstRow = static_cast<size_t>(width) * (comp + 1);
    const int32_t rowsPerBand = static_cast<int32_t>(std::max<size_t>(1, (size_t{1} << 21) / worstRow));
    const uint32_t numBands = static_cast<uint32_t>((height + rowsPerBand - 1) / rowsPerBand);
    std::vector<std::vector<uint8_t>> bands;
    try {
        bands.resize(numBands);
        ParallelFor(numBands, 1, [&](uint32_t begin, uint32_t end) {
            for (uint32_t b = begin; b < end; ++b) {
                const int32_t first = static_cast<int32_t>(b) * rowsPerBand;
                const int32_t last = std::min(height, first + rowsPerBand);
                std::vector<uint8_t>& out = bands[b];
                out.resize(worstRow * static_cast<size_t>(last - first));
                uint8_t* p = out.data();
                // Host row 0 is the bottom row, the first TGA writes.
                for (int32_t y = first; y < last; ++y) {
                    const TgaRow row{color + static_cast<size_t>(y) * colorRow,
                                     withAlpha ? alpha + static_cast<size_t>(y) * alphaRow : nullptr};
                    p = PackTgaRow(row, width, p);
                }
                out.resize(static_cast<size_t>(p - out.data()));
            }
        });
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    for (const std::vector<uint8_t>& band : bands) WriteAll(file, band.data(), band.size());
}

}  // namespace imagefmt
