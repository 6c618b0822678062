// Path points, route nodes and the route search's arrays: the position accessors, node equality and
// estimate, the node copy, the three appenders' growth and their refusal when full, and the
// obstacle test of a straight move.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/path_points.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "tests/game/areas/area_test_support.h"

namespace tarn::areas {
namespace {

using orvix::be;

// Nodes live in emulated memory and are passed around as 32-bit addresses. A node begins with its
// path point, so one address serves both the RouteNode and the PathPoint functions.
class RouteRecordsTest : public test::AreaTest {
 protected:
  RouteNode& Node(uint32_t node) { return At<RouteNode>(node); }
  uint32_t NewNode() { return NewZeroed(sizeof(RouteNode)); }
  // Only sample 0 is filled; the other samples and both indices stay zero. Passing another kind
  // gives the same layout under a different tag.
  uint32_t Plain(uint32_t area, math::Vec3 p, uint32_t kind = kPathPlain) {
    const uint32_t node = NewNode();
    Node(node).point.kind = kind;
    Node(node).point.area = area;
    Node(node).point.samples.at[0] = p;
    return node;
  }
  // A corner at vertex with samples k * (1, 2, 3) for k = 1 to 4.
  uint32_t Corner(uint32_t area, uint32_t vertex, uint32_t entry, uint32_t exit) {
    const uint32_t node = NewNode();
    PathPoint& p = Node(node).point;
    p.kind = kPathCorner;
    p.area = area;
    p.vertex = vertex;
    p.entry_index = entry;
    p.exit_index = exit;
    // The index runs one behind the multiplier: sample 1 is (2, 4, 6) and sample 3 is (4, 8, 12).
    // Every sample is different, so a position read back tells which index was used.
    for (uint32_t k = 0; k < kPathCornerSamples; ++k) {
      const float f = float(k + 1);
      p.samples.at[k] = {f, 2 * f, 3 * f};
    }
    return node;
  }
  // The near area goes in the point itself and the far one in the link sample, so a test can tell
  // which of the two an accessor picked.
  uint32_t Link(uint32_t from, uint32_t to, uint32_t object, math::Vec3 entry, math::Vec3 exit, float length) {
    const uint32_t node = NewNode();
    PathPoint& p = Node(node).point;
    p.kind = kPathLink;
    p.area = from;
    p.samples.link.entry = entry;
    p.samples.link.exit = exit;
    p.samples.link.target_area = to;
    p.samples.link.object = object;
    p.samples.link.length = length;
    return node;
  }
  math::Vec3f V(uint32_t address) { return math::Load(At<math::Vec3>(address)); }
};

// Exact comparison is fine here because the expected values are small whole numbers, which floats
// hold without rounding.
void ExpectVec(const math::Vec3f& v, float x, float y, float z) {
  EXPECT_EQ(v.x, x);
  EXPECT_EQ(v.y, y);
  EXPECT_EQ(v.z, z);
}

TEST_F(RouteRecordsTest, EachKindReportsItsEntryExitAndAreas) {
  const uint32_t area = 0x40001000, target = 0x40002000;
  // Entry index 1 and exit index 3 select (2, 4, 6) and (4, 8, 12).
  const uint32_t corner = Corner(area, 7, 1, 3);
  ExpectVec(V(PathPointEntryPosition(corner)), 2, 4, 6);
  ExpectVec(V(RouteNodePoint(corner)), 4, 8, 12);
  EXPECT_EQ(PathPointTargetArea(corner), area);
  EXPECT_EQ(RouteNodeArea(corner), area);

  // The value 9 is expected to be treated like the plain kinds.
  for (uint32_t kind : {uint32_t(kPathPlain), uint32_t(kPathPlainAlt), 9u}) {
    SCOPED_TRACE(kind);
    const uint32_t plain = Plain(area, {1, 2, 3}, kind);
    Node(plain).point.entry_index = 2;  // read for corners only
    Node(plain).point.exit_index = 3;
    // This compares addresses, not coordinates: entry and exit of a plain point must be the same
    // stored sample.
    EXPECT_EQ(PathPointEntryPosition(plain), RouteNodePoint(plain));
    ExpectVec(V(RouteNodePoint(plain)), 1, 2, 3);
    EXPECT_EQ(PathPointTargetArea(plain), area);
  }

  // A link is entered in one area and left in another, so both area accessors must give the target
  // and not the area stored in the point.
  const uint32_t link = Link(area, target, 0, {1, 1, 1}, {5, 6, 7}, 2.5f);
  ExpectVec(V(PathPointEntryPosition(link)), 1, 1, 1);
  ExpectVec(V(RouteNodePoint(link)), 5, 6, 7);
  EXPECT_EQ(PathPointTargetArea(link), target);
  EXPECT_EQ(RouteNodeArea(link), target);
}

TEST_F(RouteRecordsTest, EqualityFollowsEachKindsIdentity) {
  const uint32_t a = 0x40001000, b = 0x40002000;
  // Two chains, each with corner objects at both ends.
  const uint32_t chain = NewZeroed(32), other_chain = NewZeroed(32);
  // The two ends are different objects at different positions and share only the chain, so links
  // naming them can match only through it.
  const uint32_t end0 = NewCorner(0, 0, 0, chain), end1 = NewCorner(9, 0, 0, chain);
  const uint32_t elsewhere = NewCorner(0, 5, 0, other_chain);
  const uint32_t bare = NewZeroed(sizeof(objects::GameObject));  // no extension

  struct Case {
    const char* name;
    uint32_t x, y;
    uint32_t equal;
  };
  const uint32_t plain = Plain(a, {1, 2, 0});
  // This kind never compares equal, not even at the same address, so equality must not be taken as
  // reflexive.
  const uint32_t kind3 = Plain(a, {1, 2, 0}, kPathPlainAlt);
  const Case cases[] = {
      {"plain, same area and bits", plain, Plain(a, {1, 2, 0}), 1},
      {"plain, +0 against -0", plain, Plain(a, {1, 2, -0.0f}), 0},
      {"plain, other area", plain, Plain(b, {1, 2, 0}), 0},
      {"corners at one vertex, any samples and indices", Corner(a, 4, 0, 1), Corner(a, 4, 2, 3), 1},
      {"corners at other vertices", Corner(a, 4, 0, 1), Corner(a, 5, 0, 1), 0},
      {"corners of other areas", Corner(a, 4, 0, 1), Corner(b, 4, 0, 1), 0},
      {"links from both ends of one chain", Link(a, b, end0, {}, {}, 1), Link(b, a, end1, {}, {}, 3), 1},
      {"links through two chains", Link(a, b, end0, {}, {}, 1), Link(a, b, elsewhere, {}, {}, 1), 0},
      {"links without a chain", Link(a, b, bare, {}, {}, 1), Link(a, b, bare, {}, {}, 1), 0},
      {"kind 3 against itself", kind3, kind3, 0},
      {"plain against kind 3", plain, kind3, 0},
      {"plain against a corner", plain, Corner(a, 0, 0, 0), 0},
  };
  // Each pair is compared both ways round, since the result must not depend on which node comes
  // first. The +0 against -0 case shows that positions are matched by their bits: the two are
  // equal as floats.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RouteNodeEquals(c.x, c.y), c.equal);
    EXPECT_EQ(RouteNodeEquals(c.y, c.x), c.equal);
  }
}

TEST_F(RouteRecordsTest, TheEstimateIsTheStraightDistanceFromTheCurrentPointPlusALinksLength) {
  const math::Vec3 goal{3, 4, 12};
  // From the origin the distance is sqrt(9 + 16 + 144) = 13.
  EXPECT_EQ(RouteNodeHeuristic(Plain(0, {0, 0, 0}), &goal, 0), 13.0f);
  // From the exit position, not the entry, and the chain's length on top.
  EXPECT_EQ(RouteNodeHeuristic(Link(0, 0, 0, {100, 100, 100}, {0, 0, 0}, 2.5f), &goal, 0), 15.5f);
  // A corner is measured from its exit sample: (4, 8, 12) is 5 from the goal.
  EXPECT_EQ(RouteNodeHeuristic(Corner(0, 0, 0, 3), &goal, 0), std::sqrt(1.0f + 16.0f));
}

TEST_F(RouteRecordsTest, CopyTakesTheWaypointUpToThePinnedByteAndLeavesTheRest) {
  const uint32_t src = Corner(0x40001000, 6, 1, 2);
  std::vector<uint8_t> pattern(sizeof(RouteNode));
  // Multiplying by 7 gives a different value for each of the 56 bytes used, so a shifted or
  // skipped byte shows up in the comparison.
  for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
  std::memcpy(&At<uint8_t>(src), pattern.data(), 56);  // kind, area and samples as bytes
  Node(src).point.pinned = 1;
  // The source tail is 0xEE and the whole destination 0x5A, so a copy running past byte 124 leaves
  // 0xEE where the last loop expects 0x5A.
  std::memset(&At<uint8_t>(src) + 125, 0xEE, sizeof(RouteNode) - 125);
  const uint32_t dst = NewNode();
  std::memset(&At<uint8_t>(dst), 0x5A, sizeof(RouteNode));
  RouteNodeCopy(dst, src);
  EXPECT_EQ(std::memcmp(&At<uint8_t>(dst), &At<uint8_t>(src), 125), 0);
  for (uint32_t i = 125; i < sizeof(RouteNode); ++i) EXPECT_EQ(At<uint8_t>(dst + i), 0x5A) << i;
}

TEST_F(RouteRecordsTest, AppendersGrowByDoublingAndRefuseAFullArray) {
  const uint32_t point = Plain(0x40001000, {1, 2, 3});
  At<be<uint16_t>>(point) = 0x1234;  // U16ShortArrayPush reads the halfword at its argument
  // Gives the appenders one signature. The node appender takes no source and returns an address,
  // so its lambda ignores the point and turns a zero address into false.
  struct Appender {
    const char* name;
    uint32_t element_size;
    bool (*append)(uint32_t array, uint32_t point);
  };
  const Appender appenders[] = {
      {"route nodes", sizeof(RouteNode), [](uint32_t a, uint32_t) { return RouteNodeArrayEmplace(a) != 0; }},
      {"u16 indices", 2, U16ShortArrayPush},
      {"path points", sizeof(PathPoint), PathPointArrayAppend},
  };
  for (const Appender& a : appenders) {
    SCOPED_TRACE(a.name);
    // A zeroed header is a valid empty array: no storage, and count and capacity 0.
    const uint32_t array = NewZeroed(sizeof(core::ShortArray));
    core::ShortArray& s = At<core::ShortArray>(array);
    std::vector<uint16_t> capacities;
    for (int i = 0; i < 9; ++i) {
      ASSERT_TRUE(a.append(array, point));
      capacities.push_back(s.capacity);
    }
    // Storage grows on appends 1, 2, 3, 5 and 9, that is, only when the count has reached the
    // capacity.
    EXPECT_EQ(capacities, (std::vector<uint16_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}));
    EXPECT_EQ(s.count, 9);
    // A full array: the count would wrap to 0 and the slot land past the block.
    const uint32_t data = s.data;
    // Only the header claims to be full; the block behind it still has room for 16 elements. The
    // appender must therefore refuse from the header alone, before it touches any slot.
    s.capacity = 0xFFFF;
    s.count = 0xFFFF;
    EXPECT_FALSE(a.append(array, point));
    EXPECT_EQ(s.count, 0xFFFF);
    EXPECT_EQ(s.data, data);
  }
  const uint32_t nodes = NewZeroed(sizeof(core::ShortArray));
  const uint32_t first = RouteNodeArrayEmplace(nodes);
  EXPECT_EQ(RouteNodeArrayEmplace(nodes), At<core::ShortArray>(nodes).data + sizeof(RouteNode));
  // The second append grows the storage from 1 to 2 nodes, so the first address may be stale by
  // now and is only checked for being non-zero.
  EXPECT_NE(first, 0u);
  const uint32_t indices = NewZeroed(sizeof(core::ShortArray));
  ASSERT_TRUE(U16ShortArrayPush(indices, point));
  EXPECT_EQ(At<be<uint16_t>>(At<core::ShortArray>(indices).data), 0x1234);
}

