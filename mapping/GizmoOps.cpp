/*
 * Gathers what a gizmo projects with, and fits, aligns and bounds it. Fit and ViewAlign share one
 * order: record the undo step while the old transform is still in place, change xform and invXform
 * together, then empty the facing cache and announce. Matrix products here apply the right factor
 * first, so viewMtx * xform leads from gizmo space through model space to camera space.
 */
#include "mapping/GizmoOps.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "kernel/AffineDecomp.h"
#include "kernel/Box.h"
#include "kernel/GeomObject.h"
#include "kernel/Rotation.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "project/Project.h"

namespace {

float Det3(const Matrix3& m) {
    // The signed volume spanned by the three axes: 0 when they lie in one plane, negative when the
    // gizmo is mirrored.
    return m.GetRow(0).Dot(m.GetRow(1).Cross(m.GetRow(2)));
}

// A gizmo whose axes no longer span space (a row scaled to 0 by a scale
// drag) cannot be fitted: its box in gizmo space is meaningless and the
// scale factors would divide by 0. Such a transform gets the nearest
// rotation (mirrored when it was) as its linear part, keeping its position.
void RepairSingular(Matrix3& xform, Matrix3& invXform) {
    float det = Det3(xform);
    if (det != 0.0f && std::isfinite(det)) return;
    AffineParts parts;
    xform.DecompAffine(parts);
    Matrix3 r = RotateMatrix(parts.q);
    // Written as a negated comparison so that a NaN sign takes this branch too.
    if (!(parts.f > 0.0f)) r = -Matrix3::kIdentityMtx * r;
    for (int row = 0; row < 3; ++row) {
        Point3f axis = r.GetRow(row);
        if (!std::isfinite(axis.x) || !std::isfinite(axis.y) || !std::isfinite(axis.z)) {
            axis = Matrix3::kIdentityMtx.GetRow(row);
        }
        xform.SetRow(row, axis);
    }
    // Unit axes put in for broken ones may be parallel to those that were kept, so the result is
    // tested again before it is inverted.
    if (Det3(xform) == 0.0f || !std::isfinite(Det3(xform))) {
        for (int row = 0; row < 3; ++row) xform.SetRow(row, Matrix3::kIdentityMtx.GetRow(row));
    }
    Point3f t = xform.GetRow(3);
    if (!std::isfinite(t.x) || !std::isfinite(t.y) || !std::isfinite(t.z)) xform.SetRow(3, Point3f());
    invXform = xform.Inverse();
}

void AddPoint(Box& box, const Matrix3& xform, float x, float y, float z) {
    box.IncludePt(xform.XformPt(Point3f(x, y, z)));
}

}  // namespace

ProjectionSource GizmoProjectionSource(const Gizmo& gizmo) {
    ProjectionSource src;
    src.type = gizmo.type;
    src.invXform = gizmo.invXform;
    if (gizmo.type == Implicit || gizmo.type == CustomUV) {
        Project& project = TheProject();
        src.mesh = project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
        src.uvs = gizmo.type == Implicit ? project.modelUVs : gizmo.customUVs;
        // Without a render mesh the UV mesh is dropped as well, so the two are never passed on
        // half set.
        if (src.mesh == nullptr) src.uvs = nullptr;
    }
    return src;
}

Point2f Gizmo::ProjectPoint(const Point3f& p) const {
    // The leading colons are needed: inside the member the plain name would find the member
    // itself.
    return ::ProjectPoint(GizmoProjectionSource(*this), p);
}

void Gizmo::ProjectFace(uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) const {
    ::ProjectFace(GizmoProjectionSource(*this), face, vi, verts, uv);
}

Point3f FitHalfSizes(ProjectionType type, const Point3f& s) {
    // A flat extent must not give 0, because Fit divides by the scale factors derived from it. A
    // cylinder for size (4, 0, 2) gets half-sizes (2, 1, 2).
    auto half = [](float v) { return v == 0.0f ? 1.0f : v * 0.5f; };
    switch (type) {
        case Cylindrical: {
            float xz = half(std::max(s.x, s.z));
            return Point3f(xz, half(s.y), xz);
        }
        case Spherical:
        case ShrinkWrap: {
            float m = std::max(std::max(s.x, s.y), s.z);
            if (m == 0.0f) m = 1.0f;
            return Point3f(m * 0.5f, m * 0.5f, m * 0.5f);
        }
        default:
            return Point3f(half(s.x), half(s.y), half(s.z));
    }
}

