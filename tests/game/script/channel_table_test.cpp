// The channel table: parameter blocks taken first fit from the free runs and given back to the
// front, vector records, the pool's limits, releases during broadcasts, and its collector step.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "game/app/script_runtime.h"
#include "game/script/channel_table.h"
#include "game/script/component_set.h"
#include "tests/support/log_capture.h"
#include "tests/support/script_objects_fixture.h"

namespace tarn::test {
namespace {

using script::ChannelTable;
using script::kLastRun;
using script::ParamRun;

class ChannelTableTest : public ScriptObjectsTest {
 protected:
  void SetUp() override {
    ScriptObjectsTest::SetUp();
    table_ = script::ChannelTableCreate();
    ASSERT_NE(table_, 0u);
    *script::g_channel_table = table_;
  }
  ChannelTable& T() { return At<ChannelTable>(*script::g_channel_table); }
  // What the declaring natives do: begin, stage the types, finish.
  void Declare(uint32_t channel, const std::vector<uint8_t>& types) {
    auto& c = T().channels[channel];
    c.channel_flags = uint8_t(c.channel_flags | script::ChannelFlags::kDeclared);
    c.link_head = script::kChainEnd;
    c.block_start = script::kNoParamBlock;
    T().declaring_channel = channel;
    T().declaration_open = 1;
    T().staged_count = uint8_t(types.size());
    for (size_t g = 0; g < types.size(); ++g) T().staged_types[g] = types[g];
    script::ChannelParamsAlloc();
  }
  uint16_t RunWord(uint32_t slot) { return uint16_t(uint32_t(T().param_slots[slot].value[0]) >> 16); }
  // The free runs as {first slot, length}, following the run chain.
  std::vector<std::pair<uint16_t, uint32_t>> Runs() {
    std::vector<std::pair<uint16_t, uint32_t>> runs;
    for (uint16_t f = T().free_run_head; f != kLastRun && runs.size() < 100; f = RunWord(f)) {
      uint32_t n = 1;
      while (f + n < script::kParamSlotCount && T().param_slots[f + n].run_state == ParamRun::kInterior) ++n;
      runs.push_back({f, n});
    }
    return runs;
  }
  std::vector<uint16_t> FreeVectors(size_t count) {
    std::vector<uint16_t> v;
    for (uint16_t k = T().vector_free_head; k != script::kNoVector && v.size() < count;
         k = uint16_t(uint32_t(T().vectors[k].value[0]) >> 16)) {
      v.push_back(k);
    }
    return v;
  }
  uint32_t table_ = 0;
};

using RunList = std::vector<std::pair<uint16_t, uint32_t>>;

TEST_F(ChannelTableTest, BlocksAreTakenFirstFitAndGivenBackToTheFront) {
  Declare(1, {1, 2, 3});
  Declare(2, {5, 5});
  EXPECT_EQ(T().channels[1].block_start, 0);
  EXPECT_EQ(T().channels[1].block_count, 3);
  EXPECT_EQ(T().channels[2].block_start, 3);
  EXPECT_EQ(T().channels[2].channel_flags, script::ChannelFlags::kDeclared | script::ChannelFlags::kParams);
  EXPECT_EQ(T().param_slots[1].param_type, 2);
  EXPECT_EQ(T().declaration_open, 0);
  EXPECT_EQ(Runs(), (RunList{{5, 1995}}));

  script::ChannelRelease(table_, 1);
  EXPECT_EQ(T().channels[1].channel_flags, 0);
  EXPECT_EQ(T().free_run_head, 0);
  EXPECT_EQ(RunWord(0), 5);
  EXPECT_EQ(Runs(), (RunList{{0, 3}, {5, 1995}}));
  Declare(3, {1, 1});
  EXPECT_EQ(T().channels[3].block_start, 0);
  EXPECT_EQ(Runs(), (RunList{{2, 1}, {5, 1995}}));
  EXPECT_EQ(RunWord(2), 5);
}

// A block given back just below the open top run is a run of its own length: a later block
// longer than it comes from the top, and no two blocks share a slot.
TEST_F(ChannelTableTest, ARunEndsAtTheNextRunAndAtSlotsInUse) {
  Declare(1, {1, 1, 1});
  Declare(2, {1, 1});  // slots 3, 4
  script::ChannelRelease(table_, 2);
  EXPECT_EQ(Runs(), (RunList{{3, 2}, {5, 1995}}));
  Declare(4, {1, 1, 1, 1});
  EXPECT_EQ(T().channels[4].block_start, 5);
  Declare(5, {1, 1});
  EXPECT_EQ(T().channels[5].block_start, 3);

  // Slots in use whose values start with 0xFFFF are not free.
  for (const uint32_t s : {0u, 1u, 2u}) T().param_slots[s].value[0] = 0xFFFFFFFF;
  Declare(6, {1});  // slot 9
  script::ChannelRelease(table_, 6);
  script::ChannelRelease(table_, 1);
  EXPECT_EQ(Runs(), (RunList{{0, 3}, {9, 1}, {10, 1990}}));
  Declare(7, {1, 1, 1, 1});
  EXPECT_EQ(T().channels[7].block_start, 10);

  std::set<uint32_t> used;
  for (const uint32_t ch : {4u, 5u, 7u}) {
    for (uint32_t g = 0; g < T().channels[ch].block_count; ++g) {
      EXPECT_TRUE(used.insert(T().channels[ch].block_start + g).second) << "slot shared by channel " << ch;
    }
  }
}

TEST_F(ChannelTableTest, VectorParametersTakeAndGiveBackVectorRecords) {
  Declare(1, {4, 1, 4});
  EXPECT_EQ(RunWord(0), 0) << "the vector record's index";
  EXPECT_EQ(RunWord(2), 1);
  EXPECT_EQ(T().vector_free_head, 2);
  T().param_slots[1].param_type = script::kWordParam;
  T().param_slots[1].value[0] = 0x12345678;
  script::ChannelRelease(table_, 1);
  EXPECT_EQ(FreeVectors(4), (std::vector<uint16_t>{1, 0, 2, 3})) << "given back to the front, in slot order";
  EXPECT_EQ(RunWord(1), kLastRun) << "a word parameter's value is cleared, then the slot is free";
}

// Declarations that the pool cannot hold get no block, and take nothing.
TEST_F(ChannelTableTest, DeclarationsBeyondThePoolsAreRefused) {
  orvix::test::LogCapture log;
  for (uint32_t ch = 0; ch < 125; ++ch) Declare(ch, std::vector<uint8_t>(16, 1));
  EXPECT_EQ(T().free_run_head, kLastRun) << "2000 slots taken";
  Declare(200, {1});
  EXPECT_EQ(T().channels[200].channel_flags, script::ChannelFlags::kDeclared);
  EXPECT_EQ(T().channels[200].block_start, script::kNoParamBlock);
  EXPECT_FALSE(log.lines().empty());
  script::ChannelRelease(table_, 7);
  Declare(200, {1});
  EXPECT_EQ(T().channels[200].block_start, 7 * 16);

  // Vector records: 1000 of them.
  script::ChannelTableInit(table_);
  for (uint32_t ch = 0; ch < 62; ++ch) Declare(ch, std::vector<uint8_t>(16, 4));
  Declare(62, std::vector<uint8_t>(8, 4));
  EXPECT_EQ(FreeVectors(20).size(), 0u);
  Declare(63, {1, 4});
  EXPECT_EQ(T().channels[63].channel_flags, script::ChannelFlags::kDeclared);
  EXPECT_EQ(Runs(), (RunList{{1000, 1000}})) << "the refused declaration took no slot";
}

TEST_F(ChannelTableTest, ADeclarationWithoutParametersHoldsNoSlot) {
  Declare(1, {});
  EXPECT_EQ(T().channels[1].channel_flags, script::ChannelFlags::kDeclared | script::ChannelFlags::kParams);
  EXPECT_EQ(T().channels[1].block_start, script::kNoParamBlock);
  script::ChannelRelease(table_, 1);
  EXPECT_EQ(Runs(), (RunList{{0, 2000}}));
  Declare(2, {1});
  EXPECT_EQ(T().channels[2].block_start, 0);
}

TEST_F(ChannelTableTest, AReleaseOnlyTakesWhatTheChannelHolds) {
  Declare(1, {1, 1});
  T().links[0].object = 0x4000;  // link 0 belongs to another channel
  const uint16_t free_head = T().link_free_head;
  script::ChannelRelease(table_, 5);  // never declared: its cleared head names link 0
  script::ChannelRelease(table_, 1);
  script::ChannelRelease(table_, 1);  // released already: its block is not given back twice
  EXPECT_EQ(T().links[0].object, 0x4000u);
  EXPECT_EQ(T().link_free_head, free_head);
  EXPECT_EQ(Runs(), (RunList{{0, 2}, {2, 1998}}));
}

TEST_F(ChannelTableTest, AReleaseDuringTheChannelsBroadcastIsHeldForIt) {
  Declare(1, {1});
  const ChannelTable before = T();
  T().broadcast_depth = 0;
  T().broadcast_channel[0] = 1;
  script::ChannelRelease(table_, 1);
  EXPECT_EQ(T().release_pending[0], 1);
  EXPECT_EQ(T().channels[1].channel_flags, before.channels[1].channel_flags);
  EXPECT_EQ(T().free_run_head, before.free_run_head);
}

TEST_F(ChannelTableTest, CollectorMovesTheTableAndTheDispatchLevelsSets) {
  const uint32_t gap = core::NewLocked(50000);
  ASSERT_NE(gap, 0u);
  const uint32_t table = script::ChannelTableCreate();
  ASSERT_NE(table, 0u);
  const uint32_t outer = script::ComponentSetCreate(2);
  const uint32_t inner = script::ComponentSetCreate(2);
  *script::g_channel_table = table;
  T().dispatch_depth = 1;
  T().level_set[0] = outer;
  T().level_set[1] = inner + 8;  // an interior address
  T().level_set[2] = 0x1000;     // past the levels in use
  T().links[4].object = outer;   // not the collector's: objects are walked as objects
  core::HeapFreeLocked(gap);

  SetRoots([] { app::ScriptRuntimeRelocate(); });
  core::GcCollect();

  EXPECT_LT(uint32_t(*script::g_channel_table), table);
  EXPECT_LT(uint32_t(T().level_set[0]), outer);
  EXPECT_LT(uint32_t(T().level_set[1]), inner + 8);
  EXPECT_EQ(uint32_t(T().level_set[1]) - uint32_t(T().level_set[0]), inner + 8 - outer);
  EXPECT_EQ(T().level_set[2], 0x1000u);
  EXPECT_EQ(T().links[4].object, outer);
  EXPECT_TRUE(test::CheckHeapInvariants());
}

}  // namespace
}  // namespace tarn::test
