/*
 * Checks a tree of circles kept in guest memory and two operations on those circles: pushing a
 * circle out of an obstacle and leading a segment around obstacles. A shared fixture creates the
 * map, stores it as the global instance and copies guest vectors into host ones for comparison.
 * Adding a circle marks the map dirty, and a refresh then rebuilds the tree, whose nodes hold
 * circle addresses and not copies. The random tests work out the expected result in double
 * precision beside the call and skip cases too close to a limit.
 */
#include "game/core/obstacle_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/obstacle_queries.h"
#include "orvix/console/heaps.h"
#include "tests/support/guest_program.h"

namespace tarn::core {
namespace {

using orvix::be;

// The members hold guest addresses, not host pointers, because the functions under test take
// addresses. ObstacleMapAddCircle and ObstacleMapClear take no map argument, so SetUp stores the
// map in g_obstacle_map_instance and the tests then look at the same map through map_.
class ObstacleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    map_ = ObstacleMapCreate();
    ASSERT_NE(map_, 0u);
    *g_obstacle_map_instance = map_;
    result_ = Vector();
    rect_ = orvix::console::GuestMalloc(sizeof(ObstacleRect));
  }
  void TearDown() override {
    ObstacleMapDestroy();
    *g_obstacle_map_instance = 0;
  }
  // Returns the guest address of an empty vector: all three words are zero, so it has no storage
  // until something is pushed.
  static uint32_t Vector() {
    const uint32_t v = orvix::console::GuestMalloc(sizeof(U32Vector));
    GuestRef<U32Vector>(v) = U32Vector{0, 0, 0};
    return v;
  }
  ObstacleMap& map() { return GuestRef<ObstacleMap>(map_); }
  // An address from here goes stale when the circle array moves to larger storage, so take it
  // again after adding circles.
  uint32_t CircleAddress(int32_t i) { return map().circles.data + uint32_t(i) * sizeof(ObstacleCircle); }
  // Elements are big-endian words, which be<uint32_t> converts on reading. A node's address can be
  // passed too, since its item vector is its first member; the deeper tree test relies on that.
  std::vector<uint32_t> Words(uint32_t vector) {
    std::vector<uint32_t> out;
    const U32Vector& v = GuestRef<U32Vector>(vector);
    for (int32_t i = 0; i < v.count; ++i) out.push_back(GuestRef<be<uint32_t>>(v.data + uint32_t(i) * 4));
    return out;
  }
  // The circles a query over the rectangle finds, after a refresh.
  std::vector<uint32_t> Query(float x0, float y0, float x1, float y1) {
    // The refresh must come first: circles added since the last one are not in the tree yet, and
    // bounds may be out of date.
    ObstacleMapRefresh(map_);
    // Resetting the count keeps finds of an earlier query out of the returned list.
    GuestRef<U32Vector>(result_).count = 0;
    GuestRef<ObstacleRect>(rect_) = ObstacleRect{x0, y0, x1, y1};
    // Without nodes there is no root whose address could be passed, so the result stays empty. The
    // root is the first node, hence nodes.data below, and its rectangle is the bounds of the whole
    // map.
    if (map().nodes.count != 0) {
      ObstacleTreeQuery(map_, result_, rect_, map().nodes.data, map_ + offsetof(ObstacleMap, bounds));
    }
    return Words(result_);
  }
  // The expected full result: array order is insertion order, so comparing with it checks order as
  // well as membership.
  std::vector<uint32_t> AllCircles() {
    std::vector<uint32_t> out;
    for (int32_t i = 0; i < map().circles.count; ++i) out.push_back(CircleAddress(i));
    return out;
  }

  test::GuestProgram program_{"obstacle test"};
  uint32_t map_ = 0, result_ = 0, rect_ = 0;
};

