/*
 * Turns a request held in memory into one mesh with optional texture coordinates, in two passes
 * over the bytes. The first pass walks each mesh record, checks its header and block sizes, and
 * keeps only pointers into the caller's buffer while it sums the totals. The arrays are then
 * allocated once at those totals, and the second pass copies, transforms and range-checks the data
 * into them at running offsets. Errors leave as exceptions from wherever they are found, so a
 * caller gets a whole request or none. The input bytes must stay valid until parsing returns; the
 * result holds copies.
 */
#include "plugins/links/blender/BlenderRequest.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/String.h"
#include "kernel/TriObject.h"

static_assert(std::endian::native == std::endian::little, "the request is read in place as little-endian");

namespace {

[[noreturn]] void Fail(const std::string& message) {
    throw BlenderRequestError{message};
}

// A cursor over the request bytes; every take is checked against what is left.
class Cursor {
  public:
    Cursor(const uint8_t* data, size_t size) : p(data), end(data + size) {}

    uint64_t Left() const { return static_cast<uint64_t>(end - p); }
    // Compares the size with what is left instead of advancing first, so p can never pass end and
    // Left() never goes negative. The returned pointer may be unaligned, because names of any
    // length come before it; read through it with memcpy.
    const uint8_t* Take(uint64_t bytes, const char* what) {
        if (bytes > Left()) Fail(std::string("The request file ends inside ") + what + ".");
        const uint8_t* at = p;
        p += bytes;
        return at;
    }
    uint32_t U32(const char* what) {
        uint32_t v;
        std::memcpy(&v, Take(4, what), 4);
        return v;
    }
    // A name is a 32-bit length followed by that many bytes, without terminator or padding: "Cube"
    // takes 4 + 4 = 8 bytes.
    std::string Name(uint32_t maxBytes, bool required, const char* what) {
        const uint32_t n = U32(what);
        if (n > maxBytes) Fail(std::string("A ") + what + " in the request file is longer than the limit.");
        if (n == 0 && required) Fail(std::string("A ") + what + " in the request file is empty.");
        const uint8_t* s = Take(n, what);
        // Names later pass through c_str(), where a zero byte would silently cut them short.
        if (std::memchr(s, 0, n) != nullptr)
            Fail(std::string("A ") + what + " in the request file holds a zero byte.");
        return std::string(reinterpret_cast<const char*>(s), n);
    }

  private:
    const uint8_t* p;
    const uint8_t* end;
};

// The pointers refer to the request buffer and own nothing. Their block sizes have been checked,
// but the indices and floats they lead to have not.
struct MeshHeader {
    std::string name, uvName;
    float m[4][4];
    uint32_t vertCount, loopCount, triCount;
    const uint8_t* positions;
    const uint8_t* triVerts;
    const uint8_t* loopUVs;   // null without a UV map
    const uint8_t* triLoops;  // null without a UV map
};

MeshHeader ReadHeader(Cursor& in, const BlenderRequestLimits& limits) {
    MeshHeader h;
    h.name = in.Name(limits.maxNameBytes, true, "mesh name");
    h.uvName = in.Name(limits.maxNameBytes, false, "UV map name");
    std::memcpy(h.m, in.Take(sizeof(h.m), "a transform"), sizeof(h.m));
    for (const auto& row : h.m)
        for (const float v : row)
            if (!std::isfinite(v)) Fail("The transform of mesh \"" + h.name + "\" is not finite.");
    // The second pass uses only the first three rows and never divides by w, so the last row has
    // to be 0, 0, 0, 1 within rounding.
    const float* last = h.m[3];
    if (std::fabs(last[0]) > 1e-5f || std::fabs(last[1]) > 1e-5f || std::fabs(last[2]) > 1e-5f ||
        std::fabs(last[3] - 1.0f) > 1e-5f)
        Fail("The transform of mesh \"" + h.name + "\" is not affine.");
    h.vertCount = in.U32("a mesh's counts");
    h.loopCount = in.U32("a mesh's counts");
    h.triCount = in.U32("a mesh's counts");
    if (h.triCount == 0) Fail("Mesh \"" + h.name + "\" has no triangles.");
    if (h.vertCount == 0) Fail("Mesh \"" + h.name + "\" has no vertices.");
    // These two checks make an empty uvName and a zero loopCount mean the same, so later code
    // tests the name alone.
    if (h.uvName.empty() && h.loopCount != 0) Fail("Mesh \"" + h.name + "\" has loops but no UV map.");
    if (!h.uvName.empty() && h.loopCount == 0) Fail("Mesh \"" + h.name + "\" has a UV map but no loops.");
    // 64-bit products: a count times its element size cannot wrap.
    h.positions = in.Take(uint64_t{h.vertCount} * 12, "a mesh's positions");
    // The blocks follow each other in file order, so the takes must not be reordered. With 4
    // vertices, 2 triangles and 6 loops they are 48, 24, 48 and 24 bytes.
    h.triVerts = in.Take(uint64_t{h.triCount} * 12, "a mesh's triangles");
    h.loopUVs = h.triLoops = nullptr;
    if (!h.uvName.empty()) {
        h.loopUVs = in.Take(uint64_t{h.loopCount} * 8, "a mesh's UV coordinates");
        h.triLoops = in.Take(uint64_t{h.triCount} * 12, "a mesh's triangle loops");
    }
    return h;
}

// Checks the index triples while copying them, adding base to each.
void CopyIndices(const uint8_t* src, uint32_t tris, uint32_t limit, uint32_t base, TriFace* out,
                 const std::string& name, const char* what) {
    // Relies on TriFace being exactly three 32-bit indices, 12 bytes, as in the file.
    std::memcpy(out, src, size_t{tris} * sizeof(TriFace));
    uint32_t worst = 0;
    for (uint32_t i = 0; i < tris; ++i)
        for (int k = 0; k < 3; ++k) worst = std::max(worst, out[i].v[k]);
    // The check comes before base is added, while indices still count from the mesh's own first
    // element. With limit 4 and base 8, index 3 becomes 11 and index 4 is refused.
    if (worst >= limit) Fail("A " + std::string(what) + " index of mesh \"" + name + "\" is out of range.");
    if (base != 0)
        for (uint32_t i = 0; i < tris; ++i)
            for (int k = 0; k < 3; ++k) out[i].v[k] += base;
}

}  // namespace

