#pragma once

// The OBJ reader: the file's text (a byte buffer, normally the memory view of
// the file) in, a HierObject, an optional UVMesh and optional layer
// suggestions out.
//
// On one thread a large text is read once: the arrays are allocated from
// counts of samples of the text with room to spare, and filled in one pass.
// When the counts were too low, the groups' faces are not in group order in
// the text, or the text has an error, it is read the two-pass way below; the
// result is the same either way.
//
// The text is read twice. The first pass counts positions, texture
// coordinates, normals and the triangles of every group, and enters the groups
// and materials in their tables; every array is then allocated once with its
// exact size and the second pass stores. Polygons are cut into triangles with
// Ngon. Each group that ends up with triangles becomes a child node of the
// root, with its own consecutive run of triangles, positions and normals
// (positions used by no triangle are dropped, positions used by several groups
// appear once per group); texture coordinates are kept as they are.
//
// Statements: v x y z [w], vt u [v [w]], vn x y z, f corner..., g [name],
// usemtl name. Everything else is skipped. Indices count from 1, negative ones
// from the last element read so far; a corner is p, p/t, p/t/n or p//n and the
// first corner of a face decides which of these every corner has.
//
// Errors are thrown as ErrorObj; the reader then holds nothing.
//
// On several threads (the kernel's worker pool) a large text is split at
// statement starts into chunks, and read in three phases: each chunk counts
// its statements and the triangles of each group it names; the counts are
// merged in chunk order, which enters groups and materials in the order of
// their first appearance in the file; then every chunk stores its positions,
// texture coordinates and normals at its own offset in the arrays; then, with
// every position in place (faces refer to earlier chunks' positions and
// normals), every chunk stores its triangles at its offsets in each group's
// range. The result is the same, bit for bit, as the one-thread read. When any
// chunk meets an error, the one-thread read runs instead and throws the error
// it meets first, so errors and their order are those of the one-thread read.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/Point2f.h"
#include "kernel/Point3f.h"
#include "kernel/TriMesh.h"
#include "plugins/obj/Ngon.h"
#include "plugins/obj/ObjScan.h"

class HierObject;
class UVMesh;
struct LayerImportInfo;

namespace quillo {

enum ErrorObj {
    kObjNoGeometry = 1,  // no position, or no triangle
    kObjInvalid = 2,     // a malformed statement or an index out of range
    kObjNoMemory = 3,
};

// The message (string id) shown for an ErrorObj.
uint16_t ErrorObjMessage(ErrorObj error);

// True when the text is one the reader accepts: its first "v" statement has
// three numbers (and, when a fourth token follows, a fourth). Every statement
// before it is skipped line by line.
bool LooksLikeObj(const char* begin, const char* end);

class ObjReader {
  public:
    // Layer suggestions (one per material) take at most this many bytes of
    // face sets; a file that would need more is refused as out of memory.
    static constexpr uint64_t kMaxLayerFaceBytes = uint64_t{1} << 30;

    // Chunks are at least this large unless SetChunkBytes says otherwise; a
    // text shorter than two chunks is read on the calling thread.
    static constexpr uint64_t kMinChunkBytes = uint64_t{256} << 10;

    ObjReader() = default;
    ~ObjReader();
    ObjReader(const ObjReader&) = delete;
    ObjReader& operator=(const ObjReader&) = delete;

    // Reads the text; with wantLayers also the layer suggestions. Throws
    // ErrorObj, after releasing everything.
    void Read(const char* begin, const char* end, bool wantLayers);

    // The results; each passes to the caller, who releases it with delete
    // (delete[] for the layers). Null when there is none.
    HierObject* TakeModel();
    UVMesh* TakeUVs();
    LayerImportInfo* TakeLayers(uint32_t& count);

    // The layer suggestions while the reader still holds them.
    LayerImportInfo* Layers() { return layers; }
    uint32_t NumLayers() const { return numLayers; }
    // Whether a material other than "default" has a face.
    bool HasNamedMaterialFaces() const { return namedMaterialFaces; }

    // Releases everything the reader holds.
    void Release();

