// The output stage on real guest records, made by its creator and driven through its class-table
// slots: a 48000-frame ramp pulled in 256-frame blocks, a ramp restarted mid-way, saved ramp
// state, the level offset and a source that ends the stage until a reset.
#include "game/sound/output/sound_out_stage.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/core/guest_ref.h"
#include "game/sound/manager/sound_manager_services.h"
#include "game/sound/manager/sound_voice_services.h"
#include "game/sound/output/sound_out_pan.h"
#include "game/sound/sound_engine_globals.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {

// The source's callbacks are free functions called by guest address, so they share these globals
// with the tests: the levels received in order, the status the next pull returns, and the number
// of pulls. SetUp resets all three, since they outlive a fixture.
std::vector<int32_t> g_stage_test_levels;
int32_t g_stage_test_status = 0;
uint32_t g_stage_test_pulls = 0;

void SoundOutStageTestSetLevel(uint32_t, int32_t level) { g_stage_test_levels.push_back(level); }
TARN_GUEST_FUNCTION(SoundOutStageTestSetLevel);

// Reports every requested frame as produced, whatever status it returns, and writes no samples. A
// produced count of 0 therefore comes from the stage, not from this source.
int32_t SoundOutStageTestPull(uint32_t, uint32_t request, uint32_t produced, uint32_t) {
  ++g_stage_test_pulls;
  core::GuestRef<be<uint32_t>>(produced) = core::GuestRef<SoundOutPullRequest>(request).frames;
  return g_stage_test_status;
}
TARN_GUEST_FUNCTION(SoundOutStageTestPull);

namespace {

using core::GuestRef;

// Levels are 16.16 fixed-point decibels, so 0 is full level and -6 * 0x10000 is about half the
// gain.
constexpr int32_t kQuiet = -48 * 0x10000;  // a ramp's start, in engine levels

class SoundOutStageTest : public tarn::test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The class tables are filled before the creator runs, because the calls on the stage go
    // through them.
    SoundOutNodeTablesStaticInit();
    SoundOutStageTableStaticInit();
    g_stage_test_levels.clear();
    g_stage_test_status = 0;
    g_stage_test_pulls = 0;
    table_ = Block(sizeof(SoundOutClassTable));
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotSetVolume] = TARN_GUEST_ADDRESS(SoundOutStageTestSetLevel);
    GuestRef<SoundOutClassTable>(table_).slots[kSoundOutSlotPull] = TARN_GUEST_ADDRESS(SoundOutStageTestPull);
    // Scratch layout: the created stage's address at 0, the pull request at 16, the produced count
    // or a saved ramp state at 32, the refused create's result at 40, and the format at 48.
    scratch_ = Block(64);
    GuestRef<SoundOutFormat>(scratch_ + 48) = SoundOutFormat{kSoundOutFormatPcm16, 16, 2, 48000};
    ASSERT_EQ(SoundOutOutputStageCreate(scratch_, scratch_ + 48), 0);
    stage_ = GuestRef<be<uint32_t>>(scratch_);
    source_ = Block(sizeof(SoundOutNode));
    GuestRef<SoundOutNode>(source_).vtable = table_;
  }
  void TearDown() override {
    SoundHeapSetFailureFilter({});
    // The stage goes first, while the source it may still be linked to exists. The heap count
    // started at 0 before anything was made, so it must end at 0.
    if (stage_ != 0) SoundOutCallDelete(stage_, kSoundOutDeleteFree);
    for (const uint32_t b : blocks_) SoundHeapFree(b);
    EXPECT_EQ(*g_sound_heap_bytes, 0u) << "the engine heap is not back at its start";
    GuestKernelTest::TearDown();
  }
  // Zeroed so that the class-table slots a test does not fill, and the source's other fields, are
  // null. TearDown frees the block.
  uint32_t Block(uint32_t bytes) {
    const uint32_t b = SoundHeapAlloc(bytes);
    for (uint32_t i = 0; i < bytes; ++i) GuestRef<uint8_t>(b + i) = 0;
    blocks_.push_back(b);
    return b;
  }
  SoundOutOutputStage& S() { return GuestRef<SoundOutOutputStage>(stage_); }
  int32_t Pull(uint32_t frames) {
    GuestRef<SoundOutPullRequest>(scratch_ + 16) = SoundOutPullRequest{frames, 0};
    return SoundOutCallPull(stage_, scratch_ + 16, scratch_ + 32, 0);
  }
  uint32_t Produced() { return GuestRef<be<uint32_t>>(scratch_ + 32); }

  uint32_t table_ = 0, scratch_ = 0, stage_ = 0, source_ = 0;
  std::vector<uint32_t> blocks_;
};

