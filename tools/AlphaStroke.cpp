#include "tools/AlphaStroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// floor(a / b) for b > 0.
int64_t FloorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// floor(a / n + 0.5) for n > 0, exactly.
int64_t RoundDiv(int64_t a, int64_t n) {
    return FloorDiv(2 * a + n, 2 * n);
}

float Distance(int64_t dx, int64_t dy) {
    return static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

float Distance(const Point2i& a, const Point2i& b) {
    return Distance(int64_t{a.x} - b.x, int64_t{a.y} - b.y);
}

// The steps 1..n of a line walked along its longer axis: the longer
// coordinate moves one pixel per step, the other is interpolated and
// rounded.
struct LineWalk {
    Point2i start;
    int64_t n = 0;
    bool xMajor = true;
    int64_t majorStep = 1;
    int64_t minorDelta = 0;

    LineWalk(const Point2i& s, const Point2i& p) : start(s) {
        const int64_t dx = int64_t{p.x} - s.x, dy = int64_t{p.y} - s.y;
        xMajor = std::llabs(dx) >= std::llabs(dy);
        const int64_t major = xMajor ? dx : dy;
        n = std::llabs(major);
        majorStep = major < 0 ? -1 : 1;
        minorDelta = xMajor ? dy : dx;
    }
    int64_t Major(int64_t i) const { return (xMajor ? start.x : start.y) + majorStep * i; }
    int64_t Minor(int64_t i) const { return (xMajor ? start.y : start.x) + RoundDiv(minorDelta * i, n); }
    Point2i At(int64_t i) const {
        const int64_t a = Major(i), b = Minor(i);
        return xMajor ? Point2i(static_cast<int32_t>(a), static_cast<int32_t>(b))
                      : Point2i(static_cast<int32_t>(b), static_cast<int32_t>(a));
    }
};

// The steps i in [1, n] where a monotone f(i) lies in [lo, hi], as
// [first, last] (first > last when none).
template <typename F>
void MonotoneRange(F f, int64_t n, int64_t lo, int64_t hi, bool increasing, int64_t& first, int64_t& last) {
    // The first step where pred holds, for a predicate false then true.
    auto firstTrue = [&](auto pred) {
        int64_t a = 1, b = n + 1;
        while (a < b) {
            const int64_t mid = a + (b - a) / 2;
            if (pred(mid))
                b = mid;
            else
                a = mid + 1;
        }
        return a;
    };
    if (increasing) {
        first = firstTrue([&](int64_t i) { return f(i) >= lo; });
        last = firstTrue([&](int64_t i) { return f(i) > hi; }) - 1;
    } else {
        first = firstTrue([&](int64_t i) { return f(i) <= hi; });
        last = firstTrue([&](int64_t i) { return f(i) < lo; }) - 1;
    }
}

// The rows of one dab rectangle: its first row in the alpha, the starting
// alpha, the coverage and the brush, and the step from one row to the next
// in each (the rasters run bottom up, the coverage and the brush top down).
// Only the part of each row where the brush weighs anything is computed:
// a weight of 0 leaves coverage c as it is (255 - ((256 - c) 255 >> 8) = c
// for every c), and so the alpha too, which is always the formula of its
// coverage and starting alpha.
struct DabRows {
    uint8_t* alpha;
    const uint8_t* a0;
    uint8_t* cov;
    const uint8_t* weights;
    ptrdiff_t alphaStep, covStep, weightStep;
    size_t width, height;
    // Per row, the brush's weighing columns [left, right) shifted by offset
    // into the rectangle's columns.
    const int32_t* left;
    const int32_t* right;
    int64_t offset;

    // Row y's pointers at the first weighing column, and their count.
    struct Row {
        uint8_t* alpha;
        const uint8_t* a0;
        uint8_t* cov;
        const uint8_t* weights;
        size_t n;
    };
    Row At(size_t y) const {
        const int64_t w = static_cast<int64_t>(width);
        const int64_t from = std::clamp<int64_t>(left[y] + offset, 0, w);
        const int64_t to = std::clamp<int64_t>(right[y] + offset, 0, w);
        const ptrdiff_t j = static_cast<ptrdiff_t>(y), x = static_cast<ptrdiff_t>(from);
        return Row{alpha + alphaStep * j + x, a0 + alphaStep * j + x, cov + covStep * j + x,
                   weights + weightStep * j + x, to > from ? static_cast<size_t>(to - from) : 0};
    }
};

// One pixel at a time, as the formulas read.
void DabRowScalar(uint8_t* __restrict alpha, const uint8_t* __restrict a0, uint8_t* __restrict cov,
                  const uint8_t* __restrict weights, size_t n, uint32_t L, uint32_t O) {
    for (size_t x = 0; x < n; ++x) {
        const uint32_t m = weights[x];
        const uint32_t c = 255u - (((256u - cov[x]) * (255u - m)) >> 8);
        cov[x] = static_cast<uint8_t>(c);
        const uint32_t k = (c * O) >> 8;
        alpha[x] = static_cast<uint8_t>((k * L + (256u - k) * a0[x]) >> 8);
    }
}

void DabRectScalar(const DabRows& r, uint32_t L, uint32_t O) {
    for (size_t y = 0; y < r.height; ++y) {
        const DabRows::Row row = r.At(y);
        DabRowScalar(row.alpha, row.a0, row.cov, row.weights, row.n, L, O);
    }
}

#if defined(__x86_64__)
// The vector versions compute the same bytes on 16-bit lanes. Every
// product there fits 16 bits ((256 - c)(255 - m) and c'O are at most
// 65280), and the last step is a0 + floor(k (L - a0) / 256): the high half
// of the signed product (k << 7)(2L - 2a0), exact because 256 a0 is a
// multiple of 256. Vectors never reach beyond a row: a row's last vector
// ends at its end and overlaps the one before it (see DabRowVectors).

// The new alpha and coverage of 8 pixels on 16-bit lanes (SSE2, part of
// every x86-64 processor).
inline __m128i DabLanes(__m128i c, __m128i m, __m128i a, __m128i l2, __m128i o, __m128i& cn) {
    const __m128i c255 = _mm_set1_epi16(255), c256 = _mm_set1_epi16(256);
    const __m128i t = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(c256, c), _mm_sub_epi16(c255, m)), 8);
    cn = _mm_sub_epi16(c255, t);
    const __m128i k = _mm_srli_epi16(_mm_mullo_epi16(cn, o), 8);
    return _mm_add_epi16(a, _mm_mulhi_epi16(_mm_slli_epi16(k, 7), _mm_sub_epi16(l2, _mm_add_epi16(a, a))));
}

