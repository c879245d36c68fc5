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
        order.resize(n);
        posIndex.assign(c, c + n);
        geom.resize(n);
        ears.assign(n, EarState{kNoCorner, kNoCorner, kNoCorner, 0});
        isReflex.assign(n, 0);
        turnedReflex.clear();
        for (uint32_t i = 0; i < n; ++i) {
            order[i] = i;
            geom[i].prev = kNoCorner;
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
    const size_t n = order.size();
    if (n == 0) return;
    const Point3f first = positions[posIndex[order[0]]];
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        const Point3f& next = i + 1 < n ? positions[posIndex[order[i + 1]]] : first;
        if (positions[posIndex[order[i]]] != next) {
            order[kept++] = order[i];
        } else {
            isReflex[order[i]] = 0;
        }
    }
    if (kept != n) {
        order.resize(kept);
        classified = false;
    }
    count = static_cast<uint32_t>(kept);
}

// Recomputes the cross product and the cosine of the corner at i unless they
// were computed for the same two neighbours.
void Ngon::UpdateGeometry(uint32_t i) {
    const uint32_t self = order[i];
    const uint32_t prev = order[i == 0 ? count - 1 : i - 1];
    const uint32_t next = order[i + 1 == count ? 0 : i + 1];
    Geometry& g = geom[self];
    if (g.prev == prev && g.next == next) return;
    g.prev = prev;
    g.next = next;
    const Point3f& s = positions[posIndex[self]];
    const Point3f& a = positions[posIndex[prev]];
    const Point3f& b = positions[posIndex[next]];
    const double e1[3] = {double(a.x) - s.x, double(a.y) - s.y, double(a.z) - s.z};
    const double e2[3] = {double(b.x) - s.x, double(b.y) - s.y, double(b.z) - s.z};
    g.n[0] = e2[1] * e1[2] - e2[2] * e1[1];
    g.n[1] = e2[2] * e1[0] - e2[0] * e1[2];
    g.n[2] = e2[0] * e1[1] - e2[1] * e1[0];
    g.flat = g.n[0] == 0.0 && g.n[1] == 0.0 && g.n[2] == 0.0;
    g.angle = -1.0;
    g.cosine = 1.0;
    if (!g.flat) {
        const double len1 = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
        const double len2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
        const double cs = (e1[0] * e2[0] + e1[1] * e2[1] + e1[2] * e2[2]) / (len1 * len2);
        g.cosine = cs < -1.0 ? -1.0 : (cs > 1.0 ? 1.0 : cs);
    }
}

