#include "tools/AlphaStroke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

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

// One row of a dab; the four rows never overlap.
void DabRow(uint8_t* __restrict alpha, const uint8_t* __restrict a0, uint8_t* __restrict cov,
            const uint8_t* __restrict weights, size_t n, uint32_t L, uint32_t O) {
    for (size_t x = 0; x < n; ++x) {
        const uint32_t m = weights[x];
        const uint32_t c = 255u - (((256u - cov[x]) * (255u - m)) >> 8);
        cov[x] = static_cast<uint8_t>(c);
        const uint32_t k = (c * O) >> 8;
        alpha[x] = static_cast<uint8_t>((k * L + (256u - k) * a0[x]) >> 8);
    }
}

}  // namespace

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
    for (int64_t y = cy0; y < cy1; ++y) {
        const size_t row = static_cast<size_t>(target.height - 1 - y);
        DabRow(target.bits + target.rowBytes * row + cx0, start.get() + target.rowBytes * row + cx0,
               coverage.get() + static_cast<size_t>(target.width) * static_cast<size_t>(y) + cx0,
               brush.mask.data() + brush.rowBytes * static_cast<size_t>(y - y0) + (cx0 - x0),
               static_cast<size_t>(cx1 - cx0), L, O);
    }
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
    target = AlphaPixels();
}