// 16 pixels at x of a row, computed now and stored by Store: the last
// vector of a row overlaps the one before it, so it is computed from the
// bytes as they were and stored after the rest of the row (the overlap
// receives the same values twice).
struct Dab16 {
    static constexpr size_t kLanes = 16;
    __m128i alpha, cov;
    Dab16(const uint8_t* a0, const uint8_t* c0, const uint8_t* weights, __m128i l2, __m128i o) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c0));
        const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights));
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a0));
        __m128i cLo, cHi;
        const __m128i lo = DabLanes(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(m, zero),
                                    _mm_unpacklo_epi8(a, zero), l2, o, cLo);
        const __m128i hi = DabLanes(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(m, zero),
                                    _mm_unpackhi_epi8(a, zero), l2, o, cHi);
        alpha = _mm_packus_epi16(lo, hi);
        cov = _mm_packus_epi16(cLo, cHi);
    }
    void Store(uint8_t* a, uint8_t* c) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(c), cov);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(a), alpha);
    }
};

// 8 pixels, for rows of 8 to 15.
struct Dab8 {
    static constexpr size_t kLanes = 8;
    __m128i alpha, cov;
    Dab8(const uint8_t* a0, const uint8_t* c0, const uint8_t* weights, __m128i l2, __m128i o) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i c = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c0)), zero);
        const __m128i m = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights)), zero);
        const __m128i a = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0)), zero);
        __m128i cn;
        alpha = _mm_packus_epi16(DabLanes(c, m, a, l2, o, cn), zero);
        cov = _mm_packus_epi16(cn, zero);
    }
    void Store(uint8_t* a, uint8_t* c) const {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(c), cov);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a), alpha);
    }
};