TEST_F(ObstacleTest, TheRootHoldsEveryCircleInInsertionOrder) {
  EXPECT_TRUE(Query(-1e9f, -1e9f, 1e9f, 1e9f).empty()) << "right after creation";
  // Adds (0, 0, r 1), (10, -1, r 2) and so on up to (40, -4, r 5). The last one sets the bounds'
  // lower edge, -4 - 5 = -9, and right edge, 40 + 5 = 45; the first sets the left edge, 0 - 1 =
  // -1.
  for (int n = 0; n < 5; ++n) ObstacleMapAddCircle(float(n * 10), float(-n), 1.0f + float(n));
  EXPECT_EQ(map().dirty, 1);
  EXPECT_EQ(Query(-1e9f, -1e9f, 1e9f, 1e9f), AllCircles());
  EXPECT_EQ(map().dirty, 0);
  ASSERT_EQ(int32_t(map().nodes.count), 1) << "a maximum depth of -1 keeps the root a leaf";
  const ObstacleNode& root = GuestRef<ObstacleNode>(map().nodes.data);
  // After a refresh an absent child reads as 0, unlike kObstacleNoChildIndex, which marks it while
  // a tree is being built.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(uint32_t(root.child[k]), 0u);
  const ObstacleRect& b = map().bounds;
  EXPECT_EQ((std::vector<float>{b.x0, b.y0, b.x1, b.y1}), (std::vector<float>{-1, -9, 45, 1}));

  // A refresh of a clean map builds nothing: a changed root stays as it is.
  GuestRef<ObstacleNode>(map().nodes.data).items.count = 2;
  EXPECT_EQ(Query(-1e9f, -1e9f, 1e9f, 1e9f).size(), 2u);
}

// The root is a leaf, so a query answers with both circles or none: it compares rectangles with
// the bounds, not with single circles. The "inside" case ends at x = 0.5, far from the second
// circle, which starts at x = 3, and still finds 2. Edges that merely touch count as overlapping.
TEST_F(ObstacleTest, QueryRectanglesAgainstTheBounds) {
  ObstacleMapAddCircle(0, 0, 1);  // bounds (-1, -1) to (5, 1)
  ObstacleMapAddCircle(4, 0, 1);
  struct Case {
    const char* name;
    float x0, y0, x1, y1;
    size_t found;
  } cases[] = {
      {"inside", -0.5f, -0.5f, 0.5f, 0.5f, 2},  {"touching the right edge", 5, 0, 6, 1, 2},
      {"touching a corner", -2, -2, -1, -1, 2}, {"beyond the right edge", 5.01f, 0, 6, 1, 0},
      {"beyond the top", 0, 1.01f, 1, 2, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.x0, c.y0, c.x1, c.y1).size(), c.found) << c.name;
}

TEST_F(ObstacleTest, GrowingStorageIsIndexedAfresh) {
  ObstacleMapAddCircle(0, 0, 1);
  // Builds a tree over the first storage, so that it holds an address which the growth below makes
  // stale.
  Query(0, 0, 1, 1);
  const uint32_t first_storage = map().circles.data;
  // Brings the total to 150, more than the capacity of 100 that a small map has, so the array must
  // grow.
  for (int n = 1; n < 150; ++n) ObstacleMapAddCircle(float(n), 0, 1);
  EXPECT_EQ(int32_t(map().circles.capacity), 200);
  const std::vector<uint32_t> found = Query(-1e9f, -1e9f, 1e9f, 1e9f);
  // AllCircles is computed from the new storage, so a node still holding the old address of circle
  // 0 would fail here.
  EXPECT_EQ(found, AllCircles());
  EXPECT_NE(map().circles.data, first_storage);
}

TEST_F(ObstacleTest, ClearKeepsTheStorageAndFindsNothing) {
  for (int n = 0; n < 3; ++n) ObstacleMapAddCircle(float(n), 0, 1);
  Query(0, 0, 1, 1);
  ObstacleMapClear();
  EXPECT_EQ(int32_t(map().circles.count), 0);
  EXPECT_EQ(int32_t(map().circles.capacity), 100);
  // Checked before any refresh: clearing has to drop the nodes itself, or they would still list
  // the removed circles.
  EXPECT_EQ(int32_t(map().nodes.count), 0);
  EXPECT_TRUE(Query(-1e9f, -1e9f, 1e9f, 1e9f).empty());
  // The new circle takes slot 0 of the kept storage, and the query must return it alone, without
  // the two that followed it before.
  ObstacleMapAddCircle(7, 7, 1);
  EXPECT_EQ(Query(-1e9f, -1e9f, 1e9f, 1e9f), AllCircles());
}

