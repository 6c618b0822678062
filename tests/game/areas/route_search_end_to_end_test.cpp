// Route searches on generated layouts from the request to the path: every goal that a mover of
// twice the turning clearance can reach is found within a bounded number of frames, along segments
// inside the walkable region and no longer than the shortest way plus the rounding of its corners;
// whole routes through many layouts with pillars and obstacles, judged against the shortest way;
// a search stopped at any expansion ends with the same nodes and path; the per-frame budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/area_constants.h"
#include "game/areas/area_agent_get_path_step.h"
#include "game/areas/area_links.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/areas/corner_turn.h"
#include "game/areas/path_points.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_build_path.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/route_search_run.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "tests/game/areas/walkable_region_support.h"
#include "tests/game/areas/world_areas_support.h"

namespace tarn::areas {
namespace {

using tarn::test::AreaLayoutOptions;
using P = test::WalkableRegion::P;

constexpr uint32_t kFrameBound = 1000;

AreaLayoutOptions Rooms(uint64_t seed, uint32_t rows, uint32_t columns) {
  AreaLayoutOptions o;
  o.seed = seed;
  o.rows = rows;
  o.columns = columns;
  o.holes = rows * columns / 2;
  o.extra_doors = 1;
  o.obstacles = 0;     // movers that are no area's occupants yet
  o.link_objects = 0;  // the region judges walking only
  return o;
}

class RouteSearchEndToEndTest : public test::WorldAreasTest {
 protected:
  void SetUp() override {
    WorldAreasTest::SetUp();
    agent_ = AreaAgentCreate();
    ASSERT_NE(agent_, 0u);
  }
  AreaAgent& A() { return At<AreaAgent>(agent_); }
  RouteSearch& S() { return At<RouteSearch>(A().search); }

  // Points drawn in the layout's rooms that the region holds with the clearance to spare.
  std::vector<P> DrawPoints(const test::WalkableRegion& region, std::mt19937& random, uint32_t n, double clearance) {
    std::vector<P> out;
    const auto& rooms = layout().rooms;
    for (uint32_t tries = 0; out.size() < n && tries < 100 * n; ++tries) {
      const auto& r = rooms[random() % rooms.size()];
      std::uniform_real_distribution<float> x(r.x0, r.x1), y(r.y0, r.y1);
      const P p{x(random), y(random)};
      if (region.Joined(p, p, clearance)) out.push_back(p);
    }
    return out;
  }
  void Request(P start, P goal) {
    PathRequestRun(agent_, {float(start.x), float(start.y), 0.0f}, {float(goal.x), float(goal.y), 0.0f}, 0, 0.0f);
  }
  // Runs the agent's search frame by frame; the frames it took, kFrameBound + 1 when it did not end.
  uint32_t RunToEnd() {
    for (uint32_t frame = 1; frame <= kFrameBound; ++frame) {
      RouteSearchRun(agent_);
      if (AreaAgentRouteStatus(agent_) != kRouteSearching) return frame;
    }
    return kFrameBound + 1;
  }
  std::vector<PathStep> Steps(uint32_t array) {
    const core::ShortArray& a = At<core::ShortArray>(array);
    std::vector<PathStep> out;
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<PathStep>(a.data + 32 * i));
    return out;
  }
  std::vector<PathStep> AgentSteps() { return Steps(agent_ + uint32_t(offsetof(AreaAgent, steps))); }
  // The search's node array and path, as bytes, stepping it with the stop byte raised for the
  // expansion of step stop_at (none for kNoStop).
  struct Outcome {
    std::vector<uint8_t> nodes, steps;
    uint16_t found = kNoRouteNode;
    bool operator==(const Outcome& o) const { return nodes == o.nodes && steps == o.steps && found == o.found; }
  };
  static constexpr uint32_t kNoStop = 0xFFFFFFFF;
  Outcome StepThrough(P start, P goal, uint32_t stop_at, uint32_t* steps_taken) {
    Request(start, goal);
    const uint32_t search = A().search;
    EXPECT_NE(search, 0u);
    uint32_t k = 0;
    for (; k < 50 * kFrameBound && (S().open_list.count != 0 || S().pending_node != kNoRouteNode) &&
           S().found_node == kNoRouteNode;
         ++k) {
      Queue().stop = k == stop_at ? 1 : 0;
      RouteSearchStep(search);
      if (k == stop_at && S().interrupted != 0) ++interruptions_;
    }
    Queue().stop = 0;
    if (steps_taken != nullptr) *steps_taken = k;
    const uint32_t path = NewZeroed(sizeof(core::ShortArray));
    if (S().found_node != kNoRouteNode) RouteBuildPath(search, path);
    Outcome o;
    o.found = S().found_node;
    const uint32_t bytes = uint32_t(S().nodes.count) * uint32_t(sizeof(RouteNode));
    o.nodes.resize(bytes);
    if (bytes != 0) std::memcpy(o.nodes.data(), &At<uint8_t>(S().nodes.data), bytes);
    const core::ShortArray& p = At<core::ShortArray>(path);
    o.steps.resize(uint32_t(p.count) * 32u);
    if (p.count != 0) std::memcpy(o.steps.data(), &At<uint8_t>(p.data), o.steps.size());
    return o;
  }