void Ngon::Classify() {
    if (classified) return;
    convex.assign(count, 1);
    reflexCount = 0;
    classified = true;
    for (uint32_t i = 0; i < count; ++i) UpdateGeometry(i);

    uint32_t refIndex = 0;
    while (refIndex < count && geom[order[refIndex]].flat) ++refIndex;
    if (refIndex == count) return;  // every corner flat: all convex
    const double ref[3] = {geom[order[refIndex]].n[0], geom[order[refIndex]].n[1],
                           geom[order[refIndex]].n[2]};
    auto onSideA = [&ref](const Geometry& g) {
        return g.n[0] * ref[0] + g.n[1] * ref[1] + g.n[2] * ref[2] >= 0.0;
    };

    // The usual case needs no angle: with every turning corner on one side,
    // that side is convex as soon as one of its angles is not zero (angles lie
    // in [0, pi] and are zero exactly when the cosine is -1).
    bool anyB = false;
    bool positiveA = false;
    for (uint32_t i = 0; i < count && !anyB; ++i) {
        const Geometry& g = geom[order[i]];
        if (g.flat) continue;
        if (onSideA(g)) {
            positiveA = positiveA || g.cosine > -1.0;
        } else {
            anyB = true;
        }
    }
    bool aConvex = positiveA;
    if (anyB) {
        double sumA = 0.0;
        double sumB = 0.0;
        for (uint32_t i = 0; i < count; ++i) {
            Geometry& g = geom[order[i]];
            if (g.flat) continue;
            if (g.angle < 0.0) g.angle = kPi - std::acos(g.cosine);
            (onSideA(g) ? sumA : sumB) += g.angle;
        }
        aConvex = sumA > sumB;
    } else if (aConvex) {
        return;  // no reflex corner
    }
    for (uint32_t i = 0; i < count; ++i) {
        const Geometry& g = geom[order[i]];
        if (!g.flat && onSideA(g) != aConvex) {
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

// Barycentric test of the input corner x against the triangle of the input
// corners a, b, c, solved in the coordinate plane that drops the largest
// component of the triangle's normal. Points on an edge count as inside; a
// degenerate triangle holds nothing.
bool Ngon::Inside(uint32_t x, uint32_t a, uint32_t b, uint32_t c) const {
    const Point3f& A = positions[posIndex[a]];
    const Point3f& B = positions[posIndex[b]];
    const Point3f& C = positions[posIndex[c]];
    const Point3f& X = positions[posIndex[x]];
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

// Brings the per-corner reflex flags up to the current convexity and logs the
// corners that turned reflex. A log much longer than the polygon is started
// afresh; the ears that were checked against it are then forgotten.
void Ngon::NoteReflex() {
    if (turnedReflex.size() > 4 * size_t(count) + 64) {
        turnedReflex.clear();
        for (EarState& e : ears) {
            if (e.blocker == kNoCorner) e.prev = kNoCorner;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t reflex = convex[i] == 0;
        if (reflex && !isReflex[order[i]]) turnedReflex.push_back(order[i]);
        isReflex[order[i]] = reflex;
    }
}

// Whether the convex corner at i is an ear: no reflex corner lies in its
// triangle, leaving out those at one of the triangle's positions.
bool Ngon::IsEar(uint32_t i) {
    const uint32_t self = order[i];
    const uint32_t prev = order[i == 0 ? count - 1 : i - 1];
    const uint32_t next = order[i + 1 == count ? 0 : i + 1];
    const uint32_t pp = posIndex[prev], pi = posIndex[self], pn = posIndex[next];
    auto blocks = [&](uint32_t j) {
        const uint32_t pj = posIndex[j];
        if (pj == pp || pj == pi || pj == pn) return false;
        return Inside(j, prev, self, next);
    };
    EarState& e = ears[self];
    if (e.prev == prev && e.next == next) {
        if (e.blocker != kNoCorner) {
            if (isReflex[e.blocker]) return false;
        } else {
            for (; e.checked < turnedReflex.size(); ++e.checked) {
                const uint32_t j = turnedReflex[e.checked];
                if (isReflex[j] && blocks(j)) {
                    e.blocker = j;
                    return false;
                }
            }
            return true;
        }
    }
    e.prev = prev;
    e.next = next;
    e.blocker = kNoCorner;
    e.checked = static_cast<uint32_t>(turnedReflex.size());
    for (uint32_t j : reflexList) {
        if (blocks(j)) {
            e.blocker = j;
            return false;
        }
    }
    return true;
}

int64_t Ngon::FindEar() {
    Classify();
    NoteReflex();
    if (reflexCount == 0) return 0;
    reflexList.clear();
    for (uint32_t j = 0; j < count; ++j) {
        if (!convex[j]) reflexList.push_back(order[j]);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (convex[i] && IsEar(i)) return i;
    }
    return -1;
}

void Ngon::AppendFan(std::vector<Tri>& out) const {
    const uint32_t last = order[count - 1];
    out.push_back(Tri{{order[count - 3], order[count - 2], last}});
    for (uint32_t i = count - 3; i-- > 0;) out.push_back(Tri{{last, order[i], order[i + 1]}});
}

uint32_t Ngon::Triangulate(std::vector<Tri>& out) {
    try {
        cuts.clear();
        const size_t before = out.size();
        if (count > kMaxClipCorners) {
            AppendFan(out);
            return static_cast<uint32_t>(out.size() - before);
        }
        bool haveLast = false;
        Tri last{};
        while (count >= 3) {
            if (count == 3) {
                last = Tri{{order[0], order[1], order[2]}};
                haveLast = true;
                break;
            }
            const int64_t ear = FindEar();
            if (ear < 0) break;
            const uint32_t i = static_cast<uint32_t>(ear);
            const uint32_t p = i == 0 ? count - 1 : i - 1;
            const uint32_t nx = i + 1 == count ? 0 : i + 1;
            cuts.push_back(Tri{{order[p], order[i], order[nx]}});
            isReflex[order[i]] = 0;
            order.erase(order.begin() + i);
            count = static_cast<uint32_t>(order.size());
            classified = false;
            DropRepeats();
        }
        if (haveLast) out.push_back(last);
        for (size_t k = cuts.size(); k-- > 0;) out.push_back(cuts[k]);
        return static_cast<uint32_t>(out.size() - before);
    } catch (const std::bad_alloc&) {
        throw kOutOfMemory;
    }
}

}  // namespace quillo
