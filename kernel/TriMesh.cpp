/*
 * Stores a triangle mesh, derives its normals and answers ray and nearest-face queries. Face
 * normals come first: vertex normals are sums of them, and both kinds of query build them when
 * missing. A query goes through PrepareBVH, which returns a tree for large meshes or null, in
 * which case the linear scan runs. Changes to the geometry bump changeCount instead of touching
 * the tree, and the next query replaces a tree that no longer matches. The lazy steps run inside
 * const methods under one mutex, while the modifying methods take no lock and must not overlap
 * with queries.
 */
#include "kernel/TriMesh.h"

#include <cassert>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "kernel/MeshBVH.h"

namespace {

// Below this many faces the plain scan is as fast as the tree.
constexpr uint32_t kBVHMinFaces = 256;

// Serialises the lazy preparation behind the const queries.
std::mutex gPrepareMutex;

template <class T>
T* CopyArray(const T* src, size_t n) {
    if (src == nullptr || n == 0) return nullptr;
    T* dst = MeshAlloc<T>(n);
    std::memcpy(static_cast<void*>(dst), src, n * sizeof(T));
    return dst;
}

// Left unnormalised on purpose of the sums built from it: larger faces weigh more in a vertex
// normal. Corners (0,0,0), (2,0,0), (0,2,0) give (0,0,4), twice the area of 2.
Point3f FaceNormalOf(const Point3f* verts, const TriFace& f) {
    const Point3f& c0 = verts[f.v[0]];
    return (verts[f.v[1]] - c0).Cross(verts[f.v[2]] - c0);
}

}  // namespace

TriMesh::TriMesh()
    : numVerts(0),
      verts(nullptr),
      numFaces(0),
      faces(nullptr),
      faceNormals(nullptr),
      smoothGroups(nullptr),
      autoNormals(1),
      numNormals(0),
      normals(nullptr),
      normalFaces(nullptr) {}

// normalFaces aliases faces here even when no normals are given; ReleaseAll and DumpVertNormals
// recognise the sharing by comparing the two pointers.
TriMesh::TriMesh(uint32_t nv, Point3f* v, uint32_t nf, TriFace* f, Point3f* n)
    : numVerts(nv),
      verts(v),
      numFaces(nf),
      faces(f),
      faceNormals(nullptr),
      smoothGroups(nullptr),
      autoNormals(n == nullptr ? 1 : 0),
      numNormals(n != nullptr ? nv : 0),
      normals(n),
      normalFaces(f),
      faceSel(nf),
      faceHidden(nf) {}

TriMesh::TriMesh(uint32_t nv, Point3f* v, uint32_t nf, TriFace* f, uint32_t nn, Point3f* n, TriFace* nfaces)
    : numVerts(nv),
      verts(v),
      numFaces(nf),
      faces(f),
      faceNormals(nullptr),
      smoothGroups(nullptr),
      autoNormals(0),
      numNormals(nn),
      normals(n),
      normalFaces(nfaces != nullptr ? nfaces : f),
      faceSel(nf),
      faceHidden(nf) {}

// The pointers start as null so that ReleaseAll can clean up after a copy that fails halfway. The
// tree is not copied; the new mesh builds its own when a query needs it.
TriMesh::TriMesh(const TriMesh& o)
    : numVerts(o.numVerts),
      verts(nullptr),
      numFaces(o.numFaces),
      faces(nullptr),
      faceNormals(nullptr),
      smoothGroups(nullptr),
      autoNormals(o.autoNormals),
      numNormals(o.numNormals),
      normals(nullptr),
      normalFaces(nullptr),
      faceSel(o.faceSel),
      faceHidden(o.faceHidden) {
    try {
        verts = CopyArray(o.verts, numVerts);
        faces = CopyArray(o.faces, numFaces);
        faceNormals = CopyArray(o.faceNormals, numFaces);
        smoothGroups = CopyArray(o.smoothGroups, numFaces);
        normals = CopyArray(o.normals, numNormals);
        // Sharing is reproduced with the new faces array. Pointing at the source's array would
        // leave two meshes releasing one block.
        normalFaces = o.normalFaces == o.faces ? faces : CopyArray(o.normalFaces, numFaces);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the arrays copied
        // so far are released here.
        ReleaseAll();
        throw;
    }
}