TEST_F(RouteRecordsTest, AppendingAPointOfTheSameArrayCopiesItBeforeTheStorageMoves) {
  const uint32_t array = NewZeroed(sizeof(core::ShortArray));
  core::ShortArray& s = At<core::ShortArray>(array);
  const uint32_t corner = Corner(0x40001000, 3, 0, 2);
  ASSERT_TRUE(PathPointArrayAppend(array, corner));
  // With one element in a capacity of 1, the next append has to grow.
  ASSERT_EQ(s.capacity, 1);
  NewZeroed(64);  // the storage cannot grow in place
  const uint32_t old_data = s.data;
  // The source is element 0 of the very block being replaced.
  ASSERT_TRUE(PathPointArrayAppend(array, old_data));
  // Without a move the test would prove nothing, so this is asserted first.
  ASSERT_NE(uint32_t(s.data), old_data);
  // The reference is the original corner, which lies outside the array and is untouched by the
  // growth.
  EXPECT_EQ(std::memcmp(&At<uint8_t>(s.data + sizeof(PathPoint)), &At<uint8_t>(corner), sizeof(PathPoint)), 0);
}

class PathSegmentBlockedTest : public RouteRecordsTest {
 protected:
  // A search whose obstacle list is the one at +4 of an agent block.
  void SetUp() override {
    RouteRecordsTest::SetUp();
    agent_ = NewZeroed(sizeof(AreaAgent));
    search_ = NewZeroed(sizeof(RouteSearch));
    // The search holds the address of the agent's list, so SetObstacles can change the list later
    // without touching the search.
    At<RouteSearch>(search_).obstacles = AgentDetours(agent_);
  }
  void SetObstacles(const std::vector<AgentObstacle>& obstacles) {
    AreaVector& v = At<AreaVector>(AgentDetours(agent_));
    // The extra 16 bytes keep the allocation non-empty for an empty list; they are not counted in
    // the vector.
    const uint32_t data = NewZeroed(uint32_t(obstacles.size() * sizeof(AgentObstacle)) + 16);
    // The stride of 16 is the size of one obstacle: a float radius and three float coordinates.
    for (size_t i = 0; i < obstacles.size(); ++i) At<AgentObstacle>(data + 16 * uint32_t(i)) = obstacles[i];
    v = {data, uint32_t(obstacles.size()), uint32_t(obstacles.size())};
  }
  uint8_t Blocked(math::Vec3 from, math::Vec3 to) { return PathSegmentBlocked(Plain(0, from), search_, Plain(0, to)); }
  uint32_t agent_ = 0, search_ = 0;
};