// A refresh leaves the root a leaf, so the test uses one only to compute the bounds and then calls
// ObstacleTreeBuildNode directly to get a split. A circle goes down to a child only if it lies
// wholly on one side of both midpoints, here x = 0 and y = 0.
TEST_F(ObstacleTest, DeeperTreesKeepCirclesThatStraddleQuadrantsInTheParent) {
  ObstacleMapAddCircle(-5, -5, 1);  // lower left: child 2
  ObstacleMapAddCircle(5, 5, 1);    // upper right: child 1
  ObstacleMapAddCircle(0, 0, 1);    // across the midpoints: stays in the root
  ObstacleMapAddCircle(-5, 5, 1);   // upper left: child 0
  ObstacleMapRefresh(map_);         // bounds (-6, -6) to (6, 6)
  const uint32_t list = Vector();
  const uint32_t value = orvix::console::GuestMalloc(4);
  // VectorPush32 takes the address of the value, so each circle address first goes through a guest
  // word.
  for (uint32_t circle : AllCircles()) {
    GuestRef<be<uint32_t>>(value) = circle;
    VectorPush32(list, value);
  }
  // Drops the leaf that the refresh built. The builder expects a fresh root at index 0, which is
  // added below with no items and no children.
  GuestRef<ObstacleNode>(map().nodes.data).items.count = 0;
  map().nodes.count = 0;
  const uint32_t root = Vector28Emplace(map_ + offsetof(ObstacleMap, nodes));
  GuestRef<ObstacleNode>(root) = ObstacleNode{{0, 0, 0}, {0, 0, 0, 0}};
  ObstacleTreeBuildNode(map_, 0, map_ + offsetof(ObstacleMap, bounds), list, 1, 0, 3);

  ASSERT_EQ(int32_t(map().nodes.count), 4);
  const auto node = [&](uint32_t i) -> const ObstacleNode& {
    return GuestRef<ObstacleNode>(map().nodes.data + i * sizeof(ObstacleNode));
  };
  const auto items = [&](uint32_t i) { return Words(map().nodes.data + i * sizeof(ObstacleNode)); };
  // Children run upper left, upper right, lower left, lower right, and nodes are appended in that
  // order. Node 1 therefore holds circle 3, node 2 circle 1 and node 3 circle 0. The lower right
  // has no circle and gets no node, which makes four nodes with the root.
  EXPECT_EQ(items(0), (std::vector<uint32_t>{CircleAddress(2)}));
  const std::vector<uint32_t> children = {node(0).child[0], node(0).child[1], node(0).child[2], node(0).child[3]};
  EXPECT_EQ(children, (std::vector<uint32_t>{1, 2, 3, kObstacleNoChildIndex})) << "node indices while building";
  EXPECT_EQ(items(1), (std::vector<uint32_t>{CircleAddress(3)}));
  EXPECT_EQ(items(2), (std::vector<uint32_t>{CircleAddress(1)}));
  EXPECT_EQ(items(3), (std::vector<uint32_t>{CircleAddress(0)}));
  for (uint32_t i = 1; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) EXPECT_EQ(uint32_t(node(i).child[k]), kObstacleNoChildIndex) << "leaf " << i;
  }
}

// Push-out.

class ObstaclePushOutTest : public ObstacleTest {
 protected:
  // ObstacleMapPushOut changes the circle in place. The radius is returned along with the centre
  // so that tests can check it stays as it was.
  std::vector<float> PushOut(float x, float y, float r) {
    const uint32_t circle = orvix::console::GuestMalloc(sizeof(ObstacleCircle));
    GuestRef<ObstacleCircle>(circle) = ObstacleCircle{x, y, r};
    ObstacleMapPushOut(circle);
    const ObstacleCircle& c = GuestRef<ObstacleCircle>(circle);
    return {c.x, c.y, c.radius};
  }
};

