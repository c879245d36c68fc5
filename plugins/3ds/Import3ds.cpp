#include "plugins/3ds/Import3ds.h"

#include <lib3ds/material.h>
#include <lib3ds/matrix.h>
#include <lib3ds/mesh.h>
#include <lib3ds/node.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "kernel/AffineDecomp.h"
#include "plugins/3ds/Strings3ds.h"

namespace {

constexpr double kRadToDeg = 57.29577951308232;
constexpr uint16_t kNoParent = 65535;
const char* const kDummyName = "$$$DUMMY";

// Owns a MeshAlloc block until a mesh adopts it.
template <class T>
struct Block {
    T* p = nullptr;
    explicit Block(size_t n) : p(MeshAlloc<T>(n)) {}
    ~Block() { MeshFree(p); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    T* Release() {
        T* r = p;
        p = nullptr;
        return r;
    }
};

// One keyframer node as the conversion needs it.
struct KfNode {
    std::string name;
    std::string instance;
    std::string parentName;      // name of the parent ("name.instance" with an instance), "" at the top
    bool parentMissing = false;  // the file names a parent that does not exist
    bool dummy = false;          // a grouping node without mesh
    Point3f pivot;
    bool hasPos = false, hasRot = false, hasScale = false;
    Point3f pos, scale, axis;
    float angle = 0.0f;
};

// One mesh object of the file.
struct ObjectData {
    Lib3dsMesh* src = nullptr;
    Matrix3 stored;  // the object's matrix as stored
    bool hasUV = false;
    uint32_t uvStart = 0;  // first texture vertex in the merged UV mesh
};

// One entry of the mesh list: a mesh object or an instanced copy of one.
struct MeshEntry {
    std::unique_ptr<TriMesh> mesh;
    uint32_t object = 0;
    bool used = false;  // taken by a keyframer node
    uint32_t firstFace = 0, firstVert = 0, firstNorm = 0;
};

// The temporary build tree, kept flat: node 0 is the root, children by index.
struct BuildNode {
    int32_t index;  // keyframer node, -1 for the root, -2 for an object no node refers to
    int32_t mesh;   // mesh-list entry, -1 for the root and grouping nodes
    uint32_t object;
    std::vector<uint32_t> children;
};

// memcpy that accepts empty (and then null) arrays.
template <class T>
void CopyN(T* dst, const T* src, size_t n) {
    if (n > 0) {
        std::memcpy(dst, src, sizeof(T) * n);
    }
}

std::string MatchName(const std::string& name, const std::string& instance) {
    return instance.empty() ? name : name + "." + instance;
}

Matrix3 StoredMatrix(const Lib3dsMesh* m) {
    return Matrix3(m->matrix[0][0], m->matrix[0][1], m->matrix[0][2], m->matrix[1][0], m->matrix[1][1],
                   m->matrix[1][2], m->matrix[2][0], m->matrix[2][1], m->matrix[2][2], m->matrix[3][0],
                   m->matrix[3][1], m->matrix[3][2]);
}

bool IsIdentityPattern(const Matrix3& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) {
            if (m.m[r][c] != (r == c ? 1.0f : 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

const Lib3dsLin3Track* PositionTrack(Lib3dsNode* n) {
    switch (n->type) {
        case LIB3DS_OBJECT_NODE:
            return &n->data.object.pos_track;
        case LIB3DS_CAMERA_NODE:
            return &n->data.camera.pos_track;
        case LIB3DS_TARGET_NODE:
            return &n->data.target.pos_track;
        case LIB3DS_LIGHT_NODE:
            return &n->data.light.pos_track;
        case LIB3DS_SPOT_NODE:
            return &n->data.spot.pos_track;
        default:
            return nullptr;
    }
}

class KeyframerReader {
  public:
    KeyframerReader(Lib3dsFile* db, const ChunkInventory* order) {
        if (order) {
            for (uint32_t i = 0; i < order->nodeIds.size(); ++i) {
                fileIndex_.emplace(order->nodeIds[i], i);  // the first of an identifier wins
            }
        }
        Collect(db->nodes);
        for (Lib3dsNode* n = db->nodes; n; n = n->next) {
            HoldsObject(n);
        }
        for (Lib3dsNode* n : InFileOrder(db->nodes)) {
            Emit(n, "");
        }
    }
    std::vector<KfNode> nodes;

  private:
    // A sibling list in file order (stable for nodes the inventory does not place).
    std::vector<Lib3dsNode*> InFileOrder(Lib3dsNode* first) const {
        std::vector<Lib3dsNode*> list;
        for (Lib3dsNode* n = first; n; n = n->next) {
            list.push_back(n);
        }
        if (!fileIndex_.empty()) {
            auto key = [this](const Lib3dsNode* n) {
                const auto it = fileIndex_.find(n->node_id);
                return it != fileIndex_.end() ? it->second : UINT32_MAX;
            };
            std::stable_sort(list.begin(), list.end(),
                             [&](const Lib3dsNode* a, const Lib3dsNode* b) { return key(a) < key(b); });
        }
        return list;
    }

    void Collect(Lib3dsNode* first) {
        for (Lib3dsNode* n = first; n; n = n->next) {
            ids_.insert(n->node_id);
            Collect(n->childs);
        }
    }
    // Whether the node is an object node or has one below it. The validator
    // bounds the depth of lib3ds's tree, so recursion is safe here.
    bool HoldsObject(Lib3dsNode* n) {
        bool holds = n->type == LIB3DS_OBJECT_NODE;
        for (Lib3dsNode* c = n->childs; c; c = c->next) {
            holds = HoldsObject(c) || holds;
        }
        if (holds) {
            holders_.insert(n);
        }
        return holds;
    }
    void Emit(Lib3dsNode* n, const std::string& parentName) {
        if (!holders_.count(n)) {
            return;
        }
        KfNode k;
        k.name = n->name;
        k.parentName = parentName;
        k.parentMissing = !n->parent && n->parent_id != kNoParent && !ids_.count(n->parent_id);
        if (n->type == LIB3DS_OBJECT_NODE) {
            const Lib3dsObjectData& d = n->data.object;
            k.instance = d.instance;
            k.dummy = k.name == kDummyName;
            k.pivot = Point3f(d.pivot[0], d.pivot[1], d.pivot[2]);
            if (const Lib3dsQuatKey* r = d.rot_track.keyL) {
                k.hasRot = true;
                k.angle = r->angle;
                k.axis = Point3f(r->axis[0], r->axis[1], r->axis[2]);
            }
            if (const Lib3dsLin3Key* s = d.scl_track.keyL) {
                k.hasScale = true;
                k.scale = Point3f(s->value[0], s->value[1], s->value[2]);
            }
        } else {
            k.dummy = true;
        }
        if (const Lib3dsLin3Track* t = PositionTrack(n); t && t->keyL) {
            k.hasPos = true;
            k.pos = Point3f(t->keyL->value[0], t->keyL->value[1], t->keyL->value[2]);
        }
        const std::string me = MatchName(k.name, k.instance);
        nodes.push_back(std::move(k));
        for (Lib3dsNode* c : InFileOrder(n->childs)) {
            Emit(c, me);
        }
    }

    std::unordered_map<uint16_t, uint32_t> fileIndex_;
    std::unordered_set<uint16_t> ids_;
    std::unordered_set<const Lib3dsNode*> holders_;
};

class Builder {
  public:
    Builder(Lib3dsFile* db, const ChunkInventory* order) : db_(db), order_(order) {}

    Import3dsResult Run(bool wantLayers) {
        ReadObjects();
        BuildTree();
        HangUnusedObjects();
        PlaceMeshes();
        Import3dsResult result;
        Offsets();
        if (wantLayers) {
            result.layers = Layers();
        }
        std::unique_ptr<TriMesh> merged = Merge();
        result.uvs = MergeUVs();
        std::unique_ptr<HierObjNode> root = NodeTree();
        result.object = std::make_unique<HierObject>(merged.get(), root.get());
        merged.release();
        root.release();
        return result;
    }

  private:
    // Step 2: one mesh per mesh object, in the object's own frame.
    void ReadObjects() {
        uint64_t faces = 0;
        uint64_t verts = 0;
        for (Lib3dsMesh* m = db_->meshes; m; m = m->next) {
            faces += m->faces;
            verts += m->points;
            if (faces > kMaxImportFaces || verts > kMaxImportVerts) {
                throw kErr3dsNoMemory;
            }
            objects_.push_back(ObjectData{m, StoredMatrix(m)});
        }
        if (objects_.empty()) {
            throw kErr3dsNoMesh;
        }
        InFileOrder();
        totalFaces_ = faces;
        totalVerts_ = verts;
        for (uint32_t i = 0; i < objects_.size(); ++i) {
            objectByName_.emplace(objects_[i].src->name, i);  // the first of a name wins
            entries_.push_back(MeshEntry{ReadMesh(objects_[i]), i});
        }
    }

    // lib3ds keeps its mesh list sorted by name, equal names in file order; the
    // k-th object of a name is the k-th of that name in the file.
    void InFileOrder() {
        if (!order_ || order_->meshNames.size() != objects_.size()) {
            return;
        }
        std::unordered_map<std::string, std::vector<uint32_t>> positions;
        for (uint32_t i = 0; i < order_->meshNames.size(); ++i) {
            positions[order_->meshNames[i]].push_back(i);
        }
        std::unordered_map<std::string, size_t> taken;
        std::vector<std::pair<uint32_t, ObjectData>> keyed;
        for (const ObjectData& od : objects_) {
            const auto it = positions.find(od.src->name);
            size_t& k = taken[od.src->name];
            if (it == positions.end() || k >= it->second.size()) {
                return;  // the inventory does not describe this database
            }
            keyed.emplace_back(it->second[k++], od);
        }
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i) {
            objects_[i] = keyed[i].second;
        }
    }

    std::unique_ptr<TriMesh> ReadMesh(ObjectData& od) {
        const Lib3dsMesh* m = od.src;
        const uint32_t nv = m->points;
        const uint32_t nf = m->faces;
        // 3DS stores world positions; the mesh is kept in the object's frame.
        // lib3ds mirrors the points of an object whose matrix has a negative
        // determinant (p -> M S M^-1 p with S the x mirror); folding S into
        // the inverse undoes that, so the points are the file's own.
        Matrix3 toLocal = IsIdentityPattern(od.stored) ? Matrix3::kIdentityMtx : od.stored.Inverse();
        if (lib3ds_matrix_det(const_cast<Lib3dsMesh*>(m)->matrix) < 0.0f) {
            toLocal = ScaleMatrix(Point3f(-1.0f, 1.0f, 1.0f)) * toLocal;
        }
        Block<Point3f> verts(nv);
        for (uint32_t i = 0; i < nv; ++i) {
            const float* p = m->pointL[i].pos;
            verts.p[i] = toLocal.XformPt(Point3f(p[0], p[1], p[2]));
        }
        Block<TriFace> faces(nf);
        bool anyGroup = false;
        for (uint32_t f = 0; f < nf; ++f) {
            for (int c = 0; c < 3; ++c) {
                const uint32_t index = m->faceL[f].points[c];
                if (index >= nv) {
                    throw kErr3dsBadIndices;
                }
                faces.p[f].v[c] = index;
            }
            anyGroup = anyGroup || m->faceL[f].smoothing != 0;
        }
        auto mesh = std::make_unique<TriMesh>(nv, verts.Release(), nf, faces.Release());
        mesh->CalcFaceNormals(1);
        if (anyGroup) {
            // Group number: position of the lowest set bit of the mask plus one.
            Block<uint8_t> groups(nf);
            for (uint32_t f = 0; f < nf; ++f) {
                const uint32_t mask = m->faceL[f].smoothing;
                groups.p[f] = mask != 0 ? static_cast<uint8_t>(__builtin_ctz(mask) + 1) : 0;
            }
            if (!mesh->SetSmoothGroups(groups.Release(), 1)) {
                throw kErr3dsNoMemory;
            }
            MeshFree(mesh->faceNormals);
            mesh->faceNormals = nullptr;
            mesh->MeshChanged();
        }
        od.hasUV = m->texels != 0 && m->texels == nv;
        return mesh;
    }

    // Step 3: the keyframer nodes, placed pass after pass under the node
    // their parent name matches.
    void BuildTree() {
        kf_ = KeyframerReader(db_, order_).nodes;
        tree_.push_back(BuildNode{-1, -1, 0, {}});
        matches_[""].push_back(0);
        std::vector<bool> placed(kf_.size(), false);
        size_t remaining = kf_.size();
        bool progress = true;
        while (remaining > 0 && progress) {
            progress = false;
            for (uint32_t t = 0; t < kf_.size(); ++t) {
                if (placed[t] || kf_[t].parentMissing) {
                    continue;
                }
                const int32_t parent = FindParent(kf_[t].parentName, t);
                if (parent < 0) {
                    continue;
                }
                placed[t] = true;
                --remaining;
                progress = true;
                Place(t, static_cast<uint32_t>(parent));
            }
        }
        if (remaining > 0) {
            throw kErr3dsInvalid;
        }
    }

    // The tree node whose name (or name.instance) is the parent name: among
    // several, the one of the largest node index below t, else the one of
    // the smallest index. The root matches the empty name.
    int32_t FindParent(const std::string& parentName, uint32_t t) const {
        const auto it = matches_.find(parentName);
        if (it == matches_.end()) {
            return -1;
        }
        int32_t below = -1, above = -1;
        for (uint32_t node : it->second) {
            const int32_t index = tree_[node].index;
            if (index < static_cast<int32_t>(t)) {
                if (below < 0 || index > tree_[below].index) {
                    below = static_cast<int32_t>(node);
                }
            } else if (above < 0 || index < tree_[above].index) {
                above = static_cast<int32_t>(node);
            }
        }
        return below >= 0 ? below : above;
    }

    void Place(uint32_t t, uint32_t parent) {
        const KfNode& k = kf_[t];
        BuildNode node{static_cast<int32_t>(t), -1, 0, {}};
        if (!k.dummy) {
            const auto obj = objectByName_.find(k.name);
            if (obj == objectByName_.end()) {
                throw kErr3dsInvalid;
            }
            node.object = obj->second;
            MeshEntry& own = entries_[obj->second];
            if (!own.used) {
                own.used = true;
                node.mesh = static_cast<int32_t>(obj->second);
            } else {
                // Another instance of the same object: a copy of its mesh.
                totalFaces_ += own.mesh->numFaces;
                totalVerts_ += own.mesh->numVerts;
                if (totalFaces_ > kMaxImportFaces || totalVerts_ > kMaxImportVerts) {
                    throw kErr3dsNoMemory;
                }
                entries_.push_back(MeshEntry{std::make_unique<TriMesh>(*own.mesh), obj->second, true});
                node.mesh = static_cast<int32_t>(entries_.size() - 1);
            }
        }
        const uint32_t id = static_cast<uint32_t>(tree_.size());
        tree_.push_back(std::move(node));
        tree_[parent].children.push_back(id);
        matches_[k.name].push_back(id);
        if (!k.instance.empty()) {
            matches_[MatchName(k.name, k.instance)].push_back(id);
        }
    }

    // Step 4: objects no keyframer node refers to go back to world space
    // under the root.
    void HangUnusedObjects() {
        for (uint32_t i = 0; i < objects_.size(); ++i) {
            if (entries_[i].used) {
                continue;
            }
            entries_[i].mesh->XformMesh(objects_[i].stored);
            const uint32_t id = static_cast<uint32_t>(tree_.size());
            tree_.push_back(BuildNode{-2, static_cast<int32_t>(i), i, {}});
            tree_[0].children.push_back(id);
        }
    }

    // Step 5: each keyframer mesh moved by its node's first keys, combined
    // down the tree.
    void PlaceMeshes() {
        std::vector<std::pair<uint32_t, Matrix3>> stack = {{0, Matrix3::kIdentityMtx}};
        while (!stack.empty()) {
            auto [id, tm] = stack.back();
            stack.pop_back();
            const BuildNode& n = tree_[id];
            if (n.index >= 0) {
                const KfNode& k = kf_[n.index];
                if (k.hasPos) {
                    tm.PreTranslate(k.pos);
                }
                if (k.hasRot) {
                    tm = tm * RotateMatrix(KeyRotation(k));
                }
                if (k.hasScale) {
                    tm.PreScale(k.scale);
                }
                if (n.mesh >= 0) {
                    tm.PreTranslate(-k.pivot);
                    entries_[n.mesh].mesh->XformMesh(tm);
                    tm.PreTranslate(k.pivot);
                }
            }
            for (uint32_t c : n.children) {
                stack.emplace_back(c, tm);
            }
        }
    }

    static Rotation KeyRotation(const KfNode& k) {
        Rotation r;
        r.SetAxisAngle(-k.axis, static_cast<float>(k.angle * kRadToDeg));
        return r;
    }

    // Face and vertex runs of each entry in the merged mesh; normal runs are
    // set when the normals are merged.
    void Offsets() {
        uint32_t f = 0, v = 0;
        for (MeshEntry& e : entries_) {
            e.firstFace = f;
            e.firstVert = v;
            f += e.mesh->numFaces;
            v += e.mesh->numVerts;
        }
    }

    // Step 6: one suggested layer per material named by a face list.
    std::vector<LayerImportInfo> Layers() const {
        std::vector<LayerImportInfo> layers;
        if (!db_->materials) {
            return layers;
        }
        std::unordered_map<std::string, size_t> byName;
        const uint64_t setBytes = 4 * ((totalFaces_ + 31) / 32) + 16;
        for (uint32_t obj = 0; obj < objects_.size(); ++obj) {
            const Lib3dsMesh* m = objects_[obj].src;
            // The object's face lists, one per material, in order of first use.
            std::vector<std::pair<std::string, std::vector<uint32_t>>> lists;
            std::unordered_map<std::string, size_t> listOf;
            for (uint32_t f = 0; f < m->faces; ++f) {
                const char* name = m->faceL[f].material;
                if (name[0] == '\0') {
                    continue;
                }
                auto [it, fresh] = listOf.emplace(name, lists.size());
                if (fresh) {
                    lists.emplace_back(name, std::vector<uint32_t>());
                }
                lists[it->second].second.push_back(f);
            }
            for (const auto& [name, faces] : lists) {
                auto [it, fresh] = byName.emplace(name, layers.size());
                if (fresh) {
                    if ((layers.size() + 1) * setBytes > kMaxLayerSetBytes) {
                        throw kErr3dsNoMemory;
                    }
                    layers.push_back(NewLayer(name));
                }
                LayerImportInfo& layer = layers[it->second];
                for (const MeshEntry& e : entries_) {
                    if (e.object != obj) {
                        continue;
                    }
                    for (uint32_t f : faces) {
                        layer.faces.Set(e.firstFace + f);
                    }
                }
            }
        }
        return layers;
    }

    LayerImportInfo NewLayer(const std::string& name) const {
        LayerImportInfo layer;
        layer.name = name.c_str();
        layer.projType = 4;
        layer.faces.SetSize(static_cast<uint32_t>(totalFaces_));
        layer.hidden = 0;
        // A face list naming a material the file lacks still gets its layer,
        // without texture.
        if (Lib3dsMaterial* mat = lib3ds_file_material_by_name(db_, name.c_str())) {
            layer.texFile = mat->texture1_map.name;
            layer.alphaFile = mat->opacity_map.name;
            layer.opacity = mat->texture1_map.percent;
            layer.tileU = layer.tileV = static_cast<uint8_t>(mat->texture1_map.flags & 1);
        }
        return layer;
    }

    // Step 7: one mesh of all entries in list order.
    std::unique_ptr<TriMesh> Merge() {
        const uint32_t nv = static_cast<uint32_t>(totalVerts_);
        const uint32_t nf = static_cast<uint32_t>(totalFaces_);
        Block<Point3f> verts(nv);
        Block<TriFace> faces(nf);
        bool anyNormals = false, anySeparate = false, anyGroups = false;
        for (const MeshEntry& e : entries_) {
            const TriMesh& m = *e.mesh;
            CopyN(verts.p + e.firstVert, m.verts, m.numVerts);
            for (uint32_t f = 0; f < m.numFaces; ++f) {
                for (int c = 0; c < 3; ++c) {
                    faces.p[e.firstFace + f].v[c] = m.faces[f].v[c] + e.firstVert;
                }
            }
            anyNormals = anyNormals || m.normals;
            anySeparate = anySeparate || (m.normals && m.normalFaces != m.faces);
            anyGroups = anyGroups || m.smoothGroups;
        }
        auto merged = std::make_unique<TriMesh>(nv, verts.Release(), nf, faces.Release());
        if (anyGroups) {
            Block<uint8_t> groups(nf);
            for (const MeshEntry& e : entries_) {
                const TriMesh& m = *e.mesh;
                if (m.smoothGroups) {
                    CopyN(groups.p + e.firstFace, m.smoothGroups, m.numFaces);
                } else {
                    std::fill_n(groups.p + e.firstFace, m.numFaces, uint8_t{0});
                }
            }
            merged->SetSmoothGroups(groups.Release(), 0);
        }
        if (anyNormals) {
            // Meshes without normals get computed ones so that every face has them.
            uint64_t count = 0;
            for (const MeshEntry& e : entries_) {
                e.mesh->CalcVertNormals(0);
                count += e.mesh->numNormals;
            }
            if (count > kMaxImportVerts * 3ull) {
                throw kErr3dsNoMemory;
            }
            Block<Point3f> normals(count);
            uint32_t at = 0;
            for (MeshEntry& e : entries_) {
                e.firstNorm = at;
                CopyN(normals.p + at, e.mesh->normals, e.mesh->numNormals);
                at += e.mesh->numNormals;
            }
            if (anySeparate) {
                Block<TriFace> nfaces(nf);
                at = 0;
                for (const MeshEntry& e : entries_) {
                    const TriMesh& m = *e.mesh;
                    for (uint32_t f = 0; f < m.numFaces; ++f) {
                        for (int c = 0; c < 3; ++c) {
                            nfaces.p[e.firstFace + f].v[c] = m.normalFaces[f].v[c] + at;
                        }
                    }
                    at += m.numNormals;
                }
                merged->SetVertNormals(static_cast<uint32_t>(count), normals.Release(), nfaces.Release());
            } else {
                merged->SetVertNormals(normals.Release());
            }
        }
        return merged;
    }

    // Step 8: texture vertices of every object that has them, once per object;
    // faces of objects without them use one extra (0, 0) vertex placed first.
    std::unique_ptr<UVMesh> MergeUVs() {
        bool anyWith = false, anyWithout = false;
        for (const MeshEntry& e : entries_) {
            (objects_[e.object].hasUV ? anyWith : anyWithout) = true;
        }
        if (!anyWith) {
            return nullptr;
        }
        uint32_t count = anyWithout ? 1 : 0;
        for (ObjectData& od : objects_) {
            if (od.hasUV) {
                od.uvStart = count;
                count += od.src->texels;
            }
        }
        Block<Point2f> tverts(count);
        if (anyWithout) {
            tverts.p[0] = Point2f(0.0f, 0.0f);
        }
        for (const ObjectData& od : objects_) {
            for (uint32_t i = 0; od.hasUV && i < od.src->texels; ++i) {
                tverts.p[od.uvStart + i] = Point2f(od.src->texelL[i][0], od.src->texelL[i][1]);
            }
        }
        const uint32_t nf = static_cast<uint32_t>(totalFaces_);
        Block<TriFace> tfaces(nf);
        for (const MeshEntry& e : entries_) {
            const ObjectData& od = objects_[e.object];
            for (uint32_t f = 0; f < e.mesh->numFaces; ++f) {
                for (int c = 0; c < 3; ++c) {
                    tfaces.p[e.firstFace + f].v[c] = od.hasUV ? e.mesh->faces[f].v[c] + od.uvStart : 0;
                }
            }
        }
        auto uv = std::make_unique<UVMesh>(count, tverts.Release(), nf, tfaces.Release());
        return uv;
    }

    // Step 9: the node tree of the model, in build-tree order.
    std::unique_ptr<HierObjNode> NodeTree() const {
        std::vector<std::unique_ptr<HierObjNode>> made(tree_.size());
        made[0] = std::make_unique<HierObjNode>();
        for (uint32_t id = 1; id < tree_.size(); ++id) {
            const BuildNode& n = tree_[id];
            uint32_t ff = 0, fc = 0, fv = 0, vc = 0, fn = 0, nc = 0;
            if (n.mesh >= 0) {
                const MeshEntry& e = entries_[n.mesh];
                ff = e.firstFace;
                fc = e.mesh->numFaces;
                fv = e.firstVert;
                vc = e.mesh->numVerts;
                fn = e.firstNorm;
                nc = e.mesh->normals ? e.mesh->numNormals : 0;
            }
            if (n.index == -2) {
                AffineParts parts;
                objects_[n.object].stored.DecompAffine(parts);
                made[id] =
                    std::make_unique<HierObjNode>(String(objects_[n.object].src->name), parts.t, parts.q,
                                                  parts.k * parts.f, Point3f(), ff, fc, fv, vc, fn, nc);
                continue;
            }
            const KfNode& k = kf_[n.index];
            const std::string& name = k.instance.empty() ? k.name : k.instance;
            made[id] = std::make_unique<HierObjNode>(
                String(name.c_str()), k.hasPos ? k.pos : Point3f(), k.hasRot ? KeyRotation(k) : Rotation(),
                k.hasScale ? k.scale : Point3f(1.0f, 1.0f, 1.0f), k.pivot, ff, fc, fv, vc, fn, nc);
        }
        // Children are attached after their parents exist; a parent precedes
        // its children in the build tree.
        std::vector<HierObjNode*> raw(made.size());
        for (size_t id = 0; id < made.size(); ++id) {
            raw[id] = made[id].get();
        }
        for (uint32_t id = 0; id < tree_.size(); ++id) {
            for (uint32_t c : tree_[id].children) {
                raw[id]->AddChild(made[c].release());
            }
        }
        return std::move(made[0]);
    }

    Lib3dsFile* db_;
    const ChunkInventory* order_;
    std::vector<ObjectData> objects_;
    std::unordered_map<std::string, uint32_t> objectByName_;
    std::vector<MeshEntry> entries_;
    std::vector<KfNode> kf_;
    std::vector<BuildNode> tree_;
    std::unordered_map<std::string, std::vector<uint32_t>> matches_;
    uint64_t totalFaces_ = 0;
    uint64_t totalVerts_ = 0;
};

}  // namespace

Import3dsResult BuildModel3ds(Lib3dsFile* db, bool wantLayers, const ChunkInventory* order) {
    try {
        return Builder(db, order).Run(wantLayers);
    } catch (const std::bad_alloc&) {
        throw kErr3dsNoMemory;
    }
}

uint16_t ErrorMessage3ds(Error3ds error) {
    switch (error) {
        case kErr3dsNoMesh:
            return kStr3dsNoMesh;
        case kErr3dsBadIndices:
            return kStr3dsBadIndices;
        case kErr3dsNoMemory:
            return kStr3dsNoMemory;
        case kErr3dsInvalid:
            break;
    }
    return kStr3dsInvalid;
}
