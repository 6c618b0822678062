// Mix blocks: weighted groups over the 8-byte id table, the reference term, the floor and
// ceiling, an unknown id, counts held to the layout, and the per-slot cache that evaluates a
// block once, adds its level each time and stays out of it when the mix is off.
#include "game/sound/manager/sound_mix_level.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/manager/sound_settings_block.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundMixLevelTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_settings = SoundSettingsBlock{};
    g_sound_settings->enabled = 1;
    SetTable({{5, -3.0f}, {6, -2.0f}, {7, 40.0f}, {8, -200.0f}});
  }
  void TearDown() override {
    SoundIdTablesRelease();
    GameHeapTest::TearDown();
  }
  void SetTable(std::initializer_list<SoundIdEntry8> entries) {
    const uint32_t data = orvix::console::GuestMalloc(uint32_t(entries.size() * 8));
    uint32_t i = 0;
    for (const SoundIdEntry8& e : entries) GuestRef<SoundIdEntry8>(data + 8 * i++) = e;
    const uint32_t source = orvix::console::GuestMalloc(8);
    GuestRef<SoundTablePair>(source) = SoundTablePair{data, uint32_t(entries.size())};
    SoundIdTableReplace8(source);
  }
  // A zeroed block in guest memory with room behind it, which the test fills with what a count
  // past the layout would read.
  SoundMixBlock& Block() {
    last_block_ = orvix::console::GuestMalloc(sizeof(SoundMixBlock) + 64);
    std::memset(&GuestRef<uint8_t>(last_block_), 0, sizeof(SoundMixBlock) + 64);
    return GuestRef<SoundMixBlock>(last_block_);
  }
  uint32_t last_block_ = 0;
  // Group 0: scale 1, items (5, 1) and (6, 0.5): -4; group 1: scale 0.5, item (5, 2): -6.
  SoundMixBlock& Weighted() {
    SoundMixBlock& b = Block();
    b.group_count = 2;
    b.groups[0].scale = 1.0f;
    b.groups[0].item_count = 2;
    b.groups[0].items[0] = {5, 1.0f};
    b.groups[0].items[1] = {6, 0.5f};
    b.groups[1].scale = 0.5f;
    b.groups[1].item_count = 1;
    b.groups[1].items[0] = {5, 2.0f};
    return b;
  }
  static float Term(float reference) {
    const int32_t x = int32_t((1.0f - reference) * 100.0f * 65536.0f);
    return float(SoundGainToLevel(x)) / 65536.0f;
  }
};

TEST_F(SoundMixLevelTest, GroupsWeighTheirValuesAndTheReferenceAddsItsLevel) {
  EXPECT_EQ(SoundMixLevelEvaluate(nullptr), kSoundMixCeiling);
  SoundMixBlock& empty = Block();
  EXPECT_EQ(SoundMixLevelEvaluate(&empty), 0.0f) << "no groups, reference 0: full level";
  empty.reference = 0.5f;
  EXPECT_EQ(SoundMixLevelEvaluate(&empty), Term(0.5f)) << "the level term alone";
  EXPECT_NEAR(Term(0.5f), -6.02f, 0.02f);
  empty.reference = 1.0f;
  EXPECT_EQ(SoundMixLevelEvaluate(&empty), kSoundMixFloor);

  SoundMixBlock& idle = Block();
  idle.group_count = 2;
  idle.groups[0].scale = 3.0f;
  idle.groups[0].item_count = 5;  // every id 0: skipped
  EXPECT_EQ(SoundMixLevelEvaluate(&idle), 0.0f);

  SoundMixBlock& b = Weighted();
  EXPECT_EQ(SoundMixLevelEvaluate(&b), -7.0f);
  b.reference = 0.5f;
  EXPECT_EQ(SoundMixLevelEvaluate(&b), -7.0f + Term(0.5f));
  b.groups[1].items[0] = {8, 1.0f};  // -4 + 0.5 × -200: below the floor
  EXPECT_EQ(SoundMixLevelEvaluate(&b), kSoundMixFloor);
  b.groups[0].items[0] = {7, 1.0f};
  b.groups[1].item_count = 0;
  b.reference = 0.0f;
  EXPECT_EQ(SoundMixLevelEvaluate(&b), kSoundMixCeiling) << "above the ceiling";
  b.groups[1].item_count = 1;
  b.groups[1].items[0] = {0x99, 1.0f};
  EXPECT_EQ(SoundMixLevelEvaluate(&b), kSoundMixCeiling) << "an unknown id ends at the ceiling";
}

