/*
 * Writes a render mesh with its node tree and layers as glTF 2.0, either as one binary file or as
 * a .gltf with its buffer and images beside it. Run settles which layer each face ends with,
 * flattens the tree into a list, then fills a JSON document and one shared byte buffer together;
 * Finish puts both on disk. Materials are made before nodes because primitives look up their
 * layer's material index. Mesh vertices are in world space and are brought back into the space of
 * the node that owns them.
 */
#include "plugins/gltf/GltfExport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "kernel/AtomicFile.h"
#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugins/gltf/GltfFiles.h"
#include "plugins/gltf/GltfStrings.h"

namespace gltfplug {

namespace {

using nlohmann::json;

// glTF takes its codes for buffer targets, component types and wrap modes from OpenGL, so these
// numbers go into the JSON as they are.
constexpr int kArrayBuffer = 34962;
constexpr int kElementArrayBuffer = 34963;
constexpr int kFloat = 5126;
constexpr int kUShort = 5123;
constexpr int kUInt = 5125;
constexpr int kRepeat = 10497;
constexpr int kClamp = 33071;

// One node to be written; parent and children are indices into nodes_. Its faces are the run of
// faceCount from firstFace, or the list in loose when that is not empty. src stays null for nodes
// with no counterpart in the model's tree, and world is the product of the transforms from the top
// node down.
struct OutNode {
    const HierObjNode* src = nullptr;
    int32_t parent = -1;
    Matrix3 world = Matrix3::kIdentityMtx;
    uint32_t firstFace = 0, faceCount = 0;
    std::vector<uint32_t> loose;  // the faces of the extra node, when not a run
    json trs = json::object();
    std::vector<int> children;
};

// A root that passes all these tests can be dropped and its children made top nodes. Without the
// tests its name or placement would be lost with it.
bool IsPlainRoot(const HierObjNode& n) {
    return n.name.IsEmpty() && n.faceCount == 0 && n.pos == Point3f() && n.rot == Rotation() &&
           n.scale == Point3f(1.0f, 1.0f, 1.0f) && n.pivot == Point3f();
}

// Changes only A to Z, whatever the locale; other bytes stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Scales v to length 1: (0, 3, 4) has length 5 and gives (0, 0.6, 0.8). The test is written as
// !(len > 0) so that a NaN length takes the fallback too.
Point3f Unit(const Point3f& v, const Point3f& fallback) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!(len > 0) || !std::isfinite(len)) return fallback;
    return Point3f(v.x / len, v.y / len, v.z / len);
}

class Exporter {
  public:
    explicit Exporter(const ModelExportInfo& info) : info_(info) {}

    // SetStem must have been called, as side files are named after the stem. No file is opened
    // before Finish, so an exception or a cancelled question up to that point leaves the disk
    // untouched.
    void Run() {
        if (info_.model == nullptr) throw FException(FException::kBadParam);
        mesh_ = info_.model->GetRenderMesh();
        if (mesh_ == nullptr) throw FException(FException::kBadParam);
        const std::string file = info_.fileName.CStr();
        // Only .gltf, in upper or lower case, selects text output with side files; any other
        // extension gives the single binary file.
        text_ = Lower(std::filesystem::path(file).extension().string()) == ".gltf";
        AssignFaceLayers();
        if (Overlaps() && ShowDialogBox(String(GltfText(kStrBlended)), String(GltfText(kStrExportCaption)),
                                        kDlgOKCancel | kDlgIconQuestion) != kDlgResultOK)
            return;
        CollectNodes();
        doc_["asset"] = {{"version", "2.0"}, {"generator", "Orvana PRO"}};
        WriteMaterials();
        for (size_t i = 0; i < nodes_.size(); ++i) WriteNode(i);
        Finish(file);
        // The files are complete by now: an image left out is a notice, not a failure, and its
        // layers keep a material without a texture.
        if (!leftOut_.empty()) {
            std::string list;
            for (const std::string& s : leftOut_) list += (list.empty() ? "" : "\n") + s;
            ShowDialogBox(String(FormatGltfText(kStrTexturesLeftOut, {list}).c_str()),
                          String(GltfText(kStrExportCaption)), kDlgOK | kDlgIconExclamation);
        }
    }

