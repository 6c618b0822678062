#include "game/core/game_clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "orvix/chrono/clock.h"
#include "orvix/console/heaps.h"
#include "tests/support/heap_fixture.h"

namespace tarn::core {
namespace {

constexpr double kRate = double(orvix::chrono::Clock::kGuestTickFrequency);
// The real time that may pass between setting the clock and reading it.
constexpr double kSlack = 0.5;

class GameClockTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    const uint32_t rate = orvix::console::GuestMalloc(sizeof(ClockRate) + 16);
    At<ClockRate>(rate).rate = float(kRate);
    clock_ = orvix::console::GuestMalloc(sizeof(GameClock));
    GameClock& c = clock();
    c.rate = rate;
    SetBase(Now());
    SetPrevious(Now());
    c.accumulated_seconds = 0.0;
    c.paused = 0;
    *g_game_clock = clock_;
    *g_game_clock_clamp_switch = 0;
  }
  GameClock& clock() { return At<GameClock>(clock_); }
  static uint64_t Now() { return orvix::chrono::Clock::QueryGuestTickCount(); }
  void SetBase(uint64_t count) {
    clock().base_high = uint32_t(count >> 32);
    clock().base_low = uint32_t(count);
  }
  void SetPrevious(uint64_t count) {
    clock().previous_high = uint32_t(count >> 32);
    clock().previous_low = uint32_t(count);
  }
  uint64_t Previous() { return (uint64_t(clock().previous_high) << 32) | clock().previous_low; }

  uint32_t clock_ = 0;
};

TEST_F(GameClockTest, ElapsedSecondsFromTheBase) {
  SetBase(0);  // the time base counts from the process's start
  const double before = double(Now()) / kRate;
  const double elapsed = GameClockElapsed();
  const float elapsed_float = GameClockElapsedFloat();
  const double after = double(Now()) / kRate;
  EXPECT_GE(elapsed, before);
  EXPECT_LE(elapsed, after);
  EXPECT_NEAR(elapsed_float, elapsed, 1e-3 + (after - before)) << "single precision is coarser";
}

TEST_F(GameClockTest, ATickMeasuresFromThePreviousCountAndAccumulates) {
  SetPrevious(Now() - uint64_t(0.25 * kRate));
  GameClockTick();
  EXPECT_GE(clock().frame_delta, 0.25f);
  EXPECT_LT(clock().frame_delta, 0.25f + float(kSlack));
  EXPECT_EQ(clock().accumulated_seconds, double(float(clock().frame_delta)));
  EXPECT_LE(Now() - Previous(), uint64_t(kSlack * kRate)) << "the tick's count is the new previous one";
}

TEST_F(GameClockTest, ALowWordThatWrapsStillGivesTheFullDifference) {
  // A previous count whose low word is above the current one: the difference borrows.
  const uint64_t now = Now();
  const uint64_t previous = ((now >> 32) - 1) << 32 | 0xFFFFFF00u;
  ASSERT_GT(previous & 0xFFFFFFFF, now & 0xFFFFFFFF);
  SetPrevious(previous);
  GameClockTick();
  const double expected = double(now - previous) / kRate;
  EXPECT_GE(clock().frame_delta, float(expected) * 0.999f);
  EXPECT_LT(clock().frame_delta, float(expected + kSlack));
}

// A fixed step is every tick's delta whatever time passed, and still moves the previous count on,
// so that the first tick back on real time measures from there.
TEST_F(GameClockTest, AFixedStepReplacesTheTimeMeasured) {
  tarn_fixed_frame_step.set(1.0 / 60.0);
  for (const double passed : {0.0, 2.0}) {
    SetPrevious(Now() - uint64_t(passed * kRate));
    GameClockTick();
    EXPECT_EQ(clock().frame_delta, float(1.0 / 60.0)) << passed << " s passed";
  }
  EXPECT_EQ(clock().accumulated_seconds, 2.0 * double(float(1.0 / 60.0)));
  EXPECT_LE(Now() - Previous(), uint64_t(kSlack * kRate));
  tarn_fixed_frame_step.set(0.0);
  GameClockTick();
  EXPECT_LT(clock().frame_delta, float(kSlack)) << "measured again, from the last fixed tick";
}

TEST_F(GameClockTest, TheClampSwitchLimitsALongFrame) {
  SetPrevious(Now() - uint64_t(10 * kRate));
  *g_game_clock_clamp_switch = 1;
  GameClockTick();
  EXPECT_EQ(clock().frame_delta, kGameClockMaxFrameDelta);
  EXPECT_EQ(clock().accumulated_seconds, double(kGameClockMaxFrameDelta));
  *g_game_clock_clamp_switch = 0;
  SetPrevious(Now() - uint64_t(10 * kRate));
  GameClockTick();
  EXPECT_GE(clock().frame_delta, 10.0f);
}

TEST_F(GameClockTest, WhilePausedTheDeltaIsKeptButNotAccumulated) {
  clock().paused = 1;
  clock().accumulated_seconds = 7.5;
  SetPrevious(Now() - uint64_t(kRate));
  GameClockTick();
  EXPECT_GE(clock().frame_delta, 1.0f);
  EXPECT_EQ(clock().accumulated_seconds, 7.5);
}

TEST_F(GameClockTest, ADeltaThatIsNotANumberPassesTheClamp) {
  At<ClockRate>(clock().rate).rate = 0.0f;  // 0 / 0
  SetPrevious(Now());
  *g_game_clock_clamp_switch = 1;
  // The counter moves on between the two reads, so the delta is either infinite (clamped) or,
  // within the same tick, not a number (kept).
  GameClockTick();
  const float delta = clock().frame_delta;
  EXPECT_TRUE(std::isnan(delta) || delta == kGameClockMaxFrameDelta) << delta;
}

}  // namespace
}  // namespace tarn::core