void Gizmo::Fit(bool selectedOnly) {
    Project& project = TheProject();
    if (project.model == nullptr) return;
    // Works on copies, so that leaving on an empty box keeps even a singular transform as it was.
    Matrix3 fx = xform, finv = invXform;
    RepairSingular(fx, finv);
    Box box;
    project.model->GetBoundBox(box, &finv, selectedOnly ? 1 : 0);
    if (box.isEmpty) return;
    RecordTransformUndo();
    xform = fx;
    invXform = finv;

    // Along one axis of length 2 with a box from -1 to 3: s = 4.08, the model size is 8.16, h =
    // 4.08 and k = 2.04. The new axis length is 2 * 2.04 = 4.08, half the box's 8 model units plus
    // 2%.
    Point3f s = (box.pmax - box.pmin) * 1.02f;
    Point3f len(xform.GetRow(0).Length(), xform.GetRow(1).Length(), xform.GetRow(2).Length());
    Point3f sModel(s.x * len.x, s.y * len.y, s.z * len.z);
    Point3f c = (box.pmin + box.pmax) * 0.5f;
    // Taken before PreScale, as c is measured in the old gizmo frame. It is transformed as a
    // vector because it is an offset added to the present position; in the example above c = 1
    // moves the gizmo by 2 units along the axis.
    Point3f cv = xform.XformVec(c);
    Point3f h = FitHalfSizes(type, sModel);
    Point3f k(h.x / len.x, h.y / len.y, h.z / len.z);
    xform.PreScale(k);
    // The inverse undoes the scale on its output side and, below, the move on its input side,
    // which keeps it matched to xform without a new inversion.
    invXform.Scale(1.0f / k.x, 1.0f / k.y, 1.0f / k.z);
    xform.Translate(cv);
    invXform.PreTranslate(-cv);
    ResetFacingCache();
    AnnounceChange();
}

void Gizmo::ViewAlign(const Matrix3& viewMtx) {
    RecordTransformUndo();
    Matrix3 m = viewMtx * xform;
    AffineParts parts;
    m.DecompAffine(parts);
    // In camera space: bring the centre to the origin, take out mirroring and rotation, and move
    // back. Stretch and position remain.
    Matrix3 r = TransMatrix(-parts.t);
    if (parts.f < 0.0f) r = -Matrix3::kIdentityMtx * r;
    r = RotateMatrix(parts.q.Conjugate()) * r;
    r.Translate(parts.t);
    // Read from the right: into camera space, the correction, and back to model space.
    xform = viewMtx.Inverse() * r * viewMtx * xform;
    invXform = xform.Inverse();
    ResetFacingCache();
    AnnounceChange();
}

void Gizmo::GetBoundPoints(Box& box) const {
    constexpr double kStep = std::numbers::pi / 12.0;
    // Stops at k = 23, since repeating the first point would add nothing to a box.
    auto ring = [&](auto point) {
        for (int k = 0; k < 24; ++k) {
            float c = static_cast<float>(std::cos(k * kStep)), s = static_cast<float>(std::sin(k * kStep));
            Point3f p = point(c, s);
            AddPoint(box, xform, p.x, p.y, p.z);
        }
    };
    switch (type) {
        case Planar:
        case Flashlight:
            for (float y : {1.0f, -1.0f})
                for (float x : {1.0f, -1.0f}) AddPoint(box, xform, x, y, 0.0f);
            AddPoint(box, xform, 0.0f, 1.2f, 0.0f);
            if (type == Flashlight)
                for (float y : {1.0f, -1.0f})
                    for (float x : {1.0f, -1.0f}) AddPoint(box, xform, x, y, -0.1f);
            break;
        case Cylindrical:
            ring([](float c, float s) { return Point3f(c, -1.0f, s); });
            ring([](float c, float s) { return Point3f(c, 1.0f, s); });
            AddPoint(box, xform, 0.0f, 1.2f, 0.0f);
            break;
        case Spherical:
        case ShrinkWrap:
            ring([](float c, float s) { return Point3f(0.0f, s, c); });
            ring([](float c, float s) { return Point3f(c, 0.0f, s); });
            ring([](float c, float s) { return Point3f(s, c, 0.0f); });
            if (type == ShrinkWrap) AddPoint(box, xform, 0.0f, -1.2f, 0.0f);
            break;
        default:
            // Implicit and custom-UV gizmos have no figure.
            break;
    }
}
