/*
 * Implements an affine transform for row vectors: rows 0 to 2 hold the images of the axes and row
 * 3 the translation. The arithmetic works on columns 0 to 2 alone. Translate, Scale and the
 * rotations act after the transform already held, PreTranslate and PreScale before it. Products,
 * rotations and the inverse are computed in double and rounded to float when stored.
 */
#include "kernel/Matrix3.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "kernel/FStream.h"
#include "kernel/Point2f.h"
#include "kernel/Point2i.h"
#include "kernel/Rotation.h"
#include "kernel/StreamIO.h"

using namespace streamio;

// The plug-in interface and the persistent forms rely on these layouts.
static_assert(sizeof(Point3f) == 12 && sizeof(Point2f) == 8 && sizeof(Point2i) == 8);
static_assert(sizeof(Matrix3) == 64 && sizeof(Rotation) == 16);
static_assert(std::is_standard_layout_v<Matrix3> && std::is_standard_layout_v<Point3f>);

// Constant-initialised, so it is valid before any other code runs.
constinit const Matrix3 Matrix3::kIdentityMtx(1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0);

namespace {

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Turns coordinates a and b of every row 0-3 by the angle: (a, b) -> (c*a - s*b, s*a + c*b).
void RotateColumns(float m[4][4], int a, int b, float degrees) {
    double rad = degrees * kDegToRad;
    double c = std::cos(rad), s = std::sin(rad);
    // Row 3 is included, so the translation turns about the origin too. Turning (1, 0) by 90
    // degrees gives about (0, 1).
    for (int r = 0; r < 4; ++r) {
        // Both old values are taken first, because the second result still needs the first
        // coordinate as it was.
        double va = m[r][a], vb = m[r][b];
        m[r][a] = static_cast<float>(c * va - s * vb);
        m[r][b] = static_cast<float>(s * va + c * vb);
    }
}

}  // namespace

// Compares bits, not numbers: 0.0 and -0.0 differ, NaNs with the same bits match, and the fourth
// column takes part.
bool Matrix3::operator==(const Matrix3& b) const {
    return std::memcmp(m, b.m, sizeof(m)) == 0;
}

// Applies b first, then this matrix. If b moves x by 1 and this one scales by 2, the origin ends
// at x 2; with the operands swapped it ends at 1.
Matrix3 Matrix3::operator*(const Matrix3& b) const {
    Matrix3 out;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) {
            double sum =
                double(b.m[r][0]) * m[0][c] + double(b.m[r][1]) * m[1][c] + double(b.m[r][2]) * m[2][c];
            // Only row 3 stands for a position, with an implied fourth coordinate of 1, so it
            // alone picks up this matrix's translation.
            if (r == 3) sum += m[3][c];
            out.m[r][c] = static_cast<float>(sum);
        }
    return out;
}

Matrix3 Matrix3::operator*(float s) const {
    Matrix3 out(*this);
    out *= s;
    return out;
}

Matrix3 Matrix3::operator/(float s) const {
    Matrix3 out(*this);
    out /= s;
    return out;
}

// Scales the translation row together with the axes.
Matrix3& Matrix3::operator*=(float s) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= s;
    return *this;
}

Matrix3& Matrix3::operator/=(float s) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] /= s;
    return *this;
}

Matrix3 Matrix3::operator+(const Matrix3& b) const {
    Matrix3 out(*this);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] += b.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-(const Matrix3& b) const {
    Matrix3 out(*this);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] -= b.m[r][c];
    return out;
}

Matrix3 Matrix3::operator-() const {
    Matrix3 out(*this);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = -m[r][c];
    return out;
}

Matrix3 Matrix3::Inverse() const {
    // Cofactor row i = row i+1 x row i+2; the inverse is the transposed
    // cofactor matrix over the determinant.
    double cof[3][3];
    for (int i = 0; i < 3; ++i) {
        // Taking the rows in cyclic order gives each cofactor its sign, so no alternating signs
        // are needed.
        const float* a = m[(i + 1) % 3];
        const float* b = m[(i + 2) % 3];
        cof[i][0] = double(a[1]) * b[2] - double(a[2]) * b[1];
        cof[i][1] = double(a[2]) * b[0] - double(a[0]) * b[2];
        cof[i][2] = double(a[0]) * b[1] - double(a[1]) * b[0];
    }
    double det = m[0][0] * cof[0][0] + m[0][1] * cof[0][1] + m[0][2] * cof[0][2];
    // A singular matrix is not reported: the factor 1e10 replaces a division by zero and the
    // result is no true inverse. A caller that must know has to test for it separately.
    double invDet = det == 0.0 ? 1e10 : 1.0 / det;

    Matrix3 out;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            inv[r][c] = cof[c][r] * invDet;
            out.m[r][c] = static_cast<float>(inv[r][c]);
        }
    // Undoing y = x * A + t gives x = y * inv - t * inv, so the new translation is -t * inv. Scale
    // 2 with translation 6 inverts to scale 0.5 with translation -3. The unrounded inv keeps
    // precision.
    for (int c = 0; c < 3; ++c)
        out.m[3][c] = static_cast<float>(-(m[3][0] * inv[0][c] + m[3][1] * inv[1][c] + m[3][2] * inv[2][c]));
    return out;
}