TEST_F(ObstaclePushOutTest, WorkedCases) {
  ObstacleMapAddCircle(0, 0, 1);
  ObstacleMapAddCircle(1.5f, 0, 1);
  ObstacleMapAddCircle(10, 10, 2);
  // Clear of everything, and exactly touching: not moved.
  EXPECT_EQ(PushOut(5, 5, 1), (std::vector<float>{5, 5, 1}));
  // The centres are 2 apart and the radii add up to 2: an overlap needs a distance strictly below
  // the sum.
  EXPECT_EQ(PushOut(-2, 0, 1), (std::vector<float>{-2, 0, 1}));
  // Same centre as an obstacle: straight up by the penetration and a little more.
  const std::vector<float> up = PushOut(10, 10, 0.5f);
  // With equal centres there is no direction to push along, so up is the fixed choice: 10 + 2 +
  // 0.5 = 12.5, and slightly beyond so that rounding leaves no overlap.
  EXPECT_EQ(up[0], 10);
  EXPECT_GT(up[1], 12.5f);
  EXPECT_NEAR(up[1], 12.5f, 1e-4f);
  // A copy of an obstacle moves up by its doubled radius.
  EXPECT_NEAR(PushOut(10, 10, 2)[1], 14.0f, 1e-4f);
  // Overlapping the first two: pushed out of the first only, leftwards along the centres' line.
  const std::vector<float> left = PushOut(0.5f, 0, 0.5f);
  // With y at 0, this and the last check pin x to at least 1.5 and below 3. The circle has left
  // the first obstacle, whose radii sum is 1.5, but one call does not go on to resolve the second.
  EXPECT_GE(std::hypot(left[0], left[1]), 1.5f);
  EXPECT_EQ(left[1], 0);
  EXPECT_LT(std::hypot(left[0] - 1.5f, left[1]), 1.5f) << "still inside the second obstacle";
}

// Circles that scripts can add with a NaN in them: they overlap nothing.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
struct PlainCircle {
  float x, y, radius;
};
// One row for a NaN in each field. A comparison with NaN is false, so a test of the form distance
// < sum finds no overlap.
constexpr PlainCircle kNotANumberCircles[] = {{kNaN, 0, 1}, {0, kNaN, 1}, {0, 0, kNaN}};

TEST_F(ObstaclePushOutTest, AnObstacleWithANaNInItMovesNothing) {
  for (const PlainCircle& bad : kNotANumberCircles) {
    ObstacleMapClear();
    // The NaN circle goes in before the real one, so a search for the first overlap meets it first
    // and has to pass over it.
    ObstacleMapAddCircle(bad.x, bad.y, bad.radius);
    ObstacleMapAddCircle(10, 0, 1);
    EXPECT_EQ(PushOut(-5, 0, 1), (std::vector<float>{-5, 0, 1})) << "clear of the real obstacle";
    const std::vector<float> pushed = PushOut(10.5f, 0, 1);
    // The push goes right from the centre at x = 10 by the radii sum of 2, so x ends at 12 or
    // slightly more.
    EXPECT_GE(pushed[0], 12.0f) << "pushed out of the real obstacle, not the NaN one";
    EXPECT_EQ(pushed[1], 0);
  }
}

TEST_F(ObstaclePushOutTest, RandomCirclesLeaveTheFirstObstacleTheyOverlap) {
  // The fixed seed makes each run use the same cases, so a reported case number can be reproduced.
  std::mt19937 random(34);
  std::uniform_real_distribution<float> position(-20, 20), radius(0.2f, 3);
  std::vector<ObstacleCircle> obstacles;
  for (int n = 0; n < 40; ++n) {
    obstacles.push_back({position(random), position(random), radius(random)});
    // The host list is in the same order as the map, because the obstacle that counts is the first
    // overlapping one in insertion order, not the nearest or deepest.
    ObstacleMapAddCircle(obstacles.back().x, obstacles.back().y, obstacles.back().radius);
  }
  int pushed = 0;
  for (int n = 0; n < 500; ++n) {
    const float x = position(random), y = position(random), r = radius(random);
    const ObstacleCircle* first = nullptr;
    bool ambiguous = false;
    for (const ObstacleCircle& o : obstacles) {
      const double gap = std::hypot(double(o.x) - x, double(o.y) - y) - (double(r) + o.radius);
      // The reference works in doubles and the code under test in floats, so they may disagree
      // about a gap this small. Obstacles after the first overlap are not looked at, as they
      // cannot affect the result.
      ambiguous |= std::fabs(gap) < 1e-3;
      if (gap < 0) {
        first = &o;
        break;
      }
    }
    if (ambiguous) continue;
    const std::vector<float> after = PushOut(x, y, r);
    EXPECT_EQ(after[2], r);
    if (!first) {
      EXPECT_EQ(after, (std::vector<float>{x, y, r})) << "case " << n;
      continue;
    }
    ++pushed;
    const double s = double(r) + first->radius;
    EXPECT_GE(std::hypot(after[0] - double(first->x), after[1] - double(first->y)), s - 1e-4) << "case " << n;
    // Straight away from the obstacle's centre.
    const double cross =
        (x - double(first->x)) * (after[1] - double(first->y)) - (y - double(first->y)) * (after[0] - double(first->x));
    // A cross product of zero means that the obstacle's centre and the old and new positions lie
    // on one line.
    EXPECT_NEAR(cross, 0.0, 1e-2) << "case " << n;
  }
  // Guards against a run in which nearly all cases were clear or skipped and the push itself went
  // unchecked.
  EXPECT_GT(pushed, 50);
}

