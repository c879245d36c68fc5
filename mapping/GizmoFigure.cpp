/*
 * Builds the line and triangle strokes that picture a gizmo, in its own unit space and without
 * reading any gizmo. GizmoFigure picks the helpers by type and each appends strokes to one list,
 * with seam strokes after the outline they retrace. Gizmo::GetBoundPoints repeats the outer
 * dimensions used here (1, the 1.2 ticks, the -0.1 depth), so a change of size has to be made in
 * both places.
 */
#include "mapping/GizmoFigure.h"

#include <cmath>
#include <numbers>

namespace {

constexpr double kStep = std::numbers::pi / 12.0;

float Cos(int k) {
    return static_cast<float>(std::cos(k * kStep));
}
float Sin(int k) {
    return static_cast<float>(std::sin(k * kStep));
}

// Sine and cosine of 7.5 degrees, not 75. That is half a circle step, and the angle between a
// circle's first 15 degree chord and the tangent at its start, so the corner triangles can lie
// along the drawn chords.
const float kSin75 = static_cast<float>(std::sin(7.5 * std::numbers::pi / 180.0));
const float kCos75 = static_cast<float>(std::cos(7.5 * std::numbers::pi / 180.0));

void AddPlanar(std::vector<GizmoStroke>& out) {
    using S = GizmoStroke;
    // Four points are enough, since a line loop joins the last one to the first.
    out.push_back({S::kLineLoop, GizmoColor::kNormal, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}});
    out.push_back({S::kLines, GizmoColor::kSeam, {{1, -1, 0}, {1, 1, 0}}});
    out.push_back({S::kLines, GizmoColor::kNormal, {{0, 1, 0}, {0, 1.2f, 0}}});
    out.push_back({S::kTriangle, GizmoColor::kCorner, {{-1, -1, 0}, {-0.9f, -1, 0}, {-1, -0.9f, 0}}});
}

// A circle of 25 points (the first repeated at the end), k = first .. last.
template <class F>
std::vector<Point3f> Circle(F point, int first = 0, int last = 24) {
    // Both ends are included: 0 to 24 gives 25 points and closes the strip, 0 to 12 gives a half
    // circle of 13.
    std::vector<Point3f> pts;
    for (int k = first; k <= last; ++k) pts.push_back(point(k));
    return pts;
}

void AddSphere(std::vector<GizmoStroke>& out, bool seamMeridian) {
    using S = GizmoStroke;
    out.push_back(
        {S::kLineStrip, GizmoColor::kNormal, Circle([](int k) { return Point3f(0, Sin(k), Cos(k)); })});
    out.push_back(
        {S::kLineStrip, GizmoColor::kNormal, Circle([](int k) { return Point3f(Cos(k), 0, Sin(k)); })});
    // Starts at the +Y pole, passes +X at k = 6 and reaches the -Y pole at k = 12, so 0 to 12 is
    // the half with x >= 0. Both halves contain k = 12 and therefore meet without a gap.
    auto meridian = [](int k) { return Point3f(Sin(k), Cos(k), 0); };
    if (seamMeridian) {
        out.push_back({S::kLineStrip, GizmoColor::kSeam, Circle(meridian, 0, 12)});
        out.push_back({S::kLineStrip, GizmoColor::kNormal, Circle(meridian, 12, 24)});
    } else {
        out.push_back({S::kLineStrip, GizmoColor::kNormal, Circle(meridian)});
    }
    // Two edges of length 0.1 leave the pole along the first chords towards -Z and +X, each rising
    // by 0.1 sin 7.5, about 0.013.
    out.push_back(
        {S::kTriangle,
         GizmoColor::kCorner,
         {{0, -1, 0}, {0, -1 + 0.1f * kSin75, -0.1f * kCos75}, {0.1f * kCos75, -1 + 0.1f * kSin75, 0}}});
}

}  // namespace

std::vector<GizmoStroke> GizmoFigure(ProjectionType type) {
    using S = GizmoStroke;
    std::vector<GizmoStroke> out;
    switch (type) {
        case Planar:
            AddPlanar(out);
            break;
        case Flashlight: {
            AddPlanar(out);
            GizmoStroke ticks{S::kLines, GizmoColor::kNormal, {}};
            for (float y : {1.0f, -1.0f})
                for (float x : {1.0f, -1.0f}) {
                    ticks.points.emplace_back(x, y, 0.0f);
                    ticks.points.emplace_back(x, y, -0.1f);
                }
            out.push_back(ticks);
            break;
        }
        case Cylindrical: {
            for (float y : {-1.0f, 1.0f})
                out.push_back({S::kLineStrip, GizmoColor::kNormal,
                               Circle([y](int k) { return Point3f(Cos(k), y, Sin(k)); })});
            out.push_back({S::kLines, GizmoColor::kSeam, {{1, 1, 0}, {1, -1, 0}}});
            GizmoStroke lines{S::kLines, GizmoColor::kNormal, {}};
            // Every 30 degrees from 30 to 330; k = 0 is left out because the seam line stands
            // there.
            for (int k = 2; k <= 22; k += 2) {
                lines.points.emplace_back(Cos(k), 1.0f, Sin(k));
                lines.points.emplace_back(Cos(k), -1.0f, Sin(k));
            }
            lines.points.emplace_back(0.0f, 1.0f, 0.0f);
            lines.points.emplace_back(0.0f, 1.2f, 0.0f);
            out.push_back(lines);
            // The second point lies 0.1 along the bottom circle's chord from k = 0 towards k = 23,
            // on the -Z side of the seam.
            out.push_back({S::kTriangle,
                           GizmoColor::kCorner,
                           {{1, -1, 0}, {1 - 0.1f * kSin75, -1, -0.1f * kCos75}, {1, -0.9f, 0}}});
            break;
        }
        case Spherical:
            AddSphere(out, true);
            break;
        case ShrinkWrap:
            AddSphere(out, false);
            out.push_back({S::kLines, GizmoColor::kSeam, {{0, -1, 0}, {0, -1.2f, 0}}});
            break;
        default:
            break;
    }
    return out;
}