// 32 pixels (AVX2). The unpacks and packs work within 128-bit halves, so
// the pixels keep their order without permutes.
__attribute__((target("avx2"))) inline __m256i DabLanes(__m256i c, __m256i m, __m256i a, __m256i l2,
                                                        __m256i o, __m256i& cn) {
    const __m256i c255 = _mm256_set1_epi16(255), c256 = _mm256_set1_epi16(256);
    const __m256i t =
        _mm256_srli_epi16(_mm256_mullo_epi16(_mm256_sub_epi16(c256, c), _mm256_sub_epi16(c255, m)), 8);
    cn = _mm256_sub_epi16(c255, t);
    const __m256i k = _mm256_srli_epi16(_mm256_mullo_epi16(cn, o), 8);
    return _mm256_add_epi16(
        a, _mm256_mulhi_epi16(_mm256_slli_epi16(k, 7), _mm256_sub_epi16(l2, _mm256_add_epi16(a, a))));
}

struct Dab32 {
    static constexpr size_t kLanes = 32;
    __m256i alpha, cov;
    __attribute__((target("avx2")))
    Dab32(const uint8_t* a0, const uint8_t* c0, const uint8_t* weights, __m256i l2, __m256i o) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c0));
        const __m256i m = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights));
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a0));
        __m256i cLo, cHi;
        const __m256i lo = DabLanes(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(m, zero),
                                    _mm256_unpacklo_epi8(a, zero), l2, o, cLo);
        const __m256i hi = DabLanes(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(m, zero),
                                    _mm256_unpackhi_epi8(a, zero), l2, o, cHi);
        alpha = _mm256_packus_epi16(lo, hi);
        cov = _mm256_packus_epi16(cLo, cHi);
    }
    __attribute__((target("avx2"))) void Store(uint8_t* a, uint8_t* c) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(c), cov);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(a), alpha);
    }
};

// 16 pixels of each of two rows in one 256-bit vector, for brushes 16 to 31
// pixels wide.
struct Dab16x2 {
    __m256i alpha, cov;
    __attribute__((target("avx2"))) static __m256i Load2(const uint8_t* p, const uint8_t* q) {
        return _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)), 1);
    }
    __attribute__((target("avx2"))) static void Store2(uint8_t* p, uint8_t* q, __m256i v) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), _mm256_extracti128_si256(v, 1));
    }
    __attribute__((target("avx2")))
    Dab16x2(const uint8_t* a0, const uint8_t* c0, const uint8_t* weights, const uint8_t* a1,
            const uint8_t* c1, const uint8_t* weights1, __m256i l2, __m256i o) {
        const __m256i zero = _mm256_setzero_si256();
        const __m256i c = Load2(c0, c1), m = Load2(weights, weights1), a = Load2(a0, a1);
        __m256i cLo, cHi;
        const __m256i lo = DabLanes(_mm256_unpacklo_epi8(c, zero), _mm256_unpacklo_epi8(m, zero),
                                    _mm256_unpacklo_epi8(a, zero), l2, o, cLo);
        const __m256i hi = DabLanes(_mm256_unpackhi_epi8(c, zero), _mm256_unpackhi_epi8(m, zero),
                                    _mm256_unpackhi_epi8(a, zero), l2, o, cHi);
        alpha = _mm256_packus_epi16(lo, hi);
        cov = _mm256_packus_epi16(cLo, cHi);
    }
    __attribute__((target("avx2"))) void Store(uint8_t* a0, uint8_t* c0, uint8_t* a1, uint8_t* c1) const {
        Store2(c0, c1, cov);
        Store2(a0, a1, alpha);
    }
};

