/*
 * Does the geometry and pixel work of showing a texture in a scrolled, zoomed 2D view, on buffers
 * the caller owns. ImageBlit turns an area, a zoom fraction and a scroll origin into the two
 * rectangles StretchNearest takes, and FillOutside paints around the image. CompositeRows blends
 * bottom-up colour and alpha rows with a model colour into top-down 32-bit rows. The remaining
 * functions place UVs and markers, lay out scroll bars and status texts, and convert zoom
 * fractions to spin positions and back. Rectangles are half-open, and the one setting the
 * functions share is gVectorRows.
 */
#include "tools/TextureDisplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "project/TextureImage.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// The product is formed in 64 bits, so 40000 * 100000 / 50000 gives 80000 where 32 bits would
// overflow. The quotient is cut toward zero, not rounded as in the Win32 function of the same
// name. den must not be zero, and the result must fit 32 bits.
int32_t MulDiv(int32_t value, int32_t num, int32_t den) {
    return static_cast<int32_t>(static_cast<int64_t>(value) * num / den);
}

// Whole rows at 1:1 go through the vector conversions (UseVectorRows).
bool gVectorRows = true;

// Halves v until it reaches 1: 10, 5, 2, 1 is three steps, so 3. Zero and negative values skip the
// loop and give 0.
int32_t FloorLog2(int32_t v) {
    int32_t n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

}  // namespace

// Governs the compositing rows as well as the 1:1 conversions. Turning it on does not force the
// vector code: the x86-64 guard and the SSSE3 checks still apply.
void UseVectorRows(bool on) {
    gVectorRows = on;
}

