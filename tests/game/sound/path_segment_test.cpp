// The path layer's nodes and segment tests: meeting, meeting point, cross product and length.
#include "game/sound/ambient/path_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/sound/apib/path_node_equals.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// An owner of 0 means that the point has none.
struct P {
  float x, y;
  uint32_t owner;
};

// The two functions have separate expected results. The point is checked in every case, since it
// is written even when the segments do not meet.
struct SegmentCase {
  const char* name;
  P a1, a2, b1, b2;
  uint32_t meets;       // PathSegmentsIntersect
  uint32_t point_meets; // PathSegmentIntersectionPoint
  float px, py;         // the point it writes
};

class PathSegmentTest : public test::PathLayerTest {
 protected:
  uint32_t Node(P p) {
    const uint32_t n = Record(sizeof(PathNode));
    PathNode& node = At<PathNode>(n);
    node.x = p.x;
    node.y = p.y;
    node.owner = p.owner;
    node.index = kPathNodeNoIndex;
    node.edge_id = kPathNodeNoEdge;
    return n;
  }
  // Each segment gets nodes of its own, so a shared end is found by position and owner, never by
  // an equal address.
  uint32_t Segment(P a, P b) {
    const uint32_t s = Record(sizeof(PathSegment));
    At<PathSegment>(s) = {Node(a), Node(b)};
    return s;
  }
};

// The cases need these two owner words only to differ from each other and from 0.
constexpr uint32_t kRegionA = 0x1000;
constexpr uint32_t kRegionB = 0x2000;

