/*
 * Fits a line per axis through each control point and blends the lines by inverse squared
 * distance. Build stores one term per pair and decides which axes can be warped; the warping
 * methods only read that state. Single points and arrays run through the same lane template, which
 * is why their results agree.
 */
#include "mapping/ControlPointWarp.h"

#include <cmath>

namespace {

// Slope and offset of one axis of term i; returns false when the slope's
// denominator is 0 (every projected coordinate of the axis equal).
bool FitAxis(uint32_t i, uint32_t count, const Point2f* projected, const Point2f* targets, int axis,
             double& slope) {
    double pi = projected[i][axis], ti = targets[i][axis];
    double num = 0.0, den = 0.0;
    for (uint32_t j = 0; j < count; ++j) {
        if (j == i) continue;
        double dp = pi - projected[j][axis];
        num += (ti - targets[j][axis]) * dp;
        den += dp * dp;
    }
    // With projections 0 and 2 and targets 1 and 5, point 0 gives num = 8 and den = 4, so its
    // slope is 2.
    if (den == 0.0) return false;
    slope = num / den;
    return true;
}

}  // namespace

void ControlPointWarp::Build(uint32_t count, const Point2f* projected, const Point2f* targets) {
    // The old fit is dropped before the count test, so a rebuild with too few pairs cannot leave
    // earlier terms active.
    terms_.clear();
    count_ = 0;
    warpU_ = warpV_ = false;
    if (count < 2) return;
    terms_.resize(count);
    bool soundU = true, soundV = true;
    bool anySlopeU = false, anySlopeV = false;
    for (uint32_t i = 0; i < count; ++i) {
        Term& t = terms_[i];
        t.pu = projected[i].x;
        t.pv = projected[i].y;
        t.tu = targets[i].x;
        t.tv = targets[i].y;
        double a = 0.0;
        t.au = t.cu = t.bu = 0.0;
        if (!FitAxis(i, count, projected, targets, 0, a) || !std::isfinite(a)) {
            soundU = false;
        } else if (a == 0.0) {
            t.bu = t.tu;
        } else {
            anySlopeU = true;
            t.au = a;
            t.cu = t.tu / a - t.pu;
            if (!std::isfinite(t.cu)) soundU = false;
        }
        t.av = t.cv = t.bv = 0.0;
        // The variable still holds the u slope here; it is read only if FitAxis succeeds and has
        // overwritten it.
        if (!FitAxis(i, count, projected, targets, 1, a) || !std::isfinite(a)) {
            soundV = false;
        } else if (a == 0.0) {
            t.bv = t.tv;
        } else {
            anySlopeV = true;
            t.av = a;
            t.cv = t.tv / a - t.pv;
            if (!std::isfinite(t.cv)) soundV = false;
        }
        // Both axes are switched off because the distance weight uses both coordinates, so one bad
        // value would spoil u and v alike.
        if (!std::isfinite(t.pu) || !std::isfinite(t.pv)) soundU = soundV = false;
    }
    warpU_ = soundU && anySlopeU;
    warpV_ = soundV && anySlopeV;
    count_ = count;
}

// Warps kLanes points at once. Each point's sums run over the terms in order,
// exactly as for a single point, so the results are bit-identical to Warp;
// the lanes only give the processor independent chains of additions.
template <int kLanes>
void ControlPointWarp::WarpLanes(const Point2f* in, Point2f* out) const {
    double u[kLanes], v[kLanes], su[kLanes], sv[kLanes], sw[kLanes];
    bool done[kLanes];
    Point2f result[kLanes];
    for (int l = 0; l < kLanes; ++l) {
        u[l] = in[l].x;
        v[l] = in[l].y;
        su[l] = sv[l] = sw[l] = 0.0;
        done[l] = false;
    }
    int remaining = kLanes;
    for (const Term& t : terms_) {
        for (int l = 0; l < kLanes; ++l) {
            if (done[l]) continue;
            double du = u[l] - t.pu, dv = v[l] - t.pv;
            double d2 = du * du + dv * dv;
            // An exact hit would divide by zero. It discards the sums gathered so far, and the
            // first matching term in list order wins.
            if (d2 == 0.0) {
                result[l] = Point2f(warpU_ ? t.tu : in[l].x, warpV_ ? t.tv : in[l].y);
                done[l] = true;
                --remaining;
                continue;
            }
            double w = 1.0 / d2;
            // For projections 0 and 2 with targets 1 and 5, both terms have slope 2 and offset
            // 0.5. At u = 1, with all v equal, each adds 3 with weight 1, giving 6 / 2 = 3.
            su[l] += (t.au * (u[l] + t.cu) + t.bu) * w;
            sv[l] += (t.av * (v[l] + t.cv) + t.bv) * w;
            sw[l] += w;
        }
        if (remaining == 0) break;
    }
    for (int l = 0; l < kLanes; ++l) {
        if (!done[l])
            result[l] = Point2f(warpU_ ? static_cast<float>(su[l] / sw[l]) : in[l].x,
                                warpV_ ? static_cast<float>(sv[l] / sw[l]) : in[l].y);
        out[l] = result[l];
    }
}

Point2f ControlPointWarp::Warp(const Point2f& uv) const {
    if (!IsValid() || (!warpU_ && !warpV_)) return uv;
    Point2f out;
    WarpLanes<1>(&uv, &out);
    return out;
}

void ControlPointWarp::WarpPoints(const Point2f* in, uint32_t count, Point2f* out) const {
    if (!IsValid() || (!warpU_ && !warpV_)) {
        // When both pointers are the same the values are already in place.
        if (in != out)
            for (uint32_t i = 0; i < count; ++i) out[i] = in[i];
        return;
    }
    uint32_t i = 0;
    // Ten points make two groups of four, then two single calls.
    for (; i + 4 <= count; i += 4) WarpLanes<4>(in + i, out + i);
    for (; i < count; ++i) WarpLanes<1>(in + i, out + i);
}
