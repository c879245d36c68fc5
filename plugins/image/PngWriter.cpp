// PNG files written straight from the host's pixel blocks. The rows are cut
// into bands; each band is filtered and deflated on its own worker, and the
// bands join into one standard zlib stream: every band but the last ends
// with a full flush (so it ends on a byte boundary and the next band may
// start there), each band is primed with the 32 KiB of filtered data before
// it (so matches reach back across the cut as in one stream), and the
// trailer's Adler-32 is combined from the bands' own. Each band's chunk CRC
// is taken on its worker too, and the bands are written in order while the
// later ones are still being deflated, so that little is left to do once
// the last band is done.
//
// The band layout depends on the image size only, so a file is byte for
// byte the same at every thread count.

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugins/image/ImageFormats.h"

namespace imagefmt {

namespace {

constexpr size_t kWindow = 32768;

// About a 64th of the filtered image per band, so that a pool of a few
// dozen threads stays busy to the end whatever the image's size; at least
// 256 KiB, against which the priming and the flush cost little, and at
// most 2 MiB, which bounds the memory of the bands in flight.
constexpr size_t kBandsWanted = 64;
constexpr size_t kMinBandBytes = size_t{1} << 18;
constexpr size_t kMaxBandBytes = size_t{1} << 21;

// zlib's level 3 (its greedy matcher with chains of 32) takes about a
// quarter of the time of level 6 on noisy rows (photographs), for files of
// about the same size; on rows that deflate well (flat areas, repeated
// texture) level 6 with the filtered strategy (libpng's defaults for
// filtered rows) is quick and finds much more. The greedy levels ignore the
// strategy.
constexpr int kFastLevel = 3;
constexpr int kBestLevel = 6;
// The mean filtered byte (as a signed magnitude) below which a band is
// taken to be smooth.
constexpr uint64_t kSmoothCost = 2;

// Zero bytes kept before each raw row, so that the pixel left of the first
// (and the one above-left) reads as zero, as PNG's filters define it.
constexpr size_t kLead = 16;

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

// Filter type t of byte x, with a the byte one pixel left, b the byte
// above and c the byte above-left.
template <int t>
inline uint8_t FilterByte(uint8_t x, uint8_t a, uint8_t b, uint8_t c) {
    if constexpr (t == 0) return x;
    if constexpr (t == 1) return static_cast<uint8_t>(x - a);
    if constexpr (t == 2) return static_cast<uint8_t>(x - b);
    if constexpr (t == 3) return static_cast<uint8_t>(x - ((a + b) >> 1));
    if constexpr (t == 4) return static_cast<uint8_t>(x - Paeth(a, b, c));
    return 0;
}

#if defined(__SSE2__)
inline __m128i Abs16(__m128i v) {
    return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
}

inline __m128i Select(__m128i mask, __m128i yes, __m128i no) {
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

// The Paeth predictor of eight bytes widened to 16-bit lanes.
inline __m128i PaethHalf(__m128i a, __m128i b, __m128i c) {
    const __m128i toA = _mm_sub_epi16(b, c);  // p - a
    const __m128i toB = _mm_sub_epi16(a, c);  // p - b
    const __m128i pa = Abs16(toA);
    const __m128i pb = Abs16(toB);
    const __m128i pc = Abs16(_mm_add_epi16(toA, toB));  // p - c
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    return Select(notA, Select(_mm_cmpgt_epi16(pb, pc), c, b), a);
}

template <int t>
inline __m128i FilterVec(__m128i x, __m128i a, __m128i b, __m128i c) {
    if constexpr (t == 0) return x;
    if constexpr (t == 1) return _mm_sub_epi8(x, a);
    if constexpr (t == 2) return _mm_sub_epi8(x, b);
    if constexpr (t == 3) {
        // The rounded-up average less the carry of the odd sums.
        const __m128i floor =
            _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
        return _mm_sub_epi8(x, floor);
    }
    if constexpr (t == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i lo =
            PaethHalf(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i hi =
            PaethHalf(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        return _mm_sub_epi8(x, _mm_packus_epi16(lo, hi));
    }
    return x;
}

// The sum of sixteen bytes taken as signed magnitudes, in two 64-bit lanes.
inline __m128i CostVec(__m128i v) {
    return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)), _mm_setzero_si128());
}

inline __m128i Load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
#endif

// The row filtered with type t into out. cur and prev (the raw row above,
// or zeros) have kLead zero bytes before them.
template <int t>
void WriteFiltered(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* out) {
    const uint8_t* left = cur - bpp;
    const uint8_t* upLeft = prev - bpp;
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i v = FilterVec<t>(Load(cur + i), Load(left + i), Load(prev + i), Load(upLeft + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), v);
    }
#endif
    for (; i < n; ++i) out[i] = FilterByte<t>(cur[i], left[i], prev[i], upLeft[i]);
}

// Filters one row into dst: the filter type byte and the filtered bytes. Of
// the five filters the one whose bytes have the smallest sum of signed
// magnitudes wins (the first of equals), as libpng chooses by default.
// Returns that sum.
uint64_t FilterRow(const uint8_t* cur, const uint8_t* prev, size_t n, size_t bpp, uint8_t* dst) {
    const uint8_t* left = cur - bpp;
    const uint8_t* upLeft = prev - bpp;
    uint64_t cost[5] = {0, 0, 0, 0, 0};
    size_t i = 0;
#if defined(__SSE2__)
    __m128i sum[5] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                      _mm_setzero_si128()};
    for (; i + 16 <= n; i += 16) {
        const __m128i x = Load(cur + i), a = Load(left + i), b = Load(prev + i), c = Load(upLeft + i);
        sum[0] = _mm_add_epi64(sum[0], CostVec(FilterVec<0>(x, a, b, c)));
        sum[1] = _mm_add_epi64(sum[1], CostVec(FilterVec<1>(x, a, b, c)));
        sum[2] = _mm_add_epi64(sum[2], CostVec(FilterVec<2>(x, a, b, c)));
        sum[3] = _mm_add_epi64(sum[3], CostVec(FilterVec<3>(x, a, b, c)));
        sum[4] = _mm_add_epi64(sum[4], CostVec(FilterVec<4>(x, a, b, c)));
    }
    for (int t = 0; t < 5; ++t) {
        alignas(16) uint64_t lanes[2];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sum[t]);
        cost[t] = lanes[0] + lanes[1];
    }