TriMesh::~TriMesh() {
    ReleaseAll();
}

void TriMesh::ReleaseAll() {
    ReleaseBVH();
    // This comparison needs faces to be still set, which is why normalFaces goes before faces.
    if (normalFaces != faces) MeshFree(normalFaces);
    normalFaces = nullptr;
    MeshFree(normals);
    normals = nullptr;
    MeshFree(smoothGroups);
    smoothGroups = nullptr;
    MeshFree(faceNormals);
    faceNormals = nullptr;
    MeshFree(faces);
    faces = nullptr;
    MeshFree(verts);
    verts = nullptr;
}

void TriMesh::ReleaseBVH() const {
    // The exchange takes the pointer out in one step, so no two callers can delete the same tree.
    delete bvh.exchange(nullptr);
}

void TriMesh::MeshChanged() {
    changeCount.fetch_add(1, std::memory_order_acq_rel);
}

// Double-checked: the acquire load lets later queries skip the lock, and the second look under the
// lock stops a waiting thread from building the array again.
void TriMesh::EnsureFaceNormals() const {
    TriMesh* self = const_cast<TriMesh*>(this);
    if (std::atomic_ref<Point3f*>(self->faceNormals).load(std::memory_order_acquire) != nullptr) return;
    std::lock_guard<std::mutex> lock(gPrepareMutex);
    if (self->faceNormals != nullptr || numFaces == 0) return;
    Point3f* fn = MeshAlloc<Point3f>(numFaces);
    for (uint32_t i = 0; i < numFaces; ++i) fn[i] = FaceNormalOf(verts, faces[i]);
    // Bumped before the pointer is published, so a thread that sees the new normals through the
    // acquire load also sees the new count.
    self->MeshChanged();
    std::atomic_ref<Point3f*>(self->faceNormals).store(fn, std::memory_order_release);
}

bool TriMesh::CheckMesh() const {
    if (numFaces != 0 && faces == nullptr) return false;
    if (numVerts != 0 && verts == nullptr) return false;
    for (uint32_t i = 0; i < numFaces; ++i) {
        const TriFace& f = faces[i];
        if (f.v[0] >= numVerts || f.v[1] >= numVerts || f.v[2] >= numVerts) return false;
    }
    // Normals that share the position triangles are indexed by vertex.
    if (normals != nullptr && normalFaces == faces && numNormals < numVerts) return false;
    if (normalFaces != nullptr && normalFaces != faces) {
        if (numNormals != 0 && normals == nullptr) return false;
        for (uint32_t i = 0; i < numFaces; ++i) {
            const TriFace& f = normalFaces[i];
            if (f.v[0] >= numNormals || f.v[1] >= numNormals || f.v[2] >= numNormals) return false;
        }
    }
    return true;
}

void TriMesh::XformMesh(const Matrix3& m) {
    for (uint32_t i = 0; i < numVerts; ++i) verts[i] = m.XformPt(verts[i]);
    if (faceNormals != nullptr) {
        // Recomputed from the corners just moved, so the vertex loop has to come first.
        for (uint32_t i = 0; i < numFaces; ++i) faceNormals[i] = FaceNormalOf(verts, faces[i]);
    }
    if (normals != nullptr) {
        // Cofactor matrix of the linear part: the cross product of two moved
        // edges is the cofactor matrix applied to the cross product of the
        // originals, so area-weighted normals stay consistent.
        double a[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) a[r][c] = m.m[r][c];
        double cof[3][3];
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                int r1 = (r + 1) % 3, r2 = (r + 2) % 3, c1 = (c + 1) % 3, c2 = (c + 2) % 3;
                // Cyclic indices give each cofactor its sign without a separate sign table.
                // Scaling x by 2 gives the diagonal 1, 2, 2: a normal along x keeps its length and
                // one along y doubles, just as the face areas do.
                cof[r][c] = a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1];
            }
        }
        for (uint32_t i = 0; i < numNormals; ++i) {
            // Copied because the assignment below overwrites the source. The vector multiplies
            // from the left, so each result component uses one column of cof.
            const Point3f v = normals[i];
            normals[i] = Point3f(static_cast<float>(v.x * cof[0][0] + v.y * cof[1][0] + v.z * cof[2][0]),
                                 static_cast<float>(v.x * cof[0][1] + v.y * cof[1][1] + v.z * cof[2][1]),
                                 static_cast<float>(v.x * cof[0][2] + v.y * cof[1][2] + v.z * cof[2][2]));
        }
    }
    MeshChanged();
}

