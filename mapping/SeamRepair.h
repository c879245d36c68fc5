#pragma once

// Seam repair of one projected face (cylindrical and spherical projections).
//
// In:  the three corners' texture coordinates, in the face's corner order.
// Out: at most one corner's u moved by one period, so that a face straddling
//      the seam gets coordinates beyond 0..1 on one corner instead of a
//      triangle stretched across the whole image; v never changes. "Far"
//      means an absolute u difference greater than 0.5:
//        1. u1 and u2 both far from u0: corner 0 moves;
//        2. else u1 far from u0: corner 1 moves when u2 is far from u1;
//        3. else corner 2 moves when u2 is far from both u0 and u1.
//      A moved corner loses 1 when its u is at least 0.5, gains 1 otherwise.
// Returns the index of the moved corner, or -1 when none moved.
// Constant time per face, so repairing every face of a mesh is linear.
// Degenerate input: NaN u values are never "far" and stay as they are.

#include "kernel/Point2f.h"

inline int RepairSeam(Point2f uv[3]) {
    auto far = [](float a, float b) { return a - b > 0.5f || b - a > 0.5f; };
    auto move = [](Point2f& p) { p.x = p.x >= 0.5f ? p.x - 1.0f : p.x + 1.0f; };
    bool far10 = far(uv[1].x, uv[0].x);
    bool far20 = far(uv[2].x, uv[0].x);
    int moved = -1;
    if (far10 && far20) {
        moved = 0;
    } else if (far10) {
        if (far(uv[2].x, uv[1].x)) moved = 1;
    } else if (far20 && far(uv[2].x, uv[1].x)) {
        moved = 2;
    }
    if (moved >= 0) move(uv[moved]);
    return moved;
}
