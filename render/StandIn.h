#pragma once

// The simplified stand-in of a big model, drawn by the model viewport while
// the camera or a gizmo moves so that the frame keeps up with the mouse.
//
// Vertices are first unified: one per distinct position, normal and texture
// vertex of every layer, so that every texture seam splits the unified
// mesh. The simplifier keeps open borders in place, lets a seam shorten
// only along itself on both sides at once (it never opens), and reduces
// the mesh to about a tenth of its triangles, at most kStandInMaxFaces;
// when the locked borders and seams stop it far above that, a sloppy
// simplification (which ignores topology) is used instead. Each kept vertex remembers one
// corner of the model that it stands for (a face and a corner number), so
// its normal and its texture coordinates in every layer are read from the
// model and from the layers' current texture coordinates, and each kept
// triangle takes the selection, hidden state and layer membership of the
// face its first vertex stands for.
//
// Building reads copies of the model's arrays on a worker thread; the
// viewport polls for the result at its frames and draws full detail until
// the stand-in is ready, and whenever it cannot be built. A stand-in is
// built once per model: dropped lists (hidden faces, colours, the last
// model window closed) only refill its buffers.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "kernel/Point2f.h"
#include "kernel/TriMesh.h"
#include "render/DisplayList.h"
#include "render/MeshDraw.h"

class Mapper;
class UVMesh;

// Models with fewer triangles are always drawn in full.
constexpr uint32_t kStandInMinFaces = 500000;
// The most triangles a stand-in aims for, whatever the model's size: a
// frame's cost while moving grows with the triangles drawn, and a tenth of
// a scan of millions of triangles is still too many to follow the mouse.
constexpr uint32_t kStandInMaxFaces = 40000;

// The triangles a stand-in of a model of numFaces aims for: a tenth of
// them, at most kStandInMaxFaces, at least one.
uint32_t StandInTarget(uint32_t numFaces);

// The unified mesh and the simplified triangles over it.
struct StandInGeometry {
    // Per kept vertex: its position and the model corner it stands for.
    std::vector<Point3f> positions;
    std::vector<uint32_t> refFace;
    std::vector<uint8_t> refCorner;
    // Three kept-vertex indices per triangle.
    std::vector<uint32_t> triangles;
    bool sloppy = false;  // the topology-ignoring fallback was used
};

// The arrays of the model the build reads, copied so that the model may
// change while it runs: positions, faces, normals and normal faces (both
// empty without normals) and, per layer with texture coordinates, its
// texture faces.
struct StandInInput {
    std::vector<Point3f> verts;
    std::vector<TriFace> faces;
    std::vector<Point3f> normals;
    std::vector<TriFace> normalFaces;
    std::vector<std::vector<TriFace>> layerFaces;
};

// Copies what BuildStandIn needs. Faces beyond a layer's texture faces keep
// their corners' texture vertex as none. Throws std::bad_alloc.
void CopyStandInInput(const TriMesh& mesh, const std::vector<const UVMesh*>& layerUVs, StandInInput& input);

// Unifies the vertices and simplifies to about targetFaces triangles. A
// kept triangle faces the way its corners' normals (without normals: the
// model faces its corners stand for) point, so none shows as a back face.
// False (geometry empty) when the mesh cannot be reduced: no faces, only
// degenerate ones, a normal index past the normals, no memory, or a result
// that is no smaller. With rough, a stand-in from the sloppy simplification
// alone (a small part of the time, seams and borders not kept) is handed
// to it first, when there is one.
bool BuildStandIn(const StandInInput& input, uint32_t targetFaces, StandInGeometry& geometry,
                  const std::function<void(StandInGeometry&&)>& rough = {});

class BitArray;

// The stand-in of the current model with its buffers, shared by the model
// viewports (their contexts share buffer objects). Needs a current context
// except for Get.
class StandInCache {
  public:
    static StandInCache& Get();
    ~StandInCache();

    // Starts building the stand-in of the mesh (with the texture faces of
    // the layers given) unless one for this mesh is built or being built.
    void Request(const TriMesh& mesh, const std::vector<const UVMesh*>& layerUVs);
    // Whether the stand-in of this mesh is ready to draw. Takes a finished
    // build in (its mesh made from the model's current normals), or while
    // the build runs its rough stand-in, replaced once the build is done; a
    // stand-in of another mesh is dropped.
    bool Ready(const TriMesh& mesh);
    // Frees the buffer objects (the lists' contexts may go); the stand-in
    // itself stays and refills them when drawn next.
    void DropBuffers();
    // The model was replaced or the project emptied: the stand-in and the
    // record of what was built go, so a model at the same address is
    // simplified anew.
    void Forget();
    // True while a build runs on the worker.
    bool Building() const;
    uint32_t NumFaces() const { return standIn ? standIn->numFaces : 0; }
    // Whether the stand-in drawn is the rough one of a build still running.
    bool IsRough() const { return standIn && rough; }

    // The base surface's triangles; the model's hidden faces are read again
    // when the base-surface list moved on to another generation.
    void DrawBase(uint32_t baseGeneration);
    // The layer's triangles with its current texture coordinates; rebuilt
    // when the layer's pass moved on to another generation. faces gives the
    // model faces the pass draws (called only when rebuilding).
    void DrawLayer(uint32_t layer, uint32_t passGeneration, const UVMesh& uvs,
                   const std::function<void(BitArray&)>& faces);
    // The same through the layer's mapper, each kept vertex mapped with the
    // model face and corner it stands for: a layer whose UV mesh is not
    // built (a gizmo drag rebuilds its mapping at every step) is drawn
    // without mapping every face of the model.
    void DrawMappedLayer(uint32_t layer, uint32_t passGeneration, const Mapper& mapper,
                         const std::function<void(BitArray&)>& faces);
    // The wireframe list's two parts (unselected, selected) for the filter's
    // affected bit, in the colours given, as lines over the stand-in's
    // edges (each drawn once, in the later part that has it); rebuilt when
    // the list moved on. affected and pushOut are asked only then.
    void DrawWire(const DisplayListCache& list, bool affectedList, const TriMesh& model,
                  const std::function<const BitArray*()>& affected, uint32_t numParts,
                  const Point3f colors[2], const std::function<float()>& pushOut);

  private:
    struct Layer {
        TriangleBuffer buffer;
        uint32_t generation = ~0u;
        const void* source = nullptr;  // the UV mesh or the mapper
    };
    struct Job;

    // DrawLayer and DrawMappedLayer: coordinate gives the texture
    // coordinate of a model face's corner, for faces below numMapped.
    void DrawLayerFrom(uint32_t layer, uint32_t passGeneration, const void* source, uint32_t numMapped,
                       const std::function<Point2f(uint32_t, uint32_t)>& coordinate,
                       const std::function<void(BitArray&)>& faces);

    void Take();
    // Frees the buffers and the stand-in of the current mesh.
    void Drop();
    // The model face triangle t stands for.
    uint32_t Source(uint32_t t) const;

    std::shared_ptr<Job> job;  // the running or finished build
    const TriMesh* model = nullptr;
    uint32_t modelFaces = 0;
    uint32_t epoch = 0;  // counts Forget calls
    bool rough = false;  // standIn is the rough stand-in
    StandInGeometry geometry;
    std::unique_ptr<TriMesh> standIn;
    TriangleBuffer base;
    uint32_t baseBuilt = ~0u;  // the base-surface generation of base
    std::vector<Layer> layers;
    TriangleBuffer wires[2];
    uint32_t wireGenerations[2] = {~0u, ~0u};
    const DisplayListCache* wireLists[2] = {nullptr, nullptr};
};
