#include "mapping/Mapper.h"

#include "kernel/ParallelFor.h"

Mapper::~Mapper() = default;

Mapper::FaceBatch::~FaceBatch() = default;

namespace {

class FaceByFace : public Mapper::FaceBatch {
  public:
    FaceByFace(const Mapper& mapper, const TriMesh& mesh) : mapper_(mapper), mesh_(mesh) {}
    void Map(uint32_t first, uint32_t count, Point2f* out) override {
        ParallelFor(count, 16384, [&](uint32_t begin, uint32_t end) {
            for (uint32_t i = begin; i < end; ++i)
                mapper_.MapFace(first + i, mesh_.faces[first + i], mesh_.verts, out + 3 * size_t(i));
        });
    }

  private:
    const Mapper& mapper_;
    const TriMesh& mesh_;
};

}  // namespace

std::unique_ptr<Mapper::FaceBatch> Mapper::BeginFaces(const TriMesh& mesh) const {
    return std::make_unique<FaceByFace>(*this, mesh);
}

void Mapper::MapAllFaces(const TriMesh& mesh, Point2f* out) const {
    BeginFaces(mesh)->Map(0, mesh.numFaces, out);
}

void Mapper::MapVertices(const TriMesh& mesh, Point2f* out) const {
    // On the calling thread: a MapPoint may search the mesh, whose search
    // structure is built lazily and is not to be built from two threads.
    for (uint32_t k = 0; k < mesh.numVerts; ++k) out[k] = MapPoint(mesh.verts[k]);
}