  uint32_t agent_ = 0;
  uint32_t interruptions_ = 0;  // stopped steps that left their expansion unfinished
};

double PlanarLength(const std::vector<PathStep>& steps) {
  double length = 0;
  for (size_t i = 1; i < steps.size(); ++i) {
    length += std::hypot(double(float(steps[i].position.x)) - double(float(steps[i - 1].position.x)),
                         double(float(steps[i].position.y)) - double(float(steps[i - 1].position.y)));
  }
  return length;
}

P At2(const PathStep& s) { return {double(float(s.position.x)), double(float(s.position.y))}; }

// A request whose goal a mover of twice the turning clearance can reach, and how its search ended.
struct Route {
  P start, goal;
  uint32_t frames = 0;
  RouteStatus status = kRouteSearching;
  std::vector<PathStep> steps;
};

// The agent has no radius of its own.
constexpr double kClearance = kCornerDefaultRadius;

class RouteSearchRoutesTest : public RouteSearchEndToEndTest {
 protected:
  // Requests a route between each pair of points whose goal such a mover can reach, runs its search
  // to the end and hands it to judge with the region; judged counts them.
  template <typename Judge>
  void JudgeRoutes(const test::WalkableRegion& region, const std::vector<P>& points, Judge& judge, uint32_t& judged) {
    for (size_t i = 0; i + 1 < points.size(); i += 2) {
      Route route;
      route.start = points[i];
      route.goal = points[i + 1];
      if (!region.Joined(route.start, route.goal, 2 * kClearance)) continue;
      SCOPED_TRACE(testing::Message() << "from (" << route.start.x << ", " << route.start.y << ") to ("
                                      << route.goal.x << ", " << route.goal.y << ")");
      ++judged;
      Request(route.start, route.goal);
      ASSERT_EQ(uint32_t(A().route_status), uint32_t(kRouteSearching));
      route.frames = RunToEnd();
      route.status = AreaAgentRouteStatus(agent_);
      route.steps = AgentSteps();
      judge(region, route);
    }
  }
};

class RouteSearchLayoutsTest : public RouteSearchRoutesTest {
 protected:
  // Runs the requests between points drawn in generated layouts whose goal is reachable, and hands
  // each ended search to judge with the layout's region.
  template <typename Judge>
  void ForEachRoute(Judge&& judge) {
    uint32_t judged = 0;
    for (uint64_t seed = 1; seed <= 6; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      UseLayout(Rooms(seed, 2, 3));
      const test::WalkableRegion region(layout());
      std::mt19937 random{uint32_t(seed)};
      JudgeRoutes(region, DrawPoints(region, random, 8, 2 * kClearance), judge, judged);
    }
    EXPECT_GE(judged, 12u);
  }
};

TEST_F(RouteSearchLayoutsTest, ReachableGoalsAreFoundWithinBoundedFrames) {
  ForEachRoute([](const test::WalkableRegion&, const Route& route) {
    EXPECT_LE(route.frames, kFrameBound);
    EXPECT_EQ(uint32_t(route.status), uint32_t(kRouteFound));
  });
}

TEST_F(RouteSearchLayoutsTest, FoundPathsRunFromStartToGoalInsideTheRegion) {
  ForEachRoute([](const test::WalkableRegion& region, const Route& route) {
    if (route.status != kRouteFound) return;
    const std::vector<PathStep>& steps = route.steps;
    ASSERT_GE(steps.size(), 1u);
    EXPECT_NEAR(At2(steps.front()).x, route.start.x, 1e-4);
    EXPECT_NEAR(At2(steps.front()).y, route.start.y, 1e-4);
    EXPECT_NEAR(At2(steps.back()).x, route.goal.x, kRouteGoalTolerance);
    EXPECT_NEAR(At2(steps.back()).y, route.goal.y, kRouteGoalTolerance);
    for (size_t k = 1; k < steps.size(); ++k) {
      EXPECT_TRUE(region.Covers(At2(steps[k - 1]), At2(steps[k]))) << "segment " << k;
    }
  });
}

TEST_F(RouteSearchLayoutsTest, TheStepQueryDescribesFoundPathsCornerByCorner) {
  const uint32_t info = NewZeroed(sizeof(PathStepInfo));
  ForEachRoute([&](const test::WalkableRegion&, const Route& route) {
    if (route.status != kRouteFound) return;
    const uint32_t count = uint32_t(route.steps.size());
    for (uint32_t k = 0; k <= count; ++k) {
      SCOPED_TRACE(testing::Message() << "step " << k);
      AreaAgentGetPathStep(agent_, k, info);
      const PathStepInfo& r = At<PathStepInfo>(info);
      ASSERT_EQ(r.valid, k < count ? 1 : 0);
      if (k == count) break;
      const PathStep& s = route.steps[k];
      ASSERT_EQ(r.corner, s.kind == kPathCorner ? 1 : 0);
      if (r.corner == 0) continue;
      // The corner's vertex, found again from its contour and local index, lies within the turn's
      // reach of the step.
      EXPECT_EQ(r.area_object, s.object);
      const uint32_t outline = ForwardOrSelf(objects::GetOwnerLink(s.object));
      orvix::be<uint32_t> first = 0;
      EXPECT_EQ(r.contour, FindCumulativeIndex(outline, s.second, &first));
      const math::Vec3f v = Vertex(outline, first + r.vertex);
      EXPECT_LE(std::hypot(double(v.x) - At2(s).x, double(v.y) - At2(s).y), 2 * kClearance);
    }
  });
}

TEST_F(RouteSearchLayoutsTest, FoundPathsStayWithinTheCornerRoundingOfTheShortestWay) {
  ForEachRoute([](const test::WalkableRegion& region, const Route& route) {
    if (route.status != kRouteFound) return;
    const std::vector<PathStep>& steps = route.steps;
    uint32_t corners = 0;
    for (const PathStep& s : steps) corners += s.kind == kPathCorner ? 1 : 0;
    // Between rooms the route passes the doors' approach points: each leg between plain points
    // is judged against the shortest way between them, a turn keeping the radius off its vertex
    // adding at most the way out and back at each of its steps.
    const double length = PlanarLength(steps);
    EXPECT_GE(length, region.ShortestPath(route.start, route.goal) - 1e-3);
    double legs = 0;
    for (size_t from = 0, k = 1; k < steps.size(); ++k) {
      if (steps[k].kind != kPathPlain) continue;
      legs += region.ShortestPath(At2(steps[from]), At2(steps[k]));
      from = k;
    }
    EXPECT_LE(length, legs + 2 * kClearance * corners + 1e-3);
  });
}

// Layouts of many seeds whose rooms hold pillars and obstacles (their boxes holes of the rooms'
// outlines after the frame's rebuild): every route is judged whole against the shortest way of the
// region without the obstacles' boxes.
class RouteSearchObstacleLayoutsTest : public RouteSearchRoutesTest {
 protected:
  static constexpr uint64_t kSeeds = 100;
  static constexpr uint32_t kPairsPerSeed = 6;

