// The budgeted query job over a world whose list 5 holds the queries' objects: the order by
// priority plus age with parked queries last, the budget that stops at a low-priority query, the
// stop byte, the ages, and the classes written back; the steps are the query records' own.
#include "game/characters/query_stepping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/query_record.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/objects/game_object.h"
#include "tests/support/data_archive_fixture.h"

namespace tarn::characters {
namespace {

using areas::AreaAgent;
using areas::QueryState;
using orvix::be;

struct Query {
  uint8_t priority = 0;
  uint32_t age = 0;
  uint16_t open = 0;
  int16_t target = areas::kNoTarget;
  uint8_t parked = 0;
};

class QuerySteppingTest : public test::DataArchiveTest {
 protected:
  void SetUp() override {
    DataArchiveTest::SetUp();
    ASSERT_TRUE(env_->memory().Commit(app::kCurrentWorld.address() & ~0xFFFFu, 0x10000));
    world_ = core::NewLockedZeroed(sizeof(app::WorldRecord));
    ASSERT_NE(world_, 0u);
    *app::kCurrentWorld = world_;
    stop_ = core::NewLockedZeroed(4);
    *g_query_stop_byte = stop_;
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(nullptr);
    *g_query_stop_byte = 0;
    *app::kCurrentWorld = 0;
    DataArchiveTest::TearDown();
  }
  // List 5 with one object per query, in order, and the extra words (tagged or other objects).
  void Build(const std::vector<Query>& queries, const std::vector<uint32_t>& extra = {}) {
    const uint32_t n = uint32_t(queries.size() + extra.size());
    const uint32_t data = core::NewLockedZeroed(4 * n + 4);
    ASSERT_NE(data, 0u);
    List().data = data;
    List().capacity = n + 1;
    List().count = n;
    uint32_t at = 0;
    for (const Query& q : queries) {
      const uint32_t record = core::NewLockedZeroed(sizeof(AreaAgent));
      const uint32_t state = core::NewLockedZeroed(sizeof(QueryState));
      const uint32_t ext = core::NewLockedZeroed(sizeof(objects::ObjectExtension));
      const uint32_t object = core::NewLockedZeroed(sizeof(objects::GameObject));
      ASSERT_TRUE(record && state && ext && object);
      AreaAgent& r = At<AreaAgent>(record);
      r.query_priority = q.priority;
      r.query_age = q.age;
      r.query_state = state;
      r.query_class = 0xEE;
      QueryState& s = At<QueryState>(state);
      s.answer_id = areas::kNoAnswer;
      s.target_id = q.target;
      s.parked = q.parked;
      s.open_count = q.open;
      At<objects::ObjectExtension>(ext).area_side = record;
      At<objects::GameObject>(object).type = objects::ObjectTypeBits::kAreaQuery | objects::ObjectTypeBits::kExtension;
      At<objects::GameObject>(object).ext = ext;
      At<be<uint32_t>>(data + 4 * at++) = object;
      records_.push_back(record);
    }
    for (const uint32_t word : extra) {
      At<be<uint32_t>>(data + 4 * at++) = word;
      if (word & app::kWorldListTag) List().tagged_count = List().tagged_count + 1;
    }
  }
  app::WorldListRecord& List() { return At<app::WorldListRecord>(app::WorldKindListAddress(world_, app::kKindListAreaQueries)); }
  AreaAgent& R(size_t i) { return At<AreaAgent>(records_[i]); }
  QueryState& S(size_t i) { return At<QueryState>(R(i).query_state); }
  // The queries stepped, by index, in step order.
  std::vector<size_t> Stepped() {
    std::vector<size_t> order;
    for (const core::StepOrderEntry& c : calls_) {
      if (c.step != "QueryRecordStep") continue;
      for (size_t i = 0; i < records_.size(); ++i) {
        if (records_[i] == c.words[0]) order.push_back(i);
      }
      EXPECT_EQ(c.words[1], kQueryStepsPerCall);
    }
    return order;
  }

