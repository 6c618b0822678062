// The clock and frame-value natives through the VM's native call: the limited frame delta, the
// clock's time and value, the time scale at and below its limit and for NaN, the renderer's value,
// the silence threshold, and a missing clock, renderer or sound manager.
#include "game/natives/clock_frame_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/core/game_clock.h"
#include "game/render/renderer.h"
#include "game/sound/sound_front_end.h"
#include "tests/game/natives/sound_native_fixture.h"

namespace tarn::natives {
namespace {

// A quiet NaN makes both x > limit and x <= limit false, so it shows which way round a native
// tests its bound.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// SetUp writes this value into guest memory and the silence cases are built around it, so changing
// it moves both together.
constexpr float kThreshold = 0.5f;

class ClockFrameNativesTest : public SoundNativeTest {
 protected:
  // The base fixture runs first because At and NewZeroed work on what it sets up. The saved clock
  // address is taken before the global is overwritten, and TearDown puts it back.
  void SetUp() override {
    SoundNativeTest::SetUp();
    At<orvix::be<float>>(0x8209A474) = 0.0f;
    At<orvix::be<float>>(0x8209A484) = 1.0f;
    At<orvix::be<float>>(0x8209ACF4) = kThreshold;
    saved_clock_ = *core::g_game_clock;
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
  }
  void TearDown() override {
    *core::g_game_clock = saved_clock_;
    *render::g_renderer = 0;
    SoundNativeTest::TearDown();
  }
  core::GameClock& C() { return At<core::GameClock>(clock_); }

  uint32_t clock_ = 0, saved_clock_ = 0;
};

TEST_F(ClockFrameNativesTest, TheFrameDeltaIsLimitedAsTheFrameJobsLimitIt) {
  // nextafter gives the smallest float above the limit, so the second and third cases sit on
  // either side of the bound with nothing between them.
  const float cases[] = {0.0f, core::kFrameStepLimit, std::nextafter(core::kFrameStepLimit, 1.0f), kNaN, 5.0f};
  for (float delta : cases) {
    C().frame_delta = delta;
    // This compares the native with ClampedFrameStep and so proves agreement alone. The fixed
    // values after the loop pin what is kept at the bound and what replaces 5.0.
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetFrameDelta)), float(core::ClampedFrameStep())) << delta;
  }
  C().frame_delta = core::kFrameStepLimit;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetFrameDelta)), core::kFrameStepLimit) << "the bound itself is kept";
  C().frame_delta = 5.0f;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetFrameDelta)), float(core::kFrameStepFallback));
}

TEST_F(ClockFrameNativesTest, TheClockTimeIsRoundedToSingleAndTheValueAndScalesAreRead) {
  // Floats near 1 are about 1.2e-7 apart, so 1e-12 survives in the double but is lost in the
  // native's float answer, which is exactly 1.0.
  C().accumulated_seconds = 1.0 + 1e-12;
  C().clock_value = 2.5f;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetClockTime)), 1.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetClockValue)), 2.5f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetIdentityScale)), 1.0f);
}

TEST_F(ClockFrameNativesTest, ATimeScaleNotAboveZeroOrNaNStoresTheUnitScale) {
  // -0.0 compares equal to zero and NaN compares false with everything, so neither is above zero
  // and both store 1. The smallest denormal is above zero and must be stored unchanged, which
  // fails if denormals are flushed to zero.
  const struct {
    float scale, stored;
  } cases[] = {{0.5f, 0.5f}, {3.0f, 3.0f}, {0.0f, 1.0f}, {-0.0f, 1.0f}, {-2.0f, 1.0f}, {kNaN, 1.0f},
               {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()}};
  for (const auto& c : cases) {
    // 7.0 is no case's expected result, so a call that stored nothing would fail every row.
    C().start_value = 7.0f;
    Call(TARN_GUEST_ADDRESS(NativeSetAnimationTimeScale), {c.scale});
    EXPECT_EQ(float(C().start_value), c.stored) << c.scale;
    EXPECT_EQ(float(C().time_scale), 0.0f) << "the simulation's rate is another field";
  }
}

TEST_F(ClockFrameNativesTest, TheRendererValueIsItsMapViewScalar) {
  const uint32_t r = NewZeroed(sizeof(render::SceneRenderer));
  At<render::SceneRenderer>(r).map_view_scalar = 0.75f;
  *render::g_renderer = r;
  // The native follows the global on each call: 0.75 while it names the record, then 0 once the
  // global is cleared, though the record still holds 0.75.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetRendererValue)), 0.75f);
  *render::g_renderer = 0;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeGetRendererValue)), 0.0f);
}

TEST_F(ClockFrameNativesTest, SilenceIsOnOnlyAboveTheThreshold) {
  const struct {
    float value;
    uint8_t flag;
  } cases[] = {{1.0f, 1}, {kThreshold, 0}, {std::nextafter(kThreshold, 1.0f), 1}, {kNaN, 0}, {-1.0f, 0}};
  for (const auto& c : cases) {
    // 0xEE is neither 0 nor 1, so the rows that expect 0 also prove that the flag was written
    // rather than left alone.
    M().script_mute = 0xEE;
    Call(TARN_GUEST_ADDRESS(NativeSetSoundSilence), {c.value});
    EXPECT_EQ(M().script_mute, c.flag) << c.value;
    ExpectLockFree("silence");
  }
  *sound::g_sound_manager = 0;
  // The last loop case, -1.0, left the flag at 0. This call would turn it to 1 if it still reached
  // the manager's record.
  Call(TARN_GUEST_ADDRESS(NativeSetSoundSilence), {1.0f});
  *sound::g_sound_manager = manager_;
  EXPECT_EQ(M().script_mute, 0) << "nothing without a manager";
}

TEST_F(ClockFrameNativesTest, WithoutTheClockReadsAnswerZeroAndTheScaleIsNotStored) {
  *core::g_game_clock = 0;
  for (uint32_t routine : {TARN_GUEST_ADDRESS(NativeGetFrameDelta), TARN_GUEST_ADDRESS(NativeGetClockTime),
                           TARN_GUEST_ADDRESS(NativeGetClockValue)}) {
    EXPECT_EQ(CallFloat(routine), 0.0f);
  }
  Call(TARN_GUEST_ADDRESS(NativeSetAnimationTimeScale), {2.0f});
  // C() goes through clock_, not through the cleared global, so the zeroed record can still be
  // read and shows that 2.0 was not stored.
  EXPECT_EQ(float(C().start_value), 0.0f);
}

}  // namespace
}  // namespace tarn::natives
