// Engine timers on a counter the test moves: running, held, resumed and restarted timers, the
// integer time form, refused queries and the handles that name no timer.
#include "game/sound/core/sound_timer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/sound/sound_engine_globals.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

// At 1000 ticks a second one tick is a millisecond, so adding 250 to the counter means 0.25 s.
constexpr int64_t kFrequency = 1000;
int64_t g_now = 0;
bool g_counter_works = true;

// Zero means that the query failed, and the value is then left as it was.
uint32_t FakeCounter(int64_t& value) {
  if (!g_counter_works) return 0;
  value = g_now;
  return 1;
}
uint32_t FakeFrequency(int64_t& value) {
  value = kFrequency;
  return 1;
}

class SoundTimerTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    // The time source is a global shared with other tests, so it is saved here and put back in
    // TearDown.
    saved_ = g_sound_time_source;
    g_sound_time_source = {FakeCounter, FakeFrequency};
    // A start other than zero shows that a timer subtracts its own start and does not report the
    // bare counter.
    g_now = 5000;
    g_counter_works = true;
  }
  void TearDown() override {
    g_sound_time_source = saved_;
    GameHeapTest::TearDown();
  }
  SoundTimeSource saved_{};
};

TEST_F(SoundTimerTest, HeldTimeDoesNotCount) {
  const uint32_t t = SoundTimerCreate();
  ASSERT_NE(t, kSoundNoTimer);
  EXPECT_EQ(*g_sound_heap_bytes, sizeof(SoundTimer));
  EXPECT_EQ(SoundTimerRead(t), 0.0f);
  g_now += 250;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.25f);
  SoundTimerHold(t);
  g_now += 1000;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.25f) << "a held timer reads the same";
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.25f);
  SoundTimerHold(t);  // holding again keeps the first hold
  g_now += 1000;
  SoundTimerResume(t);
  g_now += 750;
  // The timer ran 250 ticks before the hold and 750 after it, 1000 in all. The 2000 held ticks
  // between are left out.
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 1.0f) << "held two seconds, ran one";
  EXPECT_EQ(SoundTimerElapsedInt(t), 65536);
  SoundTimerResume(t);  // resuming a running timer does nothing
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 1.0f);
  SoundHandleFree(t);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundTimerTest, RestartRunsAHeldTimerFromNow) {
  const uint32_t t = SoundTimerCreate();
  g_now += 400;
  SoundTimerHold(t);
  g_now += 100;
  // Restart both drops the hold and takes the present counter as the new start, so the 400 ticks
  // already run are gone.
  SoundTimerRestart(t);
  EXPECT_EQ(SoundTimerRead(t), 0.0f);
  g_now += 500;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.5f);
  SoundHandleFree(t);
}

TEST_F(SoundTimerTest, TheIntegerFormSaturates) {
  const uint32_t t = SoundTimerCreate();
  g_now += kFrequency * 32767;
  // The integer form has 16 fraction bits: 32767 * 65536 = 2147418112, which still fits in 32
  // signed bits.
  EXPECT_EQ(SoundTimerElapsedInt(t), 32767 * 65536);
  g_now += kFrequency;  // 32,768 s times 65,536 is 2^31 itself
  EXPECT_EQ(SoundTimerElapsedInt(t), INT32_MAX);
  g_now += kFrequency * 8000;
  EXPECT_EQ(SoundTimerElapsedInt(t), INT32_MAX);
  SoundTimerRestart(t);
  // 40000 seconds before the start would be -2621440000, below the smallest 32-bit value, so the
  // result is held there.
  g_now -= kFrequency * 40000;  // a counter that went back
  EXPECT_EQ(SoundTimerElapsedInt(t), INT32_MIN);
  SoundHandleFree(t);
}

TEST_F(SoundTimerTest, AResumeWhoseCounterFailsRunsOnWithTheHeldTimeCounted) {
  const uint32_t t = SoundTimerCreate();
  g_now += 200;
  SoundTimerHold(t);
  g_now += 300;
  g_counter_works = false;
  // The hold ends, but without a reading the start cannot be moved past the held time. The 200
  // ticks run and the 300 held then count together, giving 0.5 s.
  SoundTimerResume(t);
  g_counter_works = true;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.5f) << "running, from its old start";
  g_now += 100;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.6f);
  SoundHandleFree(t);
}

TEST_F(SoundTimerTest, ReadingsContinueAcrossAResume) {
  const uint32_t t = SoundTimerCreate();
  g_now += 1234;
  const int32_t before = SoundTimerElapsedInt(t);
  SoundTimerHold(t);
  g_now += 98765;
  SoundTimerResume(t);
  EXPECT_EQ(SoundTimerElapsedInt(t), before);
  // 1.234 * 65536 is about 80871.4, and the conversion cuts off the fraction.
  EXPECT_EQ(before, int32_t(1.234f * 65536.0f));
  SoundHandleFree(t);
}

TEST_F(SoundTimerTest, MissingTimersAndRefusedQueriesChangeNothing) {
  // Zero and the special handle are both accepted by each call below, freeing included.
  for (const uint32_t none : {0u, kSoundNoTimer}) {
    EXPECT_EQ(SoundTimerRead(none), kSoundZero);
    EXPECT_EQ(SoundTimerElapsedInt(none), int32_t(kSoundZero * kSoundFixedScale)) << "the default reading, scaled";
    SoundTimerRestart(none);
    SoundTimerHold(none);
    SoundTimerResume(none);
    SoundHandleFree(none);
  }
  const uint32_t t = SoundTimerCreate();
  g_now += 300;
  g_counter_works = false;
  EXPECT_EQ(SoundTimerRead(t), kSoundZero);
  // With no counter reading neither call has a time to record, so both leave the timer alone. A
  // restart that took effect would make the later reading 0.
  SoundTimerHold(t);
  SoundTimerRestart(t);
  g_counter_works = true;
  EXPECT_FLOAT_EQ(SoundTimerRead(t), 0.3f) << "still running from its start";
  g_counter_works = false;
  EXPECT_EQ(SoundTimerCreate(), kSoundNoTimer);
  g_counter_works = true;
  SoundHandleFree(t);
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "a refused creation keeps no record";
}

}  // namespace
}  // namespace tarn::sound