// Right and bottom are exclusive, so equal edges hold no pixel; inverted edges count as empty too.
bool IsEmptyRect(const PixelRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

PixelRect IntersectRect(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    // Disjoint inputs give crossed edges, such as left 20 and right 10; the reset keeps inverted
    // rectangles from reaching callers.
    if (IsEmptyRect(r)) r = PixelRect{};
    return r;
}

// Scrolling moves the image left and up in the window: an image 100 pixels wide at 2/1 with
// scrollX 30 spans -30 to 170.
PixelRect ImageDisplayRect(int32_t num, int32_t den, int32_t scrollX, int32_t scrollY, int32_t imageWidth,
                           int32_t imageHeight) {
    return PixelRect{-scrollX, -scrollY, MulDiv(imageWidth, num, den) - scrollX,
                     MulDiv(imageHeight, num, den) - scrollY};
}

// The early returns leave dest and source untouched, so callers must look at the result before
// using either.
bool ImageBlit(const PixelRect& area, int32_t num, int32_t den, int32_t scrollX, int32_t scrollY,
               int32_t imageWidth, int32_t imageHeight, PixelRect& dest, PixelRect& source) {
    if (num < 1 || den < 1 || imageWidth <= 0 || imageHeight <= 0) return false;
    const PixelRect visible =
        IntersectRect(area, ImageDisplayRect(num, den, scrollX, scrollY, imageWidth, imageHeight));
    if (IsEmptyRect(visible)) return false;
    // In display coordinates (the origin added back).
    int32_t l = visible.left + scrollX, t = visible.top + scrollY;
    int32_t r = visible.right + scrollX, b = visible.bottom + scrollY;
    // Widening to whole multiples of num starts the stretch on a source pixel boundary wherever
    // the view is scrolled. At 4/1, columns 6 to 13 become 4 to 16, which are source columns 1 to
    // 4. dest can therefore reach beyond area. The divisions round down properly because visible
    // lies inside the image, so l and t are not negative.
    if (num >= 2) {
        l = l / num * num;
        t = t / num * num;
        r = (r + num - 1) / num * num;
        b = (b + num - 1) / num * num;
    }
    dest = PixelRect{l - scrollX, t - scrollY, r - scrollX, b - scrollY};
    source = PixelRect{MulDiv(l, den, num), MulDiv(t, den, num), MulDiv(r, den, num), MulDiv(b, den, num)};
    source.right = std::min(source.right, imageWidth);
    source.bottom = std::min(source.bottom, imageHeight);
    return !IsEmptyRect(source);
}

namespace {

// One destination row: cols pixels starting at destination column first
// (counted from dest.left), each the source pixel nearest to it. Integer
// magnifications and reductions take direct paths; other ratios the column
// table.
template <class Fetch>
void StretchRow(uint32_t* out, int32_t cols, const uint8_t* row, int32_t first, int32_t sl, int32_t sw,
                int32_t dw, const int32_t* table, Fetch fetch) {
    if (sw == dw) {
        const int32_t sx = sl + first;
        for (int32_t i = 0; i < cols; ++i) out[i] = fetch(row, sx + i);
    } else if (dw % sw == 0) {
        const int32_t k = dw / sw;
        int32_t sx = sl + first / k;
        // Each source pixel fills k columns, except that the first run is shorter when first falls
        // part way into a pixel. With k 3 and first 4, sx starts one pixel in and the run is 2.
        int32_t run = k - first % k;
        int32_t i = 0;
        while (i < cols) {
            const uint32_t v = fetch(row, sx++);
            const int32_t n = std::min(run, cols - i);
            for (int32_t j = 0; j < n; ++j) out[i + j] = v;
            i += n;
            run = k;
        }
    } else if (sw % dw == 0) {
        // A reduction reads one source pixel in k: with sw 400 and dw 100, first 2 starts at sl +
        // 8. This equals the MulDiv mapping without a division per pixel.
        const int32_t k = sw / dw;
        const int32_t sx = sl + first * k;
        for (int32_t i = 0; i < cols; ++i) out[i] = fetch(row, sx + i * k);
    } else {
        // table counts from the first drawn column and holds absolute source columns, so neither
        // first nor sl is added.
        for (int32_t i = 0; i < cols; ++i) out[i] = fetch(row, table[i]);
    }
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are little-endian");

// Blue, green, red bytes to 0xFFRRGGBB, four pixels (three words) at a time:
// on a little-endian machine the byte order of a pixel is that of the word.
void ConvertBgrRowScalar(uint32_t* out, const uint8_t* in, int32_t n) {
    int32_t i = 0;
    for (; i + 4 <= n; i += 4, in += 12) {
        uint32_t w[3];
        // Pixels of three bytes need not start on a word boundary, and memcpy reads them at any
        // alignment.
        std::memcpy(w, in, 12);
        // The top byte of w[0] is the blue of the second pixel. Setting it to 0xFF hides it, so no
        // mask is needed; the next line takes that blue back with the shift by 24 and its green
        // and red from w[1].
        out[i] = w[0] | 0xFF000000u;
        out[i + 1] = (w[0] >> 24) | (w[1] << 8) | 0xFF000000u;
        out[i + 2] = (w[1] >> 16) | (w[2] << 16) | 0xFF000000u;
        out[i + 3] = (w[2] >> 8) | 0xFF000000u;
    }
    // The last one to three pixels go singly, which keeps the 12-byte reads inside the row.
    for (; i < n; ++i, in += 3) out[i] = PackRgb(in[2], in[1], in[0]);
}

#if defined(__x86_64__)
// Sixteen pixels from three 16-byte loads, each group of four spread into
// words by one byte shuffle: the conversion is most of the cost of showing
// the texture, and a shuffle does in one step what the words above take
// twenty.
__attribute__((target("ssse3"))) void ConvertBgrRowShuffle(uint32_t* out, const uint8_t* in, int32_t n) {
    // An index of -1 has its high bit set, which makes the shuffle write zero there; opaque then
    // turns that byte into 0xFF.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, in += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 32));
        auto* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_or_si128(_mm_shuffle_epi8(a, spread), opaque));
        // Pixels 4, 8 and 12 start at bytes 12, 24 and 36. alignr joins two neighbouring loads to
        // bring byte 12 or 24 to the front, and the last group is c moved down by 4 bytes, as 32 +
        // 4 = 36.
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread), opaque));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread), opaque));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), spread), opaque));
    }
    // in has advanced with the loop, so only out needs the offset. At most 15 pixels are left.
    ConvertBgrRowScalar(out + i, in, n - i);
}

// Grey bytes to 0xFFgggggg, sixteen at a time.
void ConvertGreyRowVector(uint32_t* out, const uint8_t* in, int32_t n) {
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        // Interleaving g with itself, first by bytes and then by 16-bit pairs, leaves each grey
        // byte four times in its word, and opaque covers the top copy. This needs SSE2 only, which
        // every x86-64 processor has, so ConvertGreyRow makes no processor check.
        const __m128i lo = _mm_unpacklo_epi8(g, g), hi = _mm_unpackhi_epi8(g, g);
        auto* o = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(o, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), opaque));
        _mm_storeu_si128(o + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), opaque));
        _mm_storeu_si128(o + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), opaque));
        _mm_storeu_si128(o + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), opaque));
    }
    for (; i < n; ++i) out[i] = PackRgb(in[i], in[i], in[i]);
}

