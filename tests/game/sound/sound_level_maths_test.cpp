// The fixed-point kernel against worked values and against 64-bit references over a million
// seeded inputs each; the constant tables' shapes (monotone breakpoints, curves from the floor
// to 0 dB, the pan table's centre).
#include "game/sound/manager/sound_level_maths.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "game/sound/manager/sound_constant_tables.h"

namespace tarn::sound {
namespace {

// Each random loop draws this many inputs from a fixed seed, and its ASSERT checks stop the test
// at the first mismatch, so a failure repeats with the same operands.
constexpr int kRandomInputs = 1'000'000;

// Keeps the low 32 bits and reads them as two's complement, so 0x80000000 becomes INT32_MIN. Going
// through unsigned types avoids signed overflow.
int32_t Wrap64(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }

// Multiplies magnitudes and restores the sign last, so the shift truncates toward zero: 3 * 0x8000
// is 0x18000, which shifts to 1, and with -3 the result is -1. Shifting a signed product would
// give -2. Widening before llabs lets INT32_MIN have a magnitude.
int32_t RefFixedMul16(int32_t a, int32_t b) {
  const uint64_t m = (uint64_t(std::llabs(int64_t(a))) * uint64_t(std::llabs(int64_t(b)))) >> 16;
  // Bits above 32 are dropped before the sign is applied: INT32_MIN squared is 2^62, shifted 2^46,
  // whose low word is 0.
  const int64_t kept = int64_t(m & 0xFFFFFFFF);
  return (a < 0) != (b < 0) ? Wrap64(-kept) : Wrap64(kept);
}

int32_t RefSaturate(float v) {
  // NaN fails both comparisons below, so it has to be caught before the integer cast, which is
  // undefined for it.
  if (std::isnan(v)) return INT32_MIN;
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v < -2147483648.0f) return INT32_MIN;
  return int32_t(int64_t(v));
}

// The segment by a linear walk: the last breakpoint (at most the 127th) at or above x for the
// level table, the last one above x for the gain table.
int32_t RefSegments(const SoundSegmentTable& t, int32_t x, bool gain) {
  // Breakpoints descend, so the last match is the segment wanted. An x above all of them matches
  // none and stays in segment 0.
  uint32_t s = 0;
  for (uint32_t i = 1; i < (gain ? 128u : 127u); ++i)
    if (gain ? x < t.breakpoints[i] : t.breakpoints[i] >= x) s = i;
  // Each pair is a slope and an offset. The sum is formed in 64 bits and then wrapped, so an
  // extreme x cannot overflow a signed 32-bit addition.
  return Wrap64(int64_t(RefFixedMul16(t.pairs[2 * s], x)) + t.pairs[2 * s + 1]);
}

int32_t RandomWord(std::mt19937& rng) {
  // Mostly uniform words, with small values and the extremes mixed in.
  switch (rng() % 8) {
    case 0: return int32_t(rng() % 0x20000) - 0x10000;
    case 1: return (rng() & 1) ? INT32_MIN : INT32_MAX;
    default: return int32_t(rng());
  }
}

TEST(SoundLevelMathsTest, FixedProductsTruncateTowardZeroAndWrap) {
  struct Case {
    int32_t a, b, product;
  };
  const Case cases[] = {
      {0x10000, 0x18000, 0x18000},  {0x10000, -7, -7},           {-0x10000, 0x18000, -0x18000},
      {3, 0x8000, 1},               {-3, 0x8000, -1},            {3, -0x8000, -1},
      {INT32_MIN, 0x10000, INT32_MIN}, {INT32_MIN, -0x10000, INT32_MIN},  // 2^31 wraps to itself
      {INT32_MIN, INT32_MIN, 0},    {INT32_MIN, 1, -0x8000},     {INT32_MIN, -1, 0x8000},
      {0x7FFFFFFF, 0x7FFFFFFF, int32_t(0xFFFF0000u)}, {0, INT32_MIN, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FixedMul16(c.a, c.b), c.product) << c.a << " * " << c.b;
    // The reference must meet the hand-worked values too, otherwise the random comparison could
    // pass with both sides wrong in the same way.
    EXPECT_EQ(RefFixedMul16(c.a, c.b), c.product) << "reference " << c.a << " * " << c.b;
  }
  std::mt19937 rng(0x5EED1);
  for (int i = 0; i < kRandomInputs; ++i) {
    const int32_t a = RandomWord(rng), b = RandomWord(rng);
    ASSERT_EQ(FixedMul16(a, b), RefFixedMul16(a, b)) << a << " * " << b;
    // The coarse product drops the low eight bits of each factor before multiplying. The shifts
    // round down, so -1 stays -1 and -1 * -1 gives 1, while 0xFF * 0xFF gives 0.
    ASSERT_EQ(SoundFixedMulCoarse(a, b), Wrap64(int64_t(a >> 8) * int64_t(b >> 8))) << a << " * " << b;
  }
}

TEST(SoundLevelMathsTest, RatiosSaturateAndSplitsKeepTheirSigns) {
  EXPECT_EQ(SoundScaledRatioToInt(1, 0), INT32_MAX);
  EXPECT_EQ(SoundScaledRatioToInt(0, 0), INT32_MIN) << "0 / 0 is a NaN";
  EXPECT_EQ(SoundScaledRatioToInt(-1, 0), INT32_MIN);
  EXPECT_EQ(SoundScaledRatioToInt(1, 2), 0x8000);
  EXPECT_EQ(SoundScaledRatioToInt(-3, 2), -0x18000);
  EXPECT_EQ(SoundScaledRatioToInt(0x8000, 1), INT32_MAX);
  std::mt19937 rng(0x5EED2);
  for (int i = 0; i < kRandomInputs; ++i) {
    const int32_t a = RandomWord(rng), b = RandomWord(rng);
    // The comparison is exact, so the rounding steps matter: each operand is rounded to float,
    // then the quotient is. Scaling by 65536 only changes the exponent and adds no error.
    const float q = float(double(a)) / float(double(b));
    ASSERT_EQ(SoundScaledRatioToInt(a, b), RefSaturate(q * 65536.0f)) << a << " / " << b;
  }

  // Starting both outputs at 7 shows up a call that fails to write one of them.
  int32_t whole = 7, fine = 7;
  SoundFixedSplit(0x18000, &whole, &fine);
  EXPECT_EQ(whole, 0x100);
  EXPECT_EQ(fine, -0x800000) << "0x8000 read as a signed half-word";
  SoundFixedSplit(-0x18000, &whole, nullptr);
  EXPECT_EQ(whole, -0x200) << "the integer part of -1.5 is -2";
  SoundFixedSplit(0x7FFF, nullptr, &fine);
  EXPECT_EQ(fine, 0x7FFF * 256);
  SoundFixedSplit(1, nullptr, nullptr);  // both skipped
}

TEST(SoundLevelMathsTest, LevelsBecomeGainsAndGainsLevels) {
  EXPECT_EQ(SoundLevelConvert(0), kSoundGainOne) << "0 dB is a gain of 1";
  EXPECT_EQ(SoundLevelConvertInt(0), 0x10000);
  EXPECT_EQ(SoundLevelConvertShift(0, 25), kSoundGainOne) << "no shift";
  // The right shift is by 25 minus the argument, so 8 shifts by 17. Only the low six bits of that
  // count matter: 25 - 64 - 3 gives 67, which acts as 3.
  EXPECT_EQ(SoundLevelConvertShift(0, 8), kSoundGainOne >> 17);
  for (const int32_t bits : {26, -7, -31}) {  // counts 63, 32 and 56: the sign fill
    EXPECT_EQ(SoundLevelConvertShift(0, bits), 0) << bits;
  }
  EXPECT_EQ(SoundLevelConvertShift(0, 25 + 64), kSoundGainOne) << "the count is taken modulo 64";
  EXPECT_EQ(SoundLevelConvertShift(0, 25 - 64 - 3), kSoundGainOne >> 3);
  EXPECT_EQ(SoundLevelConvertShift(INT32_MIN, 26), -1) << "far below the table the gain runs negative";

  // Every whole decibel from +24 to -96 within 0.1% of 10^(dB/20), and back within 0.01 dB.
  for (int db = 24; db >= -96; --db) {
    const double gain = double(kSoundGainOne) * std::pow(10.0, db / 20.0);
    const int32_t g = SoundLevelConvert(db * 0x10000);
    // The extra unit allows for integer rounding, which outweighs 0.1% once the gain is small.
    EXPECT_NEAR(g, gain, gain * 1e-3 + 1) << db;
    // This direction takes the gain as a 16.16 percentage: 6553600 is 100 * 65536, the input for 0
    // dB.
    const int32_t percent = int32_t(std::lround(6553600.0 * std::pow(10.0, db / 20.0)));
    EXPECT_NEAR(SoundGainToLevel(percent), db * 0x10000, 0x10000 / 100) << db;
  }
  EXPECT_EQ(SoundGainToLevel(0), kSoundLevelFloor);
  EXPECT_EQ(SoundGainToLevel(-5), kSoundLevelFloor);
  EXPECT_EQ(SoundGainToLevel(INT32_MIN), kSoundLevelFloor);

  std::mt19937 rng(0x5EED3);
  for (int i = 0; i < kRandomInputs; ++i) {
    const int32_t x = RandomWord(rng);
    ASSERT_EQ(SoundLevelConvert(x), RefSegments(kSoundLevelTable, x, false)) << x;
    const int32_t level = RefSegments(kSoundGainTable, x, true);
    // RefSegments has no lower limit, so the floor that SoundGainToLevel applies is added here.
    ASSERT_EQ(SoundGainToLevel(x), level < kSoundLevelFloor ? kSoundLevelFloor : level) << x;
  }
  // Monotone over the levels in use.
  int32_t previous = SoundLevelConvert(kSoundLevelFloor);
  for (int32_t x = kSoundLevelFloor; x <= 24 * 0x10000; x += 97) {
    const int32_t g = SoundLevelConvert(x);
    // Equality is allowed because neighbouring levels can round to the same integer gain.
    ASSERT_GE(g, previous) << x;
    previous = g;
  }
}

TEST(SoundLevelMathsTest, CurvesAreReadByStepWithTheEndsHeld) {
  struct Case {
    int32_t position;
    uint32_t curve;
    int32_t value;
  };
  // A position is 16.16 with 512 units to a step: 0x1FF is still step 0, 0x200 is step 1 and
  // 0x8000 is step 64. Curve numbers from 12 up read as the floor at any position.
  const Case cases[] = {
      {0x1FF, 5, kSoundCurveTable[5][0]},          {0x200, 5, kSoundCurveTable[5][1]},
      {0xFFFF, 5, kSoundCurveTable[5][127]},       {0x10000, 5, kSoundCurveTable[5][127]},
      {0x7FFFFFFF, 11, kSoundCurveTable[11][127]}, {-1, 2, kSoundCurveTable[2][0]},
      {INT32_MIN, 0, kSoundCurveTable[0][0]},      {0x8000, 0, kSoundCurveTable[0][64]},
      {0x8000, 12, kSoundLevelFloor},              {0, 0xFFFFFFFF, kSoundLevelFloor},
  };
  for (const Case& c : cases) EXPECT_EQ(SoundCurveLookup(c.position, c.curve), c.value) << c.position << " " << c.curve;
  std::mt19937 rng(0x5EED4);
  for (int i = 0; i < kRandomInputs; ++i) {
    const int32_t p = RandomWord(rng);
    // Drawing from 14 numbers includes 12 and 13, which have no curve.
    const uint32_t c = rng() % 14;
    const int64_t step = p < 0 ? 0 : (p < 0x10000 ? p / 512 : 127);
    ASSERT_EQ(SoundCurveLookup(p, c), c < 12 ? kSoundCurveTable[c][step] : kSoundLevelFloor) << p << " " << c;
  }
}

TEST(SoundLevelMathsTest, TheTablesHaveTheirShapes) {
  for (uint32_t i = 1; i < kSoundSegmentCount; ++i) {
    // Strict descent is what makes the segment search unambiguous; equal neighbours would leave a
    // segment that no input reaches.
    EXPECT_GT(kSoundLevelTable.breakpoints[i - 1], kSoundLevelTable.breakpoints[i]) << i;
    EXPECT_GT(kSoundGainTable.breakpoints[i - 1], kSoundGainTable.breakpoints[i]) << i;
  }
  for (uint32_t c = 0; c < kSoundCurveCount; ++c) {
    EXPECT_EQ(kSoundCurveTable[c][0], kSoundLevelFloor) << c;
    EXPECT_EQ(kSoundCurveTable[c][127], 0) << c;
    // Flat stretches are accepted, but a curve may not fall between steps.
    for (uint32_t s = 1; s < kSoundCurveSteps; ++s) EXPECT_GE(kSoundCurveTable[c][s], kSoundCurveTable[c][s - 1]) << c << " " << s;
  }
  // Curve 0 is the level of a linear amplitude: a half is -6.02 dB.
  EXPECT_NEAR(kSoundCurveTable[0][64], 20.0 * std::log10(64.0 / 127.0) * 65536.0, 1.0);
  EXPECT_EQ(kSoundPanTable[128], 0);
  EXPECT_EQ(kSoundPanTable[0], kSoundLevelFloor);
  // A balance: full level from the centre on, the far side falling as the sine of its distance.
  EXPECT_EQ(kSoundPanTable[64], 0) << "full level at the centre";
  EXPECT_NEAR(kSoundPanTable[32], -3.0103 * 65536.0, 10.0) << "half way to the far side";
  // Entry 32 is 45 degrees of a quarter turn spread over 64 steps, and the sine 0.7071 is -3.01
  // dB. The rise up to the centre must be strict.
  for (uint32_t p = 1; p <= 64; ++p) EXPECT_GT(kSoundPanTable[p], kSoundPanTable[p - 1]) << p;
  EXPECT_EQ(kSoundAngleTableA[0], 1.0f);
  EXPECT_EQ(kSoundAngleTableB[0], 0.0f);
  EXPECT_NEAR(kSoundAngleTableA[359], -1.0f, 1e-4f) << "continued by the negated first value";
}

}  // namespace
}  // namespace tarn::sound
