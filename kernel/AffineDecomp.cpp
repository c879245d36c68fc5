// Polar matrix decomposition after Shoemake, "Polar Matrix Decomposition",
// Graphics Gems IV (1994), carried out on the stored (row-vector) form: the
// published routines work on column vectors, so every matrix here is the
// transpose of the published one, reflections of published columns act on
// stored rows and vice versa. Quaternions are the same in both forms.
//
// The polar iteration runs in double precision: the first steps of a badly
// conditioned matrix scale the iterate by the square root of its condition,
// and the cofactors and determinant of that overflow single precision long
// before the matrix is singular in it.

#include "kernel/AffineDecomp.h"

#include <cmath>

namespace {

// Relative step size that ends the polar iteration.
constexpr double kPolarTol = double(1e-6f);
// The scaled Newton iteration converges quadratically and needs well under
// 20 steps; the cap only stops a sequence that rounding keeps from settling.
constexpr int kMaxPolarSteps = 100;
constexpr int kMaxJacobiSweeps = 20;
// Two stretch factors closer than this count as equal.
constexpr float kStretchEqualTol = 1e-6f;
constexpr float kSqrtHalf = 0.70710677f;

// A 3x3 block in double precision, m[r][c] as in Matrix3.
struct M3 {
    double m[3][3];
};

M3 FromMatrix(const Matrix3& a) {
    M3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = a.m[r][c];
    return out;
}

Matrix3 ToMatrix(const M3& a) {
    Matrix3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out.m[r][c] = static_cast<float>(a.m[r][c]);
    return out;
}

M3 Identity() {
    M3 out{};
    out.m[0][0] = out.m[1][1] = out.m[2][2] = 1.0;
    return out;
}

M3 Transpose(const M3& a) {
    M3 t;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.m[r][c] = a.m[c][r];
    return t;
}

// (x * y)[r][c] = sum_k x[r][k] * y[k][c].
M3 Mul(const M3& x, const M3& y) {
    M3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = x.m[r][0] * y.m[0][c] + x.m[r][1] * y.m[1][c] + x.m[r][2] * y.m[2][c];
    return out;
}

void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Row i of the cofactor matrix is row i+1 x row i+2.
M3 Cofactor(const M3& x) {
    M3 c;
    for (int i = 0; i < 3; ++i) Cross(x.m[(i + 1) % 3], x.m[(i + 2) % 3], c.m[i]);
    return c;
}

double Det(const M3& x) {
    double c[3];
    Cross(x.m[1], x.m[2], c);
    return Dot(x.m[0], c);
}

// Matrix3::Norm on the block: the largest absolute row (rows set) or column
// sum; a NaN sum never replaces the maximum.
double Norm(const M3& a, bool rows) {
    double best = 0.0;
    for (int i = 0; i < 3; ++i) {
        double sum = rows ? std::fabs(a.m[i][0]) + std::fabs(a.m[i][1]) + std::fabs(a.m[i][2])
                          : std::fabs(a.m[0][i]) + std::fabs(a.m[1][i]) + std::fabs(a.m[2][i]);
        if (sum > best) best = sum;
    }
    return best;
}

// Matrix3::FindMaxCol on the block: the storage row of the entry of largest
// magnitude in a row-major scan (strictly larger replaces); -1 when all are 0.
int FindMaxCol(const M3& a) {
    double best = 0.0;
    int row = -1;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(a.m[r][c]) > best) {
                best = std::fabs(a.m[r][c]);
                row = r;
            }
    return row;
}

// Householder vector u with (I - u u^T) v along the z axis. False (and u
// zero) for a zero v, which then means "no reflection".
bool MakeReflector(const double* v, double* u) {
    double s = std::sqrt(Dot(v, v));
    u[0] = v[0];
    u[1] = v[1];
    u[2] = v[2] + (v[2] < 0.0 ? -s : s);
    double uu = Dot(u, u);
    if (!(uu > 0.0)) {
        u[0] = u[1] = u[2] = 0.0;
        return false;
    }
    s = std::sqrt(2.0 / uu);
    u[0] *= s;
    u[1] *= s;
    u[2] *= s;
    return true;
}

// Each stored row r becomes r - (u . r) u, i.e. M = M * H.
void ReflectRows(M3& a, const double* u) {
    for (int i = 0; i < 3; ++i) {
        double s = Dot(u, a.m[i]);
        for (int j = 0; j < 3; ++j) a.m[i][j] -= u[j] * s;
    }
}

