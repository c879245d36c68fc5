/*
 * Tests the splitting of an affine matrix into a translation t, a rotation q, stretch factors k
 * along axes turned by u, and a sign f. Most tests run a matrix through Decompose, rebuild it with
 * Compose and let RoundTrips compare the two; where the parts are known beforehand, they are
 * checked directly as well. The inputs go from simple and random matrices to singular, extreme and
 * non-finite ones. The last tests call the building blocks on their own: the spectral step, the
 * matrix to quaternion conversion and the stretch alignment. Random seeds are fixed, so a reported
 * case number can be run again.
 */
#include "kernel/AffineDecomp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "GeomTestSupport.h"

using geomtest::Near;
using geomtest::Plain;
using geomtest::Transposed;

namespace {

// f * R(u)^T * diag(k) * R(u) * R(q), translated by t: the matrix the parts
// stand for.
Matrix3 Compose(const AffineParts& p) {
    // Points are row vectors here, with the translation in row 3, so the leftmost factor acts
    // first: stretch, then rotation. Plain takes its factors in the order of the formula, whereas
    // operator* in RotationAfterAxisScale applies its right operand first.
    Matrix3 u = RotateMatrix(p.u);
    Matrix3 k = ScaleMatrix(p.k);
    Matrix3 s = Plain(Plain(Transposed(u), k), u);
    Matrix3 a = Plain(s, RotateMatrix(p.q)) * p.f;
    // Set after the multiplication by f, so that a negative sign does not flip the translation.
    a.SetRow(3, p.t);
    return a;
}

AffineParts Decompose(const Matrix3& m) {
    AffineParts p;
    m.DecompAffine(p);
    return p;
}

// In double, so that extreme scales neither overflow nor underflow.
double Det(const Matrix3& m) {
    // The "huge" case below has a determinant of about 6e90, far past the float limit of 3.4e38
    // but well within double.
    auto e = [&](int r, int c) { return double(m.m[r][c]); };
    return e(0, 0) * (e(1, 1) * e(2, 2) - e(1, 2) * e(2, 1)) -
           e(0, 1) * (e(1, 0) * e(2, 2) - e(1, 2) * e(2, 0)) +
           e(0, 2) * (e(1, 0) * e(2, 1) - e(1, 1) * e(2, 0));
}

float QuatNorm(const Rotation& r) {
    return std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
}

// The decomposition is valid: unit rotations, a sign of +-1, and parts that
// give the matrix back to within tol relative to its size.
::testing::AssertionResult RoundTrips(const Matrix3& m, float tol) {
    AffineParts p = Decompose(m);
    if (p.f != 1.0f && p.f != -1.0f) return ::testing::AssertionFailure() << "f = " << p.f;
    if (std::fabs(QuatNorm(p.q) - 1) > 1e-4f || std::fabs(QuatNorm(p.u) - 1) > 1e-4f)
        return ::testing::AssertionFailure() << "q or u is not a unit quaternion";
    // The tolerance grows with the matrix but never drops below tol itself. A norm of 5 with tol
    // 1e-4 allows a difference of 5e-4 in the linear part.
    float scale = std::max(1.0f, m.Norm(1));
    Matrix3 linear = m;
    linear.NoTrans();
    Matrix3 back = Compose(p);
    back.NoTrans();
    ::testing::AssertionResult r = Near(back, linear, tol * scale);
    if (!r) return r;
    // The translation is compared exactly, because it should be copied and not computed. That is
    // why it was cleared from both matrices before the tolerant comparison.
    if (!(p.t == m.GetRow(3))) return ::testing::AssertionFailure() << "translation differs";
    return ::testing::AssertionSuccess();
}

Rotation Axis(float x, float y, float z, float degrees) {
    Rotation r;
    r.SetAxisAngle(Point3f(x, y, z), degrees);
    return r;
}

// Four independent normal values, scaled to length one, point in a uniformly distributed direction
// in 4D, so no rotation is favoured.
Rotation RandomUnit(std::mt19937& rng) {
    std::normal_distribution<float> d;
    float w = d(rng), x = d(rng), y = d(rng), z = d(rng);
    float n = std::sqrt(w * w + x * x + y * y + z * z);
    return Rotation(w / n, x / n, y / n, z / n);
}

// The decomposition may list the factors in another order as long as u changes with them, so
// factors are compared sorted unless a test is about their order.
Point3f Sorted(Point3f k) {
    float v[3] = {k.x, k.y, k.z};
    std::sort(v, v + 3);
    return Point3f(v[0], v[1], v[2]);
}

}  // namespace