TEST_F(SoundMixLevelTest, CountsPastTheLayoutAreHeldToIt) {
  SoundMixBlock& b = Weighted();
  // What a third group would read lies behind the block: an unknown id at its first item.
  const uint32_t behind = last_block_ + uint32_t(sizeof(SoundMixBlock));
  GuestRef<be<uint32_t>>(behind) = 5;  // its item count (its scale is the reference word)
  GuestRef<be<uint32_t>>(behind + 4) = 0x99;
  b.group_count = 7;
  EXPECT_EQ(SoundMixLevelEvaluate(&b), -7.0f);
  // Items past the fifth of group 0 would read group 1's words as ids (its scale's bits).
  b.group_count = 2;
  b.groups[0].item_count = 9;
  EXPECT_EQ(SoundMixLevelEvaluate(&b), -7.0f);
}

TEST_F(SoundMixLevelTest, TheCacheEvaluatesABlockOnceAndAddsItsLevelEachTime) {
  const uint32_t cache_at = orvix::console::GuestMalloc(sizeof(SoundSlotMixRecord));
  const uint32_t params_at = orvix::console::GuestMalloc(sizeof(SoundPlayParams));
  std::memset(&GuestRef<uint8_t>(cache_at), 0, sizeof(SoundSlotMixRecord));
  std::memset(&GuestRef<uint8_t>(params_at), 0, sizeof(SoundPlayParams));
  SoundSlotMixRecord& cache = GuestRef<SoundSlotMixRecord>(cache_at);
  SoundPlayParams& params = GuestRef<SoundPlayParams>(params_at);

  params.level = -0x10000;
  SoundMixLevelApply(&cache, &params);
  EXPECT_EQ(params.level, -0x10000) << "a zeroed block equals the zeroed cache: nothing to add";

  params.mix = Weighted();
  SoundMixLevelApply(&cache, &params);
  EXPECT_EQ(cache.level, -7 * 0x10000);
  EXPECT_EQ(params.level, -8 * 0x10000);
  EXPECT_EQ(SoundMixBlockDiffers(&cache, &params.mix), 0u) << "the cache holds the block";

  SetTable({{5, -1.0f}, {6, -1.0f}});  // evaluated again, the block would give a new level
  SoundMixLevelApply(&cache, &params);
  EXPECT_EQ(params.level, -15 * 0x10000) << "the same block: the cached level added again";

  params.flags = kSoundPlayDirect;
  params.mix.reference = 0.5f;
  SoundMixLevelApply(&cache, &params);
  EXPECT_EQ(params.level, -15 * 0x10000) << "the mix is off";
  EXPECT_EQ(float(cache.block.reference), 0.0f) << "and the cache untouched";

  params.flags = 0;
  SoundMixLevelApply(&cache, &params);
  EXPECT_EQ(cache.level, int32_t((-2.5f + Term(0.5f)) * 65536.0f)) << "a changed block is evaluated";
  EXPECT_EQ(float(cache.block.reference), 0.5f);

  params.mix.groups[1].items[3] = {0x99, 1.0f};  // past the item count: not part of the block
  EXPECT_EQ(SoundMixBlockDiffers(&cache, &params.mix), 0u);
  params.mix.groups[1].items[0].weight = 3.0f;
  EXPECT_NE(SoundMixBlockDiffers(&cache, &params.mix), 0u);
}

}  // namespace
}  // namespace tarn::sound
