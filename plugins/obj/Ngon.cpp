#include "plugins/obj/Ngon.h"

#include <cmath>
#include <new>

namespace quillo {

namespace {
constexpr uint32_t kNoCorner = UINT32_MAX;
constexpr double kPi = 3.14159265358979323846;
}  // namespace

Ngon::Ngon(const Point3f* p) : positions(p) {}

Ngon::Ngon(uint32_t n, const uint32_t* c, const Point3f* p) : positions(p) {
    Assign(n, c);
}

void Ngon::Assign(uint32_t n, const uint32_t* c) {
    try {
        corners.resize(n);
        for (uint32_t i = 0; i < n; ++i) {
            Corner& k = corners[i];
            k.pos = c[i];
            k.input = i;
            k.prevInput = kNoCorner;
            k.nextInput = kNoCorner;
            k.angle = -1.0;
        }
        count = n;
        classified = false;
        DropRepeats();
    } catch (const std::bad_alloc&) {
        throw kOutOfMemory;
    }
}

// Drops every corner at the same position as its successor, all decided on
// the polygon as it stands (so a run of equal corners keeps its last one).
void Ngon::DropRepeats() {
    const size_t n = corners.size();
    if (n == 0) return;
    const Point3f first = positions[corners[0].pos];
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point3f& next = i + 1 < n ? positions[corners[i + 1].pos] : first;
        if (positions[corners[i].pos] != next) corners[kept++] = corners[i];
    }
    if (kept != n) {
        corners.resize(kept);
        classified = false;
    }
    count = static_cast<uint32_t>(kept);
}

// Recomputes the cross product and the cosine of corner i unless they were
// computed for the same two neighbours.
void Ngon::UpdateGeometry(uint32_t i) {
    const uint32_t p = i == 0 ? count - 1 : i - 1;
    const uint32_t nx = i + 1 == count ? 0 : i + 1;
    Corner& c = corners[i];
    if (c.prevInput == corners[p].input && c.nextInput == corners[nx].input) return;
    c.prevInput = corners[p].input;
    c.nextInput = corners[nx].input;
    const Point3f& self = positions[c.pos];
    const Point3f& prev = positions[corners[p].pos];
    const Point3f& next = positions[corners[nx].pos];
    const double e1[3] = {double(prev.x) - self.x, double(prev.y) - self.y, double(prev.z) - self.z};
    const double e2[3] = {double(next.x) - self.x, double(next.y) - self.y, double(next.z) - self.z};
    c.n[0] = e2[1] * e1[2] - e2[2] * e1[1];
    c.n[1] = e2[2] * e1[0] - e2[0] * e1[2];
    c.n[2] = e2[0] * e1[1] - e2[1] * e1[0];
    c.flat = c.n[0] == 0.0 && c.n[1] == 0.0 && c.n[2] == 0.0;
    c.angle = -1.0;
    c.cosine = 1.0;
    if (!c.flat) {
        const double len1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double len2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        double cs = (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / (len1 * len2);
        c.cosine = cs < -1.0 ? -1.0 : (cs > 1.0 ? 1.0 : cs);
    }
}

void Ngon::Classify() {
    if (classified) return;
    convex.assign(count, 1);
    reflexCount = 0;
    classified = true;
    for (uint32_t i = 0; i < count; ++i) UpdateGeometry(i);

    uint32_t refIndex = 0;
    while (refIndex < count && corners[refIndex].flat) ++refIndex;
    if (refIndex == count) return;  // every corner flat: all convex
    const double* ref = corners[refIndex].n;
    auto onSideA = [ref](const Corner& c) {
        return c.n[0] * ref[0] + c.n[1] * ref[1] + c.n[2] * ref[2] >= 0.0;
    };

    // The usual case needs no angle: with every turning corner on one side,
    // that side is convex as soon as one of its angles is not zero (angles lie
    // in [0, pi] and are zero exactly when the cosine is -1).
    bool anyB = false;
    bool positiveA = false;
    for (uint32_t i = 0; i < count && !anyB; ++i) {
        const Corner& c = corners[i];
        if (c.flat) continue;
        if (onSideA(c)) {
            positiveA = positiveA || c.cosine > -1.0;
        } else {
            anyB = true;
        }
    }
    bool aConvex;
    if (!anyB) {
        aConvex = positiveA;
    } else {
        double sumA = 0.0;
        double sumB = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            Corner& c = corners[i];
            if (c.flat) continue;
            if (c.angle < 0.0) c.angle = kPi - std::acos(c.cosine);
            (onSideA(c) ? sumA : sumB) += c.angle;
        }
        aConvex = sumA > sumB;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Corner& c = corners[i];
        if (c.flat) continue;
        if (onSideA(c) != aConvex) {
            convex[i] = 0;
            ++reflexCount;
        }
    }
}