// 48000 / 256 is 187.5, so the ramp takes 188 pulls. The last starts at frame 47872 with 128
// frames left, and two more pulls show the level after the end.
TEST_F(SoundOutStageTest, RampOf48000FramesInterpolatesOn188Pulls) {
  ASSERT_EQ(SoundOutCallAddSource(stage_, source_), 0);
  EXPECT_EQ(SoundOutCallAddSource(stage_, source_), -1);
  SoundOutOutputStageSetLevel(stage_, kQuiet);
  // The duration is in 16.16 seconds: 0x10000 is 48000 frames at this format's rate.
  SoundOutOutputStageRamp(stage_, 0x10000, 0, 0);  // one second up to full level
  EXPECT_EQ(int32_t(S().ramp_remaining), 48000);
  for (int i = 0; i < 190; ++i) ASSERT_EQ(Pull(256), 0);
  ASSERT_EQ(g_stage_test_levels.size(), 190u);
  EXPECT_EQ(g_stage_test_levels[0], SoundCurveInterpolate(0, 0, kQuiet, 0));
  EXPECT_NEAR(g_stage_test_levels[0], kQuiet, 0x10000) << "the ramp starts at its start level";
  // Neighbouring pulls may be equal: a curve step lasts 48000 / 128 = 375 frames, longer than a
  // block. Pull 187 starts at frame 47616, in step 126, and pull 188 at 47872, in step 127, the
  // last.
  for (size_t i = 1; i < 188; ++i) {
    EXPECT_LE(g_stage_test_levels[i - 1], g_stage_test_levels[i]) << i;  // the curve has 128 steps
    // The 188th pull is on the curve's last step, which is full level.
    if (i < 187) { EXPECT_LT(g_stage_test_levels[i], 0) << "pull " << i + 1 << " still interpolates"; }
  }
  EXPECT_LT(g_stage_test_levels[0], g_stage_test_levels[186]);
  // Linear in amplitude: half the frames (pull 94 starts at frame 23808) is near half the gain.
  EXPECT_NEAR(g_stage_test_levels[93], -6 * 0x10000, 0x2000);
  EXPECT_EQ(g_stage_test_levels[188], 0) << "the 189th pull uses the target";
  EXPECT_EQ(g_stage_test_levels[189], 0);
  EXPECT_EQ(uint32_t(S().ramp_running), 0u);
}

TEST_F(SoundOutStageTest, RestartedRampStartsFromTheCurrentLevelAndStateRoundTrips) {
  ASSERT_EQ(SoundOutCallAddSource(stage_, source_), 0);
  SoundOutOutputStageSetLevel(stage_, kQuiet);
  SoundOutOutputStageRamp(stage_, 0x10000, 0, 0);
  // 12800 frames, a little over a quarter of the ramp, which leaves the level strictly between its
  // two ends.
  for (int i = 0; i < 50; ++i) Pull(256);
  const int32_t current = S().ramp_level;
  ASSERT_GT(current, kQuiet + 0x10000);
  ASSERT_LT(current, 0);
  SoundOutOutputStageRamp(stage_, 0x8000, 0, kQuiet);
  EXPECT_EQ(int32_t(S().ramp_start), current) << "not the old target";
  EXPECT_EQ(int32_t(S().ramp_remaining), 24000);

  // The state shares its address with the produced count, so a Pull between the get and the set
  // would overwrite it.
  const uint32_t state = scratch_ + 32;
  SoundOutOutputStageGetState(stage_, state);
  const SoundOutRampState saved = GuestRef<SoundOutRampState>(state);
  // Disturbs the ramp so that the values checked below can only have come from the saved state.
  SoundOutOutputStageSetLevel(stage_, 0x4000);
  SoundOutOutputStageSetState(stage_, state);
  EXPECT_EQ(int32_t(S().ramp_remaining), int32_t(saved.remaining));
  EXPECT_EQ(int32_t(S().target_level), kQuiet);
  EXPECT_EQ(uint32_t(S().ramp_running), 1u);
  EXPECT_EQ(int32_t(S().ramp_level), current);

  SoundOutOutputStageRamp(stage_, 0, 0, 0x2000);
  // The offset is added to the level sent to the source: 0x2000 + 0x100 is 0x2100.
  S().level_offset = 0x100;
  g_stage_test_levels.clear();
  Pull(256);
  EXPECT_EQ(g_stage_test_levels, (std::vector<int32_t>{0x2100})) << "a zero duration jumps to the target";
}