TEST(AffineDecomp, IdentityTranslationAndUniformScale) {
    struct Case {
        Matrix3 m;
        Point3f t, k;
    } cases[] = {
        {Matrix3::kIdentityMtx, {0, 0, 0}, {1, 1, 1}},
        {TransMatrix(Point3f(1, 2, 3)), {1, 2, 3}, {1, 1, 1}},
        {ScaleMatrix(Point3f(2, 2, 2)), {0, 0, 0}, {2, 2, 2}},
    };
    for (const Case& c : cases) {
        AffineParts p = Decompose(c.m);
        EXPECT_EQ(p.t, c.t);
        EXPECT_TRUE(Near(p.q, Rotation::sIdentity, 1e-6f));
        // With three equal factors every u gives the same matrix, so the round trip could not
        // detect an odd choice. This pins it to the identity.
        EXPECT_TRUE(Near(p.u, Rotation::sIdentity, 1e-6f));
        EXPECT_TRUE(Near(p.k, c.k, 1e-6f));
        EXPECT_EQ(p.f, 1.0f);
    }
}

TEST(AffineDecomp, MirrorIsHalfATurnWithNegativeSign) {
    Matrix3 m = ScaleMatrix(Point3f(-1, 1, 1));
    AffineParts p = Decompose(m);
    EXPECT_EQ(p.f, -1.0f);
    EXPECT_TRUE(Near(p.k, Point3f(1, 1, 1), 1e-6f));
    // diag(-1, 1, 1) equals -1 times diag(1, -1, -1), and the latter is a half turn about x,
    // written (0, 1, 0, 0) in w, x, y, z order.
    EXPECT_TRUE(Near(p.q, Rotation(0, 1, 0, 0), 1e-6f));
    EXPECT_TRUE(RoundTrips(m, 1e-6f));
}

TEST(AffineDecomp, RotationAfterAxisScale) {
    Rotation quarter = Axis(0, 0, 1, 90);
    Matrix3 m = RotateMatrix(quarter) * ScaleMatrix(Point3f(2, 3, 4));  // scale first
    m.SetRow(3, Point3f(-1, 0, 5));
    AffineParts p = Decompose(m);
    EXPECT_EQ(p.f, 1.0f);
    EXPECT_TRUE(Near(p.q, quarter, 1e-5f));
    EXPECT_TRUE(Near(Sorted(p.k), Point3f(2, 3, 4), 1e-5f));
    EXPECT_EQ(p.t, Point3f(-1, 0, 5));
    EXPECT_TRUE(RoundTrips(m, 1e-5f));
    // The stretch already acts along the coordinate axes: the aligned
    // stretch rotation is the identity and k keeps the axis order.
    EXPECT_TRUE(Near(p.u, Rotation::sIdentity, 1e-5f));
    EXPECT_TRUE(Near(p.k, Point3f(2, 3, 4), 1e-5f));
}

