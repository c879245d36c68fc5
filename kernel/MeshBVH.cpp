#include "kernel/MeshBVH.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "kernel/TriMesh.h"

// ---------------------------------------------------------------------------
// Per-face steps of the scans
// ---------------------------------------------------------------------------

namespace MeshQuery {

bool UnitNormal(const Point3f& faceNormal, Point3f& n) {
    float len = faceNormal.Length();
    if (!(len > 0.0f)) {
        n = Point3f(1.0f, 0.0f, 0.0f);
        return false;
    }
    n = Point3f(faceNormal.x / len, faceNormal.y / len, faceNormal.z / len);
    return true;
}

bool RayFaceT(const TriMesh& mesh, uint32_t face, const Point3f& origin, const Point3f& dir, uint8_t twoSided,
              float& t) {
    Point3f n;
    UnitNormal(mesh.faceNormals[face], n);
    float nd = n.Dot(dir);
    if (twoSided == 0 && nd >= 0.0f) return false;
    const Point3f& c0 = mesh.verts[mesh.faces[face].v[0]];
    t = (n.Dot(c0) - n.Dot(origin)) / nd;
    return !(t < 0.0f);
}

bool RayFaceAccept(const TriMesh& mesh, uint32_t face, const Point3f& origin, const Point3f& dir, float t) {
    Point3f w = mesh.CalcBaryCoords(face, origin + dir * t);
    return w.x >= 0.0f && w.y >= 0.0f && w.z >= 0.0f;
}

namespace {

// Nearest point of a zero-area face: the nearest point of its three edges
// (the first edge on ties), weights shared by the edge's two corners.
void FlatFaceNearest(const TriMesh& mesh, uint32_t face, const Point3f& p, NearProbe& probe) {
    const TriFace& f = mesh.faces[face];
    double best = std::numeric_limits<double>::infinity();
    for (int e = 0; e < 3; ++e) {
        int ia = e, ib = (e + 1) % 3;
        const Point3f& a = mesh.verts[f.v[ia]];
        const Point3f& b = mesh.verts[f.v[ib]];
        double ex = double(b.x) - a.x, ey = double(b.y) - a.y, ez = double(b.z) - a.z;
        double px = double(p.x) - a.x, py = double(p.y) - a.y, pz = double(p.z) - a.z;
        double len2 = ex * ex + ey * ey + ez * ez;
        double s = len2 > 0.0 ? (px * ex + py * ey + pz * ez) / len2 : 0.0;
        s = s < 0.0 ? 0.0 : (s > 1.0 ? 1.0 : s);
        double dx = px - s * ex, dy = py - s * ey, dz = pz - s * ez;
        double dist2 = dx * dx + dy * dy + dz * dz;
        if (dist2 < best) {
            best = dist2;
            float w[3] = {0.0f, 0.0f, 0.0f};
            w[ia] = static_cast<float>(1.0 - s);
            w[ib] = static_cast<float>(s);
            probe.bary = Point3f(w[0], w[1], w[2]);
        }
    }
    probe.dist = static_cast<float>(std::sqrt(best));
}

}  // namespace

float NearFacePlaneDist(const TriMesh& mesh, uint32_t face, const Point3f& p, NearProbe& probe) {
    probe.flat = !UnitNormal(mesh.faceNormals[face], probe.n);
    if (probe.flat) {
        FlatFaceNearest(mesh, face, p, probe);
        return probe.dist;
    }
    const Point3f& c0 = mesh.verts[mesh.faces[face].v[0]];
    probe.d = probe.n.Dot(c0) - probe.n.Dot(p);
    return std::fabs(probe.d);
}

float NearFaceDist(const TriMesh& mesh, uint32_t face, const Point3f& p, NearProbe& probe) {
    if (probe.flat) return probe.dist;
    const TriFace& f = mesh.faces[face];
    const Point3f& n = probe.n;
    Point3f q = p + n * probe.d;
    Point3f w = mesh.CalcBaryCoords(face, q);
    int k = w.x < 0.0f ? 0 : (w.y < 0.0f ? 1 : (w.z < 0.0f ? 2 : -1));
    if (k >= 0) {
        // Onto the line of the edge opposite corner k.
        const Point3f& a = mesh.verts[f.v[(k + 1) % 3]];
        const Point3f& b = mesh.verts[f.v[(k + 2) % 3]];
        Point3f m;
        UnitNormal(n.Cross(b - a), m);
        q = q + m * (m.Dot(a) - m.Dot(q));
        w = mesh.CalcBaryCoords(face, q);
        bool outside = false;
        for (int c = 0; c < 3; ++c)
            if (c != k && w[c] < 0.0f) outside = true;
        if (outside) {
            int c = 0;
            if (w.y > w[c]) c = 1;
            if (w.z > w[c]) c = 2;
            q = mesh.verts[f.v[c]];
            w = Point3f(c == 0 ? 1.0f : 0.0f, c == 1 ? 1.0f : 0.0f, c == 2 ? 1.0f : 0.0f);
        }
    }
    probe.bary = w;
    probe.dist = (p - q).Length();
    return probe.dist;
}

}  // namespace MeshQuery