// Detours.

class ObstacleDetourTest : public ObstacleTest {
 protected:
  struct Point {
    float x, y;
  };
  // Fills in what the detour code reads besides the ends: the difference B - A, the unit normal to
  // its left, and the constant that makes nx * x + ny * y + constant a signed distance. For (0, 0)
  // to (10, 0) the normal is (0, 1), so a centre at (5, 0.5) is 0.5 to the left. A and B must
  // differ, or len is 0 and the division fails.
  uint32_t Segment(float ax, float ay, float r, float bx, float by) {
    const uint32_t s = orvix::console::GuestMalloc(sizeof(DetourSegment));
    const float dx = bx - ax, dy = by - ay, len = std::sqrt(dx * dx + dy * dy);
    const float nx = -dy / len, ny = dx / len;
    GuestRef<DetourSegment>(s) = DetourSegment{ax, ay, r, bx, by, dx, dy, nx, ny, -(nx * ax + ny * ay)};
    return s;
  }
  // The tests call this again and again without resetting result_, so ObstacleMapDetour must
  // replace the earlier points. The ends are added only if some obstacle is in the way; otherwise
  // the result is empty even with with_ends.
  std::vector<Point> Detour(uint32_t segment, bool with_ends) {
    ObstacleMapDetour(segment, result_, with_ends ? 1 : 0);
    return Points();
  }
  // The header is that of a U32Vector, but the elements are DetourPoint records: count is in
  // points and the stride is their size.
  std::vector<Point> Points() {
    std::vector<Point> out;
    const U32Vector& v = GuestRef<U32Vector>(result_);
    for (int32_t i = 0; i < v.count; ++i) {
      const DetourPoint& p = GuestRef<DetourPoint>(v.data + uint32_t(i) * sizeof(DetourPoint));
      out.push_back({p.x, p.y});
    }
    return out;
  }
};

TEST_F(ObstacleDetourTest, OneObstacleAcrossTheMiddle) {
  ObstacleMapAddCircle(5, 0.5f, 1);
  const std::vector<Point> p = Detour(Segment(0, 0, 0.5f, 10, 0), true);
  // A, four points around the obstacle, then B.
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0].x, 0);
  EXPECT_EQ(p[5].x, 10);
  // R = 1.5, h = 0.5: the line cuts a half chord of √2 from the circle of radius R.
  const float w = std::sqrt(1.5f * 1.5f - 0.25f);
  // w is about 1.414, so the detour leaves the line at x = 3.586 and comes back to it at 6.414.
  EXPECT_NEAR(p[1].x, 5 - w, 1e-3f);
  EXPECT_NEAR(p[1].y, 0, 1e-5f);
  EXPECT_NEAR(p[4].x, 5 + w, 1e-3f);
  EXPECT_NEAR(p[4].y, 0, 1e-5f);
  // The centre lies left of the line: the detour runs on the right, R from the centre.
  EXPECT_NEAR(p[2].y, 0.5f - 1.5f, 1e-5f);
  EXPECT_NEAR(p[3].y, 0.5f - 1.5f, 1e-5f);
  EXPECT_NEAR(p[2].x, p[1].x, 1e-5f);
  EXPECT_NEAR(p[3].x, p[4].x, 1e-5f);
}