  private:
    // Later layers win: a face in layers 0 and 2 ends with 2, and a face in no layer keeps -1. The
    // loop stops at the shorter of set and mesh, so a set of another size cannot lead out of
    // range.
    void AssignFaceLayers() {
        faceLayer_.assign(mesh_->numFaces, -1);
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            const BitArray& set = info_.layers[l].faces;
            const uint32_t n = std::min(set.GetSize(), mesh_->numFaces);
            for (uint32_t f = 0; f < n; ++f)
                if (set[f]) faceLayer_[f] = static_cast<int32_t>(l);
        }
    }

    // seen gathers the faces of the layers passed so far. With the sets {0, 1} and {1, 2}, the
    // second round finds face 1 in both and returns true.
    bool Overlaps() const {
        if (info_.numLayers < 2) return false;
        BitArray seen(mesh_->numFaces);
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            BitArray set = info_.layers[l].faces;
            // Brought to the mesh's face count so that the bitwise operators below work on equal
            // sizes.
            set.SetSize(mesh_->numFaces, 1);
            if ((seen & set).NumberSet() > 0) return true;
            seen |= set;
        }
        return false;
    }

    // The node's transform as glTF writes it, and the matrix a reader makes
    // of that: translation, unit rotation, scale; a pivot moves into the
    // translation.
    static Matrix3 NodeTRS(const HierObjNode& n, json& trs) {
        // glTF demands a unit quaternion; one of zero or non-finite length becomes the identity.
        Rotation q = n.rot;
        const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        q = len > 0 && std::isfinite(len) ? Rotation(q.w / len, q.x / len, q.y / len, q.z / len) : Rotation();
        const Matrix3 rs = RotateMatrix(q) * ScaleMatrix(n.scale);
        // A point p goes to pos + rs * (p - pivot), which is rs * p + (pos - rs * pivot). glTF has
        // no pivot, so the bracket becomes the translation: with pos 0, no rotation, scale 2 and
        // pivot (1, 0, 0) it is (-2, 0, 0), and the pivot still lands on pos. Parts equal to
        // glTF's defaults are left out of the JSON.
        const Point3f t = n.pos - rs.XformVec(n.pivot);
        if (t != Point3f()) trs["translation"] = {t.x, t.y, t.z};
        if (q != Rotation()) trs["rotation"] = {q.x, q.y, q.z, q.w};
        if (n.scale != Point3f(1.0f, 1.0f, 1.0f)) trs["scale"] = {n.scale.x, n.scale.y, n.scale.z};
        return TransMatrix(t) * rs;
    }

    // Walks the tree with an explicit stack and appends each parent before its children, so the
    // parent's world matrix is ready when a child multiplies by it. A model without a tree becomes
    // one node with all faces and the identity transform.
    void CollectNodes() {
        const HierObjNode* root = nullptr;
        if (info_.model->IsSubClassOf(kHierObjectClassID)) root = static_cast<HierObject*>(info_.model)->root;
        if (root == nullptr) {
            OutNode n;
            n.faceCount = mesh_->numFaces;
            nodes_.push_back(std::move(n));
            roots_.push_back(0);
            return;
        }
        struct Pending {
            const HierObjNode* node;
            int32_t parent;
        };
        std::vector<Pending> stack;
        auto pushChildren = [&](const HierObjNode* n, int32_t parent) {
            // Pushed last to first, so that they pop first to last and siblings keep their order.
            // The test i-- > 0 compares before it decrements, which lets the unsigned counter end
            // properly at zero children.
            for (uint32_t i = n->NumChildren(); i-- > 0;) stack.push_back(Pending{n->GetChild(i), parent});
        };
        if (IsPlainRoot(*root))
            pushChildren(root, -1);
        else
            stack.push_back(Pending{root, -1});
        while (!stack.empty()) {
            // Taken by value, because the pop and the pushes below would invalidate a reference
            // into the stack.
            const Pending p = stack.back();
            stack.pop_back();
            OutNode n;
            n.src = p.node;
            n.parent = p.parent;
            const Matrix3 own = NodeTRS(*p.node, n.trs);
            n.world = p.parent >= 0 ? nodes_[static_cast<size_t>(p.parent)].world * own : own;
            // Runs are clipped to the mesh: with 25 faces, 20 faces from 10 become 15 from 10, and
            // a run starting at 30 becomes an empty one at 25. The fill below and the face lookups
            // in WritePrimitive rely on this.
            n.firstFace = std::min(p.node->firstFace, mesh_->numFaces);
            n.faceCount = std::min(p.node->faceCount, mesh_->numFaces - n.firstFace);
            const int index = static_cast<int>(nodes_.size());
            if (p.parent >= 0)
                nodes_[static_cast<size_t>(p.parent)].children.push_back(index);
            else
                roots_.push_back(index);
            nodes_.push_back(std::move(n));
            pushChildren(p.node, index);
        }
        // Faces no node owns go out as one more top node, so none is lost.
        std::vector<uint8_t> owned(mesh_->numFaces, 0);
        for (const OutNode& n : nodes_) std::fill_n(owned.begin() + n.firstFace, n.faceCount, uint8_t{1});
        OutNode extra;
        // Unowned faces may lie anywhere, so they are listed singly. Their node keeps the identity
        // transform, which leaves their vertices in world space.
        for (uint32_t f = 0; f < mesh_->numFaces; ++f)
            if (!owned[f]) extra.loose.push_back(f);
        if (!extra.loose.empty()) {
            extra.faceCount = static_cast<uint32_t>(extra.loose.size());
            roots_.push_back(static_cast<int>(nodes_.size()));
            nodes_.push_back(std::move(extra));
        }
    }

    // Appends a block to the shared buffer and returns the index of its view. The buffer is first
    // padded to a multiple of 4, as float and 32-bit accessors need aligned offsets: after 10
    // bytes the next block starts at 12. A target of 0, used for images, is not written.
    size_t AddView(const void* data, size_t bytes, int target) {
        while (bin_.size() % 4 != 0) bin_.push_back(0);
        const size_t offset = bin_.size();
        bin_.resize(offset + bytes);
        if (bytes > 0) std::memcpy(bin_.data() + offset, data, bytes);
        json view = {{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}};
        if (target != 0) view["target"] = target;
        // The first use of a key creates a null value that push_back turns into an array, so lists
        // need no setup and unused ones stay out of the file.
        doc_["bufferViews"].push_back(view);
        return doc_["bufferViews"].size() - 1;
    }

    size_t AddAccessor(size_t view, int componentType, size_t count, const char* type) {
        doc_["accessors"].push_back(
            {{"bufferView", view}, {"componentType", componentType}, {"count", count}, {"type", type}});
        return doc_["accessors"].size() - 1;
    }

    // The image of a layer as a glTF image index; -1 when it is left out.
    int ImageFor(uint32_t layer) {
        const ModelExportLayer& l = info_.layers[layer];
        const std::string path = l.texFile.CStr();
        if (path.empty()) return -1;
        const auto known = images_.find(path);
        if (known != images_.end()) return known->second;
        // The reference stays valid while the map grows, since std::map does not move its
        // elements. Storing -1 before the file is opened makes a failure stick: a path used by
        // several layers is read, and if need be reported, once.
        int& index = images_[path];
        index = -1;
        std::vector<unsigned char> bytes;
        try {
            FStream in(l.texFile, FStream::kRead);
            const int32_t length = in.GetLength();
            bytes.resize(static_cast<size_t>(std::max(length, 0)));
            if (!bytes.empty()) in.ReadBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
        } catch (const FException& e) {
            String reason;
            e.GetErrorMsg(reason);
            leftOut_.push_back(FormatGltfText(kStrTextureMissing, {path, l.name.CStr(), reason.CStr()}));
            return -1;
        }
        uint32_t w = 0, h = 0;
        const std::string mime = SniffImage(bytes.data(), bytes.size(), w, h);
        // Core glTF allows only PNG and JPEG images. The type is judged from the bytes, not from
        // the file's extension.
        if (mime != "image/png" && mime != "image/jpeg") {
            leftOut_.push_back(FormatGltfText(kStrTextureNotPngJpeg, {path, l.name.CStr()}));
            return -1;
        }
        json image = {{"name", std::filesystem::path(path).stem().string()}};
        // Text output names the image after the stem and the running image number, for example
        // car_0 and car_1, so textures of the same name from different folders do not collide.
        // Binary output puts the bytes into the shared buffer instead.
        if (text_) {
            const std::string name =
                stem_ + "_" + std::to_string(doc_["images"].size()) + ImageExtension(mime);
            sideFiles_.push_back({name, std::move(bytes)});
            image["uri"] = PercentEncode(name);
        } else {
            image["bufferView"] = AddView(bytes.data(), bytes.size(), 0);
            image["mimeType"] = mime;
        }
        doc_["images"].push_back(image);
        index = static_cast<int>(doc_["images"].size() - 1);
        return index;
    }

    // Only layers that some face ends with get a material; one wholly covered by later layers is
    // skipped, and its image is not read on its account.
    void WriteMaterials() {
        // Material of each layer a face ends with, and the plain one.
        layerMaterial_.assign(info_.numLayers, -1);
        std::vector<uint8_t> used(info_.numLayers, 0);
        bool plain = false;
        for (int32_t l : faceLayer_) {
            if (l < 0)
                plain = true;
            else
                used[static_cast<size_t>(l)] = 1;
        }
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            if (!used[l]) continue;
            const ModelExportLayer& layer = info_.layers[l];
            const float opacity = std::isfinite(layer.opacity) ? std::clamp(layer.opacity, 0.0f, 1.0f) : 1.0f;
            // White lets the texture through unchanged, with the opacity as alpha. The metallic
            // factor must be written because glTF's default is 1, fully metallic.
            json pbr = {{"baseColorFactor", {1.0, 1.0, 1.0, opacity}},
                        {"metallicFactor", 0.0},
                        {"roughnessFactor", 1.0}};
            // A texture needs coordinates: a layer without them keeps only its colour.
            const UVMesh* uv = layer.uv;
            const int image =
                uv != nullptr && uv->tFaces != nullptr && uv->tVerts != nullptr ? ImageFor(l) : -1;
            if (image >= 0) {
                // Each textured layer gets a sampler and a texture of its own for its tiling,
                // while the image behind them may be shared.
                doc_["samplers"].push_back(
                    {{"wrapS", layer.tileU ? kRepeat : kClamp}, {"wrapT", layer.tileV ? kRepeat : kClamp}});
                doc_["textures"].push_back({{"sampler", doc_["samplers"].size() - 1}, {"source", image}});
                pbr["baseColorTexture"] = {{"index", doc_["textures"].size() - 1}};
            }
            json mat = {{"name", layer.name.IsEmpty() ? GltfText(kStrMaterial) : layer.name.CStr()},
                        {"pbrMetallicRoughness", pbr}};
            // Under glTF's default mode, OPAQUE, a reader would ignore the alpha value.
            if (opacity < 1.0f) mat["alphaMode"] = "BLEND";
            doc_["materials"].push_back(mat);
            layerMaterial_[l] = static_cast<int>(doc_["materials"].size() - 1);
        }
        // All faces without a layer share this material in the model's colour. Channels are
        // clamped to glTF's range of 0 to 1, and non-finite ones become 1.
        if (plain) {
            const float* c = info_.modelColor;
            auto channel = [](float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 1.0f; };
            doc_["materials"].push_back(
                {{"name", GltfText(kStrDefaultMaterial)},
                 {"pbrMetallicRoughness",
                  {{"baseColorFactor", {channel(c[0]), channel(c[1]), channel(c[2]), 1.0}},
                   {"metallicFactor", 0.0},
                   {"roughnessFactor", 1.0}}}});
            plainMaterial_ = static_cast<int>(doc_["materials"].size() - 1);
        }
    }

    uint32_t FaceAt(const OutNode& n, uint32_t i) const {
        return n.loose.empty() ? n.firstFace + i : n.loose[i];
    }

    // Cross product of two edges, in world space and not of unit length. A degenerate face gives
    // zero, for which Unit then puts in its fallback.
    Point3f FaceNormal(uint32_t f) const {
        const TriFace& t = mesh_->faces[f];
        const Point3f e1 = mesh_->verts[t.v[1]] - mesh_->verts[t.v[0]];
        const Point3f e2 = mesh_->verts[t.v[2]] - mesh_->verts[t.v[0]];
        return Point3f(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
    }

    // One primitive: the faces of a node that end with one layer (or none).
    json WritePrimitive(const OutNode& n, const std::vector<uint32_t>& faces, int32_t layer) {
        const UVMesh* uv = layer >= 0 ? info_.layers[layer].uv : nullptr;
        if (uv != nullptr && (uv->tFaces == nullptr || uv->tVerts == nullptr)) uv = nullptr;
        const bool hasNormals = mesh_->normals != nullptr && mesh_->normalFaces != nullptr;
        const Matrix3 inv = n.world.Inverse();
        const bool identity = n.world == Matrix3::kIdentityMtx;
        // True when the determinant of the matrix's 3x3 part is negative, that is, when the
        // transform mirrors.
        const bool mirrored = [&] {
            const Matrix3& m = n.world;
            return m.m[0][0] * (m.m[1][1] * m.m[2][2] - m.m[1][2] * m.m[2][1]) -
                       m.m[0][1] * (m.m[1][0] * m.m[2][2] - m.m[1][2] * m.m[2][0]) +
                       m.m[0][2] * (m.m[1][0] * m.m[2][1] - m.m[1][1] * m.m[2][0]) <
                   0.0f;
        }();
        positions_.clear();
        normals_.clear();
        uvs_.clear();
        indices_.clear();
        indices_.reserve(faces.size() * 3);
        // A corner is (position, normal, texture coordinate); corners equal
        // in all three share an output vertex. The first use of a position
        // is kept in a flat table, other combinations in a map.
        if (firstUse_.size() < mesh_->numVerts) firstUse_.resize(mesh_->numVerts, UINT32_MAX);
        struct Key {
            uint32_t n, t;
        };
        std::vector<Key> keys;
        std::unordered_map<uint64_t, std::vector<std::pair<Key, uint32_t>>> more;
        touched_.clear();
        for (uint32_t f : faces) {
            uint32_t out[3];
            for (int c = 0; c < 3; ++c) {
                const uint32_t p = mesh_->faces[f].v[c];
                const uint32_t ni = hasNormals ? mesh_->normalFaces[f].v[c] : UINT32_MAX;
                // UINT32_MAX stands for a missing coordinate. It fails the range test further down
                // and yields (0, 0), so the coordinate list stays as long as the position list, as
                // glTF requires.
                const uint32_t ti = uv != nullptr && f < uv->numTFaces ? uv->tFaces[f].v[c] : UINT32_MAX;
                const Key key{ni, ti};
                uint32_t& first = firstUse_[p];
                uint32_t index = UINT32_MAX;
                if (first != UINT32_MAX && keys[first].n == ni && keys[first].t == ti) {
                    index = first;
                } else if (first != UINT32_MAX) {
                    for (const auto& [k, i] : more[p])
                        if (k.n == ni && k.t == ti) index = i;
                }
                if (index == UINT32_MAX) {
                    index = static_cast<uint32_t>(keys.size());
                    keys.push_back(key);
                    // If position 5 first comes with normal 0 and coordinate 0, firstUse_[5] gets
                    // the new index, say 0. When it returns with coordinate 3, the keys differ and
                    // the pair goes into more[5] with index 1; later corners of either kind find
                    // their index again.
                    if (first == UINT32_MAX) {
                        first = index;
                        touched_.push_back(p);
                    } else {
                        more[p].push_back({key, index});
                    }
                    const Point3f wp = mesh_->verts[p];
                    positions_.push_back(identity ? wp : inv.XformPt(wp));
                    Point3f wn = hasNormals && ni < mesh_->numNormals ? mesh_->normals[ni] : Point3f();
                    // A missing or zero normal gives way to that of the face in hand.
                    if (!(wn != Point3f())) wn = FaceNormal(f);
                    // Covectors go back by the transpose: n = n' x W^T.
                    const Matrix3& w = n.world;
                    // With a world scale of (2, 1, 1), the world normal (1, 1, 0) becomes (2, 1,
                    // 0) before it is made unit length: the plane x + y = c in world space is 2x +
                    // y = c in the node's space.
                    const Point3f ln = identity
                                           ? wn
                                           : Point3f(wn.x * w.m[0][0] + wn.y * w.m[0][1] + wn.z * w.m[0][2],
                                                     wn.x * w.m[1][0] + wn.y * w.m[1][1] + wn.z * w.m[1][2],
                                                     wn.x * w.m[2][0] + wn.y * w.m[2][1] + wn.z * w.m[2][2]);
                    normals_.push_back(Unit(ln, Point3f(0.0f, 0.0f, 1.0f)));
                    if (uv != nullptr) {
                        // glTF counts v from the top of the image, so v is flipped: 0.25 becomes
                        // 0.75. Non-finite values become 0, as glTF accessors may not hold them.
                        const Point2f t = ti < uv->numTVerts ? uv->tVerts[ti] : Point2f(0.0f, 0.0f);
                        uvs_.push_back(
                            Point2f(std::isfinite(t.x) ? t.x : 0.0f, std::isfinite(t.y) ? 1.0f - t.y : 0.0f));
                    }
                }
                out[c] = index;
            }
            // Going back through a mirroring matrix reverses the winding. Swapping two corners
            // restores it in the node's space, where glTF expects it; readers allow for the
            // negative determinant themselves.
            if (mirrored) std::swap(out[1], out[2]);
            indices_.insert(indices_.end(), out, out + 3);
        }
        // Resets only the entries this primitive used, so the table is ready for the next one
        // without a pass over all vertices of the mesh.
        for (uint32_t p : touched_) firstUse_[p] = UINT32_MAX;

        const size_t count = positions_.size();
        json prim = {{"mode", 4}};
        // Needs at least one face; WriteNode passes only groups that hold one. glTF requires these
        // bounds on the position accessor.
        Point3f lo = positions_[0], hi = positions_[0];
        for (const Point3f& p : positions_) {
            lo = Point3f(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
            hi = Point3f(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        }
        const size_t pos =
            AddAccessor(AddView(positions_.data(), count * 12, kArrayBuffer), kFloat, count, "VEC3");
        doc_["accessors"][pos]["min"] = {lo.x, lo.y, lo.z};
        doc_["accessors"][pos]["max"] = {hi.x, hi.y, hi.z};
        prim["attributes"]["POSITION"] = pos;
        prim["attributes"]["NORMAL"] =
            AddAccessor(AddView(normals_.data(), count * 12, kArrayBuffer), kFloat, count, "VEC3");
        if (uv != nullptr)
            prim["attributes"]["TEXCOORD_0"] =
                AddAccessor(AddView(uvs_.data(), count * 8, kArrayBuffer), kFloat, count, "VEC2");
        // 65535 vertices have 65534 as their highest index, which fits 16 bits and avoids 65535, a
        // value glTF bars from index lists. One vertex more switches to 32 bits.
        if (count <= 65535) {
            std::vector<uint16_t> small(indices_.begin(), indices_.end());
            prim["indices"] = AddAccessor(AddView(small.data(), small.size() * 2, kElementArrayBuffer),
                                          kUShort, small.size(), "SCALAR");
        } else {
            prim["indices"] = AddAccessor(AddView(indices_.data(), indices_.size() * 4, kElementArrayBuffer),
                                          kUInt, indices_.size(), "SCALAR");
        }
        const int material = layer >= 0 ? layerMaterial_[static_cast<size_t>(layer)] : plainMaterial_;
        if (material >= 0) prim["material"] = material;
        return prim;
    }

    // Must be called in rising order of index: children and roots_ name nodes by their place in
    // nodes_, which has to equal their place in the JSON array.
    void WriteNode(size_t index) {
        const OutNode& n = nodes_[index];
        json node = n.trs;
        if (n.src != nullptr && !n.src->name.IsEmpty()) node["name"] = n.src->name.CStr();
        if (!n.children.empty()) node["children"] = n.children;
        if (n.faceCount > 0) {
            // Faces by the layer they end with, in layer order, the plain ones first.
            std::map<int32_t, std::vector<uint32_t>> groups;
            for (uint32_t i = 0; i < n.faceCount; ++i) {
                const uint32_t f = FaceAt(n, i);
                groups[faceLayer_[f]].push_back(f);
            }
            json mesh = {{"primitives", json::array()}};
            if (node.contains("name")) mesh["name"] = node["name"];
            for (const auto& [layer, faces] : groups)
                mesh["primitives"].push_back(WritePrimitive(n, faces, layer));
            doc_["meshes"].push_back(mesh);
            node["mesh"] = doc_["meshes"].size() - 1;
        }
        doc_["nodes"].push_back(node);
    }

    // Sizes past INT32_MAX are refused before the file is opened, so the cast to 32 bits below
    // cannot cut the count short.
    static void WriteAll(const String& path, const void* data, size_t bytes) {
        if (bytes > static_cast<size_t>(INT32_MAX)) throw FException(FException::kDiskFull);
        AtomicFile out(path);
        if (bytes > 0) out.Stream().WriteBlock(data, static_cast<uint32_t>(bytes));
        out.Commit();
    }

    void Finish(const std::string& file) {
        doc_["scene"] = 0;
        doc_["scenes"] = json::array({{{"nodes", roots_}}});
        while (bin_.size() % 4 != 0) bin_.push_back(0);
        if (!bin_.empty()) {
            // Without a uri, the buffer stands for the binary chunk of the same file. Its length
            // includes the padding just added.
            json buffer = {{"byteLength", bin_.size()}};
            if (text_) buffer["uri"] = PercentEncode(stem_ + ".bin");
            doc_["buffers"] = json::array({buffer});
        }
        const std::string folder = std::filesystem::path(file).parent_path().string();
        const auto beside = [&](const std::string& name) {
            return String((folder.empty() ? name : folder + "/" + name).c_str());
        };
        // Names that are not valid UTF-8 get replacement characters; by default dump would throw
        // on them.
        std::string text = doc_.dump(-1, ' ', false, json::error_handler_t::replace);
        if (text_) {
            // The buffer and the images first: the .gltf never names a file
            // that is not there yet.
            if (!bin_.empty()) WriteAll(beside(stem_ + ".bin"), bin_.data(), bin_.size());
            for (const auto& [name, bytes] : sideFiles_) WriteAll(beside(name), bytes.data(), bytes.size());
            WriteAll(info_.fileName, text.data(), text.size());
            return;
        }
        while (text.size() % 4 != 0) text.push_back(' ');
        // 12 bytes of file header and 8 of chunk header for each chunk. A padded text of 100 bytes
        // and a buffer of 200 give 12 + 8 + 100 + 8 + 200 = 328. Padding has to come first, as the
        // lengths written must be final.
        const uint64_t total = 12 + 8 + text.size() + (bin_.empty() ? 0 : 8 + bin_.size());
        if (total > static_cast<uint64_t>(INT32_MAX)) throw FException(FException::kDiskFull);
        // Header, JSON chunk and binary chunk straight from where they are.
        std::vector<unsigned char> head;
        // Lowest byte first, as the format demands on every machine: 328, or 0x148, becomes 48 01
        // 00 00.
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) head.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        u32(0x46546C67);
        u32(2);
        u32(static_cast<uint32_t>(total));
        u32(static_cast<uint32_t>(text.size()));
        u32(0x4E4F534A);
        AtomicFile out(info_.fileName);
        out.Stream().WriteBlock(head.data(), static_cast<uint32_t>(head.size()));
        out.Stream().WriteBlock(text.data(), static_cast<uint32_t>(text.size()));
        if (!bin_.empty()) {
            // head is reused for the length and type of the second chunk, which is left out
            // altogether when there is no binary data.
            head.clear();
            u32(static_cast<uint32_t>(bin_.size()));
            u32(0x004E4942);
            out.Stream().WriteBlock(head.data(), static_cast<uint32_t>(head.size()));
            out.Stream().WriteBlock(bin_.data(), static_cast<uint32_t>(bin_.size()));
        }
        out.Commit();
    }

  public:
    void SetStem(const std::string& file) { stem_ = std::filesystem::path(file).stem().string(); }

  private:
    // Held by reference, so the caller's info must outlive the exporter.
    const ModelExportInfo& info_;
    const TriMesh* mesh_ = nullptr;
    bool text_ = false;
    std::string stem_;
    // For each face, the last layer that covers it, or -1.
    std::vector<int32_t> faceLayer_;
    std::vector<OutNode> nodes_;
    std::vector<int> roots_;
    std::vector<int> layerMaterial_;
    int plainMaterial_ = -1;
    // Texture path to image index, with -1 for an image that was left out.
    std::map<std::string, int> images_;
    // Names and contents of image files for text output, held in memory until Finish writes them.
    std::vector<std::pair<std::string, std::vector<unsigned char>>> sideFiles_;
    std::vector<std::string> leftOut_;
    json doc_ = json::object();
    std::vector<unsigned char> bin_;
    // Scratch lists of WritePrimitive, kept as members so their storage is reused from one
    // primitive to the next.
    std::vector<Point3f> positions_, normals_;
    std::vector<Point2f> uvs_;
    // Between primitives every entry of firstUse_ is UINT32_MAX; touched_ lists the entries to
    // reset.
    std::vector<uint32_t> indices_, firstUse_, touched_;
};

}  // namespace

// Turns running out of memory into an FException, the type the exporter throws for its own
// failures, so callers need no separate handler for it.
void ExportGltf(const ModelExportInfo& info) {
    try {
        Exporter exporter(info);
        exporter.SetStem(info.fileName.CStr());
        exporter.Run();
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
}

}  // namespace gltfplug
