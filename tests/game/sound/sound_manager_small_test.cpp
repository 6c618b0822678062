// The manager's small routines: condition tests (bit -1, a bit in the mask, bits past 31, a null
// state record, negated or not), the line through two points in both modes (the end points, the
// slope's truncation, negative levels, equal x coordinates) and the tagged block release (final
// and busy states, a dead or missing tag).
#include "game/sound/manager/sound_manager_small.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_container_nodes.h"
#include "game/sound/sound_engine_globals.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundManagerSmallTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
  }
  uint32_t Tagged(uint32_t tag, uint32_t content) {
    const uint32_t block = SoundHeapAlloc(16);
    GuestRef<SoundMgrTaggedBlock>(block) = SoundMgrTaggedBlock{tag, content};
    return block;
  }
};

TEST_F(SoundManagerSmallTest, ConditionsTestOneBitOfTheMask) {
  const uint32_t state = SoundHeapAlloc(sizeof(SoundVariableBlock));
  GuestRef<SoundVariableBlock>(state) = SoundVariableBlock{};
  struct Case {
    int32_t bit;
    uint32_t negate, mask, state;
    uint32_t expected;
  };
  const Case cases[] = {
      {-1, 0, 0, state, 1},       {-1, 1, 0, state, 1},          {-1, 1, ~0u, 0, 1},
      {3, 0, 1u << 3, state, 1},  {3, 1, 1u << 3, state, 0},     {3, 0, ~(1u << 3), state, 0},
      {3, 1, 0, state, 1},        {3, 0, 0, 0, 1},               {3, 1, 0, 0, 1},
      {40, 0, ~0u, state, 0},     {40, 1, ~0u, state, 1},        {40, 1, 0, state, 1},
      {31, 0, 1u << 31, state, 1}, {67, 0, 1u << 3, state, 1},   {-2, 0, ~0u, state, 0},
  };
  for (const Case& c : cases) {
    GuestRef<SoundVariableBlock>(state).state_mask = c.mask;
    EXPECT_EQ(SoundMgrConditionTest(c.bit, c.negate, c.state), c.expected)
        << "bit " << c.bit << " negate " << c.negate << " mask " << std::hex << c.mask << (c.state == 0 ? " null" : "");
  }
  SoundHeapFree(state);
}

TEST_F(SoundManagerSmallTest, TheLineThroughTwoPointsInBothModes) {
  struct Case {
    const char* name;
    SoundModifierPoint p, q;
    int32_t x;
    uint32_t mode;
    int32_t expected;
  };
  const Case cases[] = {
      {"mode 0 at P", {50, -0x10000}, {100, 0x40000}, 50, 0, -0x10000},
      // slope 0x50000 / (50 << 16) = 6553 after truncation, not 6553.6
      {"mode 0 half way", {50, -0x10000}, {100, 0x40000}, 75, 0, 98289},
      {"mode 1 is mode 0", {50, -0x10000}, {100, 0x40000}, 75, 1, 98289},
      {"mode 0 at Q", {50, -0x10000}, {100, 0x40000}, 100, 0, 0x40000 - 30},
      {"a rise from the level floor", {0, -0x600000}, {100, 0}, 50, 0, -0x600000 + 62914 * 50},
      {"mode 2 half way", {0, 0}, {100, 128}, 50, 2, 63},
      {"mode 2 at Q", {0, 0}, {100, 128}, 100, 2, 127},
      {"mode 2 at P keeps the low half", {4, 0x12345}, {8, 0x12345}, 4, 2, 0x2345},
      {"mode 2 falling", {0, 100}, {10, 0}, 5, 2, 50},
      {"mode 7 is mode 2", {0, 0}, {100, 128}, 50, 7, 63},
      {"equal x, mode 0", {10, 5}, {10, 99}, 40, 0, 5},
      {"equal x, mode 2", {10, 0x12345}, {10, 99}, 10, 2, 0x12345},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundMgrLerpPoints(c.p, c.q, c.x, c.mode), c.expected) << c.name;
}

TEST_F(SoundManagerSmallTest, AFinalStateFreesTheBlockAndABusyOneKeepsIt) {
  for (const uint32_t state : {0u, 1u, 3u}) {
    const uint32_t block = Tagged(kSoundMgrTagLive, state);
    EXPECT_EQ(SoundMgrTaggedBlockRelease(block), state);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "state " << state << " frees the block";
  }
  const uint32_t busy = Tagged(kSoundMgrTagLive, kSoundMgrTaggedBusy);
  EXPECT_EQ(SoundMgrTaggedBlockRelease(busy), kSoundMgrTaggedBusy);
  EXPECT_EQ(GuestRef<SoundMgrTaggedBlock>(busy).tag, kSoundMgrTagLive);
  EXPECT_EQ(*g_sound_heap_bytes, 16u) << "still allocated";
  GuestRef<SoundMgrTaggedBlock>(busy).content = 3;
  EXPECT_EQ(SoundMgrTaggedBlockRelease(busy), 3u) << "released once its content is done";
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundManagerSmallTest, ABlockThatIsNotLiveIsReportedAndLeft) {
  const uint32_t dead = Tagged(kSoundMgrTagDead, 0);
  EXPECT_EQ(SoundMgrTaggedBlockRelease(dead), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 16u) << "not freed a second time";
  GuestRef<SoundMgrTaggedBlock>(dead).tag = 0x12345678;
  EXPECT_EQ(SoundMgrTaggedBlockRelease(dead), 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 16u);
  EXPECT_EQ(SoundMgrTaggedBlockRelease(0), 0u);
  SoundHeapFree(dead);
}

}  // namespace
}  // namespace tarn::sound
