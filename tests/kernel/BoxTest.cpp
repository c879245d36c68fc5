/*
 * Checks the flat rectangle and the three-dimensional box side by side, since they treat emptiness
 * differently. A Rect has no flag: a result whose maximum falls below its minimum is replaced by
 * one fixed empty value. A Box carries isEmpty, and its corners mean something only while that is
 * false. The tests build small shapes, apply one operation and compare corners exactly, which
 * works because the expected values need no rounding.
 */
#include "kernel/Box.h"

#include <gtest/gtest.h>

#include "kernel/Rect.h"

namespace {

// Exact comparison is right here because these constants are stored, not computed. The maximum
// lies below the minimum on both axes.
bool IsCanonicalEmpty(const Rect& r) {
    return r.minX == 0.0f && r.minY == 0.0f && r.maxX == -0.01f && r.maxY == -0.01f;
}

}  // namespace

TEST(Rect, SettingKeepsTheCornersAsGivenAndEmptyResultsBecomeCanonical) {
    struct Case {
        float x0, y0, x1, y1;
        bool empty;
    } cases[] = {
        {0, 0, 1, 1, false}, {2, 0, 1, 1, true},
        {0, 2, 1, 1, true},  {0, 0, 0, 5, false},  // zero width is not empty
        {3, 3, 3, 3, false}, {-1, -2, -3, 4, true},
    };
    for (const Case& c : cases) {
        Rect r;
        r.SetRect(c.x0, c.y0, c.x1, c.y1);
        EXPECT_EQ(r.IsEmpty(), c.empty);
        if (c.empty)
            EXPECT_TRUE(IsCanonicalEmpty(r));
        else
            EXPECT_TRUE(r == Rect(Point2f(c.x0, c.y0), Point2f(c.x1, c.y1)));
        Rect wh;
        // The corner is rebuilt as x0 + (x1 - x0); with these small whole numbers that is exact,
        // so both setters must agree, also on the empty cases.
        wh.SetRectWH(c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0);
        EXPECT_TRUE(wh == r);
    }
    EXPECT_TRUE(IsCanonicalEmpty(Rect()));
    Rect wh;
    wh.SetRectWH(Point2f(1, 2), Point2f(3, 4));
    EXPECT_TRUE(wh == Rect(1, 2, 4, 6));
}

TEST(Rect, PointTestsAreInclusiveAndTheCanonicalEmptyHoldsNoPoint) {
    Rect line(0, 0, 0, 5);
    EXPECT_TRUE(line.PtInRect(Point2f(0, 3)));
    EXPECT_TRUE(line.PtInRect(Point2f(0, 5)));
    EXPECT_FALSE(line.PtInRect(Point2f(0.001f, 3)));
    Rect r(-1, -1, 1, 2);
    for (Point2f p : {Point2f(-1, -1), Point2f(1, 2), Point2f(0, 0), Point2f(1, -1)})
        EXPECT_TRUE(r.PtInRect(p));
    for (Point2f p : {Point2f(-1.01f, 0), Point2f(0, 2.01f), Point2f(5, 5)}) EXPECT_FALSE(r.PtInRect(p));
    Rect empty;
    // Even the two corner values are refused: 0 is above the maximum -0.01, and -0.01 is below the
    // minimum 0.
    for (Point2f p : {Point2f(0, 0), Point2f(-0.005f, -0.005f), Point2f(-0.01f, -0.01f)})
        EXPECT_FALSE(empty.PtInRect(p));
}

TEST(Rect, IntersectAndUnion) {
    Rect a(0, 0, 4, 4);
    a.Intersect(Rect(2, -1, 6, 3));
    // The larger minimum and the smaller maximum win on each axis: x runs from max(0, 2) to min(4,
    // 6), y from max(0, -1) to min(4, 3).
    EXPECT_TRUE(a == Rect(2, 0, 4, 3));
    a.Intersect(Rect(4, 3, 9, 9));  // touching corner: a single point, not empty
    EXPECT_TRUE(a == Rect(4, 3, 4, 3));
    // The minimum 5 now exceeds the maximum 4, so the result must be the canonical empty value and
    // not the inverted corners.
    a.Intersect(Rect(5, 5, 6, 6));
    EXPECT_TRUE(IsCanonicalEmpty(a));

    Rect u(1, 1, 2, 2);
    u.Union(Rect(-1, 1.5f, 0, 3));
    EXPECT_TRUE(u == Rect(-1, 1, 2, 3));
    // Emptiness is not considered: the canonical empty rectangle pulls in (0, 0).
    Rect far(5, 5, 6, 6);
    far.Union(Rect());
    EXPECT_TRUE(far == Rect(0, 0, 6, 6));

    Rect self(1, 2, 3, 4);
    Rect& ref = self;
    self = ref;
    EXPECT_TRUE(self == Rect(1, 2, 3, 4));
}

