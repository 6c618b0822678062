// A play record as the settings block of a voice request: each field the two share, the flag bits
// they share and no other, the sequence start that names none, and a run of records to blocks.
#include "game/sound/manager/sound_settings_convert.h"

#include <gtest/gtest.h>

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/core/sound_play_params.h"
#include "game/sound/output/sound_segment_records.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

using core::GuestRef;

// Runs the conversion of play records to settings blocks on junk-filled heap records, so that a
// field the conversion forgets to write, or copies without need, shows up as a wrong byte. The
// fixture zeroes the engine heap counter before a test and expects zero after it, so a test must
// free its records and any block the conversion hands back. One test converts single records into
// a block it supplies; the other has a run converted into a new allocation that the caller owns.
class SoundSettingsConvertTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
  }
  void TearDown() override {
    EXPECT_EQ(*g_sound_heap_bytes, 0u);
    GuestKernelTest::TearDown();
  }
  // A record whose every byte is set, then the named fields.
  uint32_t Record(int32_t pitch, int32_t level, uint8_t pan, uint32_t flags) {
    const uint32_t r = SoundHeapAlloc(sizeof(SoundPlayParams));
    std::memset(&GuestRef<uint8_t>(r), 0xA5, sizeof(SoundPlayParams));
    SoundPlayParams& p = GuestRef<SoundPlayParams>(r);
    p.pitch = pitch;
    p.level = level;
    p.pan = pan;
    p.flags = flags;
    // Position gets 1, 2, 3 and velocity -1, -2, -3, so swapped axes or the two vectors exchanged
    // cannot pass.
    for (uint32_t i = 0; i < 3; ++i) {
      p.position[i] = float(i + 1);
      p.velocity[i] = -float(i + 1);
    }
    p.mix.group_count = 2;
    p.mix.reference = 0.75f;
    return r;
  }
};

TEST_F(SoundSettingsConvertTest, EachSharedFieldLandsInItsPlaceAndTheRestIsCleared) {
  struct Case {
    int32_t pitch;
    int32_t level;
    uint8_t pan;
    uint32_t flags;
    uint32_t block_flags;
  } cases[] = {
      {0x10000, 0, 64, 0, 0},
      {0x20000, -0x60000, 0, kSoundPlayDirect, kSoundOutSettingsAtListener},
      {0x8000, -0x10000, 128, kSoundPlayOwnModel | kSoundPlayNoDoppler, kSoundOutSettingsOwnAttenuation | 0x2},
      // Bits the block does not share (looping among them) are not carried over.
      {0x10000, 0, 64, 0xFFFFFFF8u, 0},
  };
  const uint32_t block = SoundHeapAlloc(sizeof(SoundPlayParams));
  for (const Case& c : cases) {
    const uint32_t r = Record(c.pitch, c.level, c.pan, c.flags);
    // The block starts as 0x5A where the record is 0xA5. A byte left unwritten and a byte copied
    // by mistake both fail the zero checks, and an uncopied mix or distance part cannot match the
    // record by chance.
    std::memset(&GuestRef<uint8_t>(block), 0x5A, sizeof(SoundPlayParams));
    SoundSettingsFromPlayParams(block, r);
    const SoundPlayParams& p = GuestRef<SoundPlayParams>(r);
    const SoundPlayParams& b = GuestRef<SoundPlayParams>(block);
    EXPECT_EQ(b.pitch, uint32_t(c.pitch));
    EXPECT_EQ(b.level, c.level);
    EXPECT_EQ(b.pan, c.pan);
    EXPECT_EQ(b.flags, c.block_flags) << std::hex << c.flags;
    for (uint32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(b.position[i], float(i + 1));
      EXPECT_EQ(b.velocity[i], -float(i + 1));
    }
    EXPECT_EQ(b.sequence_start, kSoundSequenceStartNone);
    EXPECT_EQ(std::memcmp(&b.mix, &p.mix, sizeof(b.mix)), 0) << "the mix block";
    EXPECT_EQ(std::memcmp(&b.distance, &p.distance, sizeof(b.distance)), 0) << "the own distance model";
    EXPECT_EQ(b.advance[0], 0u);
    EXPECT_EQ(b.advance[1], 0u);
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&b);
    // From switches to the end of the record must be zero, padding included. The assertion stops
    // at the first wrong byte and prints its offset; it also leaves the test before the frees, so
    // the heap check in TearDown then fails too.
    for (size_t i = offsetof(SoundPlayParams, switches); i < sizeof(SoundPlayParams); ++i) {
      ASSERT_EQ(bytes[i], 0u) << i;
    }
    SoundHeapFree(r);
  }
  SoundHeapFree(block);
}

TEST_F(SoundSettingsConvertTest, ARunOfRecordsBecomesARunOfBlocks) {
  const uint32_t records = SoundHeapAlloc(3 * sizeof(SoundPlayParams));
  for (uint32_t i = 0; i < 3; ++i) {
    // Levels 0, -0x10000 and -0x20000 differ by index, so a wrong stride or a repeated first
    // record is noticed.
    GuestRef<SoundPlayParams>(records + i * uint32_t(sizeof(SoundPlayParams))).level = -int32_t(i) * 0x10000;
  }
  const uint32_t blocks = SoundSettingsFromPlayParamsRun(records, 3);
  ASSERT_NE(blocks, 0u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(GuestRef<SoundPlayParams>(blocks + i * uint32_t(sizeof(SoundPlayParams))).level,
              -int32_t(i) * 0x10000);
  }
  SoundHeapFree(blocks);
  EXPECT_EQ(SoundSettingsFromPlayParamsRun(records, 0), 0u);
  EXPECT_EQ(SoundSettingsFromPlayParamsRun(records, UINT32_MAX), 0u) << "a size that wraps";
  SoundHeapFree(records);
}

}  // namespace
}  // namespace tarn::sound