TEST_F(ObstacleDetourTest, WhatIsLeftOutAndWhatComesFirst) {
  const uint32_t segment = Segment(0, 0, 0.5f, 10, 0);
  EXPECT_TRUE(Detour(segment, true).empty()) << "an empty map";
  ObstacleMapAddCircle(5, 3, 1);
  // The centre is 3 from the line, and the obstacle's radius plus the segment's is only 1.5.
  EXPECT_TRUE(Detour(segment, true).empty()) << "passing clear, with ends";
  ObstacleMapAddCircle(-0.5f, 0, 1);
  EXPECT_TRUE(Detour(segment, true).empty()) << "in front of A, though it overlaps the start circle";

  // The farther obstacle is added first, so the order checked below has to come from the position
  // along the segment.
  ObstacleMapAddCircle(8, 0, 1);
  ObstacleMapAddCircle(3, 0, 1);
  const std::vector<Point> p = Detour(segment, false);
  ASSERT_EQ(p.size(), 8u);
  EXPECT_LT(p[0].x, p[4].x) << "the obstacle at t = 0.3 comes before the one at 0.8";
  // P1 and P4 lie evenly about the obstacle at x = 3: with the centre on the line they are at 1.5
  // and 4.5.
  EXPECT_NEAR(p[0].x + p[3].x, 6, 1e-4f);

  ObstacleMapClear();
  // The half chord, √(1.5² - 0.2²) ≈ 1.49, is longer than the 0.5 from A to the centre's foot. P1
  // would fall behind A and is held at A.
  ObstacleMapAddCircle(0.5f, -0.2f, 1);  // near A: the detour starts at A
  const std::vector<Point> near_a = Detour(segment, false);
  ASSERT_EQ(near_a.size(), 4u);
  EXPECT_NEAR(near_a[0].x, 0, 1e-5f);
  EXPECT_NEAR(near_a[0].y, 0, 1e-5f);
}

TEST_F(ObstacleDetourTest, DegenerateSegmentsAndRadiiGiveNoPoints) {
  ObstacleMapAddCircle(1, 1, 1);
  const uint32_t point = orvix::console::GuestMalloc(sizeof(DetourSegment));
  // Filled by hand because Segment would divide by the zero length. The point lies on the
  // obstacle's centre, so only the missing direction keeps it from being a hit.
  GuestRef<DetourSegment>(point) = DetourSegment{1, 1, 0.5f, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_TRUE(Detour(point, true).empty()) << "a segment of zero length";
  // Calls the emitting step directly, so that its own handling of a zero length is covered apart
  // from the search for obstacles.
  ObstacleDetourEmit(CircleAddress(0), 0.5f, point, result_);
  EXPECT_TRUE(Points().empty());

  ObstacleMapClear();
  ObstacleMapAddCircle(5, 0, 0);
  GuestRef<U32Vector>(result_).count = 0;
  ObstacleDetourEmit(CircleAddress(0), 0.5f, Segment(0, 0, 0, 10, 0), result_);
  EXPECT_TRUE(Points().empty()) << "a combined radius of 0";
}

TEST_F(ObstacleDetourTest, AnObstacleWithANaNInItIsNotInTheWay) {
  const uint32_t segment = Segment(-10, 0, 0.5f, 10, 0);
  for (const PlainCircle& bad : kNotANumberCircles) {
    ObstacleMapClear();
    ObstacleMapAddCircle(bad.x, bad.y, bad.radius);
    // This real obstacle is 20 from the line and out of the way, so any point returned would come
    // from the NaN one.
    ObstacleMapAddCircle(0, 20, 1);
    EXPECT_TRUE(Detour(segment, true).empty());
    ObstacleMapAddCircle(0, 0.5f, 1);
    const std::vector<Point> p = Detour(segment, true);
    ASSERT_EQ(p.size(), 6u) << "the real obstacle alone";
    // Checks that no NaN from the skipped obstacle reaches the points of the real one.
    for (const Point& q : p) EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y));
  }
}