  uint32_t world_ = 0, stop_ = 0;
  std::vector<uint32_t> records_;
  std::vector<core::StepOrderEntry> calls_;
};

struct StepCase {
  const char* name;
  std::vector<Query> queries;
  bool stop_raised;
  std::vector<size_t> stepped;  // in order
  std::vector<uint32_t> ages;   // after the frame
};

class QueryStepCaseTest : public QuerySteppingTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(QueryStepCaseTest, StepsInOrderUntilTheBudgetOrTheStopByte) {
  const StepCase& c = GetParam();
  Build(c.queries);
  At<uint8_t>(stop_) = c.stop_raised ? kQueryStopValue : 0;
  BudgetedQueryJob();
  EXPECT_EQ(Stepped(), c.stepped);
  for (size_t i = 0; i < c.queries.size(); ++i) EXPECT_EQ(R(i).query_age, c.ages[i]) << i;
  for (const size_t i : c.stepped) EXPECT_EQ(R(i).query_class, areas::QueryRecordClassify(records_[i])) << i;
}

Query Q(uint8_t priority, uint32_t age, uint16_t open, uint8_t parked = 0) {
  Query q;
  q.priority = priority;
  q.age = age;
  q.open = open;
  q.parked = parked;
  return q;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QueryStepCaseTest,
    ::testing::Values(
        // Keys 1 and 5: the older query first, though of lower priority.
        StepCase{"key_is_priority_plus_age", {Q(1, 0, 2), Q(0, 5, 2)}, false, {1, 0}, {0, 5}},
        // 4 + 4 + 4 passes 9 at the third: it was stepped and keeps its age; the fourth ages.
        StepCase{"budget_stops_at_the_query_that_spends_it", {Q(0, 9, 4), Q(0, 8, 4), Q(0, 7, 4), Q(0, 6, 4)}, false,
                 {0, 1, 2}, {9, 8, 7, 7}},
        // Still pending after its step (open work left): the age is reset; an idle query is not
        // collected at all.
        StepCase{"a_query_still_pending_is_reset", {Q(2, 3, 15), Q(0, 1, 0)}, false, {0}, {0, 1}},
        StepCase{"the_budget_stop_comes_before_the_reset", {Q(0, 3, 12), Q(0, 1, 1)}, false, {0}, {3, 2}},
        // Priority 2 and more go on past the budget; the budgeted one after them stops the walk.
        StepCase{"high_priorities_pass_the_budget", {Q(5, 0, 20), Q(3, 0, 20), Q(0, 1, 1), Q(0, 0, 1)}, false,
                 {0, 1, 2}, {0, 0, 1, 1}},
        // A budgeted query that spends the budget holds back a higher priority after it.
        StepCase{"a_budgeted_stop_holds_back_what_follows", {Q(1, 10, 20), Q(4, 0, 20)}, false, {0}, {10, 1}},
        StepCase{"parked_last_whatever_its_key", {Q(0, 100, 1, 1), Q(0, 0, 1), Q(0, 1, 1)}, false, {2, 1, 0},
                 {100, 0, 1}},
        StepCase{"stop_byte_after_the_first", {Q(2, 3, 20), Q(2, 2, 20), Q(2, 1, 20)}, true, {0}, {0, 3, 2}},
        // Every query stepped within the budget: no age changes but the resets of pending ones.
        StepCase{"a_whole_frame", {Q(3, 4, 1), Q(3, 2, 11), Q(0, 0, 1)}, false, {0, 1, 2}, {4, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// 50 pending queries among idle, tagged and non-query entries, all budgeted with ages 0 to 49: the
// four oldest are stepped (3 steps each passes 9 at the fourth), the 46 others age by one.
TEST_F(QuerySteppingTest, AWorldOfFiftyPendingQueries) {
  std::vector<Query> queries;
  for (uint32_t i = 0; i < 50; ++i) queries.push_back(Q(0, i, 3));
  queries.push_back(Q(0, 70, 0));  // idle: no open work, no target
  const uint32_t plain = core::NewLockedZeroed(sizeof(objects::GameObject));
  At<objects::GameObject>(plain).type = objects::ObjectTypeBits::kAreaQuery;  // no extension bit: no query
  Build(queries, {plain, plain | app::kWorldListTag});
  S(49).target_id = 12;
  BudgetedQueryJob();
  EXPECT_EQ(Stepped(), (std::vector<size_t>{49, 48, 47, 46}));
  EXPECT_EQ(S(49).answer_id, 12) << "its work done, answered with its target";
  EXPECT_EQ(R(49).query_class, areas::kQueryAnswered);
  EXPECT_EQ(R(48).query_class, areas::kQueryIdle);
  for (uint32_t i = 46; i < 50; ++i) EXPECT_EQ(R(i).query_age, i) << "stepped: " << i;
  for (uint32_t i = 0; i < 46; ++i) EXPECT_EQ(R(i).query_age, i + 1) << "waited: " << i;
  EXPECT_EQ(R(50).query_age, 70u) << "idle queries are not collected";
  EXPECT_EQ(R(50).query_class, 0xEEu);
}

TEST_F(QuerySteppingTest, NothingRunsWithoutPendingQueries) {
  Build({Q(0, 0, 0)}, {0x1001});
  BudgetedQueryJob();
  List().tagged_count = 0;
  List().count = 0;
  BudgetedQueryJob();
  EXPECT_TRUE(Stepped().empty());
}

// An agent's detour vector lies over its query words, its capacity where the state's address is:
// a script that adds a detour point to an agent in the query list leaves a word that names no
// state. That agent is no query; the pending one beside it is stepped.
TEST_F(QuerySteppingTest, AnAgentWhoseQueryWordsHoldItsDetourVectorIsNoQuery) {
  Build({Q(0, 0, 1), Q(0, 0, 1)});
  const uint32_t detours = core::NewLockedZeroed(3 * sizeof(areas::AgentObstacle));
  ASSERT_NE(detours, 0u);
  At<areas::AreaVector>(areas::AgentDetours(records_[0])) = {detours, 3, 1};
  EXPECT_EQ(areas::QueryRecordClassify(records_[0]), areas::kQueryIdle);
  BudgetedQueryJob();
  EXPECT_EQ(Stepped(), std::vector<size_t>{1});
  EXPECT_EQ(uint32_t(R(0).query_state), 3u) << "the vector is left as it was";
}

// More pending queries than one frame orders: the first in list order are ordered, the rest wait.
TEST_F(QuerySteppingTest, OneFrameOrdersAtMostItsCapacity) {
  std::vector<Query> queries(kQueryStepCapacity + 3, Q(0, 0, 1));
  queries.back().age = 1000;  // past the capacity: not seen this frame
  Build(queries);
  BudgetedQueryJob();
  const std::vector<size_t> stepped = Stepped();
  ASSERT_FALSE(stepped.empty());
  EXPECT_LT(stepped.front(), kQueryStepCapacity);
  EXPECT_EQ(R(queries.size() - 1).query_age, 1000u) << "neither stepped nor aged";
}

}  // namespace
}  // namespace tarn::characters
