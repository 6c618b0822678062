// The pan stage on real guest records, made by its creator and driven through its class-table
// slots: gains per channel level (saturated past 16 bits), unity copies, the single source and
// its replacement.
#include "game/sound/output/sound_out_pan.h"

#include <gtest/gtest.h>

#include <vector>

#include "bridge/guest_invoke.h"
#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_level_maths.h"
#include "game/sound/sound_engine_globals.h"
#include "game/sound/voices/sound_gain_stage.h"
#include "game/sound/voices/sound_voice_least.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// These are the samples the test source hands to the stage, interleaved by channel when the source
// is stereo.
std::vector<int16_t> g_pan_test_samples;
int32_t g_pan_test_status = 0;

// Writes the whole sample list whatever the request asks for, but reports the requested frames as
// produced. A test must therefore ask for as many frames as its list holds: four stereo samples go
// with Pull(2).
int32_t SoundOutPanTestSourcePull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  const SoundOutPullRequest& r = core::GuestRef<SoundOutPullRequest>(request);
  for (size_t i = 0; i < g_pan_test_samples.size(); ++i)
    core::GuestRef<be<int16_t>>(r.destination + 2 * uint32_t(i)) = g_pan_test_samples[i];
  core::GuestRef<be<uint32_t>>(produced) = r.frames;
  return g_pan_test_status;
}
TARN_GUEST_FUNCTION(SoundOutPanTestSourcePull);

