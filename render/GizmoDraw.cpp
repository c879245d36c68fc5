#include "render/GizmoDraw.h"

#include <GL/gl.h>

#include <cmath>
#include <numbers>

#include "mapping/Gizmo.h"
#include "project/Preferences.h"

namespace {

float Cos(int k) {
    return static_cast<float>(std::cos(k * std::numbers::pi / 12.0));
}
float Sin(int k) {
    return static_cast<float>(std::sin(k * std::numbers::pi / 12.0));
}

void AddSquare(std::vector<GizmoPrimitive>& out) {
    out.push_back(
        {GizmoShape::kLineLoop, GizmoColor::kNormal, {{1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {1, -1, 0}}});
    out.push_back({GizmoShape::kLines, GizmoColor::kSeam, {{1, -1, 0}, {1, 1, 0}}});
    out.push_back({GizmoShape::kLines, GizmoColor::kNormal, {{0, 1, 0}, {0, 1.2f, 0}}});
    out.push_back(
        {GizmoShape::kTriangle, GizmoColor::kCorner, {{-1, -1, 0}, {-0.9f, -1, 0}, {-1, -0.9f, 0}}});
}

}  // namespace

std::vector<GizmoPrimitive> GizmoFigure(ProjectionType type) {
    std::vector<GizmoPrimitive> out;
    const float s75 = static_cast<float>(std::sin(7.5 * std::numbers::pi / 180.0));
    const float c75 = static_cast<float>(std::cos(7.5 * std::numbers::pi / 180.0));
    switch (type) {
        case Planar:
            AddSquare(out);
            break;
        case Flashlight: {
            AddSquare(out);
            GizmoPrimitive ticks{GizmoShape::kLines, GizmoColor::kNormal, {}};
            for (float y : {1.0f, -1.0f})
                for (float x : {1.0f, -1.0f}) {
                    ticks.points.emplace_back(x, y, 0.0f);
                    ticks.points.emplace_back(x, y, -0.1f);
                }
            out.push_back(std::move(ticks));
            break;
        }
        case Cylindrical: {
            for (float y : {-1.0f, 1.0f}) {
                GizmoPrimitive ring{GizmoShape::kLineStrip, GizmoColor::kNormal, {}};
                for (int k = 0; k <= 24; ++k) ring.points.emplace_back(Cos(k), y, Sin(k));
                out.push_back(std::move(ring));
            }
            out.push_back({GizmoShape::kLines, GizmoColor::kSeam, {{1, 1, 0}, {1, -1, 0}}});
            GizmoPrimitive verticals{GizmoShape::kLines, GizmoColor::kNormal, {}};
            for (int k = 2; k <= 22; k += 2) {
                verticals.points.emplace_back(Cos(k), 1.0f, Sin(k));
                verticals.points.emplace_back(Cos(k), -1.0f, Sin(k));
            }
            verticals.points.emplace_back(0.0f, 1.0f, 0.0f);
            verticals.points.emplace_back(0.0f, 1.2f, 0.0f);
            out.push_back(std::move(verticals));
            out.push_back({GizmoShape::kTriangle,
                           GizmoColor::kCorner,
                           {{1, -1, 0}, {1 - 0.1f * s75, -1, -0.1f * c75}, {1, -0.9f, 0}}});
            break;
        }
        case Spherical:
        case ShrinkWrap: {
            GizmoPrimitive first{GizmoShape::kLineStrip, GizmoColor::kNormal, {}};
            GizmoPrimitive second{GizmoShape::kLineStrip, GizmoColor::kNormal, {}};
            for (int k = 0; k <= 24; ++k) {
                first.points.emplace_back(0.0f, Sin(k), Cos(k));
                second.points.emplace_back(Cos(k), 0.0f, Sin(k));
            }
            out.push_back(std::move(first));
            out.push_back(std::move(second));
            if (type == Spherical) {
                // The meridian x >= 0 carries the seam.
                GizmoPrimitive seam{GizmoShape::kLineStrip, GizmoColor::kSeam, {}};
                GizmoPrimitive rest{GizmoShape::kLineStrip, GizmoColor::kNormal, {}};
                for (int k = 0; k <= 12; ++k) seam.points.emplace_back(Sin(k), Cos(k), 0.0f);
                for (int k = 12; k <= 24; ++k) rest.points.emplace_back(Sin(k), Cos(k), 0.0f);
                out.push_back(std::move(seam));
                out.push_back(std::move(rest));
            } else {
                GizmoPrimitive third{GizmoShape::kLineStrip, GizmoColor::kNormal, {}};
                for (int k = 0; k <= 24; ++k) third.points.emplace_back(Sin(k), Cos(k), 0.0f);
                out.push_back(std::move(third));
                out.push_back({GizmoShape::kLines, GizmoColor::kSeam, {{0, -1, 0}, {0, -1.2f, 0}}});
            }
            out.push_back(
                {GizmoShape::kTriangle,
                 GizmoColor::kCorner,
                 {{0, -1, 0}, {0, -1 + 0.1f * s75, -0.1f * c75}, {0.1f * c75, -1 + 0.1f * s75, 0}}});
            break;
        }
        default:
            break;
    }
    return out;
}

void DrawGizmo(const Gizmo& gizmo) {
    const std::vector<GizmoPrimitive> figure = GizmoFigure(gizmo.type);
    if (figure.empty()) return;
    const Preferences& prefs = ThePreferences();
    glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT | GL_POLYGON_BIT);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glMultMatrixf(&gizmo.xform.m[0][0]);
    for (const GizmoPrimitive& p : figure) {
        const Point3f& c = p.color == GizmoColor::kNormal ? prefs.gizmoNormal
                           : p.color == GizmoColor::kSeam ? prefs.gizmoSeam
                                                          : prefs.gizmoCorner;
        glColor3f(c.x, c.y, c.z);
        const GLenum mode = p.shape == GizmoShape::kLines       ? GL_LINES
                            : p.shape == GizmoShape::kLineStrip ? GL_LINE_STRIP
                            : p.shape == GizmoShape::kLineLoop  ? GL_LINE_LOOP
                                                                : GL_TRIANGLES;
        glBegin(mode);
        for (const Point3f& v : p.points) glVertex3f(v.x, v.y, v.z);
        glEnd();
    }
    glPopMatrix();
    glPopAttrib();
}