const std::vector<uint8_t>& Ngon::Convexity() {
    try {
        Classify();
    } catch (const std::bad_alloc&) {
        throw kOutOfMemory;
    }
    return convex;
}

uint32_t Ngon::ReflexCount() {
    Convexity();
    return reflexCount;
}

// Barycentric test of corner x against the triangle (a, b, c), solved in the
// coordinate plane that drops the largest component of the triangle's normal.
// Points on an edge count as inside; a degenerate triangle holds nothing.
bool Ngon::Inside(uint32_t x, uint32_t a, uint32_t b, uint32_t c) const {
    const Point3f& A = positions[corners[a].pos];
    const Point3f& B = positions[corners[b].pos];
    const Point3f& C = positions[corners[c].pos];
    const Point3f& X = positions[corners[x].pos];
    const double e1[3] = {double(B.x) - A.x, double(B.y) - A.y, double(B.z) - A.z};
    const double e2[3] = {double(C.x) - A.x, double(C.y) - A.y, double(C.z) - A.z};
    const double d[3] = {double(X.x) - A.x, double(X.y) - A.y, double(X.z) - A.z};
    const double m[3] = {std::fabs(e1[1] * e2[2] - e1[2] * e2[1]), std::fabs(e1[2] * e2[0] - e1[0] * e2[2]),
                         std::fabs(e1[0] * e2[1] - e1[1] * e2[0])};
    int k = m[1] > m[0] ? 1 : 0;
    if (m[2] > m[k]) k = 2;
    const int u = k == 0 ? 1 : 0;
    const int v = k == 2 ? 1 : 2;
    const double det = e1[u] * e2[v] - e1[v] * e2[u];
    if (det == 0.0) return false;
    const double wb = (d[u] * e2[v] - d[v] * e2[u]) / det;
    const double wc = (e1[u] * d[v] - e1[v] * d[u]) / det;
    return wb >= 0.0 && wc >= 0.0 && 1.0 - wb - wc >= 0.0;
}

int64_t Ngon::FindEar() {
    Classify();
    if (reflexCount == 0) return 0;
    reflexList.clear();
    for (uint32_t j = 0; j < count; ++j) {
        if (!convex[j]) reflexList.push_back(j);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!convex[i]) continue;
        const uint32_t p = i == 0 ? count - 1 : i - 1;
        const uint32_t nx = i + 1 == count ? 0 : i + 1;
        const uint32_t pp = corners[p].pos, pi = corners[i].pos, pn = corners[nx].pos;
        bool blocked = false;
        for (uint32_t j : reflexList) {
            const uint32_t pj = corners[j].pos;
            if (pj == pp || pj == pi || pj == pn) continue;
            if (Inside(j, p, i, nx)) {
                blocked = true;
                break;
            }
        }
        if (!blocked) return i;
    }
    return -1;
}

uint32_t Ngon::Triangulate(std::vector<Tri>& out) {
    try {
        cuts.clear();
        bool haveLast = false;
        Tri last{};
        while (count >= 3) {
            if (count == 3) {
                last = Tri{{corners[0].input, corners[1].input, corners[2].input}};
                haveLast = true;
                break;
            }
            const int64_t ear = FindEar();
            if (ear < 0) break;
            const uint32_t i = static_cast<uint32_t>(ear);
            const uint32_t p = i == 0 ? count - 1 : i - 1;
            const uint32_t nx = i + 1 == count ? 0 : i + 1;
            cuts.push_back(Tri{{corners[p].input, corners[i].input, corners[nx].input}});
            corners.erase(corners.begin() + i);
            count = static_cast<uint32_t>(corners.size());
            classified = false;
            DropRepeats();
        }
        const size_t before = out.size();
        if (haveLast) out.push_back(last);
        for (size_t k = cuts.size(); k-- > 0;) out.push_back(cuts[k]);
        return static_cast<uint32_t>(out.size() - before);
    } catch (const std::bad_alloc&) {
        throw kOutOfMemory;
    }
}

}  // namespace quillo
