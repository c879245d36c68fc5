#include "project/TextureImage.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "kernel/FStream.h"
#include "kernel/ParallelFor.h"
#include "plugin/host/PluginHost.h"
#include "project/ProjectStrings.h"

namespace {

// Allocation of a raster; failure is the file error "Out of memory".
uint8_t* AllocRaster(size_t bytes) {
    if (bytes == 0) bytes = 1;
    // The block is uninitialised; callers that need defined contents fill it themselves.
    uint8_t* block = new (std::nothrow) uint8_t[bytes];
    if (block == nullptr) throw FException(FException::kOutOfMemory);
    return block;
}

// Asks for huge pages under a large new raster, so that its first writes
// take a fault per 2 MiB rather than per 4 KiB. Only advice: where the
// system declines, the pages stay small.
void AdviseHugePages(uint8_t* block, size_t bytes) {
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    if (bytes < 4 * kHuge) return;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}

// The source interval [i * scale, (i + 1) * scale) of destination index i,
// as (source index, weight) contributions whose weights sum to 1.
struct Tap {
    uint32_t src;
    float weight;
};

// The taps of destination i are taps[first[i]] up to, but not including, taps[first[i + 1]], which
// is why first has one entry more than dst. Shrinking 3 pixels to 2 gives scale 1.5: pixel 0 takes
// source 0 at 2/3 and source 1 at 1/3, pixel 1 takes source 1 at 1/3 and source 2 at 2/3. dst must
// be above zero, as it is the divisor.
void BuildTaps(int32_t src, int32_t dst, std::vector<uint32_t>& first, std::vector<Tap>& taps) {
    first.assign(static_cast<size_t>(dst) + 1, 0);
    taps.clear();
    const double scale = static_cast<double>(src) / dst;
    for (int32_t i = 0; i < dst; ++i) {
        first[i] = static_cast<uint32_t>(taps.size());
        double lo = i * scale;
        double hi = (i + 1) * scale;
        // Rounding in the product may carry the last interval slightly past the source.
        if (hi > src) hi = src;
        // Enlarging: the interval lies inside one source pixel.
        if (hi - lo < 1e-12) {
            taps.push_back({static_cast<uint32_t>(lo < src ? lo : src - 1), 1.0f});
            continue;
        }
        // Enlarging normally comes through here as well: from 2 pixels to 4, destination 1 covers
        // [0.5, 1) and gets source 0 with weight 1.
        const double span = hi - lo;
        for (int32_t s = static_cast<int32_t>(lo); s < src && s < hi; ++s) {
            const double a = s > lo ? s : lo;
            const double b = s + 1 < hi ? s + 1 : hi;
            if (b > a) taps.push_back({static_cast<uint32_t>(s), static_cast<float>((b - a) / span)});
        }
    }
    first[dst] = static_cast<uint32_t>(taps.size());
}

// The horizontal taps, and when the row shrinks by a whole factor (every
// destination pixel reads the `whole` source pixels from whole * x, all with
// one weight) that factor and weight, so the loop needs no tap table.
struct RowTaps {
    const uint32_t* first;
    const Tap* taps;
    uint32_t whole;
    float weight;
};

RowTaps MakeRowTaps(int32_t src, int32_t dst, const std::vector<uint32_t>& first,
                    const std::vector<Tap>& taps) {
    RowTaps row{first.data(), taps.data(), 0, 0.0f};
    if (dst <= 0 || src <= dst || src % dst != 0 || taps.size() != static_cast<size_t>(src)) return row;
    const uint32_t k = static_cast<uint32_t>(src / dst);
    for (size_t j = 0; j < taps.size(); ++j)
        if (taps[j].src != j || taps[j].weight != taps[0].weight) return row;
    for (int32_t x = 0; x <= dst; ++x)
        if (first[x] != k * static_cast<uint32_t>(x)) return row;
    row.whole = k;
    row.weight = taps[0].weight;
    return row;
}

#if defined(__SSE2__)
// The whole-factor loop; K is the factor, or 0 to read it from k.
template <uint32_t K>
void WholeFactorRow(const float* wide, int32_t w, uint32_t k, float weight, float* dst) {
    const uint32_t factor = K != 0 ? K : k;
    const __m128 wv = _mm_set1_ps(weight);
    const float* p = wide;
    for (int32_t x = 0; x < w; ++x, p += 3 * factor) {
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(p), wv);
        for (uint32_t t = 1; t < factor; ++t) acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(p + 3 * t), wv));
        _mm_storeu_ps(dst + 3 * static_cast<size_t>(x), _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(3, 0, 1, 2)));
    }
}
#endif

