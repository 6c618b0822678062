// The settings block: guarded setters that store nothing while the block is disabled, the valid
// getters, the pair words, and the id tables' finds and replacements (first of equal ids, empty
// and negative counts, an empty source, a count whose size would wrap).
#include "game/sound/manager/sound_settings_block.h"

#include <gtest/gtest.h>

#include "game/core/guest_ref.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

class SoundSettingsBlockTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    *g_sound_settings = SoundSettingsBlock{};
  }
  void TearDown() override {
    SoundIdTablesRelease();
    GameHeapTest::TearDown();
  }
  // A {pointer, count} source of 8-byte entries {id, value}.
  uint32_t Source8(std::initializer_list<SoundIdEntry8> entries, uint32_t count) {
    const uint32_t data = entries.size() == 0 ? 0 : orvix::console::GuestMalloc(uint32_t(entries.size() * 8));
    uint32_t i = 0;
    for (const SoundIdEntry8& e : entries) GuestRef<SoundIdEntry8>(data + 8 * i++) = e;
    const uint32_t source = orvix::console::GuestMalloc(8);
    GuestRef<SoundTablePair>(source) = SoundTablePair{data, count};
    return source;
  }
  SoundSettingsBlock& B() { return *g_sound_settings; }
};

TEST_F(SoundSettingsBlockTest, ADisabledBlockStoresNothing) {
  SoundSettingsSetS1(7);
  SoundSettingsSetMasterWord(9);
  SoundSettingsSetS6(1.5f);
  EXPECT_EQ(SoundSettingsGetValidA(), 0u);
  EXPECT_EQ(B().s1, 0u);
  EXPECT_EQ(B().valid_s1, 0u);
  EXPECT_EQ(B().s0, 0u);
  EXPECT_EQ(B().valid_s6, 0u);

  B().enabled = 1;
  SoundSettingsSetMasterWord(9);
  EXPECT_EQ(SoundSettingsGetValidB(), 0u) << "the master word waits for S1's flag";
  SoundSettingsSetS1(7);
  EXPECT_EQ(SoundSettingsGetValidA(), 7u);
  EXPECT_EQ(SoundSettingsGetValidB(), 9u);
  B().enabled = 0;
  EXPECT_EQ(SoundSettingsGetValidA(), 0u) << "disabled getters answer 0";
  EXPECT_EQ(B().valid_s1, 1u) << "the flags stay";

  B().enabled = 1;
  struct Row {
    void (*set)(uint32_t);
    be<uint32_t> SoundSettingsBlock::*word;
    be<uint32_t> SoundSettingsBlock::*valid;
  };
  const Row rows[] = {
      {SoundSettingsSetS2, &SoundSettingsBlock::s2, &SoundSettingsBlock::valid_s2},
      {SoundSettingsSetS7, &SoundSettingsBlock::s7, &SoundSettingsBlock::valid_s7},
      {SoundSettingsSetS8, &SoundSettingsBlock::s8, &SoundSettingsBlock::valid_s8},
      {SoundSettingsSetS9, &SoundSettingsBlock::s9, &SoundSettingsBlock::valid_s9},
      {SoundSettingsSetS13, &SoundSettingsBlock::s13, &SoundSettingsBlock::valid_s13},
  };
  uint32_t value = 100;
  for (const Row& r : rows) {
    r.set(++value);
    EXPECT_EQ(B().*r.word, value);
    EXPECT_EQ(B().*r.valid, 1u);
  }
  SoundSettingsSetS6(1.5f);
  EXPECT_EQ(float(B().s6), 1.5f);
  EXPECT_EQ(B().valid_s6, 1u);
}

TEST_F(SoundSettingsBlockTest, PairWordsNeedNoEnabledBlock) {
  for (uint32_t w = 0; w <= uint32_t(SoundPairWord::kTrailing); ++w) SoundSettingsPairSet(w, 0x50 + w);
  EXPECT_EQ(B().pair_first[0], 0x50u);
  EXPECT_EQ(B().pair_second[0], 0x56u);
  EXPECT_EQ(B().trailing, 0x5Cu);
  EXPECT_EQ(SoundSettingsPairGet(uint32_t(SoundPairWord::kSecond0) + 5), 0x5Bu);
  SoundSettingsPairSet(13, 1);  // no such word: refused
  EXPECT_EQ(SoundSettingsPairGet(13), 0u);
}

TEST_F(SoundSettingsBlockTest, FindsTakeTheFirstEqualIdAndReplacementsOwnTheirCopy) {
  B().enabled = 1;
  SoundIdTableReplace8(Source8({{5, 1.0f}, {6, 2.0f}, {5, 3.0f}}, 3));
  EXPECT_EQ(*g_sound_heap_bytes, 24u);
  const uint32_t first = SoundIdTableFind8(5);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(float(GuestRef<SoundIdEntry8>(first).value), 1.0f) << "the first of two";
  EXPECT_EQ(SoundIdTableFind8(6), first + 8);
  EXPECT_EQ(SoundIdTableFind8(7), 0u);
  EXPECT_EQ(SoundIdTableFind52(5), 0u) << "an empty table";

  B().table8.count = 0;
  EXPECT_EQ(SoundIdTableFind8(5), 0u) << "count 0";
  B().table8.count = 0xFFFFFFFF;
  EXPECT_EQ(SoundIdTableFind8(5), 0u) << "a negative count";
  B().table8.count = 3;

  B().enabled = 0;
  SoundIdTableReplace8(0);
  EXPECT_EQ(SoundIdTableFind8(5), first) << "a disabled block keeps its table";
  B().enabled = 1;
  SoundIdTableReplace8(Source8({}, 0));
  EXPECT_EQ(B().table8.offset, 0u);
  EXPECT_EQ(B().table8.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the old storage is freed";
  EXPECT_EQ(SoundIdTableFind8(5), 0u);
}

TEST_F(SoundSettingsBlockTest, ATableWhoseSizeWouldWrapIsRefused) {
  B().enabled = 1;
  SoundIdTableReplace8(Source8({{1, 0.0f}}, 1));
  ASSERT_NE(B().table8.offset, 0u);
  // 0x20000001 × 8 and 0x04EC4EC5 × 52 pass 2^32: wrapped, the sizes would be 8 and 4 bytes.
  SoundIdTableReplace8(Source8({{1, 0.0f}}, 0x20000001));
  EXPECT_EQ(B().table8.offset, 0u);
  EXPECT_EQ(B().table8.count, 0u);
  SoundIdTableReplace52(Source8({{1, 0.0f}}, 0x04EC4EC5));
  EXPECT_EQ(B().table52.offset, 0u);
  EXPECT_EQ(B().table52.count, 0u);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "nothing kept, nothing allocated";
}

}  // namespace
}  // namespace tarn::sound
