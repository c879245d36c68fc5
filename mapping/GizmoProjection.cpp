#include "mapping/GizmoProjection.h"

#include <vector>

#include "mapping/CylindricalProjection.h"
#include "mapping/ImplicitProjection.h"
#include "mapping/ParallelFor.h"
#include "mapping/PlanarProjection.h"
#include "mapping/Scratch.h"
#include "mapping/SeamRepair.h"
#include "mapping/ShrinkWrapProjection.h"
#include "mapping/SphericalProjection.h"

namespace {

// Chunk sizes of the parallel loops: large enough that a chunk costs far
// more than handing it out.
constexpr uint32_t kVertexChunk = 16384;
constexpr uint32_t kFaceChunk = 16384;

using PointsFn = void (*)(const Matrix3&, const Point3f*, uint32_t, Point2f*);

PointsFn PointsFunction(ProjectionType type) {
    switch (type) {
        case Cylindrical:
            return ProjectCylindricalPoints;
        case Spherical:
            return ProjectSphericalPoints;
        case ShrinkWrap:
            return ProjectShrinkWrapPoints;
        default:
            return ProjectPlanarPoints;
    }
}

}  // namespace

Point2f ProjectPoint(const ProjectionSource& src, const Point3f& p) {
    switch (src.type) {
        case Cylindrical:
            return ProjectCylindrical(src.invXform, p);
        case Spherical:
            return ProjectSpherical(src.invXform, p);
        case ShrinkWrap:
            return ProjectShrinkWrap(src.invXform, p);
        case Implicit:
        case CustomUV:
            return ProjectImplicitPoint(src.mesh, src.uvs, p);
        default:
            return ProjectPlanar(src.invXform, p);
    }
}

void ProjectFace(const ProjectionSource& src, uint32_t face, const TriFace& vi, const Point3f* verts,
                 Point2f uv[3]) {
    if (src.type == Implicit || src.type == CustomUV) {
        ProjectImplicitFace(src.uvs, face, uv);
        return;
    }
    for (int c = 0; c < 3; ++c) uv[c] = ProjectPoint(src, verts[vi.v[c]]);
    if (ProjectionHasSeam(src.type)) RepairSeam(uv);
}

void ProjectVertices(const ProjectionSource& src, const Point3f* verts, uint32_t count, Point2f* out) {
    PointsFn fn = PointsFunction(src.type);
    ParallelFor(count, kVertexChunk, [&](uint32_t begin, uint32_t end) {
        fn(src.invXform, verts + begin, end - begin, out + begin);
    });
}

void ProjectAllFaces(const ProjectionSource& src, const TriMesh& mesh, Point2f* out, int8_t* moved) {
    const uint32_t nf = mesh.numFaces;
    if (src.type == Implicit || src.type == CustomUV) {
        ProjectImplicitAllFaces(src.uvs, nf, out);
        if (moved != nullptr)
            for (uint32_t f = 0; f < nf; ++f) moved[f] = -1;
        return;
    }
    // Each vertex is projected once; faces then gather their corners. The
    // per-vertex values are the very bits ProjectPoint gives.
    Point2f* pv = Scratch<Point2f>(ScratchSlot::kVertexUV, mesh.numVerts);
    ProjectVertices(src, mesh.verts, mesh.numVerts, pv);
    const bool seam = ProjectionHasSeam(src.type);
    const TriFace* faces = mesh.faces;
    ParallelFor(nf, kFaceChunk, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) {
            Point2f* uv = out + 3 * size_t(f);
            const TriFace& t = faces[f];
            uv[0] = pv[t.v[0]];
            uv[1] = pv[t.v[1]];
            uv[2] = pv[t.v[2]];
            int m = seam ? RepairSeam(uv) : -1;
            if (moved != nullptr) moved[f] = static_cast<int8_t>(m);
        }
    });
}
