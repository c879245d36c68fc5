#pragma once

// A 4 x 3 affine transform of row vectors. Entry m[r][c]: rows 0-2, columns
// 0-2 hold the linear part, row 3 columns 0-2 the translation. Column 3 is
// (0, 0, 0, 1) as the constructors set it; no operation reads it. A point p
// is transformed as p x M, and the product A * B transforms by B first and
// then by A.

#include <cstdint>

#include "kernel/OVExport.h"
#include "kernel/Point3f.h"

class FStream;
class Rotation;
struct AffineParts;

class OV_API Matrix3 {
  public:
    float m[4][4];

    // Column 3 = (0, 0, 0, 1); the other twelve entries are zero and are
    // meant to be set by the caller.
    constexpr Matrix3() : m{{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}} {}
    // Rows 0-3 in order.
    constexpr Matrix3(const Point3f& r0, const Point3f& r1, const Point3f& r2, const Point3f& r3)
        : m{{r0.x, r0.y, r0.z, 0}, {r1.x, r1.y, r1.z, 0}, {r2.x, r2.y, r2.z, 0}, {r3.x, r3.y, r3.z, 1}} {}
    constexpr Matrix3(const float rows[4][3])
        : m{{rows[0][0], rows[0][1], rows[0][2], 0},
            {rows[1][0], rows[1][1], rows[1][2], 0},
            {rows[2][0], rows[2][1], rows[2][2], 0},
            {rows[3][0], rows[3][1], rows[3][2], 1}} {}
    constexpr Matrix3(float a00, float a01, float a02, float a10, float a11, float a12, float a20, float a21,
                      float a22, float a30, float a31, float a32)
        : m{{a00, a01, a02, 0}, {a10, a11, a12, 0}, {a20, a21, a22, 0}, {a30, a31, a32, 1}} {}
    constexpr Matrix3(const Matrix3&) = default;
    constexpr Matrix3& operator=(const Matrix3&) = default;

    // Byte-wise equality of all sixteen entries.
    bool operator==(const Matrix3& b) const;
    bool operator!=(const Matrix3& b) const { return !(*this == b); }

    constexpr Point3f GetRow(int r) const { return Point3f(m[r][0], m[r][1], m[r][2]); }
    constexpr void SetRow(int r, const Point3f& p) {
        m[r][0] = p.x;
        m[r][1] = p.y;
        m[r][2] = p.z;
    }
    // Rows 0-2 = identity, translation zero.
    constexpr void SetIdentity() {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) m[r][c] = r == c ? 1.0f : 0.0f;
    }

    // p x (3x3 part) + translation.
    constexpr Point3f XformPt(const Point3f& p) const {
        return Point3f(p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                       p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                       p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]);
    }
    // p x (3x3 part), without the translation.
    constexpr Point3f XformVec(const Point3f& v) const {
        return Point3f(v.x * m[0][0] + v.y * m[1][0] + v.z * m[2][0],
                       v.x * m[0][1] + v.y * m[1][1] + v.z * m[2][1],
                       v.x * m[0][2] + v.y * m[1][2] + v.z * m[2][2]);
    }

    // this * b: transforms by b first, then by this.
    Matrix3 operator*(const Matrix3& b) const;
    // Scale rows 0-3, columns 0-2 by s.
    Matrix3 operator*(float s) const;
    Matrix3 operator/(float s) const;
    Matrix3& operator*=(float s);
    Matrix3& operator/=(float s);
    // Entrywise over rows 0-3, columns 0-2.
    Matrix3 operator+(const Matrix3& b) const;
    Matrix3 operator-(const Matrix3& b) const;
    Matrix3 operator-() const;

    // The inverse affine transform (cofactors and determinant). A determinant
    // of exactly 0 uses 1e10 in place of 1/det, so the result stays finite.
    Matrix3 Inverse() const;

    // Translation after the current transform: row 3 += t.
    void Translate(const Point3f& t);
    void Translate(float x, float y, float z) { Translate(Point3f(x, y, z)); }
    // Translation before the current transform: row 3 += t x (3x3 part).
    void PreTranslate(const Point3f& t);
    void PreTranslate(float x, float y, float z) { PreTranslate(Point3f(x, y, z)); }
    // Scale after: column c of every row 0-3 multiplied by s[c].
    void Scale(const Point3f& s);
    void Scale(float x, float y, float z) { Scale(Point3f(x, y, z)); }
    // Scale before: row r (0-2) multiplied by s[r].
    void PreScale(const Point3f& s);
    void PreScale(float x, float y, float z) { PreScale(Point3f(x, y, z)); }
    // Rotation by an angle in degrees about an axis, applied after the current
    // transform to all four rows (the translation turns too). A positive angle
    // turns X toward Y about Z, Y toward Z about X, Z toward X about Y.
    void RotateX(float degrees);
    void RotateY(float degrees);
    void RotateZ(float degrees);
    // Row 3 = 0.
    void NoTrans();
    // Rows 0-2 each divided by its length; a zero row is left unchanged.
    void NoScale();
    // rows set: the largest absolute row sum of the 3x3 part; clear: the
    // largest absolute column sum. 0 for a zero matrix.
    float Norm(uint8_t rows) const;
    // The storage row of the 3x3 entry of largest absolute value (row-major
    // scan, strictly larger replaces); -1 when all are 0.
    int FindMaxCol() const;

    // Splits the transform into translation, rotation, mirror sign and
    // stretch (see AffineDecomp.h). Never fails; bounded for every input,
    // including NaN and infinite entries.
    void DecompAffine(AffineParts& parts) const;

    // 48 bytes: rows 0-3, columns 0-2 as little-endian floats. Column 3 is
    // neither written nor read.
    void SaveOn(FStream& stream) const;
    // Reads all twelve entries before changing the matrix; a short stream
    // throws FException and leaves the matrix as it was.
    void RestoreFrom(FStream& stream);

    static const Matrix3 kIdentityMtx;
};

// Identity with translation t.
OV_API Matrix3 TransMatrix(const Point3f& t);
// Identity with the diagonal (s.x, s.y, s.z).
OV_API Matrix3 ScaleMatrix(const Point3f& s);
// The matrix of q.MakeMatrix.
OV_API Matrix3 RotateMatrix(const Rotation& q);
