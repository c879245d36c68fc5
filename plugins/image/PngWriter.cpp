// PNG files written straight from the host's pixel blocks. The rows are cut
// into bands of about kBandBytes; each band is filtered and deflated on its
// own worker, and the bands join into one standard zlib stream: every band
// but the last ends with a full flush (so it ends on a byte boundary and the
// next band may start there), each band is primed with the 32 KiB of
// filtered data before it (so matches reach back across the cut as in one
// stream), and the trailer's Adler-32 is combined from the bands' own.
//
// The band layout depends on the image size only, so a file is byte for
// byte the same at every thread count.

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

constexpr size_t kBandBytes = size_t{1} << 21;
constexpr size_t kWindow = 32768;

// zlib's level and strategy: the level Qt's writer uses by default and the
// strategy libpng picks for filtered rows, so files stay the size they were.
constexpr int kLevel = 6;

void PutBE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// One PNG row of the image (top row first) in PNG byte order.
class RowSource {
  public:
    RowSource(ImageFormat kind, int32_t width, int32_t height, const uint8_t* color, const uint8_t* alpha)
        : kind(kind), width(static_cast<size_t>(width)), height(height), color(color), alpha(alpha) {}

    size_t Channels() const { return kind == kImgColor ? 3 : kind == kImgAlpha ? 1 : 4; }
    size_t RowBytes() const { return width * Channels(); }

    void Row(int32_t y, uint8_t* dst) const {
        const size_t row = static_cast<size_t>(height - 1 - y);
        const uint8_t* c =
            color != nullptr ? color + row * ImageRowBytes(kImgColor, static_cast<int32_t>(width)) : nullptr;
        const uint8_t* a =
            alpha != nullptr ? alpha + row * ImageRowBytes(kImgAlpha, static_cast<int32_t>(width)) : nullptr;
        switch (kind) {
            case kImgAlpha:
                std::memcpy(dst, a, width);
                break;
            case kImgColor:
                for (size_t x = 0; x < width; ++x) {
                    dst[3 * x] = c[3 * x + 2];
                    dst[3 * x + 1] = c[3 * x + 1];
                    dst[3 * x + 2] = c[3 * x];
                }
                break;
            case kImgColorAlpha:
                for (size_t x = 0; x < width; ++x) {
                    dst[4 * x] = c[3 * x + 2];
                    dst[4 * x + 1] = c[3 * x + 1];
                    dst[4 * x + 2] = c[3 * x];
                    dst[4 * x + 3] = a[x];
                }
                break;
        }
    }

  private:
    ImageFormat kind;
    size_t width;
    int32_t height;
    const uint8_t* color;
    const uint8_t* alpha;
};

inline uint32_t Cost(uint8_t v) {
    return v < 128 ? v : 256u - v;
}

inline uint8_t Paeth(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

// The sum of the filtered bytes taken as signed values, as libpng weighs
// the filters.
uint32_t RowCost(const uint8_t* v, size_t n) {
    uint32_t cost = 0;
    for (size_t i = 0; i < n; ++i) cost += Cost(v[i]);
    return cost;
}

// Filters one row (prev is the raw row above, or zeros) into dst: the
// filter type byte and the filtered bytes. Of the five filters the one with
// the smallest sum of absolute values wins (the first of equals), as libpng
// chooses by default. Each filter runs as its own loop over the row.
void FilterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* dst,
               uint8_t* scratch) {
    uint8_t* best = dst + 1;
    std::memcpy(best, cur, n);
    uint32_t bestCost = RowCost(cur, n);
    uint8_t bestType = 0;
    const size_t lead = std::min(bpp, n);
    for (uint8_t type = 1; type <= 4; ++type) {
        switch (type) {
            case 1:
                for (size_t i = 0; i < lead; ++i) scratch[i] = cur[i];
                for (size_t i = lead; i < n; ++i) scratch[i] = static_cast<uint8_t>(cur[i] - cur[i - bpp]);
                break;
            case 2:
                for (size_t i = 0; i < n; ++i) scratch[i] = static_cast<uint8_t>(cur[i] - prev[i]);
                break;
            case 3:
                for (size_t i = 0; i < lead; ++i) scratch[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
                for (size_t i = lead; i < n; ++i)
                    scratch[i] = static_cast<uint8_t>(cur[i] - ((cur[i - bpp] + prev[i]) >> 1));
                break;
            default:
                for (size_t i = 0; i < lead; ++i)
                    scratch[i] = static_cast<uint8_t>(cur[i] - Paeth(0, prev[i], 0));
                for (size_t i = lead; i < n; ++i)
                    scratch[i] = static_cast<uint8_t>(cur[i] - Paeth(cur[i - bpp], prev[i], prev[i - bpp]));
                break;
        }
        const uint32_t cost = RowCost(scratch, n);
        if (cost < bestCost) {
            bestCost = cost;
            bestType = type;
            std::memcpy(best, scratch, n);
        }
    }
    dst[0] = bestType;
}

// One band's filtered rows deflated as part of the whole stream.
struct Band {
    std::vector<uint8_t> chunk;  // length, "IDAT", data, CRC
    uLong adler = 1;
    size_t filteredBytes = 0;
};

void DeflateBand(const RowSource& source, int32_t firstRow, int32_t endRow, bool last, Band& band) {
    const size_t n = source.RowBytes();
    const size_t line = n + 1;
    // The rows before the band that fill its dictionary are filtered again
    // here, so bands need nothing from each other.
    const int32_t primeRows =
        firstRow == 0 ? 0 : static_cast<int32_t>(std::min<size_t>((kWindow + line - 1) / line, firstRow));
    const int32_t start = firstRow - primeRows;
    const size_t rows = static_cast<size_t>(endRow - start);
    std::vector<uint8_t> filtered(rows * line);
    std::vector<uint8_t> raw[2] = {std::vector<uint8_t>(n, 0), std::vector<uint8_t>(n, 0)};
    std::vector<uint8_t> scratch(n);
    // Row start - 1 goes where the first iteration looks for its previous row.
    if (start > 0) source.Row(start - 1, raw[(start + 1) & 1].data());
    for (int32_t y = start; y < endRow; ++y) {
        uint8_t* cur = raw[y & 1].data();
        const uint8_t* prev = raw[(y + 1) & 1].data();
        source.Row(y, cur);
        FilterRow(cur, prev, n, source.Channels(), filtered.data() + static_cast<size_t>(y - start) * line,
                  scratch.data());
    }

    const uint8_t* data = filtered.data() + static_cast<size_t>(primeRows) * line;
    const size_t size = static_cast<size_t>(endRow - firstRow) * line;
    band.filteredBytes = size;
    band.adler = adler32_z(1, data, size);

    z_stream z{};
    if (deflateInit2(&z, kLevel, Z_DEFLATED, -15, 8, Z_FILTERED) != Z_OK)
        throw FException(FException::kOutOfMemory);
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (primeRows > 0) {
        const size_t dict = std::min(kWindow, static_cast<size_t>(primeRows) * line);
        deflateSetDictionary(&z, data - dict, static_cast<uInt>(dict));
    }
    const bool first = firstRow == 0;
    const size_t head = 8 + (first ? 2 : 0);
    const size_t tail = (last ? 4 : 0) + 4;
    band.chunk.resize(head + deflateBound(&z, size) + 16 + tail);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    size_t written = 0;
    for (;;) {
        z.next_out = band.chunk.data() + head + written;
        z.avail_out = static_cast<uInt>(band.chunk.size() - head - written - tail);
        const int flush = last ? Z_FINISH : Z_FULL_FLUSH;
        const int rc = deflate(&z, flush);
        written = static_cast<size_t>(z.next_out - (band.chunk.data() + head));
        if (rc == Z_STREAM_END || (!last && rc == Z_OK && z.avail_out > 0)) break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) throw FException(FException::kWriteFailed);
        band.chunk.resize(band.chunk.size() + (size_t{1} << 16));
    }
    if (first) {
        band.chunk[8] = 0x78;  // deflate, 32 KiB window
        band.chunk[9] = 0x9C;  // the default level, and the header check bits
    }
    band.chunk.resize(head + written + tail);
    PutBE32(band.chunk.data(), static_cast<uint32_t>(band.chunk.size() - 12));
    std::memcpy(band.chunk.data() + 4, "IDAT", 4);
}