TEST(AffineDecomp, RandomMatricesRoundTrip) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> entry(-5, 5), factor(0.2f, 5);
    for (int i = 0; i < 200; ++i) {
        // Built from parts: rotation, stretch along rotated axes, sign.
        Rotation q = RandomUnit(rng), u = RandomUnit(rng);
        Point3f k(factor(rng), factor(rng), factor(rng));
        // Equal factors leave the stretch axes partly or wholly undetermined, which is harder on
        // the alignment than distinct ones. The patterns repeat every 4 cases and the sign every
        // 3, so each pattern meets both signs.
        if (i % 4 == 1) k.y = k.x;        // two equal factors
        if (i % 4 == 2) k.y = k.z = k.x;  // all equal
        // The factors are positive and the rotations have determinant 1, so the determinant has
        // the sign of f cubed, which is f. The sign must therefore come back exactly.
        float f = i % 3 == 0 ? -1.0f : 1.0f;
        Matrix3 ru = RotateMatrix(u);
        Matrix3 m = Plain(Plain(Plain(Transposed(ru), ScaleMatrix(k)), ru), RotateMatrix(q)) * f;
        m.SetRow(3, Point3f(entry(rng), entry(rng), entry(rng)));
        EXPECT_TRUE(RoundTrips(m, 1e-4f)) << "case " << i;
        AffineParts p = Decompose(m);
        EXPECT_EQ(p.f, f) << "case " << i;
        // The allowed error is 2e-4 times the sum of the factors: for 1, 2 and 4 it is 1.4e-3.
        EXPECT_TRUE(Near(Sorted(p.k), Sorted(k), 2e-4f * k.x + 2e-4f * k.y + 2e-4f * k.z)) << "case " << i;

        // Arbitrary entries.
        Matrix3 g;
        // Rows 0 to 2 are the linear part and row 3 is the translation.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) g.m[r][c] = entry(rng);
        // Close to a zero determinant the sign hangs on rounding, so the check on f below would
        // mean little. Singular input has a test of its own.
        if (std::fabs(Det(g)) < 1e-2f) continue;
        EXPECT_TRUE(RoundTrips(g, 2e-4f)) << "general case " << i;
        EXPECT_EQ(Decompose(g).f, Det(g) < 0 ? -1.0f : 1.0f) << "general case " << i;
    }
}