// One row of n >= V::kLanes pixels in vectors V: the last one, ending at the
// row's end, is computed first and stored last.
template <class V>
inline void DabRowVectors(uint8_t* alpha, const uint8_t* a0, uint8_t* cov, const uint8_t* weights, size_t n,
                          __m128i l2, __m128i o) {
    constexpr size_t kLanes = V::kLanes;
    const size_t last = n - kLanes;
    const V tail(a0 + last, cov + last, weights + last, l2, o);
    for (size_t x = 0; x < last; x += kLanes)
        V(a0 + x, cov + x, weights + x, l2, o).Store(alpha + x, cov + x);
    tail.Store(alpha + last, cov + last);
}

// The same with 32-pixel vectors.
__attribute__((target("avx2"))) inline void DabRow32(uint8_t* alpha, const uint8_t* a0, uint8_t* cov,
                                                     const uint8_t* weights, size_t n, __m256i l2,
                                                     __m256i o) {
    const size_t last = n - Dab32::kLanes;
    const Dab32 tail(a0 + last, cov + last, weights + last, l2, o);
    for (size_t x = 0; x < last; x += Dab32::kLanes)
        Dab32(a0 + x, cov + x, weights + x, l2, o).Store(alpha + x, cov + x);
    tail.Store(alpha + last, cov + last);
}

// A row of any length with 16- and 8-pixel vectors.
inline void DabRowSse2(uint8_t* alpha, const uint8_t* a0, uint8_t* cov, const uint8_t* weights, size_t n,
                       __m128i l2, __m128i o) {
    if (n >= 16)
        DabRowVectors<Dab16>(alpha, a0, cov, weights, n, l2, o);
    else if (n >= 8)
        DabRowVectors<Dab8>(alpha, a0, cov, weights, n, l2, o);
    else
        DabRowScalar(alpha, a0, cov, weights, n, static_cast<uint32_t>(_mm_extract_epi16(l2, 0)) / 2,
                     static_cast<uint32_t>(_mm_extract_epi16(o, 0)));
}

void DabRectSse2(const DabRows& r, uint32_t L, uint32_t O) {
    const __m128i l2 = _mm_set1_epi16(static_cast<int16_t>(2 * L)),
                  o = _mm_set1_epi16(static_cast<int16_t>(O));
    for (size_t y = 0; y < r.height; ++y) {
        const DabRows::Row row = r.At(y);
        DabRowSse2(row.alpha, row.a0, row.cov, row.weights, row.n, l2, o);
    }
}

__attribute__((target("avx2"))) void DabRectAvx2(const DabRows& r, uint32_t L, uint32_t O) {
    const __m256i l2 = _mm256_set1_epi16(static_cast<int16_t>(2 * L));
    const __m256i o = _mm256_set1_epi16(static_cast<int16_t>(O));
    const __m128i l2s = _mm256_castsi256_si128(l2), os = _mm256_castsi256_si128(o);
    auto pairable = [](size_t n) { return n >= 16 && n <= 32; };
    for (size_t y = 0; y < r.height; ++y) {
        const DabRows::Row a = r.At(y);
        if (a.n > 32) {
            DabRow32(a.alpha, a.a0, a.cov, a.weights, a.n, l2, o);
            continue;
        }
        if (pairable(a.n) && y + 1 < r.height) {
            const DabRows::Row b = r.At(y + 1);
            if (pairable(b.n)) {
                // Two rows of 16 to 32 pixels: the first and the last 16 of
                // each, both computed before either is stored.
                const size_t la = a.n - 16, lb = b.n - 16;
                const Dab16x2 first(a.a0, a.cov, a.weights, b.a0, b.cov, b.weights, l2, o);
                const Dab16x2 last(a.a0 + la, a.cov + la, a.weights + la, b.a0 + lb, b.cov + lb,
                                   b.weights + lb, l2, o);
                first.Store(a.alpha, a.cov, b.alpha, b.cov);
                last.Store(a.alpha + la, a.cov + la, b.alpha + lb, b.cov + lb);
                ++y;
                continue;
            }
        }
        DabRowSse2(a.alpha, a.a0, a.cov, a.weights, a.n, l2s, os);
    }
}
#endif