// The composite of n pixels with an alpha of the same size, four at a time
// on 16-bit lanes: (c (a + 1) + m (255 - a)) >> 8 = m + floor((c - m)(a + 1) /
// 256), the high half of the signed product ((c - m) << 2)((a + 1) << 6),
// every factor within 16 bits. Exact, as 256 m is a multiple of 256.
__attribute__((target("ssse3"))) void CompositeRowShuffle(uint32_t* out, const uint8_t* bgr,
                                                          const uint8_t* alpha, int32_t n,
                                                          uint32_t modelRgb) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    // Each pixel's alpha on the four 16-bit lanes of its channels.
    const __m128i alphaLo = _mm_setr_epi8(0, -1, 0, -1, 0, -1, 0, -1, 1, -1, 1, -1, 1, -1, 1, -1);
    const __m128i alphaHi = _mm_setr_epi8(2, -1, 2, -1, 2, -1, 2, -1, 3, -1, 3, -1, 3, -1, 3, -1);
    const __m128i zero = _mm_setzero_si128(), one = _mm_set1_epi16(1);
    // The model colour widened to 16-bit lanes, blue lowest as in the pixels. Its fourth lane is
    // 0, like that of the spread texels, so the top byte stays 0 until opaque is set.
    const __m128i model = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int32_t>(modelRgb & 0xFFFFFFu)), zero);
    const __m128i opaque = _mm_set1_epi32(static_cast<int32_t>(0xFF000000u));
    auto half = [&](__m128i c, __m128i a) {
        // With c 200, m 100 and a 127, d is 400 and w is 8192; the high half of 3276800 is 50,
        // giving 150. mulhi rounds toward minus infinity, as the shift in the formula does: c 0, m
        // 100 and a 0 give 99 both ways.
        const __m128i d = _mm_slli_epi16(_mm_sub_epi16(c, model), 2);
        const __m128i w = _mm_slli_epi16(_mm_add_epi16(a, one), 6);
        return _mm_add_epi16(model, _mm_mulhi_epi16(d, w));
    };
    int32_t i = 0;
    // Four pixels read as 16 bytes: the last group stops where the row
    // still has four bytes to spare.
    for (; i + 6 <= n; i += 4) {
        // The load covers five pixels and a third, which is why the loop needs six remaining
        // pixels although it advances by four.
        const __m128i c =
            _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bgr + i * 3)), spread);
        int32_t a4;
        std::memcpy(&a4, alpha + i, 4);
        const __m128i a = _mm_cvtsi32_si128(a4);
        const __m128i lo = half(_mm_unpacklo_epi8(c, zero), _mm_shuffle_epi8(a, alphaLo));
        const __m128i hi = half(_mm_unpackhi_epi8(c, zero), _mm_shuffle_epi8(a, alphaHi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_or_si128(_mm_packus_epi16(lo, hi), opaque));
    }
    // The last pixels, five at most, go through CompositeChannel. It must give the same values as
    // the lanes above, or the right end of a row would differ in shade.
    const uint32_t mr = (modelRgb >> 16) & 0xFF, mg = (modelRgb >> 8) & 0xFF, mb = modelRgb & 0xFF;
    for (; i < n; ++i) {
        const uint8_t* p = bgr + static_cast<size_t>(i) * 3;
        const uint32_t av = alpha[i];
        out[i] = PackRgb(CompositeChannel(p[2], av, mr), CompositeChannel(p[1], av, mg),
                         CompositeChannel(p[0], av, mb));
    }
}
#endif

void ConvertBgrRow(uint32_t* out, const uint8_t* in, int32_t n) {
#if defined(__x86_64__)
    // Asked once and kept. ConvertBgrRowShuffle is compiled for SSSE3, and a processor without it
    // would stop on an illegal instruction.
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle && gVectorRows) {
        ConvertBgrRowShuffle(out, in, n);
        return;
    }
#endif
    ConvertBgrRowScalar(out, in, n);
}

void ConvertGreyRow(uint32_t* out, const uint8_t* in, int32_t n) {
#if defined(__x86_64__)
    if (gVectorRows) {
        ConvertGreyRowVector(out, in, n);
        return;
    }
#endif
    for (int32_t i = 0; i < n; ++i) out[i] = PackRgb(in[i], in[i], in[i]);
}

}  // namespace

