#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "plugins/obj/Ngon.h"

using quillo::Ngon;

namespace {

using Tris = std::vector<std::vector<uint32_t>>;

Tris Triangulate(const std::vector<Point3f>& pts, std::vector<uint32_t> corners = {}) {
    if (corners.empty()) {
        corners.resize(pts.size());
        std::iota(corners.begin(), corners.end(), 0u);
    }
    Ngon ngon(static_cast<uint32_t>(corners.size()), corners.data(), pts.data());
    std::vector<Ngon::Tri> out;
    ngon.Triangulate(out);
    Tris tris;
    for (const Ngon::Tri& t : out) tris.push_back({t.corner[0], t.corner[1], t.corner[2]});
    return tris;
}

// Newell normal of the polygon: twice its area vector.
Point3f AreaVector(const std::vector<Point3f>& pts) {
    Point3f n;
    for (size_t i = 0; i < pts.size(); ++i) n += pts[i].Cross(pts[(i + 1) % pts.size()]);
    return n;
}

// A polygon in the plane z = 0 from (x, y) pairs, optionally tilted into 3D.
std::vector<Point3f> Polygon(std::initializer_list<std::pair<float, float>> xy, bool tilt = false) {
    std::vector<Point3f> pts;
    for (auto [x, y] : xy) pts.push_back(tilt ? Point3f(x, 0.6f * y, 0.8f * y + 0.5f * x) : Point3f(x, y, 0));
    return pts;
}

// The triangles cover the polygon exactly: each has the polygon's orientation
// and their areas add up to its area.
void ExpectTiles(const std::vector<Point3f>& pts, const Tris& tris, const char* name) {
    ASSERT_EQ(tris.size(), pts.size() - 2) << name;
    const Point3f area = AreaVector(pts);
    const Point3f axis = area.Normalized();
    double sum = 0.0;
    for (const auto& t : tris) {
        const Point3f a = pts[t[0]], b = pts[t[1]], c = pts[t[2]];
        const double signedArea = (b - a).Cross(c - a).Dot(axis);
        EXPECT_GT(signedArea, 0.0) << name << ": triangle " << t[0] << " " << t[1] << " " << t[2];
        sum += signedArea;
    }
    EXPECT_NEAR(sum, area.Length(), 1e-4 * area.Length()) << name;
}

}  // namespace

TEST(NgonTest, ConvexPolygonsAreCutFromCornerZero) {
    const auto quad = Polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(Triangulate(quad), (Tris{{1, 2, 3}, {3, 0, 1}}));
    EXPECT_EQ(Triangulate(Polygon({{0, 0}, {1, 0}, {0, 1}})), (Tris{{0, 1, 2}}));
    const auto pentagon = Polygon({{0, 0}, {2, 0}, {3, 1}, {1, 3}, {-1, 1}});
    EXPECT_EQ(Triangulate(pentagon), (Tris{{2, 3, 4}, {4, 1, 2}, {4, 0, 1}}));
}

TEST(NgonTest, ConcavePolygonsAreTiledExactly) {
    struct Case {
        const char* name;
        std::vector<Point3f> pts;
    };
    const std::vector<Case> cases = {
        {"arrow", Polygon({{0, 0}, {2, 1}, {4, 0}, {2, 4}})},
        {"arrow clockwise", Polygon({{2, 4}, {4, 0}, {2, 1}, {0, 0}})},
        {"L shape", Polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}})},
        {"L shape tilted", Polygon({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, true)},
        {"comb", Polygon({{0, 0},
                          {5, 0},
                          {5, 3},
                          {4, 3},
                          {4, 1},
                          {3, 1},
                          {3, 3},
                          {2, 3},
                          {2, 1},
                          {1, 1},
                          {1, 3},
                          {0, 3}})},
        {"star", Polygon({{0, 3},
                          {1, 1.2f},
                          {3, 1},
                          {1.5f, -0.5f},
                          {2, -3},
                          {0, -1.5f},
                          {-2, -3},
                          {-1.5f, -0.5f},
                          {-3, 1},
                          {-1, 1.2f}})},
        {"reflex corner first", Polygon({{2, 1}, {4, 0}, {2, 4}, {0, 0}})},
    };
    for (const Case& c : cases) ExpectTiles(c.pts, Triangulate(c.pts), c.name);
}