void TriMesh::GetBoundBox(Box& box, const Matrix3* m, uint8_t selectedOnly) const {
    box = Box();
    if (numFaces == 0) return;
    auto include = [&](const Point3f& p) { box.IncludePt(m != nullptr ? m->XformPt(p) : p); };
    if (selectedOnly == 0 && faceHidden.NumberSet() == 0) {
        for (uint32_t i = 0; i < numVerts; ++i) include(verts[i]);
        return;
    }
    // One bit per vertex, so a corner shared by several counted faces enters the box once.
    BitArray counted(numVerts);
    for (uint32_t i = 0; i < numFaces; ++i) {
        if (faceHidden[i]) continue;
        if (selectedOnly != 0 && !faceSel[i]) continue;
        for (int c = 0; c < 3; ++c) counted.Set(faces[i].v[c]);
    }
    // Vertices are added in index order, as in the unrestricted case.
    const uint32_t* words = counted.GetWords();
    for (uint32_t w = 0; w < counted.NumWords(); ++w) {
        uint32_t bits = words[w];
        while (bits != 0) {
            uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
            // Clears the lowest set bit. A second word (w = 1) holding binary 1010 yields vertices
            // 33 and 35.
            bits &= bits - 1;
            include(verts[w * 32 + b]);
        }
    }
}

void TriMesh::CalcFaceNormals(uint8_t force) {
    if (force == 0 && faceNormals != nullptr) return;
    MeshFree(faceNormals);
    // Reset before allocating: if MeshAlloc throws, the mesh must not keep a pointer to the
    // released array.
    faceNormals = nullptr;
    if (numFaces != 0) {
        Point3f* fn = MeshAlloc<Point3f>(numFaces);
        for (uint32_t i = 0; i < numFaces; ++i) fn[i] = FaceNormalOf(verts, faces[i]);
        faceNormals = fn;
    }
    MeshChanged();
}

void TriMesh::CalcVertNormals(uint8_t force) {
    if (force == 0 && normals != nullptr) return;
    DumpVertNormals();
    // Needed before the loop below reads faceNormals. Without force an existing array is reused,
    // so positions edited in place call for force.
    CalcFaceNormals(force);
    Point3f* vn = MeshAlloc<Point3f>(numVerts);
    // MeshAlloc returns raw storage, and the sums need a zero start. A vertex that no face uses
    // keeps this zero normal.
    for (uint32_t i = 0; i < numVerts; ++i) vn[i] = Point3f();
    for (uint32_t i = 0; i < numFaces; ++i) {
        const TriFace& f = faces[i];
        const Point3f& n = faceNormals[i];
        vn[f.v[0]] += n;
        vn[f.v[1]] += n;
        vn[f.v[2]] += n;
    }
    normals = vn;
    numNormals = numVerts;
    normalFaces = faces;
}

void TriMesh::DumpVertNormals() {
    MeshFree(normals);
    normals = nullptr;
    // Has to be tested before normalFaces is reset, or a separate array would be lost.
    if (normalFaces != faces) MeshFree(normalFaces);
    normalFaces = faces;
    numNormals = 0;
}

void TriMesh::SetVertNormals(Point3f* n) {
    SetVertNormals(n != nullptr ? numVerts : 0, n, faces);
    // Set after the call because the three-argument form stores 0 even when there are no normals.
    autoNormals = n == nullptr ? 1 : 0;
}