TEST(Box, NewBoxesAreEmptyAndHoldNoPoint) {
    Box b;
    EXPECT_TRUE(b.isEmpty);
    EXPECT_FALSE(b.PtInBox(Point3f(0, 0, 0), 1));
    // Scaling must not turn an empty box into one that holds points.
    b.Expand(3);
    EXPECT_TRUE(b.isEmpty);
}

TEST(Box, PointTestsInclusiveAndStrict) {
    Box b(Point3f(0, 0, 0), Point3f(1, 2, 3));
    // The strict test excludes the faces: (0.5, 2, 1) lies on the face y = 2 and passes only the
    // inclusive one.
    struct Case {
        Point3f p;
        bool inclusive, strict;
    } cases[] = {
        {{0, 0, 0}, true, false},    {{1, 2, 3}, true, false},       {{0.5f, 1, 1.5f}, true, true},
        {{0.5f, 2, 1}, true, false}, {{-0.01f, 1, 1}, false, false}, {{0.5f, 1, 3.01f}, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(b.PtInBox(c.p, 1), c.inclusive) << c.p.x << " " << c.p.y << " " << c.p.z;
        EXPECT_EQ(b.PtInBox(c.p, 0), c.strict) << c.p.x << " " << c.p.y << " " << c.p.z;
    }
}

TEST(Box, IncludingPointsGrowsFromTheFirstPoint) {
    Box b;
    // The first point must set both corners. Merging it with the corners of an empty box would
    // stretch the box to a place no point has.
    b.IncludePt(Point3f(1, -1, 2));
    EXPECT_FALSE(b.isEmpty);
    EXPECT_EQ(b.pmin, Point3f(1, -1, 2));
    EXPECT_EQ(b.pmax, Point3f(1, -1, 2));
    const Point3f pts[] = {{3, 0, 2}, {-2, 5, 1}, {0, 0, 0}};
    b.IncludePts(3, pts);
    EXPECT_EQ(b.pmin, Point3f(-2, -1, 0));
    EXPECT_EQ(b.pmax, Point3f(3, 5, 2));
    // A count of zero must leave the pointer unread, so null is acceptable.
    b.IncludePts(0, nullptr);
    EXPECT_EQ(b.pmax, Point3f(3, 5, 2));
}

TEST(Box, ExpandScalesAboutTheCentre) {
    Box b(Point3f(0, 0, 0), Point3f(2, 2, 2));
    // The centre is (1, 1, 1) and the half size 1 becomes 2, giving -1 to 3. A factor of 0 then
    // collapses the box to its centre without marking it empty.
    b.Expand(2);
    EXPECT_EQ(b.pmin, Point3f(-1, -1, -1));
    EXPECT_EQ(b.pmax, Point3f(3, 3, 3));
    b.Expand(0);
    EXPECT_EQ(b.pmin, Point3f(1, 1, 1));
    EXPECT_EQ(b.pmax, Point3f(1, 1, 1));
}

TEST(Box, UnionAndAssignmentHonourEmptiness) {
    Box a(Point3f(0, 0, 0), Point3f(1, 1, 1));
    Box empty;
    // An empty operand adds nothing, whatever its corners hold.
    a += empty;
    EXPECT_EQ(a.pmin, Point3f(0, 0, 0));
    EXPECT_EQ(a.pmax, Point3f(1, 1, 1));
    a += Box(Point3f(-1, 0.5f, 0.5f), Point3f(0.5f, 3, 0.5f));
    EXPECT_EQ(a.pmin, Point3f(-1, 0, 0));
    EXPECT_EQ(a.pmax, Point3f(1, 3, 1));
    Box b;
    // An empty left side takes over the other box instead of merging with its own corners.
    b += a;
    EXPECT_FALSE(b.isEmpty);
    EXPECT_EQ(b.pmin, a.pmin);
    EXPECT_EQ(b.pmax, a.pmax);

    // Assigning an empty box copies only the flag; copying copies everything.
    Box c(Point3f(5, 5, 5), Point3f(6, 6, 6));
    Box stale = empty;
    // Gives the empty box recognisable corners, so that the next checks can tell whether they were
    // copied.
    stale.pmin = Point3f(9, 9, 9);
    c = stale;
    EXPECT_TRUE(c.isEmpty);
    EXPECT_EQ(c.pmin, Point3f(5, 5, 5));
    Box copy(stale);
    EXPECT_EQ(copy.pmin, Point3f(9, 9, 9));
    Box& self = a;
    a = self;
    EXPECT_EQ(a.pmax, Point3f(1, 3, 1));
}
