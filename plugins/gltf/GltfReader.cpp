/*
 * Turns the bytes of a glTF file into the host's mesh, texture mesh, node tree and import layers.
 * ReadGltf checks the container, the JSON's size and its nesting before tinygltf parses anything,
 * then passes the model to a Converter. Converter::Run checks the node graph, builds the tree with
 * a world matrix per node, counts vertices and faces, allocates the arrays once and fills them
 * node by node; numVerts_ and numFaces_ are the shared write positions. Counting must come before
 * filling, and both must skip the same primitives. A file that cannot be used ends in a GltfError.
 */
#include "plugins/gltf/GltfReader.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>

#include "kernel/AffineDecomp.h"
#include "kernel/Matrix3.h"
#include "kernel/Point2f.h"
#include "kernel/Rotation.h"
#include "plugins/gltf/GltfFiles.h"
#include "plugins/gltf/GltfStrings.h"

namespace gltfplug {

namespace {

// These values are as Le32 gives them, with the file's first byte in the lowest bits: 0x67 is "g",
// last in the number but first in the file.
constexpr uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr uint32_t kChunkJson = 0x4E4F534A;
constexpr uint32_t kChunkBin = 0x004E4942;

// Puts the particular reason inside the general text for an invalid file. It does not return, so
// callers use the checked value right after it.
[[noreturn]] void Invalid(uint16_t reason, const std::vector<std::string>& args) {
    throw GltfError{FormatGltfText(kStrInvalid, {FormatGltfText(reason, args)})};
}

std::string Num(uint64_t v) {
    return std::to_string(v);
}

uint32_t Le32(const unsigned char* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// text points into the caller's bytes and has no terminating zero; binary chooses between
// tinygltf's two loaders in ReadGltf.
struct JsonPart {
    const char* text = nullptr;
    size_t size = 0;
    bool binary = false;
};

// The container of a .glb: header, a JSON chunk and an optional BIN chunk,
// each chunk with its 8-byte header inside the declared length, which is the
// file's size.
JsonPart CheckGlb(const unsigned char* data, size_t size) {
    // 20 bytes are the 12-byte file header and the 8-byte header of the JSON chunk.
    if (size < 20) Invalid(kStrBadGlbHeader, {"the file is shorter than its header"});
    if (Le32(data + 4) != 2) Invalid(kStrBadGlbHeader, {"its version is " + Num(Le32(data + 4)) + ", not 2"});
    const uint64_t length = Le32(data + 8);
    if (length != size)
        Invalid(kStrBadGlbHeader, {"it declares " + Num(length) + " bytes, but the file has " + Num(size)});
    // Lengths are widened to 64 bits, so the sums below cannot wrap on a declared length near 4
    // GiB.
    const uint64_t jsonLength = Le32(data + 12);
    if (Le32(data + 16) != kChunkJson) Invalid(kStrBadGlbChunk, {"the first chunk is not JSON"});
    if (jsonLength == 0 || 20 + jsonLength > length)
        Invalid(kStrBadGlbChunk, {"the JSON chunk of " + Num(jsonLength) + " bytes runs past the end"});
    // The next chunk starts at a multiple of 4: a JSON chunk of 10 bytes puts it at 20 + 12 = 32.
    // If the file goes on past that point, the padding test below refuses the 10, as the declared
    // length itself must end on the boundary; without a further chunk it is accepted.
    uint64_t at = 20 + ((jsonLength + 3) & ~uint64_t{3});
    if (at < length) {
        if (at + 8 > length) Invalid(kStrBadGlbChunk, {"a chunk header is cut off"});
        const uint64_t binLength = Le32(data + at);
        if (Le32(data + at + 4) == kChunkBin && at + 8 + binLength > length)
            Invalid(kStrBadGlbChunk, {"the binary chunk of " + Num(binLength) + " bytes runs past the end"});
        if (20 + jsonLength != ((20 + jsonLength + 3) & ~uint64_t{3}))
            Invalid(kStrBadGlbChunk, {"the JSON chunk does not end on a 4-byte boundary"});
    }
    return JsonPart{reinterpret_cast<const char*>(data + 20), static_cast<size_t>(jsonLength), true};
}

// Nesting depth of arrays and objects, strings skipped.
int JsonDepth(const char* text, size_t size, int cap) {
    int depth = 0, deepest = 0;
    bool inString = false;
    for (size_t i = 0; i < size; ++i) {
        const char c = text[i];
        if (inString) {
            // An escaped character is skipped whole, so the quote in "a\"[" does not end the
            // string and the bracket is not counted.
            if (c == '\\') {
                ++i;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) deepest = depth;
            // Stops at the first bracket past the cap; the caller needs to know only that it was
            // passed.
            if (deepest > cap) return deepest;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// Keeps an embedded image's encoded bytes as they are: the image readers of
// the program decode it later, from the file it is written to.
bool KeepEncodedImage(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                      const unsigned char* bytes, int size, void* user) {
    // The user pointer is the model being loaded, set with SetImageLoader in ReadGltf.
    const auto* model = static_cast<const tinygltf::Model*>(user);
    if (image->bufferView >= 0) {
        // tinygltf checked the indices, not the view's range in its buffer.
        const tinygltf::BufferView& view = model->bufferViews[static_cast<size_t>(image->bufferView)];
        const tinygltf::Buffer& buffer = model->buffers[static_cast<size_t>(view.buffer)];
        // Subtracting after the first test avoids a sum of offset and length that could wrap. The
        // test must come before the copy below, since for an embedded image bytes lies in that
        // view.
        if (view.byteOffset > buffer.data.size() || view.byteLength > buffer.data.size() - view.byteOffset) {
            if (err != nullptr) *err += "An image's buffer view reaches past the end of its buffer.";
            return false;
        }
    }
    if (size > 0) image->image.assign(bytes, bytes + size);
    image->as_is = true;
    return true;
}

bool Finite(const std::vector<double>& v) {
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

// The same transform in two forms: local bakes the vertices, while pos, rot and scale are what the
// HierObjNode records.
struct NodeTransform {
    Matrix3 local = Matrix3::kIdentityMtx;
    Point3f pos, scale{1.0f, 1.0f, 1.0f};
    Rotation rot;
};

NodeTransform ReadTransform(const tinygltf::Node& node, size_t index) {
    NodeTransform t;
    if (!node.matrix.empty()) {
        const std::vector<double>& m = node.matrix;
        // Only an affine matrix passes: elements 3, 7, 11 and 15 must be exactly 0, 0, 0 and 1,
        // because the 4 by 3 copy below has no place for them.
        if (m.size() != 16 || !Finite(m) || m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1)
            Invalid(kStrBadTransform, {Num(index)});
        // Column-major storage read row by row is the row-vector matrix.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                t.local.m[r][c] = static_cast<float>(m[static_cast<size_t>(r * 4 + c)]);
        AffineParts parts;
        t.local.DecompAffine(parts);
        t.pos = parts.t;
        t.rot = parts.q;
        t.scale = parts.k * parts.f;
        return t;
    }
    const auto& tr = node.translation;
    const auto& ro = node.rotation;
    const auto& sc = node.scale;
    // Each of the three may be missing and then keeps its default; one that is present needs its
    // full length and finite numbers.
    if ((!tr.empty() && (tr.size() != 3 || !Finite(tr))) ||
        (!ro.empty() && (ro.size() != 4 || !Finite(ro))) || (!sc.empty() && (sc.size() != 3 || !Finite(sc))))
        Invalid(kStrBadTransform, {Num(index)});
    if (!tr.empty())
        t.pos = Point3f(static_cast<float>(tr[0]), static_cast<float>(tr[1]), static_cast<float>(tr[2]));
    if (!sc.empty())
        t.scale = Point3f(static_cast<float>(sc[0]), static_cast<float>(sc[1]), static_cast<float>(sc[2]));
    if (!ro.empty()) {
        // Brought to unit length, so (0, 0, 0, 2) becomes (0, 0, 0, 1); a quaternion of zeros has
        // no direction and is refused.
        double len = std::sqrt(ro[0] * ro[0] + ro[1] * ro[1] + ro[2] * ro[2] + ro[3] * ro[3]);
        if (!(len > 0)) Invalid(kStrBadTransform, {Num(index)});
        // glTF stores x, y, z, w; this constructor takes w first.
        t.rot = Rotation(static_cast<float>(ro[3] / len), static_cast<float>(ro[0] / len),
                         static_cast<float>(ro[1] / len), static_cast<float>(ro[2] / len));
    }
    // glTF's order: scale acts first, then rotation, then translation.
    t.local = TransMatrix(t.pos) * RotateMatrix(t.rot) * ScaleMatrix(t.scale);
    return t;
}

// Taken of the upper 3 by 3 part. FillNode needs only the sign: a scale of (-1, 1, 1) gives -1, a
// mirrored node.
float Determinant(const Matrix3& m) {
    return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
           m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
           m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]);
}

bool IsIdentity(const Matrix3& m) {
    return m == Matrix3::kIdentityMtx;
}

// 0 stands for a type that is not known here; the vertex and sparse readers refuse it.
size_t ComponentSize(int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        case TINYGLTF_COMPONENT_TYPE_INT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            return 4;
        default:
            return 0;
    }
}

// Reads through memcpy, since buffer data need not be aligned for its type. Normalized integers
// map to 0..1 or -1..1: the byte 255 gives 1.0, and the signed byte -128 gives -1.008, which max
// raises to -1.
float ComponentValue(const unsigned char* p, int type, bool normalized) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float f;
            std::memcpy(&f, p, 4);
            return f;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return normalized ? static_cast<float>(p[0]) / 255.0f : static_cast<float>(p[0]);
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            const float v = static_cast<float>(static_cast<int8_t>(p[0]));
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? static_cast<float>(v) / 65535.0f : static_cast<float>(v);
        }
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return normalized ? std::max(static_cast<float>(v) / 32767.0f, -1.0f) : static_cast<float>(v);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        case TINYGLTF_COMPONENT_TYPE_INT: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
        default:
            return 0.0f;
    }
}

// A type other than the two small unsigned ones is read as four bytes, so p must have that many.
uint32_t IndexValue(const unsigned char* p, int type) {
    switch (type) {
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return p[0];
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            return v;
        }
    }
}

