#pragma once

// The control-point warp: a correction of projected texture coordinates that
// takes every control point's projection exactly onto its texture point and
// blends per-point linear corrections in between.
//
// Build, from n >= 2 pairs (projected point p_i, texture point t_i), per axis
// (shown for u; v is the same with pv, tv, B, D):
//   A_i = sum_j!=i (tu_i - tu_j)(pu_i - pu_j) / sum_j!=i (pu_i - pu_j)^2
//   C_i = tu_i / A_i - pu_i, so that A_i (pu_i + C_i) = tu_i.
// Warp(u, v): for i in order, d2 = (u - pu_i)^2 + (v - pv_i)^2; d2 == 0
//   returns (tu_i, tv_i) at once; otherwise w = 1 / d2 and
//   U += A_i (u + C_i) w, V += B_i (v + D_i) w, W += w; result (U/W, V/W).
// The axes are corrected independently: the image is scaled and shifted per
// axis, never rotated.
//
// Arithmetic is in double precision and rounded once to float, so the
// inverse-square weights neither overflow nor underflow for any pair of
// distinct float coordinates.
//
// Degenerate input:
//   - fewer than 2 pairs: the warp is invalid (IsValid false) and Warp
//     returns its argument unchanged;
//   - all projected coordinates of an axis equal (every denominator 0), or
//     all slopes of an axis 0 (for example all texture coordinates equal
//     along it), or any coefficient of the axis not finite: that axis is not
//     warped; it passes the projected coordinate through everywhere,
//     control points included;
//   - a single slope A_i of 0 on an otherwise sound axis: term i contributes
//     tu_i, the limit of A_i (u + C_i) as A_i goes to 0, so the warp stays
//     continuous when a control point passes through such a configuration.

#include <cstdint>
#include <vector>

#include "kernel/Point2f.h"

class ControlPointWarp {
  public:
    ControlPointWarp() = default;
    ControlPointWarp(uint32_t count, const Point2f* projected, const Point2f* targets) {
        Build(count, projected, targets);
    }

    // Replaces the coefficients; count < 2 leaves the warp invalid.
    void Build(uint32_t count, const Point2f* projected, const Point2f* targets);

    bool IsValid() const { return count_ >= 2; }
    uint32_t Count() const { return count_; }
    // Whether an axis (0 u, 1 v) passes coordinates through unwarped.
    bool AxisUnwarped(int axis) const { return axis == 0 ? !warpU_ : !warpV_; }

    Point2f Warp(const Point2f& uv) const;
    // out[i] = Warp(in[i]) for i < count, bit for bit (in may equal out).
    void WarpPoints(const Point2f* in, uint32_t count, Point2f* out) const;

  private:
    // One axis of one term: value = a (x + c) + b; b is 0 for an ordinary
    // term, a = c = 0 and b = t_i for a term of zero slope.
    struct Term {
        double pu, pv;
        double au, cu, bu;
        double av, cv, bv;
        float tu, tv;
    };

    template <int kLanes>
    void WarpLanes(const Point2f* in, Point2f* out) const;

    uint32_t count_ = 0;
    bool warpU_ = false;
    bool warpV_ = false;
    std::vector<Term> terms_;
};
