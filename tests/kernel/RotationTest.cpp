/*
 * Checks quaternion arithmetic against hand-worked values and, for random inputs, against
 * properties that must hold: composition, rotation between two vectors, and agreement with
 * Matrix3. The random generators have fixed seeds, so a failure can be repeated with the same
 * standard library. Results that a call should overwrite often start as 9s, so a call that writes
 * nothing fails the comparison instead of passing by luck.
 */
#include "kernel/Rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "GeomTestSupport.h"
#include "kernel/Matrix3.h"

using geomtest::Near;

namespace {

// Four normal draws divided by their common length give a direction with no preferred axis, so the
// sign of w varies too.
Rotation RandomUnit(std::mt19937& rng) {
    std::normal_distribution<float> d;
    float w = d(rng), x = d(rng), y = d(rng), z = d(rng);
    float n = std::sqrt(w * w + x * x + y * y + z * z);
    return Rotation(w / n, x / n, y / n, z / n);
}

}  // namespace

TEST(Rotation, HamiltonProductAppliesTheRightOperandFirstAndClampsW) {
    Rotation i(0, 1, 0, 0), j(0, 0, 1, 0), k(0, 0, 0, 1);
    EXPECT_TRUE(i * j == k);
    EXPECT_TRUE(j * i == Rotation(0, 0, 0, -1));
    EXPECT_TRUE(j * k == i);
    EXPECT_TRUE(i * i == Rotation(-1, 0, 0, 0));

    std::mt19937 rng(5);
    for (int n = 0; n < 50; ++n) {
        Rotation a = RandomUnit(rng), b = RandomUnit(rng);
        Point3f p(0.3f, -1.0f, 2.0f);
        // Rotating by the product must equal rotating by b and then by a; swapped operands would
        // fail here, since two random rotations rarely commute.
        EXPECT_TRUE(Near((a * b) * p, a * (b * p), 1e-5f));
    }
    // The raw w would be 1.5 * 1.5 = 2.25, and -1.5 in the second product; both must be cut back
    // to the range -1 to 1.
    Rotation big(1.5f, 0, 0, 0);
    EXPECT_EQ((big * big).w, 1.0f);
    EXPECT_EQ((big * Rotation(-1, 0, 0, 0)).w, -1.0f);
}

TEST(Rotation, AxisAngleInDegrees) {
    struct Case {
        Point3f axis;
        float degrees;
        Rotation expected;
    } cases[] = {
        {{0, 0, 1}, 90, {0.70710677f, 0, 0, 0.70710677f}},
        {{0, 0, 5}, 90, {0.70710677f, 0, 0, 0.70710677f}},  // the axis is normalised
        {{2, 0, 0}, 180, {0, 1, 0, 0}},
        {{0, 1, 0}, -60, {0.8660254f, 0, -0.5f, 0}},
        {{0, 0, 0}, 60, {0.8660254f, 0.5f, 0, 0}},  // a zero axis stands for x
        {{1, 2, 3}, 0, {1, 0, 0, 0}},
    };
    // The quaternion holds half the angle: -60 degrees about y gives w = cos(-30) = 0.866 and y =
    // sin(-30) = -0.5.
    for (const Case& c : cases) {
        Rotation r(9, 9, 9, 9);
        r.SetAxisAngle(c.axis, c.degrees);
        EXPECT_TRUE(Near(r, c.expected, 1e-6f)) << c.degrees;
    }
    Rotation zero(9, 9, 9, 9);
    zero.SetAxisAngle(Point3f(1, 2, 3), 0);
    // Compared with == and not Near: a zero angle must give the identity exactly.
    EXPECT_TRUE(zero == Rotation::sIdentity);

    Rotation r;
    r.SetAxisAngle(Point3f(0, 0, 1), 90);
    EXPECT_TRUE(Near(r * Point3f(1, 0, 0), Point3f(0, 1, 0), 1e-6f));
    Point3f axis;
    float degrees = 0;
    r.GetAxisAngle(axis, degrees);
    EXPECT_TRUE(Near(axis, Point3f(0, 0, 1), 1e-6f));
    EXPECT_NEAR(degrees, 90.0f, 1e-4f);
}