// A checked view of a range of a buffer: count elements of elemSize bytes,
// stride apart, the first at base.
struct Range {
    // Null when the accessor names no buffer view; its elements are then zeros, as glTF defines.
    const unsigned char* base = nullptr;
    size_t stride = 0;
};

// Converts one loaded model, once: Run is the only entry, and the counters are not reset. It keeps
// references to the model and the limits, so both must outlive it.
class Converter {
  public:
    Converter(const tinygltf::Model& model, const std::string& folder, bool wantLayers,
              const ReadLimits& limits)
        : m_(model), folder_(folder), wantLayers_(wantLayers), limits_(limits) {}

    GltfImport Run();

  private:
    struct Visit {
        size_t node;
        HierObjNode* parent;
        Matrix3 parentWorld;
        uint32_t depth;
    };
    // A visited node with its host counterpart and world matrix. The list's order is the order in
    // which CountAll and FillNode go through the nodes.
    struct Placed {
        size_t node;
        HierObjNode* out;
        Matrix3 world;
    };

    void CheckExtensions();
    std::vector<int> SceneRoots();
    void CheckGraph(const std::vector<int>& roots);
    std::vector<Placed> BuildTree(const std::vector<int>& roots, HierObjNode* root);
    const tinygltf::Accessor& AccessorAt(int index) const;
    Range CheckedRange(const tinygltf::Accessor& acc, int index, size_t elemSize) const;
    void ReadFloats(int index, int comps, float* dst, size_t dstStride) const;
    std::vector<uint32_t> ReadIndices(int index) const;
    uint64_t PrimitiveTriangles(const tinygltf::Primitive& p) const;
    bool Readable(const tinygltf::Primitive& p) const;
    void CountAll(const std::vector<Placed>& placed);
    void FillNode(const Placed& pl);
    void FillPrimitive(const tinygltf::Primitive& p, size_t meshIndex, const Matrix3& world, bool mirrored);
    // Normals where the file gives none, and the faces' materials.
    void FinishPrimitive(const tinygltf::Primitive& p, uint32_t f0, uint32_t v0, size_t n, bool given);
    // Whether the index accessor is a plain run of 32-bit indices.
    bool FastTriangles(int index) const;
    void MakeLayers(GltfImport& out);
    std::string ImageFileFor(const tinygltf::Material& mat, size_t matIndex, const tinygltf::Image& image,
                             std::vector<std::string>& warnings);

    const tinygltf::Model& m_;
    std::string folder_;
    bool wantLayers_;
    const ReadLimits& limits_;
    bool warnedPointsLines_ = false;
    std::vector<std::string> warnings_;

