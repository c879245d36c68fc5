/*
 * Checks the small point types against values worked out by hand: component choice, lengths,
 * products, transforms by matrix and rotation, and their stored bytes. Exact comparison is used
 * where floats hold the result exactly, and a tolerance where rounding enters.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "GeomTestSupport.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Point2i.h"
#include "kernel/Point3f.h"
#include "kernel/Rotation.h"

using geomtest::CheckPersistentForm;
using geomtest::Near;

TEST(Point3f, MinAndMaxComponentUseAbsoluteValuesAndPreferTheLowerIndexOnTies) {
    struct Case {
        Point3f p;
        int min, max;
    } cases[] = {
        {{1, -1, 0.5f}, 2, 0},  // |x| = |y| is the largest: x wins
        {{2, 0, 0}, 1, 0},      // y and z tie for the smallest: y wins
        {{1, 1, 1}, 0, 0},     {{0, -3, 3}, 0, 1}, {{-5, 4, -6}, 1, 2}, {{0.5f, -0.25f, 0.25f}, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.p.MinComponent(), c.min) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(c.p.MaxComponent(), c.max) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(Point3f, LengthsAndVectorProducts) {
    EXPECT_FLOAT_EQ(Point3f(1, 2, -2).Length(), 3.0f);
    EXPECT_FLOAT_EQ(Point2f(-3, 4).Length(), 5.0f);
    EXPECT_FLOAT_EQ(Point2i(3, -4).Length(), 5.0f);
    // Integer components are not squared in 32 bits.
    EXPECT_FLOAT_EQ(Point2i(INT32_MAX, INT32_MIN).Length(),
                    static_cast<float>(std::sqrt(2.0) * 2147483648.0));

    Point3f a(1, 2, 3), b(-2, 0.5f, 4);
    EXPECT_FLOAT_EQ(a.Dot(b), 11.0f);
    // The first component is 2 * 4 - 3 * 0.5 = 6.5; swapping the operands would flip all the
    // signs.
    EXPECT_EQ(a.Cross(b), Point3f(6.5f, -10.0f, 4.5f));
    EXPECT_EQ(Point3f(1, 0, 0).Cross(Point3f(0, 1, 0)), Point3f(0, 0, 1));
    // A zero vector has no direction and comes back unchanged, where dividing by its length would
    // give NaN.
    EXPECT_EQ(Point3f(0, 0, 0).Normalized(), Point3f(0, 0, 0));
    EXPECT_TRUE(Near(Point3f(0, 3, 4).Normalized(), Point3f(0, 0.6f, 0.8f), 1e-7f));
    EXPECT_EQ(a - b * 2.0f + (-a) / 2.0f, Point3f(4.5f, 0.0f, -6.5f));
}

TEST(Point3f, MultiplyAssignAppliesTheMatrixWithTranslationAndTheRotation) {
    Matrix3 m(1, 0, 0, 0, 2, 0, 0, 0, 3, 10, 20, 30);
    Point3f p(1, 1, 1);
    p *= m;
    // The last three matrix values are the translation, added after scaling: 1 * 2 + 20 = 22 for
    // y.
    EXPECT_EQ(p, Point3f(11, 22, 33));

    Rotation r;
    r.SetAxisAngle(Point3f(0, 0, 1), 90);
    Point3f q(1, 0, 5);
    q *= r;
    // A positive quarter turn about +Z carries +X to +Y and leaves z alone.
    EXPECT_TRUE(Near(q, Point3f(0, 1, 5), 1e-6f));
}

TEST(PointPersistence, LittleEndianComponentsAndCleanErrorsOnShortStreams) {
    CheckPersistentForm(Point3f(1, -2, 0.5f), Point3f(7, 7, 7),
                        {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F});
    // Negative zero compares equal to zero, so only the byte check, with 0x80 in the last byte,
    // proves that the sign is stored.
    CheckPersistentForm(Point2f(-0.0f, 3), Point2f(7, 7), {0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x40});
    CheckPersistentForm(Point2i(-1, 0x01020304), Point2i(7, 7),
                        {0xFF, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01});
}