#endif
    for (; i < n; ++i) {
        const uint8_t x = cur[i], a = left[i], b = prev[i], c = upLeft[i];
        cost[0] += Cost(FilterByte<0>(x, a, b, c));
        cost[1] += Cost(FilterByte<1>(x, a, b, c));
        cost[2] += Cost(FilterByte<2>(x, a, b, c));
        cost[3] += Cost(FilterByte<3>(x, a, b, c));
        cost[4] += Cost(FilterByte<4>(x, a, b, c));
    }
    uint8_t best = 0;
    for (uint8_t t = 1; t < 5; ++t)
        if (cost[t] < cost[best]) best = t;
    dst[0] = best;
    switch (best) {
        case 0:
            std::memcpy(dst + 1, cur, n);
            break;
        case 1:
            WriteFiltered<1>(cur, prev, n, bpp, dst + 1);
            break;
        case 2:
            WriteFiltered<2>(cur, prev, n, bpp, dst + 1);
            break;
        case 3:
            WriteFiltered<3>(cur, prev, n, bpp, dst + 1);
            break;
        default:
            WriteFiltered<4>(cur, prev, n, bpp, dst + 1);
            break;
    }
    return cost[best];
}

// One band's IDAT chunk: length, "IDAT", its part of the zlib stream, CRC.
// The last band's chunk also holds the stream's Adler-32 trailer, filled in
// once every band is done; its CRC so far covers all before the trailer.
struct Band {
    std::vector<uint8_t> chunk;
    uLong adler = 1;
    uLong crc = 0;
    size_t filteredBytes = 0;
};

// A worker's buffers and deflate state, reused for every band it takes.
class BandWriter {
  public:
    explicit BandWriter(const RowSource& source) : source(source), n(source.RowBytes()), line(n + 1) {
        for (std::vector<uint8_t>& row : raw) row.assign(kLead + n + 16, 0);
    }
    ~BandWriter() {
        for (Stream* s : {&fast, &best, &literal})
            if (s->ready) deflateEnd(&s->z);
    }
    BandWriter(const BandWriter&) = delete;
    BandWriter& operator=(const BandWriter&) = delete;

