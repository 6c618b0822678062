// Angle tracking, pan splits, the second angle table, the approximate length and the default
// model's copy, against worked values and 64-bit references over a million seeded inputs.
#include <gtest/gtest.h>

#include <random>

#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "orvix/console/heaps.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

// Compares the sound engine's angle, pan and length arithmetic with hand-worked rows and then, for
// angles and pans, with seeded random inputs. Angles run over two turns, 0 to 719, while targets
// are directions from 0 to 359, so a result keeps track of the turn as well as the direction. Pan
// levels are checked against sums made in 64 bits and held at the floor. The length factor and the
// default parameters are engine globals, which the last test sets before it calls the routines
// that read them.
constexpr int kRandomInputs = 1'000'000;

// The candidate congruent to target within a half-turn of angle (a half-turn exactly goes the
// way target - angle's turn position points), wrapped into 0..719.
int32_t RefTrack(int32_t angle, int32_t target) {
  const int64_t r = angle % 360, d = int64_t(target) - r;
  int64_t best = 0;
  // With an angle in 0..719 and a target in 0..359, d lies within -359..359, so these shifts
  // always include one within a half-turn.
  for (int64_t k = -2; k <= 2; ++k) {
    const int64_t step = d + 360 * k;
    if (step > -180 && step < 180) best = step;
    // At a half-turn both 180 and -180 turn up, and the sign of d decides between them: 0 to 180
    // adds 180, while 180 to 0 subtracts it.
    if (step == 180 || step == -180) best = (d > 0) == (step > 0) ? step : -step;
  }
  // The step is added to the full angle, not to its remainder, so the turn is kept. From 700 to 10
  // the step is 30 and 730 wraps to 10; from 10 to 350 it is -20 and -10 wraps to 710.
  return int32_t(((angle + best) % 720 + 720) % 720);
}

TEST(SoundVectorMathsTest, AnglesTrackTheirTargetsTheShortWay) {
  struct Case {
    int32_t angle, target, result;
  };
  const Case cases[] = {
      {350, 10, 370}, {700, 10, 10}, {10, 350, 710}, {0, 180, 180}, {180, 0, 0},
      {0, 0, 0},      {719, 359, 719}, {360, 0, 360}, {540, 0, 360}, {539, 0, 360},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundAngleTrackTarget(c.angle, c.target), c.result) << c.angle << " " << c.target;
  std::mt19937 rng(0x5EED5);
  for (int i = 0; i < kRandomInputs; ++i) {
    const int32_t a = int32_t(rng() % 720), t = int32_t(rng() % 360);
    const int32_t next = SoundAngleTrackTarget(a, t);
    ASSERT_EQ(next, RefTrack(a, t)) << a << " " << t;
    // Whichever turn the result lands in, its direction has to be the target.
    ASSERT_EQ(next % 360, t);
  }
}

TEST(SoundVectorMathsTest, AnglesStepTowardTheirTargetsByAtMostTheStep) {
  struct Case {
    int32_t angle, target, step, result;
  };
  // From 700 toward 10 the short way is 30 degrees up, and a step of 5 cuts that to 705.
  const Case cases[] = {
      {0, 90, 30, 30},    {60, 90, 30, 90},  {90, 90, 30, 90},   {0, 350, 30, 710},  // the short way, wrapped
      {350, 10, 30, 370}, {700, 10, 5, 705}, {10, 360, 30, 0},   // a target past 359 is its direction
      {0, 180, 1000, 180}, {0, 90, 0, 0},    {0, 90, -5, 0},     // a step of 0 or below holds
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SoundAngleStepToward(c.angle, c.target, c.step), c.result) << c.angle << " " << c.target << " " << c.step;
  }
  // Without a limit the step is the tracking of the target.
  std::mt19937 rng(0x5EED6);
  // The short way is at most 180 degrees, so a step of 360 never limits it.
  for (int i = 0; i < 10000; ++i) {
    const int32_t a = int32_t(rng() % 720), t = int32_t(rng() % 360);
    ASSERT_EQ(SoundAngleStepToward(a, t, 360), SoundAngleTrackTarget(a, t)) << a << " " << t;
  }
}

