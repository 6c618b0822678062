// Path requests on generated layouts: the start and goal areas found or snapped onto, the seeded
// search's one node, the failures that leave status 2, and the queue's bounded append and its
// frame run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_reach.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/area_rebuild_outline.h"
#include "tests/game/areas/world_areas_support.h"

namespace tarn::areas {
namespace {

using orvix::be;
using tarn::test::AreaLayoutOptions;

// Only the seed, the grid's size and the number of link objects are set; the other options keep
// their defaults. A test that needs more, such as an obstacle, changes the returned value before
// it makes the layout.
AreaLayoutOptions Grid(uint64_t seed, uint32_t rows, uint32_t columns, uint32_t links = 1) {
  AreaLayoutOptions o;
  o.seed = seed;
  o.rows = rows;
  o.columns = columns;
  o.link_objects = links;
  return o;
}

// The comparison is exact on purpose: a position must reach the search unchanged, and a snapped
// one must land on the outline's own coordinate.
void ExpectVec(const math::Vec3& got, const math::Vec3& want) {
  EXPECT_EQ(float(got.x), float(want.x));
  EXPECT_EQ(float(got.y), float(want.y));
  EXPECT_EQ(float(got.z), float(want.z));
}

// Tests send requests for one agent and then read the search that the agent points to. The
// accessors look the search up again on each call, because a request can replace it or leave none.
class PathRequestRunTest : public test::WorldAreasTest {
 protected:
  void SetUp() override {
    WorldAreasTest::SetUp();
    agent_ = AreaAgentCreate();
    ASSERT_NE(agent_, 0u);
  }
  AreaAgent& A() { return At<AreaAgent>(agent_); }
  // This needs a search: A().search must be nonzero, which the Expect helpers check before they
  // come here.
  RouteSearch& S() { return At<RouteSearch>(A().search); }
  RouteNode& Node(uint32_t i) { return At<RouteNode>(S().nodes.data + i * uint32_t(sizeof(RouteNode))); }
  uint32_t OpenEntry(uint32_t i) { return At<be<uint16_t>>(S().open_list.data + 2 * i); }
  math::Vec3 Free(uint32_t room) {
    const tarn::test::LayoutPoint p = layout().FreePoint(room);
    return {p.x, p.y, 0.0f};
  }
  // The fixed 3 and 0.25 are what ExpectSeeded looks for as the search's option and parameter, so
  // a queued request must pass the same two values to be checked by it.
  void Run(const math::Vec3& start, const math::Vec3& goal) { PathRequestRun(agent_, start, goal, 3, 0.25f); }

  // The search holds exactly its start node, open, toward goal.
  void ExpectSeeded(const math::Vec3& start, uint32_t start_record, const math::Vec3& goal, uint32_t goal_record) {
    ASSERT_NE(A().search, 0u);
    EXPECT_EQ(uint32_t(A().route_status), uint32_t(kRouteSearching));
    EXPECT_EQ(AreaAgentIsSearching(agent_), 1);
    const RouteSearch& s = S();
    EXPECT_EQ(uint32_t(s.start.kind), uint32_t(kPathPlain));
    EXPECT_EQ(uint32_t(s.start.area), start_record);
    ExpectVec(s.start.samples.at[0], start);
    ExpectVec(s.goal, goal);
    EXPECT_EQ(uint32_t(s.goal_area), goal_record);
    EXPECT_EQ(uint32_t(s.context), uint32_t(A().search));
    EXPECT_EQ(uint32_t(s.found_node), uint32_t(kNoRouteNode));
    EXPECT_EQ(uint32_t(s.pending_node), uint32_t(kNoRouteNode));
    EXPECT_EQ(s.interruptible, 1);
    EXPECT_EQ(s.interrupted, 0);
    EXPECT_EQ(s.option, 3);
    EXPECT_EQ(float(s.parameter), 0.25f);
    EXPECT_EQ(uint32_t(s.obstacles), AgentDetours(agent_));
    ASSERT_EQ(uint32_t(s.nodes.count), 1u);
    ASSERT_EQ(uint32_t(s.open_list.count), 1u);
    EXPECT_EQ(OpenEntry(0), 0u);
    const RouteNode& n = Node(0);
    EXPECT_EQ(uint32_t(n.parent), uint32_t(kNoRouteNode));
    EXPECT_EQ(uint32_t(n.open_position), 0u);
    EXPECT_EQ(float(n.cost), kRouteZeroCost);
    // The estimate is the straight distance in x and y; for a start at (0,0) and a goal at (3,4)
    // it would be 5. Heights do not enter, and the test points all have z = 0.
    const float dx = float(goal.x) - float(start.x), dy = float(goal.y) - float(start.y);
    EXPECT_FLOAT_EQ(float(n.estimate), std::sqrt(dx * dx + dy * dy));
  }
  // A request that finds no start area leaves the agent without a search. One that fails later, at
  // the goal, leaves a search with no nodes and no open entries. The flag says which of the two is
  // expected.
  void ExpectFailed(bool with_search) {
    EXPECT_EQ(uint32_t(A().route_status), uint32_t(kRouteNone));
    EXPECT_EQ(AreaAgentIsSearching(agent_), 0);
    ASSERT_EQ(A().search != 0, with_search);
    if (with_search) {
      EXPECT_EQ(uint32_t(S().open_list.count), 0u);
      EXPECT_EQ(uint32_t(S().nodes.count), 0u);
    }
  }