    // What CountAll found, and so the allocated size; numVerts_ and numFaces_ stay at or below it.
    uint64_t totalVerts_ = 0, totalFaces_ = 0;
    // Borrowed views of the arrays that Run's local Arrays frees or hands over; not for use after
    // Run.
    Point3f* verts_ = nullptr;
    Point3f* normals_ = nullptr;
    Point2f* uvs_ = nullptr;
    TriFace* faces_ = nullptr;
    // The next free vertex and face; normals and texture coordinates share the vertex index.
    uint32_t numVerts_ = 0, numFaces_ = 0;
    // Set as soon as one primitive has the attribute. With none set, the mesh gets no normals, or
    // no UVMesh is made.
    bool anyNormals_ = false, anyUVs_ = false;
    // The glTF material index of each face, in step with faces_; filled only when layers are
    // wanted.
    std::vector<int32_t> faceMaterial_;
};

// Stops on compressed geometry that the file declares as required. A file that uses Draco only
// optionally goes on to CountAll, which looks for uncompressed data.
void Converter::CheckExtensions() {
    for (const std::string& ext : m_.extensionsRequired) {
        if (ext == "KHR_draco_mesh_compression") throw GltfError{GltfText(kStrDraco)};
        if (ext == "EXT_meshopt_compression" || ext == "KHR_meshopt_compression")
            throw GltfError{FormatGltfText(kStrRequiredExtension, {ext})};
    }
}

std::vector<int> Converter::SceneRoots() {
    if (m_.scenes.empty()) {
        // No scene: every node that is nobody's child.
        std::vector<uint8_t> child(m_.nodes.size(), 0);
        // Child indices out of range are passed over here; CheckGraph reports them.
        for (const tinygltf::Node& n : m_.nodes)
            for (int c : n.children)
                if (c >= 0 && static_cast<size_t>(c) < child.size()) child[static_cast<size_t>(c)] = 1;
        std::vector<int> roots;
        for (size_t i = 0; i < child.size(); ++i)
            if (!child[i]) roots.push_back(static_cast<int>(i));
        return roots;
    }
    // Without a default scene the first one is used.
    const int scene = m_.defaultScene >= 0 ? m_.defaultScene : 0;
    if (static_cast<size_t>(scene) >= m_.scenes.size())
        Invalid(kStrSceneIndex, {Num(static_cast<uint64_t>(scene))});
    // Checked here, so that CheckGraph and BuildTree can index with the roots directly.
    for (int n : m_.scenes[static_cast<size_t>(scene)].nodes)
        if (n < 0 || static_cast<size_t>(n) >= m_.nodes.size())
            Invalid(kStrSceneIndex, {Num(static_cast<uint64_t>(scene))});
    return m_.scenes[static_cast<size_t>(scene)].nodes;
}

// Makes sure, before BuildTree walks the nodes, that each node has at most one parent, that no
// root has one and that no root is listed twice.
void Converter::CheckGraph(const std::vector<int>& roots) {
    const size_t n = m_.nodes.size();
    std::vector<uint32_t> parents(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (int c : m_.nodes[i].children) {
            if (c < 0 || static_cast<size_t>(c) >= n) Invalid(kStrNodeIndex, {Num(i), std::to_string(c)});
            // The count passes 1 also when one node lists the same child twice. With nodes 0 and 1
            // both listing 2, parents[2] reaches 2 at node 1 and the file is refused.
            if (++parents[static_cast<size_t>(c)] > 1 || static_cast<size_t>(c) == i)
                Invalid(static_cast<size_t>(c) == i ? kStrNodeCycle : kStrNodeTwoParents,
                        {std::to_string(c)});
        }
    }
    std::vector<size_t> parent(n, n);
    for (size_t i = 0; i < n; ++i)
        for (int c : m_.nodes[i].children) parent[static_cast<size_t>(c)] = i;
    std::vector<uint8_t> root(n, 0);
    for (int r : roots) {
        const size_t node = static_cast<size_t>(r);
        if (root[node]) Invalid(kStrNodeTwoParents, {std::to_string(r)});
        root[node] = 1;
        if (parents[node] == 0) continue;
        // A scene's root that is somebody's child: on a cycle when its
        // ancestors lead back to it, else a node with two places in the tree.
        size_t up = parent[node];
        // The limit on steps is needed because the ancestors can circle without meeting the root:
        // if 1 and 2 are each other's child and 0 is a child of 1, going up from 0 gives 1, 2, 1,
        // 2 and so on.
        for (size_t steps = 0; up != n && up != node && steps < n; ++steps) up = parent[up];
        Invalid(up == node ? kStrNodeCycle : kStrNodeTwoParents, {std::to_string(r)});
    }
}

std::vector<Converter::Placed> Converter::BuildTree(const std::vector<int>& roots, HierObjNode* rootOut) {
    std::vector<Placed> placed;
    std::vector<uint8_t> seen(m_.nodes.size(), 0);
    std::vector<Visit> stack;
    // Pushed backwards, so that the stack gives the nodes in the file's order: roots 3 and 5 go on
    // as 5, 3 and come off as 3, 5. Children are pushed the same way.
    for (size_t i = roots.size(); i-- > 0;)
        stack.push_back(Visit{static_cast<size_t>(roots[i]), rootOut, Matrix3::kIdentityMtx, 1});
    while (!stack.empty()) {
        const Visit v = stack.back();
        stack.pop_back();
        // With one parent per node and parentless roots, a node met twice
        // lies on a cycle.
        if (seen[v.node]) Invalid(kStrNodeCycle, {Num(v.node)});
        seen[v.node] = 1;
        if (v.depth > limits_.maxNodeDepth) Invalid(kStrNodeDepth, {Num(limits_.maxNodeDepth)});
        const tinygltf::Node& node = m_.nodes[v.node];
        const NodeTransform t = ReadTransform(node, v.node);
        auto* out =
            new HierObjNode(String(node.name.c_str()), t.pos, t.rot, t.scale, Point3f(), 0, 0, 0, 0, 0, 0);
        // Attached before any further check can throw, so the node already belongs to the tree
        // whose root Run owns.
        v.parent->AddChild(out);
        const Matrix3 world = v.parentWorld * t.local;
        // Finite parts can still overflow in the product: scales of 1e30 in a node and in its
        // parent give 1e60, far past a float's range.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(world.m[r][c])) Invalid(kStrBadTransform, {Num(v.node)});
        placed.push_back(Placed{v.node, out, world});
        for (size_t i = node.children.size(); i-- > 0;)
            stack.push_back(Visit{static_cast<size_t>(node.children[i]), out, world, v.depth + 1});
    }
    return placed;
}

const tinygltf::Accessor& Converter::AccessorAt(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= m_.accessors.size())
        Invalid(kStrAccessorIndex, {std::to_string(index)});
    return m_.accessors[static_cast<size_t>(index)];
}

