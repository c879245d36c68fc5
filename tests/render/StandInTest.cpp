// The simplified stand-in of a big model: about a tenth of the triangles,
// texture seams and borders kept in place, every kept vertex standing for a
// model corner at its own position, and no stand-in at all for meshes that
// cannot be reduced.

#include "render/StandIn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

constexpr uint32_t kCells = 60;
constexpr uint32_t kSeam = 30;  // the grid column where layer 0's texture vertices split

// A flat grid of kCells x kCells quads, two triangles each. Layer 0 has a
// seam along x = kSeam: the cells left of it use one set of texture
// vertices, the cells right of it another. Layer 1 has none.
StandInInput Grid() {
    StandInInput in;
    const uint32_t w = kCells + 1;
    for (uint32_t y = 0; y <= kCells; ++y)
        for (uint32_t x = 0; x <= kCells; ++x) in.verts.emplace_back(float(x), float(y), 0.0f);
    in.layerFaces.resize(2);
    for (uint32_t y = 0; y < kCells; ++y)
        for (uint32_t x = 0; x < kCells; ++x) {
            const uint32_t a = y * w + x, b = a + 1, c = a + w + 1, d = a + w;
            const uint32_t shift = x >= kSeam ? w * w : 0;  // the right island's texture vertices
            for (const TriFace& f : {TriFace{{a, b, c}}, TriFace{{a, c, d}}}) {
                in.faces.push_back(f);
                in.layerFaces[0].push_back(TriFace{{f.v[0] + shift, f.v[1] + shift, f.v[2] + shift}});
                in.layerFaces[1].push_back(f);
            }
        }
    return in;
}

TEST(StandInTest, AboutATenthOfTheTrianglesWithSeamsAndBordersInPlace) {
    const StandInInput in = Grid();
    const uint32_t numFaces = static_cast<uint32_t>(in.faces.size());
    StandInGeometry g;
    ASSERT_TRUE(BuildStandIn(in, numFaces / 10, g));
    const size_t kept = g.triangles.size() / 3;
    EXPECT_FALSE(g.sloppy);
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, numFaces / 10 * 2);

    // Each kept vertex sits where the model corner it stands for is.
    ASSERT_EQ(g.refFace.size(), g.positions.size());
    for (size_t u = 0; u < g.positions.size(); ++u) {
        ASSERT_LT(g.refFace[u], numFaces);
        const Point3f& p = in.verts[in.faces[g.refFace[u]].v[g.refCorner[u]]];
        EXPECT_EQ(g.positions[u], p) << u;
    }
    // The outer border is kept in full. The seam may lose points along
    // its line, but only on both sides at once, so it never opens: every
    // point on it is kept once per texture island that meets it.
    std::multiset<float> seam;
    std::set<std::pair<float, float>> border;
    for (const Point3f& p : g.positions) {
        if (p.x == kSeam) seam.insert(p.y);
        if (p.x == 0 || p.y == 0 || p.x == kCells || p.y == kCells) border.insert({p.x, p.y});
    }
    EXPECT_EQ(border.size(), 4 * kCells);
    EXPECT_EQ(seam.count(0.0f), 2u);
    EXPECT_EQ(seam.count(float(kCells)), 2u);
    for (float y : seam) EXPECT_EQ(seam.count(y), 2u) << "seam point at y = " << y;
    // No triangle mixes the two islands: its corners all take their
    // texture vertices from one side.
    const uint32_t rightIsland = (kCells + 1) * (kCells + 1);
    for (size_t t = 0; t < kept; ++t) {
        int right = 0;
        for (int c = 0; c < 3; ++c) {
            const uint32_t u = g.triangles[3 * t + c];
            right += in.layerFaces[0][g.refFace[u]].v[g.refCorner[u]] >= rightIsland;
        }
        EXPECT_TRUE(right == 0 || right == 3) << t;
    }
}

// A torus of around x across quads as a grid whose last row and column
// repeat the first ones' positions (as an unwelded model file has it), with
// outward normals.
StandInInput Torus(uint32_t around, uint32_t across) {
    StandInInput in;
    const uint32_t cols = around + 1;
    for (uint32_t j = 0; j <= across; ++j)
        for (uint32_t i = 0; i < cols; ++i) {
            const double a = 2 * 3.14159265358979 * i / around, b = 2 * 3.14159265358979 * j / across;
            const double r = 1.0 + 0.4 * std::cos(b);
            in.verts.emplace_back(float(r * std::cos(a)), float(0.4 * std::sin(b)), float(-r * std::sin(a)));
            in.normals.emplace_back(float(std::cos(b) * std::cos(a)), float(std::sin(b)),
                                    float(-std::cos(b) * std::sin(a)));
        }
    for (uint32_t j = 0; j < across; ++j)
        for (uint32_t i = 0; i < around; ++i) {
            const uint32_t a = j * cols + i, b = a + 1, c = a + cols + 1, d = a + cols;
            in.faces.push_back(TriFace{{a, b, c}});
            in.faces.push_back(TriFace{{a, c, d}});
        }
    in.normalFaces = in.faces;
    return in;
}

