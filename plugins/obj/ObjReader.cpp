#include "plugins/obj/ObjReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstring>
#include <memory>
#include <new>

#include "kernel/HierObject.h"
#include "kernel/ParallelFor.h"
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

// How far ahead of the line being read the text is fetched into the cache.
// The hardware's own prefetch stops at page boundaries.
constexpr ptrdiff_t kPrefetchAhead = 1024;

// Whether the triangle a, b, d turns against the given normal.
inline bool WindingDisagrees(const Point3f& a, const Point3f& b, const Point3f& d, const Point3f& given) {
    const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    const double e2[3] = {double(d.x) - a.x, double(d.y) - a.y, double(d.z) - a.z};
    const double dot = (e1[1] * e2[2] - e1[2] * e2[1]) * given.x + (e1[2] * e2[0] - e1[0] * e2[2]) * given.y +
                       (e1[0] * e2[1] - e1[1] * e2[0]) * given.z;
    return dot < 0.0;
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

// One run of whole statements of the text, and what the phases learn of it.
struct ObjReader::Chunk {
    const char* begin = nullptr;
    const char* end = nullptr;
    bool textStart = false;

    // Count phase. Groups and materials by their chunk-local number in the
    // order the chunk names them; group 0 is the one current at the chunk's
    // start. A group statement without a name names "default".
    uint64_t numPos = 0, numTex = 0, numNrm = 0, numTris = 0;
    std::vector<std::string> groupNames{std::string()};
    std::unordered_map<std::string, uint32_t> groupLocal;
    std::vector<uint64_t> groupTris{0};
    uint32_t lastGroup = 0;
    std::vector<std::string> materialNames;
    std::unordered_map<std::string, uint32_t> materialLocal;
    int64_t lastMaterial = -1;  // -1: the one current at the start
    // The first statement the parse phases read; the statements before it
    // (comments, say) need not be skipped again.
    const char* parseFrom = nullptr;
    bool faceBeforePosition = false;
    bool failed = false;

    // Merge: where the chunk's elements go and what is current at its start.
    uint32_t firstPos = 0, firstTex = 0, firstNrm = 0;
    uint32_t startGroup = 0, startMaterial = 0;
    std::vector<Slot> slots;
    std::unordered_map<uint32_t, uint32_t> slotOf;  // group -> slots index

    // Face phase.
    bool texUsed = false, nrmUsed = false;
};

// Reads the statements of one chunk in one of the phases; the one-thread
// read is a single chunk read with elements and faces together.
class ObjReader::Part {
  public:
    Part(ObjReader& reader, Chunk& chunk, bool onePass = false)
        : r(reader),
          c(chunk),
          scan(chunk.begin, chunk.end, chunk.textStart),
          ngon(reader.pos),
          onePass(onePass) {}

    void Count();
    void Parse(bool elements, bool faces);
    void ReadPlainLines(bool elements, bool faces);
    // The one pass: the counts read go to the chunk, each group's face
    // count to the group.
    void FinishOnePass();

  private:
    void CountPlainLines();
    void CountGroup();
    void CountUseMtl();
    void CountFace();
    void ReadPosition();
    void ReadTexCoord();
    void ReadNormal();
    void ReadGroup();
    void ReadUseMtl();
    void SelectGroup(uint32_t group);
    void ReadFace();
    uint32_t ReadCornersFast(bool& hasTex, bool& hasNrm);
    const char* ReadCornersMasked(const char* p, const char* end, uint32_t& n, bool& hasTex, bool& hasNrm);
    // The numbers of the statement through ReadNumberLine when it can read
    // them: their count, -1 otherwise. The statement is then ended.
    int ReadNumbersMasked(double* out);
    void ReadCorners(uint32_t& n, bool& hasTex, bool& hasNrm);
    void GrowCorners();
    void OnePassFace(bool hasTex, bool hasNrm);
    void OnePassArray(TriFace*& tris);

    ObjReader& r;
    Chunk& c;
    ObjScanner scan;
    // Elements read so far in the whole text, and the chunk's last ones.
    uint32_t numPos = 0, numTex = 0, numNrm = 0;
    uint64_t endPos = 0, endTex = 0, endNrm = 0;
    uint32_t curMaterial = 0;
    Slot* slot = nullptr;  // of the current group; null while it has none here
    // Corners of the face being read, and its triangles. The corner arrays
    // are storage only (their size is their capacity): the readers count the
    // corners themselves, which keeps the count in a register.
    std::vector<uint32_t> cornerPos, cornerTex, cornerNrm;
    std::vector<Ngon::Tri> tris;
    Ngon ngon;
    // The one pass enters groups and materials as it meets them, and keeps
    // each group's faces together as long as the groups come in order.
    const bool onePass;
    uint32_t group = 0;      // current
    uint32_t faceGroup = 0;  // of the last face
    uint32_t runStart = 0;   // where its faces began
};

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
    MeshFree(faceMaterial);
    pos = nullptr;
    tex = nullptr;
    nrm = nullptr;
    posTris = texTris = nrmTris = nullptr;
    faceMaterial = nullptr;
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
    countPos = countTex = countNrm = countTris = 0;
    numPos = numTex = numNrm = numTris = 0;
    texUsed = nrmUsed = false;
}