// Goes from accessor to view to buffer and tests each index and range on the way. When base is not
// null, each of the acc.count elements can be read at base + i * stride for elemSize bytes without
// a further check.
Range Converter::CheckedRange(const tinygltf::Accessor& acc, int index, size_t elemSize) const {
    Range r;
    if (acc.bufferView < 0) return r;
    if (static_cast<size_t>(acc.bufferView) >= m_.bufferViews.size())
        Invalid(kStrAccessorBounds, {std::to_string(index)});
    const tinygltf::BufferView& view = m_.bufferViews[static_cast<size_t>(acc.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_.buffers.size())
        Invalid(kStrAccessorBounds, {std::to_string(index)});
    const tinygltf::Buffer& buffer = m_.buffers[static_cast<size_t>(view.buffer)];
    const uint64_t viewEnd = uint64_t{view.byteOffset} + view.byteLength;
    if (view.byteOffset > buffer.data.size() || viewEnd > buffer.data.size())
        Invalid(kStrAccessorBounds, {std::to_string(index)});
    // A stride of 0 means that the elements lie one right after the other.
    r.stride = view.byteStride != 0 ? view.byteStride : elemSize;
    if (r.stride < elemSize) Invalid(kStrAccessorBounds, {std::to_string(index)});
    if (acc.count > 0) {
        // offset + (count - 1) x stride + element, without overflow.
        const uint64_t last = uint64_t{acc.count - 1};
        // Keeps last * stride at or below 2^40, so that this product cannot wrap. An enormous
        // byteOffset is caught by its own test below.
        if (last > (uint64_t{1} << 40) / r.stride) Invalid(kStrAccessorBounds, {std::to_string(index)});
        // The last element needs only its own bytes, not a whole stride: 100 elements of 12 bytes
        // with a stride of 16 end at 99 * 16 + 12 = 1596.
        const uint64_t end = uint64_t{acc.byteOffset} + last * r.stride + elemSize;
        if (acc.byteOffset > view.byteLength || end > view.byteLength)
            Invalid(kStrAccessorBounds, {std::to_string(index)});
    }
    r.base = buffer.data.data() + view.byteOffset + acc.byteOffset;
    return r;
}

// The sparse part of an accessor: count (index, value) pairs.
struct Sparse {
    const unsigned char* indices = nullptr;
    int indexType = 0;
    const unsigned char* values = nullptr;
    size_t count = 0;
};

int Components(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return 1;
        case TINYGLTF_TYPE_VEC2:
            return 2;
        case TINYGLTF_TYPE_VEC3:
            return 3;
        case TINYGLTF_TYPE_VEC4:
            return 4;
        default:
            return 0;
    }
}

// Writes acc.count elements of comps floats, dstStride floats apart, converting integers on the
// way. dst must have room for the accessor's whole count, which FillPrimitive ensures by comparing
// counts with POSITION first.
void Converter::ReadFloats(int index, int comps, float* dst, size_t dstStride) const {
    const tinygltf::Accessor& acc = AccessorAt(index);
    const size_t csize = ComponentSize(acc.componentType);
    if (Components(acc.type) != comps || csize == 0 ||
        acc.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ||
        acc.componentType == TINYGLTF_COMPONENT_TYPE_INT)
        Invalid(kStrAccessorType, {std::to_string(index), "a vertex attribute"});
    const size_t elem = csize * static_cast<size_t>(comps);
    const Range r = CheckedRange(acc, index, elem);
    const bool floats = acc.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    // Zeros are the base that sparse values are then laid over.
    if (r.base == nullptr) {
        for (size_t i = 0; i < acc.count; ++i) std::fill_n(dst + i * dstStride, comps, 0.0f);
    } else if (floats && r.stride == elem && dstStride == static_cast<size_t>(comps)) {
        // Tightly packed floats: one copy.
        if (acc.count > 0) std::memcpy(dst, r.base, acc.count * elem);
    } else if (floats) {
        for (size_t i = 0; i < acc.count; ++i) std::memcpy(dst + i * dstStride, r.base + i * r.stride, elem);
    } else {
        for (size_t i = 0; i < acc.count; ++i) {
            float* out = dst + i * dstStride;
            for (int c = 0; c < comps; ++c)
                out[c] = ComponentValue(r.base + i * r.stride + static_cast<size_t>(c) * csize,
                                        acc.componentType, acc.normalized);
        }
    }
    if (!acc.sparse.isSparse) return;
    // Sparse values replace elements at the listed indices.
    const auto& sp = acc.sparse;
    if (sp.count < 0 || static_cast<size_t>(sp.count) > acc.count)
        Invalid(kStrSparseBounds, {std::to_string(index)});
    const size_t n = static_cast<size_t>(sp.count);
    const size_t isize = ComponentSize(sp.indices.componentType);
    if (isize == 0 || sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
        sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
        sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_INT ||
        sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
        Invalid(kStrSparseBounds, {std::to_string(index)});
    // Checks a view, and the bytes needed from offset on, before it returns a pointer; the sums
    // are in 64 bits.
    auto part = [&](int viewIndex, int offset, size_t bytes) -> const unsigned char* {
        if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= m_.bufferViews.size() || offset < 0)
            Invalid(kStrSparseBounds, {std::to_string(index)});
        const tinygltf::BufferView& view = m_.bufferViews[static_cast<size_t>(viewIndex)];
        if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_.buffers.size())
            Invalid(kStrSparseBounds, {std::to_string(index)});
        const tinygltf::Buffer& buffer = m_.buffers[static_cast<size_t>(view.buffer)];
        if (uint64_t{view.byteOffset} + view.byteLength > buffer.data.size() ||
            uint64_t(offset) + bytes > view.byteLength)
            Invalid(kStrSparseBounds, {std::to_string(index)});
        return buffer.data.data() + view.byteOffset + static_cast<size_t>(offset);
    };
    // Indices and values are packed without a stride, which the accessor's base elements may have.
    const unsigned char* idx = part(sp.indices.bufferView, sp.indices.byteOffset, n * isize);
    const unsigned char* val = part(sp.values.bufferView, sp.values.byteOffset, n * elem);
    for (size_t k = 0; k < n; ++k) {
        const uint32_t at = IndexValue(idx + k * isize, sp.indices.componentType);
        // Checked before use, as it decides where in dst the write lands: index 2 with dstStride 3
        // writes at dst + 6.
        if (at >= acc.count) Invalid(kStrSparseBounds, {std::to_string(index)});
        float* out = dst + size_t{at} * dstStride;
        for (int c = 0; c < comps; ++c)
            out[c] = ComponentValue(val + k * elem + static_cast<size_t>(c) * csize, acc.componentType,
                                    acc.normalized);
    }
}