TEST(NgonTest, EveryCutTakesTheFirstEarOfWhatIsLeft) {
    // After a cut the neighbours of the ear have new triangles, and reflex
    // corners can turn convex (or, in a crossing polygon, back): the next ear
    // is the first convex corner whose triangle holds no reflex corner now.
    struct Case {
        const char* name;
        std::vector<Point3f> pts;
        Tris tris;
    };
    const std::vector<Case> cases = {
        {"neighbour's triangle grows over a reflex corner",
         Polygon({{0, 5}, {4, 5}, {6, 3}, {3, 4}, {5, 2}}),
         {{0, 3, 4}, {0, 1, 3}, {1, 2, 3}}},
        {"crossing edges",
         Polygon({{1, 3}, {5, 5}, {5, 1}, {0, 4}, {0, 1}, {5, 0}}),
         {{1, 2, 4}, {2, 3, 4}, {4, 0, 1}, {4, 5, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(Triangulate(c.pts), c.tris) << c.name;
}

TEST(NgonTest, ReflexCornersAreFoundWhateverTheWinding) {
    auto arrow = Polygon({{0, 0}, {2, 1}, {4, 0}, {2, 4}});
    std::vector<uint32_t> idx = {0, 1, 2, 3};
    Ngon ccw(4, idx.data(), arrow.data());
    EXPECT_EQ(ccw.ReflexCount(), 1u);
    EXPECT_EQ(ccw.Convexity(), (std::vector<uint8_t>{1, 0, 1, 1}));
    std::vector<uint32_t> rev = {3, 2, 1, 0};
    Ngon cw(4, rev.data(), arrow.data());
    EXPECT_EQ(cw.Convexity(), (std::vector<uint8_t>{1, 1, 0, 1}));
    // A corner on a straight edge is flat, which counts as convex.
    auto flat = Polygon({{0, 0}, {1, 0}, {2, 0}, {2, 2}});
    Ngon f(4, idx.data(), flat.data());
    EXPECT_EQ(f.ReflexCount(), 0u);
}

TEST(NgonTest, RepeatedCornersAreDroppedAndTrianglesKeepTheirCornerNumbers) {
    // Positions 0 and 1 coincide; the polygon's corner 1 is dropped because
    // corner 2 lies at the same place. The triangles still name the input
    // corners, so texture and normal indices follow the corners that remain.
    const std::vector<Point3f> pts = {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(Triangulate(pts, {0, 1, 2, 3}), (Tris{{0, 2, 3}}));
    EXPECT_EQ(Triangulate(pts, {0, 1, 2, 3, 4}), (Tris{{2, 3, 4}, {4, 0, 2}}));
    // The last corner compares with the first.
    EXPECT_EQ(Triangulate(pts, {1, 3, 4, 0, 0}), (Tris{{1, 2, 4}, {4, 0, 1}}));
    // A cut that brings two equal corners together drops one of them: the
    // spike X A B A loses its tip, and the two corners left give nothing more.
    EXPECT_EQ(Triangulate(pts, {0, 1, 3, 1}), (Tris{{3, 0, 1}}));
}

TEST(NgonTest, DegeneratePolygonsGiveNoTriangle) {
    const std::vector<Point3f> pts = {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {4, 5, 6}};
    EXPECT_TRUE(Triangulate(pts, {0, 1, 2}).empty());  // all equal
    EXPECT_TRUE(Triangulate(pts, {0, 1, 3}).empty());  // two equal: two corners left
    EXPECT_TRUE(Triangulate(pts, {0}).empty());
}

TEST(NgonTest, LargePolygonsAreTiledCompletely) {
    // A circle of many corners, and a comb whose every other corner is
    // reflex: both must be tiled completely.
    std::vector<Point3f> circle;
    for (int i = 0; i < 2000; ++i) {
        const double a = 2 * M_PI * i / 2000;
        circle.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
    }
    ExpectTiles(circle, Triangulate(circle), "circle");
    std::vector<Point3f> comb;
    for (int i = 0; i < 300; ++i) comb.emplace_back(float(i), -0.01f * float((i - 150) * (i - 150)), 0.0f);
    for (int i = 299; i >= 0; --i) comb.emplace_back(float(i), float(2 + (i % 2)), 0.0f);
    ExpectTiles(comb, Triangulate(comb), "comb");
    // A thin zig-zag channel: nearly every convex corner's triangle holds a
    // reflex corner of the other side until the cuts reach it.
    for (const bool reversed : {false, true}) {
        std::vector<Point3f> channel;
        for (int i = 0; i < 400; ++i) channel.emplace_back(float(i), float(i % 2), 0.0f);
        for (int i = 399; i >= 0; --i) channel.emplace_back(float(i), float(i % 2) + 0.3f, 0.0f);
        if (reversed) std::reverse(channel.begin(), channel.end());
        ExpectTiles(channel, Triangulate(channel), reversed ? "channel reversed" : "channel");
    }

    // Beyond the clipping limit a convex polygon gets the same triangles.
    std::vector<Point3f> big;
    const uint32_t n = Ngon::kMaxClipCorners + 1;
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n;
        big.emplace_back(float(std::cos(a)), float(std::sin(a)), 0.0f);
    }
    const Tris fan = Triangulate(big);
    ExpectTiles(big, fan, "big circle");
    EXPECT_EQ(fan.front(), (std::vector<uint32_t>{n - 3, n - 2, n - 1}));
    EXPECT_EQ(fan.back(), (std::vector<uint32_t>{n - 1, 0, 1}));
    big.pop_back();
    const Tris clipped = Triangulate(big);
    EXPECT_EQ(clipped.front(), (std::vector<uint32_t>{n - 4, n - 3, n - 2}));
    EXPECT_EQ(clipped.back(), (std::vector<uint32_t>{n - 2, 0, 1}));
}