// One source row through the horizontal taps: per destination pixel the
// sum, tap by tap in tap order, of each channel times the tap's weight,
// stored red, green, blue. The row's bytes are made floats first, all at
// once (wide holds 3 * width floats and one more); then the three channels
// of a pixel are summed in the lanes of one vector, each lane with the
// float operations of the scalar sum, so the results are the same bits.
// dst holds one float more than the row's, which the last pixel's store
// overwrites.
void HorizontalRow(const uint8_t* src, int32_t width, int32_t w, const RowTaps& row, float* wide,
                   float* dst) {
    const uint32_t* first = row.first;
    const Tap* taps = row.taps;
    const size_t n = static_cast<size_t>(width) * 3;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i lo = _mm_unpacklo_epi8(bytes, zero), hi = _mm_unpackhi_epi8(bytes, zero);
        _mm_storeu_ps(wide + i, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
        _mm_storeu_ps(wide + i + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
        _mm_storeu_ps(wide + i + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
        _mm_storeu_ps(wide + i + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
    }
#endif
    for (; i < n; ++i) wide[i] = src[i];
    wide[n] = 0.0f;
#if defined(__SSE2__)
    // Blue, green, red are stored as red, green, blue. The first product is
    // the sum so far: 0 + p * w is p * w, as p * w is never -0.
    switch (row.whole) {
        case 0:
            break;
        case 2:
            WholeFactorRow<2>(wide, w, 2, row.weight, dst);
            return;
        case 4:
            WholeFactorRow<4>(wide, w, 4, row.weight, dst);
            return;
        default:
            WholeFactorRow<0>(wide, w, row.whole, row.weight, dst);
            return;
    }
    for (int32_t x = 0; x < w; ++x) {
        const Tap* t = taps + first[x];
        const Tap* end = taps + first[x + 1];
        __m128 acc = _mm_mul_ps(_mm_loadu_ps(wide + 3 * static_cast<size_t>(t->src)), _mm_set1_ps(t->weight));
        for (++t; t < end; ++t)
            acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(wide + 3 * static_cast<size_t>(t->src)),
                                             _mm_set1_ps(t->weight)));
        _mm_storeu_ps(dst + 3 * static_cast<size_t>(x), _mm_shuffle_ps(acc, acc, _MM_SHUFFLE(3, 0, 1, 2)));
    }
#else
    for (int32_t x = 0; x < w; ++x) {
        float b = 0, g = 0, r = 0;
        for (uint32_t t = first[x]; t < first[x + 1]; ++t) {
            const float* p = wide + 3 * static_cast<size_t>(taps[t].src);
            b += p[0] * taps[t].weight;
            g += p[1] * taps[t].weight;
            r += p[2] * taps[t].weight;
        }
        dst[3 * x] = r;
        dst[3 * x + 1] = g;
        dst[3 * x + 2] = b;
    }
#endif
}

// Rounds to nearest by adding a half and truncating, so 127.5 becomes 128. The range is tested
// before the cast because converting an out-of-range float is undefined; the negated comparison
// also sends NaN to 0.
uint8_t ToByte(float v) {
    v += 0.5f;
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<uint8_t>(v);
}

// One destination row from the horizontally filtered source rows it reads:
// per float the sum, tap by tap in tap order, of the row's float times the
// tap's weight, rounded to a byte by ToByte. Four or sixteen floats at a
// time in vector lanes, each with the scalar operations.
void VerticalRow(const float* const* rows, const Tap* taps, uint32_t numTaps, size_t n, uint8_t* dst) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 half = _mm_set1_ps(0.5f), top = _mm_set1_ps(255.0f), zero = _mm_setzero_ps();
    for (; i + 16 <= n; i += 16) {
        __m128 v[4];
        const __m128 w0 = _mm_set1_ps(taps[0].weight);
        for (int k = 0; k < 4; ++k) v[k] = _mm_mul_ps(_mm_loadu_ps(rows[0] + i + 4 * k), w0);
        for (uint32_t t = 1; t < numTaps; ++t) {
            const __m128 wt = _mm_set1_ps(taps[t].weight);
            for (int k = 0; k < 4; ++k)
                v[k] = _mm_add_ps(v[k], _mm_mul_ps(_mm_loadu_ps(rows[t] + i + 4 * k), wt));
        }
        // ToByte in lanes: the maximum with 0 also sends NaN to 0, the
        // minimum with 255 caps, and the conversion truncates.
        __m128i q[4];
        for (int k = 0; k < 4; ++k)
            q[k] = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(_mm_add_ps(v[k], half), zero), top));
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q[0], q[1]), _mm_packs_epi32(q[2], q[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), bytes);
    }