TEST_F(PathSegmentTest, SegmentsMeetAsTheirEndsAndRangesSay) {
  const SegmentCase cases[] = {
      {"a plain crossing", {0, 0, 0}, {2, 2, 0}, {0, 2, 0}, {2, 0, 0}, 1, 1, 1, 1},
      {"a shared end without owners", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 5, 0}, 1, 1, 1, 0},
      {"a shared first end with one owner", {3, 3, kRegionA}, {4, 9, kRegionA}, {0, 0, 0}, {3, 3, 0}, 1, 1, 3, 3},
      {"a shared end of the same region", {0, 0, kRegionA}, {1, 0, kRegionA}, {1, 0, kRegionA}, {2, 0, kRegionA}, 1, 1,
       1, 0},
      // Equal positions of two regions are no shared end: collinear pieces then fail the tests.
      {"the same point of two regions", {0, 0, kRegionA}, {1, 0, kRegionA}, {1, 0, kRegionB}, {2, 0, kRegionB}, 0, 0,
       0, 0},
      {"a portal point on a region's end", {0, 0, kRegionA}, {1, 0, kRegionA}, {1, 0, kPathNodePortalOwner},
       {2, 0, kPathNodePortalOwner}, 0, 0, 0, 0},
      {"a portal point on a point without owner", {0, 0, 0}, {1, 0, 0}, {1, 0, kPathNodePortalOwner},
       {1, 5, kPathNodePortalOwner}, 1, 1, 1, 0},
      {"segment 1 wholly at smaller x", {0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, 0, 0, 0, 0},
      {"segment 1 wholly at larger x", {2, 0, 0}, {3, 1, 0}, {0, 0, 0}, {1, 1, 0}, 0, 0, 2, 0},
      {"parallel", {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, 0, 0, 0, 0},
      {"a crossing at s1's first end", {1, 0, 0}, {1, 3, 0}, {0, 0, 0}, {2, 0, 0}, 1, 1, 1, 0},
      {"a crossing at s1's second end", {1, -3, 0}, {1, 0, 0}, {0, 0, 0}, {2, 0, 0}, 1, 1, 1, 0},
      {"lines that cross past s2", {0, 0, 0}, {4, 4, 0}, {0, 4, 0}, {1, 3, 0}, 0, 0, 2, 2},
      {"lines that cross past s1", {0, 0, 0}, {1, 1, 0}, {0, 4, 0}, {4, 0, 0}, 0, 0, 2, 2},
  };
  for (const SegmentCase& c : cases) {
    const uint32_t s1 = Segment(c.a1, c.a2);
    const uint32_t s2 = Segment(c.b1, c.b2);
    EXPECT_EQ(PathSegmentsIntersect(s1, s2), c.meets) << c.name;
    // The output starts with values of its own, so a point or owner that was not written shows up.
    // In the last case the lines y = x and y = 4 - x cross at (2, 2), outside segment 1: the
    // result is 0, but the point is still written.
    const uint32_t out = Node({4, 4, 0x77});
    EXPECT_EQ(PathSegmentIntersectionPoint(s1, s2, out), c.point_meets) << c.name;
    // Where the lines are parallel, the expected point is segment 1's first end, as with (2, 0)
    // for the segment at larger x.
    EXPECT_FLOAT_EQ(At<PathNode>(out).x, c.px) << c.name;
    EXPECT_FLOAT_EQ(At<PathNode>(out).y, c.py) << c.name;
    EXPECT_EQ(At<PathNode>(out).owner, c.a1.owner) << c.name << ": the owner comes from s1";
  }
}

TEST_F(PathSegmentTest, TheSharedEndWrittenIsSegmentOnesAndParallelsWriteItsFirstEnd) {
  // A shared second end: A2's owner word, not B's.
  const uint32_t s1 = Segment({0, 0, 0}, {5, 5, kRegionA});
  // This end has no owner, so it matches the end at (5, 5) that belongs to region A.
  const uint32_t s2 = Segment({5, 5, 0}, {9, 0, 0});
  const uint32_t out = Record(sizeof(PathNode));
  EXPECT_EQ(PathSegmentIntersectionPoint(s1, s2, out), 1u);
  // Segment 1's first end has owner 0, so finding region A here shows that the whole matching end
  // was copied, not just its coordinates.
  EXPECT_EQ(At<PathNode>(out).owner, kRegionA);
  EXPECT_EQ(At<PathNode>(out).x, 5.0f);

  // The lines y = 2 and y = 7 never cross. The output still holds (5, 5) with region A from above,
  // so the checks below see a fresh write although the result is 0.
  const uint32_t p1 = Segment({1, 2, kRegionB}, {3, 2, 0});
  const uint32_t p2 = Segment({0, 7, 0}, {8, 7, 0});
  EXPECT_EQ(PathSegmentIntersectionPoint(p1, p2, out), 0u);
  EXPECT_EQ(At<PathNode>(out).x, 1.0f);
  EXPECT_EQ(At<PathNode>(out).y, 2.0f);
  EXPECT_EQ(At<PathNode>(out).owner, kRegionB);
}

TEST_F(PathSegmentTest, NodeEqualityTakesAMissingOwnerAsAnyAndNaNAsNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(PathNodeEquals(Node({1, 2, kRegionA}), Node({1, 2, 0})), 1u);
  EXPECT_EQ(PathNodeEquals(Node({1, 2, kRegionA}), Node({1, 2, kRegionA})), 1u);
  EXPECT_EQ(PathNodeEquals(Node({1, 2, kRegionA}), Node({1, 2, kRegionB})), 0u);
  EXPECT_EQ(PathNodeEquals(Node({1, 2, 0}), Node({1, 2.5f, 0})), 0u);
  // Coordinates are compared as floats, not as bits, so minus zero and zero are the same place.
  EXPECT_EQ(PathNodeEquals(Node({-0.0f, 0, 0}), Node({0, 0, 0})), 1u);
  const uint32_t n = Node({nan, 0, 0});
  // Even a node compared with itself is unequal when a coordinate is NaN, so equal addresses must
  // not be taken as a shortcut.
  EXPECT_EQ(PathNodeEquals(n, n), 0u);
}

TEST_F(PathSegmentTest, CrossProductAndLength) {
  const uint32_t x_axis = Segment({1, 1, 0}, {3, 1, 0});
  const uint32_t y_axis = Segment({0, 0, 0}, {0, 5, 0});
  // The segments count as vectors from first end to second: (2, 0) and (0, 5) give 2 * 5 - 0 * 0 =
  // 10. Where they start plays no part, and swapping them flips the sign.
  EXPECT_EQ(PathSegmentCross(x_axis, y_axis), 10.0f);
  EXPECT_EQ(PathSegmentCross(y_axis, x_axis), -10.0f);
  EXPECT_EQ(PathSegmentCross(x_axis, x_axis), 0.0f);
  // The differences are 3 and 4, so the length is exactly 5 and can be compared without a
  // tolerance.
  EXPECT_EQ(PathSegmentLength(Segment({1, 1, 0}, {4, 5, 0})), 5.0f);
  EXPECT_EQ(PathSegmentLength(Segment({2, 2, 0}, {2, 2, 0})), 0.0f);
}

}  // namespace
}  // namespace tarn::sound