void ObjReader::Read(const char* begin, const char* end, bool layersWanted) {
    Release();
    textBegin = begin;
    textEnd = end;
    chunksRead = 0;
    wantLayers = layersWanted;
    const uint32_t threads = GetWorkerThreadCount();
    const uint64_t size = static_cast<uint64_t>(end - begin);
    const uint64_t least = chunkBytes != 0 ? chunkBytes : kMinChunkBytes;
    try {
        if (threads > 1 && size >= 2 * least) {
            ReadChunked(threads);
        } else if (!ReadOnePass()) {
            ReadOneThread();
        }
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

void ObjReader::Start() {
    groups.push_back(Group{"default"});
    groupIndex.emplace("default", 0);
    materials.push_back("default");
    materialIndex.emplace("default", 0);
}

// One pass over the text into arrays sized from samples of it. False, with
// nothing held, when the two-pass way must read the text: it is small, an
// array was too small, the groups' faces are not in group order, or the text
// has an error (the two-pass way finds the error the text gives first).
bool ObjReader::ReadOnePass() {
    if (static_cast<uint64_t>(textEnd - textBegin) < onePassMinBytes) return false;
    try {
        Start();
        uint64_t est[4];
        if (!EstimateCounts(est)) {
            Release();
            return false;
        }
        // Room that no triangle or element uses costs address space only:
        // its pages are never touched.
        const uint64_t* const cap = est;
        for (int i = 0; i < 4; ++i) {
            if (cap[i] > UINT32_MAX / 2) {
                Release();
                return false;
            }
        }
        pos = MeshAlloc<Point3f>(cap[0]);
        tex = MeshAlloc<Point2f>(cap[1]);
        nrm = MeshAlloc<Point3f>(cap[2]);
        posTris = MeshAlloc<TriFace>(cap[3]);
        onePassTris = cap[3];
        std::vector<Chunk> one(1);
        Chunk& c = one[0];
        c.begin = c.parseFrom = textBegin;
        c.end = textEnd;
        c.textStart = true;
        c.numPos = cap[0];
        c.numTex = cap[1];
        c.numNrm = cap[2];
        c.slots.push_back(Slot{0, cap[3], 0, static_cast<uint32_t>(cap[3]), 0});
        c.slotOf.emplace(0, 0);
        {
            Part part(*this, c, true);
            part.Parse(true, true);
            part.FinishOnePass();
        }
        numPos = static_cast<uint32_t>(c.numPos);
        numTex = static_cast<uint32_t>(c.numTex);
        numNrm = static_cast<uint32_t>(c.numNrm);
        numTris = c.slots[0].write;
        countTris = c.numTris;
        const uint64_t setBytes = (countTris + 31) / 32 * 4;
        if (numPos == 0 || numTris == 0 || countTris > UINT32_MAX / 2 ||
            (wantLayers && setBytes * materials.size() > kMaxLayerFaceBytes)) {
            Release();
            return false;
        }
        uint32_t first = 0;
        for (Group& g : groups) {
            g.firstFace = first;
            first += g.faceCount;
        }
        texUsed = c.texUsed;
        nrmUsed = c.nrmUsed;
        chunksRead = 1;
        return true;
    } catch (...) {
        Release();
        return false;
    }
}

// Room for the positions, texture coordinates, normals and triangles of the
// whole text, from counts of windows spread over it: the counts scaled to the
// text, plus a sixteenth, plus twice what the densest window's count would
// be over the text between two windows (a run of one kind of line may begin
// or end anywhere between them).
bool ObjReader::EstimateCounts(uint64_t counts[4]) {
    constexpr uint64_t kWindow = uint64_t{16} << 10;
    const uint64_t size = static_cast<uint64_t>(textEnd - textBegin);
    // 32 to 128 windows: a smaller share of a larger text.
    const uint64_t windows = size <= kWindow * 32 ? 1 : std::clamp<uint64_t>(size >> 19, 32, 128);
    uint64_t sampled = 0, sum[4] = {0, 0, 0, 0}, densest[4] = {0, 0, 0, 0};
    for (uint64_t i = 0; i < windows; ++i) {
        Chunk c;
        if (windows == 1) {
            c.begin = textBegin;
            c.end = textEnd;
        } else {
            // From the first line start in the window on; a window inside
            // one long line counts as sampled, with nothing in it.
            const char* from = textBegin + size / windows * i;
            const char* limit = std::min(textEnd, from + kWindow);
            c.begin = from;
            if (i != 0) {
                c.begin = FindLineEnd(from, limit);
                while (c.begin < limit && IsLineEnd(*c.begin)) ++c.begin;
                if (c.begin == limit) {
                    sampled += static_cast<uint64_t>(limit - from);
                    continue;
                }
            }
            c.end = std::min(textEnd, c.begin + kWindow);
        }
        c.textStart = i == 0;
        // A window may end inside a statement; what it counts of it is
        // within the room the arrays get.
        Part(*this, c).Count();
        sampled += static_cast<uint64_t>(c.end - c.begin);
        const uint64_t n[4] = {c.numPos, c.numTex, c.numNrm, c.numTris};
        for (int k = 0; k < 4; ++k) {
            sum[k] += n[k];
            densest[k] = std::max(densest[k], n[k]);
        }
    }
    if (sampled == 0) return false;
    const double scale = static_cast<double>(size) / static_cast<double>(sampled);
    const double between = windows == 1 ? 0.0 : static_cast<double>(size / windows) / kWindow;
    for (int k = 0; k < 4; ++k) {
        const double est = static_cast<double>(sum[k]) * scale;
        counts[k] =
            static_cast<uint64_t>(est + est / 16 + 2 * between * static_cast<double>(densest[k])) + 4096;
    }
    return true;
}

void ObjReader::ReadOneThread() {
    Release();
    Start();
    std::vector<Chunk> one(1);
    Chunk& c = one[0];
    c.begin = textBegin;
    c.end = textEnd;
    c.textStart = true;
    // The count pass throws its first error itself: with one chunk the
    // merge has nothing to decide.
    Part(*this, c).Count();
    Merge(one);
    if (countPos == 0) throw kObjNoGeometry;
    Allocate(wantLayers);
    LayOutSlots(one);
    Part(*this, c).Parse(true, true);
    texUsed = c.texUsed;
    nrmUsed = c.nrmUsed;
    Compact(one);
    if (numTris == 0) throw kObjNoGeometry;
    chunksRead = 1;
}

void ObjReader::ReadChunked(uint32_t threads) {
    Start();
    std::vector<Chunk> chunks = Split(threads);
    const uint32_t n = static_cast<uint32_t>(chunks.size());
    // A failing chunk marks itself; the one-thread read then finds the error
    // the file gives first.
    std::atomic<bool> failed{false};
    auto each = [&](auto&& work) {
        ParallelFor(n, 1, [&](uint32_t first, uint32_t last) {
            for (uint32_t i = first; i < last && !failed.load(std::memory_order_relaxed); ++i) {
                try {
                    work(chunks[i]);
                } catch (...) {
                    chunks[i].failed = true;
                    failed.store(true);
                }
            }
        });
    };
    each([&](Chunk& c) {
        // Read-ahead of the chunk's pages as its worker gets to it: the
        // faults of the first touch come in parallel and without a stall.
        const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        const uintptr_t from = reinterpret_cast<uintptr_t>(c.begin) & ~(page - 1);
        madvise(reinterpret_cast<void*>(from), reinterpret_cast<uintptr_t>(c.end) - from, MADV_WILLNEED);
        Part(*this, c).Count();
    });
    if (failed.load() || !Merge(chunks)) return ReadOneThread();
    if (countPos == 0) throw kObjNoGeometry;
    Allocate(wantLayers);
    LayOutSlots(chunks);
    // A chunk without elements has nothing to store in the first of these
    // phases, one without faces nothing in the second (its group and
    // material statements only act on its own later faces): either is
    // passed over without reading it again.
    each([&](Chunk& c) {
        if (c.numPos + c.numTex + c.numNrm != 0) Part(*this, c).Parse(true, false);
    });
    if (!failed.load()) {
        each([&](Chunk& c) {
            if (c.numTris != 0) Part(*this, c).Parse(false, true);
        });
    }
    if (failed.load()) return ReadOneThread();
    for (const Chunk& c : chunks) {
        texUsed = texUsed || c.texUsed;
        nrmUsed = nrmUsed || c.nrmUsed;
    }
    Compact(chunks);
    if (numTris == 0) throw kObjNoGeometry;
    chunksRead = n;
}

namespace {

// The first statement start after a run of line ends that begins in
// [from, limit): the byte after the run, when the line before the run does
// not end in a joining "\". Null when there is none. A run that begins
// before from belongs to the search before; only the run found is followed
// past limit, so the searches of all ranges together read each byte about
// once.
const char* StatementStart(const char* text, const char* end, const char* from, const char* limit) {
    const char* p = from;
    if (p > text && IsLineEnd(p[-1])) {
        while (p < limit && IsLineEnd(*p)) ++p;
    }
    for (;;) {
        const char* run = FindLineEnd(p, limit);
        if (run >= limit) return nullptr;
        const char* q = run;
        while (q < end && IsLineEnd(*q)) ++q;
        if (q == end) return nullptr;
        if (run == text || run[-1] != '\\') return q;
        p = q;
    }
}

}  // namespace

std::vector<ObjReader::Chunk> ObjReader::Split(uint32_t threads) const {
    const uint64_t size = static_cast<uint64_t>(textEnd - textBegin);
    // A few chunks per thread even out the uneven ones (a long comment, a
    // run of faces between runs of positions).
    uint64_t target = chunkBytes;
    if (target == 0)
        target = std::clamp<uint64_t>(size / (uint64_t{threads} * 8), kMinChunkBytes, uint64_t{64} << 20);
    const uint64_t candidates = std::max<uint64_t>(1, size / target);
    if (candidates > UINT32_MAX) throw std::bad_alloc();
    // Each candidate boundary looks for a statement start only up to the
    // next one, so a statement longer than a chunk costs one scan in all.
    std::vector<const char*> starts(candidates, nullptr);
    starts[0] = textBegin;
    ParallelFor(static_cast<uint32_t>(candidates), 64, [&](uint32_t first, uint32_t last) {
        for (uint32_t i = std::max<uint32_t>(first, 1); i < last; ++i) {
            const char* from = textBegin + i * target;
            const char* limit = i + 1 < candidates ? textBegin + (i + 1) * target : textEnd;
            starts[i] = StatementStart(textBegin, textEnd, from, limit);
        }
    });
    std::vector<Chunk> chunks;
    for (const char* s : starts) {
        if (s == nullptr) continue;
        if (!chunks.empty()) chunks.back().end = s;
        chunks.emplace_back();
        chunks.back().begin = s;
    }
    chunks.back().end = textEnd;
    chunks.front().textStart = true;
    return chunks;
}

bool ObjReader::Merge(std::vector<Chunk>& chunks) {
    uint32_t curGroup = 0, curMaterial = 0;
    std::vector<uint32_t> localToGlobal;
    for (Chunk& c : chunks) {
        if (c.failed || (c.faceBeforePosition && countPos == 0)) return false;
        // Counts past 32 bits are refused in Allocate; the offsets of such a
        // text are never used.
        c.firstPos = static_cast<uint32_t>(countPos);
        c.firstTex = static_cast<uint32_t>(countTex);
        c.firstNrm = static_cast<uint32_t>(countNrm);
        c.startGroup = curGroup;
        c.startMaterial = curMaterial;
        countPos += c.numPos;
        countTex += c.numTex;
        countNrm += c.numNrm;
        countTris += c.numTris;
        if (countTris > UINT32_MAX / 2) return false;

        localToGlobal.assign(1, curGroup);
        for (size_t l = 1; l < c.groupNames.size(); ++l) {
            auto it = groupIndex.find(c.groupNames[l]);
            if (it == groupIndex.end()) {
                it = groupIndex.emplace(c.groupNames[l], static_cast<uint32_t>(groups.size())).first;
                groups.push_back(Group{c.groupNames[l]});
            }
            localToGlobal.push_back(it->second);
        }
        for (size_t l = 0; l < c.groupTris.size(); ++l) {
            if (c.groupTris[l] == 0) continue;
            const uint32_t g = localToGlobal[l];
            auto [it, added] = c.slotOf.emplace(g, static_cast<uint32_t>(c.slots.size()));
            if (added) c.slots.push_back(Slot{g});
            c.slots[it->second].counted += c.groupTris[l];
            groups[g].counted += c.groupTris[l];
        }
        curGroup = localToGlobal[c.lastGroup];

        for (size_t l = 0; l < c.materialNames.size(); ++l) {
            auto it = materialIndex.find(c.materialNames[l]);
            if (it == materialIndex.end()) {
                it = materialIndex.emplace(c.materialNames[l], static_cast<uint32_t>(materials.size())).first;
                materials.push_back(c.materialNames[l]);
            }
            if (int64_t(l) == c.lastMaterial) curMaterial = it->second;
        }
        // What the chunk no longer needs.
        std::vector<std::string>().swap(c.groupNames);
        std::unordered_map<std::string, uint32_t>().swap(c.groupLocal);
        std::vector<std::string>().swap(c.materialNames);
        std::unordered_map<std::string, uint32_t>().swap(c.materialLocal);
    }
    return true;
}

// Count phase: only the number of statements and of each face's corners
// matter. A token holding "#" ends the statement after it, as the parse
// phase reads it.
void ObjReader::Part::Count() {
    std::string_view kw;
    c.parseFrom = c.end;
    for (;;) {
#if QUILLO_LINE_MASKS
        if (r.lineMasks && scan.StatementEnded() && c.parseFrom != c.end) {
            CountPlainLines();
            if (c.failed) return;
        }
#endif
        if (!scan.NextKeyword(kw)) break;
        if (c.parseFrom == c.end && kw[0] != '#') c.parseFrom = kw.data();
        if (kw.size() == 1) {
            if (kw[0] == 'v') {
                ++c.numPos;
                scan.SkipStatement();
            } else if (kw[0] == 'f') {
                CountFace();
            } else if (kw[0] == 'g') {
                CountGroup();
            }
        } else if (Is(kw, "vt")) {
            ++c.numTex;
            scan.SkipStatement();
        } else if (Is(kw, "vn")) {
            ++c.numNrm;
            scan.SkipStatement();
        } else if (Is(kw, "usemtl")) {
            CountUseMtl();
        }
        if (c.failed) return;
    }
}

#if QUILLO_LINE_MASKS
// Counts lines from the scanner's position on, from bit masks of 64 bytes at
// a time, as long as each is a plain one: a "v", "vt" or "vn" line not
// joined to the next, or an "f" line of at least three corners separated by
// spaces, with no comment and no join, after a position. Stops at the first
// other line, which the statement-wise count reads, or where fewer than
// kLineMaskRoom bytes are left.
void ObjReader::Part::CountPlainLines() {
    const char* p = scan.Pos();
    const char* const end = scan.End();
    uint64_t numPos = 0, numTex = 0, numNrm = 0, tris = 0;
    while (end - p >= kLineMaskRoom) {
        __builtin_prefetch(p + kPrefetchAhead);
        const char c0 = p[0], c1 = p[1];
        if (c0 == '\n' || c0 == '\r') {
            ++p;  // an empty line
            continue;
        }
        if (c0 == 'v') {
            const bool position = c1 == ' ';
            if (!position && !((c1 == 't' || c1 == 'n') && p[2] == ' ')) break;
            const Bytes32 half(p);
            uint64_t ends = half.Equal('\n') | half.Equal('\r');
            if (ends == 0) {
                const Bytes64 whole(p);
                ends = whole.Equal('\n') | whole.Equal('\r');
                if (ends == 0) break;
            }
            const uint32_t e = static_cast<uint32_t>(__builtin_ctzll(ends));
            if (p[e - 1] == '\\') break;
            numPos += position;
            numTex += c1 == 't';
            numNrm += c1 == 'n';
            p += e + 1;
            continue;
        }
        if (c0 != 'f' || c1 != ' ') break;
        if (c.numPos + numPos == 0) {
            // A face before any position: an error at the start of the
            // text, else only noted, as CountFace does.
            if (c.textStart) break;
            c.faceBeforePosition = true;
        }
        // The corners: token starts before the line end. Tabs and the like,
        // comments and joins stop the count, to be read statement-wise.
        uint64_t corners = 0;
        uint64_t before = 0;  // whether the byte before the window is a space
        const char* q = p;
        const char* lineEnd = nullptr;
        while (end - q >= kLineMaskRoom) {
            const Bytes64 b(q);
            const uint64_t space = b.Equal(' ');
            const uint64_t stop = b.InRange('\t', '\r') | b.Equal('#') | b.Equal('\\');
            const uint64_t upTo = stop != 0 ? (uint64_t{1} << __builtin_ctzll(stop)) - 1 : ~uint64_t{0};
            corners += Popcount64(~space & ((space << 1) | before) & upTo);
            if (stop != 0) {
                const char* s = q + __builtin_ctzll(stop);
                if (*s == '\n' || *s == '\r') lineEnd = s;
                break;
            }
            before = space >> 63;
            q += 64;
        }
        if (lineEnd == nullptr || corners < 3) break;
        tris += corners - 2;
        p = lineEnd + 1;
    }
    c.numPos += numPos;
    c.numTex += numTex;
    c.numNrm += numNrm;
    c.groupTris[c.lastGroup] += tris;
    c.numTris += tris;
    if (c.numTris > UINT32_MAX / 2) {
        if (c.textStart) throw kObjNoMemory;
        c.failed = true;
    }
    scan.SetPos(p);
}
#endif

void ObjReader::Part::CountGroup() {
    std::string_view token;
    std::string name = scan.NextToken(token) ? CutAtNul(token) : std::string();
    if (name.empty()) name = "default";
    auto [it, added] = c.groupLocal.emplace(std::move(name), static_cast<uint32_t>(c.groupNames.size()));
    if (added) {
        c.groupNames.push_back(it->first);
        c.groupTris.push_back(0);
    }
    c.lastGroup = it->second;
}

void ObjReader::Part::CountUseMtl() {
    // The whole rest of the statement is the name: material names with
    // spaces are common.
    std::string name = CutAtNul(scan.RestOfStatement());
    if (name.empty()) {
        if (c.textStart) throw kObjInvalid;
        c.failed = true;
        return;
    }
    auto [it, added] =
        c.materialLocal.emplace(std::move(name), static_cast<uint32_t>(c.materialNames.size()));
    if (added) c.materialNames.push_back(it->first);
    c.lastMaterial = it->second;
}

void ObjReader::Part::CountFace() {
    // Errors of the first chunk are errors of the text; a later chunk only
    // notes them, since whether they are depends on the chunks before.
    if (c.numPos == 0) {
        if (c.textStart) throw kObjInvalid;
        c.faceBeforePosition = true;
    }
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
    if (corners < 3) {
        if (c.textStart) throw kObjInvalid;
        c.failed = true;
        return;
    }
    c.groupTris[c.lastGroup] += corners - 2;
    c.numTris += corners - 2;
    if (c.numTris > UINT32_MAX / 2) {
        if (c.textStart) throw kObjNoMemory;
        c.failed = true;
    }
}

void ObjReader::Part::Parse(bool elements, bool faces) {
    numPos = c.firstPos;
    numTex = c.firstTex;
    numNrm = c.firstNrm;
    endPos = uint64_t{c.firstPos} + c.numPos;
    endTex = uint64_t{c.firstTex} + c.numTex;
    endNrm = uint64_t{c.firstNrm} + c.numNrm;
    curMaterial = c.startMaterial;
    SelectGroup(c.startGroup);
    if (c.parseFrom != c.begin) scan = ObjScanner(c.parseFrom, c.end, false);
    // A statement the phase passes over is skipped right away, so that the
    // next keyword is found the quick way.
    std::string_view kw;
    for (;;) {
#if QUILLO_LINE_MASKS
        if (r.lineMasks && scan.StatementEnded()) ReadPlainLines(elements, faces);
#endif
        if (!scan.NextKeyword(kw)) break;
        __builtin_prefetch(kw.data() + kPrefetchAhead);
        if (kw.size() == 1) {
            if (kw[0] == 'v') {
                if (elements) {
                    ReadPosition();
                } else {
                    ++numPos;
                    scan.SkipStatement();
                }
            } else if (kw[0] == 'f') {
                if (faces) {
                    ReadFace();
                } else {
                    scan.SkipStatement();
                }
            } else if (kw[0] == 'g') {
                if (faces) ReadGroup();
            }
        } else if (Is(kw, "vt")) {
            if (elements) {
                ReadTexCoord();
            } else {
                ++numTex;
                scan.SkipStatement();
            }
        } else if (Is(kw, "vn")) {
            if (elements) {
                ReadNormal();
            } else {
                ++numNrm;
                scan.SkipStatement();
            }
        } else if (Is(kw, "usemtl")) {
            if (faces) ReadUseMtl();
        }
        // Every other statement (comments too) is skipped by NextKeyword.
    }
}

int ObjReader::Part::ReadNumbersMasked(double* out) {
#if QUILLO_LINE_MASKS
    if (r.lineMasks && scan.End() - scan.Pos() >= kLineMaskRoom) {
        const char* lineEnd = nullptr;
        const int n = ReadNumberLine(scan.Pos(), out, 4, lineEnd);
        if (n >= 0) {
            scan.SetPos(lineEnd);
            scan.EndStatement();
        }
        return n;
    }
#endif
    (void)out;
    return -1;
}

#if QUILLO_LINE_MASKS
// Reads statements from the scanner's position on, line by line without the
// scanner, as long as each is a plain one: "v", "vt" and "vn" lines of plain
// numbers (ReadNumberLine) and "f" lines (read by ReadFace). Stops, with the
// scanner before it, at the first other statement, a line the masks leave
// to the byte-wise way, or where fewer than kLineMaskRoom bytes are left
// after the keyword.
void ObjReader::Part::ReadPlainLines(bool elements, bool faces) {
    const char* p = scan.Pos();
    const char* const end = scan.End();
    while (end - p >= kLineMaskRoom + 3) {
        __builtin_prefetch(p + kPrefetchAhead);
        const char c0 = p[0], c1 = p[1];
        if (c0 == '\n' || c0 == '\r') {
            ++p;  // an empty line, or the LF of a CR LF
            continue;
        }
        if (c0 == 'f' && c1 == ' ' && faces) {
            scan.BeginStatementAt(p + 1);
            ReadFace();
            if (!scan.StatementEnded()) return;
            p = scan.Pos();
            continue;
        }
        if (c0 != 'v' || !elements) break;
        const int kind = c1 == ' ' ? 0 : p[2] != ' ' ? -1 : c1 == 't' ? 1 : c1 == 'n' ? 2 : -1;
        if (kind < 0) break;
        double v[4];
        const char* lineEnd = nullptr;
        const int n = ReadNumberLine(p + (kind == 0 ? 1 : 2), v, 4, lineEnd);
        if (kind == 0) {
            if (n < 3 || numPos >= endPos) break;
            r.pos[numPos++] =
                Point3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        } else if (kind == 1) {
            if (n < 1 || numTex >= endTex) break;
            r.tex[numTex++] = Point2f(static_cast<float>(v[0]), n >= 2 ? static_cast<float>(v[1]) : 0.0f);
        } else {
            if (n < 3 || numNrm >= endNrm) break;
            r.nrm[numNrm++] =
                Point3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        }
        p = lineEnd + 1;
    }
    scan.SetPos(p);
}
#endif

void ObjReader::Part::ReadPosition() {
    // Positions, texture coordinates and normals are mostly plain decimals
    // that fit a float: the masked way reads them, the careful way the rest.
    // A line the masked way has read but whose count is wrong fails either
    // way.
    double v[4];
    const int n = ReadNumbersMasked(v);
    if (n >= 0) {
        if (n < 3 || numPos >= endPos) throw kObjInvalid;
        r.pos[numPos++] =
            Point3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        return;
    }
    Point3f p;
    double w;
    if (!scan.ReadFloat(p.x) || !scan.ReadFloat(p.y) || !scan.ReadFloat(p.z)) throw kObjInvalid;
    if (scan.SeekToken() && !scan.ReadDouble(w)) throw kObjInvalid;
    if (numPos >= endPos) throw kObjInvalid;
    r.pos[numPos++] = p;
}

void ObjReader::Part::ReadTexCoord() {
    double v[4];
    const int n = ReadNumbersMasked(v);
    if (n >= 0) {
        if (n < 1 || numTex >= endTex) throw kObjInvalid;
        r.tex[numTex++] = Point2f(static_cast<float>(v[0]), n >= 2 ? static_cast<float>(v[1]) : 0.0f);
        return;
    }
    Point2f t(0.0f, 0.0f);
    double w;
    if (!scan.ReadFloat(t.x)) throw kObjInvalid;
    if (scan.SeekToken()) {
        if (!scan.ReadFloat(t.y)) throw kObjInvalid;
        if (scan.SeekToken() && !scan.ReadDouble(w)) throw kObjInvalid;
    }
    if (numTex >= endTex) throw kObjInvalid;
    r.tex[numTex++] = t;
}

void ObjReader::Part::ReadNormal() {
    double v[4];
    const int count = ReadNumbersMasked(v);
    if (count >= 0) {
        if (count < 3 || numNrm >= endNrm) throw kObjInvalid;
        r.nrm[numNrm++] =
            Point3f(static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2]));
        return;
    }
    Point3f n;
    if (!scan.ReadFloat(n.x) || !scan.ReadFloat(n.y) || !scan.ReadFloat(n.z)) throw kObjInvalid;
    if (numNrm >= endNrm) throw kObjInvalid;
    r.nrm[numNrm++] = n;
    scan.EndStatement();  // anything after the third number is ignored
}