#endif
    for (; i < n; ++i) {
        float v = rows[0][i] * taps[0].weight;
        for (uint32_t t = 1; t < numTaps; ++t) v += rows[t][i] * taps[t].weight;
        dst[i] = ToByte(v);
    }
}

}  // namespace

// The pointers must start null, since ReleasePixels deletes them without a test.
TextureImage::TextureImage()
    : flags(0),
      formatId(0),
      width(0),
      height(0),
      fileSize(0),
      colorRaster(nullptr),
      alphaRaster(nullptr),
      displayWidth(0),
      displayHeight(0),
      displayColor(nullptr),
      displayAlpha(nullptr),
      fileIdentity(nullptr) {}

TextureImage::~TextureImage() {
    ReleasePixels();
}

// Rounds up to a multiple of four: 5 pixels need 15 bytes and get 16, 4 pixels need 12 and get 12.
// A negative width counts as 0.
size_t TextureImage::ColorRowBytes(int32_t w) {
    const size_t n = w > 0 ? static_cast<size_t>(w) : 0;
    return (3 * n + 3) & ~size_t{3};
}

size_t TextureImage::AlphaRowBytes(int32_t w) {
    const size_t n = w > 0 ? static_cast<size_t>(w) : 0;
    return (n + 3) & ~size_t{3};
}

// Clears all flags, the modified one included, but leaves the sizes, file name and format as they
// were. Whether pixels exist must therefore be judged by the pointers, not by the sizes.
void TextureImage::ReleasePixels() {
    delete[] colorRaster;
    delete[] alphaRaster;
    delete[] displayColor;
    delete[] displayAlpha;
    delete fileIdentity;
    colorRaster = alphaRaster = displayColor = displayAlpha = nullptr;
    fileIdentity = nullptr;
    flags = 0;
}

void TextureImage::SetModified(bool modified) {
    if (modified) {
        flags |= kImageModified;
    } else {
        flags &= static_cast<uint16_t>(~kImageModified);
    }
}