  uint32_t agent_ = 0;
};

TEST_F(PathRequestRunTest, RequestsBetweenRoomsSeedOneStartNode) {
  for (uint64_t seed : {1u, 2u, 5u}) {
    SCOPED_TRACE(seed);
    const auto& l = UseLayout(Grid(seed, 2, 3));
    for (uint32_t from = 0; from < l.rooms.size(); ++from) {
      // The goals include the start's own room when from is 0, 4 or 5, so a request within one
      // area must seed its node like the others.
      for (uint32_t to : {0u, 4u, 5u}) {
        SCOPED_TRACE(testing::Message() << from << " to " << to);
        A().steps.count = 4;  // the previous path's steps are dropped
        A().search_wait = 9;
        Run(Free(from), Free(to));
        ExpectSeeded(Free(from), l.rooms[from].record, Free(to), l.rooms[to].record);
        EXPECT_EQ(uint32_t(A().steps.count), 0u);
        EXPECT_EQ(uint32_t(A().search_wait), 0u);
      }
    }
  }
}

TEST_F(PathRequestRunTest, AStartOutsideEveryAreaIsSnappedOntoTheNearestOutlineWithinReach) {
  const auto& l = UseLayout(Grid(4, 1, 2));
  const tarn::test::LayoutRoom& west = l.rooms[0];
  const float y = 0.5f * (west.y0 + west.y1) + 0.25f;
  const math::Vec3 goal = Free(1);

  // Half the snap radius west of the wall is within reach. The start moves straight across to x0
  // and keeps its y, and the search is seeded from that moved point.
  Run({west.x0 - 0.5f * kPathStartSnapRadius, y, 0.0f}, goal);
  ExpectSeeded({west.x0, y, 0.0f}, west.record, goal, l.rooms[1].record);

  // Twice the radius is out of reach. The request above left a search, so finding none here shows
  // that a failed start also drops the old one.
  Run({west.x0 - 2.0f * kPathStartSnapRadius, y, 0.0f}, goal);
  ExpectFailed(/*with_search=*/false);
}

TEST_F(PathRequestRunTest, AGoalOutsideEveryAreaSnapsOnlyWithinTheAgentsGoalRadius) {
  const auto& l = UseLayout(Grid(4, 1, 2));
  const tarn::test::LayoutRoom& east = l.rooms[1];
  const float y = 0.5f * (east.y0 + east.y1) + 0.25f;
  // The goal lies 0.3 past the east wall, which the radius of 0.5 set further down can reach.
  const math::Vec3 outside{east.x1 + 0.3f, y, 0.0f};

  for (float radius : {0.0f, -0.5f}) {  // the default radius reaches nothing, nor does a negative one
    A().search_radius = radius;
    Run(Free(0), outside);
    ExpectFailed(/*with_search=*/true);
  }

  // The request multiplies the agent's radius by the factor, so dividing by it here makes the goal
  // radius 0.5.
  A().search_radius = 0.5f / kPathGoalSnapFactor;
  Run(Free(0), outside);
  ExpectSeeded(Free(0), l.rooms[0].record, {east.x1, y, 0.0f}, east.record);
  EXPECT_EQ(float(S().goal_radius), 0.5f);
}

TEST_F(PathRequestRunTest, AnUnreachableGoalAreaEndsAtOnceWithAnEmptySearch) {
  const auto& l = UseLayout(Grid(6, 1, 2, /*links=*/0));
  // With no link objects and no connections left, neither room can be reached from the other.
  for (const tarn::test::LayoutRoom& r : l.rooms) Record(r.record).connection_count = 0;
  Run(Free(0), Free(1));
  ExpectFailed(/*with_search=*/true);
  Run(Free(0), Free(0));  // its own area is reachable
  ExpectSeeded(Free(0), l.rooms[0].record, Free(0), l.rooms[0].record);
}

TEST_F(PathRequestRunTest, AnAreaWithoutItsRecordIsNoStart) {
  const auto& l = UseLayout(Grid(2, 1, 2));
  // The start still lies inside the room, but the area object there no longer leads to a record,
  // so the request ends before a search is made.
  At<objects::GameObject>(l.rooms[0].area_object).owner = 0;
  Run(Free(0), Free(1));
  ExpectFailed(/*with_search=*/false);
}

TEST_F(PathRequestRunTest, ALaterRequestReplacesTheSearchAndTheStampWrapsPastUnsearched) {
  const auto& l = UseLayout(Grid(3, 2, 2));
  *g_area_search_stamp = 0xFFFF;
  Run(Free(0), Free(3));
  // 0xFFFF plus one wraps to 0 in 16 bits. That value is kept for areas not yet searched, so the
  // stamp moves on to 1.
  EXPECT_EQ(uint32_t(*g_area_search_stamp), 1u);
  ExpectSeeded(Free(0), l.rooms[0].record, Free(3), l.rooms[3].record);
  Run(Free(1), Free(2));
  EXPECT_EQ(uint32_t(*g_area_search_stamp), 2u);
  ExpectSeeded(Free(1), l.rooms[1].record, Free(2), l.rooms[2].record);
}

TEST_F(PathRequestRunTest, AFullQueueRefusesAndTheAgentSeesNoPath) {
  UseLayout(Grid(1, 1, 2));
  const uint32_t other = AreaAgentCreate();
  // Another agent fills the queue, so the status of agent_ can only come from its own refused
  // request.
  for (uint32_t i = 0; i < kPathRequestSlots; ++i) {
    ASSERT_TRUE(PathRequestQueueAdd(other, Free(0), Free(1), 0, 0.0f));
  }
  EXPECT_EQ(uint32_t(At<AreaAgent>(other).route_status), uint32_t(kRouteSearching));
  EXPECT_FALSE(PathRequestQueueAdd(agent_, Free(0), Free(1), 0, 0.0f));
  EXPECT_EQ(uint32_t(A().route_status), uint32_t(kRouteNone));
  EXPECT_EQ(uint32_t(Queue().request_count), kPathRequestSlots);

  *g_path_request_queue = 0;
  // Without a queue the request is refused in the same way as with a full one.
  EXPECT_FALSE(PathRequestQueueAdd(agent_, Free(0), Free(1), 0, 0.0f));
}

TEST_F(PathRequestRunTest, TheFrameRunServesRequestsInOrderThenRebuildsTheQueuedAreas) {
  AreaLayoutOptions options = Grid(2, 2, 2);
  options.obstacles = 1;
  const auto& l = UseLayout(options);
  const tarn::test::LayoutObstacle& o = l.obstacles.at(0);
  const uint32_t room = l.rooms[o.room].record;
  ASSERT_EQ(AreaAgentSetActive(o.agent, o.object, 1, 0, kAgentAnyAreaKind), o.object);  // queues its room
  ASSERT_EQ(uint32_t(Queue().refresh_count), 1u);

  ASSERT_TRUE(PathRequestQueueAdd(agent_, Free(0), Free(3), 1, 0.5f));
  // The count goes from 1 to 2 without a slot being written, so the next request lands in slot 2
  // and the run has to step over slot 1 to reach it.
  Queue().request_count = Queue().request_count + 1;  // a request whose agent has gone
  ASSERT_TRUE(PathRequestQueueAdd(agent_, Free(1), Free(2), 3, 0.25f));
  // The flag is already set when the run begins; the requests are served all the same, and it
  // reads 0 afterwards.
  Queue().stop = 1;
  PathRequestQueueRun();

  // Both requests belong to agent_, so the one served last decides the search. In the opposite
  // order it would lead from room 0 to room 3.
  ExpectSeeded(Free(1), l.rooms[1].record, Free(2), l.rooms[2].record);  // the later one holds
  const AreaVector& entries = Record(room).change_entries;
  // The room queued by the obstacle was rebuilt in the same run: its one change entry is merged,
  // and the room no longer counts as queued.
  ASSERT_EQ(uint32_t(entries.count), 1u);
  EXPECT_EQ(uint32_t(At<AreaChangeEntry>(entries.data).state), kChangeMerged);
  EXPECT_EQ(Record(room).queued, 0);
  EXPECT_EQ(uint32_t(Queue().request_count), 0u);
  EXPECT_EQ(uint32_t(Queue().refresh_count), 0u);
  EXPECT_EQ(Queue().stop, 0);
}

TEST_F(PathRequestRunTest, TheFrameRunReadsNoMoreThanTheQueueHolds) {
  UseLayout(Grid(2, 1, 2));
  for (uint32_t i = 0; i < kPathRequestSlots; ++i) ASSERT_TRUE(PathRequestQueueAdd(agent_, Free(0), Free(1), 3, 0.25f));
  // Both counts are far beyond the slots, so the run must stop at the slots that exist. They all
  // hold the same request, so the expected search is the same whichever is served last.
  Queue().request_count = 0xFFFFFFF0;
  Queue().refresh_count = 0x7FFFFFFF;  // its slots name no record
  PathRequestQueueRun();
  ExpectSeeded(Free(0), layout().rooms[0].record, Free(1), layout().rooms[1].record);
  EXPECT_EQ(uint32_t(Queue().request_count), 0u);
  EXPECT_EQ(uint32_t(Queue().refresh_count), 0u);
}

}  // namespace
}  // namespace tarn::areas