// Each stored column c becomes c - (u . c) u, i.e. M = H * M.
void ReflectCols(M3& a, const double* u) {
    for (int i = 0; i < 3; ++i) {
        double s = u[0] * a.m[0][i] + u[1] * a.m[1][i] + u[2] * a.m[2][i];
        for (int j = 0; j < 3; ++j) a.m[j][i] -= u[j] * s;
    }
}

// Orthogonal completion of an iterate of rank 1 or less: reflections take
// its one column direction and its one row direction to z. The zero matrix
// gives the identity.
M3 CompleteRank1(const M3& x) {
    M3 q = Identity();
    int col = FindMaxCol(x);
    if (col < 0) return q;
    M3 a = x;
    double u1[3], u2[3];
    bool has1 = MakeReflector(a.m[col], u1);
    if (has1) ReflectRows(a, u1);
    double v2[3] = {a.m[0][2], a.m[1][2], a.m[2][2]};
    bool has2 = MakeReflector(v2, u2);
    if (has2) ReflectCols(a, u2);
    if (a.m[2][2] < 0.0) q.m[2][2] = -1.0;
    if (has1) ReflectRows(q, u1);
    if (has2) ReflectCols(q, u2);
    return q;
}

// Orthogonal completion of an iterate of rank 2 or less from its cofactor
// matrix c: reflections reduce it to a 2x2 block, whose polar factor is a
// plane rotation (or reflection). Falls back to the rank-1 completion when c
// is zero.
M3 CompleteRank2(const M3& x, const M3& c) {
    int col = FindMaxCol(c);
    if (col < 0) return CompleteRank1(x);
    M3 a = x;
    double u1[3], u2[3];
    MakeReflector(c.m[col], u1);
    ReflectRows(a, u1);
    double col0[3] = {a.m[0][0], a.m[1][0], a.m[2][0]};
    double col1[3] = {a.m[0][1], a.m[1][1], a.m[2][1]};
    double v2[3];
    Cross(col0, col1, v2);
    // The two remaining columns span a plane unless rounding made them
    // parallel; then the matrix is effectively of rank 1.
    if (!MakeReflector(v2, u2)) return CompleteRank1(x);
    ReflectCols(a, u2);

    double w = a.m[0][0], xx = a.m[1][0], y = a.m[0][1], z = a.m[1][1];
    M3 q = Identity();
    bool proper = w * z > xx * y;
    double cc = proper ? z + w : z - w;
    double s = proper ? y - xx : y + xx;
    double d = std::sqrt(cc * cc + s * s);
    if (d > 0.0) {
        cc /= d;
        s /= d;
    } else {
        cc = 1.0;
        s = 0.0;
    }
    if (proper) {
        q.m[0][0] = q.m[1][1] = cc;
        q.m[0][1] = s;
        q.m[1][0] = -s;
    } else {
        q.m[1][1] = cc;
        q.m[0][0] = -cc;
        q.m[0][1] = q.m[1][0] = s;
    }
    ReflectRows(q, u1);
    ReflectCols(q, u2);
    return q;
}

Rotation Quat(double w, double x, double y, double z) {
    return Rotation(static_cast<float>(w), static_cast<float>(x), static_cast<float>(y),
                    static_cast<float>(z));
}

bool StretchEqual(float a, float b) {
    return std::fabs(a - b) < kStretchEqualTol;
}

// Stretch factors with two (or three) equal values: the odd axis is turned to
// z, then the rotation about z that brings u's axes nearest the coordinate
// axes is found in closed form.
Rotation AlignRepeated(Rotation u, Point3f& k, int turn) {
    Rotation qtoz = Rotation::sIdentity;
    if (turn == 0) {
        qtoz = Rotation(kSqrtHalf, 0.0f, kSqrtHalf, 0.0f);
        u = u * qtoz;
        float t = k.x;
        k.x = k.z;
        k.z = t;
    } else if (turn == 1) {
        qtoz = Rotation(kSqrtHalf, kSqrtHalf, 0.0f, 0.0f);
        u = u * qtoz;
        float t = k.y;
        k.y = k.z;
        k.z = t;
    }
    u = u.Conjugate();
    double mag[3] = {double(u.z) * u.z + double(u.w) * u.w - 0.5, double(u.x) * u.z - double(u.y) * u.w,
                     double(u.y) * u.z + double(u.x) * u.w};
    bool neg[3];
    for (int i = 0; i < 3; ++i) {
        neg[i] = mag[i] < 0.0;
        if (neg[i]) mag[i] = -mag[i];
    }
    int win;
    if (mag[0] > mag[1])
        win = mag[0] > mag[2] ? 0 : 2;
    else
        win = mag[1] > mag[2] ? 1 : 2;

    Rotation p;
    if (win == 0) {
        p = neg[0] ? Rotation(0.0f, 1.0f, 0.0f, 0.0f) : Rotation(1.0f, 0.0f, 0.0f, 0.0f);
    } else if (win == 1) {
        p = neg[1] ? Rotation(-0.5f, 0.5f, 0.5f, -0.5f) : Rotation(0.5f, 0.5f, 0.5f, 0.5f);
        k = Point3f(k.z, k.x, k.y);
    } else {
        p = neg[2] ? Rotation(-0.5f, -0.5f, 0.5f, -0.5f) : Rotation(-0.5f, 0.5f, 0.5f, 0.5f);
        k = Point3f(k.y, k.z, k.x);
    }
    Rotation v = u * p;
    double t = std::sqrt(mag[win] + 0.5);
    p = p * Quat(v.w / t, 0.0, 0.0, -v.z / t);
    return qtoz * p.Conjugate();
}