TEST_F(PathSegmentBlockedTest, OnlyASphereTheMoveEntersBlocksIt) {
  EXPECT_EQ(Blocked({0, 0, 0}, {10, 0, 0}), 0) << "no obstacles";
  struct Case {
    const char* name;
    AgentObstacle obstacle;
    uint8_t blocked;
  };
  // The move runs along x from 0 to 10. A centre 0.5 off the line is within radius 1, one 2.0 off
  // is not, and a sphere at x = 12 begins at 11, past the end. A sphere that already contains or
  // touches the start does not block, even though the move passes through it, so an agent standing
  // in one can still leave.
  const Case cases[] = {
      {"across the path", {1.0f, {5, 0.5f, 0}}, 1},
      {"beside the path", {1.0f, {5, 2.0f, 0}}, 0},
      {"past the end", {1.0f, {12, 0, 0}}, 0},
      {"radius zero on the path", {0.0f, {5, 0, 0}}, 0},
      {"holding the start", {2.0f, {1, 0, 0}}, 0},
      {"start on its surface", {1.0f, {1, 0, 0}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetObstacles({c.obstacle});
    EXPECT_EQ(Blocked({0, 0, 0}, {10, 0, 0}), c.blocked);
  }
  // A corner is left through its exit sample: (4, 8, 12) to (4, 8, 20) passes (4, 8, 16).
  SetObstacles({{1.0f, {4, 8, 16}}});
  EXPECT_EQ(PathSegmentBlocked(Corner(0, 0, 0, 3), search_, Plain(0, {4, 8, 20})), 1);
  // With the indices swapped the move starts at (1, 2, 3) and passes about 1.47 from the centre,
  // outside the radius of 1.
  EXPECT_EQ(PathSegmentBlocked(Corner(0, 0, 3, 0), search_, Plain(0, {4, 8, 20})), 0);
}

TEST_F(PathSegmentBlockedTest, ObstaclesPastTheFirst255AreTested) {
  // The filler spheres are far from the move, so only entry 290 can block it. An 8-bit index would
  // wrap before reaching that entry.
  std::vector<AgentObstacle> obstacles(300, AgentObstacle{1.0f, {50, 50, 50}});
  obstacles[290] = {1.0f, {5, 0, 0}};
  SetObstacles(obstacles);
  EXPECT_EQ(Blocked({0, 0, 0}, {10, 0, 0}), 1);
  // Putting a filler back in entry 290 clears the move, which shows that this entry alone caused
  // the block.
  obstacles[290] = {1.0f, {50, 50, 50}};
  SetObstacles(obstacles);
  EXPECT_EQ(Blocked({0, 0, 0}, {10, 0, 0}), 0);
}

}  // namespace
}  // namespace tarn::areas
