// Detours around agent circles: which circles replace a successor, where its side points lie and
// when they are offered, the offered count, and a list far longer than a byte counts.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/route_detours.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

// Two different values, so that a side point filed under the expanded node's area instead of the
// successor's fails the check in Offered().
constexpr uint32_t kArea = 0x40001000, kOtherArea = 0x40002000;

struct Circle {
  float radius;
  math::Vec3f centre;
};

// Each test runs one expansion step by hand: Reset() builds the search, SetCircles() fills its
// obstacle list, RouteAddDetours() files nodes, and Offered() reads them back. Reset() allocates a
// new list, so circles set before it are lost.
class RouteDetoursTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    Reset();
  }
  // A fresh search whose node 0, the node being expanded, stands at the origin, and a successor
  // at (10, 0, 0).
  void Reset() {
    search_ = NewZeroed(sizeof(RouteSearch));
    circles_ = NewZeroed(sizeof(AreaVector));
    S().goal = {100, 0, 0};
    S().context = search_;
    S().obstacles = circles_;
    const uint32_t first = RouteNodeArrayEmplace(search_ + uint32_t(offsetof(RouteSearch, nodes)));
    ASSERT_NE(first, 0u);
    At<RouteNode>(first) = RouteNode{};
    At<RouteNode>(first).point.area = kArea;
    // Index 0 is a real node, the parent that offered nodes get, so a zeroed field would not mean
    // "none" here.
    At<RouteNode>(first).parent = kNoRouteNode;
    At<RouteNode>(first).open_position = kNoRouteNode;
    S().current_node = 0;
    node_ = NewZeroed(sizeof(RouteNode));
    // The copy has its own allocation, so nodes appended to the search's array cannot move or
    // overwrite it.
    RouteNodeCopy(node_, first);
    successor_ = NewZeroed(sizeof(RouteNode));
    At<RouteNode>(successor_).point.kind = kPathPlain;
    At<RouteNode>(successor_).point.area = kOtherArea;
    At<RouteNode>(successor_).point.samples.at[0] = {10, 0, 0};
  }
  RouteSearch& S() { return At<RouteSearch>(search_); }
  void SetCircles(const std::vector<Circle>& circles) {
    // The 16 extra bytes keep the allocation from being empty when there are no circles.
    const uint32_t data = NewZeroed(uint32_t(circles.size() * sizeof(AgentObstacle)) + 16);
    for (size_t i = 0; i < circles.size(); ++i) {
      AgentObstacle& o = At<AgentObstacle>(data + uint32_t(i * sizeof(AgentObstacle)));
      o.radius = circles[i].radius;
      math::Store(o.centre, circles[i].centre);
    }
    // Refills the list in place: the search's obstacles field already holds the address of
    // circles_.
    At<AreaVector>(circles_) = {data, uint32_t(circles.size()), uint32_t(circles.size())};
  }
  // The points of the nodes offered, node 0 left out.
  std::vector<math::Vec3f> Offered() {
    std::vector<math::Vec3f> out;
    // Failed checks in this loop are recorded without ending it, so the caller still gets the
    // whole list to compare.
    for (uint32_t i = 1; i < S().nodes.count; ++i) {
      const RouteNode& n = At<RouteNode>(S().nodes.data + i * uint32_t(sizeof(RouteNode)));
      EXPECT_EQ(n.point.kind, kPathPlain);
      EXPECT_EQ(n.point.area, kOtherArea) << "side points lie in the successor's area";
      EXPECT_EQ(n.parent, 0u);
      out.push_back(math::Load(n.point.samples.at[0]));
    }
    return out;
  }

  uint32_t search_ = 0, circles_ = 0, node_ = 0, successor_ = 0;
};

