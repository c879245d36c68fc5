#include "mapping/Mapper.h"

#include "mapping/ParallelFor.h"

Mapper::~Mapper() = default;

void Mapper::MapAllFaces(const TriMesh& mesh, Point2f* out) const {
    ParallelFor(mesh.numFaces, 16384, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) MapFace(f, mesh.faces[f], mesh.verts, out + 3 * size_t(f));
    });
}

void Mapper::MapVertices(const TriMesh& mesh, Point2f* out) const {
    ParallelFor(mesh.numVerts, 16384, [&](uint32_t begin, uint32_t end) {
        for (uint32_t k = begin; k < end; ++k) out[k] = MapPoint(mesh.verts[k]);
    });
}
