/*
 * Converts a model to a lib3ds database, serialises that in memory and writes the bytes out
 * through an AtomicFile. The hierarchy is flattened into nodes_, each face gets one material
 * entry, vertices are split by texture coordinate into meshes_, names are made unique, and then
 * materials, meshes and nodes are filled in. An index into nodes_ ties the steps together: meshes_
 * runs parallel to it, parents refer to it and it becomes the written node identifier, so the list
 * must keep its order once collected. In the same way entry l + 1 of materialNames_ belongs to
 * layer l.
 */
#include "plugins/3ds/Export3ds.h"

#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <unordered_map>

#include "kernel/AtomicFile.h"
#include "kernel/FStream.h"
#include "kernel/HierObject.h"
#include "kernel/TriMesh.h"
#include "kernel/UVMesh.h"
#include "plugin/HostServices.h"
#include "plugins/3ds/Database3ds.h"
#include "plugins/3ds/Strings3ds.h"

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr uint32_t kMaxCount = 65535;  // vertices and faces of one mesh object
// Limits in bytes for the generated names, below the 63 that CopyName can store.
constexpr size_t kMaterialNameLen = 16;
constexpr size_t kNodeNameLen = 10;
// Written as parent_id of a top node, so no node may have this index; SizesFit therefore allows
// 65535 nodes, numbered 0 to 65534.
constexpr uint16_t kNoParent = 65535;
const char* const kDummyName = "$$$DUMMY";

// Length of the longest prefix of s[0, n) that ends on a UTF-8 character
// boundary.
size_t Utf8Boundary(const std::string& s, size_t n) {
    if (n >= s.size()) {
        return s.size();
    }
    // s[n] is the first byte cut off. If it is a continuation byte the cut lies inside a
    // character, so n moves back to that character's first byte: "a" plus a two-byte letter, cut
    // at 2, gives n = 1 and leaves "a".
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        --n;
    }
    return n;
}

std::string CutBytes(const std::string& s, size_t maxLen) {
    return s.substr(0, Utf8Boundary(s, maxLen));
}

// The first maxChars characters of s.
std::string CutChars(const std::string& s, size_t maxChars) {
    size_t at = 0;
    for (size_t chars = 0; at < s.size() && chars < maxChars; ++chars) {
        // Steps over one leading byte and its continuation bytes, so a multi-byte letter counts
        // once, unlike in CutBytes.
        ++at;
        while (at < s.size() && (static_cast<unsigned char>(s[at]) & 0xC0) == 0x80) {
            ++at;
        }
    }
    return s.substr(0, at);
}

std::string AsciiLower(const std::string& s) {
    std::string r = s;
    for (char& c : r) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return r;
}

