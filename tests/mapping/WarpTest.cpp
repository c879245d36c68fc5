// The control-point warp: exact passage through control points, the
// per-axis linear corrections and the degenerate configurations.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "mapping/ControlPointWarp.h"

namespace {

TEST(Warp, TwoPointsGiveOneAffineMapPerAxis) {
    // Both points agree on u' = 0.4 u + 0.2 and v' = 0.8 v + 0.1, so the
    // blend of their corrections is that map everywhere.
    const Point2f p[] = {{0, 0}, {1, 1}};
    const Point2f t[] = {{0.2f, 0.1f}, {0.6f, 0.9f}};
    ControlPointWarp warp(2, p, t);
    ASSERT_TRUE(warp.IsValid());
    EXPECT_EQ(warp.Warp(p[0]), t[0]);
    EXPECT_EQ(warp.Warp(p[1]), t[1]);
    const Point2f probes[] = {{0.5f, 0.25f}, {-3, 2}, {0.9f, 0.1f}};
    for (const Point2f& q : probes) {
        Point2f r = warp.Warp(q);
        EXPECT_NEAR(r.x, 0.4f * q.x + 0.2f, 1e-6f);
        EXPECT_NEAR(r.y, 0.8f * q.y + 0.1f, 1e-6f);
    }
}

TEST(Warp, ThreePointsBlendTheirSlopesByInverseSquareDistance) {
    // Slopes on u: A = 0.9, 1, 1.1 with C = 0, -0.25, 1/1.1 - 1. At (0.25,
    // 0.5) the weights are 16, 16 and 16/9, so u' = (3.6 + 0 + 2.8/9) / (32 +
    // 16/9) = 35.2 / 304. All projected v are equal: v is not warped.
    const Point2f p[] = {{0, 0.5f}, {0.5f, 0.5f}, {1, 0.5f}};
    const Point2f t[] = {{0, 0.2f}, {0.25f, 0.4f}, {1, 0.6f}};
    ControlPointWarp warp(3, p, t);
    Point2f r = warp.Warp(Point2f(0.25f, 0.5f));
    EXPECT_NEAR(r.x, 35.2f / 304.0f, 1e-6f);
    EXPECT_EQ(r.y, 0.5f);
    EXPECT_TRUE(warp.AxisUnwarped(1));
    EXPECT_FALSE(warp.AxisUnwarped(0));
    // At a control point u is its texture u exactly; v passes through.
    EXPECT_EQ(warp.Warp(p[1]), Point2f(0.25f, 0.5f));
}

TEST(Warp, PassesExactlyThroughEveryControlPoint) {
    std::vector<Point2f> p, t;
    for (int i = 0; i < 16; ++i) {
        p.emplace_back(std::sin(i * 2.1f) * 0.5f + 0.5f, std::cos(i * 1.7f) * 0.5f + 0.5f);
        t.emplace_back(p.back().x * 0.9f + 0.03f * std::sin(i * 5.0f), p.back().y * 1.1f - 0.05f);
    }
    ControlPointWarp warp(16, p.data(), t.data());
    for (int i = 0; i < 16; ++i) EXPECT_EQ(warp.Warp(p[i]), t[i]) << i;
    // Next to a control point the result approaches its texture point; the
    // weights stay finite however close the point is.
    Point2f near(std::nextafter(p[3].x, 2.0f), p[3].y);
    Point2f r = warp.Warp(near);
    EXPECT_NEAR(r.x, t[3].x, 1e-5f);
    EXPECT_NEAR(r.y, t[3].y, 1e-5f);
}

TEST(Warp, DegenerateAxesPassTheProjectionThrough) {
    struct Case {
        const char* what;
        Point2f p[3], t[3];
        bool uUnwarped, vUnwarped;
    };
    const Case cases[] = {
        {"all projected u equal",
         {{0.4f, 0}, {0.4f, 0.5f}, {0.4f, 1}},
         {{0.1f, 0}, {0.5f, 0.5f}, {0.9f, 1}},
         true,
         false},
        {"all texture u equal",
         {{0, 0}, {0.5f, 0.5f}, {1, 1}},
         {{0.3f, 0}, {0.3f, 0.6f}, {0.3f, 1}},
         true,
         false},
        {"all texture v equal",
         {{0, 0}, {0.5f, 0.5f}, {1, 1}},
         {{0, 0.7f}, {0.6f, 0.7f}, {1, 0.7f}},
         false,
         true},
        {"coincident projections",
         {{0.2f, 0.2f}, {0.2f, 0.2f}, {0.2f, 0.2f}},
         {{0, 0}, {1, 0}, {0, 1}},
         true,
         true},
    };
    for (const Case& c : cases) {
        ControlPointWarp warp(3, c.p, c.t);
        EXPECT_EQ(warp.AxisUnwarped(0), c.uUnwarped) << c.what;
        EXPECT_EQ(warp.AxisUnwarped(1), c.vUnwarped) << c.what;
        for (float x = -0.5f; x <= 1.5f; x += 0.125f) {
            Point2f q(x, 1.0f - x * 0.5f);
            Point2f r = warp.Warp(q);
            ASSERT_TRUE(std::isfinite(r.x) && std::isfinite(r.y)) << c.what;
            if (c.uUnwarped) {
                EXPECT_EQ(r.x, q.x) << c.what;
            }
            if (c.vUnwarped) {
                EXPECT_EQ(r.y, q.y) << c.what;
            }
        }
    }
}

TEST(Warp, ASingleZeroSlopeKeepsTheWarpFiniteAndContinuous) {
    // The middle point sits at the bottom of a V of texture u values, so its
    // least-squares slope is exactly 0.
    const Point2f p[] = {{0, 0}, {0.5f, 0.5f}, {1, 1}};
    const Point2f flat[] = {{0.5f, 0}, {0.2f, 0.5f}, {0.5f, 1}};
    const Point2f tilted[] = {{0.5f, 0}, {0.2f, 0.5f}, {0.5000005f, 1}};
    ControlPointWarp a(3, p, flat), b(3, p, tilted);
    EXPECT_FALSE(a.AxisUnwarped(0));
    for (float x = -0.5f; x <= 1.5f; x += 0.0625f) {
        Point2f q(x, 0.3f);
        Point2f ra = a.Warp(q), rb = b.Warp(q);
        ASSERT_TRUE(std::isfinite(ra.x) && std::isfinite(ra.y));
        EXPECT_NEAR(ra.x, rb.x, 1e-4f) << x;
    }
    EXPECT_EQ(a.Warp(p[1]), flat[1]);
}

TEST(Warp, FewerThanTwoPointsIsInvalidAndChangesNothing) {
    const Point2f p[] = {{0.1f, 0.2f}};
    ControlPointWarp none(0, nullptr, nullptr), one(1, p, p);
    EXPECT_FALSE(none.IsValid());
    EXPECT_FALSE(one.IsValid());
    EXPECT_EQ(one.Warp(Point2f(0.7f, 0.3f)), Point2f(0.7f, 0.3f));
}

TEST(Warp, BatchedWarpIsBitIdenticalToSinglePoints) {
    std::vector<Point2f> p, t;
    for (int i = 0; i < 64; ++i) {
        p.emplace_back(std::sin(i * 0.9f), std::cos(i * 1.3f));
        t.emplace_back(std::sin(i * 0.9f) * 1.2f + 0.1f, std::cos(i * 1.3f) * 0.8f);
    }
    ControlPointWarp warp(64, p.data(), t.data());
    std::vector<Point2f> in(1003), out(1003);
    for (size_t i = 0; i < in.size(); ++i) in[i] = Point2f(std::sin(i * 0.31f) * 2, std::cos(i * 0.17f) * 2);
    in[5] = p[7];  // a control point inside a batch of four
    warp.WarpPoints(in.data(), static_cast<uint32_t>(in.size()), out.data());
    for (size_t i = 0; i < in.size(); ++i) {
        Point2f one = warp.Warp(in[i]);
        ASSERT_EQ(std::memcmp(&one, &out[i], sizeof one), 0) << i;
    }
    EXPECT_EQ(out[5], t[7]);
}

}  // namespace