// Columns are clipped and mapped once, then each row is converted, or copied from an earlier
// target row that shows the same source row. The ratios come from the full rectangles, not the
// clipped ones, so clipping does not shift the picture. Null buffers and empty rectangles draw
// nothing.
void StretchNearest(const SourceRaster& src, const PixelRect& source, const PixelRect& dest,
                    const TargetRaster& target) {
    if (src.bits == nullptr || target.bits == nullptr || IsEmptyRect(source) || IsEmptyRect(dest)) return;
    PixelRect clip = IntersectRect(dest, PixelRect{0, 0, target.width, target.height});
    if (IsEmptyRect(clip)) return;
    const int32_t dw = dest.right - dest.left, dh = dest.bottom - dest.top;
    const int32_t sw = source.right - source.left, sh = source.bottom - source.top;
    // Never read outside the source raster: the destination columns and rows
    // whose source pixel lies beyond it are left alone.
    auto sourceColumn = [&](int32_t x) { return source.left + MulDiv(x - dest.left, sw, dw); };
    while (clip.left < clip.right && sourceColumn(clip.left) < 0) ++clip.left;
    while (clip.right > clip.left && sourceColumn(clip.right - 1) >= src.width) --clip.right;
    // Trimming the two ends is enough because sourceColumn never decreases as x grows, so columns
    // outside the raster cannot lie in the middle.
    const int32_t cols = clip.right - clip.left;
    if (cols <= 0) return;
    const int32_t first = clip.left - dest.left;
    // The source column of every destination column, for ratios that are
    // not whole numbers.
    std::vector<int32_t> table;
    // This is the condition under which StretchRow reaches its last branch. The two must change
    // together, or the empty table would be read.
    if (sw != dw && dw % sw != 0 && sw % dw != 0) {
        table.resize(static_cast<size_t>(cols));
        for (int32_t i = 0; i < cols; ++i) table[static_cast<size_t>(i)] = sourceColumn(clip.left + i);
    }
    int32_t previousRow = -1;
    const uint32_t* previous = nullptr;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const int32_t sy = source.top + MulDiv(y - dest.top, sh, dh);
        if (sy < 0 || sy >= src.height) continue;
        uint32_t* out = target.bits + static_cast<size_t>(y) * target.stride + clip.left;
        // previous points into the target at the same clip.left and with the same cols, so the
        // copy is complete. At 4/1, destination rows 4 to 7 all show source row 1: row 4 is
        // converted and the other three are copied.
        if (sy == previousRow && previous != nullptr) {
            std::memcpy(out, previous, static_cast<size_t>(cols) * sizeof(uint32_t));
            continue;
        }
        // The source row needed a few destination rows on is fetched from
        // memory while this one is converted (the image is far larger than
        // the caches). Reductions read rows several apart, where the
        // processor's own prefetching does better alone.
        const int32_t ahead = source.top + MulDiv(std::min(y + 4, clip.bottom - 1) - dest.top, sh, dh);
        // In an enlargement ahead is often still sy, and there is nothing new to fetch. The range
        // test keeps the address below inside the raster.
        if (sw <= dw && ahead != sy && ahead >= 0 && ahead < src.height) {
            const size_t bytesPerPixel = src.kind == RasterKind::kBgr24BottomUp   ? 3
                                         : src.kind == RasterKind::kGrey8BottomUp ? 1
                                                                                  : 4;
            const size_t rowIndex = src.kind == RasterKind::kRgb32TopDown
                                        ? static_cast<size_t>(ahead)
                                        : static_cast<size_t>(src.height - 1 - ahead);
            const int32_t from = std::max(sourceColumn(clip.left), 0);
            const int32_t to = std::min(sourceColumn(clip.right - 1) + 1, src.width);
            const uint8_t* line =
                src.bits + rowIndex * src.rowBytes + static_cast<size_t>(from) * bytesPerPixel;
            const size_t span = static_cast<size_t>(to - from) * bytesPerPixel;
            // One touch in every 64 bytes reaches each cache line of the usual size once; from and
            // to limit the span to the columns shown.
            for (size_t b = 0; b < span; b += 64) __builtin_prefetch(line + b);
        }
        switch (src.kind) {
            case RasterKind::kBgr24BottomUp: {
                // Bottom-up rasters store the last picture row first: with height 100, sy 0 is
                // stored row 99.
                const uint8_t* row = src.bits + static_cast<size_t>(src.height - 1 - sy) * src.rowBytes;
                if (sw == dw) {
                    ConvertBgrRow(out, row + static_cast<size_t>(source.left + first) * 3, cols);
                    break;
                }
                StretchRow(out, cols, row, first, source.left, sw, dw, table.data(),
                           [](const uint8_t* r, int32_t x) {
                               const uint8_t* p = r + static_cast<size_t>(x) * 3;
                               return PackRgb(p[2], p[1], p[0]);
                           });
                break;
            }
            case RasterKind::kGrey8BottomUp: {
                const uint8_t* row = src.bits + static_cast<size_t>(src.height - 1 - sy) * src.rowBytes;
                if (sw == dw) {
                    ConvertGreyRow(out, row + static_cast<size_t>(source.left + first), cols);
                    break;
                }
                StretchRow(out, cols, row, first, source.left, sw, dw, table.data(),
                           [](const uint8_t* r, int32_t x) {
                               const uint32_t g = r[x];
                               return PackRgb(g, g, g);
                           });
                break;
            }
            case RasterKind::kRgb32TopDown: {
                const uint8_t* row = src.bits + static_cast<size_t>(sy) * src.rowBytes;
                if (sw == dw) {
                    // These words already have the target's layout, so a 1:1 row is a plain copy.
                    // The top byte passes through as stored and is not forced to 0xFF.
                    std::memcpy(out, row + static_cast<size_t>(source.left + first) * 4,
                                static_cast<size_t>(cols) * sizeof(uint32_t));
                    break;
                }
                StretchRow(out, cols, row, first, source.left, sw, dw, table.data(),
                           [](const uint8_t* r, int32_t x) {
                               uint32_t v;
                               std::memcpy(&v, r + static_cast<size_t>(x) * 4, 4);
                               return v;
                           });
                break;
            }
        }
        // Reached only by converted rows: a copied row has left the loop body earlier, so previous
        // stays at the first row of its run.
        previousRow = sy;
        previous = out;
    }
}