DabKernel BestDabKernel() {
#if defined(__x86_64__)
    // It runs among the static constructors.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? DabKernel::kAvx2 : DabKernel::kSse2;
#else
    return DabKernel::kScalar;
#endif
}

DabKernel gDabKernel = BestDabKernel();

void DabRect(const DabRows& r, uint32_t L, uint32_t O) {
    switch (gDabKernel) {
#if defined(__x86_64__)
        case DabKernel::kAvx2:
            DabRectAvx2(r, L, O);
            return;
        case DabKernel::kSse2:
            DabRectSse2(r, L, O);
            return;
#endif
        default:
            DabRectScalar(r, L, O);
            return;
    }
}

}  // namespace

bool SelectDabKernel(DabKernel kernel) {
    switch (kernel) {
        case DabKernel::kScalar:
            break;
#if defined(__x86_64__)
        case DabKernel::kSse2:
            break;
        case DabKernel::kAvx2:
            if (!__builtin_cpu_supports("avx2")) return false;
            break;
#endif
        default:
            return false;
    }
    gDabKernel = kernel;
    return true;
}

DabKernel SelectedDabKernel() {
    return gDabKernel;
}

int32_t BrushSide(int32_t size, double scale) {
    if (size < 0) size = 0;
    const double v = std::floor(static_cast<double>(size) * scale * kBrushSideFactor + 0.5);
    int32_t side = v > 0.0 ? static_cast<int32_t>(std::min(v, 65535.0)) : 0;
    if (side % 2 == 0) side += 1;
    return side;
}

double BrushSigma(int32_t size, double scale) {
    if (size < 0) size = 0;
    const double f = size <= 1 ? 1.1882022115191693 : (size == 2 ? 0.7834429846942366 : 0.6590102289822608);
    return scale * f * static_cast<double>(size) * 0.5;
}

AlphaBrush MakeAlphaBrush(int32_t sx, int32_t sy, float spacingFraction, bool doSpacing, double kx,
                          double ky) {
    AlphaBrush b;
    b.width = BrushSide(sx, kx);
    b.height = BrushSide(sy, ky);
    b.rowBytes = (static_cast<size_t>(b.width) + 3) & ~size_t{3};
    b.mask.assign(b.rowBytes * static_cast<size_t>(b.height), 0);
    const double sigmaX = BrushSigma(sx, kx), sigmaY = BrushSigma(sy, ky);
    const int32_t cx = b.width / 2, cy = b.height / 2;
    for (int32_t j = 0; j < b.height; ++j) {
        // A size of 0 has no width: only the centre row or column weighs.
        const double dy = sigmaY > 0.0 ? (j - cy) / sigmaY : (j == cy ? 0.0 : INFINITY);
        for (int32_t i = 0; i < b.width; ++i) {
            const double dx = sigmaX > 0.0 ? (i - cx) / sigmaX : (i == cx ? 0.0 : INFINITY);
            const double m = std::floor(255.0 * std::exp(-(dx * dx + dy * dy)) + 0.5);
            b.mask[b.rowBytes * j + i] = static_cast<uint8_t>(m);
        }
    }
    const double smaller = std::min(std::max(sx, 0) * kx, std::max(sy, 0) * ky);
    b.spacingDistance = static_cast<float>(static_cast<double>(spacingFraction) * smaller);
    if (!(b.spacingDistance >= 0.0f)) b.spacingDistance = 0.0f;
    b.spacing = doSpacing;
    return b;
}

int32_t PaintFactor(float value) {
    const double v = std::floor(static_cast<double>(value) * 256.0 + 0.5);
    if (!(v > 0.0)) return 0;
    return v >= 256.0 ? 256 : static_cast<int32_t>(v);
}

