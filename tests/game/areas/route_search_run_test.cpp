// Time-sliced route searches on generated layouts: the steps each run may take, the ends of a
// search turned into the agent's path or its failure, and runs cut short by the stop byte, which
// end with the same nodes and path as runs left alone.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/areas/area_agent.h"
#include "game/areas/path_request_run.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "game/areas/route_search_run.h"
#include "tests/game/areas/world_areas_support.h"

namespace tarn::areas {
namespace {

using tarn::test::AreaLayoutOptions;

// RunToEnd returns this very value when a search is still running after the last frame it grants,
// so callers require a result strictly below it.
constexpr uint32_t kFrameBound = 5000;

AreaLayoutOptions Grid(uint64_t seed, uint32_t rows, uint32_t columns) {
  AreaLayoutOptions o;
  o.seed = seed;
  o.rows = rows;
  o.columns = columns;
  o.holes = 2;
  return o;
}

// What a finished search leaves: every node's point, cost and parent, and the path's steps.
struct SearchResult {
  std::vector<uint8_t> nodes;
  std::vector<uint8_t> steps;
  uint32_t found = 0;
  uint32_t status = 0;
};

// One agent serves the whole test and is requested again for each search. A() and S() look their
// objects up on every call, so they follow the agent to whatever search it currently holds.
class RouteSearchRunTest : public test::WorldAreasTest {
 protected:
  void SetUp() override {
    WorldAreasTest::SetUp();
    agent_ = AreaAgentCreate();
    ASSERT_NE(agent_, 0u);
  }
  AreaAgent& A() { return At<AreaAgent>(agent_); }
  RouteSearch& S() { return At<RouteSearch>(A().search); }
  math::Vec3 Free(uint32_t room) {
    const tarn::test::LayoutPoint p = layout().FreePoint(room);
    return {p.x, p.y, 0.0f};
  }
  void Request(uint32_t from, uint32_t to) {
    PathRequestRun(agent_, Free(from), Free(to), 0, 0.0f);
    ASSERT_EQ(uint32_t(A().route_status), uint32_t(kRouteSearching));
  }
  // Runs frame after frame, the stop byte set in the frames stop_at names, until the search ends.
  uint32_t RunToEnd(const std::vector<bool>& stop_at = {}) {
    // Counts the frames run, which the tests use as the length of a search. An empty stop_at runs
    // every frame with the stop byte at 0.
    uint32_t frame = 0;
    for (; frame < kFrameBound && AreaAgentIsSearching(agent_) != 0; ++frame) {
      // The byte is written anew each frame, so a stop lasts for one run only and frames past the
      // end of stop_at run freely. With {false, true}, only frame 1 is stopped.
      Queue().stop = frame < stop_at.size() && stop_at[frame] ? 1 : 0;
      // Has to be read before the run, which may finish the waiting node or leave another one
      // waiting.
      const uint16_t pending_before = S().pending_node;
      RouteSearchRun(agent_);
      if (Queue().stop == 1 && AreaAgentIsSearching(agent_) != 0) {
        // Cut short (unless the expansion ended before it looked): the node being expanded waits,
        // and the next step finishes it uninterrupted.
        const bool waits = S().pending_node != kNoRouteNode;
        EXPECT_EQ(waits, S().interrupted == 1) << "frame " << frame;
        interruptions_ += waits ? 1 : 0;
      }
      // A run that began with a waiting node must leave the search interruptible again, or later
      // stops would have no effect.
      if (pending_before != kNoRouteNode) {
        EXPECT_EQ(S().interruptible, 1);
      }
    }
    Queue().stop = 0;
    return frame;
  }
  SearchResult Result() {
    SearchResult r;
    const RouteSearch& s = S();
    for (uint32_t i = 0; i < s.nodes.count; ++i) {
      const RouteNode& n = At<RouteNode>(s.nodes.data + i * uint32_t(sizeof(RouteNode)));
      const auto* bytes = reinterpret_cast<const uint8_t*>(&n);
      // Copies two stretches of each node: from its start up to estimate, and from parent up to
      // open_position. The estimate and the open-list position stay out, so two results compare
      // equal even if those differ.
      r.nodes.insert(r.nodes.end(), bytes, bytes + offsetof(RouteNode, estimate));
      r.nodes.insert(r.nodes.end(), bytes + offsetof(RouteNode, parent), bytes + offsetof(RouteNode, open_position));
    }
    const core::ShortArray& steps = A().steps;
    for (uint32_t i = 0; i < steps.count; ++i) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(&At<PathStep>(steps.data + i * uint32_t(sizeof(PathStep))));
      r.steps.insert(r.steps.end(), bytes, bytes + sizeof(PathStep));
    }
    r.found = s.found_node;
    r.status = A().route_status;
    return r;
  }