BlenderRequest ReadBlenderRequest(const uint8_t* data, size_t size, const BlenderRequestLimits& limits) {
    Cursor in(data, size);
    if (std::memcmp(in.Take(4, "the header"), kRequestMagic, 4) != 0)
        Fail("The file is not an Orvana PRO request from Blender.");
    const uint32_t version = in.U32("the header");
    if (version != kRequestVersion)
        Fail("The request file has version " + std::to_string(version) + ", not 1.");
    const uint32_t numMeshes = in.U32("the header");
    if (in.U32("the header") != 0) Fail("The request file sets flags this program does not know.");
    if (numMeshes == 0) Fail("The request holds no mesh.");
    if (numMeshes > limits.maxMeshes) Fail("The request holds more meshes than the limit.");
    // The smallest mesh record takes 108 bytes; a count that cannot fit fails here.
    if (uint64_t{numMeshes} * 108 > in.Left()) Fail("The request file is shorter than its mesh count needs.");

    // First pass: sizes and totals, nothing allocated but the headers.
    std::vector<MeshHeader> headers;
    headers.reserve(numMeshes);
    // The sums are 64-bit and compared with the caps after each mesh, so they cannot wrap. The
    // later casts to 32 bits need caps that fit in 32 bits, as the defaults do.
    uint64_t faces = 0, verts = 0, loops = 0;
    bool anyUV = false;
    for (uint32_t i = 0; i < numMeshes; ++i) {
        headers.push_back(ReadHeader(in, limits));
        const MeshHeader& h = headers.back();
        faces += h.triCount;
        verts += h.vertCount;
        // A mesh without a UV map reserves the one texture vertex its corners will share. A mesh
        // with 6 loops and one without a map give 7; the second pass must advance by the same
        // amounts.
        loops += h.uvName.empty() ? 1 : h.loopCount;
        anyUV = anyUV || !h.uvName.empty();
        if (faces > limits.maxFaces) Fail("The request holds more triangles than the limit.");
        if (verts > limits.maxVerts) Fail("The request holds more vertices than the limit.");
        if (loops > limits.maxLoops) Fail("The request holds more UV coordinates than the limit.");
    }
    if (in.Left() != 0) Fail("The request file has bytes after its last mesh.");

    BlenderRequest out;
    try {
        Point3f* pos = MeshAlloc<Point3f>(verts);
        TriFace* tri = MeshAlloc<TriFace>(faces);
        out.mesh =
            std::make_unique<TriMesh>(static_cast<uint32_t>(verts), pos, static_cast<uint32_t>(faces), tri);
        // The texture faces match the mesh faces in number and order, so one face offset serves
        // both arrays.
        if (anyUV) {
            Point2f* tv = MeshAlloc<Point2f>(loops);
            TriFace* tf = MeshAlloc<TriFace>(faces);
            out.uvs =
                std::make_unique<UVMesh>(static_cast<uint32_t>(loops), tv, static_cast<uint32_t>(faces), tf);
        }
    } catch (const std::bad_alloc&) {
        Fail("There is not enough memory for the request's model.");
    }

    uint32_t face = 0, vert = 0, loop = 0;
    for (const MeshHeader& h : headers) {
        // For meshes of 12 faces and 8 vertices, then 2 and 4, the second record gets firstFace 12
        // and firstVert 8.
        BlenderRequestMesh m{h.name, h.uvName, face, h.triCount, vert, h.vertCount};
        Point3f* dst = out.mesh->verts + vert;
        for (uint32_t v = 0; v < h.vertCount; ++v) {
            float p[3];
            std::memcpy(p, h.positions + size_t{v} * 12, 12);
            float w[3];
            for (int r = 0; r < 3; ++r)
                w[r] = h.m[r][0] * p[0] + h.m[r][1] * p[1] + h.m[r][2] * p[2] + h.m[r][3];
            // Testing the transformed point catches bad input and overflow alike: a scale of 1e30
            // on a coordinate of 1e10 exceeds the float range although both are finite.
            if (!std::isfinite(w[0]) || !std::isfinite(w[1]) || !std::isfinite(w[2]))
                Fail("A position of mesh \"" + h.name + "\" is not finite.");
            // World (1, 2, 3) becomes (1, 3, -2). This is a pure rotation, so it keeps the
            // triangle winding.
            dst[v] = Point3f(w[0], w[2], -w[1]);
        }
        CopyIndices(h.triVerts, h.triCount, h.vertCount, vert, out.mesh->faces + face, h.name, "vertex");
        if (out.uvs) {
            TriFace* tf = out.uvs->tFaces + face;
            Point2f* tv = out.uvs->tVerts + loop;
            if (h.uvName.empty()) {
                tv[0] = Point2f(0.0f, 0.0f);
                for (uint32_t t = 0; t < h.triCount; ++t) tf[t] = TriFace{{loop, loop, loop}};
                loop += 1;
            } else {
                std::memcpy(tv, h.loopUVs, size_t{h.loopCount} * 8);
                for (uint32_t l = 0; l < h.loopCount; ++l)
                    if (!std::isfinite(tv[l].x) || !std::isfinite(tv[l].y))
                        Fail("A UV coordinate of mesh \"" + h.name + "\" is not finite.");
                CopyIndices(h.triLoops, h.triCount, h.loopCount, loop, tf, h.name, "loop");
                loop += h.loopCount;
            }
        }
        face += h.triCount;
        vert += h.vertCount;
        out.meshes.push_back(std::move(m));
    }
    // Called once, after the last direct write to the vertex and face arrays.
    out.mesh->MeshChanged();
    return out;
}

