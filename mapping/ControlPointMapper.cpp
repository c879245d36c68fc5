#include "mapping/ControlPointMapper.h"

#include <algorithm>
#include <vector>

#include "kernel/UVMesh.h"
#include "mapping/GizmoOps.h"
#include "mapping/ParallelFor.h"
#include "mapping/Scratch.h"
#include "mapping/SeamRepair.h"

namespace {

constexpr uint32_t kWarpChunk = 4096;

void WarpInPlace(const ControlPointWarp& warp, Point2f* pts, uint32_t count) {
    ParallelFor(count, kWarpChunk, [&](uint32_t begin, uint32_t end) {
        warp.WarpPoints(pts + begin, end - begin, pts + begin);
    });
}

}  // namespace

ControlPointMapper::ControlPointMapper(const ControlPointList& list, const Gizmo& gizmo) : gizmo_(gizmo) {
    std::vector<Point2f> projected, targets;
    ProjectionSource src = GizmoProjectionSource(gizmo);
    for (uint32_t i = 0; i < list.Count(); ++i) {
        const ControlPoint& cp = list.At(i);
        if (!cp.IsComplete()) continue;
        projected.push_back(ProjectPoint(src, cp.modelPoint));
        targets.push_back(cp.texturePoint);
    }
    warp_.Build(static_cast<uint32_t>(projected.size()), projected.data(), targets.data());
}

Point2f ControlPointMapper::MapPoint(const Point3f& p) const {
    return warp_.Warp(gizmo_.ProjectPoint(p));
}

void ControlPointMapper::MapFace(uint32_t face, const TriFace& vi, const Point3f* verts,
                                 Point2f uv[3]) const {
    gizmo_.ProjectFace(face, vi, verts, uv);
    for (int c = 0; c < 3; ++c) uv[c] = warp_.Warp(uv[c]);
}

bool ControlPointMapper::MapsPerVertex() const {
    return ProjectionIsPerVertex(gizmo_.type);
}

void ControlPointMapper::MapVertices(const TriMesh& mesh, Point2f* out) const {
    ProjectionSource src = GizmoProjectionSource(gizmo_);
    if (!ProjectionIsPerVertex(src.type)) {
        Mapper::MapVertices(mesh, out);
        return;
    }
    ProjectVertices(src, mesh.verts, mesh.numVerts, out);
    WarpInPlace(warp_, out, mesh.numVerts);
}

void ControlPointMapper::MapAllFaces(const TriMesh& mesh, Point2f* out) const {
    ProjectionSource src = GizmoProjectionSource(gizmo_);
    const uint32_t nf = mesh.numFaces;
    if (src.type == Implicit || src.type == CustomUV) {
        // Corners are texture vertices of the UV mesh, taken as they are:
        // warping each texture vertex once gives the same bits.
        std::vector<Point2f> warped;
        const UVMesh* uvs = src.uvs;
        if (uvs != nullptr && uvs->numTVerts != 0) {
            warped.assign(uvs->tVerts, uvs->tVerts + uvs->numTVerts);
            WarpInPlace(warp_, warped.data(), uvs->numTVerts);
        }
        const Point2f zero = warp_.Warp(Point2f(0.0f, 0.0f));
        ParallelFor(nf, 16384, [&](uint32_t begin, uint32_t end) {
            for (uint32_t f = begin; f < end; ++f) {
                Point2f* uv = out + 3 * size_t(f);
                if (uvs == nullptr || f >= uvs->numTFaces) {
                    uv[0] = uv[1] = uv[2] = zero;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    uint32_t t = uvs->tFaces[f].v[c];
                    uv[c] = t < uvs->numTVerts ? warped[t] : zero;
                }
            }
        });
        return;
    }
    Point2f* pv = Scratch<Point2f>(ScratchSlot::kVertexUV, mesh.numVerts);
    Point2f* wv = Scratch<Point2f>(ScratchSlot::kVertexUV2, mesh.numVerts);
    ProjectVertices(src, mesh.verts, mesh.numVerts, pv);
    std::copy(pv, pv + mesh.numVerts, wv);
    WarpInPlace(warp_, wv, mesh.numVerts);
    const bool seam = ProjectionHasSeam(src.type);
    ParallelFor(nf, 8192, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) {
            Point2f* uv = out + 3 * size_t(f);
            const TriFace& t = mesh.faces[f];
            int moved = -1;
            if (seam) {
                Point2f p[3] = {pv[t.v[0]], pv[t.v[1]], pv[t.v[2]]};
                moved = RepairSeam(p);
                if (moved >= 0) uv[moved] = warp_.Warp(p[moved]);
            }
            for (int c = 0; c < 3; ++c)
                if (c != moved) uv[c] = wv[t.v[c]];
        }
    });
}