void FillRect(const TargetRaster& target, const PixelRect& r, uint32_t color) {
    // r may lie partly or wholly outside the target; clipping keeps negative coordinates out of
    // the size_t arithmetic below.
    const PixelRect clip = IntersectRect(r, PixelRect{0, 0, target.width, target.height});
    if (IsEmptyRect(clip) || target.bits == nullptr) return;
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        uint32_t* out = target.bits + static_cast<size_t>(y) * target.stride;
        std::fill(out + clip.left, out + clip.right, color);
    }
}

// Paints area without inner as four bands that do not overlap: top and bottom take the full width,
// the sides only the rows between. With area 0, 0, 100, 100 and inner 20, 10, 80, 90, each side is
// 20 wide and 80 high. FillRect drops bands of no size, as when the image touches an edge.
void FillOutside(const TargetRaster& target, const PixelRect& area, const PixelRect& inner, uint32_t color) {
    const PixelRect in = IntersectRect(area, inner);
    if (IsEmptyRect(in)) {
        FillRect(target, area, color);
        return;
    }
    FillRect(target, PixelRect{area.left, area.top, area.right, in.top}, color);
    FillRect(target, PixelRect{area.left, in.bottom, area.right, area.bottom}, color);
    FillRect(target, PixelRect{area.left, in.top, in.left, in.bottom}, color);
    FillRect(target, PixelRect{in.right, in.top, area.right, in.bottom}, color);
}

// The product is cut, not rounded: 0.5 gives 127, and only 1.0 or more gives 255.
uint8_t ColorByte(float component) {
    const float v = std::clamp(component, 0.0f, 1.0f) * 255.0f;
    return static_cast<uint8_t>(v);
}

// Refreshes only rect of the stretched alpha. Columns and rows are mapped from the origin of the
// full image, not of rect, so a patch yields the same bytes as a full pass. rect counts rows from
// the top, whereas both buffers are stored bottom-up.
void StretchAlphaRows(const uint8_t* alpha, int32_t aw, int32_t ah, uint8_t* out, int32_t w, int32_t h,
                      const PixelRect& rect) {
    if (alpha == nullptr || out == nullptr || aw <= 0 || ah <= 0 || w <= 0 || h <= 0) return;
    const PixelRect clip = IntersectRect(rect, PixelRect{0, 0, w, h});
    if (IsEmptyRect(clip)) return;
    const size_t inRow = TextureImage::AlphaRowBytes(aw), outRow = TextureImage::AlphaRowBytes(w);
    // The source column of each column of the rectangle, divided out once
    // rather than per pixel (a dab's rectangle is patched per dab).
    std::vector<int32_t> column(static_cast<size_t>(clip.right - clip.left));
    for (int32_t x = clip.left; x < clip.right; ++x)
        column[static_cast<size_t>(x - clip.left)] = MulDiv(x, aw, w);
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        // With ah 64 and h 256, row 130 takes alpha row 32, which is stored row 31.
        const int32_t ay = MulDiv(y, ah, h);
        const uint8_t* src = alpha + static_cast<size_t>(ah - 1 - ay) * inRow;
        uint8_t* dst = out + static_cast<size_t>(h - 1 - y) * outRow + clip.left;
        for (size_t i = 0; i < column.size(); ++i) dst[i] = src[column[i]];
    }
}