// Widens indices of 8, 16 or 32 bits to 32. Whether they fit the primitive's vertex count is
// tested by FillPrimitive, not here.
std::vector<uint32_t> Converter::ReadIndices(int index) const {
    const tinygltf::Accessor& acc = AccessorAt(index);
    const int t = acc.componentType;
    if (acc.type != TINYGLTF_TYPE_SCALAR ||
        (t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE && t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT &&
         t != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT))
        Invalid(kStrAccessorType, {std::to_string(index), "indices"});
    const size_t csize = ComponentSize(t);
    const Range r = CheckedRange(acc, index, csize);
    std::vector<uint32_t> out(acc.count, 0);
    if (r.base != nullptr) {
        if (t == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT && r.stride == 4) {
            std::memcpy(out.data(), r.base, acc.count * 4);
        } else if (t == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT && r.stride == 2) {
            const auto* p = r.base;
            for (size_t i = 0; i < acc.count; ++i) out[i] = IndexValue(p + 2 * i, t);
        } else {
            for (size_t i = 0; i < acc.count; ++i) out[i] = IndexValue(r.base + i * r.stride, t);
        }
    }
    if (acc.sparse.isSparse) {
        const auto& sp = acc.sparse;
        if (sp.count < 0 || static_cast<size_t>(sp.count) > acc.count)
            Invalid(kStrSparseBounds, {std::to_string(index)});
        const size_t isize = ComponentSize(sp.indices.componentType);
        if (isize == 0 || sp.indices.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT)
            Invalid(kStrSparseBounds, {std::to_string(index)});
        auto part = [&](int viewIndex, int offset, size_t bytes) -> const unsigned char* {
            if (viewIndex < 0 || static_cast<size_t>(viewIndex) >= m_.bufferViews.size() || offset < 0)
                Invalid(kStrSparseBounds, {std::to_string(index)});
            const tinygltf::BufferView& view = m_.bufferViews[static_cast<size_t>(viewIndex)];
            if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= m_.buffers.size())
                Invalid(kStrSparseBounds, {std::to_string(index)});
            const tinygltf::Buffer& buffer = m_.buffers[static_cast<size_t>(view.buffer)];
            if (uint64_t{view.byteOffset} + view.byteLength > buffer.data.size() ||
                uint64_t(offset) + bytes > view.byteLength)
                Invalid(kStrSparseBounds, {std::to_string(index)});
            return buffer.data.data() + view.byteOffset + static_cast<size_t>(offset);
        };
        const size_t n = static_cast<size_t>(sp.count);
        const unsigned char* idx = part(sp.indices.bufferView, sp.indices.byteOffset, n * isize);
        const unsigned char* val = part(sp.values.bufferView, sp.values.byteOffset, n * csize);
        for (size_t k = 0; k < n; ++k) {
            const uint32_t at = IndexValue(idx + k * isize, sp.indices.componentType);
            if (at >= acc.count) Invalid(kStrSparseBounds, {std::to_string(index)});
            // Values have the accessor's own type, not the type of the sparse indices.
            out[at] = IndexValue(val + k * csize, t);
        }
    }
    return out;
}

// Looks only at type and layout; FillPrimitive still calls CheckedRange for the bounds. Sparse
// accessors and those without a view need ReadIndices.
bool Converter::FastTriangles(int index) const {
    const tinygltf::Accessor& acc = AccessorAt(index);
    if (acc.type != TINYGLTF_TYPE_SCALAR || acc.componentType != TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT ||
        acc.sparse.isSparse || acc.bufferView < 0 ||
        static_cast<size_t>(acc.bufferView) >= m_.bufferViews.size())
        return false;
    const size_t stride = m_.bufferViews[static_cast<size_t>(acc.bufferView)].byteStride;
    return stride == 0 || stride == 4;
}

bool Converter::Readable(const tinygltf::Primitive& p) const {
    return p.mode == TINYGLTF_MODE_TRIANGLES || p.mode == TINYGLTF_MODE_TRIANGLE_STRIP ||
           p.mode == TINYGLTF_MODE_TRIANGLE_FAN;
}

// The most faces the primitive can give: 8 list indices make 2, and a strip or fan of 5 makes 3.
// Strips can yield fewer, since FillPrimitive leaves out their triangles with a repeated index.
uint64_t Converter::PrimitiveTriangles(const tinygltf::Primitive& p) const {
    const auto pos = p.attributes.find("POSITION");
    if (pos == p.attributes.end()) return 0;
    const uint64_t n = p.indices >= 0 ? AccessorAt(p.indices).count : AccessorAt(pos->second).count;
    if (p.mode == TINYGLTF_MODE_TRIANGLES) return n / 3;
    return n >= 3 ? n - 2 : 0;
}

// Adds up what the fill will write, per placed node: a mesh used by two nodes counts twice,
// because its vertices are baked with each node's world matrix.
void Converter::CountAll(const std::vector<Placed>& placed) {
    for (const Placed& pl : placed) {
        const tinygltf::Node& node = m_.nodes[pl.node];
        if (node.mesh < 0) continue;
        if (static_cast<size_t>(node.mesh) >= m_.meshes.size())
            Invalid(kStrMeshIndex, {Num(pl.node), std::to_string(node.mesh)});
        for (const tinygltf::Primitive& p : m_.meshes[static_cast<size_t>(node.mesh)].primitives) {
            if (p.extensions.count("KHR_draco_mesh_compression") != 0) {
                // Readable only when the uncompressed fallback is there.
                const auto pos = p.attributes.find("POSITION");
                if (pos == p.attributes.end() || AccessorAt(pos->second).bufferView < 0)
                    throw GltfError{GltfText(kStrDraco)};
            }
            if (!Readable(p)) {
                if (!warnedPointsLines_) warnings_.push_back(GltfText(kStrWarnPointsLines));
                warnedPointsLines_ = true;
                continue;
            }
            const auto pos = p.attributes.find("POSITION");
            // FillNode skips under the same conditions; if the two differed, the fill could run
            // past the arrays.
            if (pos == p.attributes.end()) continue;
            totalVerts_ += AccessorAt(pos->second).count;
            totalFaces_ += PrimitiveTriangles(p);
            if (totalVerts_ > limits_.maxVerts || totalFaces_ > limits_.maxFaces)
                Invalid(kStrTooLarge, {Num(std::min(limits_.maxVerts, limits_.maxFaces))});
        }
    }
}

// Attributes are read as runs of floats straight into the point arrays.
static_assert(sizeof(Point3f) == 3 * sizeof(float) && sizeof(Point2f) == 2 * sizeof(float));