// Thin triangles folded over beside the torus's repeated rows would be lit
// as back faces while the model moves: every kept triangle faces the way
// its corners' normals point.
TEST(StandInTest, KeptTrianglesFaceTheWayTheirNormalsPoint) {
    const StandInInput in = Torus(300, 150);
    StandInGeometry g;
    ASSERT_TRUE(BuildStandIn(in, static_cast<uint32_t>(in.faces.size() / 25), g));
    EXPECT_FALSE(g.sloppy);
    size_t facingAway = 0;
    for (size_t t = 0; t < g.triangles.size() / 3; ++t) {
        const uint32_t* u = &g.triangles[3 * t];
        const Point3f n =
            (g.positions[u[1]] - g.positions[u[0]]).Cross(g.positions[u[2]] - g.positions[u[0]]);
        Point3f sum(0, 0, 0);
        for (int c = 0; c < 3; ++c) sum += in.normals[in.normalFaces[g.refFace[u[c]]].v[g.refCorner[u[c]]]];
        if (n.Dot(sum) < 0.0f) ++facingAway;
    }
    EXPECT_EQ(facingAway, 0u);
}

// The rough stand-in handed over first comes from the sloppy pass: near the
// same budget, its vertices standing for model corners at their positions,
// its triangles facing the way their normals point, and the proper stand-in
// still follows.
TEST(StandInTest, ARoughStandInComesFirstAndTheProperOneAfterIt) {
    const StandInInput in = Torus(300, 150);
    const uint32_t target = static_cast<uint32_t>(in.faces.size() / 25);
    int calls = 0;
    StandInGeometry rough, g;
    ASSERT_TRUE(BuildStandIn(in, target, g, [&](StandInGeometry&& r) {
        ++calls;
        EXPECT_TRUE(g.triangles.empty());  // before the proper one
        rough = std::move(r);
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(rough.sloppy);
    EXPECT_FALSE(g.sloppy);
    const size_t kept = rough.triangles.size() / 3;
    EXPECT_GT(kept, 0u);
    EXPECT_LE(kept, 2 * target);
    ASSERT_EQ(rough.refFace.size(), rough.positions.size());
    for (size_t u = 0; u < rough.positions.size(); ++u)
        ASSERT_EQ(rough.positions[u], in.verts[in.faces[rough.refFace[u]].v[rough.refCorner[u]]]) << u;
    for (size_t t = 0; t < kept; ++t) {
        const uint32_t* u = &rough.triangles[3 * t];
        ASSERT_LT(std::max({u[0], u[1], u[2]}), rough.positions.size());
        const Point3f n = (rough.positions[u[1]] - rough.positions[u[0]])
                              .Cross(rough.positions[u[2]] - rough.positions[u[0]]);
        Point3f sum(0, 0, 0);
        for (int c = 0; c < 3; ++c)
            sum += in.normals[in.normalFaces[rough.refFace[u[c]]].v[rough.refCorner[u[c]]]];
        EXPECT_GE(n.Dot(sum), 0.0f) << t;
    }
}

TEST(StandInTest, MeshesThatCannotBeReducedGiveNoStandIn) {
    struct Case {
        const char* what;
        StandInInput input;
    };
    std::vector<Case> cases;
    cases.push_back({"no faces", StandInInput()});
    {
        StandInInput flat = Grid();
        for (Point3f& p : flat.verts) p = Point3f(1.0f, 2.0f, 3.0f);  // every face degenerate
        cases.push_back({"degenerate", flat});
    }
    {
        StandInInput nan = Grid();
        nan.verts[5].y = std::numeric_limits<float>::quiet_NaN();
        cases.push_back({"a position that is not a number", nan});
    }
    {
        StandInInput bad = Grid();
        bad.faces[3].v[1] = static_cast<uint32_t>(bad.verts.size());
        cases.push_back({"an index past the vertices", bad});
    }
    {
        StandInInput badNormal = Torus(40, 20);
        badNormal.normalFaces[7].v[2] = static_cast<uint32_t>(badNormal.normals.size());
        cases.push_back({"a normal index past the normals", badNormal});
    }
    for (const Case& c : cases) {
        StandInGeometry g;
        EXPECT_FALSE(BuildStandIn(c.input, 100, g)) << c.what;
        EXPECT_TRUE(g.triangles.empty()) << c.what;
    }
}

}  // namespace