// Rewrites rect of an image w words wide with no gap between rows. The colour must be w by h,
// while the alpha may have its own size and is then sampled by nearest pixel. No pixel depends on
// its neighbours, so a patch matches a full pass.
void CompositeRows(const uint8_t* bgr, const uint8_t* alpha, int32_t aw, int32_t ah, int32_t w, int32_t h,
                   uint32_t modelRgb, uint32_t* out, const PixelRect& rect) {
    if (bgr == nullptr || out == nullptr || w <= 0 || h <= 0) return;
    // A missing or empty alpha counts as 255 everywhere, which in the blend formula leaves the
    // texture colour alone.
    if (aw <= 0 || ah <= 0) alpha = nullptr;
    const PixelRect clip = IntersectRect(rect, PixelRect{0, 0, w, h});
    const bool sameSize = aw == w && ah == h;
    // The alpha column of each column of the rectangle, when the alpha is
    // stretched (indexed from column 0, filled over the rectangle only).
    std::vector<int32_t> column;
    if (alpha != nullptr && !sameSize && !IsEmptyRect(clip)) {
        // Sized to clip.right so that x indexes it directly; the entries before clip.left are not
        // read.
        column.resize(static_cast<size_t>(clip.right));
        for (int32_t x = clip.left; x < clip.right; ++x) column[static_cast<size_t>(x)] = MulDiv(x, aw, w);
    }
    const size_t colorRow = TextureImage::ColorRowBytes(w), alphaRow = TextureImage::AlphaRowBytes(aw);
    const uint32_t mr = (modelRgb >> 16) & 0xFF, mg = (modelRgb >> 8) & 0xFF, mb = modelRgb & 0xFF;
#if defined(__x86_64__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    // CompositeRowShuffle takes one alpha byte per pixel in step with the colour, so a stretched
    // or absent alpha must use the loop below.
    const bool vector = shuffle && gVectorRows && alpha != nullptr && sameSize;
#endif
    for (int32_t y = clip.top; y < clip.bottom; ++y) {
        const uint8_t* c = bgr + static_cast<size_t>(h - 1 - y) * colorRow;
        const int32_t ay = sameSize ? y : MulDiv(y, ah, h);
        const uint8_t* a = alpha != nullptr ? alpha + static_cast<size_t>(ah - 1 - ay) * alphaRow : nullptr;
        uint32_t* o = out + static_cast<size_t>(y) * static_cast<size_t>(w);
#if defined(__x86_64__)
        if (vector) {
            CompositeRowShuffle(o + clip.left, c + static_cast<size_t>(clip.left) * 3, a + clip.left,
                                clip.right - clip.left, modelRgb);
            continue;
        }
#endif
        for (int32_t x = clip.left; x < clip.right; ++x) {
            const uint8_t* p = c + static_cast<size_t>(x) * 3;
            const uint32_t av = a == nullptr ? 255u : a[sameSize ? x : column[static_cast<size_t>(x)]];
            o[x] = PackRgb(CompositeChannel(p[2], av, mr), CompositeChannel(p[1], av, mg),
                           CompositeChannel(p[0], av, mb));
        }
    }
}