TEST_F(RouteDetoursTest, OnlyACutCircleThatLeavesTheSuccessorOutsideReplacesIt) {
  // The way runs from the origin to (10, 0, 0). The missed circle lies 3 to the side with radius
  // 1; the one holding the successor is centred 1 from it with radius 2; the last is 1.5 above the
  // way with radius 1.
  struct Case {
    const char* name;
    std::vector<Circle> circles;
  } cases[] = {
      {"no circles", {}},
      {"missed", {{1, {5, 3, 0}}}},
      {"disabled", {{0, {5, 0, 0}}}},
      {"holding the successor", {{2, {10, 1, 0}}}},
      {"above the way", {{1, {5, 0, 1.5f}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SetCircles(c.circles);
    RouteAddDetours(node_, search_, search_, successor_, 1);
    const std::vector<math::Vec3f> offered = Offered();
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0].x, 10.0f);
    EXPECT_EQ(offered[0].y, 0.0f);
    // The successor itself counts as the one node offered.
    EXPECT_EQ(S().detour_count, 1u);
  }
}

TEST_F(RouteDetoursTest, CutCirclesGiveTheClearSidePointsAtRadiusPlusMargin) {
  // Side points lie across the way, +y before -y, measured from the circle's centre: centre y 0.5
  // and radius 1 give 1.5 + margin and -0.5 - margin. Even with no margin, the way to (7, 2)
  // passes (3, 0) at about 0.82, clear of radius 0.5, while the way to (7, 1) passes it at about
  // 0.42, inside radius 1. In the last case the small circles, 0.55 off the way with radius 0.3,
  // do not cut it themselves.
  struct Case {
    const char* name;
    std::vector<Circle> circles;
    std::vector<math::Vec3f> expected;  // in the order offered
  } cases[] = {
      {"one circle", {{1, {5, 0, 0}}}, {{5, 1 + kDetourMargin, 0}, {5, -(1 + kDetourMargin), 0}}},
      {"one circle off the axis keeps its height", {{1, {4, 0.5f, 0.25f}}},
       {{4, 1.5f + kDetourMargin, 0.25f}, {4, 0.5f - (1 + kDetourMargin), 0.25f}}},
      {"two circles, four side points",
       {{0.5f, {3, 0, 0}}, {2, {7, 0, 0}}},
       {{3, 0.5f + kDetourMargin, 0}, {3, -(0.5f + kDetourMargin), 0}, {7, 2 + kDetourMargin, 0},
        {7, -(2 + kDetourMargin), 0}}},
      // The first circle stands on the ways to the second one's side points.
      {"side points behind another circle", {{1, {3, 0, 0}}, {1, {7, 0, 0}}},
       {{3, 1 + kDetourMargin, 0}, {3, -(1 + kDetourMargin), 0}}},
      // Two small circles beside the way stand on the ways to both side points; the successor
      // itself is not offered either.
      {"both side points blocked", {{1, {5, 0, 0}}, {0.3f, {2.5f, 0.55f, 0}}, {0.3f, {2.5f, -0.55f, 0}}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    SetCircles(c.circles);
    RouteAddDetours(node_, search_, search_, successor_, 1);
    const std::vector<math::Vec3f> offered = Offered();
    // Fatal on a mismatch, since the loop below indexes both lists together.
    ASSERT_EQ(offered.size(), c.expected.size());
    for (size_t i = 0; i < offered.size(); ++i) {
      EXPECT_NEAR(offered[i].x, c.expected[i].x, 1e-5f) << i;
      EXPECT_NEAR(offered[i].y, c.expected[i].y, 1e-5f) << i;
      EXPECT_NEAR(offered[i].z, c.expected[i].z, 1e-5f) << i;
    }
    EXPECT_EQ(S().detour_count, uint32_t(c.expected.size())) << "one count per node offered";
  }
}

TEST_F(RouteDetoursTest, AWayStraightUpHasNoSidesAndOffersNothing) {
  // With no x or y extent the way has no horizontal perpendicular to place side points on, yet the
  // circle at height 5 still cuts it, so the successor is dropped too.
  At<RouteNode>(successor_).point.samples.at[0] = {0, 0, 10};
  SetCircles({{1, {0, 0, 5}}});
  RouteAddDetours(node_, search_, search_, successor_, 1);
  EXPECT_TRUE(Offered().empty());
  EXPECT_EQ(S().detour_count, 0u);
}

TEST_F(RouteDetoursTest, CirclesPastTheFirst255AreTested) {
  // A count of 300 held in a byte would be 44. The circles before index 299 have radius 0 and
  // block nothing, so stopping early would offer the lone successor, one node instead of two.
  std::vector<Circle> circles(300, Circle{0, {5, 0, 0}});
  circles[299] = {1, {5, 0, 0}};
  SetCircles(circles);
  RouteAddDetours(node_, search_, search_, successor_, 1);
  EXPECT_EQ(Offered().size(), 2u) << "circle 299 replaces the successor";
}

}  // namespace
}  // namespace tarn::areas