// Appends one primitive at numVerts_ and numFaces_. Its indices count from its own first vertex,
// so v0 is added to each: with v0 = 100, index 3 becomes 103.
void Converter::FillPrimitive(const tinygltf::Primitive& p, size_t meshIndex, const Matrix3& world,
                              bool mirrored) {
    const auto pos = p.attributes.find("POSITION");
    const tinygltf::Accessor& posAcc = AccessorAt(pos->second);
    const size_t n = posAcc.count;
    const uint32_t v0 = numVerts_;
    Point3f* verts = verts_ + v0;
    ReadFloats(pos->second, 3, reinterpret_cast<float*>(verts), 3);
    // With no transform the coordinates stay bit for bit as they were read.
    const bool identity = IsIdentity(world);
    for (size_t i = 0; i < n; ++i) {
        if (!identity) verts[i] = world.XformPt(verts[i]);
        if (!std::isfinite(verts[i].x) || !std::isfinite(verts[i].y) || !std::isfinite(verts[i].z))
            Invalid(kStrNonFinite, {Num(meshIndex)});
    }
    auto checkCount = [&](int acc) {
        // Each primitive has n slots in every vertex array; a longer attribute would write past
        // them.
        if (AccessorAt(acc).count != n) Invalid(kStrAttributeCount, {Num(meshIndex)});
    };
    const auto nor = p.attributes.find("NORMAL");
    Point3f* normals = normals_ + v0;
    bool given = false;
    if (nor != p.attributes.end()) {
        checkCount(nor->second);
        ReadFloats(nor->second, 3, reinterpret_cast<float*>(normals), 3);
        given = true;
        anyNormals_ = true;
        // Covectors: n' = n x (W^-1)^T, then unit length.
        const Matrix3 inv = world.Inverse();
        // With a scale of (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0) and then (0.447,
        // 0.894, 0). One whose length is zero or not finite is set to the zero vector.
        for (size_t i = 0; i < n; ++i) {
            Point3f v = normals[i];
            if (!identity)
                v = Point3f(v.x * inv.m[0][0] + v.y * inv.m[0][1] + v.z * inv.m[0][2],
                            v.x * inv.m[1][0] + v.y * inv.m[1][1] + v.z * inv.m[1][2],
                            v.x * inv.m[2][0] + v.y * inv.m[2][1] + v.z * inv.m[2][2]);
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            normals[i] = std::isfinite(len) && len > 0 ? Point3f(v.x / len, v.y / len, v.z / len) : Point3f();
        }
    } else {
        // FinishPrimitive adds face normals onto these, so they must start at zero.
        std::fill_n(normals, n, Point3f());
    }
    const auto uv = p.attributes.find("TEXCOORD_0");
    Point2f* uvs = uvs_ + v0;
    if (uv != p.attributes.end()) {
        checkCount(uv->second);
        ReadFloats(uv->second, 2, reinterpret_cast<float*>(uvs), 2);
        anyUVs_ = true;
        // glTF's texture origin is the upper left corner, ours the lower left.
        for (size_t i = 0; i < n; ++i) {
            // A v of 0.25 becomes 0.75. Non-finite coordinates are set to (0, 0) and do not end
            // the import.
            uvs[i].y = 1.0f - uvs[i].y;
            if (!std::isfinite(uvs[i].x) || !std::isfinite(uvs[i].y)) uvs[i] = Point2f(0.0f, 0.0f);
        }
    } else {
        std::fill_n(uvs, n, Point2f(0.0f, 0.0f));
    }
    numVerts_ += static_cast<uint32_t>(n);

    const uint32_t f0 = numFaces_;
    if (p.mode == TINYGLTF_MODE_TRIANGLES && p.indices >= 0 && FastTriangles(p.indices)) {
        // 32-bit triangle lists straight into the faces, checked in place.
        const tinygltf::Accessor& acc = AccessorAt(p.indices);
        const Range r = CheckedRange(acc, p.indices, 4);
        // Indices left over after the last whole triangle are dropped: 8 make 2 faces.
        const size_t count = acc.count / 3;
        TriFace* out = faces_ + numFaces_;
        // Needs TriFace to be exactly three 32-bit indices, the layout of the file's list.
        if (count > 0) std::memcpy(out, r.base, count * sizeof(TriFace));
        for (size_t i = 0; i < count; ++i) {
            TriFace& t = out[i];
            // Tested before v0 is added: the limit is this primitive's own n, and with the offset
            // a bad index could land on another primitive's vertex.
            if (t.v[0] >= n || t.v[1] >= n || t.v[2] >= n)
                Invalid(kStrIndexRange, {Num(meshIndex), Num(std::max({t.v[0], t.v[1], t.v[2]})), Num(n)});
            t.v[0] += v0;
            t.v[1] += v0;
            t.v[2] += v0;
            // A mirroring transform turns the faces inside out; swapping two corners turns them
            // back.
            if (mirrored) std::swap(t.v[1], t.v[2]);
        }
        numFaces_ += static_cast<uint32_t>(count);
        FinishPrimitive(p, f0, v0, n, given);
        return;
    }
    std::vector<uint32_t> indices;
    if (p.indices >= 0) {
        indices = ReadIndices(p.indices);
        for (uint32_t i : indices)
            if (i >= n) Invalid(kStrIndexRange, {Num(meshIndex), Num(i), Num(n)});
    } else {
        indices.resize(n);
        for (size_t i = 0; i < n; ++i) indices[i] = static_cast<uint32_t>(i);
    }
    auto emit = [&](uint32_t a, uint32_t b, uint32_t c) {
        if (mirrored) std::swap(b, c);
        faces_[numFaces_++] = TriFace{{v0 + a, v0 + b, v0 + c}};
    };
    const size_t count = indices.size();
    if (p.mode == TINYGLTF_MODE_TRIANGLES) {
        for (size_t i = 0; i + 2 < count; i += 3) emit(indices[i], indices[i + 1], indices[i + 2]);
    } else if (p.mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
        for (size_t i = 0; i + 2 < count; ++i) {
            // Each second triangle of a strip runs the other way, so its last two corners change
            // places: i = 0 takes positions 0, 1, 2 and i = 1 takes 1, 3, 2.
            const uint32_t a = indices[i], b = indices[i + 1 + (i & 1)], c = indices[i + 2 - (i & 1)];
            // Repeated indices stitch strips together; they make no face.
            if (a == b || b == c || a == c) continue;
            emit(a, b, c);
        }
    } else {
        // The fan's centre comes last, which keeps the winding: positions 0 to 3 give 1, 2, 0 and
        // 2, 3, 0.
        for (size_t i = 1; i + 1 < count; ++i) emit(indices[i], indices[i + 1], indices[0]);
    }
    FinishPrimitive(p, f0, v0, n, given);
}

