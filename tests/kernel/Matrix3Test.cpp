/*
 * Pins down the conventions of an affine matrix applied to row vectors: rows 0-2 hold the linear
 * part, row 3 the translation, and a fourth column is stored beside them. Small hand-computed
 * matrices fix the order of operations, signs and edge cases, while random ones from fixed seeds
 * check general identities such as products and inverses. Comparing with == looks at the stored
 * bytes, fourth column included; Near allows a tolerance.
 */
#include "kernel/Matrix3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "GeomTestSupport.h"
#include "kernel/Rotation.h"

using geomtest::CheckPersistentForm;
using geomtest::Near;

namespace {

// A general affine matrix with entries in [-3, 3].
Matrix3 RandomMatrix(std::mt19937& rng) {
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    Matrix3 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] = d(rng);
    return m;
}

// Near compares columns 0-2 only, so a result checked with it needs this test to show that column
// three is still 0, 0, 0, 1.
bool ColumnThreeIsAffine(const Matrix3& m) {
    return m.m[0][3] == 0 && m.m[1][3] == 0 && m.m[2][3] == 0 && m.m[3][3] == 1;
}

}  // namespace

TEST(Matrix3, ConstructorsSetColumnThreeAndTheIdentityConstant) {
    const float rows[4][3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    Matrix3 a(rows);
    Matrix3 b(Point3f(1, 2, 3), Point3f(4, 5, 6), Point3f(7, 8, 9), Point3f(10, 11, 12));
    Matrix3 c(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    EXPECT_TRUE(a == b);
    EXPECT_TRUE(a == c);
    EXPECT_EQ(a.GetRow(2), Point3f(7, 8, 9));
    EXPECT_TRUE(ColumnThreeIsAffine(a));
    EXPECT_TRUE(ColumnThreeIsAffine(Matrix3()));

    const Matrix3& id = Matrix3::kIdentityMtx;
    EXPECT_TRUE(id == Matrix3(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0));
    EXPECT_TRUE(ColumnThreeIsAffine(id));
}

TEST(Matrix3, EqualityIsByteWise) {
    Matrix3 a = Matrix3::kIdentityMtx, b = a;
    b.m[3][0] = -0.0f;  // equal as a float, different bytes
    EXPECT_FALSE(a == b);
    float nan = std::numeric_limits<float>::quiet_NaN();
    a.m[1][1] = nan;
    b = a;
    // Comparing as floats would fail here, since NaN is unequal to itself.
    EXPECT_TRUE(a == b);  // the same NaN bits
    b.m[1][3] = 5;        // column 3 counts too
    EXPECT_FALSE(a == b);
}

TEST(Matrix3, TransformsPointsAndVectorsAsRowVectors) {
    Matrix3 m(0, 1, 0, -2, 0, 0, 0, 0, 3, 5, 6, 7);
    // x is 2 * -2 + 5 = 1, y is 1 * 1 + 6 = 7 and z is 3 * 3 + 7 = 16. The vector form below
    // leaves out row 3.
    EXPECT_EQ(m.XformPt(Point3f(1, 2, 3)), Point3f(1, 7, 16));
    EXPECT_EQ(m.XformVec(Point3f(1, 2, 3)), Point3f(-4, 1, 9));
}

TEST(Matrix3, ProductTransformsByTheRightOperandFirst) {
    // TransMatrix(t) * ScaleMatrix(s): scale, then move.
    Matrix3 ts = TransMatrix(Point3f(1, 2, 3)) * ScaleMatrix(Point3f(2, 3, 4));
    // Scaling gives (2, 3, 4) and the move then gives (3, 5, 7). In the other order the move gives
    // (2, 3, 4), which is scaled to (4, 9, 16).
    EXPECT_EQ(ts.XformPt(Point3f(1, 1, 1)), Point3f(3, 5, 7));
    Matrix3 st = ScaleMatrix(Point3f(2, 3, 4)) * TransMatrix(Point3f(1, 2, 3));
    EXPECT_EQ(st.XformPt(Point3f(1, 1, 1)), Point3f(4, 9, 16));
    EXPECT_TRUE(ColumnThreeIsAffine(ts));

    std::mt19937 rng(7);
    for (int i = 0; i < 50; ++i) {
        Matrix3 a = RandomMatrix(rng), b = RandomMatrix(rng);
        Point3f p(0.5f, -1.25f, 2.0f);
        // With row vectors this order means that the stored rows of a * b are those of b
        // multiplied by a, not the usual rows of a by columns of b.
        EXPECT_TRUE(Near((a * b).XformPt(p), a.XformPt(b.XformPt(p)), 1e-4f));
    }
}

TEST(Matrix3, ScalarAndEntrywiseArithmeticLeaveColumnThree) {
    Matrix3 a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
    Matrix3 twice = a * 2.0f;
    // The expected matrix has 1 in its corner, so doubling that entry too would fail. The sums and
    // differences below rely on the same rule.
    EXPECT_TRUE(twice == Matrix3(2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24));
    EXPECT_TRUE(twice / 2.0f == a);
    EXPECT_TRUE(twice - a == a);
    EXPECT_TRUE(a + a == twice);
    EXPECT_TRUE(-a + a == Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    Matrix3 c = a;
    c *= 3.0f;
    c /= 3.0f;
    EXPECT_TRUE(c == a);
}

TEST(Matrix3, InverseUndoesTheTransform) {
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        Matrix3 m = RandomMatrix(rng);
        Matrix3 inv = m.Inverse();
        Point3f p(1.5f, -0.5f, 2.0f);
        // The product of the norms is a condition number: rounding errors grow with it, so a
        // nearly singular random matrix gets a wider tolerance.
        float scale = 1.0f + inv.Norm(1) * m.Norm(1);
        EXPECT_TRUE(Near(inv.XformPt(m.XformPt(p)), p, 2e-5f * scale * scale));
        EXPECT_TRUE(ColumnThreeIsAffine(inv));
    }
    Matrix3 m = TransMatrix(Point3f(1, 2, 3)) * ScaleMatrix(Point3f(2, 4, 8));
    // Undoing "scale, then move" subtracts the move and divides by the scale, so the translation
    // is -1/2, -2/4, -3/8.
    EXPECT_TRUE(m.Inverse() == Matrix3(0.5f, 0, 0, 0, 0.25f, 0, 0, 0, 0.125f, -0.5f, -0.5f, -0.375f));
}

TEST(Matrix3, InverseOfASingularMatrixIsFiniteWithTheFactorTenToTheTen) {
    // The only non-zero cofactor is the z-z one (1); 1e10 stands in for 1/det.
    Matrix3 m(1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2, 3);
    Matrix3 inv = m.Inverse();
    // The translation is -(1, 2, 3) taken through the inverse's linear part, where only z
    // survives: -3 * 1e10. A tolerance of zero still accepts -0 for 0, which == would not.
    EXPECT_TRUE(Near(inv, Matrix3(0, 0, 0, 0, 0, 0, 0, 0, 1e10f, 0, 0, -3e10f), 0.0f));
    Matrix3 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // All cofactors are zero here, so the large factor still yields zeros. Near would reject a
    // NaN.
    EXPECT_TRUE(Near(zero.Inverse(), zero, 0.0f));
}

TEST(Matrix3, InPlaceTranslateAndScaleMatchTheProducts) {
    std::mt19937 rng(3);
    Point3f v(2, -3, 0.5f);
    for (int i = 0; i < 10; ++i) {
        Matrix3 m = RandomMatrix(rng);
        Matrix3 a = m, b = m, c = m, d = m;
        a.Translate(v);
        b.PreTranslate(v);
        c.Scale(v);
        d.PreScale(v);
        // Translate and Scale act after m, as the left factor; the Pre forms act before it, as the
        // right factor.
        EXPECT_TRUE(Near(a, TransMatrix(v) * m, 1e-5f));
        EXPECT_TRUE(Near(b, m * TransMatrix(v), 1e-5f));
        EXPECT_TRUE(Near(c, ScaleMatrix(v) * m, 1e-5f));
        EXPECT_TRUE(Near(d, m * ScaleMatrix(v), 1e-5f));
    }
    Matrix3 m = TransMatrix(Point3f(1, 1, 1)) * ScaleMatrix(Point3f(2, 2, 2));
    m.PreTranslate(1, 0, 0);
    // The step of 1 along x passes through the scale of 2 first, so the translation goes from 1 to
    // 3.
    EXPECT_EQ(m.GetRow(3), Point3f(3, 1, 1));
    m.Translate(0, 0, -1);
    EXPECT_EQ(m.GetRow(3), Point3f(3, 1, 0));
    m.Scale(1, 2, 3);
    // Scaling afterwards also stretches the translation, (3, 1, 0) to (3, 2, 0), whereas PreScale
    // below leaves it alone.
    EXPECT_TRUE(m == Matrix3(2, 0, 0, 0, 4, 0, 0, 0, 6, 3, 2, 0));
    m.PreScale(0.5f, 1, 1);
    EXPECT_EQ(m.GetRow(0), Point3f(1, 0, 0));
    EXPECT_EQ(m.GetRow(3), Point3f(3, 2, 0));
}

TEST(Matrix3, AxisRotationsAreRightHandedInDegreesAndTurnTheTranslation) {
    struct Case {
        void (Matrix3::*rotate)(float);
        Point3f from, to;
    } cases[] = {
        {&Matrix3::RotateZ, {1, 0, 0}, {0, 1, 0}},
        {&Matrix3::RotateX, {0, 1, 0}, {0, 0, 1}},
        {&Matrix3::RotateY, {0, 0, 1}, {1, 0, 0}},
    };
    for (const Case& c : cases) {
        Matrix3 m = Matrix3::kIdentityMtx;
        (m.*c.rotate)(90.0f);
        // The tolerance leaves room for a cosine of 90 degrees that is not exactly zero in
        // floating point.
        EXPECT_TRUE(Near(m.XformPt(c.from), c.to, 1e-7f));
        // Applied after the current transform: the translation turns as well.
        Matrix3 t = TransMatrix(c.from);
        (t.*c.rotate)(90.0f);
        EXPECT_TRUE(Near(t.GetRow(3), c.to, 1e-7f));
        EXPECT_TRUE(Near(t.XformPt(Point3f(0, 0, 0)), c.to, 1e-7f));
    }
    Matrix3 m = Matrix3::kIdentityMtx;
    m.RotateZ(30);
    m.RotateZ(-30);
    EXPECT_TRUE(Near(m, Matrix3::kIdentityMtx, 1e-7f));
}

TEST(Matrix3, NoTransAndNoScale) {
    Matrix3 m(3, 0, 4, 0, 0, 0, 0, -2, 0, 5, 6, 7);
    m.NoScale();
    // Each row is divided by its own length: row 0 has length 5, giving 0.6 and 0.8, and row 2 has
    // length 2 and keeps its sign. The translation is not touched.
    EXPECT_TRUE(m == Matrix3(0.6f, 0, 0.8f, 0, 0, 0, 0, -1, 0, 5, 6, 7));  // a zero row stays zero
    m.NoTrans();
    EXPECT_EQ(m.GetRow(3), Point3f(0, 0, 0));
}

TEST(Matrix3, NormsAndTheLargestEntry) {
    Matrix3 m(1, -2, 3, 0, 0, -1, 4, 0, 0, 100, 100, 100);  // translation is ignored
    EXPECT_FLOAT_EQ(m.Norm(1), 6.0f);                       // row sums 6, 1, 4
    EXPECT_FLOAT_EQ(m.Norm(0), 5.0f);                       // column sums 5, 2, 4
    // The result is the row of the entry with the largest magnitude: 4 stands in row 2, column 0.
    // With no non-zero entry in the 3x3 block it is -1.
    EXPECT_EQ(m.FindMaxCol(), 2);
    Matrix3 zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9);
    EXPECT_EQ(zero.Norm(1), 0.0f);
    EXPECT_EQ(zero.Norm(0), 0.0f);
    EXPECT_EQ(zero.FindMaxCol(), -1);
    // Equal magnitudes: the first in row-major order is kept.
    Matrix3 tie(0, 0, -5, 5, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(tie.FindMaxCol(), 0);
}

TEST(Matrix3, PersistentFormIsTwelveFloatsAndKeepsTheOwnColumnThree) {
    Matrix3 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1);
    std::vector<uint8_t> golden;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            uint32_t u;
            std::memcpy(&u, &m.m[r][c], 4);
            // Shifting out the low byte first gives little-endian bytes whatever the byte order of
            // the machine running the test.
            for (int b = 0; b < 4; ++b) golden.push_back(static_cast<uint8_t>(u >> (8 * b)));
        }
    ASSERT_EQ(golden.size(), 48u);
    ASSERT_EQ(golden[44], 0x00);  // -1.0f = 0xBF800000, little-endian
    ASSERT_EQ(golden[47], 0xBF);
    CheckPersistentForm(m, Matrix3::kIdentityMtx, golden);

    Matrix3 odd = Matrix3::kIdentityMtx;
    // Column three is not part of the 48 bytes, so restoring must leave this odd value as it was.
    odd.m[0][3] = 42;
    geomtest::RestoreFromBytes(golden, [&](FStream& s) { odd.RestoreFrom(s); });
    EXPECT_EQ(odd.m[0][3], 42.0f);
    EXPECT_EQ(odd.GetRow(3), Point3f(10, 11, -1));
}