void ObjReader::Part::SelectGroup(uint32_t group) {
    auto it = c.slotOf.find(group);
    slot = it != c.slotOf.end() ? &c.slots[it->second] : nullptr;
}

void ObjReader::Part::FinishOnePass() {
    c.numPos = numPos;
    c.numTex = numTex;
    c.numNrm = numNrm;
    r.groups[faceGroup].faceCount += slot->write - runStart;
}

// A new triangle array of the one pass, zero for the triangles before.
void ObjReader::Part::OnePassArray(TriFace*& tris) {
    tris = MeshAlloc<TriFace>(r.onePassTris);
    std::memset(static_cast<void*>(tris), 0, size_t{slot->write} * sizeof(TriFace));
}

// A face of another group than the last, or the first with texture
// coordinates or normals.
void ObjReader::Part::OnePassFace(bool hasTex, bool hasNrm) {
    if (group != faceGroup) {
        // A group met again after a later one: its faces would not follow
        // each other.
        if (group < faceGroup) throw kObjInvalid;
        r.groups[faceGroup].faceCount += slot->write - runStart;
        faceGroup = group;
        runStart = slot->write;
    }
    if (hasTex && r.texTris == nullptr) OnePassArray(r.texTris);
    if (hasNrm && r.nrmTris == nullptr) OnePassArray(r.nrmTris);
}