    void Write(int32_t firstRow, int32_t endRow, bool last, Band& band) {
        // The rows before the band that fill its dictionary are filtered
        // again here, so bands need nothing from each other.
        const int32_t primeRows =
            firstRow == 0 ? 0 : static_cast<int32_t>(std::min<size_t>((kWindow + line - 1) / line, firstRow));
        const int32_t start = firstRow - primeRows;
        const size_t rows = static_cast<size_t>(endRow - start);
        if (filtered.size() < rows * line) filtered.resize(rows * line);
        // Row start - 1 goes where the first iteration looks for the row
        // above; the image's first row has zeros above it.
        uint8_t* above = raw[(start + 1) & 1].data() + kLead;
        if (start > 0) {
            source.Row(start - 1, above);
        } else {
            std::memset(above, 0, n);
        }
        uint64_t cost = 0;
        for (int32_t y = start; y < endRow; ++y) {
            uint8_t* cur = raw[y & 1].data() + kLead;
            const uint8_t* prev = raw[(y + 1) & 1].data() + kLead;
            source.Row(y, cur);
            const uint64_t rowCost = FilterRow(cur, prev, n, source.Channels(),
                                               filtered.data() + static_cast<size_t>(y - start) * line);
            if (y >= firstRow) cost += rowCost;
        }

        const uint8_t* data = filtered.data() + static_cast<size_t>(primeRows) * line;
        const size_t size = static_cast<size_t>(endRow - firstRow) * line;
        band.filteredBytes = size;
        band.adler = adler32_z(1, data, size);

        const bool first = firstRow == 0;
        const size_t head = 8 + (first ? 2 : 0);
        const size_t tail = (last ? 4 : 0) + 4;
        const size_t dict = std::min(kWindow, static_cast<size_t>(primeRows) * line);
        // Rows whose filtered bytes are small on average (smooth and flat
        // areas) deflate well and go to the default level straight away.
        // Others go to the fast level first: data that deflates there to
        // more than a quarter of its size is noise-like, where the default
        // level's longer search finds little more, and is kept; the rest
        // goes to the default level, which is quick there and finds the
        // repeats the fast level misses. Data that the fast level cannot
        // halve is also coded without matches, which for noise in one
        // channel is smaller still; the smaller of the two is kept.
        size_t written = 0;
        if (cost < kSmoothCost * size) {
            written = Deflate(best, out, data, size, dict, last, head, tail);
        } else {
            written = Deflate(fast, out, data, size, dict, last, head, tail);
            if (written * 4 <= size) {
                written = Deflate(best, out, data, size, dict, last, head, tail);
            } else if (written * 2 > size) {
                const size_t plain = Deflate(literal, spare, data, size, dict, last, head, tail);
                if (plain < written) {
                    out.swap(spare);
                    written = plain;
                }
            }
        }
        if (first) {
            out[8] = 0x78;  // deflate, 32 KiB window
            out[9] = 0x9C;  // the default level, and the header check bits
        }
        const size_t chunkBytes = head + written + tail;
        PutBE32(out.data(), static_cast<uint32_t>(chunkBytes - 12));
        std::memcpy(out.data() + 4, "IDAT", 4);
        // The chunk is copied out at its own size, so only its bytes are
        // touched, and the worker's buffer stays for its next band.
        band.chunk.assign(out.data(), out.data() + chunkBytes);
        const size_t covered = chunkBytes - 4 - (last ? 4 : 0);
        band.crc = crc32_z(0, band.chunk.data() + 4, covered - 4);
        if (!last) PutBE32(band.chunk.data() + chunkBytes - 4, static_cast<uint32_t>(band.crc));
    }

  private:
    // A zlib stream of a level and strategy, created on first use and
    // reset after.
    struct Stream {
        int level;
        int strategy;
        z_stream z{};
        bool ready = false;
    };

    // Deflates the band's size bytes at data (primed with the dict bytes
    // before them) into dst after head bytes, leaving tail bytes free; the
    // last band finishes the stream, the others end with a full flush.
    // Returns the bytes of deflate data written.
    static size_t Deflate(Stream& s, std::vector<uint8_t>& dst, const uint8_t* data, size_t size, size_t dict,
                          bool last, size_t head, size_t tail) {
        z_stream& z = s.z;
        if (!s.ready) {
            if (deflateInit2(&z, s.level, Z_DEFLATED, -15, 8, s.strategy) != Z_OK)
                throw FException(FException::kOutOfMemory);
            s.ready = true;
        } else if (deflateReset(&z) != Z_OK) {
            throw FException(FException::kWriteFailed);
        }
        if (dict > 0) deflateSetDictionary(&z, data - dict, static_cast<uInt>(dict));
        const size_t room = head + deflateBound(&z, size) + 16 + tail;
        if (dst.size() < room) dst.resize(room);
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = static_cast<uInt>(size);
        size_t written = 0;
        for (;;) {
            z.next_out = dst.data() + head + written;
            z.avail_out = static_cast<uInt>(dst.size() - head - written - tail);
            const int rc = deflate(&z, last ? Z_FINISH : Z_FULL_FLUSH);
            written = static_cast<size_t>(z.next_out - (dst.data() + head));
            if (rc == Z_STREAM_END || (!last && rc == Z_OK && z.avail_out > 0)) return written;
            if (rc != Z_OK && rc != Z_BUF_ERROR) throw FException(FException::kWriteFailed);
            dst.resize(dst.size() + (size_t{1} << 16));
        }
    }