namespace {

using core::GuestRef;

class SoundOutPanTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables and the gain table are built before the stage is created and used.
    SoundOutNodeTablesStaticInit();
    SoundOutPanTableStaticInit();
    SoundChannelGainTableStaticInit();
    g_pan_test_samples.clear();
    g_pan_test_status = 0;
    table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutPanTestSourcePull);
    // Shared by offset: 0 receives the created stage, 16 holds the pull request, 32 the produced
    // frame count, 48 and 52 the two levels read back, and 56 the slot for the failing creation.
    // New uses must keep clear of these.
    scratch_ = Block(64);
    out_ = Block(256);
    ASSERT_EQ(SoundOutPanStageCreate(scratch_, 0), 0);
    stage_ = GuestRef<be<uint32_t>>(scratch_);
  }
  void TearDown() override {
    // The filter outlasts the test that sets it, so it is cleared here before the next test
    // allocates.
    SoundHeapSetFailureFilter({});
    // The stage is deleted before the blocks, while the source node it may still point to exists.
    if (stage_ != 0) SoundOutCallDelete(stage_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Each block is remembered for TearDown, because the byte count there must come back to exactly
  // 0.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  // A source has just a class table and a format; pull is the one slot that table fills. Passing 8
  // bits makes a source whose format the stage refuses.
  uint32_t Source(uint32_t channels, uint32_t bits = 16) {
    const uint32_t n = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(n).vtable = table_;
    GuestRef<SoundOutNode>(n).format = SoundOutFormat{kSoundOutFormatPcm16, bits, channels, 48000};
    return n;
  }
  SoundOutPanStage& S() { return GuestRef<SoundOutPanStage>(stage_); }
  void SetLevels(int32_t first, int32_t second) {
    bridge::GuestInvoke<void>(SoundOutSlotTarget(stage_, kSoundOutSlotSetLevels), stage_, first, second);
  }
  // The produced count is in frames, so it is multiplied by the source's channels to get samples:
  // two stereo frames read back as four values.
  std::vector<int16_t> Pull(uint32_t frames, int32_t* status = nullptr) {
    const uint32_t request = scratch_ + 16;
    GuestRef<SoundOutPullRequest>(request) = SoundOutPullRequest{frames, out_};
    const int32_t s = SoundOutCallPull(stage_, request, scratch_ + 32, 0);
    if (status) *status = s;
    std::vector<int16_t> got;
    const uint32_t count = GuestRef<be<uint32_t>>(scratch_ + 32) * S().source_channels;
    for (uint32_t i = 0; i < count; ++i) got.push_back(GuestRef<be<int16_t>>(out_ + 2 * i));
    return got;
  }

  uint32_t table_ = 0, scratch_ = 0, out_ = 0, stage_ = 0;
  std::vector<uint32_t> blocks_;
};

// The gain is a quarter of the level, so level 0x10000 is unity with gain 0x4000. At 0x20000 the
// samples double: 20000 would become 40000 and is held at 32767, -20000 is held at -32768, and 100
// gives 200.
TEST_F(SoundOutPanTest, ChannelLevelsBecomeGainsOnEveryBlock) {
  ASSERT_EQ(SoundOutCallAddSource(stage_, Source(1)), 0);
  struct Case {
    int32_t level, gain;
    std::vector<int16_t> in, out;
  } cases[] = {
      {0x8000, 0x2000, {1000, -1000}, {500, -500}},
      {0x10000, 0x4000, {1000, -1000, 32767}, {1000, -1000, 32767}},
      {0x20000, 0x8000, {20000, -20000, 100}, {32767, -32768, 200}},  // held at 16 bits
  };
  for (const Case& k : cases) {
    // The levels change on the same stage between pulls, so a gain worked out once and kept would
    // fail the later rows.
    SetLevels(k.level, k.level);
    g_pan_test_samples = k.in;
    EXPECT_EQ(Pull(uint32_t(k.in.size())), k.out) << k.level;
    EXPECT_EQ(int32_t(S().working_gain[0]), k.gain);
    EXPECT_EQ(int32_t(S().working_level[0]), k.level);
  }
}

TEST_F(SoundOutPanTest, StereoTakesEachChannelsGainAndUnityCopiesWholeFrames) {
  ASSERT_EQ(SoundOutCallAddSource(stage_, Source(2)), 0);
  EXPECT_EQ(uint32_t(S().source_frame_bytes), 4u);
  g_pan_test_samples = {1000, 1000, -1000, -1000};
  SetLevels(0x8000, 0x20000);
  // The first channel is halved and the second doubled: each frame of 1000, 1000 becomes 500,
  // 2000. Swapped gains would show at once.
  EXPECT_EQ(Pull(2), (std::vector<int16_t>{500, 2000, -500, -2000}));
  SetLevels(0x10000, 0x10000);
  EXPECT_EQ(Pull(2), g_pan_test_samples);

  const uint32_t levels = scratch_ + 48;
  // The levels are read back into two neighbouring words, the first of which is checked.
  bridge::GuestInvoke<void>(SoundOutSlotTarget(stage_, kSoundOutSlotGetLevels), stage_, levels, levels + 4);
  EXPECT_EQ(int32_t(GuestRef<be<int32_t>>(levels)), 0x10000);
  bridge::GuestInvoke<void>(SoundOutSlotTarget(stage_, kSoundOutSlotSetVolume), stage_, 0);
  EXPECT_EQ(int32_t(S().voice_gain), SoundLevelConvertInt(0));
}

TEST_F(SoundOutPanTest, OneSourceAndItsReplacement) {
  int32_t status = 0;
  Pull(4, &status);
  EXPECT_EQ(status, kSoundOutPullSilence) << "no source: silence for the whole request";
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(scratch_ + 32)), 4u);

  const uint32_t first = Source(1);
  ASSERT_EQ(SoundOutCallAddSource(stage_, first), 0);
  // The stage has a single input: a second source is refused with -1 and the first one stays
  // connected.
  EXPECT_EQ(SoundOutCallAddSource(stage_, Source(1)), -1);
  EXPECT_EQ(uint32_t(S().source), first);
  // An 8-bit source is refused before anything changes, so the old source and the count of 1 both
  // remain.
  EXPECT_EQ(SoundOutPanStageReplaceSource(stage_, Source(1, 8), 0), 0u) << "a refused format";
  EXPECT_EQ(uint32_t(S().source), first);
  EXPECT_EQ(uint32_t(S().node.source_count), 1u);
  EXPECT_EQ(SoundOutPanStageReplaceSource(stage_, Source(2), 1), 0u) << "no input 1";
  const uint32_t second = Source(2);
  // A successful replacement also takes over the new format: two channels of 16 bits make the
  // frame 4 bytes.
  EXPECT_EQ(SoundOutPanStageReplaceSource(stage_, second, 0), 1u);
  EXPECT_EQ(uint32_t(S().source), second);
  EXPECT_EQ(uint32_t(S().node.format.channels), 2u);
  EXPECT_EQ(uint32_t(S().own_frame_bytes), 4u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u);
  // With the input already empty, removing again answers 0.
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 0u);
}

TEST_F(SoundOutPanTest, CreateWithoutMemoryLeavesNothing) {
  // Every allocation fails from here on. The stage and scratch block from SetUp already exist, and
  // the byte count in TearDown shows whether the failed creation kept any memory.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  const uint32_t slot = scratch_ + 56;
  GuestRef<be<uint32_t>>(slot) = 0;
  EXPECT_EQ(SoundOutPanStageCreate(slot, 0), -1);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(slot)), 0u);
}

}  // namespace
}  // namespace tarn::sound