void Converter::FinishPrimitive(const tinygltf::Primitive& p, uint32_t f0, uint32_t v0, size_t n,
                                bool given) {
    Point3f* normals = normals_ + v0;
    if (!given) {
        // Missing normals: the area-weighted sums of the faces around each vertex.
        for (uint32_t f = f0; f < numFaces_; ++f) {
            // t.v already includes v0, so it indexes the whole arrays, not the local normals. The
            // cross product's length is twice the face's area, which gives the weighting.
            const TriFace& t = faces_[f];
            const Point3f e1 = verts_[t.v[1]] - verts_[t.v[0]];
            const Point3f e2 = verts_[t.v[2]] - verts_[t.v[0]];
            const Point3f fn(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
            for (int c = 0; c < 3; ++c) normals_[t.v[c]] = normals_[t.v[c]] + fn;
        }
        for (size_t i = 0; i < n; ++i) {
            const Point3f v = normals[i];
            const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
            normals[i] = len > 0 && std::isfinite(len) ? Point3f(v.x / len, v.y / len, v.z / len) : Point3f();
        }
    }
    // One entry per face, also for faces without a material (-1), keeps the list as long as
    // numFaces_.
    if (wantLayers_) faceMaterial_.insert(faceMaterial_.end(), numFaces_ - f0, p.material);
}

// Gives the node one unbroken range of faces and vertices, since its primitives are appended one
// after another.
void Converter::FillNode(const Placed& pl) {
    const tinygltf::Node& node = m_.nodes[pl.node];
    pl.out->firstFace = numFaces_;
    pl.out->firstVert = numVerts_;
    if (node.mesh >= 0) {
        // A negative determinant means that the world matrix mirrors; it holds for each primitive
        // of the node.
        const bool mirrored = Determinant(pl.world) < 0.0f;
        for (const tinygltf::Primitive& p : m_.meshes[static_cast<size_t>(node.mesh)].primitives) {
            if (!Readable(p) || p.attributes.find("POSITION") == p.attributes.end()) continue;
            FillPrimitive(p, static_cast<size_t>(node.mesh), pl.world, mirrored);
        }
    }
    pl.out->faceCount = numFaces_ - pl.out->firstFace;
    pl.out->vertCount = numVerts_ - pl.out->firstVert;
    if (pl.out->faceCount == 0) pl.out->firstFace = 0;
    if (pl.out->vertCount == 0) pl.out->firstVert = 0;
}

// Returns the path a layer can use for the image, or an empty string with a warning added; a bad
// image does not stop the import.
std::string Converter::ImageFileFor(const tinygltf::Material& mat, size_t matIndex,
                                    const tinygltf::Image& image, std::vector<std::string>& warnings) {
    const std::string label = mat.name.empty() ? "#" + Num(matIndex) : mat.name;
    if (image.bufferView < 0 && !image.uri.empty() && image.image.empty()) {
        // An image file of its own: only one inside the model's folder.
        FileAccess access(folder_);
        // The FileAccess is new for each image, so Problem() is about this image and not an
        // earlier one.
        access.maxFileBytes = limits_.maxFileBytes;
        const std::string path = access.Resolve(PercentDecode(image.uri));
        if (path.empty()) {
            warnings.push_back(FormatGltfText(kStrWarnImageRefused, {label, access.Problem()}));
            return std::string();
        }
        return path;
    }
    uint32_t w = 0, h = 0;
    // The type comes from the bytes, not from what the file says about them.
    const std::string mime = SniffImage(image.image.data(), image.image.size(), w, h);
    if (mime.empty()) {
        warnings.push_back(FormatGltfText(kStrWarnImageUnknown, {label}));
        return std::string();
    }
    if (uint64_t{w} * h > limits_.maxImagePixels) {
        warnings.push_back(FormatGltfText(kStrWarnImageTooLarge, {label, Num(w) + " x " + Num(h)}));
        return std::string();
    }
    // Names in order of choice: the material's, the image's, then for example "material3".
    const std::string stem = SafeFileStem(mat.name, SafeFileStem(image.name, "material" + Num(matIndex)));
    std::string error;
    const std::string path = WriteNewFile(folder_, stem, ImageExtension(mime), image.image, error);
    if (path.empty())
        warnings.push_back(FormatGltfText(kStrWarnImageWrite, {label, stem + ImageExtension(mime), error}));
    return path;
}

// Makes one layer per material with a base colour texture, holding the faces that use the
// material; the other materials make none.
void Converter::MakeLayers(GltfImport& out) {
    // One image file per image, however many materials use it.
    std::vector<std::string> written(m_.images.size());
    std::vector<uint8_t> done(m_.images.size(), 0);
    for (size_t mi = 0; mi < m_.materials.size(); ++mi) {
        const tinygltf::Material& mat = m_.materials[mi];
        const tinygltf::TextureInfo& info = mat.pbrMetallicRoughness.baseColorTexture;
        if (info.index < 0) continue;
        LayerImportInfo layer;
        layer.name =
            mat.name.empty() ? (std::string(GltfText(kStrMaterial)) + Num(mi)).c_str() : mat.name.c_str();
        layer.projType = 4;
        layer.faces.SetSize(numFaces_);
        for (uint32_t f = 0; f < numFaces_; ++f)
            if (faceMaterial_[f] == static_cast<int32_t>(mi)) layer.faces.Set(f);
        const std::vector<double>& factor = mat.pbrMetallicRoughness.baseColorFactor;
        // The fourth factor is alpha; a value outside 0 to 1 is clamped, so 1.5 gives full
        // opacity.
        if (factor.size() == 4 && std::isfinite(factor[3]))
            layer.opacity = static_cast<float>(std::clamp(factor[3], 0.0, 1.0));
        if (static_cast<size_t>(info.index) < m_.textures.size()) {
            const tinygltf::Texture& tex = m_.textures[static_cast<size_t>(info.index)];
            if (tex.sampler >= 0 && static_cast<size_t>(tex.sampler) < m_.samplers.size()) {
                const tinygltf::Sampler& s = m_.samplers[static_cast<size_t>(tex.sampler)];
                // Only clamping turns tiling off; repeat and mirrored repeat both give 1.
                layer.tileU = s.wrapS == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE ? 0 : 1;
                layer.tileV = s.wrapT == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE ? 0 : 1;
            }
            if (tex.source >= 0 && static_cast<size_t>(tex.source) < m_.images.size()) {
                const size_t ii = static_cast<size_t>(tex.source);
                // done is kept apart from written, since a refused image has an empty path and
                // would otherwise be tried, and reported, again for the next material.
                if (!done[ii]) {
                    written[ii] = ImageFileFor(mat, mi, m_.images[ii], out.warnings);
                    done[ii] = 1;
                }
                layer.texFile = written[ii].c_str();
            }
        }
        // FillPrimitive reads TEXCOORD_0 alone, so a texture that asks for another set gets a
        // remark.
        if (info.texCoord != 0) out.warnings.push_back(FormatGltfText(kStrWarnTexCoord, {mat.name}));
        out.layers.push_back(std::move(layer));
    }
}

GltfImport Converter::Run() {
    CheckExtensions();
    const std::vector<int> roots = SceneRoots();
    CheckGraph(roots);
    GltfImport out;
    auto* root = new HierObjNode();
    // Owns the tree until HierObject takes it, so an exception in between frees it.
    std::unique_ptr<HierObjNode> rootOwner(root);
    const std::vector<Placed> placed = BuildTree(roots, root);
    CountAll(placed);
    if (totalFaces_ == 0) throw GltfError{GltfText(kStrNoMesh)};

    // Frees on any exit the arrays that have not been handed over; a pointer is set to null once a
    // mesh has taken it.
    struct Arrays {
        Point3f* verts = nullptr;
        Point3f* normals = nullptr;
        Point2f* uvs = nullptr;
        TriFace* faces = nullptr;
        ~Arrays() {
            MeshFree(verts);
            MeshFree(normals);
            MeshFree(uvs);
            MeshFree(faces);
        }
    } a;
    a.verts = verts_ = MeshAlloc<Point3f>(totalVerts_);
    a.normals = normals_ = MeshAlloc<Point3f>(totalVerts_);
    a.uvs = uvs_ = MeshAlloc<Point2f>(totalVerts_);
    a.faces = faces_ = MeshAlloc<TriFace>(totalFaces_);
    if (wantLayers_) faceMaterial_.reserve(totalFaces_);
    for (const Placed& pl : placed) FillNode(pl);
    // Asked again, because a strip of repeated indices was counted but makes no face: 0, 0, 0
    // counts as one and yields none.
    if (numFaces_ == 0) throw GltfError{GltfText(kStrNoMesh)};

    TriMesh* mesh;
    if (anyNormals_) {
        mesh = new TriMesh(numVerts_, a.verts, numFaces_, a.faces, a.normals);
        a.normals = nullptr;
        // Normals run parallel to the vertices, so each node's range is the same for both.
        for (const Placed& pl : placed) {
            pl.out->firstNorm = pl.out->firstVert;
            pl.out->normCount = pl.out->vertCount;
        }
    } else {
        mesh = new TriMesh(numVerts_, a.verts, numFaces_, a.faces);
    }
    a.verts = nullptr;
    a.faces = nullptr;
    out.object = std::make_unique<HierObject>(mesh, rootOwner.release());
    if (anyUVs_) {
        // The UV mesh gets a face array of its own. There is one coordinate per vertex, so the
        // same indices serve.
        TriFace* tfaces = MeshAlloc<TriFace>(numFaces_);
        std::memcpy(tfaces, mesh->faces, sizeof(TriFace) * numFaces_);
        out.uvs = std::make_unique<UVMesh>(numVerts_, a.uvs, numFaces_, tfaces);
        a.uvs = nullptr;
    }
    if (wantLayers_) MakeLayers(out);
    out.warnings.insert(out.warnings.begin(), warnings_.begin(), warnings_.end());
    return out;
}

}  // namespace