void ObjReader::Part::ReadGroup() {
    std::string_view token;
    if (onePass) {
        std::string name = scan.NextToken(token) ? CutAtNul(token) : std::string();
        if (name.empty()) name = "default";
        auto [it, added] = r.groupIndex.emplace(std::move(name), static_cast<uint32_t>(r.groups.size()));
        if (added) r.groups.push_back(Group{it->first});
        group = it->second;
        return;
    }
    if (!scan.NextToken(token)) return SelectGroup(0);
    const std::string name = CutAtNul(token);
    if (name.empty()) return SelectGroup(0);
    auto it = r.groupIndex.find(name);
    if (it == r.groupIndex.end()) throw kObjInvalid;  // both phases see the same groups
    SelectGroup(it->second);
}

void ObjReader::Part::ReadUseMtl() {
    const std::string name = CutAtNul(scan.RestOfStatement());
    if (onePass) {
        if (name.empty()) throw kObjInvalid;
        auto [it, added] = r.materialIndex.emplace(name, static_cast<uint32_t>(r.materials.size()));
        if (added) r.materials.push_back(name);
        curMaterial = it->second;
        if (curMaterial != 0 && r.wantLayers && r.faceMaterial == nullptr) {
            r.faceMaterial = MeshAlloc<uint32_t>(r.onePassTris);
            std::memset(r.faceMaterial, 0, size_t{slot->write} * sizeof(uint32_t));
        }
        return;
    }
    auto it = r.materialIndex.find(name);
    if (it == r.materialIndex.end()) throw kObjInvalid;
    curMaterial = it->second;
}

