#pragma once

// Polar decomposition of an affine transform into translation, rotation,
// mirror sign and stretch (Matrix3::DecompAffine). The algorithm is Shoemake's
// polar matrix decomposition (Graphics Gems IV), carried out on the stored
// row-vector form: every matrix it produces is the transpose of the published
// column-vector one, and every quaternion q satisfies R(q) = the stored
// matrix, with R(q) the matrix of Rotation::MakeMatrix.
//
// Meaning: A = f * S * R(q) for the 3x3 part A, with the stretch
// S ~= R(u)^T * diag(k) * R(u); a point is stretched, then rotated by q,
// then translated by t.
//
// The polar iteration runs in double precision and stops after at most 100
// steps (it needs 4-6 in practice); the Jacobi iteration after 20 sweeps.
// Singular matrices complete to a rotation (rank-deficient completion) and
// get zero stretch where the matrix has no extent. A matrix with NaN or
// infinite entries still returns: its parts are then not meaningful (NaN
// propagates), but the call never hangs.

#include "kernel/Matrix3.h"
#include "kernel/OVExport.h"
#include "kernel/Point3f.h"
#include "kernel/Rotation.h"

struct OV_API AffineParts {
    Point3f t;   // translation
    Rotation q;  // essential rotation
    Rotation u;  // stretch rotation (the axes along which the stretch acts)
    Point3f k;   // stretch factors along those axes
    float f;     // +1 or -1, the sign of the determinant of the 3x3 part
};

// The building blocks, exported for callers that need one step and for tests.
namespace affine {

// Polar decomposition of the 3x3 part of a: a = S * Q with Q orthogonal (its
// 3x3 part; translation zero) and S symmetric positive semidefinite (up to
// rounding). Returns the determinant that decides the sign of Q.
OV_API float PolarDecomp(const Matrix3& a, Matrix3& q, Matrix3& s);

// The rotation r with R(r) = the 3x3 part of q (q must be a rotation).
OV_API Rotation QuatFromMatrix(const Matrix3& q);

// Spectral decomposition of the symmetric 3x3 part of s by cyclic Jacobi
// (at most 20 sweeps): returns the eigenvalues and sets u to the eigenvector
// matrix, s = U^T * diag(k) * U.
OV_API Point3f SpectralDecomp(const Matrix3& s, Matrix3& u);

// Stretch alignment: given the stretch rotation u and factors k, returns the
// rotation p that turns u's axes closest to the coordinate axes, permuting k
// to match; the caller sets u = u * p. Factors within 1e-6 count as equal.
OV_API Rotation AlignStretch(const Rotation& u, Point3f& k);

}  // namespace affine