TEST(SoundVectorMathsTest, PanSplitsMirrorTheTableAndFloorEachChannel) {
  struct Case {
    int32_t level;
    uint32_t position;
    int32_t out1, out2;
  };
  // Entry 64 is its own mirror, since 128 - 64 is 64, so both channels get the same value at the
  // centre.
  const int32_t centre = kSoundPanTable[64];
  // The second output adds the table entry at the position and the first adds the entry at 128
  // minus the position. Position 0x140 keeps only its low byte, 0x40, which is 64.
  const Case cases[] = {
      {0, 0, 0, kSoundLevelFloor},
      {0, 64, centre, centre},
      {0, 128, kSoundLevelFloor, 0},
      {-0x10000, 0x140, -0x10000 + centre, -0x10000 + centre},  // the low byte
      {-0x5F0000, 32, -0x5F0000, kSoundLevelFloor},              // the far side at -95 dB - 3 dB: floored, not -98
      {0x100000, 128, 0x100000 + kSoundPanTable[0], 0x100000},   // no upper clamp
      {0, 200, kSoundLevelFloor, 0},                             // past the table: held at 128
  };
  for (const Case& c : cases) {
    // Nonzero starting values, so that an output left unwritten is not mistaken for an expected 0.
    int32_t out1 = 1, out2 = 2;
    SoundPanSplit(c.level, c.position, &out1, &out2);
    EXPECT_EQ(out1, c.out1) << c.level << " at " << c.position;
    EXPECT_EQ(out2, c.out2) << c.level << " at " << c.position;
  }
  int32_t out = 5;
  SoundPanSplit(0, 64, &out, nullptr);
  SoundPanSplit(0, 64, nullptr, &out);
  EXPECT_EQ(out, 5) << "nothing is written without both outputs";

  std::mt19937 rng(0x5EED6);
  for (int i = 0; i < kRandomInputs; ++i) {
    // Levels cover -0x40000000 to 0x3FFFFFFF, and the expected sums below are made in 64 bits so
    // that they cannot wrap.
    const int32_t level = int32_t(rng() % 0x80000000u) - 0x40000000;
    const uint32_t position = rng() % 129;
    int32_t out1 = 0, out2 = 0;
    SoundPanSplit(level, position, &out1, &out2);
    const int64_t r2 = int64_t(level) + kSoundPanTable[position], r1 = int64_t(level) + kSoundPanTable[128 - position];
    ASSERT_EQ(out2, r2 < kSoundLevelFloor ? kSoundLevelFloor : r2) << level << " " << position;
    ASSERT_EQ(out1, r1 < kSoundLevelFloor ? kSoundLevelFloor : r1) << level << " " << position;
  }
}

// The length routine takes the guest address of its vector, so this test needs the guest memory
// that the plain tests above do without.
class SoundVectorGuestTest : public test::GuestKernelTest {};

TEST_F(SoundVectorGuestTest, LengthsAnglesAndTheDefaultModel) {
  *g_sound_length_factor = 0.375f;
  const uint32_t v = orvix::console::GuestMalloc(12);
  const auto set = [&](float x, float y, float z) {
    *memory().At<be<float>>(v) = x;
    *memory().At<be<float>>(v + 4) = y;
    *memory().At<be<float>>(v + 8) = z;
  };
  set(3.0f, 0.0f, 0.0f);
  EXPECT_EQ(SoundVec3ApproxLength(v), 3.0f) << "the minima are 0";
  set(0.0f, -3.0f, 0.0f);
  EXPECT_EQ(SoundVec3ApproxLength(v), 3.0f);
  set(2.0f, 2.0f, 0.0f);
  // The result is 2.75, which a float holds exactly, so exact comparison is valid.
  EXPECT_EQ(SoundVec3ApproxLength(v), 2.0f + 0.375f * 2.0f) << "equal magnitudes: the second form";

  EXPECT_EQ(SoundAngleTableB(0), 0.0f);
  EXPECT_EQ(SoundAngleTableB(90), kSoundAngleTableB[90]);
  // The second turn is the first with its sign reversed: 450 is 360 + 90 and reads entry 90
  // negated.
  EXPECT_EQ(SoundAngleTableB(450), -kSoundAngleTableB[90]);
  EXPECT_EQ(SoundAngleTableB(719), -kSoundAngleTableB[359]);
  // 360 reads entry 0 negated, which is 0, so entry 359 has to lie within 0.01 of 0.
  EXPECT_NEAR(SoundAngleTableB(359), SoundAngleTableB(360), 1e-2f) << "continuous through 360";
  EXPECT_NEAR(SoundAngleTableA(359), SoundAngleTableA(360), 1e-3f);

  *g_sound_default_params = SoundParamRecord{{0x8000, -1, 0x20000, 0x40000}};
  // Each word starts out different from its default, so a word that was not copied fails the
  // comparison.
  SoundParamRecord copy{{1, 2, 3, 4}};
  SoundCopyDefaultQuad(&copy);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(copy.words[i], g_sound_default_params->words[i]) << i;
}

}  // namespace
}  // namespace tarn::sound