TEST_F(SoundOutStageTest, EndingSourceEndsTheStage) {
  // With no source the stage still fills the request, reporting all 64 frames as silence.
  int32_t status = Pull(64);
  EXPECT_EQ(status, kSoundOutPullSilence) << "no source";
  EXPECT_EQ(Produced(), 64u);
  EXPECT_EQ(SoundOutCallTime(stage_), SoundTimeToFloat(-0x10000));
  ASSERT_EQ(SoundOutCallAddSource(stage_, source_), 0);
  // Either status ends the stage. The pull that meets it passes it on unchanged, and later pulls
  // return kSoundOutPullEnded without asking the source.
  for (const int32_t ending : {4, kSoundOutPullEnded}) {
    g_stage_test_status = ending;
    EXPECT_EQ(Pull(64), ending);
    const uint32_t pulls = g_stage_test_pulls;
    EXPECT_EQ(Pull(64), kSoundOutPullEnded);
    EXPECT_EQ(Produced(), 0u);
    EXPECT_EQ(g_stage_test_pulls, pulls) << "an ended stage pulls nothing";
    // The reset before the next data (a loop's next pass) makes it pull its source again.
    SoundOutCallReset(stage_);
    EXPECT_EQ(uint32_t(S().node.hold_state), kSoundOutFlowing);
    // Set back before the next pull, or the source would end the stage again at once.
    g_stage_test_status = 0;
    EXPECT_EQ(Pull(64), 0);
    EXPECT_EQ(g_stage_test_pulls, pulls + 1);
  }
  // A reset takes an ended stage back to flowing, but it must not undo a hold; only the unhold
  // does that.
  SoundOutNodeHold(stage_);
  SoundOutCallReset(stage_);
  EXPECT_EQ(uint32_t(S().node.hold_state), kSoundOutHeld) << "a held stage stays held";
  SoundOutNodeUnhold(stage_);
  // Sources are removed by index, and the single source is at 0, so index 1 removes nothing.
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 1), 0u);
  EXPECT_EQ(SoundOutCallRemoveSource(stage_, 0), 1u);
}

TEST_F(SoundOutStageTest, CreateRefusesWhatItsInitRefuses) {
  // Eight bits a sample contradict the 16-bit PCM tag, so init refuses the format. The fixture's
  // own stage was made earlier and is not affected.
  GuestRef<SoundOutFormat>(scratch_ + 48) = SoundOutFormat{kSoundOutFormatPcm16, 8, 2, 48000};
  const uint32_t slot = scratch_ + 40;
  GuestRef<be<uint32_t>>(slot) = 0;
  EXPECT_EQ(SoundOutOutputStageCreate(slot, scratch_ + 48), -1);
  EXPECT_EQ(uint32_t(GuestRef<be<uint32_t>>(slot)), 0u);
  // The filter stays set to the end of the test, and TearDown clears it. The zero byte count there
  // also shows that neither refused create kept memory.
  SoundHeapSetFailureFilter([](uint32_t) { return true; });
  EXPECT_EQ(SoundOutOutputStageCreate(slot, scratch_ + 48), -1);
}

}  // namespace
}  // namespace tarn::sound
