// Point projections of the gizmo types and the seam repair of faces.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kernel/Matrix3.h"
#include "mapping/CylindricalProjection.h"
#include "mapping/PlanarProjection.h"
#include "mapping/SeamRepair.h"
#include "mapping/ShrinkWrapProjection.h"
#include "mapping/SphericalProjection.h"

namespace {

struct PointCase {
    const char* what;
    Point3f q;  // gizmo-space point
    float u, v;
};

// Angles go through float trigonometry, so their results are compared with this slack.
constexpr float kTol = 1e-6f;

// The rows fit u = (x + 1) / 2 and v = (y + 1) / 2 with nothing clamped: (3, -2) gives (2, -0.5).
// These values are exact in binary, hence the exact comparison.
TEST(Projection, PlanarUsesGizmoXYAndIgnoresZ) {
    const PointCase cases[] = {
        {"left end of the X axis", {-1, 0, 0}, 0.0f, 0.5f},
        {"upper right corner, far behind", {1, 1, -7}, 1.0f, 1.0f},
        {"centre", {0, 0, 3}, 0.5f, 0.5f},
        {"outside the square", {3, -2, 0}, 2.0f, -0.5f},
    };
    for (const PointCase& c : cases) {
        Point2f uv = ProjectPlanarLocal(c.q);
        EXPECT_EQ(uv.x, c.u) << c.what;
        EXPECT_EQ(uv.y, c.v) << c.what;
    }
}

TEST(Projection, PlanarGoesThroughTheInverseTransform) {
    // A gizmo of half-size 2 along X and 4 along Y, centred at (10, 0, 0).
    Matrix3 xform(2, 0, 0, 0, 4, 0, 0, 0, 1, 10, 0, 0);
    Matrix3 inv = xform.Inverse();
    // Relative to the centre the point is (-2, 4, 0); dividing by the half-sizes gives (-1, 1),
    // the upper left corner of the square.
    Point2f uv = ProjectPlanar(inv, Point3f(8, 4, 0));
    EXPECT_NEAR(uv.x, 0.0f, kTol);
    EXPECT_NEAR(uv.y, 1.0f, kTol);
}

// The point (-5, 0, 5) lies an eighth of a turn past -X, so u = 0.5 + 0.125 = 0.625. On +X the
// sign of a zero z decides which end of the u range comes back, and the two seam rows pin that.
TEST(Projection, CylindricalAngleRunsFromMinusXThroughPlusZ) {
    const PointCase cases[] = {
        {"-X side", {-1, 0, 0}, 0.5f, 0.5f},
        {"+Z side", {0, 1, 1}, 0.75f, 1.0f},
        {"-Z side", {0, -1, -1}, 0.25f, 0.0f},
        {"seam from z = +0", {1, 0, 0.0f}, 1.0f, 0.5f},
        {"seam from z = -0", {1, 0, -0.0f}, 0.0f, 0.5f},
        {"radius plays no part", {-5, 0, 5}, 0.625f, 0.5f},
    };
    for (const PointCase& c : cases) {
        Point2f uv = ProjectCylindricalLocal(c.q);
        EXPECT_NEAR(uv.x, c.u, kTol) << c.what;
        EXPECT_NEAR(uv.y, c.v, kTol) << c.what;
    }
}

// Latitude maps -90..90 degrees to 0..1, so 45 degrees gives v = 0.5 + 45 / 180 = 0.75, and the
// length of the vector drops out. Longitude is undefined at the poles and the origin, so those
// rows fix u = 1 there.
TEST(Projection, SphericalLatitudeAndLongitude) {
    const PointCase cases[] = {
        {"-X on the equator", {-2, 0, 0}, 0.5f, 0.5f},
        {"+Z on the equator", {0, 0, 1}, 0.75f, 0.5f},
        {"+Y pole", {0, 3, 0}, 1.0f, 1.0f},
        {"-Y pole", {0, -3, 0}, 1.0f, 0.0f},
        {"45 degrees up over -X", {-1, 1, 0}, 0.5f, 0.75f},
        {"the origin uses direction +X", {0, 0, 0}, 1.0f, 0.5f},
    };
    for (const PointCase& c : cases) {
        Point2f uv = ProjectSphericalLocal(c.q);
        EXPECT_NEAR(uv.x, c.u, kTol) << c.what;
        EXPECT_NEAR(uv.y, c.v, kTol) << c.what;
    }
}

// The distance from (0.5, 0.5) grows with the angle from +Y: 0 at that pole, 0.25 on the equator
// and 0.5 at -Y. The -Y pole could be any point of the rim; the table fixes (0, 0.5).
TEST(Projection, ShrinkWrapPutsThePolesAtTheCentreAndOnTheRim) {
    const PointCase cases[] = {
        {"+Y pole at the centre", {0, 1, 0}, 0.5f, 0.5f},
        {"-Y pole on the rim", {0, -1, 0}, 0.0f, 0.5f},
        {"-X on the equator", {-1, 0, 0}, 0.75f, 0.5f},
        {"+Z on the equator", {0, 0, 2}, 0.5f, 0.75f},
    };
    for (const PointCase& c : cases) {
        Point2f uv = ProjectShrinkWrapLocal(c.q);
        EXPECT_NEAR(uv.x, c.u, kTol) << c.what;
        EXPECT_NEAR(uv.y, c.v, kTol) << c.what;
    }
    // Every direction lands inside the inscribed disc.
    for (int i = 0; i < 200; ++i) {
        // The points wind around Y while b climbs from -10 to about 11.9, so directions near both
        // poles are covered.
        float a = i * 0.37f, b = i * 0.11f - 10.0f;
        Point2f uv = ProjectShrinkWrap(Matrix3::kIdentityMtx, Point3f(std::cos(a), b, std::sin(a)));
        EXPECT_LE(std::hypot(uv.x - 0.5f, uv.y - 0.5f), 0.5f + kTol);
    }
}

TEST(Projection, BulkProjectionIsBitIdenticalToSinglePoints) {
    Matrix3 xform(1.5f, 0.2f, 0, -0.1f, 0.8f, 0.3f, 0, -0.4f, 2.0f, 0.3f, -1, 4);
    Matrix3 inv = xform.Inverse();
    Point3f pts[257];
    for (int i = 0; i < 257; ++i)
        pts[i] = Point3f(std::sin(i * 1.3f) * 3, std::cos(i * 0.7f) * 2, (i % 17) - 8.0f);
    // In gizmo space this point is zero up to rounding, where no direction exists; the finite
    // check below covers that case.
    pts[0] = Point3f(0.3f, -1, 4);  // the gizmo origin
    using Bulk = void (*)(const Matrix3&, const Point3f*, uint32_t, Point2f*);
    using Single = Point2f (*)(const Matrix3&, const Point3f&);
    const std::pair<Bulk, Single> kinds[] = {{ProjectPlanarPoints, ProjectPlanar},
                                             {ProjectCylindricalPoints, ProjectCylindrical},
                                             {ProjectSphericalPoints, ProjectSpherical},
                                             {ProjectShrinkWrapPoints, ProjectShrinkWrap}};
    for (const auto& [bulk, single] : kinds) {
        Point2f out[257];
        bulk(inv, pts, 257, out);
        for (int i = 0; i < 257; ++i) {
            Point2f one = single(inv, pts[i]);
            ASSERT_TRUE(std::isfinite(one.x) && std::isfinite(one.y));
            // Comparing bytes also tells -0 from +0, which == would not.
            ASSERT_EQ(std::memcmp(&one, &out[i], sizeof one), 0) << i;
        }
    }
}

TEST(SeamRepair, MovesAtMostTheOneCornerAcrossTheSeam) {
    struct Case {
        float in[3], out[3];
    };
    const Case cases[] = {
        {{0.95f, 0.97f, 0.02f}, {0.95f, 0.97f, 1.02f}},  // corner 2 far from both
        {{0.02f, 0.97f, 0.95f}, {1.02f, 0.97f, 0.95f}},  // corner 0 far from both
        {{0.97f, 0.02f, 0.95f}, {0.97f, 1.02f, 0.95f}},  // corner 1 far from both
        {{0.2f, 0.9f, 0.1f}, {0.2f, -0.1f, 0.1f}},       // a high corner moves down
        {{0.1f, 0.7f, 0.4f}, {0.1f, 0.7f, 0.4f}},        // no corner far from both others
        {{0.9f, 0.3f, 0.6f}, {0.9f, 0.3f, 0.6f}},        // u1 far from u0 only
        {{0.3f, 0.5f, 0.95f}, {0.3f, 0.5f, 0.95f}},      // u2 far from u0 only
        {{0.0f, 0.5f, 1.0f}, {0.0f, 0.5f, 1.0f}},        // exactly 0.5 apart is not far
    };
    for (const Case& c : cases) {
        // Three different v values expose a repair that changes or swaps v.
        Point2f uv[3] = {{c.in[0], 0.1f}, {c.in[1], 0.2f}, {c.in[2], 0.3f}};
        RepairSeam(uv);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(uv[k].x, c.out[k], kTol) << c.in[0] << " " << c.in[1] << " " << c.in[2];
        EXPECT_EQ(uv[0].y, 0.1f);
        EXPECT_EQ(uv[1].y, 0.2f);
        EXPECT_EQ(uv[2].y, 0.3f);
    }
}

}  // namespace