void ObjReader::Part::ReadFace() {
    if (numPos == 0) throw kObjInvalid;
    bool hasTex = false, hasNrm = false;
    const uint32_t corners = ReadCornersFast(hasTex, hasNrm);
    if (corners < 3) throw kObjInvalid;
    if (onePass) {
        c.numTris += corners - 2;  // as the count pass counts them
        if (group != faceGroup || (hasTex && r.texTris == nullptr) || (hasNrm && r.nrmTris == nullptr)) {
            OnePassFace(hasTex, hasNrm);
        }
    }
    c.texUsed = c.texUsed || hasTex;
    c.nrmUsed = c.nrmUsed || hasNrm;

    const Point3f* const pos = r.pos;
    const uint32_t* const cornerPos = this->cornerPos.data();
    const uint32_t* const cornerTex = this->cornerTex.data();
    const uint32_t* const cornerNrm = this->cornerNrm.data();
    if (corners == 3) {
        // A triangle with two equal corners loses one of them and is gone;
        // the others are stored here without the list of triangles.
        const Point3f &a = pos[cornerPos[0]], &b = pos[cornerPos[1]], &d = pos[cornerPos[2]];
        if (a == b || b == d || d == a) return;
        const bool flip = hasNrm && WindingDisagrees(a, b, d, r.nrm[cornerNrm[0]]);
        if (slot == nullptr || slot->write >= slot->end) throw kObjInvalid;
        const uint32_t s = slot->write++;
        const uint32_t c0 = flip ? 1 : 0, c1 = flip ? 0 : 1;
        r.posTris[s] = TriFace{{cornerPos[c0], cornerPos[c1], cornerPos[2]}};
        if (r.texTris != nullptr) {
            r.texTris[s] =
                hasTex ? TriFace{{cornerTex[c0], cornerTex[c1], cornerTex[2]}} : TriFace{{0, 0, 0}};
        }
        if (r.nrmTris != nullptr) {
            r.nrmTris[s] =
                hasNrm ? TriFace{{cornerNrm[c0], cornerNrm[c1], cornerNrm[2]}} : TriFace{{0, 0, 0}};
        }
        if (r.faceMaterial != nullptr) r.faceMaterial[s] = curMaterial;
        return;
    }
    tris.clear();
    ngon.Assign(corners, cornerPos);
    ngon.Triangulate(tris);
    if (tris.empty()) return;

    // Triangles whose winding disagrees with the normal given for the first
    // corner are turned over.
    bool flip = false;
    if (hasNrm) {
        const Ngon::Tri& t = tris[0];
        flip = WindingDisagrees(pos[cornerPos[t.corner[0]]], pos[cornerPos[t.corner[1]]],
                                pos[cornerPos[t.corner[2]]], r.nrm[cornerNrm[0]]);
    }

    if (slot == nullptr) throw kObjInvalid;
    TriFace* const posTris = r.posTris;
    TriFace* const texTris = r.texTris;
    TriFace* const nrmTris = r.nrmTris;
    for (const Ngon::Tri& t : tris) {
        if (slot->write >= slot->end) throw kObjInvalid;
        const uint32_t s = slot->write++;
        const uint32_t c0 = t.corner[flip ? 1 : 0], c1 = t.corner[flip ? 0 : 1], c2 = t.corner[2];
        posTris[s] = TriFace{{cornerPos[c0], cornerPos[c1], cornerPos[c2]}};
        if (texTris != nullptr) {
            texTris[s] = hasTex ? TriFace{{cornerTex[c0], cornerTex[c1], cornerTex[c2]}} : TriFace{{0, 0, 0}};
        }
        if (nrmTris != nullptr) {
            nrmTris[s] = hasNrm ? TriFace{{cornerNrm[c0], cornerNrm[c1], cornerNrm[c2]}} : TriFace{{0, 0, 0}};
        }
        if (r.faceMaterial != nullptr) r.faceMaterial[s] = curMaterial;
    }
}

