/*
 * Builds, replaces and queries the mapper of each project layer, and inverts the mapping to find
 * the model point under a texture point. The free functions reach the layers by index, several of
 * them through one engine object that holds no data itself: the mapper and the cached UV mesh live
 * in the project's LayerRecord. A rebuild replaces the mapper and drops the cached mesh, which is
 * then filled at once by relaxation or later by the first request. InstallMappingEngine has to run
 * before the project can call the engine through its hook.
 */
#include "mapping/LayerMapping.h"

#include <memory>
#include <new>

#include "kernel/BitArray.h"
#include "kernel/GeomObject.h"
#include "mapping/ControlPointList.h"
#include "mapping/ControlPointMapper.h"
#include "mapping/Gizmo.h"
#include "mapping/GizmoMapper.h"
#include "mapping/LayerUVMesh.h"
#include "mapping/Relaxation.h"
#include "mapping/RelaxedMapper.h"
#include "mapping/Scratch.h"
#include "project/LayerRecord.h"
#include "project/Project.h"
#include "project/ProjectViews.h"

namespace {

const TriMesh* RenderMesh() {
    Project& project = TheProject();
    return project.model != nullptr ? project.model->GetRenderMesh() : nullptr;
}

void ReleaseRecord(LayerRecord& rec) {
    // The mapper may refer to the layer UV mesh: it goes first.
    delete rec.mapper;
    // Both pointers are cleared so that a second release of the same record deletes only null.
    rec.mapper = nullptr;
    delete rec.layerUVs;
    rec.layerUVs = nullptr;
}

// Falls back to the plain gizmo projection when the control-point flag is set but the layer has no
// control points. The caller must have checked that rec.gizmo is not null. A null result means out
// of memory, and the layer then counts as having no valid mapping.
Mapper* NewMapper(const LayerRecord& rec) {
    try {
        if ((rec.flags & kLayerUseControlPoints) != 0 && rec.controlPoints != nullptr)
            return new ControlPointMapper(*rec.controlPoints, *rec.gizmo);
        return new GizmoMapper(*rec.gizmo);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

// Builds the layer UV mesh, relaxes it and puts a RelaxedMapper in place of
// the mapper. Out of memory: the layer keeps its unrelaxed mapper.
void Relax(uint32_t layer, LayerRecord& rec, const TriMesh& mesh) {
    // Everything that can run out of memory happens before the record is touched. Until the
    // delete, the two unique_ptrs own the new objects, so an exception frees them and leaves
    // rec.mapper as it was.
    try {
        std::unique_ptr<UVMesh> uvs(BuildLayerUVMesh(mesh, *rec.mapper));
        BitArray faces;
        TheProject().GetLayerFaces(layer, faces, 1);
        RelaxUVMesh(*uvs, mesh, faces);
        std::unique_ptr<Mapper> relaxed(new RelaxedMapper(*uvs, &mesh));
        delete rec.mapper;
        rec.mapper = relaxed.release();
        // The mesh passes to the record because the RelaxedMapper was made over it; it has to live
        // as long as that mapper.
        rec.layerUVs = uvs.release();
    } catch (const std::bad_alloc&) {
        delete rec.layerUVs;
        rec.layerUVs = nullptr;
    }
}

class Engine : public MappingEngine {
  public:
    void RebuildMapping(uint32_t layer) override {
        Project& project = TheProject();
        if (!project.IsLayer(layer)) return;
        LayerRecord& rec = project.Layer(layer);
        if (rec.gizmo == nullptr) return;
        // Validity must be read before the delete. A layer that goes from valid to invalid still
        // passes the test below, so its cached mesh is dropped and its display refreshed.
        const bool oldValid = rec.mapper != nullptr && rec.mapper->IsValid();
        delete rec.mapper;
        rec.mapper = NewMapper(rec);
        const bool newValid = rec.mapper != nullptr && rec.mapper->IsValid();
        if (!oldValid && !newValid) return;
        // The next build of this or another layer takes the arrays again.
        RecycleUVMeshArrays(rec.layerUVs);
        rec.layerUVs = nullptr;
        // newValid also guarantees that rec.mapper is not null, which Relax relies on when it
        // dereferences it.
        if ((rec.flags & kLayerRelax) != 0 && newValid) {
            const TriMesh* mesh = RenderMesh();
            if (mesh != nullptr) Relax(layer, rec, *mesh);
        }
        Views().InvalidateLayerTexture(layer);
        Views().RedrawTextureViewport(layer);
    }

    void ReleaseMapping(LayerRecord& record) override { ReleaseRecord(record); }

    bool IsMappingValid(uint32_t layer) override {
        Project& project = TheProject();
        if (!project.IsLayer(layer)) return false;
        const Mapper* m = project.Layer(layer).mapper;
        return m != nullptr && m->IsValid();
    }

    const UVMesh* GetLayerUVMesh(uint32_t layer) override {
        Project& project = TheProject();
        if (!project.IsLayer(layer)) return nullptr;
        LayerRecord& rec = project.Layer(layer);
        // After a relaxed rebuild this is the relaxed mesh; otherwise it is the one built by an
        // earlier request. A failed build leaves the field null, so the next request tries again.
        if (rec.layerUVs != nullptr) return rec.layerUVs;
        if (rec.mapper == nullptr || !rec.mapper->IsValid()) return nullptr;
        const TriMesh* mesh = RenderMesh();
        if (mesh == nullptr) return nullptr;
        try {
            rec.layerUVs = BuildLayerUVMesh(*mesh, *rec.mapper);
        } catch (const std::bad_alloc&) {
            rec.layerUVs = nullptr;
        }
        return rec.layerUVs;
    }

    void FitGizmo(Gizmo& gizmo, bool selectedOnly) override { gizmo.Fit(selectedOnly); }
};

Engine gEngine;

}  // namespace

void InstallMappingEngine() {
    SetMappingEngine(&gEngine);
}

MappingEngine& LayerMappingEngine() {
    return gEngine;
}

void RebuildMapping(uint32_t layer) {
    gEngine.RebuildMapping(layer);
}

void RebuildAllMappings() {
    for (uint32_t i = 0; i < TheProject().NumLayers(); ++i) gEngine.RebuildMapping(i);
}

bool IsMappingValid(uint32_t layer) {
    return gEngine.IsMappingValid(layer);
}

Point2f MapLayerPoint(uint32_t layer, const Point3f& p) {
    Project& project = TheProject();
    // Only the mapper's existence is tested here, not its validity; FindModelPoint asks
    // IsMappingValid before it maps anything.
    if (!project.IsLayer(layer) || project.Layer(layer).mapper == nullptr) return Point2f(0.0f, 0.0f);
    return project.Layer(layer).mapper->MapPoint(p);
}

void MapLayerFace(uint32_t layer, uint32_t face, const TriFace& vi, const Point3f* verts, Point2f uv[3]) {
    Project& project = TheProject();
    if (!project.IsLayer(layer) || project.Layer(layer).mapper == nullptr) {
        uv[0] = uv[1] = uv[2] = Point2f(0.0f, 0.0f);
        return;
    }
    project.Layer(layer).mapper->MapFace(face, vi, verts, uv);
}

const UVMesh* GetLayerUVMesh(uint32_t layer) {
    return gEngine.GetLayerUVMesh(layer);
}

namespace {

// The weights of p in the mapped triangle a, b, c; false unless p lies in a
// counter-clockwise triangle of non-zero area (edges included).
bool Contains(const Point2f& a, const Point2f& b, const Point2f& c, const Point2f& p, float& l0, float& l1,
              float& l2, float& d) {
    // The weights are cross products, twice the areas of the sub-triangles, and sum to d rather
    // than to 1. For a = (0, 0), b = (2, 0), c = (0, 2) and p = (0.5, 1): d = 4, l1 = 1, l2 = 2,
    // l0 = 1.
    const Point2f e1 = b - a, e2 = c - a, w = p - a;
    d = e1.x * e2.y - e1.y * e2.x;
    l1 = w.x * e2.y - w.y * e2.x;
    l2 = e1.x * w.y - e1.y * w.x;
    l0 = d - l1 - l2;
    // A NaN coordinate makes these comparisons false, so such a triangle contains nothing.
    return d > 0.0f && l0 >= 0.0f && l1 >= 0.0f && l2 >= 0.0f;
}

Point3f Interpolate(const TriMesh& mesh, uint32_t f, float l0, float l1, float l2, float d) {
    const TriFace& t = mesh.faces[f];
    const Point3f& v0 = mesh.verts[t.v[0]];
    const Point3f& v1 = mesh.verts[t.v[1]];
    const Point3f& v2 = mesh.verts[t.v[2]];
    // Dividing by d normalises the weights, and Contains has already ensured that d is above zero.
    // Weights 1, 1, 2 with d = 4 become 0.25, 0.25, 0.5.
    return (v0 * l0 + v1 * l1 + v2 * l2) / d;
}

}  // namespace

bool FindModelPointInCorners(const TriMesh& mesh, const UVMesh& uvs, const Point2f& p, Point3f& modelPoint) {
    // Only faces present in both meshes can be matched: with 100 model faces and 80 texture faces,
    // the first 80 are searched.
    const uint32_t nf = mesh.numFaces < uvs.numTFaces ? mesh.numFaces : uvs.numTFaces;
    for (uint32_t f = 0; f < nf; ++f) {
        const TriFace& t = uvs.tFaces[f];
        if (t.v[0] >= uvs.numTVerts || t.v[1] >= uvs.numTVerts || t.v[2] >= uvs.numTVerts) continue;
        float l0, l1, l2, d;
        if (Contains(uvs.tVerts[t.v[0]], uvs.tVerts[t.v[1]], uvs.tVerts[t.v[2]], p, l0, l1, l2, d)) {
            modelPoint = Interpolate(mesh, f, l0, l1, l2, d);
            return true;
        }
    }
    return false;
}

bool FindModelPoint(uint32_t layer, const Point2f& p, Point3f& modelPoint) {
    if (!IsMappingValid(layer)) return false;
    const TriMesh* mesh = RenderMesh();
    if (mesh == nullptr) return false;
    // The layer UV mesh holds exactly the coordinates MapLayerFace gives.
    if (const UVMesh* uvs = GetLayerUVMesh(layer)) return FindModelPointInCorners(*mesh, *uvs, p, modelPoint);
    // Reached when memory ran out for the layer UV mesh. Mapping one face at a time needs no such
    // array, and the index order gives the same first match.
    for (uint32_t f = 0; f < mesh->numFaces; ++f) {
        Point2f uv[3];
        MapLayerFace(layer, f, mesh->faces[f], mesh->verts, uv);
        float l0, l1, l2, d;
        if (Contains(uv[0], uv[1], uv[2], p, l0, l1, l2, d)) {
            modelPoint = Interpolate(*mesh, f, l0, l1, l2, d);
            return true;
        }
    }
    return false;
}