  uint32_t agent_ = 0;
  uint32_t interruptions_ = 0;
};

TEST_F(RouteSearchRunTest, TheStepsByteSetsTheStepsOfARun) {
  UseLayout(Grid(3, 4, 4));
  struct Case {
    uint8_t steps_byte;
    uint32_t steps;
  };
  for (const Case& c : {Case{0, 10}, Case{1, 10}, Case{2, 2}, Case{7, 7}}) {
    SCOPED_TRACE(uint32_t(c.steps_byte));
    // Rooms count from 0, so 15 is the last room of the 4 by 4 grid. The same agent is requested
    // again for each case, and the step counter is expected to equal that case's steps alone: a
    // new request starts it from zero.
    Request(0, 15);
    A().search_steps = c.steps_byte;
    EXPECT_EQ(RouteSearchRun(agent_), c.steps);
    EXPECT_EQ(uint32_t(A().search_step_count), c.steps);
    ASSERT_EQ(AreaAgentIsSearching(agent_), 1) << "the search needs more steps than one run";
  }
}

TEST_F(RouteSearchRunTest, AStartAtTheGoalIsFoundInTheFirstStepAndBecomesThePath) {
  UseLayout(Grid(2, 1, 2));
  Request(0, 0);
  // The fields that the end of a search resets get other values first, so the checks below can see
  // each reset: priority 3 to 0, detour count 2 to 0, route_changed 0 to 1 and the steps byte 5 to
  // 1.
  A().query_priority = 3;
  At<AreaVector>(AgentDetours(agent_)).count = 2;
  A().route_changed = 0;
  A().search_steps = 5;
  // The step that ends the search is missing from the returned number but present in
  // search_step_count, hence 0 here and 1 below.
  EXPECT_EQ(RouteSearchRun(agent_), 0u);
  EXPECT_EQ(uint32_t(S().found_node), 0u);
  EXPECT_EQ(uint32_t(S().open_list.count), 0u);
  EXPECT_EQ(uint32_t(A().route_status), uint32_t(kRouteFound));
  EXPECT_EQ(uint32_t(A().search_step_count), 1u);
  EXPECT_GE(uint32_t(A().steps.count), 1u);
  EXPECT_EQ(A().query_priority, 0);
  EXPECT_EQ(uint32_t(At<AreaVector>(AgentDetours(agent_)).count), 0u);
  EXPECT_EQ(A().route_changed, 1);
  EXPECT_EQ(A().search_steps, 1);

  // Ended searches are not stepped again, nor is an agent without one.
  EXPECT_EQ(RouteSearchRun(agent_), 0u);
  EXPECT_EQ(uint32_t(A().search_step_count), 1u);
  AreaAgentDropRoute(agent_);
  EXPECT_EQ(RouteSearchRun(agent_), 0u);
}

TEST_F(RouteSearchRunTest, ASearchThatRunsDryFailsAndDropsThePath) {
  AreaLayoutOptions options = Grid(4, 1, 2);
  // Without link objects the doors are the only way between the two rooms, so closing them leaves
  // the goal out of reach.
  options.link_objects = 0;
  const auto& l = UseLayout(options);
  Request(0, 1);
  for (const tarn::test::LayoutRoom& r : l.rooms) Record(r.record).connection_count = 0;  // the doors close
  // Stands for an older path, so that the count of 0 at the end shows the failure emptied it.
  A().steps.count = 3;
  A().route_changed = 0;
  EXPECT_LT(RunToEnd(), kFrameBound);
  EXPECT_EQ(uint32_t(A().route_status), uint32_t(kRouteNone));
  EXPECT_EQ(uint32_t(S().found_node), uint32_t(kNoRouteNode));
  EXPECT_EQ(uint32_t(A().steps.count), 0u);
  EXPECT_EQ(A().route_changed, 1);
}

TEST_F(RouteSearchRunTest, RunsCutShortByTheStopByteEndAsRunsLeftAlone) {
  // One row gives two rooms with the goal in room 1; three rows give six rooms with the goal in
  // room 5.
  for (uint32_t rows : {1u, 3u}) {
    SCOPED_TRACE(rows);
    UseLayout(Grid(1, rows, 2));
    const uint32_t goal = 2 * rows - 1;
    Request(0, goal);
    // A small budget spreads the search over more frames, which gives more places to stop it.
    A().search_steps = 2;
    const uint32_t frames = RunToEnd();
    ASSERT_LT(frames, kFrameBound);
    const SearchResult reference = Result();
    ASSERT_EQ(reference.status, uint32_t(kRouteFound));

    const auto expect_same = [&](const std::vector<bool>& stops, const char* what) {
      Request(0, goal);
      // Needed for every request, since a found route puts the byte back to 1, and 1 means ten
      // steps a run rather than two.
      A().search_steps = 2;
      ASSERT_LT(RunToEnd(stops), kFrameBound) << what;
      const SearchResult r = Result();
      EXPECT_EQ(r.status, reference.status) << what;
      EXPECT_EQ(r.found, reference.found) << what;
      EXPECT_TRUE(r.nodes == reference.nodes) << what;
      EXPECT_TRUE(r.steps == reference.steps) << what;
    };
    // Repeats the whole search once for each frame of the reference run, with the stop in that
    // frame alone.
    for (uint32_t k = 0; k < frames; ++k) {
      std::vector<bool> stops(k + 1, false);
      stops[k] = true;
      expect_same(stops, ("stop in frame " + std::to_string(k)).c_str());
    }
    // Stopped searches may need more frames than the reference, so the pattern covers four times
    // as many; beyond it the frames run unstopped.
    std::vector<bool> every_other(4 * frames);
    for (uint32_t k = 0; k < every_other.size(); k += 2) every_other[k] = true;
    expect_same(every_other, "stop in every other frame");
    // Without this the comparisons above would also pass if no stop had ever cut an expansion
    // short.
    EXPECT_GT(interruptions_, frames / 2) << "expansions were cut short";
  }
}

}  // namespace
}  // namespace tarn::areas