TEST(Rotation, GetAxisAngleOfDegenerateQuaternions) {
    struct Case {
        Rotation q;
        Point3f axis;
        float degrees;
    } cases[] = {
        {{1, 0, 0, 0}, {1, 0, 0}, 0},
        {{-1, 0, 0, 0}, {1, 0, 0}, 360},        // vector part zero
        {{1.0000001f, 0, 0, 0}, {1, 0, 0}, 0},  // past unit length: no NaN
        {{-0.5f, 0, 0.8660254f, 0}, {0, 1, 0}, 240},
    };
    // The angle is twice the arccosine of w, so w = -0.5 gives 2 * 120 = 240 degrees and is not
    // folded to the shorter turn. With no vector part, the axis falls back to x.
    for (const Case& c : cases) {
        Point3f axis(9, 9, 9);
        float degrees = -1;
        c.q.GetAxisAngle(axis, degrees);
        EXPECT_TRUE(Near(axis, c.axis, 1e-6f));
        EXPECT_NEAR(degrees, c.degrees, 1e-3f);
    }
}

TEST(Rotation, RotateFromTo) {
    Rotation r(9, 9, 9, 9);
    r.RotateFromTo(Point3f(1, 0, 0), Point3f(-1, 0, 0));
    EXPECT_TRUE(r == Rotation::sIdentity);  // opposite: no unique axis
    r = Rotation(9, 9, 9, 9);
    r.RotateFromTo(Point3f(0, 2, 0), Point3f(0, 5, 0));
    EXPECT_TRUE(r == Rotation::sIdentity);

    r.RotateFromTo(Point3f(2, 0, 0), Point3f(0, 3, 0));
    EXPECT_TRUE(Near(r, Rotation(0.70710677f, 0, 0, 0.70710677f), 1e-6f));

    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-2, 2);
    for (int n = 0; n < 50; ++n) {
        Point3f from(d(rng), d(rng), d(rng)), to(d(rng), d(rng), d(rng));
        // Skips pairs that are nearly parallel or very short. Nearly opposite vectors have no
        // well-defined axis, so the check below would not hold for them.
        if (from.Cross(to).Length() < 1e-2f) continue;
        r.RotateFromTo(from, to);
        EXPECT_TRUE(Near(r * from.Normalized(), to.Normalized(), 1e-5f));
    }
}

TEST(Rotation, MakeMatrixRotatesLikeTheQuaternionAndMatchesTheAxisRotations) {
    std::mt19937 rng(1);
    for (int n = 0; n < 50; ++n) {
        Rotation q = RandomUnit(rng);
        Matrix3 m;
        // Two marker values: the 7 in column 3 must survive MakeMatrix, while the 5 in row 3 must
        // be overwritten with zero.
        m.m[2][3] = 7;
        m.m[3][0] = 5;
        q.MakeMatrix(m);
        EXPECT_EQ(m.m[2][3], 7.0f);  // column 3 untouched
        EXPECT_EQ(m.GetRow(3), Point3f(0, 0, 0));
        Point3f p(1, 2, 3);
        EXPECT_TRUE(Near(m.XformPt(p), q * p, 1e-5f));
        EXPECT_TRUE(Near(RotateMatrix(q), m, 0.0f));
    }
    // Same handedness as Matrix3::RotateX/Y/Z.
    struct Case {
        Point3f axis;
        void (Matrix3::*rotate)(float);
    } cases[] = {
        {{1, 0, 0}, &Matrix3::RotateX}, {{0, 1, 0}, &Matrix3::RotateY}, {{0, 0, 1}, &Matrix3::RotateZ}};
    // At 37 degrees the sine is far from zero, so a transposed matrix, which turns the other way,
    // would show up.
    for (const Case& c : cases) {
        Rotation q;
        q.SetAxisAngle(c.axis, 37);
        Matrix3 m = Matrix3::kIdentityMtx;
        (m.*c.rotate)(37);
        EXPECT_TRUE(Near(RotateMatrix(q), m, 1e-6f));
    }
}