BlenderRequest ReadBlenderRequestFile(const std::string& path, const BlenderRequestLimits& limits) {
    FStream file;
    try {
        file.Open(String(path.c_str()), FStream::kRead);
    } catch (const FException& e) {
        String text;
        e.GetErrorMsg(text, path.c_str(), 0);
        Fail(text.CStr());
    }
    const uint8_t* data = file.MapCursor();
    const uint64_t size = file.MapBytesLeft();
    static const uint8_t kEmpty = 0;
    // Gives the parser a real address; with size zero its first take then reports that the file
    // ends inside the header.
    if (data == nullptr) data = &kEmpty;
    return ReadBlenderRequest(data, size, limits);
}

// Leaves mesh null, so call it once and read anything needed from mesh beforehand. The caller owns
// the returned model; uvs stays here and is taken separately.
GeomObject* BlenderRequest::TakeModel() {
    if (meshes.size() == 1) return new TriObject(mesh.release());
    auto* root = new HierObjNode();
    std::unique_ptr<HierObjNode> owner(root);
    for (const BlenderRequestMesh& m : meshes)
        root->AddChild(new HierObjNode(String(m.name.c_str()), m.firstFace, m.faceCount, m.firstVert,
                                       m.vertCount, 0, 0));
    // Both owners let go only after the constructor has succeeded; if an allocation throws
    // earlier, they still free the mesh and the root.
    auto* model = new HierObject(mesh.get(), owner.get());
    mesh.release();
    owner.release();
    return model;
}