// ---------------------------------------------------------------------------
// The tree
// ---------------------------------------------------------------------------

namespace {

constexpr uint32_t kLeafSize = 4;
// Below this depth nodes split at the middle of their face centres. Every
// split leaves at least an eighth (and at least one face) on each side, so
// with the median splits below it the tree stays far shallower than the
// query stacks (128).
constexpr uint32_t kMaxMiddleDepth = 40;
// Margins that cover the float rounding of the per-face steps, relative to
// the largest coordinate involved (about 250 units in the last place).
constexpr double kScenePad = 3e-5;
constexpr double kQueryPad = 6e-5;
constexpr double kEps = 1.1920928955078125e-7;
// Faces whose bounds would have to grow beyond this share of their size, or
// whose corners sit this far off the plane of their normal, are not placed in
// the tree but evaluated by every query.
constexpr double kMaxPadShare = 0.5;
constexpr double kMinShape = 1e-3;

bool Finite(const Point3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

double MaxAbs(const Point3f& p) {
    return std::max({std::fabs(double(p.x)), std::fabs(double(p.y)), std::fabs(double(p.z))});
}

float RoundDown(double v) {
    float f = static_cast<float>(v);
    return double(f) > v ? std::nextafter(f, -std::numeric_limits<float>::infinity()) : f;
}
float RoundUp(double v) {
    float f = static_cast<float>(v);
    return double(f) < v ? std::nextafter(f, std::numeric_limits<float>::infinity()) : f;
}

// A face in the tree: its padded bounds and its index. The split sorts these
// records themselves, so the build reads memory in order.
struct FaceBox {
    float lo[3], hi[3];
    uint32_t face;
    float Centre2(int a) const { return lo[a] + hi[a]; }
};

}  // namespace

MeshBVH::MeshBVH() = default;
MeshBVH::~MeshBVH() = default;

void MeshBVH::Clear() {
    nodes.clear();
    order.clear();
    always.clear();
    sceneMag = 0.0f;
    indexed = false;
}

bool MeshBVH::IsBuiltFor(const TriMesh& mesh) const {
    return builtVerts == mesh.verts && builtFaces == mesh.faces && builtNormals == mesh.faceNormals &&
           builtNumVerts == mesh.numVerts && builtNumFaces == mesh.numFaces &&
           builtChange == mesh.ChangeCount();
}

size_t MeshBVH::MemoryUse() const {
    return nodes.capacity() * sizeof(Node) + (order.capacity() + always.capacity()) * sizeof(uint32_t);
}

void MeshBVH::Build(const TriMesh& mesh) {
    Clear();
    builtVerts = mesh.verts;
    builtFaces = mesh.faces;
    builtNormals = mesh.faceNormals;
    builtNumVerts = mesh.numVerts;
    builtNumFaces = mesh.numFaces;
    builtChange = mesh.ChangeCount();
    const uint32_t nf = mesh.numFaces;
    if (nf == 0 || mesh.faceNormals == nullptr) return;

    double mag = 0.0;
    for (uint32_t i = 0; i < nf; ++i) {
        if (!Finite(mesh.faceNormals[i])) return;
        for (int c = 0; c < 3; ++c) {
            const Point3f& v = mesh.verts[mesh.faces[i].v[c]];
            if (!Finite(v)) return;
            mag = std::max(mag, MaxAbs(v));
        }
    }
    sceneMag = static_cast<float>(mag);
    const double scenePad = kScenePad * mag;

    // Padded bounds of every point a face's steps can return.
    std::vector<FaceBox> boxes;
    boxes.reserve(nf);
    for (uint32_t i = 0; i < nf; ++i) {
        const TriFace& f = mesh.faces[i];
        double c[3][3];
        for (int k = 0; k < 3; ++k) {
            const Point3f& v = mesh.verts[f.v[k]];
            c[k][0] = v.x;
            c[k][1] = v.y;
            c[k][2] = v.z;
        }
        double pad = scenePad;
        Point3f n;
        if (MeshQuery::UnitNormal(mesh.faceNormals[i], n)) {
            double e[3][3];
            double maxE2 = 0.0;
            for (int k = 0; k < 3; ++k) {
                int k2 = (k + 1) % 3;
                for (int a = 0; a < 3; ++a) e[k][a] = c[k2][a] - c[k][a];
                maxE2 = std::max(maxE2, e[k][0] * e[k][0] + e[k][1] * e[k][1] + e[k][2] * e[k][2]);
            }
            double e1[3] = {c[1][0] - c[0][0], c[1][1] - c[0][1], c[1][2] - c[0][2]};
            double e2[3] = {c[2][0] - c[0][0], c[2][1] - c[0][1], c[2][2] - c[0][2]};
            double mx = e1[1] * e2[2] - e1[2] * e2[1];
            double my = e1[2] * e2[0] - e1[0] * e2[2];
            double mz = e1[0] * e2[1] - e1[1] * e2[0];
            double area2 = std::sqrt(mx * mx + my * my + mz * mz);
            double maxE = std::sqrt(maxE2);
            // shape: sine of the smallest corner angle, at most.
            double shape = maxE2 > 0.0 ? area2 / maxE2 : 0.0;
            double dev = 0.0;
            for (int k = 1; k < 3; ++k) {
                double off = double(n.x) * (c[k][0] - c[0][0]) + double(n.y) * (c[k][1] - c[0][1]) +
                             double(n.z) * (c[k][2] - c[0][2]);
                dev = std::max(dev, std::fabs(off));
            }
            bool wellShaped = shape >= kMinShape && dev <= 0.1 * shape * maxE;
            if (wellShaped) {
                pad += (dev + 16.0 * kEps * maxE) * (2.0 + 1.0 / shape) / shape;
                wellShaped = pad <= kMaxPadShare * maxE + scenePad;
            }
            if (!wellShaped) {
                always.push_back(i);
                continue;
            }
        }
        FaceBox b;
        for (int a = 0; a < 3; ++a) {
            double lo = std::min({c[0][a], c[1][a], c[2][a]});
            double hi = std::max({c[0][a], c[1][a], c[2][a]});
            b.lo[a] = RoundDown(lo - pad);
            b.hi[a] = RoundUp(hi + pad);
        }
        b.face = i;
        boxes.push_back(b);
    }

    // Top-down median split along the longest extent of the box centres.
    const uint32_t n = static_cast<uint32_t>(boxes.size());
    indexed = true;
    if (n == 0) return;
    nodes.reserve(size_t(2) * (n / kLeafSize + 1));

    struct Task {
        uint32_t node, begin, end, depth;
    };
    std::vector<Task> tasks;
    nodes.push_back(Node{});
    tasks.push_back({0, 0, n, 0});
    while (!tasks.empty()) {
        Task task = tasks.back();
        tasks.pop_back();
        const uint32_t count = task.end - task.begin;
        if (count <= kLeafSize) {
            Node& leaf = nodes[task.node];
            leaf.index = task.begin;
            leaf.count = count;
            continue;
        }
        // Box centres are compared doubled (lo + hi) throughout.
        float lx = std::numeric_limits<float>::infinity(), ly = lx, lz = lx;
        float hx = -lx, hy = -lx, hz = -lx;
        for (uint32_t k = task.begin; k < task.end; ++k) {
            const FaceBox& b = boxes[k];
            float cx = b.Centre2(0), cy = b.Centre2(1), cz = b.Centre2(2);
            lx = std::min(lx, cx), ly = std::min(ly, cy), lz = std::min(lz, cz);
            hx = std::max(hx, cx), hy = std::max(hy, cy), hz = std::max(hz, cz);
        }
        const float ext[3] = {hx - lx, hy - ly, hz - lz};
        const float lo[3] = {lx, ly, lz};
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (ext[a] > ext[axis]) axis = a;
        // Split at the middle of the centres in one pass; a lopsided split, or
        // one deep in the tree, takes the median instead, which keeps the depth
        // logarithmic.
        const float middle = lo[axis] + 0.5f * ext[axis];
        auto split = std::partition(boxes.begin() + task.begin, boxes.begin() + task.end,
                                    [axis, middle](const FaceBox& b) { return b.Centre2(axis) < middle; });
        uint32_t mid = static_cast<uint32_t>(split - boxes.begin());
        // Neither side may be empty: a node without faces would read as an
        // inner node. Faces whose centres coincide all fall on one side.
        const uint32_t minSide = count / 8 > 0 ? count / 8 : 1;
        if (mid - task.begin < minSide || task.end - mid < minSide || task.depth >= kMaxMiddleDepth) {
            mid = task.begin + count / 2;
            std::nth_element(
                boxes.begin() + task.begin, boxes.begin() + mid, boxes.begin() + task.end,
                [axis](const FaceBox& x, const FaceBox& y) { return x.Centre2(axis) < y.Centre2(axis); });
        }
        // The two children sit side by side; an inner node stores the first.
        const uint32_t left = static_cast<uint32_t>(nodes.size());
        nodes.push_back(Node{});
        nodes.push_back(Node{});
        nodes[task.node].index = left;
        nodes[task.node].count = 0;
        tasks.push_back({left + 1, mid, task.end, task.depth + 1});
        tasks.push_back({left, task.begin, mid, task.depth + 1});
    }

    // Leaf bounds from the faces, then inner bounds bottom-up: children always
    // come after their parent in the node array.
    for (size_t ni = nodes.size(); ni-- > 0;) {
        Node& node = nodes[ni];
        for (int a = 0; a < 3; ++a) {
            node.lo[a] = std::numeric_limits<float>::infinity();
            node.hi[a] = -std::numeric_limits<float>::infinity();
        }
        if (node.count != 0) {
            for (uint32_t k = node.index; k < node.index + node.count; ++k) {
                const FaceBox& b = boxes[k];
                for (int a = 0; a < 3; ++a) {
                    node.lo[a] = std::min(node.lo[a], b.lo[a]);
                    node.hi[a] = std::max(node.hi[a], b.hi[a]);
                }
            }
        } else {
            for (uint32_t c = node.index; c < node.index + 2; ++c) {
                for (int a = 0; a < 3; ++a) {
                    node.lo[a] = std::min(node.lo[a], nodes[c].lo[a]);
                    node.hi[a] = std::max(node.hi[a], nodes[c].hi[a]);
                }
            }
        }
    }
    order.resize(n);
    for (uint32_t k = 0; k < n; ++k) order[k] = boxes[k].face;
}

// ---------------------------------------------------------------------------
// Queries
// ---------------------------------------------------------------------------

bool MeshBVH::IntersectRay(const TriMesh& mesh, const Point3f& origin, const Point3f& dir, uint32_t& face,
                           float& t, uint8_t twoSided) const {
    if (!indexed || !Finite(origin) || !Finite(dir))
        return mesh.IntersectRayLinear(origin, dir, face, t, twoSided);
    if (mesh.numFaces == 0) return false;
    // A zero direction has no hit in the scan either (every t is infinite or
    // undefined and its hit point is not a number).
    if (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) return false;

    bool hit = false;
    float bestT = 0.0f;
    uint32_t bestFace = 0;
    // The scan keeps the first face of the smallest t: compare (t, index).
    auto consider = [&](uint32_t f) {
        if (mesh.faceHidden[f]) return;
        float tf;
        if (!MeshQuery::RayFaceT(mesh, f, origin, dir, twoSided, tf)) return;
        if (hit && (tf > bestT || (tf == bestT && f > bestFace))) return;
        if (!MeshQuery::RayFaceAccept(mesh, f, origin, dir, tf)) return;
        hit = true;
        bestT = tf;
        bestFace = f;
    };
    for (uint32_t f : always) consider(f);

    if (!nodes.empty()) {
        const double pad = kQueryPad * (MaxAbs(origin) + sceneMag);
        const double o[3] = {origin.x, origin.y, origin.z};
        const double d[3] = {dir.x, dir.y, dir.z};
        double inv[3];
        for (int a = 0; a < 3; ++a) inv[a] = d[a] != 0.0 ? 1.0 / d[a] : 0.0;
        // Entry parameter of the ray into a padded node box; false for a miss.
        auto enter = [&](const Node& node, double& tEnter) {
            double tmin = -std::numeric_limits<double>::infinity();
            double tmax = std::numeric_limits<double>::infinity();
            for (int a = 0; a < 3; ++a) {
                double lo = node.lo[a] - pad, hi = node.hi[a] + pad;
                if (d[a] == 0.0) {
                    if (o[a] < lo || o[a] > hi) return false;
                    continue;
                }
                double t1 = (lo - o[a]) * inv[a], t2 = (hi - o[a]) * inv[a];
                if (t1 > t2) std::swap(t1, t2);
                tmin = std::max(tmin, t1);
                tmax = std::min(tmax, t2);
            }
            // The slab parameters are exact to well within this slack.
            double slack = 1e-9 * std::max(std::fabs(tmin), std::fabs(tmax)) + 1e-30;
            if (tmax + slack < tmin || tmax < -slack) return false;
            tEnter = tmin - slack;
            return true;
        };
        struct Item {
            uint32_t node;
            double tEnter;
        };
        Item stack[128];
        int top = 0;
        double t0;
        if (enter(nodes[0], t0)) stack[top++] = {0, t0};
        while (top > 0) {
            Item it = stack[--top];
            if (hit && it.tEnter > bestT) continue;
            const Node& node = nodes[it.node];
            if (node.count != 0) {
                for (uint32_t k = node.index; k < node.index + node.count; ++k) consider(order[k]);
                continue;
            }
            double ta, tb;
            bool ha = enter(nodes[node.index], ta);
            bool hb = enter(nodes[node.index + 1], tb);
            // Nearer child on top of the stack.
            if (ha && hb) {
                if (ta <= tb) {
                    stack[top++] = {node.index + 1, tb};
                    stack[top++] = {node.index, ta};
                } else {
                    stack[top++] = {node.index, ta};
                    stack[top++] = {node.index + 1, tb};
                }
            } else if (ha) {
                stack[top++] = {node.index, ta};
            } else if (hb) {
                stack[top++] = {node.index + 1, tb};
            }
        }
    }
    if (hit) {
        face = bestFace;
        t = bestT;
    }
    return hit;
}

float MeshBVH::FindNearFace(const TriMesh& mesh, const Point3f& p, uint32_t& face, Point3f& bary,
                            uint8_t includeHidden) const {
    if (!indexed || !Finite(p)) return mesh.FindNearFaceLinear(p, face, bary, includeHidden);
    if (mesh.numFaces == 0) return -1.0f;

    struct Cand {
        uint32_t face;
        float planeDist, dist;
        Point3f bary;
    };
    std::vector<Cand> cands;
    bool have = false;
    float best = 0.0f;
    uint32_t bestFace = 0;
    const double mag = MaxAbs(p) + sceneMag;
    // Faces up to a little beyond the best distance are kept: the scan's
    // skip rule compares plane distances with distances, and the candidates
    // near the minimum decide which face the scan ends on.
    auto keepBound = [&](double b) { return b * (1.0 + 1e-4) + 1e-6 * mag; };
    double keep = std::numeric_limits<double>::infinity();

    auto consider = [&](uint32_t f) {
        if (includeHidden == 0 && mesh.faceHidden[f]) return;
        MeshQuery::NearProbe probe;
        float planeDist = MeshQuery::NearFacePlaneDist(mesh, f, p, probe);
        float dist = MeshQuery::NearFaceDist(mesh, f, p, probe);
        if (!have || dist < best || (dist == best && f < bestFace)) {
            have = true;
            best = dist;
            bestFace = f;
            keep = keepBound(best);
        }
        if (dist <= keep) cands.push_back({f, planeDist, dist, probe.bary});
    };
    for (uint32_t f : always) consider(f);

    if (!nodes.empty()) {
        const double pad = kQueryPad * mag;
        const double q[3] = {p.x, p.y, p.z};
        // A lower bound of every distance the faces of the node can give.
        auto lower = [&](const Node& node) {
            double s = 0.0;
            for (int a = 0; a < 3; ++a) {
                double lo = node.lo[a] - pad, hi = node.hi[a] + pad;
                double g = q[a] < lo ? lo - q[a] : (q[a] > hi ? q[a] - hi : 0.0);
                s += g * g;
            }
            return std::sqrt(s) * (1.0 - 1e-6);
        };
        struct Item {
            uint32_t node;
            double bound;
        };
        Item stack[128];
        int top = 0;
        stack[top++] = {0, lower(nodes[0])};
        while (top > 0) {
            Item it = stack[--top];
            if (it.bound > keep) continue;
            const Node& node = nodes[it.node];
            if (node.count != 0) {
                for (uint32_t k = node.index; k < node.index + node.count; ++k) consider(order[k]);
                continue;
            }
            double la = lower(nodes[node.index]), lb = lower(nodes[node.index + 1]);
            if (la <= lb) {
                stack[top++] = {node.index + 1, lb};
                stack[top++] = {node.index, la};
            } else {
                stack[top++] = {node.index, la};
                stack[top++] = {node.index + 1, lb};
            }
        }
    }
    if (!have) return -1.0f;

    // Every face outside the kept set is farther than keep. Take the kept
    // faces in groups of equal distance, nearest first, until the first face
    // (by index) of the groups taken is sure to be examined by the scan: its
    // plane distance is below every distance outside the groups. From that
    // face on the scan's state only depends on the faces in the groups, so the
    // scan over them alone gives the scan's result.
    const double bound = keepBound(best);
    std::vector<Cand> kept;
    kept.reserve(cands.size());
    for (const Cand& c : cands)
        if (c.dist <= bound) kept.push_back(c);
    std::sort(kept.begin(), kept.end(), [](const Cand& a, const Cand& b) {
        return a.dist < b.dist || (a.dist == b.dist && a.face < b.face);
    });
    size_t taken = 0;
    uint32_t first = 0;
    float firstPlane = 0.0f;
    bool ok = false;
    while (taken < kept.size()) {
        size_t k = taken;
        while (k < kept.size() && kept[k].dist == kept[taken].dist) {
            if (k == 0 || kept[k].face < first) {
                first = kept[k].face;
                firstPlane = kept[k].planeDist;
            }
            ++k;
        }
        taken = k;
        if (taken < kept.size() ? firstPlane < kept[taken].dist : double(firstPlane) <= bound) {
            ok = true;
            break;
        }
    }
    if (!ok) return mesh.FindNearFaceLinear(p, face, bary, includeHidden);

    kept.resize(taken);
    std::sort(kept.begin(), kept.end(), [](const Cand& a, const Cand& b) { return a.face < b.face; });
    bool found = false;
    float result = 0.0f;
    for (const Cand& c : kept) {
        if (found && c.planeDist > result) continue;
        if (!found || c.dist < result) {
            found = true;
            result = c.dist;
            face = c.face;
            bary = c.bary;
        }
    }
    return result;
}