  void UseObstacleLayout(uint64_t seed) {
    AreaLayoutOptions o = Rooms(seed, 2, 3);
    o.obstacles = 4;
    o.separate_obstacles = true;
    UseLayout(o);
    for (const tarn::test::LayoutObstacle& x : layout().obstacles) {
      ASSERT_EQ(AreaAgentSetActive(x.agent, x.object, 1, 0, kAgentAnyAreaKind), x.object);
    }
    PathRequestQueueRun();  // the frame's refresh rebuilds the rooms' outlines around them
    const uint32_t pass = NewZeroed(sizeof(objects::GameObject));
    for (const tarn::test::LayoutRoom& r : layout().rooms) TableRecordRefreshLinkEdges(r.record, pass);
  }
  template <typename Judge>
  void ForEachRoute(Judge&& judge) {
    uint32_t judged = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed) {
      SCOPED_TRACE(testing::Message() << "seed " << seed);
      UseObstacleLayout(seed);
      const test::WalkableRegion region(layout(), true);
      std::mt19937 random{uint32_t(seed)};
      JudgeRoutes(region, DrawPoints(region, random, 2 * kPairsPerSeed, 2 * kClearance), judge, judged);
    }
    EXPECT_GE(judged, kSeeds * kPairsPerSeed / 2);
  }
};

