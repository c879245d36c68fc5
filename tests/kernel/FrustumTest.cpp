#include "kernel/Frustum.h"

#include <gtest/gtest.h>

#include "GeomTestSupport.h"
#include "kernel/Rotation.h"

using geomtest::Near;

TEST(Frustum, PerspectiveConstructorDerivesTheNearPlaneAndTheEye) {
    // A camera at (0, 0, 5) looking down -Z: the view moves the world by -5.
    Matrix3 view = TransMatrix(Point3f(0, 0, -5));
    Frustum f(view, 1.0f, 100.0f, 90.0f, 2.0f);
    EXPECT_EQ(f.isOrtho, 0);
    EXPECT_FLOAT_EQ(f.halfHeight, 1.0f);
    EXPECT_FLOAT_EQ(f.halfWidth, 2.0f);
    EXPECT_TRUE(Near(f.eyePos, Point3f(0, 0, 5), 1e-6f));
    EXPECT_FLOAT_EQ(f.selRect.minX, -2.0f);
    EXPECT_FLOAT_EQ(f.selRect.maxY, 1.0f);

    Rect band(0.0f, 0.0f, 0.5f, 0.5f);
    Frustum g(view, 2.0f, 0.0f, 60.0f, 1.0f, &band);
    EXPECT_TRUE(g.selRect == band);
    EXPECT_FLOAT_EQ(g.halfHeight, 2.0f * 0.57735027f);
}

TEST(Frustum, PerspectivePointTests) {
    Frustum f(Matrix3::kIdentityMtx, 1.0f, 10.0f, 90.0f, 1.0f);  // near plane spans [-1, 1]^2
    Frustum noFar(Matrix3::kIdentityMtx, 1.0f, 0.0f, 90.0f, 1.0f);
    Rect band(0.0f, 0.0f, 0.5f, 0.5f);
    Frustum sel(Matrix3::kIdentityMtx, 1.0f, 10.0f, 90.0f, 1.0f, &band);
    struct Case {
        Point3f p;
        bool inF, inNoFar, inSel;
    } cases[] = {
        {{0, 0, -1}, true, true, true},          // on the near plane
        {{0, 0, -0.999f}, false, false, false},  // in front of it
        {{0, 0, 1}, false, false, false},        // behind the eye
        {{0, 0, -10}, true, true, true},         // on the far plane
        {{0, 0, -10.01f}, false, true, false},   // beyond it; no far limit passes
        {{0, 0, -1e6f}, false, true, false},    {{1, -1, -1}, true, true, false},  // corner of the near plane
        {{1.01f, 0, -1}, false, false, false},  {{3, 3, -3}, true, true, false},   // projects to (1, 1)
        {{1, 1, -4}, true, true, true},                                            // projects to (0.25, 0.25)
        {{-1, 1, -4}, true, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.PtInFrustum(c.p), c.inF) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(noFar.PtInFrustum(c.p), c.inNoFar) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(sel.PtInFrustum(c.p), c.inSel) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
    // With a zero near distance the eye itself has no projection.
    Frustum zeroNear(Matrix3::kIdentityMtx, 0.0f, 0.0f, 90.0f, 1.0f);
    EXPECT_FALSE(zeroNear.PtInFrustum(Point3f(0, 0, 0)));
}

TEST(Frustum, OrthographicPointTestsDoNotProject) {
    Matrix3 view = Matrix3::kIdentityMtx;
    view.RotateY(90);  // world +Z becomes view +X, world +X view -Z
    Frustum f(view, 1.0f, 10.0f, Point2f(4, 2));
    EXPECT_EQ(f.isOrtho, 1);
    EXPECT_FLOAT_EQ(f.halfWidth, 2.0f);
    EXPECT_FLOAT_EQ(f.halfHeight, 1.0f);
    EXPECT_TRUE(f.selRect == Rect(-2, -1, 2, 1));
    // World (5, 1, 2) is view (2, 1, -5): on the corner of the rectangle.
    EXPECT_TRUE(f.PtInFrustum(Point3f(5, 1, 2)));
    EXPECT_FALSE(f.PtInFrustum(Point3f(5, 1, 2.1f)));
    EXPECT_TRUE(f.PtInFrustum(Point3f(9, 0.5f, 1)));  // no perspective shrink with depth
    EXPECT_FALSE(f.PtInFrustum(Point3f(11, 0, 0)));
    EXPECT_FALSE(f.PtInFrustum(Point3f(-5, 0, 0)));
}

TEST(Frustum, FrontFacing) {
    Matrix3 view = Matrix3::kIdentityMtx;
    view.RotateY(90);
    Frustum ortho(view, 1.0f, 10.0f, Point2f(4, 2));
    // The view looks along world +X, so faces turned toward -X face it.
    EXPECT_TRUE(ortho.IsFrontFacing(Point3f(5, 0, 0), Point3f(-1, 0, 0)));
    EXPECT_FALSE(ortho.IsFrontFacing(Point3f(5, 0, 0), Point3f(1, 0, 0)));
    EXPECT_FALSE(ortho.IsFrontFacing(Point3f(5, 0, 0), Point3f(0, 1, 0)));  // edge-on

    Frustum persp(TransMatrix(Point3f(0, 0, -5)), 1.0f, 0.0f, 90.0f, 1.0f);  // eye at (0, 0, 5)
    EXPECT_TRUE(persp.IsFrontFacing(Point3f(0, 0, 0), Point3f(0, 0, 1)));
    EXPECT_FALSE(persp.IsFrontFacing(Point3f(0, 0, 0), Point3f(0, 0, -1)));
    // A side wall seen at an angle: faces the eye on the near side only.
    EXPECT_TRUE(persp.IsFrontFacing(Point3f(3, 0, 0), Point3f(-1, 0, 0)));
    EXPECT_FALSE(persp.IsFrontFacing(Point3f(3, 0, 0), Point3f(1, 0, 0)));
}