std::vector<uint8_t> Chunk(const char* type, const uint8_t* data, uint32_t size) {
    std::vector<uint8_t> out(12 + size);
    PutBE32(out.data(), size);
    std::memcpy(out.data() + 4, type, 4);
    if (size > 0) std::memcpy(out.data() + 8, data, size);
    PutBE32(out.data() + 8 + size, static_cast<uint32_t>(crc32_z(0, out.data() + 4, 4 + size)));
    return out;
}

void Write(FStream& file, const std::vector<uint8_t>& bytes) {
    file.WriteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

}  // namespace

void WritePng(FStream& file, ImageFormat kind, int32_t width, int32_t height, const uint8_t* color,
              const uint8_t* alpha) {
    const RowSource source(kind, width, height, color, alpha);
    const size_t line = source.RowBytes() + 1;
    const int32_t rowsPerBand = static_cast<int32_t>(std::max<size_t>(1, kBandBytes / line));
    const uint32_t numBands = static_cast<uint32_t>((height + rowsPerBand - 1) / rowsPerBand);

    std::vector<Band> bands;
    try {
        bands.resize(numBands);
        ParallelFor(numBands, 1, [&](uint32_t begin, uint32_t end) {
            for (uint32_t b = begin; b < end; ++b) {
                const int32_t first = static_cast<int32_t>(b) * rowsPerBand;
                const int32_t last = std::min(height, first + rowsPerBand);
                Band& band = bands[b];
                DeflateBand(source, first, last, b + 1 == numBands, band);
                // The last chunk's CRC waits for the stream's trailer.
                if (b + 1 < numBands) {
                    uint8_t* chunk = band.chunk.data();
                    const size_t size = band.chunk.size();
                    PutBE32(chunk + size - 4, static_cast<uint32_t>(crc32_z(0, chunk + 4, size - 8)));
                }
            }
        });
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    // The trailer: the Adler-32 of every band's data together.
    uLong adler = 1;
    for (const Band& band : bands)
        adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
    {
        std::vector<uint8_t>& chunk = bands.back().chunk;
        const size_t size = chunk.size();
        PutBE32(chunk.data() + size - 8, static_cast<uint32_t>(adler));
        PutBE32(chunk.data() + size - 4, static_cast<uint32_t>(crc32_z(0, chunk.data() + 4, size - 8)));
    }

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.WriteBlock(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;                                                  // bits per channel
    ihdr[9] = kind == kImgAlpha ? 0 : kind == kImgColor ? 2 : 6;  // grey, RGB, RGBA
    ihdr[10] = ihdr[11] = ihdr[12] = 0;                           // deflate, adaptive filters, no interlace
    Write(file, Chunk("IHDR", ihdr, sizeof ihdr));
    for (const Band& band : bands) Write(file, band.chunk);
    Write(file, Chunk("IEND", nullptr, 0));
}

}  // namespace imagefmt