TEST(AffineDecomp, SingularMatricesCompleteToARotation) {
    Matrix3 turn = RotateMatrix(Axis(1, 2, 3, 50));
    struct Case {
        const char* name;
        Matrix3 m;
        int zeroFactors;
    } cases[] = {
        {"one zero row", Matrix3(1, 2, 0, 0, 0, 0, 0, 1, 3, 4, 5, 6), 1},
        {"two equal rows", Matrix3(1, 2, 3, 1, 2, 3, 0, -1, 2, 0, 0, 0), 1},
        {"flattened and turned", Plain(ScaleMatrix(Point3f(2, 0, 3)), turn), 1},
        {"mirrored and flattened", Plain(ScaleMatrix(Point3f(-2, 0, 3)), turn), 1},
        {"rank one", Matrix3(1, 2, 3, 2, 4, 6, -1, -2, -3, 0, 0, 0), 2},
        {"a line along z", ScaleMatrix(Point3f(0, 0, -4)), 2},
        {"zero", Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix3 q, s;
        // A singular matrix fixes its rotation only in the directions it does not flatten; the
        // polar step has to fill in the rest. The checks below are on that completed factor.
        float det = affine::PolarDecomp(c.m, q, s);
        // The completed factor is orthogonal and its determinant is returned.
        EXPECT_TRUE(Near(Plain(q, Transposed(q)), Matrix3::kIdentityMtx, 1e-5f));
        EXPECT_NEAR(std::fabs(det), 1.0f, 1e-5f);
        EXPECT_NEAR(det, Det(q), 1e-6f);

        AffineParts p = Decompose(c.m);
        // The determinant of the input is zero here and cannot supply a sign, so f follows the
        // completed factor.
        EXPECT_EQ(p.f, det < 0 ? -1.0f : 1.0f);
        EXPECT_TRUE(RoundTrips(c.m, 1e-5f));
        int zeros = 0;
        // Each comparison adds 0 or 1. The count must equal 3 minus the rank, so the rank one
        // matrix has two zero factors.
        for (int i = 0; i < 3; ++i) zeros += std::fabs(p.k[i]) < 1e-5f;
        EXPECT_EQ(zeros, c.zeroFactors);
    }
    // Nothing in a zero matrix suggests a rotation, so the neutral answer is expected exactly and
    // not within a tolerance.
    AffineParts zero = Decompose(Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(zero.q == Rotation::sIdentity);
    EXPECT_EQ(zero.f, 1.0f);
}

TEST(AffineDecomp, NearSingularAndExtremeScalesRoundTrip) {
    Matrix3 turn = RotateMatrix(Axis(-1, 0.5f, 2, 110));
    struct Case {
        const char* name;
        Matrix3 m;
    } cases[] = {
        {"thin", Plain(ScaleMatrix(Point3f(1, 1, 1e-7f)), turn)},
        {"very thin", Plain(ScaleMatrix(Point3f(1, 1e-20f, 1)), turn)},
        {"huge", Plain(ScaleMatrix(Point3f(1e30f, 2e30f, -3e30f)), turn)},
        {"tiny", Plain(ScaleMatrix(Point3f(1e-30f, 2e-30f, 3e-30f)), turn)},
        {"subnormal", Plain(ScaleMatrix(Point3f(1e-40f, 2e-40f, 3e-40f)), turn)},
        {"mixed", Matrix3(1e20f, 0, 0, 0, 1, 0, 0, 0, 1e-20f, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineParts p = Decompose(c.m);
        EXPECT_TRUE(std::isfinite(p.q.w) && std::isfinite(p.k.x) && std::isfinite(p.k.y) &&
                    std::isfinite(p.k.z));
        // Even the subnormal case has a usable determinant in double, about 6e-120, so the sign is
        // well defined in every row of the table.
        EXPECT_EQ(p.f, Det(c.m) < 0 ? -1.0f : 1.0f);
        EXPECT_TRUE(RoundTrips(c.m, 1e-5f));
    }
}

TEST(AffineDecomp, NonFiniteEntriesTerminate) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float big = std::numeric_limits<float>::max();
    struct Case {
        const char* name;
        Matrix3 m;
    } cases[] = {
        {"all NaN", Matrix3(nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan)},
        {"one NaN", Matrix3(1, 0, 0, 0, nan, 0, 0, 0, 1, 0, 0, 0)},
        {"one infinity", Matrix3(inf, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0)},
        {"mixed infinities", Matrix3(inf, -inf, 0, 0, inf, 0, -inf, 0, 1, 0, 0, 0)},
        {"all infinite", Matrix3(inf, inf, inf, inf, inf, inf, inf, inf, inf, 0, 0, 0)},
        {"infinity and NaN", Matrix3(inf, nan, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0)},
        {"largest floats", Matrix3(big, big, 0, -big, big, 0, 0, 0, big, 0, 0, 0)},
        {"infinity in a singular matrix", Matrix3(inf, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AffineParts p = Decompose(c.m);  // returning at all is the point
        EXPECT_TRUE(p.f == 1.0f || p.f == -1.0f);
        // The bytes are compared because NaN never equals itself, and the first case has NaN in
        // its translation.
        EXPECT_EQ(std::memcmp(&p.t, c.m.m[3], sizeof(Point3f)), 0);
    }
    // A non-finite translation passes through and leaves the linear parts alone.
    Matrix3 m = ScaleMatrix(Point3f(2, 2, 2));
    // Only the translation row is spoiled; the linear part remains a plain scale by 2.
    m.SetRow(3, Point3f(nan, inf, 1));
    AffineParts p = Decompose(m);
    EXPECT_TRUE(std::isnan(p.t.x));
    EXPECT_EQ(p.t.y, inf);
    EXPECT_TRUE(Near(p.k, Point3f(2, 2, 2), 1e-6f));
}

TEST(AffineDecomp, SpectralDecompositionOfASymmetricMatrix) {
    // The upper left block with 2 on the diagonal and 1 beside it has eigenvalues 2 - 1 and 2 + 1;
    // the separate 5 is the third.
    Matrix3 s(2, 1, 0, 1, 2, 0, 0, 0, 5, 0, 0, 0);  // eigenvalues 1, 3, 5
    Matrix3 u;
    Point3f k = affine::SpectralDecomp(s, u);
    EXPECT_TRUE(Near(Sorted(k), Point3f(1, 3, 5), 1e-6f));
    // The rows of u are the eigenvectors, so the transposed matrix stands on the left, as it does
    // in Compose.
    EXPECT_TRUE(Near(Plain(Plain(Transposed(u), ScaleMatrix(k)), u), s, 1e-6f));
    EXPECT_NEAR(Det(u), 1.0f, 1e-6f);  // a rotation, so it has a quaternion
    Matrix3 back = RotateMatrix(affine::QuatFromMatrix(u));
    EXPECT_TRUE(Near(back, u, 1e-6f));
}

// The trace of a rotation matrix is 1 + 2 cos(angle): about 2.73 at 30 degrees, but -0.97 at 170.
// At 170 degrees about a coordinate axis, the largest diagonal entry is the one of that axis,
// which selects the branch.
TEST(AffineDecomp, QuaternionFromEveryBranchOfTheTrace) {
    // Trace >= 0, and each of the three largest-diagonal branches.
    for (Rotation r : {Axis(1, 1, 0, 30), Axis(1, 0, 0, 170), Axis(0, 1, 0, 170), Axis(0, 0, 1, 170),
                       Axis(1, -2, 0.5f, 200)}) {
        Rotation back = affine::QuatFromMatrix(RotateMatrix(r));
        // A quaternion and its negative describe the same rotation, so the result is brought to
        // the sign of r before the components are compared.
        if (back.w * r.w < 0) back = Rotation(-back.w, -back.x, -back.y, -back.z);
        EXPECT_TRUE(Near(back, r, 1e-6f));
    }
}

TEST(AffineDecomp, StretchAlignmentTreatsFactorsWithinOneMillionthAsEqual) {
    std::mt19937 rng(4);
    Rotation u = RandomUnit(rng);
    // x and z are exactly equal; y is off by 5e-7: still all three equal,
    // so the alignment undoes u and leaves k as it is.
    Point3f k(1.0f, 1.0000005f, 1.0f);
    // AlignStretch returns a rotation p to be multiplied onto u from the right and may reorder k
    // in place. The conjugate of u as p makes u p the identity.
    Rotation p = affine::AlignStretch(u, k);
    EXPECT_TRUE(p == u.Conjugate());
    EXPECT_EQ(k, Point3f(1.0f, 1.0000005f, 1.0f));
    // A difference of 1e-5 makes y the odd factor: another branch.
    Point3f k2(1.0f, 1.00001f, 1.0f);
    EXPECT_FALSE(affine::AlignStretch(u, k2) == u.Conjugate());
    // The zero tolerance shows that k2 may be permuted but its values must stay exactly as they
    // were.
    EXPECT_TRUE(Near(Sorted(k2), Point3f(1.0f, 1.0f, 1.00001f), 0.0f));
}

TEST(AffineDecomp, StretchAlignmentKeepsTheStretch) {
    // Whatever p and permutation the alignment picks, R(u p)^T diag(k') R(u p)
    // must equal R(u)^T diag(k) R(u).
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> factor(0.5f, 4);
    for (int i = 0; i < 300; ++i) {
        Rotation u = RandomUnit(rng);
        Point3f k(factor(rng), factor(rng), factor(rng));
        // One case in three has z equal to x, one has z equal to y, and the rest keep three
        // independent factors.
        if (i % 3 == 1) k.z = k.x;
        if (i % 3 == 2) k.z = k.y;
        Matrix3 ru = RotateMatrix(u);
        Matrix3 before = Plain(Plain(Transposed(ru), ScaleMatrix(k)), ru);
        // The alignment works on a copy, since the original k is still needed for the comparison
        // at the end.
        Point3f k2 = k;
        Rotation up = u * affine::AlignStretch(u, k2);
        Matrix3 rup = RotateMatrix(up);
        Matrix3 after = Plain(Plain(Transposed(rup), ScaleMatrix(k2)), rup);
        // The factors go up to 4, so the tolerance is 2e-5 relative to the largest possible
        // stretch, or 8e-5.
        EXPECT_TRUE(Near(after, before, 2e-5f * 4)) << "case " << i;
        EXPECT_NEAR(QuatNorm(up), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(Sorted(k2), Sorted(k), 0.0f));
    }
}