// Three different stretch factors: the signed axis permutation nearest u.
Rotation AlignDistinct(const Rotation& u, Point3f& k) {
    float a[4] = {u.w, u.x, u.y, u.z};
    float pa[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    bool neg[4];
    bool parity = false;
    for (int i = 0; i < 4; ++i) {
        neg[i] = a[i] < 0.0f;
        if (neg[i]) a[i] = -a[i];
        parity ^= neg[i];
    }
    // The indices of the two largest magnitudes, hi the larger.
    int lo = a[0] < a[1] ? 1 : 0;
    int hi = a[2] <= a[3] ? 3 : 2;
    if (a[lo] > a[hi]) {
        if (a[lo ^ 1] > a[hi]) {
            hi = lo;
            lo ^= 1;
        } else {
            int t = hi;
            hi = lo;
            lo = t;
        }
    } else if (a[hi ^ 1] > a[lo]) {
        lo = hi ^ 1;
    }
    double all = (double(a[0]) + a[1] + a[2] + a[3]) * 0.5;
    double two = (double(a[hi]) + a[lo]) * kSqrtHalf;
    double big = a[hi];
    auto sgn = [&](int i, float v) { return neg[i] ? -v : v; };
    if (all > two && all > big) {
        for (int i = 0; i < 4; ++i) pa[i] = sgn(i, 0.5f);
        k = parity ? Point3f(k.y, k.z, k.x) : Point3f(k.z, k.x, k.y);
    } else if (all <= two && two > big) {
        pa[hi] = sgn(hi, kSqrtHalf);
        pa[lo] = sgn(lo, kSqrtHalf);
        // Component index 1, 2, 3 is axis x, y, z; index 0 is w.
        int i = lo < hi ? lo : hi, j = lo < hi ? hi : lo;
        int axisA, axisB;
        if (i == 0) {
            // A half-turn pair with w: swap the two axes other than j.
            int other = j - 1;
            axisA = (other + 1) % 3;
            axisB = (other + 2) % 3;
        } else {
            axisA = i - 1;
            axisB = j - 1;
        }
        float t = k[axisA];
        k[axisA] = k[axisB];
        k[axisB] = t;
    } else {
        pa[hi] = sgn(hi, 1.0f);
    }
    return Rotation(pa[0], -pa[1], -pa[2], -pa[3]);
}

}  // namespace

namespace affine {

float PolarDecomp(const Matrix3& input, Matrix3& q, Matrix3& s) {
    M3 a = FromMatrix(input);
    M3 x = Transpose(a);
    double det = 0.0;
    bool singular = false;
    for (int step = 0; step < kMaxPolarSteps; ++step) {
        M3 c = Cofactor(x);
        det = Dot(x.m[0], c.m[0]);
        if (det == 0.0) {
            x = CompleteRank2(x, c);
            singular = true;
            break;
        }
        double gamma = std::sqrt(
            std::sqrt((Norm(c, true) * Norm(c, false)) / (Norm(x, true) * Norm(x, false))) / std::fabs(det));
        double g1 = gamma * 0.5;
        double g2 = 0.5 / (gamma * det);
        M3 e = x;
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) x.m[r][col] = g1 * x.m[r][col] + g2 * c.m[r][col];
        for (int r = 0; r < 3; ++r)
            for (int col = 0; col < 3; ++col) e.m[r][col] -= x.m[r][col];
        // Written as "go on while larger" so that NaN ends the loop.
        if (!(Norm(e, true) > Norm(x, true) * kPolarTol)) break;
    }
    M3 qd = Transpose(x);
    q = ToMatrix(qd);
    s = ToMatrix(Mul(a, x));
    // On the singular exit the sign comes from the completed factor; the
    // last determinant there is 0 and would lose a reflection.
    if (singular) det = Det(qd);
    return static_cast<float>(det);
}