    // Splits texts into chunks of about this many bytes, whatever the thread
    // count; 0 restores the automatic size. For tests that need chunk
    // boundaries in small texts.
    void SetChunkBytes(uint64_t bytes) { chunkBytes = bytes; }
    // How many chunks the last successful Read went through (1 on one thread).
    uint32_t ChunksRead() const { return chunksRead; }
    // Reads lines of plain numbers and indices through bit masks (the
    // default) or byte by byte only. The result is the same; for tests that
    // compare the two.
    void SetLineMasks(bool on) { lineMasks = on; }
    // On one thread, texts of at least this many bytes are read in one pass
    // into arrays sized from samples of the text (see ReadOnePass); smaller
    // ones, and every text the one pass gives up on, count first. For tests
    // that compare the two ways; UINT64_MAX turns the one pass off.
    static constexpr uint64_t kOnePassMinBytes = uint64_t{8} << 20;
    void SetOnePassMinBytes(uint64_t bytes) { onePassMinBytes = bytes; }

  private:
    struct Group {
        std::string name;
        uint64_t counted = 0;  // triangles counted in the first pass
        uint32_t start = 0;    // first slot of the group's range
        uint32_t firstFace = 0, faceCount = 0;
        uint32_t firstVert = 0, vertCount = 0;
        uint32_t firstNorm = 0, normCount = 0;
    };
    // The triangle slots one chunk fills in one group's range.
    struct Slot {
        uint32_t group = 0;
        uint64_t counted = 0;
        uint32_t begin = 0, end = 0, write = 0;
    };
    struct Chunk;
    class Part;

    void Start();
    bool ReadOnePass();
    bool EstimateCounts(uint64_t counts[4]);
    void ReadOneThread();
    void ReadChunked(uint32_t threads);
    std::vector<Chunk> Split(uint32_t threads) const;
    // Merges the chunks' counts; false when a chunk met an error.
    bool Merge(std::vector<Chunk>& chunks);
    void Allocate(bool wantLayers);
    void LayOutSlots(std::vector<Chunk>& chunks);
    void Compact(std::vector<Chunk>& chunks);
    void BuildLayers();
    // Renumbers the indices of tris group by group so that each group uses
    // its own consecutive run of elements; the elements in ascending order of
    // their old index. Returns the old index of each new element; nothing,
    // with identity set, when the numbering stays as it is.
    std::vector<uint32_t> Reindex(uint32_t numElems, TriFace* tris, bool normals, bool& identity);
    std::vector<uint32_t> ReindexOneGroup(uint32_t numElems, TriFace* tris, bool normals, Group& g,
                                          bool& identity);
    void BuildModel();

    const char* textBegin = nullptr;
    const char* textEnd = nullptr;
    uint64_t chunkBytes = 0;
    uint32_t chunksRead = 0;
    bool lineMasks = true;
    uint64_t onePassMinBytes = kOnePassMinBytes;
    // The one pass: capacity of the triangle arrays allocated as they are needed.
    uint64_t onePassTris = 0;

    // Counts of the first pass, and what the second pass has stored.
    uint64_t countPos = 0, countTex = 0, countNrm = 0, countTris = 0;
    uint32_t numPos = 0, numTex = 0, numNrm = 0, numTris = 0;

    Point3f* pos = nullptr;
    Point2f* tex = nullptr;
    Point3f* nrm = nullptr;
    TriFace* posTris = nullptr;
    TriFace* texTris = nullptr;
    TriFace* nrmTris = nullptr;
    bool texUsed = false;
    bool nrmUsed = false;

    std::vector<Group> groups;
    std::unordered_map<std::string, uint32_t> groupIndex;

    std::vector<std::string> materials;
    std::unordered_map<std::string, uint32_t> materialIndex;
    bool wantLayers = false;
    uint32_t* faceMaterial = nullptr;  // per triangle slot, with several materials

    HierObject* model = nullptr;
    UVMesh* uvs = nullptr;
    LayerImportInfo* layers = nullptr;
    uint32_t numLayers = 0;
    bool namedMaterialFaces = false;
};

}  // namespace quillo