void Matrix3::Translate(const Point3f& t) {
    m[3][0] += t.x;
    m[3][1] += t.y;
    m[3][2] += t.z;
}

// The offset comes before the transform, so it passes through it first: under a scale of 2, a move
// by 1 shifts the result by 2, where Translate would shift it by 1.
void Matrix3::PreTranslate(const Point3f& t) {
    Point3f d = XformVec(t);
    m[3][0] += d.x;
    m[3][1] += d.y;
    m[3][2] += d.z;
}

// Scales columns, translation included: a translation of 5 under a scale of 2 becomes 10. PreScale
// scales the axis rows instead and leaves it at 5.
void Matrix3::Scale(const Point3f& s) {
    for (int r = 0; r < 4; ++r) {
        m[r][0] *= s.x;
        m[r][1] *= s.y;
        m[r][2] *= s.z;
    }
}

void Matrix3::PreScale(const Point3f& s) {
    for (int c = 0; c < 3; ++c) {
        m[0][c] *= s.x;
        m[1][c] *= s.y;
        m[2][c] *= s.z;
    }
}

// X: (y, z) -> (c*y - s*z, s*y + c*z).
void Matrix3::RotateX(float degrees) {
    RotateColumns(m, 1, 2, degrees);
}
// Y: (z, x) -> (c*z - s*x, s*z + c*x), i.e. x -> c*x + s*z, z -> c*z - s*x.
void Matrix3::RotateY(float degrees) {
    RotateColumns(m, 2, 0, degrees);
}
// Z: (x, y) -> (c*x - s*y, s*x + c*y).
void Matrix3::RotateZ(float degrees) {
    RotateColumns(m, 0, 1, degrees);
}

void Matrix3::NoTrans() {
    m[3][0] = 0.0f;
    m[3][1] = 0.0f;
    m[3][2] = 0.0f;
}

// Divides each axis row by its own length, so (0, 3, 4) becomes (0, 0.6, 0.8). Shear and mirroring
// remain, and so does the translation.
void Matrix3::NoScale() {
    for (int r = 0; r < 3; ++r) {
        double len =
            std::sqrt(double(m[r][0]) * m[r][0] + double(m[r][1]) * m[r][1] + double(m[r][2]) * m[r][2]);
        // A zero row has no direction to keep and stays zero instead of turning into NaN.
        if (len == 0.0) continue;
        for (int c = 0; c < 3; ++c) m[r][c] = static_cast<float>(m[r][c] / len);
    }
}

// The largest sum of absolute values over the rows, or over the columns when rows is 0; the
// translation is left out.
float Matrix3::Norm(uint8_t rows) const {
    // A NaN sum never replaces the maximum, so the norm of a NaN matrix is 0.
    float best = 0.0f;
    for (int i = 0; i < 3; ++i) {
        float sum = rows ? std::fabs(m[i][0]) + std::fabs(m[i][1]) + std::fabs(m[i][2])
                         : std::fabs(m[0][i]) + std::fabs(m[1][i]) + std::fabs(m[2][i]);
        if (sum > best) best = sum;
    }
    return best;
}

// Gives the row of the largest absolute value in the upper 3x3, the first such row on a tie, and
// -1 when no element is above zero.
int Matrix3::FindMaxCol() const {
    float best = 0.0f;
    int row = -1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            float a = std::fabs(m[r][c]);
            if (a > best) {
                best = a;
                row = r;
            }
        }
    return row;
}

// Writes twelve floats row by row without the fourth column; RestoreFrom must read them in the
// same order.
void Matrix3::SaveOn(FStream& stream) const {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) WriteF32(stream, m[r][c]);
}

void Matrix3::RestoreFrom(FStream& stream) {
    // Everything is read before the matrix is touched, so if a read throws, the old value stays
    // whole.
    float in[4][3];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) in[r][c] = ReadF32(stream);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] = in[r][c];
}

// Starting from the identity leaves the axes unchanged, so only row 3 has to be set.
Matrix3 TransMatrix(const Point3f& t) {
    Matrix3 out(Matrix3::kIdentityMtx);
    out.SetRow(3, t);
    return out;
}

Matrix3 ScaleMatrix(const Point3f& s) {
    Matrix3 out(Matrix3::kIdentityMtx);
    out.m[0][0] = s.x;
    out.m[1][1] = s.y;
    out.m[2][2] = s.z;
    return out;
}

Matrix3 RotateMatrix(const Rotation& q) {
    Matrix3 out;
    q.MakeMatrix(out);
    return out;
}
