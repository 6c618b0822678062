/*
 * Checks the two point-in-outline queries, the edge test against a ray, and the signed area.
 * OutlineContainsPoint goes by winding: counter-clockwise contours are areas, clockwise ones
 * holes, and a point on the boundary of either is inside. OutlineContainsPointRay counts the edges
 * met by a ray towards +x and takes an odd count as inside, so it can differ where the ray passes
 * through a vertex. After worked cases, both queries are compared with a double-precision
 * reference on random outlines, away from the edges.
 */
#include "game/math/outline.h"

#include <gtest/gtest.h>

#include "tests/game/math/outline_test_support.h"

namespace tarn::math {
namespace {

using test::Contour;

class MathOutlineTest : public test::OutlineMemoryTest {
 protected:
  uint32_t Contains(const OutlineInfo* info, float x, float y, float z = 0) {
    return OutlineContainsPoint(info, Point(x, y, z));
  }
  uint32_t ContainsRay(const OutlineInfo* info, float x, float y) { return OutlineContainsPointRay(info, Point(x, y, 0)); }
};

// Takes a copy and flips its winding, which turns an area into a hole and the other way round.
Contour Reversed(Contour c) {
  std::reverse(c.begin(), c.end());
  return c;
}

struct PointCase {
  float x, y;
  uint32_t inside;
};

TEST_F(MathOutlineTest, NoContours) {
  const OutlineInfo* info = MakeOutline({});
  EXPECT_EQ(Contains(info, 0, 0), 0u);
  EXPECT_EQ(ContainsRay(info, 0, 0), 0u);
  EXPECT_EQ(OutlineSignedArea(info), 0.0f);
}

TEST_F(MathOutlineTest, UnitSquareBothWindings) {
  const OutlineInfo* ccw = MakeOutline({test::kUnitSquare});
  const OutlineInfo* cw = MakeOutline({Reversed(test::kUnitSquare)});
  // The four edge midpoints and the four corners. They are inside for both windings, although the
  // middle of the clockwise square is not.
  const PointCase boundary[] = {{0, 0.5f, 1}, {1, 0.5f, 1}, {0.5f, 0, 1}, {0.5f, 1, 1},
                                {0, 0, 1},    {1, 0, 1},    {1, 1, 1},    {0, 1, 1}};
  const PointCase off[] = {{2, 0.5f, 0}, {-1, 0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 1.5f, 0}, {1.0001f, 1, 0}};
  for (const PointCase& c : boundary) {
    EXPECT_EQ(Contains(ccw, c.x, c.y), 1u) << c.x << " " << c.y;
    EXPECT_EQ(Contains(cw, c.x, c.y), 1u) << "clockwise " << c.x << " " << c.y;
  }
  for (const PointCase& c : off) {
    EXPECT_EQ(Contains(ccw, c.x, c.y), 0u) << c.x << " " << c.y;
    EXPECT_EQ(Contains(cw, c.x, c.y), 0u) << "clockwise " << c.x << " " << c.y;
  }
  EXPECT_EQ(Contains(ccw, 0.5f, 0.5f), 1u);
  EXPECT_EQ(Contains(cw, 0.5f, 0.5f), 0u) << "a clockwise contour is a hole";
  EXPECT_EQ(OutlineSignedArea(ccw), 1.0f);
  EXPECT_EQ(OutlineSignedArea(cw), -1.0f);
}

TEST_F(MathOutlineTest, SquareWithHole) {
  // Listed clockwise, which makes it a hole. Its rim still belongs to the outline, so (0.25, 0.5)
  // is inside while (0.5, 0.5) is not.
  const Contour hole = {{0.25f, 0.25f}, {0.25f, 0.75f}, {0.75f, 0.75f}, {0.75f, 0.25f}};
  const OutlineInfo* info = MakeOutline({test::kUnitSquare, hole});
  const PointCase cases[] = {
      {0.5f, 0.5f, 0},  {0.1f, 0.1f, 1},   {0.25f, 0.5f, 1}, {0.75f, 0.5f, 1}, {0.5f, 0.75f, 1},
      {0.25f, 0.25f, 1}, {0.75f, 0.75f, 1}, {0.9f, 0.5f, 1},  {1.5f, 0.5f, 0},
  };
  for (const PointCase& c : cases) EXPECT_EQ(Contains(info, c.x, c.y), c.inside) << c.x << " " << c.y;
  // The hole's area is negative: 1 - 0.25 = 0.75.
  EXPECT_EQ(OutlineSignedArea(info), 0.75f);
  // The ray from the middle meets the hole's right side and the outer right side, an even two.
  // From (0.1, 0.6) it also meets the hole's left side, which makes three.
  EXPECT_EQ(ContainsRay(info, 0.5f, 0.5f), 0u);
  EXPECT_EQ(ContainsRay(info, 0.1f, 0.6f), 1u);
}

TEST_F(MathOutlineTest, PointOnAVertexHeight) {
  // The line y = 0 passes through two vertices of the diamond: each counts for one of its edges.
  const OutlineInfo* diamond = MakeOutline({{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}});
  const PointCase cases[] = {{0.5f, 0, 1}, {2, 0, 0}, {-2, 0, 0}, {1, 0, 1}, {-1, 0, 1}, {0, 1, 1}, {0, 1.5f, 0}};
  for (const PointCase& c : cases) EXPECT_EQ(Contains(diamond, c.x, c.y), c.inside) << c.x << " " << c.y;
  // A notch whose bottom vertex touches y = 0.5 from above: the point beside it stays inside.
  const OutlineInfo* notch = MakeOutline({{{0, 0}, {4, 0}, {4, 2}, {3, 2}, {2, 0.5f}, {1, 2}, {0, 2}}});
  EXPECT_EQ(Contains(notch, 3, 0.5f), 1u);
  EXPECT_EQ(Contains(notch, 2, 0.5f), 1u) << "on the notch's vertex";
  // At y = 1 the notch is open from x = 5/3 to x = 7/3, so the point is above its bottom vertex
  // and outside.
  EXPECT_EQ(Contains(notch, 2, 1), 0u) << "inside the notch";
}

TEST_F(MathOutlineTest, DegenerateContoursAndHeights) {
  // An empty contour ahead of the square reads no vertex; a one-vertex contour holds only its vertex.
  const OutlineInfo* info = MakeOutline({{}, test::kUnitSquare, {{5, 5}}});
  EXPECT_EQ(Contains(info, 0.5f, 0.5f), 1u);
  EXPECT_EQ(Contains(info, 5, 5), 1u);
  EXPECT_EQ(Contains(info, 5, 5.001f), 0u);
  const OutlineInfo* dot = MakeOutline({{{5, 5}}});
  EXPECT_EQ(Contains(dot, 5, 5), 1u);
  EXPECT_EQ(Contains(dot, 5.5f, 5), 0u);
  // Heights never matter.
  const OutlineInfo* tilted = MakeOutline({{{0, 0, 10}, {1, 0, -3}, {1, 1, 7}, {0, 1, 1e9f}}});
  EXPECT_EQ(Contains(tilted, 0.5f, 0.5f, -1e9f), 1u);
  EXPECT_EQ(Contains(tilted, 1.5f, 0.5f, 7), 0u);
  EXPECT_EQ(OutlineSignedArea(tilted), 1.0f);
}

TEST_F(MathOutlineTest, RayTest) {
  const OutlineInfo* square = MakeOutline({test::kUnitSquare});
  EXPECT_EQ(ContainsRay(square, 0.5f, 0.5f), 1u);
  EXPECT_EQ(ContainsRay(square, -1, 0.5f), 0u) << "two hits";
  EXPECT_EQ(ContainsRay(square, 2, 0.5f), 0u);
  Vec3 *a = Point(1, 0, 0), *b = Point(1, 1, 0);
  // The ray runs from the point towards +x, so an edge at x = 1 is met from 0.5 and from 1 but not
  // from 1.5.
  EXPECT_EQ(OutlineEdgeRayHit(Point(0.5f, 0.5f, 0), a, b), 1u);
  EXPECT_EQ(OutlineEdgeRayHit(Point(1, 0.5f, 0), a, b), 1u) << "on the edge";
  EXPECT_EQ(OutlineEdgeRayHit(Point(1.5f, 0.5f, 0), a, b), 0u);
  EXPECT_EQ(OutlineEdgeRayHit(Point(0, 0, 0), a, b), 1u) << "through the start";
  EXPECT_EQ(OutlineEdgeRayHit(Point(0, 1, 0), a, b), 1u) << "through the end";
  EXPECT_EQ(OutlineEdgeRayHit(Point(0, 2, 0), a, b), 0u);
  EXPECT_EQ(OutlineEdgeRayHit(Point(0, 1, 0), Point(0, 1, 0), Point(3, 1, 0)), 1u) << "a horizontal edge at p's height";
  EXPECT_EQ(OutlineEdgeRayHit(Point(5, 1, 0), Point(0, 1, 0), Point(3, 1, 0)), 0u) << "behind p";
  // Both ends of an edge count: a ray through a vertex counts both of its edges, so the point
  // (0.5, 0) inside the diamond, whose ray passes the vertex (1, 0), counts two and is outside; the
  // ray along the square's bottom edge meets three edges.
  EXPECT_EQ(ContainsRay(MakeOutline({{{0, -1}, {1, 0}, {0, 1}, {-1, 0}}}), 0.5f, 0), 0u);
  // Three is odd, so this point left of the square is reported as inside; OutlineContainsPoint
  // follows other rules at such heights.
  EXPECT_EQ(ContainsRay(square, -1, 0), 1u);
}

TEST_F(MathOutlineTest, SignedAreaReadsEachContoursOwnVertices) {
  const OutlineInfo* info = MakeOutline({{{7, 7}, {9, 8}}, {{0, 0}, {2, 0}, {2, 3}, {0, 3}}});
  // The first contour goes there and back between two points and has no area. The 6 comes from the
  // rectangle alone, provided its vertices are read from index 2 on.
  EXPECT_EQ(OutlineSignedArea(info), 6.0f);
  const OutlineInfo* two = MakeOutline({{{0, 0}, {2, 0}, {2, 3}, {0, 3}}, Reversed({{0.5f, 0.5f}, {1, 0.5f}, {1, 1}})});
  // The reversed triangle takes away 0.5 · 0.5 / 2 = 0.125 from 6.
  EXPECT_EQ(OutlineSignedArea(two), 5.875f);
}

// The even-odd rule in double precision, the hole contours deciding as the outline does: inside
// when some counter-clockwise contour holds the point and no clockwise one does.
bool ReferenceContains(const std::vector<Contour>& contours, double x, double y) {
  bool outer = false, hole = false;
  for (const Contour& c : contours) {
    bool odd = false;
    double area2 = 0;
    // For an empty contour j wraps round to a huge value, but the loop ends before using it.
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) {
      const double ax = c[j].x, ay = c[j].y, bx = c[i].x, by = c[i].y;
      area2 += ax * by - bx * ay;
      // The half-open height test gives a vertex at height y to just one of two edges passing
      // through that height. It also rejects horizontal edges, so by - ay is not zero when the
      // division is reached.
      if ((ay > y) != (by > y) && x < ax + (y - ay) * (bx - ax) / (by - ay)) odd = !odd;
    }
    // area2 is twice the signed area and only its sign is used: it decides whether a contour
    // around the point counts as an area or as a hole.
    if (odd) (area2 > 0 ? outer : hole) = true;
  }
  return outer && !hole;
}

// Compares squared distances and takes the root once at the end, so the result is a plain
// distance. With no edges at all it is the root of 1e300, still a huge number.
double DistanceToEdges(const std::vector<Contour>& contours, double x, double y) {
  double best = 1e300;
  for (const Contour& c : contours)
    for (size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
      best = std::min(best, test::ref::PointSegmentDistanceSq({x, y, 0}, {c[j].x, c[j].y, 0}, {c[i].x, c[i].y, 0}));
  return std::sqrt(best);
}

// A star-shaped contour around (cx, cy): counter-clockwise, or clockwise for a hole.
Contour Star(test::Random& random, double cx, double cy, double r0, double r1, int n, bool clockwise) {
  Contour c;
  for (int i = 0; i < n; ++i) {
    // Each vertex stays within its own nth of the turn, so the angles run strictly one way and the
    // edges do not cross each other. With n = 5, vertex 0 lies between 7.2 and 64.8 degrees.
    const double angle = 2 * M_PI * (i + random.Uniform(0.1, 0.9)) / n * (clockwise ? -1 : 1);
    const double r = random.Uniform(r0, r1);
    c.push_back({float(cx + r * std::cos(angle)), float(cy + r * std::sin(angle)), float(random.Uniform(-5, 5))});
  }
  return c;
}

TEST_F(MathOutlineTest, RandomOutlinesWithHolesAgainstReference) {
  test::Random random(8);
  for (int shape = 0; shape < 60; ++shape) {
    ResetHeap();
    std::vector<Contour> contours = {Star(random, 0, 0, 6, 10, 5 + shape % 20, false)};
    const int holes = shape % 3;
    // The holes sit around x = -2.5 and x = 2.5 with a radius of at most 2, so they stay at least
    // 1 apart and do not overlap.
    for (int h = 0; h < holes; ++h) contours.push_back(Star(random, h == 0 ? -2.5 : 2.5, 0, 0.5, 2, 3 + shape % 7, true));
    // With a radius of at most 3 around x = 20 this area begins at 17, clear of the first one,
    // which ends by 10. The sampling below runs to x = 24 to reach it.
    if (shape % 5 == 4) contours.push_back(Star(random, 20, 0, 1, 3, 6, false));  // a second area
    const OutlineInfo* info = MakeOutline(contours);
    for (int n = 0; n < 300; ++n) {
      const double x = random.Uniform(-12, 24), y = random.Uniform(-12, 12);
      // Close to an edge, float and double may put the point on different sides, and
      // OutlineContainsPoint counts the boundary as inside, so such points are left out.
      if (DistanceToEdges(contours, x, y) < 1e-3) continue;
      const uint32_t want = ReferenceContains(contours, x, y) ? 1 : 0;
      Vec3* p = Point(float(x), float(y), float(random.Uniform(-100, 100)));
      EXPECT_EQ(OutlineContainsPoint(info, p), want) << "shape " << shape << " at " << x << " " << y;
      // The ray query can be held to the same answer because a random y hardly ever equals a
      // vertex's height, where it would count both edges.
      EXPECT_EQ(OutlineContainsPointRay(info, p), want) << "shape " << shape << " at " << x << " " << y;
    }
    // Vertices are on the boundary, those of holes too, and must be inside. The coordinates are
    // passed exactly as stored, so no tolerance is needed.
    for (const Contour& c : contours)
      for (const test::Vertex& v : c) EXPECT_EQ(Contains(info, v.x, v.y, 3), 1u) << "a vertex of shape " << shape;
  }
}

}  // namespace
}  // namespace tarn::math