TEST_F(RouteSearchObstacleLayoutsTest, WholeRoutesKeepOffTheWallsAndNearTheShortestWay) {
  ForEachRoute([&](const test::WalkableRegion& region, const Route& route) {
    EXPECT_LE(route.frames, kFrameBound);
    ASSERT_EQ(uint32_t(route.status), uint32_t(kRouteFound));
    const std::vector<PathStep>& steps = route.steps;
    ASSERT_GE(steps.size(), 2u);
    for (size_t k = 1; k < steps.size(); ++k) {
      EXPECT_TRUE(region.Covers(At2(steps[k - 1]), At2(steps[k]))) << "segment " << k << " of " << steps.size() - 1;
    }
    // No way inside the region is shorter than the shortest; the route's is longer by at most the
    // rounding of its turns and, at each door's approach point that it passes (its plain points
    // between start and goal), the way out to that point and back: the longest door and twice the
    // point's distance from the wall.
    const double approach = double(kHeightFloor) * std::sqrt(double(kApproachDistanceSquared));
    double longest_door = 0;
    for (const tarn::test::LayoutDoor& d : layout().doors) longest_door = std::max(longest_door, double(d.hi - d.lo));
    uint32_t corners = 0;
    for (const PathStep& s : steps) corners += s.kind == kPathCorner ? 1 : 0;
    const uint32_t approaches = uint32_t(steps.size()) - corners - 2;
    const double length = PlanarLength(steps), shortest = region.ShortestPath(route.start, route.goal);
    EXPECT_GE(length, shortest - 1e-3);
    EXPECT_LE(length, shortest + 2 * kClearance * corners + (longest_door + 2 * approach) * approaches + 1e-3);
  });
}

TEST_F(RouteSearchEndToEndTest, AStopAtAnyExpansionGivesTheSameNodesAndPath) {
  struct Case {
    uint32_t rows, columns;
  };
  for (const Case& c : {Case{2, 2}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
    UseLayout(Rooms(3, c.rows, c.columns));
    const tarn::test::LayoutPoint a = layout().FreePoint(0), b = layout().FreePoint(c.rows * c.columns - 1);
    const std::vector<P> points{{a.x, a.y}, {b.x, b.y}};
    uint32_t steps = 0;
    const Outcome whole = StepThrough(points[0], points[1], kNoStop, &steps);
    ASSERT_GT(steps, 2u);
    interruptions_ = 0;
    for (uint32_t k = 0; k < steps; ++k) {
      SCOPED_TRACE(testing::Message() << "stopped at step " << k);
      EXPECT_TRUE(StepThrough(points[0], points[1], k, nullptr) == whole);
    }
    EXPECT_GT(interruptions_, steps / 2);
  }
}

TEST_F(RouteSearchEndToEndTest, TheFrameBudgetCountsStepsWithTenForZeroAndOne) {
  UseLayout(Rooms(5, 3, 3));
  const auto& rooms = layout().rooms;
  const P start{rooms.front().x0 + 1.0, rooms.front().y0 + 1.0};
  const P goal{rooms.back().x1 - 1.0, rooms.back().y1 - 1.0};
  struct Case {
    uint8_t budget;
    uint32_t steps;
  };
  for (const Case& c : {Case{0, 10}, Case{1, 10}, Case{2, 2}}) {
    SCOPED_TRACE(int(c.budget));
    Request(start, goal);
    ASSERT_EQ(uint32_t(A().route_status), uint32_t(kRouteSearching));
    A().search_steps = c.budget;
    const uint32_t before = A().search_step_count;
    EXPECT_EQ(RouteSearchRun(agent_), c.steps);
    EXPECT_EQ(A().search_step_count - before, c.steps);
    ASSERT_EQ(uint32_t(AreaAgentRouteStatus(agent_)), uint32_t(kRouteSearching)) << "the route is too short to tell";
  }
}

}  // namespace
}  // namespace tarn::areas