PaintPoint PaintPointFrom(double x, double y) {
    PaintPoint out;
    if (!std::isfinite(x) || !std::isfinite(y)) return out;
    const double fx = std::floor(x), fy = std::floor(y);
    const double limit = static_cast<double>(kMaxPaintCoordinate);
    if (std::fabs(fx) > limit || std::fabs(fy) > limit) return out;
    out.p = Point2i(static_cast<int32_t>(fx), static_cast<int32_t>(fy));
    out.valid = true;
    return out;
}

bool IsEmpty(const PixelRect& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
    if (IsEmpty(a)) return b;
    if (IsEmpty(b)) return a;
    return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
    PixelRect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
    if (IsEmpty(r)) return PixelRect{};
    return r;
}

bool AlphaStroke::Begin(const AlphaPixels& t, AlphaBrush b, float level, float opacity) {
    End();
    if (t.bits == nullptr || t.width <= 0 || t.height <= 0) return false;
    const size_t bytes = t.rowBytes * static_cast<size_t>(t.height);
    const size_t cells = static_cast<size_t>(t.width) * static_cast<size_t>(t.height);
    start.reset(new (std::nothrow) uint8_t[bytes]);
    coverage.reset(new (std::nothrow) uint8_t[cells]);
    if (!start || !coverage) {
        start.reset();
        coverage.reset();
        return false;
    }
    std::memcpy(start.get(), t.bits, bytes);
    std::memset(coverage.get(), 0, cells);
    target = t;
    brush = std::move(b);
    // The columns of each brush row that weigh anything.
    spanLeft.assign(static_cast<size_t>(brush.height), 0);
    spanRight.assign(static_cast<size_t>(brush.height), 0);
    for (int32_t j = 0; j < brush.height; ++j) {
        int32_t l = 0, r = brush.width;
        while (l < r && brush.Weight(l, j) == 0) ++l;
        while (r > l && brush.Weight(r - 1, j) == 0) --r;
        spanLeft[static_cast<size_t>(j)] = l;
        spanRight[static_cast<size_t>(j)] = r;
    }
    levelFactor = PaintFactor(level);
    opacityFactor = PaintFactor(opacity);
    dirty = PixelRect{};
    haveDab = false;
    lastPos = Point2i();
    travelled = 0.0f;
    dabs.clear();
    dabCount = 0;
    return true;
}

PixelRect AlphaStroke::Dab(const Point2i& p) {
    lastPos = p;
    travelled = 0.0f;
    haveDab = true;
    ++dabCount;
    if (recordDabs) dabs.push_back(p);
    if (!IsActive()) return PixelRect{};
    const int64_t x0 = int64_t{p.x} - (brush.width - 1) / 2, y0 = int64_t{p.y} - (brush.height - 1) / 2;
    const int64_t cx0 = std::max<int64_t>(x0, 0), cy0 = std::max<int64_t>(y0, 0);
    const int64_t cx1 = std::min<int64_t>(x0 + brush.width, target.width);
    const int64_t cy1 = std::min<int64_t>(y0 + brush.height, target.height);
    if (cx1 <= cx0 || cy1 <= cy0) return PixelRect{};
    const uint32_t L = static_cast<uint32_t>(levelFactor), O = static_cast<uint32_t>(opacityFactor);
    const size_t row0 = static_cast<size_t>(target.height - 1 - cy0);
    const size_t width = static_cast<size_t>(target.width);
    const DabRows rows{target.bits + target.rowBytes * row0 + cx0,
                       start.get() + target.rowBytes * row0 + cx0,
                       coverage.get() + width * static_cast<size_t>(cy0) + cx0,
                       brush.mask.data() + brush.rowBytes * static_cast<size_t>(cy0 - y0) + (cx0 - x0),
                       -static_cast<ptrdiff_t>(target.rowBytes),
                       static_cast<ptrdiff_t>(width),
                       static_cast<ptrdiff_t>(brush.rowBytes),
                       static_cast<size_t>(cx1 - cx0),
                       static_cast<size_t>(cy1 - cy0),
                       spanLeft.data() + (cy0 - y0),
                       spanRight.data() + (cy0 - y0),
                       x0 - cx0};
    DabRect(rows, L, O);
    const PixelRect r{static_cast<int32_t>(cx0), static_cast<int32_t>(cy0), static_cast<int32_t>(cx1),
                      static_cast<int32_t>(cy1)};
    dirty = Union(dirty, r);
    return r;
}

