// The gizmo figures: what each type draws and in which colour role.

#include <gtest/gtest.h>

#include "mapping/GizmoFigure.h"

namespace {

struct Counts {
    int strokes, points, seam, corner;
};

Counts Count(ProjectionType type) {
    Counts c{0, 0, 0, 0};
    for (const GizmoStroke& s : GizmoFigure(type)) {
        ++c.strokes;
        c.points += static_cast<int>(s.points.size());
        c.seam += s.color == GizmoColor::kSeam;
        c.corner += s.color == GizmoColor::kCorner;
    }
    return c;
}

TEST(GizmoFigure, EachTypeDrawsItsOutlineSeamAndCorner) {
    struct Case {
        ProjectionType type;
        Counts want;
    };
    const Case cases[] = {
        {Planar, {4, 4 + 2 + 2 + 3, 1, 1}},
        {Flashlight, {5, 4 + 2 + 2 + 3 + 8, 1, 1}},
        {Cylindrical, {5, 25 + 25 + 2 + 24 + 3, 1, 1}},
        {Spherical, {5, 25 + 25 + 13 + 13 + 3, 1, 1}},
        {ShrinkWrap, {5, 25 + 25 + 25 + 3 + 2, 1, 1}},
        {Implicit, {0, 0, 0, 0}},
        {CustomUV, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Counts got = Count(c.type);
        EXPECT_EQ(got.strokes, c.want.strokes) << c.type;
        EXPECT_EQ(got.points, c.want.points) << c.type;
        EXPECT_EQ(got.seam, c.want.seam) << c.type;
        EXPECT_EQ(got.corner, c.want.corner) << c.type;
    }
}

TEST(GizmoFigure, TheSeamLiesWhereTheTextureWrapsAndTheCornerAtTexelZero) {
    // Planar: the seam is the u = 1 edge (x = 1), the corner triangle sits at
    // (-1, -1), which maps to texture (0, 0).
    for (const GizmoStroke& s : GizmoFigure(Planar)) {
        if (s.color == GizmoColor::kSeam) {
            for (const Point3f& p : s.points) EXPECT_EQ(p.x, 1.0f);
        }
        if (s.color == GizmoColor::kCorner) {
            EXPECT_EQ(s.points[0], Point3f(-1, -1, 0));
        }
    }
    // Spherical: the seam meridian runs through x >= 0 at z = 0, pole to pole.
    for (const GizmoStroke& s : GizmoFigure(Spherical)) {
        if (s.color != GizmoColor::kSeam) continue;
        EXPECT_NEAR(s.points.front().y, 1.0f, 1e-6f);
        EXPECT_NEAR(s.points.back().y, -1.0f, 1e-6f);
        for (const Point3f& p : s.points) {
            EXPECT_GE(p.x, -1e-6f);
            EXPECT_EQ(p.z, 0.0f);
        }
    }
}

}  // namespace