bool IsAscii(const std::string& s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// Names given so far, compared case-insensitively in the user's locale.
// ASCII names are found through their lower-case form; others are compared
// with every name.
class NameTable {
  public:
    // The lower-case bucket just narrows the candidates; CompareLocale makes the decision. An
    // ASCII name is also compared with the non-ASCII names, because a locale comparison may treat
    // the two kinds as equal.
    bool Contains(const std::string& name) const {
        const String s(name.c_str());
        if (IsAscii(name)) {
            const auto it = buckets_.find(AsciiLower(name));
            if (it != buckets_.end()) {
                for (size_t i : it->second) {
                    if (s.CompareLocale(names_[i].c_str(), 0) == 0) {
                        return true;
                    }
                }
            }
            for (size_t i : nonAscii_) {
                if (s.CompareLocale(names_[i].c_str(), 0) == 0) {
                    return true;
                }
            }
            return false;
        }
        for (const std::string& other : names_) {
            if (s.CompareLocale(other.c_str(), 0) == 0) {
                return true;
            }
        }
        return false;
    }

    // Stores positions in names_, which stay valid because that list only grows. MakeUnique does
    // not call this, so a caller that wants its result reserved has to add it.
    void Add(const std::string& name) {
        names_.push_back(name);
        if (IsAscii(name)) {
            buckets_[AsciiLower(name)].push_back(names_.size() - 1);
        } else {
            nonAscii_.push_back(names_.size() - 1);
        }
    }

    // The wanted name cut to maxLen, or, when taken, the first free name of
    // its counter sequence. Names are never removed, so a counter found taken
    // stays taken: the search for the same name resumes where it last ended,
    // which keeps many nodes of one default name linear.
    std::string MakeUnique(const std::string& wanted, size_t maxLen) {
        const std::string base = CutBytes(wanted, maxLen);
        if (!Contains(base)) {
            return base;
        }
        // The limit is part of the key because the same base name takes a different sequence under
        // another limit.
        const std::string key = std::to_string(maxLen) + ':' + base;
        unsigned counter = 1;
        std::string name;
        if (const auto it = resume_.find(key); it != resume_.end()) {
            counter = it->second.counter;
            name = it->second.name;
        } else {
            name = base;
            // Makes room for two digits that WithCounter then overwrites: with a limit of 10,
            // "Box" becomes "Box00" and then "Box01". "Cylinders" has 9 bytes and no room, so it
            // loses its end instead: "Cylinde01".
            if (name.size() + 2 <= maxLen) {
                name += "00";
            }
            name = WithCounter(name, counter);
        }
        // Each try starts from the previous one, so the new digits replace the old and the length
        // does not grow. Going from 99 to 100 costs a letter: "Box99" becomes "Bo100".
        while (Contains(name)) {
            name = WithCounter(name, ++counter);
        }
        // The name kept here is still free. The next search for this base tests it again, so it is
        // not skipped if the caller never added it.
        resume_[key] = Resume{counter, name};
        return name;
    }

  private:
    // The counter, two digits at least, over the last characters of name.
    static std::string WithCounter(const std::string& name, unsigned counter) {
        std::string digits = std::to_string(counter);
        if (digits.size() < 2) {
            digits.insert(0, "0");
        }
        // When the name is no longer than the digits nothing of it is kept. The cut may also fall
        // back to a character boundary, which makes the result shorter than the name.
        const size_t keep = name.size() > digits.size() ? name.size() - digits.size() : 0;
        return name.substr(0, Utf8Boundary(name, keep)) + digits;
    }

    struct Resume {
        unsigned counter;
        std::string name;
    };

    std::vector<std::string> names_;
    // Keyed by the length limit and the cut name, as MakeUnique builds it.
    std::unordered_map<std::string, Resume> resume_;
    // Positions in names_ by lower-case form, for ASCII names; nonAscii_ holds the positions of
    // the others.
    std::unordered_map<std::string, std::vector<size_t>> buckets_;
    std::vector<size_t> nonAscii_;
};

// One node of the exported hierarchy, depth first.
struct OutNode {
    const HierObjNode* src = nullptr;  // null for a plain TriObject
    int32_t parent = -1;               // index in the list, -1 at the top
    // The parent's world matrix times the node's own; it stays the identity for an entry without a
    // src.
    Matrix3 world = Matrix3::kIdentityMtx;
    // A run in the mesh's face list, already cut to its length. With loose filled, faceCount is
    // the size of that list and firstFace is not used.
    uint32_t firstFace = 0, faceCount = 0;
    std::vector<uint32_t> loose;  // the faces of the extra node, when not a run
    Point3f pos, scale{1.0f, 1.0f, 1.0f}, pivot;
    Rotation rot;
    std::string name;  // unique
};

// A written vertex: a model vertex with one (u, v) pair.
struct OutVert {
    uint32_t vert;
    Point2f uv;
};

// The mesh object of one node: its vertices after the (u, v) split and its
// faces in local indices.
struct OutMesh {
    std::vector<OutVert> verts;
    std::vector<TriFace> faces;
};

// True for a root that carries nothing the export would lose. CollectNodes then drops it and makes
// its children top nodes; a name, a face or any transform keeps it as a node.
bool IsPlainRoot(const HierObjNode& n) {
    return n.name.IsEmpty() && n.faceCount == 0 && n.pos == Point3f() && n.rot == Rotation() &&
           n.scale == Point3f(1.0f, 1.0f, 1.0f) && n.pivot == Point3f();
}

// Holds the state of one export. Run appends to nodes_ and materialNames_ without clearing them,
// so an instance serves a single call, and info is kept by reference and has to outlive it.
class Exporter {
  public:
    explicit Exporter(const ModelExportInfo& info) : info_(info) {}

    void Run() {
        if (!info_.model) {
            throw FException(FException::kBadParam);
        }
        mesh_ = info_.model->GetRenderMesh();
        if (!mesh_) {
            throw FException(FException::kBadParam);
        }
        CollectNodes();
        // Has to come before SizesFit, whose vertex split looks up texture coordinates through
        // faceMaterial_.
        AssignFaceMaterials();
        // Besides checking the limits this fills meshes_, which WriteMeshes relies on. It comes
        // before the question about overlapping layers, so the user is not asked about an export
        // that cannot be done.
        if (!SizesFit()) {
            Tell(kStr3dsTooLarge, kDlgOK | kDlgIconStop);
            return;
        }
        if (Overlaps() && Tell(kStr3dsBlended, kDlgOKCancel | kDlgIconQuestion) != kDlgResultOK) {
            return;
        }
        NameMaterials();
        NameNodes();
        Database3ds db(lib3ds_file_new());
        if (!db) {
            throw std::bad_alloc();
        }
        WriteMaterials(db.get());
        WriteMeshes(db.get());
        WriteNodes(db.get());
        std::vector<uint8_t> bytes;
        if (!WriteDatabase(db.get(), bytes)) {
            throw FException(FException::kUnknownError);
        }
        // The bytes now hold the whole result, so the database is freed before the file is
        // written.
        db.reset();
        if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
            throw FException(FException::kUnknownError);
        }
        // The output is opened once the complete image exists, so a failure in any earlier step
        // does not reach it. If WriteBlock throws, Commit is not called.
        AtomicFile out(info_.fileName);
        out.Stream().WriteBlock(bytes.data(), static_cast<uint32_t>(bytes.size()));
        out.Commit();
    }

  private:
    uint16_t Tell(uint16_t text, uint16_t flags) const {
        return ShowDialogBox(String(Text3ds(text)), String(Text3ds(kStr3dsExportCaption)), flags);
    }

    // The hierarchy depth first, parents before children, with world
    // matrices; a plain TriObject is one node over all faces.
    void CollectNodes() {
        const HierObjNode* root = nullptr;
        if (info_.model->IsSubClassOf(kHierObjectClassID)) {
            root = static_cast<HierObject*>(info_.model)->root;
        }
        // A hierarchy object without a root is treated like a plain mesh.
        if (!root) {
            OutNode n;
            n.faceCount = mesh_->numFaces;
            nodes_.push_back(n);
            return;
        }
        struct Pending {
            const HierObjNode* node;
            int32_t parent;
        };
        // An explicit stack, so a deep hierarchy does not use up the call stack. A parent is
        // appended to nodes_ before its children are pushed, which is why they can refer to it by
        // index.
        std::vector<Pending> stack;
        auto pushChildren = [&](const HierObjNode* n, int32_t parent) {
            // Pushed last to first, because the stack returns them reversed: for children A and B,
            // A is popped first and its whole subtree is listed before B.
            for (uint32_t i = n->NumChildren(); i-- > 0;) {
                stack.push_back(Pending{n->GetChild(i), parent});
            }
        };
        if (IsPlainRoot(*root)) {
            pushChildren(root, -1);
        } else {
            stack.push_back(Pending{root, -1});
        }
        while (!stack.empty()) {
            const Pending p = stack.back();
            stack.pop_back();
            OutNode n;
            n.src = p.node;
            n.parent = p.parent;
            const Matrix3 own = p.node->GetXform(0);
            // The parent's entry is already complete here, since a node is popped after its parent
            // was appended.
            n.world = p.parent >= 0 ? nodes_[p.parent].world * own : own;
            // A run past the mesh is cut to what the mesh holds.
            n.firstFace = std::min(p.node->firstFace, mesh_->numFaces);
            // firstFace is cut first, so the subtraction cannot wrap. In a mesh of 100 faces a run
            // of 20 from 90 becomes 10 faces, and a run from 120 becomes firstFace 100 with none.
            n.faceCount = std::min(p.node->faceCount, mesh_->numFaces - n.firstFace);
            n.pos = p.node->pos;
            n.rot = p.node->rot;
            n.scale = p.node->scale;
            n.pivot = p.node->pivot;
            nodes_.push_back(n);
            pushChildren(p.node, static_cast<int32_t>(nodes_.size() - 1));
        }
        // Faces no node owns go out as one more top node, so none is lost.
        std::vector<uint8_t> owned(mesh_->numFaces, 0);
        // Marks faces without counting them: a face inside the runs of two nodes is written with
        // both.
        for (const OutNode& n : nodes_) {
            std::fill_n(owned.begin() + n.firstFace, n.faceCount, uint8_t{1});
        }
        // Has no src, no parent and an identity matrix. It is also the sole node when a plain root
        // without children is dropped and the mesh has faces.
        OutNode extra;
        for (uint32_t f = 0; f < mesh_->numFaces; ++f) {
            if (!owned[f]) {
                extra.loose.push_back(f);
            }
        }
        if (!extra.loose.empty()) {
            extra.faceCount = static_cast<uint32_t>(extra.loose.size());
            nodes_.push_back(std::move(extra));
        }
    }

    // Gives the mesh's number for the i-th face of a node, whether the node is a run or a loose
    // list.
    static uint32_t FaceAt(const OutNode& n, uint32_t i) {
        return n.loose.empty() ? n.firstFace + i : n.loose[i];
    }

    // AssignFaceMaterials and NameMaterials must both decide by this test. Otherwise a face could
    // refer to an entry whose name is empty and for which WriteMaterials creates no material.
    bool Textured(uint32_t layer) const { return !info_.layers[layer].texFile.IsEmpty(); }

    // Per face, the material-table entry of the last textured layer that
    // affects it (0: the base material).
    void AssignFaceMaterials() {
        faceMaterial_.assign(mesh_->numFaces, 0);
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            if (!Textured(l)) {
                continue;
            }
            const BitArray& set = info_.layers[l].faces;
            // The layer's bit set and the mesh may differ in size, so only the faces both have are
            // visited.
            const uint32_t n = std::min(set.GetSize(), mesh_->numFaces);
            for (uint32_t f = 0; f < n; ++f) {
                if (set[f]) {
                    // Later layers overwrite earlier ones: a face in textured layers 0 and 2 ends
                    // up with entry 3. A 3DS face carries one material, which is why Run asks
                    // first when layers overlap.
                    faceMaterial_[f] = l + 1;
                }
            }
        }
    }

    // Takes the corner's coordinates from the layer that gave the face its material. The base
    // material, a layer without UVs, a face past the UV faces and an index past the UV vertices
    // all yield (0, 0), so each corner has a pair to split by.
    Point2f FaceUV(uint32_t face, int corner) const {
        const uint32_t entry = faceMaterial_[face];
        if (entry == 0) {
            return Point2f(0.0f, 0.0f);
        }
        const UVMesh* uv = info_.layers[entry - 1].uv;
        if (!uv || face >= uv->numTFaces || !uv->tFaces) {
            return Point2f(0.0f, 0.0f);
        }
        const uint32_t t = uv->tFaces[face].v[corner];
        return t < uv->numTVerts && uv->tVerts ? uv->tVerts[t] : Point2f(0.0f, 0.0f);
    }

    // Splits the node's vertices by the (u, v) pairs their corners take, in
    // order of first use.
    OutMesh SplitMesh(const OutNode& n) const {
        struct Key {
            uint32_t vert, u, v;
            bool operator==(const Key& o) const { return vert == o.vert && u == o.u && v == o.v; }
        };
        struct KeyHash {
            size_t operator()(const Key& k) const {
                return (static_cast<size_t>(k.vert) * 0x9E3779B97F4A7C15ull) ^
                       (static_cast<size_t>(k.u) << 21) ^ (static_cast<size_t>(k.v) * 0xC2B2AE3D27D4EB4Full);
            }
        };
        OutMesh out;
        out.faces.resize(n.faceCount);
        std::unordered_map<Key, uint32_t, KeyHash> index;
        index.reserve(static_cast<size_t>(n.faceCount) * 2);
        for (uint32_t i = 0; i < n.faceCount; ++i) {
            const uint32_t f = FaceAt(n, i);
            for (int c = 0; c < 3; ++c) {
                const uint32_t vert = mesh_->faces[f].v[c];
                const Point2f uv = FaceUV(f, c);
                Key key{vert, 0, 0};
                // The bit patterns are compared, not the values, so hashing and equality agree for
                // any float, NaN included. The price is that 0.0 and -0.0 count as different and
                // give two points.
                std::memcpy(&key.u, &uv.x, 4);
                std::memcpy(&key.v, &uv.y, 4);
                // The current size is the index the new vertex will get from the push_back below.
                // For a known key emplace changes nothing and it->second is the index given
                // earlier.
                const auto [it, fresh] = index.emplace(key, static_cast<uint32_t>(out.verts.size()));
                if (fresh) {
                    out.verts.push_back(OutVert{vert, uv});
                }
                out.faces[i].v[c] = it->second;
            }
        }
        return out;
    }

    // 16-bit vertex and face indices, per node, also after the (u, v) split;
    // 16-bit keyframer node identifiers, 65535 meaning "no parent".
    bool SizesFit() {
        if (nodes_.size() > kNoParent) {
            return false;
        }
        const bool plain = nodes_.size() == 1 && !nodes_[0].src;
        if (plain && (mesh_->numFaces > kMaxCount || mesh_->numVerts > kMaxCount)) {
            return false;
        }
        for (const OutNode& n : nodes_) {
            if (n.faceCount == 0) {
                continue;
            }
            if (n.faceCount > kMaxCount || (n.src && n.src->vertCount > kMaxCount)) {
                return false;
            }
        }
        // Nodes without faces keep an empty mesh, so that meshes_[i] goes with nodes_[i].
        meshes_.resize(nodes_.size());
        for (size_t i = 0; i < nodes_.size(); ++i) {
            if (nodes_[i].faceCount > 0) {
                meshes_[i] = SplitMesh(nodes_[i]);
                // The split can exceed a limit the source kept: 30000 vertices with three pairs
                // each give 90000 points.
                if (meshes_[i].verts.size() > kMaxCount) {
                    return false;
                }
            }
        }
        return true;
    }

    // Whether some face belongs to two of the layers.
    bool Overlaps() const {
        if (info_.numLayers < 2) {
            return false;
        }
        BitArray seen(mesh_->numFaces);
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            // A copy, because it is resized to match seen before the two are combined. For layers
            // with faces {1, 2}, {3} and {2}, seen is {1, 2, 3} when the third arrives, so it
            // overlaps. Untextured layers count here too, although they get no material.
            BitArray set = info_.layers[l].faces;
            set.SetSize(mesh_->numFaces, 1);
            if ((seen & set).NumberSet() > 0) {
                return true;
            }
            seen |= set;
        }
        return false;
    }

    void NameMaterials() {
        materialNames_.push_back(Text3ds(kStr3dsBaseMaterial));
        NameTable table;
        table.Add(materialNames_[0]);
        for (uint32_t l = 0; l < info_.numLayers; ++l) {
            if (!Textured(l)) {
                // An empty placeholder, so that entry l + 1 still belongs to layer l;
                // WriteMaterials skips it.
                materialNames_.emplace_back();
                continue;
            }
            const String& layer = info_.layers[l].name;
            const std::string wanted = layer.IsEmpty() ? Text3ds(kStr3dsMaterial) : layer.CStr();
            materialNames_.push_back(table.MakeUnique(wanted, kMaterialNameLen));
            table.Add(materialNames_.back());
        }
    }

    // Mesh nodes and dummies share one table, so a name is unique across the whole hierarchy. An
    // empty name is replaced by a default that depends on whether the node has faces.
    void NameNodes() {
        NameTable table;
        for (OutNode& n : nodes_) {
            std::string wanted = n.src ? n.src->name.CStr() : "";
            if (wanted.empty()) {
                wanted = Text3ds(n.faceCount > 0 ? kStr3dsMesh : kStr3dsDummy);
            }
            n.name = table.MakeUnique(wanted, kNodeNameLen);
            table.Add(n.name);
        }
    }

    // The destination needs 64 bytes, the size of lib3ds's name fields: up to 63 for the name and
    // one for the terminator, which the extra byte in the copy brings along.
    static void CopyName(char* dst, const std::string& src) {
        const std::string cut = CutBytes(src, 63);
        std::memcpy(dst, cut.c_str(), cut.size() + 1);
    }

    void WriteMaterials(Lib3dsFile* db) const {
        // Points at the link to fill next, so appending needs no walk and keeps the table's order.
        Lib3dsMaterial** tail = &db->materials;
        const float* c = info_.modelColor;
        for (size_t entry = 0; entry < materialNames_.size(); ++entry) {
            if (materialNames_[entry].empty()) {
                continue;
            }
            Lib3dsMaterial* mat = lib3ds_material_new();
            if (!mat) {
                throw std::bad_alloc();
            }
            *tail = mat;  // the database owns it from here
            tail = &mat->next;
            CopyName(mat->name, materialNames_[entry]);
            for (int i = 0; i < 3; ++i) {
                mat->ambient[i] = mat->diffuse[i] = c[i];
            }
            mat->ambient[3] = mat->diffuse[3] = 1.0f;
            mat->shininess = 0.25f;
            mat->shin_strength = 0.05f;
            if (entry == 0) {
                continue;
            }
            const ModelExportLayer& layer = info_.layers[entry - 1];
            CopyName(mat->texture1_map.name, MapName3ds(layer.texFile.CStr()));
            mat->texture1_map.percent = layer.opacity;
            mat->texture1_map.flags = 2;
            // The flag stays off when the alpha file compares equal to the texture file, so the
            // texture's own alpha applies. An empty alpha file differs from the texture file and
            // sets it.
            if (String(layer.alphaFile).Compare(layer.texFile, 1) != 0) {
                mat->texture1_map.flags |= LIB3DS_IGNORE_ALPHA;
            }
            if (!layer.alphaFile.IsEmpty()) {
                CopyName(mat->opacity_map.name, MapName3ds(layer.alphaFile.CStr()));
                mat->opacity_map.percent = 1.0f;
                mat->opacity_map.flags = 2 | LIB3DS_IGNORE_ALPHA;
            }
        }
    }

    static void SetMatrix(Lib3dsMatrix out, const Matrix3& m) {
        // Supplies the fourth column, 0, 0, 0, 1, which the loop leaves alone.
        lib3ds_matrix_identity(out);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 3; ++c) {
                out[r][c] = m.m[r][c];
            }
        }
    }

    void WriteMeshes(Lib3dsFile* db) const {
        // Linked by hand in node order, since lib3ds's own insert function sorts meshes by name.
        // Each mesh is linked before its lists are allocated, so a throw there leaves it to be
        // freed with the database.
        Lib3dsMesh** tail = &db->meshes;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const OutNode& n = nodes_[i];
            if (n.faceCount == 0) {
                continue;
            }
            const OutMesh& om = meshes_[i];
            // Has to equal the name WriteNodes gives the node, because 3DS ties a node to its mesh
            // by name.
            Lib3dsMesh* m = lib3ds_mesh_new(CutBytes(n.name, 63).c_str());
            if (!m) {
                throw std::bad_alloc();
            }
            *tail = m;
            tail = &m->next;
            const uint32_t nv = static_cast<uint32_t>(om.verts.size());
            if (!lib3ds_mesh_new_point_list(m, nv) || !lib3ds_mesh_new_texel_list(m, nv) ||
                !lib3ds_mesh_new_face_list(m, n.faceCount)) {
                throw std::bad_alloc();
            }
            SetMatrix(m->matrix, n.world);
            // A pivot moves the vertices by the pivot in the node's own frame.
            Matrix3 place = Matrix3::kIdentityMtx;
            // Vertices are in world coordinates, so they go into the node's frame, shift and come
            // back. With a world matrix that moves by (10, 0, 0) and a pivot of (1, 0, 0), the
            // point (12, 0, 0) becomes (2, 0, 0), (3, 0, 0) and finally (13, 0, 0).
            if (n.pivot != Point3f()) {
                place = n.world * TransMatrix(n.pivot) * n.world.Inverse();
            }
            // lib3ds mirrors the points of a mesh whose matrix has a negative
            // determinant as it writes them (p -> M S M^-1 p, an involution);
            // mirroring them first makes the file hold the points as given.
            if (lib3ds_matrix_det(m->matrix) < 0.0f) {
                // The mirror stands leftmost so that it acts after the pivot shift and lib3ds's
                // own mirror cancels it directly. If the world matrix is a flip in x, (3, 0, 0) is
                // stored as (-3, 0, 0) and reaches the file as (3, 0, 0).
                place = n.world * ScaleMatrix(Point3f(-1.0f, 1.0f, 1.0f)) * n.world.Inverse() * place;
            }
            for (uint32_t v = 0; v < nv; ++v) {
                const Point3f p = place.XformPt(mesh_->verts[om.verts[v].vert]);
                m->pointL[v].pos[0] = p.x;
                m->pointL[v].pos[1] = p.y;
                m->pointL[v].pos[2] = p.z;
                m->texelL[v][0] = om.verts[v].uv.x;
                m->texelL[v][1] = om.verts[v].uv.y;
            }
            for (uint32_t f = 0; f < n.faceCount; ++f) {
                Lib3dsFace& face = m->faceL[f];
                const uint32_t src = FaceAt(n, f);
                for (int c = 0; c < 3; ++c) {
                    // The cast loses nothing: SizesFit allows at most 65535 points, so the highest
                    // index is 65534.
                    face.points[c] = static_cast<Lib3dsWord>(om.faces[f].v[c]);
                }
                face.flags = 7;
                // Without smoothing groups, or with group 0, a face gets mask 1, the same as group
                // 1. Group 3 gives 1 << 2 = 4, and group 33 shifts by 32 & 31 = 0, so it shares
                // mask 1 as well.
                const uint8_t group = mesh_->smoothGroups ? mesh_->smoothGroups[src] : 0;
                // 3DS masks have 32 groups; higher groups wrap around.
                face.smoothing = group != 0 ? 1u << ((group - 1u) & 31u) : 1u;
                CopyName(face.material, materialNames_[faceMaterial_[src]]);
            }
        }
    }

    // Builds the tree in one pass, which works because nodes_ lists parents before children: made
    // and childTail are already set for n.parent. childTail holds the link for the next child, at
    // first the parent's childs and then the next of the last child added, so siblings keep their
    // order.
    void WriteNodes(Lib3dsFile* db) const {
        std::vector<Lib3dsNode*> made(nodes_.size(), nullptr);
        std::vector<Lib3dsNode**> childTail(nodes_.size(), nullptr);
        Lib3dsNode** topTail = &db->nodes;
        for (size_t i = 0; i < nodes_.size(); ++i) {
            const OutNode& n = nodes_[i];
            Lib3dsNode* node = lib3ds_node_new_object();
            if (!node) {
                throw std::bad_alloc();
            }
            if (n.parent >= 0) {
                node->parent = made[n.parent];
                *childTail[n.parent] = node;
                childTail[n.parent] = &node->next;
            } else {
                *topTail = node;
                topTail = &node->next;
            }
            made[i] = node;
            childTail[i] = &node->childs;
            // The index serves as the identifier, so parent_id can be taken straight from
            // n.parent.
            node->node_id = static_cast<Lib3dsWord>(i);
            node->parent_id = n.parent >= 0 ? static_cast<Lib3dsWord>(n.parent) : kNoParent;
            Lib3dsObjectData& d = node->data.object;
            // A node with faces carries the name of its mesh. One without faces gets the fixed
            // dummy name, and its own name goes into instance.
            if (n.faceCount > 0) {
                CopyName(node->name, n.name);
            } else {
                CopyName(node->name, kDummyName);
                CopyName(d.instance, n.name);
                // There is no mesh to measure, so the box is a fixed 20 units on each side around
                // the origin.
                for (int a = 0; a < 3; ++a) {
                    d.bbox_min[a] = -10.0f;
                    d.bbox_max[a] = 10.0f;
                }
            }
            // The same pivot that WriteMeshes added to the vertices; the two have to change
            // together.
            d.pivot[0] = n.pivot.x;
            d.pivot[1] = n.pivot.y;
            d.pivot[2] = n.pivot.z;
            AddKeys(d, n);
        }
    }

    // Gives each track a single key with the node's own position, rotation and scale relative to
    // its parent; the world matrix goes into the mesh instead.
    static void AddKeys(Lib3dsObjectData& d, const OutNode& n) {
        Lib3dsLin3Key* pos = lib3ds_lin3_key_new();
        Lib3dsQuatKey* rot = lib3ds_quat_key_new();
        Lib3dsLin3Key* scl = lib3ds_lin3_key_new();
        // Each key that was allocated is handed to its track before the check for failures, so the
        // throw below leaves nothing unowned. The pointers stay usable for setting the values
        // afterwards.
        if (pos) {
            lib3ds_lin3_track_insert(&d.pos_track, pos);
        }
        if (rot) {
            lib3ds_quat_track_insert(&d.rot_track, rot);
        }
        if (scl) {
            lib3ds_lin3_track_insert(&d.scl_track, scl);
        }
        if (!pos || !rot || !scl) {
            throw std::bad_alloc();
        }
        pos->value[0] = n.pos.x;
        pos->value[1] = n.pos.y;
        pos->value[2] = n.pos.z;
        Point3f axis;
        float degrees = 0.0f;
        n.rot.GetAxisAngle(axis, degrees);
        // lib3ds takes radians, and the negated axis turns the rotation the other way round: 90
        // degrees about (0, 0, 1) is stored as 1.5708 about (0, 0, -1).
        rot->angle = static_cast<float>(degrees * kDegToRad);
        rot->axis[0] = -axis.x;
        rot->axis[1] = -axis.y;
        rot->axis[2] = -axis.z;
        scl->value[0] = n.scale.x;
        scl->value[1] = n.scale.y;
        scl->value[2] = n.scale.z;
    }

    const ModelExportInfo& info_;
    const TriMesh* mesh_ = nullptr;
    std::vector<OutNode> nodes_;
    std::vector<OutMesh> meshes_;
    // For each face of the mesh, an index into materialNames_.
    std::vector<uint32_t> faceMaterial_;
    std::vector<std::string> materialNames_;  // entry 0 the base material, then one per layer ("" untextured)
};

}  // namespace

// Turns running out of memory into the host's exception type; other FExceptions pass through
// unchanged. The exporter and its database are already destroyed when the handler runs.
void ExportModel3ds(const ModelExportInfo& info) {
    try {
        Exporter(info).Run();
    } catch (const std::bad_alloc&) {
        throw FException(FException::kOutOfMemory);
    }
}

// Builds a new table from taken on each call, so the caller has to add the result to taken before
// asking for the next name. A free name is still cut to maxLen bytes.
std::string UniqueName3ds(const std::string& name, size_t maxLen, const std::vector<std::string>& taken) {
    NameTable table;
    for (const std::string& t : taken) {
        table.Add(t);
    }
    return table.MakeUnique(name, maxLen);
}

// Returns the last path component unchanged when the file exists, and otherwise shortens it to
// eight characters and a three-character extension: a missing "maps/Weathered.jpeg" gives
// "Weathere.jpe". The last dot separates the extension, and the limits count characters, not
// bytes.
std::string MapName3ds(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        return name;
    }
    const size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) {
        return CutChars(name, 8);
    }
    return CutChars(name.substr(0, dot), 8) + "." + CutChars(name.substr(dot + 1), 3);
}