// V runs upward and screen rows downward, hence 1 - v. At 512 by 512 with scrollX 100 and scrollY
// 0, the UV (0.25, 0.25) lands at (28, 384). usable records only whether the UV is finite; an
// entry marked 0 still gets a point, the image's corner, so out is filled for all n.
void UVsToScreen(const Point2f* uvs, size_t n, int32_t dispW, int32_t dispH, int32_t scrollX, int32_t scrollY,
                 Point2i* out, uint8_t* usable) {
    const double dw = dispW, dh = dispH;
    for (size_t i = 0; i < n; ++i) {
        const Point2f& uv = uvs[i];
        usable[i] = std::isfinite(uv.x) && std::isfinite(uv.y) ? 1 : 0;
        if (dw <= 0 || dh <= 0 || usable[i] == 0) {
            out[i] = Point2i(-scrollX, -scrollY);
            continue;
        }
        const double x = std::trunc(dw * uv.x), y = std::trunc((1.0 - uv.y) * dh);
        // The clamp precedes the cast because converting a double outside the int32_t range is
        // undefined. The limit of 1e9 leaves room to subtract an ordinary scroll offset.
        out[i] = Point2i(static_cast<int32_t>(std::clamp(x, -1.0e9, 1.0e9)) - scrollX,
                         static_cast<int32_t>(std::clamp(y, -1.0e9, 1.0e9)) - scrollY);
    }
}

// A bounding box test with a margin of 2 pixels: false means the triangle stays clear of area,
// true only that it may touch it. The 64-bit values keep the margin from overflowing at extreme
// coordinates.
bool TriangleMayTouch(const Point2i& a, const Point2i& b, const Point2i& c, const PixelRect& area) {
    const int64_t left = std::min({a.x, b.x, c.x}), right = std::max({a.x, b.x, c.x});
    const int64_t top = std::min({a.y, b.y, c.y}), bottom = std::max({a.y, b.y, c.y});
    return right + 2 >= area.left && left - 2 < area.right && bottom + 2 >= area.top && top - 2 < area.bottom;
}

// Sizes 4 and 5 both give 2, and size 1 gives 0. Negative sizes and NaN fail the comparison and
// give 0; the upper limit is applied before the cast so that a huge size still fits.
int32_t MarkerHalf(float pointSize) {
    const float half = std::trunc(pointSize * 0.5f);
    return half > 0.0f ? static_cast<int32_t>(std::min(half, 1.0e6f)) : 0;
}

MarkerShape ControlPointMarker(uint16_t style, int32_t x, int32_t y, float pointSize) {
    MarkerShape shape;
    const int32_t h = MarkerHalf(pointSize);
    switch (style) {
        case 0: {
            const float t = std::trunc(pointSize);
            const int32_t s = t > 0.0f ? static_cast<int32_t>(std::min(t, 1.0e6f)) : 0;
            shape.filled = true;
            // The side is s, not 2 * h, so odd sizes stay centred: size 5 at x 10 covers 8 to 12.
            // Size 4 covers 8 to 11, with one pixel more to the left than to the right.
            shape.square = PixelRect{x - h, y - h, x - h + s, y - h + s};
            break;
        }
        case 1:
            shape.numLines = 2;
            // DrawLine leaves out its end pixel, hence the + 1: with h 2 at x 10 the line is given
            // 8 to 13 and paints 8 to 12.
            shape.lines[0] = {x - h, y, x + h + 1, y};
            shape.lines[1] = {x, y - h, x, y + h + 1};
            break;
        default:
            shape.numLines = 2;
            shape.lines[0] = {x - h, y - h, x + h + 1, y + h + 1};
            // The rising diagonal also steps one past its end, in y as well as x; moving only one
            // of them would bend it off the centre.
            shape.lines[1] = {x - h, y + h, x + h + 1, y - h - 1};
            break;
    }
    return shape;
}

