// The distance level at each of its steps: the default model for a null model and for -2 fields,
// the clamp, the full-level distance, the roll-off without a fade, the cut-off at the fade end
// (also for an empty or reversed fade) and the fade itself, and a reference over a million
// seeded models and distances.
#include "game/sound/core/sound_distance_level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "game/math/float_util.h"
#include "game/sound/core/sound_param_routines.h"
#include "game/sound/manager/sound_constant_tables.h"
#include "game/sound/manager/sound_level_maths.h"
#include "tests/game/guest_kernel_fixture.h"

namespace tarn::sound {
namespace {

constexpr int32_t kUnit = 0x10000;

class SoundDistanceLevelTest : public test::GuestKernelTest {
 protected:
  void SetUp() override {
    GuestKernelTest::SetUp();
    // A roll-off that differs at every distance: the level is 1 / distance (16.16) - 32 dB.
    SoundLevelTables& t = *g_sound_level_tables;
    for (uint32_t r = 0; r < kSoundLevelRows; ++r) t.bounds[r] = 0;
    t.multipliers[3] = 0;
    t.offsets[3] = 128 << 16;  // past the row: the line above
    t.multiplier_above = 0x10000;
    t.offset_above = -0x200000;
    *g_sound_default_params = SoundParamRecord{{0x8000, -1, 4 * kUnit, 8 * kUnit}};
  }
  static int32_t Level(float distance, SoundParamRecord model) { return SoundDistanceLevel(distance, &model); }
  static int32_t RollOff(int32_t units) { return SoundDistanceToLevel(units); }
};

TEST_F(SoundDistanceLevelTest, EachStepAnswersAtItsBoundary) {
  EXPECT_EQ(RollOff(kUnit), 1 * kUnit - 0x200000);
  EXPECT_EQ(RollOff(2 * kUnit), kUnit / 2 - 0x200000);
  EXPECT_EQ(RollOff(0), kSoundLevelFloor) << "a distance below 1 unit";

  const SoundParamRecord defaults = *g_sound_default_params;
  const SoundParamRecord all_default{{-2, -2, -2, -2}};
  for (const float d : {0.0f, 0.25f, 0.5f, 1.0f, 3.99f, 4.0f, 6.0f, 7.99f, 8.0f, 100.0f}) {
    EXPECT_EQ(SoundDistanceLevel(d, nullptr), Level(d, defaults)) << d;
    EXPECT_EQ(Level(d, all_default), Level(d, defaults)) << d;
  }

  struct Case {
    const char* name;
    SoundParamRecord model;
    float distance;
    int32_t level;
  };
  const int32_t fade_start_gain = SoundScaledRatioToInt(SoundLevelConvertShift(RollOff(2 * kUnit), 8), 128);
  const Case cases[] = {
      {"below full", {{kUnit, -1, -1, -1}}, 0.99f, 0},
      {"at full: rolled off", {{kUnit, -1, -1, -1}}, 1.0f, RollOff(kUnit)},
      {"clamped", {{0, 3 * kUnit, -1, -1}}, 10.0f, RollOff(3 * kUnit)},
      {"clamped farther", {{0, 3 * kUnit, -1, -1}}, 50.0f, RollOff(3 * kUnit)},
      {"clamp below full", {{2 * kUnit, kUnit, -1, -1}}, 5.0f, 0},
      {"no fade end", {{0, -1, 2 * kUnit, -1}}, 50.0f, RollOff(50 * kUnit)},
      {"no fade start", {{0, -1, -1, 4 * kUnit}}, 50.0f, RollOff(50 * kUnit)},
      {"before the fade", {{0, -1, 2 * kUnit, 4 * kUnit}}, 1.5f, RollOff(kUnit * 3 / 2)},
      {"at the fade end", {{0, -1, 2 * kUnit, 4 * kUnit}}, 4.0f, kSoundLevelFloor},
      {"beyond the fade end", {{0, -1, 2 * kUnit, 4 * kUnit}}, 40.0f, kSoundLevelFloor},
      {"an empty fade", {{0, -1, 2 * kUnit, 2 * kUnit}}, 2.0f, kSoundLevelFloor},
      {"before an empty fade", {{0, -1, 2 * kUnit, 2 * kUnit}}, 1.5f, RollOff(kUnit * 3 / 2)},
      {"a reversed fade", {{0, -1, 4 * kUnit, 2 * kUnit}}, 4.0f, kSoundLevelFloor},
      {"at the fade start", {{0, -1, 2 * kUnit, 4 * kUnit}}, 2.0f, SoundCurveLookup(fade_start_gain, 0)},
      {"half way", {{0, -1, 2 * kUnit, 4 * kUnit}}, 3.0f, SoundCurveLookup(FixedMul16(0x8000, fade_start_gain), 0)},
      {"a clamp inside the fade", {{0, 3 * kUnit, 2 * kUnit, 4 * kUnit}}, 9.0f,
       SoundCurveLookup(FixedMul16(0x8000, fade_start_gain), 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(Level(c.distance, c.model), c.level) << c.name;
}

TEST_F(SoundDistanceLevelTest, FadesFallFromTheStartGainToSilence) {
  // A start at full level (0 dB roll-off at 1 unit is -31 dB here, so use a model without it):
  // the fade's first level is the start's and every step is at or below the one before.
  const SoundParamRecord model{{0, -1, kUnit, 16 * kUnit}};
  int32_t previous = Level(1.0f, model);
  EXPECT_LE(previous, RollOff(kUnit));
  for (float d = 1.0f; d < 16.0f; d += 0.01f) {
    const int32_t level = Level(d, model);
    ASSERT_LE(level, previous) << d;
    previous = level;
  }
  EXPECT_EQ(Level(16.0f, model), kSoundLevelFloor);
}

// The steps again, in 64-bit integers and double products where the single-precision ones are
// exact (distances on a 1/256 grid, model fields below 2^24).
int32_t RefDistanceLevel(double d, const int64_t (&field)[4]) {
  const int64_t full = field[0], clamp = field[1], start = field[2], end = field[3];
  if (clamp != -1 && double(clamp) / 65536.0 < d) d = double(clamp) / 65536.0;
  if (d < double(full) / 65536.0) return 0;
  const int64_t units = int64_t(d * 65536.0);
  if (start == -1 || end == -1 || d < double(start) / 65536.0) return SoundDistanceToLevel(int32_t(units));
  if (d >= double(end) / 65536.0) return kSoundLevelFloor;
  const int64_t gain = (int64_t(SoundLevelConvert(SoundDistanceToLevel(int32_t(start)))) >> 17) * 512;
  const int64_t ratio = (units - start) * 65536 / (end - start);
  const int64_t amplitude = ((0x10000 - ratio) * gain) >> 16;
  return kSoundCurveTable[0][amplitude < 0 ? 0 : (amplitude >= 0x10000 ? 127 : amplitude >> 9)];
}

TEST_F(SoundDistanceLevelTest, AgreesWithAReferenceOverRandomModels) {
  std::mt19937 rng(0x5EED7);
  const auto field = [&rng]() -> int32_t {
    const uint32_t k = rng() % 8;
    return k == 0 ? -1 : (k == 1 ? -2 : int32_t(rng() % (24 * kUnit)));
  };
  for (int i = 0; i < 1'000'000; ++i) {
    const SoundParamRecord model{{field(), field(), field(), field()}};
    const float distance = float(rng() % (32 * 256)) / 256.0f;
    int64_t f[4];
    for (uint32_t k = 0; k < 4; ++k)
      f[k] = model.words[k] == -2 ? int32_t(g_sound_default_params->words[k]) : int32_t(model.words[k]);
    const int32_t level = Level(distance, model);
    const int32_t ref = RefDistanceLevel(distance, f);
    ASSERT_EQ(level, ref) << distance << " " << f[0] << " " << f[1] << " " << f[2] << " " << f[3];
  }
}

}  // namespace
}  // namespace tarn::sound