void ObjReader::Part::GrowCorners() {
    const size_t n = std::max<size_t>(16, cornerPos.size() * 2);
    cornerPos.resize(n);
    cornerTex.resize(n);
    cornerNrm.resize(n);
}

// The corners of a face statement, quickly while the buffer has room for a
// whole corner beyond the current one; the general way for the rest (the
// statement's end, comments, joined lines, the end of the buffer). Returns
// the number of corners.
uint32_t ObjReader::Part::ReadCornersFast(bool& hasTex, bool& hasNrm) {
    const char* const end = scan.End();
    const char* p = scan.Pos();
    uint32_t n = 0;
#if QUILLO_LINE_MASKS
    if (r.lineMasks) {
        p = ReadCornersMasked(p, end, n, hasTex, hasNrm);
        if (p < end && *p == '\n') {
            // The usual end: the whole line was read.
            scan.SetPos(p);
            if (!scan.SeekToken()) return n;
        }
    }
#endif
    uint32_t cap = static_cast<uint32_t>(cornerPos.size());
    uint32_t *cp = cornerPos.data(), *ct = cornerTex.data(), *cn = cornerNrm.data();
    for (;;) {
        while (p < end && IsInlineSpace(*p)) ++p;
        // A corner of three indices of up to eight digits takes at most 29
        // bytes; a longer one leaves the fast way before it runs out of room.
        if (end - p < 64 || !(IsDigit(*p) || *p == '-')) break;
        if (n == cap) {
            GrowCorners();
            cap = static_cast<uint32_t>(cornerPos.size());
            cp = cornerPos.data();
            ct = cornerTex.data();
            cn = cornerNrm.data();
        }
        cp[n] = FastIndex(p, end, numPos);
        bool t = false, nr = false;
        // A digit or "-" starts an index (no number end is either); any
        // other byte but "/" and a number end is a malformed index.
        if (*p == '/') {
            ++p;
            if (IsDigit(*p) || *p == '-' || (*p != '/' && !scan.IsNumberEnd(p))) {
                ct[n] = FastIndex(p, end, numTex);
                t = true;
            }
            if (*p == '/') {
                ++p;
                if (IsDigit(*p) || *p == '-' || !scan.IsNumberEnd(p)) {
                    cn[n] = FastIndex(p, end, numNrm);
                    nr = true;
                }
            }
        }
        if (!scan.IsNumberEnd(p)) throw kObjInvalid;
        if (n == 0) {
            hasTex = t;
            hasNrm = nr;
        } else if (t != hasTex || nr != hasNrm) {
            throw kObjInvalid;
        }
        ++n;
    }
    scan.SetPos(p);
    ReadCorners(n, hasTex, hasNrm);
    return n;
}

