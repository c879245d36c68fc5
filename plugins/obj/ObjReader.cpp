#include "plugins/obj/ObjReader.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>

#include "kernel/HierObject.h"
#include "kernel/UVMesh.h"
#include "plugin/PluginInterface.h"

namespace quillo {

namespace {

// A name as the kernel will hold it: a C string ends at its first NUL.
std::string CutAtNul(std::string_view s) {
    const size_t nul = s.find('\0');
    return std::string(nul == std::string_view::npos ? s : s.substr(0, nul));
}

// Turns a file index into an array index: i > 0 is i - 1, 0 and negative
// ones count back from the number read so far.
inline bool ToIndex(int64_t value, uint32_t count, uint32_t& index) {
    const int64_t i = value > 0 ? value - 1 : value + count;
    if (i < 0 || i >= int64_t(count)) return false;
    index = static_cast<uint32_t>(i);
    return true;
}

// Large arrays are filled once from end to end: huge pages save most of the
// page faults. Only a hint; nothing changes where the system offers none.
template <class T>
T* AllocHuge(uint64_t n) {
    T* p = MeshAlloc<T>(n);
#if defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n * sizeof(T)) & ~(kHuge - 1);
    if (p != nullptr && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
    return p;
}

inline bool Is(std::string_view kw, const char* name) {
    return kw == name;
}

// An index of a corner, with at least 24 readable bytes from p on: eight
// digits at a time, the rare longer runs the careful way.
__attribute__((always_inline)) inline uint32_t FastIndex(const char*& p, const char* end, uint32_t count) {
    const char* s = p;
    const bool negative = *s == '-';
    s += negative;
    const uint64_t x = Load8(s);
    const int n = DigitRun8(x);
    if (n == 0) throw kObjInvalid;
    const uint64_t v = DigitsValue8(x, n);
    s += n;
    int64_t value;
    if (n == 8 && IsDigit(*s)) {
        s = p;
        if (!ParseInt(s, end, value)) throw kObjInvalid;
    } else {
        if (v > (negative ? uint64_t{1} << 31 : uint64_t{INT32_MAX})) throw kObjInvalid;
        value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
    }
    uint32_t i;
    if (!ToIndex(value, count, i)) throw kObjInvalid;
    p = s;
    return i;
}

}  // namespace

uint16_t ErrorObjMessage(ErrorObj error) {
    switch (error) {
        case kObjNoGeometry:
            return 2049;
        case kObjNoMemory:
            return 2050;
        case kObjInvalid:
        default:
            return 2051;
    }
}

bool LooksLikeObj(const char* begin, const char* end) {
    ObjScanner scan(begin, end);
    std::string_view kw;
    while (scan.NextKeyword(kw)) {
        if (Is(kw, "v")) {
            float x, y, z;
            double w;
            if (!scan.ReadFloat(x) || !scan.ReadFloat(y) || !scan.ReadFloat(z)) return false;
            return !scan.SeekToken() || scan.ReadDouble(w);
        }
        scan.SkipLine();
    }
    return false;
}

ObjReader::~ObjReader() {
    Release();
}

void ObjReader::Release() {
    MeshFree(pos);
    MeshFree(tex);
    MeshFree(nrm);
    MeshFree(posTris);
    MeshFree(texTris);
    MeshFree(nrmTris);
    pos = nullptr;
    tex = nullptr;
    nrm = nullptr;
    posTris = texTris = nrmTris = nullptr;
    delete model;
    delete uvs;
    delete[] layers;
    model = nullptr;
    uvs = nullptr;
    layers = nullptr;
    numLayers = 0;
    namedMaterialFaces = false;
    groups.clear();
    groupIndex.clear();
    materials.clear();
    materialIndex.clear();
    std::vector<uint32_t>().swap(faceMaterial);
    countPos = countTex = countNrm = countTris = 0;
    numPos = numTex = numNrm = numTris = 0;
    texUsed = nrmUsed = false;
    scan = ObjScanner();
}

void ObjReader::Read(const char* begin, const char* end, bool layersWanted) {
    Release();
    try {
        wantLayers = layersWanted;
        scan = ObjScanner(begin, end);
        groups.push_back(Group{"default"});
        groupIndex.emplace("default", 0);
        materials.push_back("default");
        materialIndex.emplace("default", 0);

        Pass(true);
        if (countPos == 0) throw kObjNoGeometry;
        Allocate(layersWanted);
        Pass(false);
        if (numTris == 0) throw kObjNoGeometry;
        Compact();
        if (layersWanted) BuildLayers();
        BuildModel();
    } catch (const std::bad_alloc&) {
        Release();
        throw kObjNoMemory;
    } catch (Ngon::NgonErr) {
        Release();
        throw kObjNoMemory;
    } catch (ErrorObj) {
        Release();
        throw;
    }
}

void ObjReader::Pass(bool counting) {
    scan.Rewind();
    numPos = numTex = numNrm = numTris = 0;
    curGroup = 0;
    curMaterial = 0;
    std::string_view kw;
    while (scan.NextKeyword(kw)) {
        if (kw.size() == 1) {
            if (kw[0] == 'v') {
                ReadPosition(counting);
            } else if (kw[0] == 'f') {
                if (counting) {
                    CountFace();
                } else {
                    ReadFace();
                }
            } else if (kw[0] == 'g') {
                ReadGroup(counting);
            }
        } else if (Is(kw, "vt")) {
            ReadTexCoord(counting);
        } else if (Is(kw, "vn")) {
            ReadNormal(counting);
        } else if (Is(kw, "usemtl")) {
            ReadUseMtl(counting);
        }
        // Every other statement (comments too) is skipped by NextKeyword.
    }
}

void ObjReader::ReadPosition(bool counting) {
    if (counting) {
        ++countPos;
        ++numPos;
        return;
    }
    Point3f p;
    double w;
    if (!scan.ReadFloat(p.x) || !scan.ReadFloat(p.y) || !scan.ReadFloat(p.z)) throw kObjInvalid;
    if (scan.SeekToken() && !scan.ReadDouble(w)) throw kObjInvalid;
    if (numPos >= countPos) throw kObjInvalid;
    pos[numPos++] = p;
}

void ObjReader::ReadTexCoord(bool counting) {
    if (counting) {
        ++countTex;
        ++numTex;
        return;
    }
    Point2f t(0.0f, 0.0f);
    double w;
    if (!scan.ReadFloat(t.x)) throw kObjInvalid;
    if (scan.SeekToken()) {
        if (!scan.ReadFloat(t.y)) throw kObjInvalid;
        if (scan.SeekToken() && !scan.ReadDouble(w)) throw kObjInvalid;
    }
    if (numTex >= countTex) throw kObjInvalid;
    tex[numTex++] = t;
}

void ObjReader::ReadNormal(bool counting) {
    if (counting) {
        ++countNrm;
        ++numNrm;
        return;
    }
    Point3f n;
    if (!scan.ReadFloat(n.x) || !scan.ReadFloat(n.y) || !scan.ReadFloat(n.z)) throw kObjInvalid;
    if (numNrm >= countNrm) throw kObjInvalid;
    nrm[numNrm++] = n;
}

void ObjReader::ReadGroup(bool counting) {
    std::string_view token;
    if (!scan.NextToken(token)) {
        curGroup = 0;
        return;
    }
    std::string name = CutAtNul(token);
    if (name.empty()) {
        curGroup = 0;
        return;
    }
    auto it = groupIndex.find(name);
    if (it != groupIndex.end()) {
        curGroup = it->second;
        return;
    }
    if (!counting) throw kObjInvalid;  // both passes see the same groups
    curGroup = static_cast<uint32_t>(groups.size());
    groups.push_back(Group{name});
    groupIndex.emplace(std::move(name), curGroup);
}

void ObjReader::ReadUseMtl(bool counting) {
    // The whole rest of the statement is the name: material names with
    // spaces are common.
    std::string name = CutAtNul(scan.RestOfStatement());
    if (name.empty()) throw kObjInvalid;
    auto it = materialIndex.find(name);
    if (it != materialIndex.end()) {
        curMaterial = it->second;
        return;
    }
    if (!counting) throw kObjInvalid;
    curMaterial = static_cast<uint32_t>(materials.size());
    materials.push_back(name);
    materialIndex.emplace(std::move(name), curMaterial);
}

// First pass: only the number of corners matters. A token holding "#" ends
// the statement after it, as the second pass reads it.
void ObjReader::CountFace() {
    if (numPos == 0) throw kObjInvalid;
    uint64_t corners = 0;
    std::string_view token;
    if (!scan.CountTokensOnLine(corners)) {
        while (scan.NextToken(token)) {
            ++corners;
            if (token.find('#') != std::string_view::npos) {
                scan.SkipStatement();
                break;
            }
        }
    }
    if (corners < 3) throw kObjInvalid;
    groups[curGroup].counted += corners - 2;
    countTris += corners - 2;
    if (countTris > UINT32_MAX / 2) throw kObjNoMemory;
}

void ObjReader::ReadFace() {
    if (numPos == 0) throw kObjInvalid;
    cornerPos.clear();
    cornerTex.clear();
    cornerNrm.clear();
    bool hasTex = false, hasNrm = false;
    ReadCornersFast(hasTex, hasNrm);
    const uint32_t corners = static_cast<uint32_t>(cornerPos.size());
    if (corners < 3) throw kObjInvalid;
    texUsed = texUsed || hasTex;
    nrmUsed = nrmUsed || hasNrm;

    tris.clear();
    if (corners == 3) {
        // A triangle with two equal corners loses one of them and is gone.
        const Point3f &a = pos[cornerPos[0]], &b = pos[cornerPos[1]], &c = pos[cornerPos[2]];
        if (a != b && b != c && c != a) tris.push_back(Ngon::Tri{{0, 1, 2}});
    } else {
        ngon.Assign(corners, cornerPos.data());
        ngon.Triangulate(tris);
    }
    if (tris.empty()) return;

    // Triangles whose winding disagrees with the normal given for the first
    // corner are turned over.
    bool flip = false;
    if (hasNrm) {
        const Ngon::Tri& t = tris[0];
        const Point3f &a = pos[cornerPos[t.corner[0]]], &b = pos[cornerPos[t.corner[1]]],
                      &c = pos[cornerPos[t.corner[2]]];
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const Point3f& given = nrm[cornerNrm[0]];
        const double dot = (e1[1] * e2[2] - e1[2] * e2[1]) * given.x +
                           (e1[2] * e2[0] - e1[0] * e2[2]) * given.y +
                           (e1[0] * e2[1] - e1[1] * e2[0]) * given.z;
        flip = dot < 0.0;
    }

    Group& g = groups[curGroup];
    for (const Ngon::Tri& t : tris) {
        if (uint64_t(g.write) >= uint64_t(g.start) + g.counted) throw kObjInvalid;
        const uint32_t slot = g.write++;
        const uint32_t c0 = t.corner[flip ? 1 : 0], c1 = t.corner[flip ? 0 : 1], c2 = t.corner[2];
        posTris[slot] = TriFace{{cornerPos[c0], cornerPos[c1], cornerPos[c2]}};
        if (texTris != nullptr) {
            texTris[slot] =
                hasTex ? TriFace{{cornerTex[c0], cornerTex[c1], cornerTex[c2]}} : TriFace{{0, 0, 0}};
        }
        if (nrmTris != nullptr) {
            nrmTris[slot] =
                hasNrm ? TriFace{{cornerNrm[c0], cornerNrm[c1], cornerNrm[c2]}} : TriFace{{0, 0, 0}};
        }
        if (!faceMaterial.empty()) faceMaterial[slot] = curMaterial;
    }
    numTris += static_cast<uint32_t>(tris.size());
}

// The corners of a face statement, quickly while the buffer has room for a
// whole corner beyond the current one; the general way for the rest (the
// statement's end, comments, joined lines, the end of the buffer).
void ObjReader::ReadCornersFast(bool& hasTex, bool& hasNrm) {
    const char* const end = scan.End();
    const char* p = scan.Pos();
    for (;;) {
        while (p < end && IsInlineSpace(*p)) ++p;
        // A corner of three indices of up to eight digits takes at most 29
        // bytes; a longer one leaves the fast way before it runs out of room.
        if (end - p < 64 || !(IsDigit(*p) || *p == '-')) break;
        cornerPos.push_back(FastIndex(p, end, numPos));
        bool t = false, n = false;
        if (*p == '/') {
            ++p;
            if (*p != '/' && !scan.IsNumberEnd(p)) {
                cornerTex.push_back(FastIndex(p, end, numTex));
                t = true;
            }
            if (*p == '/') {
                ++p;
                if (!scan.IsNumberEnd(p)) {
                    cornerNrm.push_back(FastIndex(p, end, numNrm));
                    n = true;
                }
            }
        }
        if (!scan.IsNumberEnd(p)) throw kObjInvalid;
        if (cornerPos.size() == 1) {
            hasTex = t;
            hasNrm = n;
        } else if (t != hasTex || n != hasNrm) {
            throw kObjInvalid;
        }
    }
    scan.SetPos(p);
    ReadCorners(hasTex, hasNrm);
}

// The corners of a face statement in the general case: comments, joined
// lines, the end of the buffer.
void ObjReader::ReadCorners(bool& hasTex, bool& hasNrm) {
    const char* const end = scan.End();
    while (scan.SeekToken()) {
        const char* p = scan.Pos();
        int64_t value;
        uint32_t index;
        if (!ParseInt(p, end, value) || !ToIndex(value, numPos, index)) throw kObjInvalid;
        cornerPos.push_back(index);
        bool t = false, n = false;
        if (p < end && *p == '/') {
            ++p;
            if (p < end && *p != '/' && !scan.IsNumberEnd(p)) {
                if (!ParseInt(p, end, value) || !ToIndex(value, numTex, index)) throw kObjInvalid;
                cornerTex.push_back(index);
                t = true;
            }
            if (p < end && *p == '/') {
                ++p;
                if (!scan.IsNumberEnd(p)) {
                    if (!ParseInt(p, end, value) || !ToIndex(value, numNrm, index)) throw kObjInvalid;
                    cornerNrm.push_back(index);
                    n = true;
                }
            }
        }
        if (!scan.IsNumberEnd(p)) throw kObjInvalid;
        scan.SetPos(p);
        if (cornerPos.size() == 1) {
            hasTex = t;
            hasNrm = n;
        } else if (t != hasTex || n != hasNrm) {
            throw kObjInvalid;
        }
    }
}

void ObjReader::Allocate(bool layersWanted) {
    if (countPos > UINT32_MAX || countTex > UINT32_MAX || countNrm > UINT32_MAX) throw kObjNoMemory;
    pos = AllocHuge<Point3f>(countPos);
    tex = AllocHuge<Point2f>(countTex);
    nrm = AllocHuge<Point3f>(countNrm);
    posTris = AllocHuge<TriFace>(countTris);
    if (countTex != 0) texTris = AllocHuge<TriFace>(countTris);
    if (countNrm != 0) nrmTris = AllocHuge<TriFace>(countTris);
    uint64_t start = 0;
    for (Group& g : groups) {
        g.start = g.write = static_cast<uint32_t>(start);
        start += g.counted;
    }
    if (layersWanted) {
        const uint64_t setBytes = (countTris + 31) / 32 * 4;
        if (setBytes * materials.size() > kMaxLayerFaceBytes) throw kObjNoMemory;
        if (materials.size() > 1) faceMaterial.resize(countTris);
    }
    ngon = Ngon(pos);
}

// Closes the gaps that polygons giving fewer triangles than counted left at
// the end of their group's range; the groups' ranges then follow each other.
void ObjReader::Compact() {
    uint32_t dst = 0;
    for (Group& g : groups) {
        const uint32_t n = g.write - g.start;
        if (dst != g.start && n != 0) {
            std::memmove(posTris + dst, posTris + g.start, n * sizeof(TriFace));
            if (texTris != nullptr) std::memmove(texTris + dst, texTris + g.start, n * sizeof(TriFace));
            if (nrmTris != nullptr) std::memmove(nrmTris + dst, nrmTris + g.start, n * sizeof(TriFace));
            if (!faceMaterial.empty()) {
                std::memmove(faceMaterial.data() + dst, faceMaterial.data() + g.start, n * sizeof(uint32_t));
            }
        }
        g.firstFace = dst;
        g.faceCount = n;
        dst += n;
    }
    assert(dst == numTris);
    // Texture coordinates or normals that no face refers to are no part of
    // the model.
    if (!texUsed) {
        MeshFree(texTris);
        texTris = nullptr;
    }
    if (!nrmUsed) {
        MeshFree(nrmTris);
        nrmTris = nullptr;
    }
}

void ObjReader::BuildLayers() {
    numLayers = static_cast<uint32_t>(materials.size());
    layers = new LayerImportInfo[numLayers];
    for (uint32_t m = 0; m < numLayers; ++m) {
        layers[m].name = materials[m].c_str();
        layers[m].faces.SetSize(numTris);
    }
    if (faceMaterial.empty()) {
        layers[0].faces.SetAll(1);
    } else {
        for (uint32_t f = 0; f < numTris; ++f) layers[faceMaterial[f]].faces.Set(f);
        for (uint32_t m = 1; m < numLayers && !namedMaterialFaces; ++m) {
            namedMaterialFaces = layers[m].faces.NumberSet() != 0;
        }
    }
    std::vector<uint32_t>().swap(faceMaterial);
}

std::vector<uint32_t> ObjReader::Reindex(uint32_t numElems, TriFace* faces, bool normals) {
    std::vector<uint32_t> source;  // new index -> old index
    std::vector<uint32_t> mark(numElems, 0);
    std::vector<uint32_t> used;
    source.reserve(numElems);
    uint32_t groupsWithFaces = 0;
    for (const Group& g : groups) groupsWithFaces += g.faceCount != 0;

    // mark holds new index + 1 of an element of the group being renumbered;
    // new indices only grow, so anything at or below the group's base is a
    // leftover of an earlier group.
    for (Group& g : groups) {
        if (g.faceCount == 0) continue;
        const uint32_t base = static_cast<uint32_t>(source.size());
        used.clear();
        TriFace* first = faces + g.firstFace;
        TriFace* last = first + g.faceCount;
        for (TriFace* f = first; f != last; ++f) {
            for (uint32_t& i : f->v) {
                if (mark[i] <= base) {
                    mark[i] = base + 1;
                    used.push_back(i);
                }
            }
        }
        const uint32_t k = static_cast<uint32_t>(used.size());
        if (groupsWithFaces == 1 && k == numElems) {
            // One group using every element: the numbering stays as it is.
            for (uint32_t i = 0; i < numElems; ++i) source.push_back(i);
        } else {
            if (uint64_t(k) * 16 >= numElems) {
                // Dense: a scan gives ascending order for free.
                used.clear();
                for (uint32_t i = 0; i < numElems; ++i) {
                    if (mark[i] == base + 1) used.push_back(i);
                }
            } else {
                std::sort(used.begin(), used.end());
            }
            for (uint32_t r = 0; r < k; ++r) {
                mark[used[r]] = base + r + 1;
                source.push_back(used[r]);
            }
            for (TriFace* f = first; f != last; ++f) {
                for (uint32_t& i : f->v) i = mark[i] - 1;
            }
        }
        if (normals) {
            g.firstNorm = base;
            g.normCount = k;
        } else {
            g.firstVert = base;
            g.vertCount = k;
        }
    }
    return source;
}

void ObjReader::BuildModel() {
    // Positions, group by group.
    {
        const std::vector<uint32_t> source = Reindex(numPos, posTris, false);
        const uint32_t n = static_cast<uint32_t>(source.size());
        Point3f* out = AllocHuge<Point3f>(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = pos[source[i]];
        MeshFree(pos);
        pos = out;
        numPos = n;
    }
    if (nrmTris != nullptr) {
        const std::vector<uint32_t> source = Reindex(numNrm, nrmTris, true);
        const uint32_t n = static_cast<uint32_t>(source.size());
        Point3f* out = AllocHuge<Point3f>(n);
        for (uint32_t i = 0; i < n; ++i) out[i] = nrm[source[i]];
        MeshFree(nrm);
        nrm = out;
        numNrm = n;
    } else {
        MeshFree(nrm);
        nrm = nullptr;
        numNrm = 0;
    }

    HierObjNode* root = new HierObjNode();
    try {
        for (const Group& g : groups) {
            if (g.faceCount == 0) continue;
            root->AddChild(new HierObjNode(String(g.name.c_str()), g.firstFace, g.faceCount, g.firstVert,
                                           g.vertCount, g.firstNorm, g.normCount));
        }
    } catch (...) {
        delete root;
        throw;
    }

    TriMesh* mesh;
    try {
        if (nrmTris != nullptr) {
            mesh = new TriMesh(numPos, pos, numTris, posTris, numNrm, nrm, nrmTris);
            nrm = nullptr;
            nrmTris = nullptr;
        } else {
            mesh = new TriMesh(numPos, pos, numTris, posTris);
        }
        pos = nullptr;
        posTris = nullptr;
    } catch (...) {
        delete root;
        throw;
    }
    assert(mesh->CheckMesh());
    try {
        model = new HierObject(mesh, root);
    } catch (...) {
        delete mesh;
        delete root;
        throw;
    }

    if (texTris != nullptr) {
        uvs = new UVMesh(numTex, tex, numTris, texTris);
        tex = nullptr;
        texTris = nullptr;
    } else {
        MeshFree(tex);
        tex = nullptr;
    }
}

HierObject* ObjReader::TakeModel() {
    HierObject* m = model;
    model = nullptr;
    return m;
}

UVMesh* ObjReader::TakeUVs() {
    UVMesh* u = uvs;
    uvs = nullptr;
    return u;
}

LayerImportInfo* ObjReader::TakeLayers(uint32_t& count) {
    LayerImportInfo* l = layers;
    count = numLayers;
    layers = nullptr;
    numLayers = 0;
    return l;
}

}  // namespace quillo