    const RowSource& source;
    const size_t n;
    const size_t line;
    std::vector<uint8_t> raw[2];
    std::vector<uint8_t> filtered;
    std::vector<uint8_t> out;
    std::vector<uint8_t> spare;
    Stream fast{kFastLevel, Z_DEFAULT_STRATEGY};
    Stream best{kBestLevel, Z_FILTERED};
    Stream literal{kBestLevel, Z_HUFFMAN_ONLY};
};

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
    const size_t total = line * static_cast<size_t>(height);
    const size_t bandBytes = std::clamp(total / kBandsWanted, kMinBandBytes, kMaxBandBytes);
    const int32_t rowsPerBand = static_cast<int32_t>(
        std::min<size_t>(std::max<size_t>(1, bandBytes / line), static_cast<size_t>(height)));
    const uint32_t numBands = static_cast<uint32_t>((height + rowsPerBand - 1) / rowsPerBand);

    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    file.WriteBlock(kSignature, sizeof kSignature);
    uint8_t ihdr[13];
    PutBE32(ihdr, static_cast<uint32_t>(width));
    PutBE32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = 8;                                                  // bits per channel
    ihdr[9] = kind == kImgAlpha ? 0 : kind == kImgColor ? 2 : 6;  // grey, RGB, RGBA
    ihdr[10] = ihdr[11] = ihdr[12] = 0;                           // deflate, adaptive filters, no interlace
    Write(file, Chunk("IHDR", ihdr, sizeof ihdr));

    std::vector<Band> bands;
    std::unique_ptr<std::atomic<bool>[]> done;
    // A finished band goes to the file as soon as every band before it has,
    // written by whichever worker finds it waiting, so the writes overlap
    // the deflating and each band's memory is freed once written.
    std::mutex writing;
    std::atomic<uint32_t> flushed{0};
    std::atomic<bool> failed{false};
    uLong adler = 1;  // of the bands written so far
    auto writeReady = [&] {
        while (!failed.load()) {
            std::unique_lock<std::mutex> lock(writing, std::try_to_lock);
            if (!lock.owns_lock()) return;  // the holder writes what is ready
            uint32_t b = flushed.load();
            for (; b < numBands && done[b].load(std::memory_order_acquire); flushed.store(++b)) {
                Band& band = bands[b];
                adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.filteredBytes));
                if (b + 1 == numBands) {
                    // The stream's trailer, and the last chunk's CRC carried on over it.
                    uint8_t* end = band.chunk.data() + band.chunk.size();
                    PutBE32(end - 8, static_cast<uint32_t>(adler));
                    PutBE32(end - 4, static_cast<uint32_t>(crc32_z(band.crc, end - 8, 4)));
                }
                Write(file, band.chunk);
                std::vector<uint8_t>().swap(band.chunk);
            }
            lock.unlock();
            // A band finished while the lock was held may have found it
            // taken: look once more.
            if (b == numBands || !done[b].load(std::memory_order_acquire)) return;
        }
    };
    try {
        bands.resize(numBands);
        done.reset(new std::atomic<bool>[numBands]);
        for (uint32_t b = 0; b < numBands; ++b) done[b].store(false);
        // Each worker takes the next band until none is left, so the pool
        // stays busy to the end, and the bands finish about in order.
        std::atomic<uint32_t> next{0};
        ParallelFor(std::min(GetWorkerThreadCount(), numBands), 1, [&](uint32_t, uint32_t) {
            BandWriter writer(source);
            try {
                for (uint32_t b = next++; b < numBands && !failed.load(); b = next++) {
                    const int32_t first = static_cast<int32_t>(b) * rowsPerBand;
                    writer.Write(first, std::min(height, first + rowsPerBand), b + 1 == numBands, bands[b]);
                    done[b].store(true, std::memory_order_release);
                    writeReady();
                }
            } catch (...) {
                failed = true;
                throw;
            }
        });
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
    writeReady();
    assert(flushed.load() == numBands);
    Write(file, Chunk("IEND", nullptr, 0));
}

}  // namespace imagefmt