#if QUILLO_LINE_MASKS
// Corners read 64 bytes at a time through bit masks of the digits, slashes,
// spaces and line feeds, which give where each index starts and ends. Takes
// corners of plain indices (at most eight digits, no sign) in one of the four
// forms, each followed by a space or the line feed; stops at the first byte
// that starts anything else (the line end among them), or where fewer than
// kLineMaskRoom bytes are left, and returns where it stopped. n counts the
// corners read.
const char* ObjReader::Part::ReadCornersMasked(const char* p, const char* end, uint32_t& n, bool& hasTex,
                                               bool& hasNrm) {
    const uint32_t counts[3] = {numPos, numTex, numNrm};
    while (end - p >= kLineMaskRoom) {
        // 64 bytes hold at most 32 corners.
        while (cornerPos.size() < size_t{n} + 32) GrowCorners();
        uint32_t* const cp = cornerPos.data();
        uint32_t* const ct = cornerTex.data();
        uint32_t* const cn = cornerNrm.data();
        const Bytes64 b(p);
        const uint64_t digit = b.Digits(), slash = b.Equal('/'), space = b.Equal(' ');
        const uint64_t blank = space | b.Equal('\n');
        const uint64_t ends = ~(digit | slash);
        uint32_t pos = 0;
        for (;;) {
            const uint64_t next = ~space & BitsFrom(pos);
            if (next == 0) {
                p += 64;  // spaces up to the end of the window
                break;
            }
            pos = static_cast<uint32_t>(__builtin_ctzll(next));
            if (((digit >> pos) & 1) == 0) return p + pos;
            const uint64_t after = ends & BitsFrom(pos);
            if (after == 0) {
                // The corner goes on past the window: read it from a window
                // that starts with it.
                if (pos == 0) return p;
                p += pos;
                break;
            }
            const uint32_t ce = static_cast<uint32_t>(__builtin_ctzll(after));
            if (((blank >> ce) & 1) == 0) return p + pos;
            uint64_t slashes = slash & BitsFrom(pos) & ((uint64_t{1} << ce) - 1);
            // Field boundaries: [pos, e0) the position, then the texture and
            // normal fields when there are slashes.
            uint32_t e0 = ce, e1 = ce, form = 0;
            if (slashes != 0) {
                e0 = static_cast<uint32_t>(__builtin_ctzll(slashes));
                slashes &= slashes - 1;
                if (slashes == 0) {
                    form = 1;  // p/t
                } else {
                    e1 = static_cast<uint32_t>(__builtin_ctzll(slashes));
                    if ((slashes & (slashes - 1)) != 0) return p + pos;
                    form = e1 == e0 + 1 ? 2 : 3;  // p//n or p/t/n
                }
            }
            const uint32_t lenPos = e0 - pos;
            const uint32_t lenTex = form == 1 ? ce - e0 - 1 : form == 3 ? e1 - e0 - 1 : 1;
            const uint32_t lenNrm = form >= 2 ? ce - e1 - 1 : 1;
            if (lenPos > 8 || lenTex - 1 > 7 || lenNrm - 1 > 7) return p + pos;
            const bool t = (form & 1) != 0, nr = form >= 2;
            if (n == 0) {
                hasTex = t;
                hasNrm = nr;
            } else if (t != hasTex || nr != hasNrm) {
                throw kObjInvalid;
            }
            // Index 0 wraps to the largest value, outside every range.
            const uint32_t ip = static_cast<uint32_t>(DigitsAt(p + pos, lenPos)) - 1;
            if (ip >= counts[0]) throw kObjInvalid;
            cp[n] = ip;
            if (t) {
                const uint32_t it = static_cast<uint32_t>(DigitsAt(p + e0 + 1, lenTex)) - 1;
                if (it >= counts[1]) throw kObjInvalid;
                ct[n] = it;
            }
            if (nr) {
                const uint32_t in = static_cast<uint32_t>(DigitsAt(p + e1 + 1, lenNrm)) - 1;
                if (in >= counts[2]) throw kObjInvalid;
                cn[n] = in;
            }
            ++n;
            pos = ce;
        }
    }
    return p;
}
#endif

// The corners of a face statement in the general case: comments, joined
// lines, the end of the buffer. n counts the corners read so far.
void ObjReader::Part::ReadCorners(uint32_t& n, bool& hasTex, bool& hasNrm) {
    const char* const end = scan.End();
    while (scan.SeekToken()) {
        if (n == cornerPos.size()) GrowCorners();
        const char* p = scan.Pos();
        int64_t value;
        uint32_t index;
        if (!ParseInt(p, end, value) || !ToIndex(value, numPos, index)) throw kObjInvalid;
        cornerPos[n] = index;
        bool t = false, nr = false;
        if (p < end && *p == '/') {
            ++p;
            if (p < end && *p != '/' && !scan.IsNumberEnd(p)) {
                if (!ParseInt(p, end, value) || !ToIndex(value, numTex, index)) throw kObjInvalid;
                cornerTex[n] = index;
                t = true;
            }
            if (p < end && *p == '/') {
                ++p;
                if (!scan.IsNumberEnd(p)) {
                    if (!ParseInt(p, end, value) || !ToIndex(value, numNrm, index)) throw kObjInvalid;
                    cornerNrm[n] = index;
                    nr = true;
                }
            }
        }
        if (!scan.IsNumberEnd(p)) throw kObjInvalid;
        scan.SetPos(p);
        if (n == 0) {
            hasTex = t;
            hasNrm = nr;
        } else if (t != hasTex || nr != hasNrm) {
            throw kObjInvalid;
        }
        ++n;
    }
}

void ObjReader::Allocate(bool layersWanted) {
    if (countPos > UINT32_MAX || countTex > UINT32_MAX || countNrm > UINT32_MAX) throw kObjNoMemory;
    // The arrays are left untouched here: the threads that fill them fault
    // their pages in. They get no huge-page advice: where memory is
    // fragmented, the compaction it asks for stalls the first touch for
    // longer than the saved faults gain.
    pos = MeshAlloc<Point3f>(countPos);
    tex = MeshAlloc<Point2f>(countTex);
    nrm = MeshAlloc<Point3f>(countNrm);
    posTris = MeshAlloc<TriFace>(countTris);
    if (countTex != 0) texTris = MeshAlloc<TriFace>(countTris);
    if (countNrm != 0) nrmTris = MeshAlloc<TriFace>(countTris);
    uint64_t start = 0;
    for (Group& g : groups) {
        g.start = static_cast<uint32_t>(start);
        start += g.counted;
    }
    if (layersWanted) {
        const uint64_t setBytes = (countTris + 31) / 32 * 4;
        if (setBytes * materials.size() > kMaxLayerFaceBytes) throw kObjNoMemory;
        if (materials.size() > 1) faceMaterial = MeshAlloc<uint32_t>(countTris);
    }
}

// Each group's range holds its chunks' slots in chunk order, each slot as
// many triangles as counted.
void ObjReader::LayOutSlots(std::vector<Chunk>& chunks) {
    std::vector<uint32_t> cursor(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) cursor[g] = groups[g].start;
    for (Chunk& c : chunks) {
        for (Slot& s : c.slots) {
            s.begin = s.write = cursor[s.group];
            cursor[s.group] += static_cast<uint32_t>(s.counted);
            s.end = cursor[s.group];
        }
    }
}

// Closes the gaps that polygons giving fewer triangles than counted left at
// the end of their slots; the groups' ranges, and the slots within each, then
// follow each other.
void ObjReader::Compact(std::vector<Chunk>& chunks) {
    // The slots group by group, in chunk order within a group.
    std::vector<uint32_t> first(groups.size() + 1, 0);
    for (const Chunk& c : chunks) {
        for (const Slot& s : c.slots) ++first[s.group + 1];
    }
    for (size_t g = 0; g < groups.size(); ++g) first[g + 1] += first[g];
    std::vector<const Slot*> order(first.back());
    {
        std::vector<uint32_t> next(first.begin(), first.end() - 1);
        for (const Chunk& c : chunks) {
            for (const Slot& s : c.slots) order[next[s.group]++] = &s;
        }
    }
    uint32_t dst = 0;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        Group& g = groups[gi];
        g.firstFace = dst;
        for (uint32_t k = first[gi]; k < first[gi + 1]; ++k) {
            const Slot& s = *order[k];
            const uint32_t n = s.write - s.begin;
            if (dst != s.begin && n != 0) {
                std::memmove(posTris + dst, posTris + s.begin, n * sizeof(TriFace));
                if (texTris != nullptr) std::memmove(texTris + dst, texTris + s.begin, n * sizeof(TriFace));
                if (nrmTris != nullptr) std::memmove(nrmTris + dst, nrmTris + s.begin, n * sizeof(TriFace));
                if (faceMaterial != nullptr) {
                    std::memmove(faceMaterial + dst, faceMaterial + s.begin, n * sizeof(uint32_t));
                }
            }
            dst += n;
        }
        g.faceCount = dst - g.firstFace;
    }
    numTris = dst;
    numPos = static_cast<uint32_t>(countPos);
    numTex = static_cast<uint32_t>(countTex);
    numNrm = static_cast<uint32_t>(countNrm);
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
    if (faceMaterial == nullptr) {
        layers[0].faces.SetAll(1);
    } else {
        for (uint32_t f = 0; f < numTris; ++f) layers[faceMaterial[f]].faces.Set(f);
        for (uint32_t m = 1; m < numLayers && !namedMaterialFaces; ++m) {
            namedMaterialFaces = layers[m].faces.NumberSet() != 0;
        }
    }
    MeshFree(faceMaterial);
    faceMaterial = nullptr;
}