void TriMesh::SetVertNormals(uint32_t count, Point3f* n, TriFace* nfaces) {
    // Releases what is held, except an array handed back in.
    Point3f* oldNormals = normals;
    // Null when the triangles are shared, so the position faces are not released along with the
    // old normals.
    TriFace* oldFaces = normalFaces != faces ? normalFaces : nullptr;
    normals = n;
    numNormals = count;
    normalFaces = nfaces != nullptr ? nfaces : faces;
    if (oldNormals != n) MeshFree(oldNormals);
    if (oldFaces != nullptr && oldFaces != nfaces) MeshFree(oldFaces);
    autoNormals = 0;
}

bool TriMesh::SetSmoothGroups(uint8_t* groups, uint8_t build) {
    // Handing back the array already held is allowed, for instance after editing groups in place
    // to rebuild the normals.
    if (groups != smoothGroups) MeshFree(smoothGroups);
    smoothGroups = groups;
    if (build == 0) return true;
    autoNormals = 0;
    return BuildGroupNormals();
}

// Works in two passes over the groups: the first counts distinct vertices to size the output, the
// second numbers them and sums the face normals. Triangles (0,1,2) in group 1 and (0,2,3) in group
// 2 give 3 + 3 normals; the second face gets indices 3, 4, 5, so vertices 0 and 2 have one normal
// on each side of the edge.
bool TriMesh::BuildGroupNormals() {
    DumpVertNormals();
    if (smoothGroups == nullptr) return true;
    Point3f* outNormals = nullptr;
    TriFace* outFaces = nullptr;
    try {
        CalcFaceNormals(0);
        // Faces bucketed by group, each bucket in face order.
        uint32_t groupCount[256] = {};
        for (uint32_t i = 0; i < numFaces; ++i) ++groupCount[smoothGroups[i]];
        uint32_t used = 0;
        for (uint32_t g = 0; g < 256; ++g) used += groupCount[g] != 0 ? 1 : 0;
        // Also taken when there are no faces, which leaves every vertex with a zero normal.
        if (used <= 1) {
            Point3f* vn = MeshAlloc<Point3f>(numVerts);
            for (uint32_t i = 0; i < numVerts; ++i) vn[i] = Point3f();
            for (uint32_t i = 0; i < numFaces; ++i) {
                const TriFace& f = faces[i];
                for (int c = 0; c < 3; ++c) vn[f.v[c]] += faceNormals[i];
            }
            SetVertNormals(vn);
            return true;
        }
        // One entry more than there are groups, so group 255 has an end as well. Two faces in
        // group 1 and one in group 3 give group 1 the range 0 to 2 and group 3 the range 2 to 3.
        std::vector<uint32_t> bucketStart(257, 0);
        for (uint32_t g = 0; g < 256; ++g) bucketStart[g + 1] = bucketStart[g] + groupCount[g];
        std::vector<uint32_t> byGroup(numFaces);
        {
            // A copy, because filling moves each start forward while bucketStart is still needed
            // as it is.
            std::vector<uint32_t> fill(bucketStart.begin(), bucketStart.end() - 1);
            for (uint32_t i = 0; i < numFaces; ++i) byGroup[fill[smoothGroups[i]]++] = i;
        }
        // Normal index of each (group, vertex) pair: group by group, within a
        // group by vertex index.
        BitArray inGroup(numVerts);
        std::vector<uint32_t> slot(numVerts);
        uint32_t total = 0;
        std::vector<uint32_t> groupBase(256, 0);
        for (uint32_t g = 0; g < 256; ++g) {
            if (groupCount[g] == 0) continue;
            for (uint32_t k = bucketStart[g]; k < bucketStart[g + 1]; ++k) {
                const TriFace& f = faces[byGroup[k]];
                for (int c = 0; c < 3; ++c) inGroup.Set(f.v[c]);
            }
            groupBase[g] = total;
            // A vertex used by several faces of the group is a single bit and so counts once.
            total += inGroup.NumberSet();
            for (uint32_t k = bucketStart[g]; k < bucketStart[g + 1]; ++k) {
                const TriFace& f = faces[byGroup[k]];
                // Cleared by walking the same faces again, so the set is empty for the next group.
                for (int c = 0; c < 3; ++c) inGroup.Set(f.v[c], 0);
            }
        }
        outNormals = MeshAlloc<Point3f>(total);
        outFaces = MeshAlloc<TriFace>(numFaces);
        for (uint32_t i = 0; i < total; ++i) outNormals[i] = Point3f();
        for (uint32_t g = 0; g < 256; ++g) {
            if (groupCount[g] == 0) continue;
            for (uint32_t k = bucketStart[g]; k < bucketStart[g + 1]; ++k) {
                const TriFace& f = faces[byGroup[k]];
                for (int c = 0; c < 3; ++c) inGroup.Set(f.v[c]);
            }
            // Rank the group's vertices in index order.
            uint32_t next = groupBase[g];
            const uint32_t* words = inGroup.GetWords();
            for (uint32_t w = 0; w < inGroup.NumWords(); ++w) {
                uint32_t bits = words[w];
                while (bits != 0) {
                    uint32_t b = static_cast<uint32_t>(__builtin_ctz(bits));
                    bits &= bits - 1;
                    // slot is not cleared between groups: the loop below reads only vertices of
                    // this group, whose entries have just been written.
                    slot[w * 32 + b] = next++;
                }
            }
            for (uint32_t k = bucketStart[g]; k < bucketStart[g + 1]; ++k) {
                uint32_t fi = byGroup[k];
                const TriFace& f = faces[fi];
                for (int c = 0; c < 3; ++c) {
                    uint32_t s = slot[f.v[c]];
                    outFaces[fi].v[c] = s;
                    outNormals[s] += faceNormals[fi];
                }
            }
            for (uint32_t k = bucketStart[g]; k < bucketStart[g + 1]; ++k) {
                const TriFace& f = faces[byGroup[k]];
                for (int c = 0; c < 3; ++c) inGroup.Set(f.v[c], 0);
            }
        }
        // The mesh owns both arrays from here, and nothing after this can throw, so the handler
        // below does not release them twice.
        SetVertNormals(total, outNormals, outFaces);
        return true;
    } catch (const std::bad_alloc&) {
        MeshFree(outNormals);
        MeshFree(outFaces);
        DumpVertNormals();
        return false;
    }
}