Rotation QuatFromMatrix(const Matrix3& q) {
    double tr = double(q.m[0][0]) + q.m[1][1] + q.m[2][2];
    if (tr >= 0.0) {
        double s = std::sqrt(tr + 1.0);
        double w = s * 0.5;
        s = 0.5 / s;
        return Quat(w, (q.m[1][2] - q.m[2][1]) * s, (q.m[2][0] - q.m[0][2]) * s, (q.m[0][1] - q.m[1][0]) * s);
    }
    int h = 0;
    if (q.m[1][1] > q.m[0][0]) h = 1;
    if (q.m[2][2] > q.m[h][h]) h = 2;
    int i = h, j = (h + 1) % 3, k = (h + 2) % 3;
    double s = std::sqrt(double(q.m[i][i]) - (double(q.m[j][j]) + q.m[k][k]) + 1.0);
    double v[3];
    v[i] = s * 0.5;
    s = 0.5 / s;
    v[j] = (double(q.m[i][j]) + q.m[j][i]) * s;
    v[k] = (double(q.m[k][i]) + q.m[i][k]) * s;
    double w = (double(q.m[j][k]) - q.m[k][j]) * s;
    return Quat(w, v[0], v[1], v[2]);
}

Point3f SpectralDecomp(const Matrix3& s, Matrix3& u) {
    u = Matrix3();
    u.SetIdentity();
    double diag[3] = {s.m[0][0], s.m[1][1], s.m[2][2]};
    // offd[i] couples the two axes other than i.
    double offd[3] = {s.m[2][1], s.m[0][2], s.m[1][0]};
    static const int kNext[3] = {1, 2, 0};
    for (int sweep = 0; sweep < kMaxJacobiSweeps; ++sweep) {
        double sum = std::fabs(offd[0]) + std::fabs(offd[1]) + std::fabs(offd[2]);
        if (sum == 0.0) break;
        for (int i = 2; i >= 0; --i) {
            int p = kNext[i], q = kNext[p];
            double absOff = std::fabs(offd[i]);
            if (!(absOff > 0.0)) continue;
            double g = 100.0 * absOff;
            double h = diag[q] - diag[p];
            double absH = std::fabs(h);
            double t;
            if (absH + g == absH) {
                t = offd[i] / h;
            } else {
                double theta = 0.5 * h / offd[i];
                t = 1.0 / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                if (theta < 0.0) t = -t;
            }
            double c = 1.0 / std::sqrt(t * t + 1.0);
            double sn = t * c;
            double tau = sn / (c + 1.0);
            double ta = t * offd[i];
            offd[i] = 0.0;
            diag[p] -= ta;
            diag[q] += ta;
            double offq = offd[q];
            offd[q] -= sn * (offd[p] + tau * offd[q]);
            offd[p] += sn * (offq - tau * offd[p]);
            // Rows p and q of the stored eigenvector matrix.
            for (int j = 2; j >= 0; --j) {
                double av = u.m[p][j], bv = u.m[q][j];
                u.m[p][j] = static_cast<float>(av - sn * (bv + tau * av));
                u.m[q][j] = static_cast<float>(bv + sn * (av - tau * bv));
            }
        }
    }
    return Point3f(static_cast<float>(diag[0]), static_cast<float>(diag[1]), static_cast<float>(diag[2]));
}

Rotation AlignStretch(const Rotation& u, Point3f& k) {
    // Which axis is the odd one out: 0, 1, 2; 3 when all are equal; -1 when
    // all differ.
    int turn = -1;
    if (StretchEqual(k.x, k.y))
        turn = StretchEqual(k.x, k.z) ? 3 : 2;
    else if (StretchEqual(k.x, k.z))
        turn = 1;
    else if (StretchEqual(k.y, k.z))
        turn = 0;
    if (turn == 3) return u.Conjugate();
    if (turn >= 0) return AlignRepeated(u, k, turn);
    return AlignDistinct(u, k);
}

}  // namespace affine

void Matrix3::DecompAffine(AffineParts& parts) const {
    parts.t = GetRow(3);
    Matrix3 q, s;
    float det = affine::PolarDecomp(*this, q, s);
    if (det < 0.0f) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) q.m[r][c] = -q.m[r][c];
        parts.f = -1.0f;
    } else {
        parts.f = 1.0f;
    }
    parts.q = affine::QuatFromMatrix(q);
    Matrix3 u;
    parts.k = affine::SpectralDecomp(s, u);
    parts.u = affine::QuatFromMatrix(u);
    Rotation p = affine::AlignStretch(parts.u, parts.k);
    parts.u = parts.u * p;
}