// The old pixels go before the read starts, so a failed load leaves the image without any. The
// file name, format and sizes may by then already describe the new file.
void TextureImage::LoadFromFile(const String& path, bool asAlpha, void* deviceContext) {
    ReleasePixels();
    std::unique_ptr<Image> image;
    try {
        uint32_t id = 0;
        uint32_t length = 0;
        image.reset(PluginHost::Get().ReadImageFile(path, &id, &length, deviceContext));
        if (!image) throw FException(FException::kBadFileFormat);
        formatId = id;
        fileSize = length;
        fileName = path;
        const Point2i size = image->GetSize();
        if (size.x <= 0 || size.y <= 0) throw FException(FException::kBadFileFormat);
        width = size.x;
        height = size.y;
        image->GetFormatName(formatName);

        uint8_t* color = image->GetPixels(kImgColor, 0);
        if (color == nullptr) throw FException(FException::kOutOfMemory);
        // Stored at once, so that a later throw in this block frees it through ReleasePixels. The
        // buffer is released with delete[] and so has to come from new[].
        colorRaster = color;
        if (!asAlpha) {
            flags |= kImageHasColor;
            if (image->HasAlpha()) {
                uint8_t* alpha = image->GetPixels(kImgAlpha, 0);
                if (alpha == nullptr) throw FException(FException::kOutOfMemory);
                alphaRaster = alpha;
                flags |= kImageHasAlpha;
            }
        } else {
            // An alpha file is read as the grey average of its colours.
            const size_t colorRow = ColorRowBytes(width);
            const size_t alphaRow = AlphaRowBytes(width);
            alphaRaster = AllocRaster(alphaRow * static_cast<size_t>(height));
            for (int32_t y = 0; y < height; ++y) {
                const uint8_t* src = colorRaster + colorRow * y;
                uint8_t* dst = alphaRaster + alphaRow * y;
                for (int32_t x = 0; x < width; ++x, src += 3) {
                    // The sum is formed as int, so it cannot overflow a byte, and the division
                    // truncates: 10, 20 and 31 give 20.
                    dst[x] = static_cast<uint8_t>((src[0] + src[1] + src[2]) / 3);
                }
                for (size_t x = static_cast<size_t>(width); x < alphaRow; ++x) dst[x] = 0;
            }
            // The colours were needed only for the average. kImageHasColor is not set on this
            // path, so the image ends up with alpha alone.
            delete[] colorRaster;
            colorRaster = nullptr;
            flags |= kImageHasAlpha;
        }
        FileIdentity identity;
        // This is the baseline for HasFileChanged; it stays null if the file cannot be examined.
        if (TakeIdentity(identity)) fileIdentity = new FileIdentity(identity);
        SetModified(false);
    } catch (const FException&) {
        ReleasePixels();
        throw;
    } catch (const std::bad_alloc&) {
        // Callers see running out of memory as an FException, whichever allocation failed.
        ReleasePixels();
        throw FException(FException::kOutOfMemory);
    }
}

void TextureImage::CreateBlank(int32_t w, int32_t h, bool withColor, bool withAlpha, bool initialise) {
    // Tested before anything is released, so bad sizes leave the existing image untouched.
    if (w <= 0 || h <= 0) throw FException(FException::kBadParam);
    ReleasePixels();
    width = w;
    height = h;
    try {
        if (withColor) {
            const size_t bytes = ColorRowBytes(w) * static_cast<size_t>(h);
            colorRaster = AllocRaster(bytes);
            // Without initialise the contents are undefined, and the caller has to write every
            // pixel.
            if (initialise) std::fill(colorRaster, colorRaster + bytes, uint8_t{0});
            flags |= kImageHasColor;
        }
        if (withAlpha) {
            const size_t bytes = AlphaRowBytes(w) * static_cast<size_t>(h);
            alphaRaster = AllocRaster(bytes);
            if (initialise) std::fill(alphaRaster, alphaRaster + bytes, uint8_t{255});
            flags |= kImageHasAlpha;
        }
    } catch (...) {
        // If the alpha allocation fails, this also frees the colour raster made just before.
        ReleasePixels();
        throw;
    }
    // Set last because ReleasePixels clears the flags.
    flags |= kImageModified;
}