// Each weight is a ratio of two projected areas. With corners (0,0,0), (4,0,0), (0,2,0) and p =
// (1,1,0), m.z is 8, b1 = 2/8 and b2 = 4/8, so the result is (0.25, 0.25, 0.5). The first weight
// is what remains to 1; a negative weight means the projected p lies outside the triangle.
Point3f TriMesh::CalcBaryCoords(uint32_t face, const Point3f& p) const {
    const TriFace& f = faces[face];
    const Point3f& c0 = verts[f.v[0]];
    const Point3f e1 = verts[f.v[1]] - c0;
    const Point3f e2 = verts[f.v[2]] - c0;
    const Point3f m = e1.Cross(e2);
    const Point3f d = p - c0;
    float b1, b2;
    switch (m.MaxComponent()) {
        case 0:
            b1 = (d.y * e2.z - d.z * e2.y) / m.x;
            b2 = (d.z * e1.y - d.y * e1.z) / m.x;
            break;
        case 1:
            b1 = (d.z * e2.x - d.x * e2.z) / m.y;
            b2 = (d.x * e1.z - d.z * e1.x) / m.y;
            break;
        default:
            b1 = (d.x * e2.y - d.y * e2.x) / m.z;
            b2 = (d.y * e1.x - d.x * e1.y) / m.z;
            break;
    }
    return Point3f(1.0f - b1 - b2, b1, b2);
}