std::vector<uint32_t> ObjReader::Reindex(uint32_t numElems, TriFace* faces, bool normals, bool& identity) {
    identity = false;
    std::vector<uint32_t> source;  // new index -> old index
    std::vector<uint32_t> mark(numElems, 0);
    std::vector<uint32_t> used;
    uint32_t groupsWithFaces = 0;
    for (const Group& g : groups) groupsWithFaces += g.faceCount != 0;

    if (groupsWithFaces == 1 && GetWorkerThreadCount() > 1) {
        for (Group& g : groups) {
            if (g.faceCount != 0) return ReindexOneGroup(numElems, faces, normals, g, identity);
        }
    }

    // mark holds new index + 1 of an element of the group being renumbered;
    // new indices only grow, so anything at or below the group's base is a
    // leftover of an earlier group.
    for (Group& g : groups) {
        if (g.faceCount == 0) continue;
        const uint32_t base = static_cast<uint32_t>(source.size());
        used.clear();
        TriFace* first = faces + g.firstFace;
        TriFace* last = first + g.faceCount;
        uint32_t k = 0;
        if (groupsWithFaces == 1) {
            // One group: the scan below finds its elements.
            for (TriFace* f = first; f != last; ++f) {
                for (uint32_t i : f->v) {
                    k += mark[i] == 0;
                    mark[i] = 1;
                }
            }
        } else {
            for (TriFace* f = first; f != last; ++f) {
                for (uint32_t& i : f->v) {
                    if (mark[i] <= base) {
                        mark[i] = base + 1;
                        used.push_back(i);
                    }
                }
            }
            k = static_cast<uint32_t>(used.size());
        }
        if (groupsWithFaces == 1 && k == numElems) {
            // One group using every element: the numbering stays as it is.
            identity = true;
        } else {
            if (groupsWithFaces == 1 || uint64_t(k) * 16 >= numElems) {
                // Dense: a scan gives ascending order for free.
                used.clear();
                for (uint32_t i = 0; i < numElems; ++i) {
                    if (mark[i] == base + 1) used.push_back(i);
                }
            } else {
                std::sort(used.begin(), used.end());
            }
            if (source.capacity() == 0) source.reserve(numElems);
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

// Reindex for a single group with faces, on the worker pool: the elements it
// uses are flagged, counted block by block and numbered in ascending order
// from the blocks' offsets, which is the numbering of the one-thread way.
std::vector<uint32_t> ObjReader::ReindexOneGroup(uint32_t numElems, TriFace* faces, bool normals, Group& g,
                                                 bool& identity) {
    // Threads flag elements concurrently; a byte each, stored atomically. The
    // flags are cleared on the workers too: their first touch is most of the
    // cost.
    constexpr uint32_t kBlock = 1 << 16;
    const uint32_t blocks = (numElems + kBlock - 1) / kBlock;
    std::unique_ptr<uint8_t[]> flags(new uint8_t[numElems]);
    ParallelFor(blocks, 1, [&](uint32_t begin, uint32_t end) {
        const uint32_t last = std::min(numElems, end * kBlock);
        std::memset(flags.get() + size_t{begin} * kBlock, 0, last - begin * kBlock);
    });
    auto used = [&flags](uint32_t i) { return std::atomic_ref<uint8_t>(flags[i]); };
    TriFace* const first = faces + g.firstFace;
    ParallelFor(g.faceCount, 1 << 16, [&](uint32_t begin, uint32_t end) {
        for (uint32_t f = begin; f < end; ++f) {
            for (uint32_t i : first[f].v) used(i).store(1, std::memory_order_relaxed);
        }
    });
    std::vector<uint32_t> offset(blocks + 1, 0);
    ParallelFor(blocks, 1, [&](uint32_t begin, uint32_t end) {
        for (uint32_t b = begin; b < end; ++b) {
            const uint32_t last = std::min(numElems, (b + 1) * kBlock);
            uint32_t n = 0;
            for (uint32_t i = b * kBlock; i < last; ++i) n += used(i).load(std::memory_order_relaxed);
            offset[b + 1] = n;
        }
    });
    for (uint32_t b = 0; b < blocks; ++b) offset[b + 1] += offset[b];
    const uint32_t k = offset[blocks];
    std::vector<uint32_t> source;
    identity = k == numElems;
    if (!identity) {
        source.resize(k);
        std::vector<uint32_t> renumber(numElems);
        ParallelFor(blocks, 1, [&](uint32_t begin, uint32_t end) {
            for (uint32_t b = begin; b < end; ++b) {
                const uint32_t last = std::min(numElems, (b + 1) * kBlock);
                uint32_t r = offset[b];
                for (uint32_t i = b * kBlock; i < last; ++i) {
                    if (used(i).load(std::memory_order_relaxed) != 0) {
                        renumber[i] = r;
                        source[r++] = i;
                    }
                }
            }
        });
        ParallelFor(g.faceCount, 1 << 16, [&](uint32_t begin, uint32_t end) {
            for (uint32_t f = begin; f < end; ++f) {
                for (uint32_t& i : first[f].v) i = renumber[i];
            }
        });
    }
    if (normals) {
        g.firstNorm = 0;
        g.normCount = k;
    } else {
        g.firstVert = 0;
        g.vertCount = k;
    }
    return source;
}

namespace {

// The elements in their new order: out[i] = elems[source[i]].
void Gather(Point3f*& elems, uint32_t& count, const std::vector<uint32_t>& source) {
    const uint32_t n = static_cast<uint32_t>(source.size());
    Point3f* out = MeshAlloc<Point3f>(n);
    const Point3f* in = elems;
    ParallelFor(n, 1 << 16, [&](uint32_t begin, uint32_t end) {
        for (uint32_t i = begin; i < end; ++i) out[i] = in[source[i]];
    });
    MeshFree(elems);
    elems = out;
    count = n;
}

}  // namespace

void ObjReader::BuildModel() {
    // Positions, group by group.
    bool identity = false;
    {
        const std::vector<uint32_t> source = Reindex(numPos, posTris, false, identity);
        if (!identity) Gather(pos, numPos, source);
    }
    if (nrmTris != nullptr) {
        const std::vector<uint32_t> source = Reindex(numNrm, nrmTris, true, identity);
        if (!identity) Gather(nrm, numNrm, source);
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