// An existing channel keeps its values unless fill is set. A new channel without fill is
// uninitialised.
void TextureImage::AddAlphaChannel(bool fill) {
    if (alphaRaster == nullptr) {
        const size_t bytes = AlphaRowBytes(width) * static_cast<size_t>(height > 0 ? height : 0);
        alphaRaster = AllocRaster(bytes);
        if (fill) std::fill(alphaRaster, alphaRaster + bytes, uint8_t{255});
    } else if (fill) {
        const size_t bytes = AlphaRowBytes(width) * static_cast<size_t>(height > 0 ? height : 0);
        std::fill(alphaRaster, alphaRaster + bytes, uint8_t{255});
    }
    flags |= kImageHasAlpha | kImageModified;
    // The display copy no longer matches the raster; its buffer stays in place until the copy is
    // released or rebuilt.
    flags &= static_cast<uint16_t>(~kImageGLAlphaValid);
}

// Succeeds only for a regular file, so an empty name, a missing file or a directory gives false
// and leaves out unchanged. Because stat follows symbolic links, the identity is that of the
// link's target.
bool TextureImage::TakeIdentity(FileIdentity& out) const {
    if (fileName.IsEmpty()) return false;
    struct stat st {};
    if (::stat(fileName.CStr(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    out.lastWrite = st.st_mtim;
    out.size = static_cast<uint64_t>(st.st_size);
    out.device = static_cast<uint64_t>(st.st_dev);
    out.inode = static_cast<uint64_t>(st.st_ino);
    out.linkCount = static_cast<uint32_t>(st.st_nlink);
    out.mode = static_cast<uint32_t>(st.st_mode);
    return true;
}

// Points the image at another file without touching its pixels. The name has to be stored first,
// since TakeIdentity reads it.
void TextureImage::SetFile(const String& path, uint32_t id) {
    fileName = path;
    formatId = id;
    // Cleared first so that an unknown format id does not keep the previous format's name.
    formatName.Clear();
    if (PluginImage* format = PluginHost::Get().FindImageFormat(id)) format->GetFormatName(formatName);
    delete fileIdentity;
    fileIdentity = nullptr;
    FileIdentity identity;
    if (TakeIdentity(identity)) {
        fileIdentity = new FileIdentity(identity);
        // fileSize has 32 bits, so a larger file is recorded as 0xFFFFFFFF.
        fileSize = identity.size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(identity.size);
    } else {
        fileSize = 0;
    }
}

// Compares only the last write time. A file that cannot be examined counts as unchanged, and
// without a baseline the first call records one and reports no change. The baseline is not
// advanced after a change, so the answer stays true until a load or SetFile takes a new one.
bool TextureImage::HasFileChanged() {
    FileIdentity now;
    if (!TakeIdentity(now)) return false;
    if (fileIdentity == nullptr) {
        fileIdentity = new FileIdentity(now);
        return false;
    }
    return now.lastWrite.tv_sec != fileIdentity->lastWrite.tv_sec ||
           now.lastWrite.tv_nsec != fileIdentity->lastWrite.tv_nsec;
}

String TextureImage::DisplayName(bool nameOnly) const {
    if (fileName.IsEmpty()) return LoadProjectString(ProjectStr::kUntitled, "Untitled");
    if (!nameOnly) return fileName;
    const char* text = fileName.CStr();
    const char* name = text;
    for (const char* p = text; *p != '\0'; ++p) {
        // Both separators count, so "a\b/c.bmp" gives "c.bmp"; a path that ends in a separator
        // gives an empty name.
        if (*p == '/' || *p == '\\') name = p + 1;
    }
    return String(name);
}

// Only buffers that exist are counted, row padding included: a 5 x 10 colour raster counts 160
// bytes.
size_t TextureImage::MemoryUse() const {
    const size_t h = height > 0 ? static_cast<size_t>(height) : 0;
    const size_t dh = displayHeight > 0 ? static_cast<size_t>(displayHeight) : 0;
    size_t total = 0;
    if (colorRaster != nullptr) total += ColorRowBytes(width) * h;
    if (alphaRaster != nullptr) total += AlphaRowBytes(width) * h;
    if (displayColor != nullptr) total += ColorRowBytes(displayWidth) * dh;
    if (displayAlpha != nullptr) total += AlphaRowBytes(displayWidth) * dh;
    return total;
}

void TextureImage::ReleaseDisplayCopies(int32_t w, int32_t h) {
    delete[] displayColor;
    delete[] displayAlpha;
    displayColor = displayAlpha = nullptr;
    flags &= static_cast<uint16_t>(~(kImageGLColorValid | kImageGLAlphaValid));
    // The requested size is recorded although no copy exists yet, so a matching size alone does
    // not prove that there is one.
    displayWidth = w;
    displayHeight = h;
}

void TextureImage::BuildDisplayColor(int32_t w, int32_t h) {
    delete[] displayColor;
    displayColor = nullptr;
    flags &= static_cast<uint16_t>(~kImageGLColorValid);
    displayWidth = w;
    displayHeight = h;
    if (w <= 0 || h <= 0) return;
    const size_t dstRow = ColorRowBytes(w);
    uint8_t* out = AllocRaster(dstRow * static_cast<size_t>(h));
    AdviseHugePages(out, dstRow * static_cast<size_t>(h));
    // Without a source the copy is black; with one, every row is written
    // whole (its padding zeroed) by the thread that averages it.
    if (colorRaster == nullptr || width <= 0 || height <= 0)
        std::fill(out, out + dstRow * static_cast<size_t>(h), uint8_t{0});
    if (colorRaster != nullptr && width > 0 && height > 0) {
        try {
            std::vector<uint32_t> xFirst, yFirst;
            std::vector<Tap> xTaps, yTaps;
            BuildTaps(width, w, xFirst, xTaps);
            BuildTaps(height, h, yFirst, yTaps);
            // Horizontal pass into floats, one row of the source at a time,
            // then the vertical pass per destination row. The destination
            // rows are split across the pool; each chunk keeps only the
            // source rows its current row reads, in a ring of as many rows as
            // one destination row reads at most (its taps cover consecutive
            // source rows, and each row's first tap is no lower than the
            // row before it). A row another chunk also reads is filtered
            // again there, by the same float operations, so the bytes do not
            // depend on the split.
            const RowTaps rowTaps = MakeRowTaps(width, w, xFirst, xTaps);
            const size_t srcRow = ColorRowBytes(width);
            const size_t rowFloats = static_cast<size_t>(w) * 3;
            uint32_t window = 1;
            for (int32_t y = 0; y < h; ++y) window = std::max(window, yFirst[y + 1] - yFirst[y]);
            ParallelFor(static_cast<uint32_t>(h), 8, [&](uint32_t begin, uint32_t end) {
                // Each ring row, and the row of source floats, has a float
                // to spare for the last pixel's four-float store or load.
                std::vector<float> ring((rowFloats + 1) * window);
                std::vector<float> wide(static_cast<size_t>(width) * 3 + 1);
                std::vector<const float*> rows(window);
                int64_t filtered = -1;  // the highest source row in the ring
                for (uint32_t y = begin; y < end; ++y) {
                    const uint32_t lo = yTaps[yFirst[y]].src, hi = yTaps[yFirst[y + 1] - 1].src;
                    for (int64_t sy = std::max<int64_t>(filtered + 1, lo); sy <= hi; ++sy)
                        HorizontalRow(colorRaster + srcRow * static_cast<size_t>(sy), width, w, rowTaps,
                                      wide.data(), ring.data() + (rowFloats + 1) * (sy % window));
                    filtered = std::max<int64_t>(filtered, hi);
                    const uint32_t numTaps = yFirst[y + 1] - yFirst[y];
                    const Tap* taps = yTaps.data() + yFirst[y];
                    for (uint32_t t = 0; t < numTaps; ++t)
                        rows[t] = ring.data() + (rowFloats + 1) * (taps[t].src % window);
                    VerticalRow(rows.data(), taps, numTaps, rowFloats, out + dstRow * y);
                    std::fill(out + dstRow * y + rowFloats, out + dstRow * (y + 1), uint8_t{0});
                }
            });
        } catch (const std::bad_alloc&) {
            delete[] out;
            throw FException(FException::kOutOfMemory);
        }
    }
    displayColor = out;
    flags |= kImageGLColorValid;
}

void TextureImage::UpdateDisplayAlpha(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    const int32_t w = displayWidth, h = displayHeight;
    if (displayAlpha == nullptr || alphaRaster == nullptr || w <= 0 || h <= 0 || width <= 0 || height <= 0)
        return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, w);
    y1 = std::min(y1, h);
    if (x1 <= x0 || y1 <= y0) return;
    const size_t srcRow = AlphaRowBytes(width), dstRow = AlphaRowBytes(w);
    // The source column of each display column, worked out once.
    std::vector<int32_t> columns(static_cast<size_t>(x1 - x0));
    for (int32_t x = x0; x < x1; ++x)
        columns[x - x0] = static_cast<int32_t>(static_cast<int64_t>(x) * width / w);
    for (int32_t y = y0; y < y1; ++y) {
        const size_t sy = static_cast<size_t>(static_cast<int64_t>(y) * height / h);
        const uint8_t* src = alphaRaster + srcRow * sy;
        uint8_t* dst = displayAlpha + dstRow * y;
        if (w == width) {
            std::memcpy(dst + x0, src + x0, static_cast<size_t>(x1 - x0));
            continue;
        }
        for (int32_t x = x0; x < x1; ++x) dst[x] = src[columns[x - x0]];
    }
}

void TextureImage::BuildDisplayAlpha(int32_t w, int32_t h) {
    delete[] displayAlpha;
    displayAlpha = nullptr;
    flags &= static_cast<uint16_t>(~kImageGLAlphaValid);
    displayWidth = w;
    displayHeight = h;
    if (w <= 0 || h <= 0) return;
    const size_t dstRow = AlphaRowBytes(w);
    const size_t total = dstRow * static_cast<size_t>(h);
    uint8_t* out = AllocRaster(total);
    AdviseHugePages(out, total);
    if (alphaRaster == nullptr || width <= 0 || height <= 0) {
        std::fill(out, out + total, uint8_t{255});
    } else {
        // The nearest source pixel of each column, worked out once; rows on
        // the pool, each written whole (its padding 255) by its thread.
        try {
            std::vector<uint32_t> columns(static_cast<size_t>(w));
            for (int32_t x = 0; x < w; ++x)
                columns[x] = static_cast<uint32_t>(static_cast<int64_t>(x) * width / w);
            const size_t srcRow = AlphaRowBytes(width);
            ParallelFor(static_cast<uint32_t>(h), 16, [&](uint32_t begin, uint32_t end) {
                for (uint32_t y = begin; y < end; ++y) {
                    const size_t sy = static_cast<size_t>(static_cast<int64_t>(y) * height / h);
                    const uint8_t* src = alphaRaster + srcRow * sy;
                    uint8_t* dst = out + dstRow * y;
                    if (w == width) {
                        std::memcpy(dst, src, static_cast<size_t>(w));
                    } else {
                        for (int32_t x = 0; x < w; ++x) dst[x] = src[columns[x]];
                    }
                    std::fill(dst + w, dst + dstRow, uint8_t{255});
                }
            });
        } catch (const std::bad_alloc&) {
            delete[] out;
            throw FException(FException::kOutOfMemory);
        }
    }
    displayAlpha = out;
    flags |= kImageGLAlphaValid;
}