TEST_F(ObstacleDetourTest, RandomSegmentsDetourAroundEveryObstacleInTheirWay) {
  std::mt19937 random(341);
  std::uniform_real_distribution<float> position(-15, 15), radius(0.3f, 2);
  std::vector<ObstacleCircle> obstacles;
  for (int n = 0; n < 12; ++n) {
    obstacles.push_back({position(random), position(random), radius(random)});
    ObstacleMapAddCircle(obstacles.back().x, obstacles.back().y, obstacles.back().radius);
  }
  int with_hits = 0;
  for (int n = 0; n < 300; ++n) {
    const float ax = position(random), ay = position(random), bx = position(random), by = position(random);
    const float r = radius(random);
    const double dx = double(bx) - ax, dy = double(by) - ay, len = std::hypot(dx, dy);
    // Very short segments are left out, since len is a divisor below.
    if (len < 1) continue;
    // In the way: the centre projects at or past A and lies closer than R to the segment, by a
    // dense walk along it.
    struct Hit {
      double t;
      const ObstacleCircle* c;
    };
    std::vector<Hit> expected;
    bool ambiguous = false;
    for (const ObstacleCircle& o : obstacles) {
      const double t = ((o.x - double(ax)) * dx + (o.y - double(ay)) * dy) / (len * len);
      double nearest = 1e300;
      // Segments are at most about 42.4 long, so the samples are at most 0.0106 apart and the
      // nearest found is off by at most half of that. The 2e-2 margin below covers it.
      for (int k = 0; k <= 4000; ++k) {
        const double u = k / 4000.0;
        nearest = std::min(nearest, std::hypot(ax + u * dx - o.x, ay + u * dy - o.y));
      }
      const double gap = nearest - (double(r) + o.radius);
      ambiguous |= std::fabs(gap) < 2e-2 || std::fabs(t) < 1e-4;
      // There is no upper limit on t: an obstacle centred beyond B still counts if its enlarged
      // circle reaches the segment.
      if (gap < 0 && t >= 0) expected.push_back({t, &o});
    }
    if (ambiguous) continue;
    std::stable_sort(expected.begin(), expected.end(), [](const Hit& a, const Hit& b) { return a.t < b.t; });
    const std::vector<Point> p = Detour(Segment(ax, ay, r, bx, by), true);
    ASSERT_EQ(p.size(), expected.empty() ? 0 : 4 * expected.size() + 2) << "case " << n;
    if (expected.empty()) continue;
    ++with_hits;
    const double ux = dx / len, uy = dy / len;
    for (size_t h = 0; h < expected.size(); ++h) {
      const ObstacleCircle& c = *expected[h].c;
      const double big_r = double(r) + c.radius;
      const double qx = ax + expected[h].t * dx, qy = ay + expected[h].t * dy;  // the centre's foot on the line
      const double half_chord = std::sqrt(std::max(0.0, big_r * big_r - std::pow(std::hypot(qx - c.x, qy - c.y), 2)));
      const double back = std::min(half_chord, len * expected[h].t);
      // This goes negative when the foot lies beyond B, which puts P4 back on B. With length 10
      // and t = 1.1 it is -1, so P4 is at 11 - 1 = 10.
      const double fwd = std::min(half_chord, len * (1 - expected[h].t));
      const Point* group = &p[1 + 4 * h];
      EXPECT_NEAR(group[0].x, qx - back * ux, 2e-3) << "case " << n << ", P1 of hit " << h;
      EXPECT_NEAR(group[0].y, qy - back * uy, 2e-3) << "case " << n << ", P1 of hit " << h;
      EXPECT_NEAR(group[3].x, qx + fwd * ux, 2e-3) << "case " << n << ", P4 of hit " << h;
      EXPECT_NEAR(group[3].y, qy + fwd * uy, 2e-3) << "case " << n << ", P4 of hit " << h;
      for (int k : {1, 2}) {  // P2 and P3: R from the centre across the line direction
        // Projects the offset from the centre onto the left normal (-uy, ux). Its sign depends on
        // the side the detour takes, so only the size is compared with R.
        const double across = (group[k].x - c.x) * -uy + (group[k].y - c.y) * ux;
        EXPECT_NEAR(std::fabs(across), big_r, 2e-3) << "case " << n << ", P" << k + 1 << " of hit " << h;
      }
    }
  }
  EXPECT_GT(with_hits, 30);
}

}  // namespace
}  // namespace tarn::core