PixelRect AlphaStroke::Segment(const Point2i& p) {
    PixelRect changed;
    if (!haveDab || !brush.spacing) {
        if (!haveDab || p != lastPos) changed = Dab(p);
        return changed;
    }
    const LineWalk line(lastPos, p);
    const int64_t n = line.n;
    if (n == 0) return changed;
    const float S = brush.spacingDistance;

    // The steps whose dab touches the image: the image grown by the brush's
    // half sizes (the sides are odd, so both halves are equal).
    const int64_t hw = (brush.width - 1) / 2, hh = (brush.height - 1) / 2;
    const int64_t xLo = -hw, xHi = int64_t{target.width} - 1 + hw;
    const int64_t yLo = -hh, yHi = int64_t{target.height} - 1 + hh;
    int64_t majFirst, majLast, minFirst, minLast;
    MonotoneRange([&](int64_t i) { return line.Major(i); }, n, line.xMajor ? xLo : yLo,
                  line.xMajor ? xHi : yHi, line.majorStep > 0, majFirst, majLast);
    MonotoneRange([&](int64_t i) { return line.Minor(i); }, n, line.xMajor ? yLo : xLo,
                  line.xMajor ? yHi : xHi, line.minorDelta >= 0, minFirst, minLast);
    const int64_t inFirst = std::max(majFirst, minFirst), inLast = std::min(majLast, minLast);
    const bool anyInside = inFirst <= inLast;

    int64_t dabIndex = 0;  // the step of lastPos on this line (0: its start)
    const float perStep = Distance(n, line.minorDelta) / static_cast<float>(n);
    auto reaches = [&](int64_t j) { return Distance(line.At(j), line.At(dabIndex)) + travelled >= S; };
    // Every step reaches the spacing when it is at most one pixel.
    const bool everyStep = !(S > 1.0f);

    int64_t i = 0;  // steps done
    while (i < n) {
        const bool outside = !anyInside || i + 1 < inFirst || i + 1 > inLast;
        if (everyStep && outside) {
            // A run of dabs off the image: only the last one matters.
            const int64_t end = (anyInside && i + 1 < inFirst) ? inFirst - 1 : n;
            if (recordDabs)
                for (int64_t j = i + 1; j < end; ++j) dabs.push_back(line.At(j));
            dabCount += static_cast<uint64_t>(end - i - 1);
            changed = Union(changed, Dab(line.At(end)));
            dabIndex = end;
            i = end;
            continue;
        }
        // The first step after i that reaches the spacing (the distance
        // from the last dab only grows along the line): estimated from the
        // step length, then settled exactly.
        int64_t j = i + 1;
        const float need = S - travelled;
        if (need > 0.0f && perStep > 0.0f) {
            j = std::max<int64_t>(dabIndex + static_cast<int64_t>(need / perStep) - 1, i + 1);
            j = std::min(j, n);
            while (j > i + 1 && reaches(j - 1)) --j;
        }
        while (j <= n && !reaches(j)) ++j;
        if (j > n) break;
        changed = Union(changed, Dab(line.At(j)));
        dabIndex = j;
        i = j;
    }
    travelled += Distance(p, line.At(dabIndex));
    lastPos = p;
    return changed;
}

void AlphaStroke::Revert() {
    if (!IsActive() || !start) return;
    std::memcpy(target.bits, start.get(), target.rowBytes * static_cast<size_t>(target.height));
}

void AlphaStroke::End() {
    start.reset();
    coverage.reset();
    brush = AlphaBrush();
    spanLeft.clear();
    spanRight.clear();
    target = AlphaPixels();
}
