/*
 * Projects model points through a gizmo and then bends the result with a warp fitted to the
 * complete control points. The constructor fits the warp once; after that, points, faces, vertex
 * arrays and face batches only read it. The batch route does its heavy work when it is created,
 * filling arrays with one warped value per vertex or texture vertex, so that mapping a face is
 * mostly lookup. The gizmo is held by reference and must outlive the mapper.
 */
#include "mapping/ControlPointMapper.h"

#include <algorithm>
#include <vector>

#include "kernel/ParallelFor.h"
#include "kernel/UVMesh.h"
#include "mapping/GizmoOps.h"
#include "mapping/Scratch.h"
#include "mapping/SeamRepair.h"

namespace {

constexpr uint32_t kWarpChunk = 4096;

// The pieces cover separate ranges and each point is warped independently, so neither the split
// nor the thread order can change a result.
void WarpInPlace(const ControlPointWarp& warp, Point2f* pts, uint32_t count) {
    ParallelFor(count, kWarpChunk, [&](uint32_t begin, uint32_t end) {
        warp.WarpPoints(pts + begin, end - begin, pts + begin);
    });
}

}  // namespace

ControlPointMapper::ControlPointMapper(const ControlPointList& list, const Gizmo& gizmo) : gizmo_(gizmo) {
    std::vector<Point2f> projected, targets;
    ProjectionSource src = GizmoProjectionSource(gizmo);
    // Both arrays grow in the same step, which keeps each projection paired with its target. If
    // the second of three entries lacks a half, two pairs remain, taken from entries 0 and 2.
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
    // Seam repair has to come before the warp. The warp does not repeat across the seam, so moving
    // a corner after warping it would give a different result.
    gizmo_.ProjectFace(face, vi, verts, uv);
    for (int c = 0; c < 3; ++c) uv[c] = warp_.Warp(uv[c]);
}

bool ControlPointMapper::MapsPerVertex() const {
    return ProjectionIsPerVertex(gizmo_.type);
}

void ControlPointMapper::MapVertices(const TriMesh& mesh, Point2f* out) const {
    ProjectionSource src = GizmoProjectionSource(gizmo_);
    // Only projections that depend on the vertex alone can fill the array directly; the other
    // types take the base class route.
    if (!ProjectionIsPerVertex(src.type)) {
        Mapper::MapVertices(mesh, out);
        return;
    }
    ProjectVertices(src, mesh.verts, mesh.numVerts, out);
    WarpInPlace(warp_, out, mesh.numVerts);
}

namespace {

// The projection of every vertex and its warp are computed once; a face
// takes its corners' warped values, except a corner the seam repair moved,
// which is warped on its own. Implicit and custom-UV corners are texture
// vertices of the UV mesh, taken as they are: warping each texture vertex
// once gives the same bits.
class WarpedFaces : public Mapper::FaceBatch {
  public:
    WarpedFaces(const ProjectionSource& src, const ControlPointWarp& warp, const TriMesh& mesh)
        : src_(src), warp_(warp), mesh_(mesh), zero_(warp.Warp(Point2f(0.0f, 0.0f))) {
        if (src.type == Implicit || src.type == CustomUV) {
            const UVMesh* uvs = src.uvs;
            // Without texture vertices warped_ stays null. MapTextureFaces then uses zero_ for
            // each corner and never reads the array.
            if (uvs != nullptr && uvs->numTVerts != 0) {
                warped_ = Scratch<Point2f>(ScratchSlot::kVertexUV2, uvs->numTVerts);
                // The warp runs on a copy because the UV mesh belongs to the projection source and
                // must keep its unwarped coordinates.
                std::copy(uvs->tVerts, uvs->tVerts + uvs->numTVerts, warped_);
                WarpInPlace(warp_, warped_, uvs->numTVerts);
            }
            return;
        }
        // Two slots are needed because both arrays stay in use: seam repair tests the plain
        // projection, while ordinary corners take the warped values.
        projected_ = Scratch<Point2f>(ScratchSlot::kVertexUV, mesh.numVerts);
        warped_ = Scratch<Point2f>(ScratchSlot::kVertexUV2, mesh.numVerts);
        ProjectVertices(src, mesh.verts, mesh.numVerts, projected_);
        std::copy(projected_, projected_ + mesh.numVerts, warped_);
        WarpInPlace(warp_, warped_, mesh.numVerts);
    }

    void Map(uint32_t first, uint32_t count, Point2f* out) override {
        if (src_.type == Implicit || src_.type == CustomUV) {
            MapTextureFaces(first, count, out);
            return;
        }
        const bool seam = ProjectionHasSeam(src_.type);
        ParallelFor(count, 8192, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                // Output is counted from the start of the batch, faces from the start of the mesh:
                // with first = 100 and i = 2, face 102 goes to out[6] to out[8].
                Point2f* uv = out + 3 * size_t(i);
                const TriFace& t = mesh_.faces[first + i];
                int moved = -1;
                if (seam) {
                    // Repair works on a local copy, since neighbouring faces on other threads read
                    // the same projected vertices. The result is the index of the moved corner, or
                    // negative when none moved.
                    Point2f p[3] = {projected_[t.v[0]], projected_[t.v[1]], projected_[t.v[2]]};
                    moved = RepairSeam(p);
                    if (moved >= 0) uv[moved] = warp_.Warp(p[moved]);
                }
                for (int c = 0; c < 3; ++c)
                    if (c != moved) uv[c] = warped_[t.v[c]];
            }
        });
    }

  private:
    void MapTextureFaces(uint32_t first, uint32_t count, Point2f* out) {
        const UVMesh* uvs = src_.uvs;
        ParallelFor(count, 16384, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i) {
                const uint32_t f = first + i;
                Point2f* uv = out + 3 * size_t(i);
                if (uvs == nullptr || f >= uvs->numTFaces) {
                    uv[0] = uv[1] = uv[2] = zero_;
                    continue;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint32_t t = uvs->tFaces[f].v[c];
                    uv[c] = t < uvs->numTVerts ? warped_[t] : zero_;
                }
            }
        });
    }

    ProjectionSource src_;
    // The warp and mesh are references, so a batch must not outlive the mapper that began it or
    // the mesh it was given.
    const ControlPointWarp& warp_;
    const TriMesh& mesh_;
    const Point2f zero_;
    Point2f* projected_ = nullptr;
    Point2f* warped_ = nullptr;
};

}  // namespace

std::unique_ptr<Mapper::FaceBatch> ControlPointMapper::BeginFaces(const TriMesh& mesh) const {
    return std::make_unique<WarpedFaces>(GizmoProjectionSource(gizmo_), warp_, mesh);
}