// An integer Bresenham line that stops before (x1, y1), so a line of no length paints nothing and
// joined segments do not paint their shared point twice.
void DrawLine(const TargetRaster& target, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color,
              const PixelRect& clip) {
    const PixelRect c = IntersectRect(clip, PixelRect{0, 0, target.width, target.height});
    if (IsEmptyRect(c) || target.bits == nullptr) return;
    const int32_t dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int32_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int32_t err = dx + dy;
    int32_t x = x0, y = y0;
    while (x != x1 || y != y1) {
        // Pixels are tested one by one instead of cutting the line to the clip first, so the
        // visible part keeps the steps of the whole line.
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom)
            target.bits[static_cast<size_t>(y) * target.stride + static_cast<size_t>(x)] = color;
        // e2 is taken once for both tests, as err changes in between; when both pass, the move is
        // diagonal. From (0, 0) to (4, 2) this paints (0, 0), (1, 1), (2, 1) and (3, 2).
        const int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

void DrawMarker(const TargetRaster& target, const MarkerShape& shape, uint32_t color, const PixelRect& clip) {
    if (shape.filled) FillRect(target, IntersectRect(shape.square, clip), color);
    for (int i = 0; i < shape.numLines; ++i) {
        const MarkerShape::Line& l = shape.lines[i];
        DrawLine(target, l.x0, l.y0, l.x1, l.y1, color, clip);
    }
}

// Each bar takes room from the other axis, so the second is tested against the reduced size. With
// a 500 by 400 window, bars of 16 and an image of 600 by 390, the horizontal bar cuts the height
// to 384, and 390 then needs the vertical bar too. An image that fits exactly gets no bar.
ScrollLayout LayoutScrollBars(int32_t dispW, int32_t dispH, int32_t fullW, int32_t fullH, int32_t barWidth,
                              int32_t barHeight) {
    ScrollLayout out;
    out.width = fullW;
    out.height = fullH;
    if (dispW > fullW) {
        out.horizontal = true;
        out.height -= barHeight;
        if (dispH > out.height) {
            out.vertical = true;
            out.width -= barWidth;
        }
    } else if (dispH > fullH) {
        out.vertical = true;
        out.width -= barWidth;
        if (dispW > out.width) {
            out.horizontal = true;
            out.height -= barHeight;
        }
    }
    // A window smaller than its bars would otherwise give a negative size.
    out.width = std::max(out.width, 0);
    out.height = std::max(out.height, 0);
    return out;
}

int32_t ScrollTarget(ScrollStep step, int32_t origin, int32_t page, int32_t size, int32_t trackPosition) {
    // The furthest origin puts the end of the content at the end of the page; content smaller than
    // the page gives 0 and cannot scroll.
    const int32_t last = std::max(size - page, 0);
    int64_t to = origin;
    switch (step) {
        case ScrollStep::kLineBack:
            to -= kScrollLine;
            break;
        case ScrollStep::kLineForward:
            to += kScrollLine;
            break;
        case ScrollStep::kPageBack:
            to -= page;
            break;
        case ScrollStep::kPageForward:
            to += page;
            break;
        case ScrollStep::kTrack:
            to = trackPosition;
            break;
        case ScrollStep::kStart:
            to = 0;
            break;
        case ScrollStep::kEnd:
            to = last;
            break;
    }
    // With size 1000, page 300 and origin 650, a page forward asks for 950 and gets 700. The
    // 64-bit sum keeps the step from overflowing before the clamp.
    return static_cast<int32_t>(std::clamp<int64_t>(to, 0, last));
}

// The difference of two rounded-down logarithms: 4/1 gives 2, 1/4 gives -2, and 3/2 gives 0. Terms
// below 1 count as 1.
int32_t ZoomExponent(int32_t num, int32_t den) {
    return FloorLog2(std::max(num, 1)) - FloorLog2(std::max(den, 1));
}

int32_t ZoomSpinMin(int32_t minZoom) {
    int32_t num, den;
    TextureViewport::ZoomFraction(minZoom, num, den);
    // Held at 0 or below so that the spin range includes 1:1 even when the smallest zoom is an
    // enlargement.
    return std::min(ZoomExponent(num, den), 0);
}

int32_t ZoomSpinPosition(int32_t zoom) {
    int32_t num, den;
    TextureViewport::ZoomFraction(zoom, num, den);
    return ZoomExponent(num, den);
}

void ZoomSpinFraction(int32_t position, int32_t& num, int32_t& den) {
    // 1 << 30 is the largest power of two an int32_t holds, which sets the limit both ways. Within
    // it ZoomExponent undoes this function: position -2 gives 1/4, and 1/4 gives -2.
    position = std::clamp(position, -30, 30);
    num = position >= 0 ? 1 << position : 1;
    den = position >= 0 ? 1 : 1 << -position;
}

StatusSlots LayoutStatusTexts(int32_t clientWidth, int32_t leftMargin, int32_t rightMargin) {
    StatusSlots slots;
    // The 10 is the two gaps of 5 between the three slots. A window too narrow for them gives
    // slots of width 0.
    const int32_t total = std::max(clientWidth - leftMargin - rightMargin - 10, 0);
    const int32_t third = total / 3;
    slots.width[0] = third;
    // The middle slot takes what the division leaves over: a client width of 321 with margins of 5
    // leaves 301, split into 100, 101 and 100.
    slots.width[1] = total - 2 * third;
    slots.width[2] = third;
    slots.x[0] = leftMargin;
    slots.x[1] = slots.x[0] + slots.width[0] + 5;
    slots.x[2] = slots.x[1] + slots.width[1] + 5;
    return slots;
}