// face and t are written only on a hit, so a miss leaves the caller's values alone.
bool TriMesh::IntersectRayLinear(const Point3f& origin, const Point3f& dir, uint32_t& face, float& t,
                                 uint8_t twoSided) const {
    if (numFaces == 0) return false;
    EnsureFaceNormals();
    bool hit = false;
    float bestT = 0.0f;
    uint32_t bestFace = 0;
    for (uint32_t i = 0; i < numFaces; ++i) {
        if (faceHidden[i]) continue;
        float ti;
        if (!MeshQuery::RayFaceT(*this, i, origin, dir, twoSided, ti)) continue;
        // An equal distance is skipped as well, which lets the lower face index win. Hits at 5, 5
        // and 3 leave the third face; without it the first one stays.
        if (hit && !(ti < bestT)) continue;
        // Tested last, so only a face that would become the new best gets this far.
        if (!MeshQuery::RayFaceAccept(*this, i, origin, dir, ti)) continue;
        hit = true;
        bestT = ti;
        bestFace = i;
    }
    if (hit) {
        face = bestFace;
        t = bestT;
    }
    return hit;
}

float TriMesh::FindNearFaceLinear(const Point3f& p, uint32_t& face, Point3f& bary,
                                  uint8_t includeHidden) const {
    if (numFaces == 0) return -1.0f;
    EnsureFaceNormals();
    bool have = false;
    float best = 0.0f;
    for (uint32_t i = 0; i < numFaces; ++i) {
        if (includeHidden == 0 && faceHidden[i]) continue;
        MeshQuery::NearProbe probe;
        float planeDist = MeshQuery::NearFacePlaneDist(*this, i, p, probe);
        // The plane distance serves as a lower bound for the face distance, so a face whose plane
        // is already farther than the best is dropped. The probe filled here is passed on to
        // NearFaceDist, which leaves bary in it.
        if (have && planeDist > best) continue;
        float dist = MeshQuery::NearFaceDist(*this, i, p, probe);
        if (!have || dist < best) {
            have = true;
            best = dist;
            face = i;
            bary = probe.bary;
        }
    }
    return have ? best : -1.0f;
}

const MeshBVH* TriMesh::PrepareBVH() const {
    if (numFaces < kBVHMinFaces) return nullptr;
    // Must precede the lock below, since it locks the same mutex itself. It also bumps the change
    // count when it builds, so it has to run before the tree is checked.
    EnsureFaceNormals();
    const MeshBVH* tree = bvh.load(std::memory_order_acquire);
    if (tree == nullptr || !tree->IsBuiltFor(*this)) {
        std::lock_guard<std::mutex> lock(gPrepareMutex);
        // Read again under the lock: another thread may have finished the tree while this one
        // waited.
        tree = bvh.load(std::memory_order_acquire);
        if (tree == nullptr || !tree->IsBuiltFor(*this)) {
            try {
                auto fresh = std::make_unique<MeshBVH>();
                fresh->Build(*this);
                tree = fresh.get();
                // The new tree is swapped in only once Build has finished, so other threads do not
                // pick up a partly built one.
                delete bvh.exchange(fresh.release(), std::memory_order_acq_rel);
            } catch (const std::bad_alloc&) {
                // Without memory for the tree the plain scan still answers.
                ReleaseBVH();
                return nullptr;
            }
        }
    }
    // A tree that reports no index is kept but not used, and the caller falls back to the plain
    // scan.
    return tree->IsIndexed() ? tree : nullptr;
}

bool TriMesh::IntersectRay(const Point3f& origin, const Point3f& dir, uint32_t& face, float& t,
                           uint8_t twoSided) const {
    if (numFaces == 0) return false;
    if (const MeshBVH* tree = PrepareBVH()) return tree->IntersectRay(*this, origin, dir, face, t, twoSided);
    return IntersectRayLinear(origin, dir, face, t, twoSided);
}

float TriMesh::FindNearFace(const Point3f& p, uint32_t& face, Point3f& bary, uint8_t includeHidden) const {
    if (numFaces == 0) return -1.0f;
    if (const MeshBVH* tree = PrepareBVH()) return tree->FindNearFace(*this, p, face, bary, includeHidden);
    return FindNearFaceLinear(p, face, bary, includeHidden);
}