// A cheap test that does not parse: the binary mark, or a text whose first character after an
// optional byte order mark and blanks is "{" and that has "asset" in quotes somewhere. glTF
// requires that property.
bool LooksLikeGltf(const unsigned char* data, size_t size) {
    if (size >= 4 && Le32(data) == kGlbMagic) return true;
    size_t i = 0;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) i = 3;
    while (i < size && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    if (i >= size || data[i] != '{') return false;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    return text.find("\"asset\"") != std::string_view::npos;
}

// Failures in the file reach the caller as GltfError, while std::bad_alloc passes through. access
// has to live through the load, because the loader's callbacks hold a pointer to it.
GltfImport ReadGltf(const std::string& path, const unsigned char* data, size_t size, bool wantLayers,
                    const ReadLimits& limits) {
    JsonPart json;
    if (size >= 4 && Le32(data) == kGlbMagic) {
        json = CheckGlb(data, size);
    } else {
        json.text = reinterpret_cast<const char*>(data);
        json.size = size;
    }
    if (json.size > limits.maxJsonBytes)
        Invalid(kStrJsonTooLarge, {Num(json.size), Num(limits.maxJsonBytes)});
    // Measured on the raw text, so that deep nesting is refused before tinygltf's parser meets it.
    if (JsonDepth(json.text, json.size, limits.maxJsonDepth) > limits.maxJsonDepth)
        Invalid(kStrJsonTooDeep, {Num(static_cast<uint64_t>(limits.maxJsonDepth))});
    // tinygltf takes the size as unsigned int; a larger one would be cut by the casts below.
    // json.size is never above size.
    if (size > std::numeric_limits<unsigned int>::max()) Invalid(kStrBadGlbHeader, {"the file is too large"});

    std::string folder = std::filesystem::path(path).parent_path().string();
    FileAccess access(folder);
    // The caps must be set before the load, since tinygltf's file reads go through access during
    // it.
    access.maxFileBytes = limits.maxFileBytes;
    access.maxTotalBytes = limits.maxTotalBytes;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    InstallFileAccess(loader, access);
    loader.SetImageLoader(&KeepEncodedImage, &model);
    std::string err, warn;
    bool ok = false;
    try {
        if (json.binary) {
            ok = loader.LoadBinaryFromMemory(&model, &err, &warn, data, static_cast<unsigned int>(size),
                                             access.Folder());
        } else {
            ok = loader.LoadASCIIFromString(&model, &err, &warn, json.text,
                                            static_cast<unsigned int>(json.size), access.Folder());
        }
    } catch (const std::bad_alloc&) {
        // Left for ReadObject, which has a message of its own for lack of memory.
        throw;
    } catch (const std::exception& e) {
        // tinygltf lets a few library exceptions through (an empty buffer's
        // vector::at): the file is as bad as any other it refuses.
        err = e.what();
        ok = false;
    }
    if (!ok) {
        // Our own refusal says more than tinygltf's "file not found".
        std::string reason = !access.Problem().empty() ? access.Problem() : err;
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
        if (reason.empty()) reason = "The JSON does not describe a glTF model.";
        // Compressed primitives have accessors without data, which tinygltf
        // refuses before the extension can be named.
        if (std::string_view(json.text, json.size).find("\"KHR_draco_mesh_compression\"") !=
            std::string_view::npos)
            throw GltfError{GltfText(kStrDraco)};
        Invalid(kStrParser, {reason});
    }
    Converter converter(model, access.Folder(), wantLayers, limits);
    return converter.Run();
}

}  // namespace gltfplug
