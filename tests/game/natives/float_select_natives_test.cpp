// The float selection, comparison, rounding, interpolation and conversion natives, called as the
// script VM calls them, with recorded results bit for bit.
#include "game/natives/float_select_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

// Edge values for the tables and direct checks below. RunCases covers natives that return a float,
// and Test covers those that return an integer or a truth value.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

// One call to a float-returning native; the arguments are passed in the order listed.
struct Case {
  const char* name;
  uint32_t routine;
  std::vector<float> args;
  float result;  // any NaN matches a NaN
};

class FloatSelectTest : public test::NativeTest {
 protected:
  // Compares results by their bits, so a row can demand -0 rather than +0. That matters for the
  // selection natives, where a tie is visible only through the sign of the zero returned.
  void RunCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      std::vector<test::NativeArg> args(c.args.begin(), c.args.end());
      const float r = CallFloat(c.routine, args);
      if (std::isnan(c.result)) {
        EXPECT_TRUE(std::isnan(r)) << c.name << ": " << r;
      } else {
        EXPECT_EQ(std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(c.result)) << c.name << ": " << r;
      }
    }
  }
  // Reads the integer result of a call, where RunCases reads the float result.
  uint32_t Test(uint32_t routine, std::vector<test::NativeArg> args) { return Call(routine, std::move(args)); }
};

TEST_F(FloatSelectTest, TolerancesCompareBitPatterns) {
  const uint32_t equal = TARN_GUEST_ADDRESS(NativeFloatNearlyEqual);
  const uint32_t zero = TARN_GUEST_ADDRESS(NativeFloatNearlyZero);
  EXPECT_EQ(Test(equal, {1.5f, 1.5f, 0.0f}), 1u) << "inclusive";
  // The difference's magnitude, 0.25, has the same bits as the tolerance, and equality passes.
  EXPECT_EQ(Test(equal, {1.0f, 1.25f, 0.25f}), 1u);
  EXPECT_EQ(Test(equal, {1.0f, 1.5f, 0.25f}), 0u);
  // Seen as unsigned integers, -0.0 is 0x80000000, while a magnitude has its top bit clear and is
  // at most 0x7FFFFFFF. The difference of 99 is therefore within tolerance; a float comparison
  // would reject it.
  EXPECT_EQ(Test(equal, {1.0f, 100.0f, -0.0f}), 1u) << "a negative tolerance lies above every magnitude";
  EXPECT_EQ(Test(equal, {kNan, 1.0f, 1e30f}), 0u) << "a NaN difference lies above every finite tolerance";
  EXPECT_EQ(Test(equal, {kInf, kInf, 0.0f}), 0u) << "inf - inf is NaN";
  EXPECT_EQ(Test(zero, {0.0f, 0.0f}), 0u) << "strict";
  // The magnitude of -0 is 0 and the smallest denormal has the bit pattern 1, so this is the
  // narrowest strict pass.
  EXPECT_EQ(Test(zero, {-0.0f, kDenormal}), 1u);
  EXPECT_EQ(Test(zero, {kDenormal, kDenormal}), 0u);
  EXPECT_EQ(Test(zero, {1e30f, -1.0f}), 1u);
  // A quiet NaN's magnitude, 0x7FC00000, is above infinity's 0x7F800000.
  EXPECT_EQ(Test(zero, {kNan, kInf}), 0u);
}

// The natives are not symmetric in their arguments. The min rows fit choosing the first when
// second minus first is at least 0, and the max rows fit choosing the second on that same test. A
// NaN difference fails it, so min gives its second argument and max its first, whichever of them
// is the NaN.
TEST_F(FloatSelectTest, SelectionsFollowTheSignOfTheDifference) {
  // Clamp lets the upper bound win first: with lo 9 and hi 6, 7 exceeds 6 and gives 6, while 5.5
  // does not and is then raised to 9. A NaN fails both comparisons and stays. Snap needs a
  // difference strictly below the tolerance, which the -0 row shows: at zero tolerance x is
  // returned, not the target's +0.
  RunCases({
      {"min tie keeps the first: -0, +0", TARN_GUEST_ADDRESS(NativeFloatMin), {-0.0f, 0.0f}, -0.0f},
      {"min tie keeps the first: +0, -0", TARN_GUEST_ADDRESS(NativeFloatMin), {0.0f, -0.0f}, 0.0f},
      {"min 1, NaN", TARN_GUEST_ADDRESS(NativeFloatMin), {1.0f, kNan}, kNan},
      {"min NaN, 1", TARN_GUEST_ADDRESS(NativeFloatMin), {kNan, 1.0f}, 1.0f},
      {"max tie keeps the second", TARN_GUEST_ADDRESS(NativeFloatMax), {-0.0f, 0.0f}, 0.0f},
      {"max 1, NaN", TARN_GUEST_ADDRESS(NativeFloatMax), {1.0f, kNan}, 1.0f},
      {"max NaN, 1", TARN_GUEST_ADDRESS(NativeFloatMax), {kNan, 1.0f}, kNan},
      {"max of infinities", TARN_GUEST_ADDRESS(NativeFloatMax), {-kInf, kInf}, kInf},
      {"min3", TARN_GUEST_ADDRESS(NativeFloatMin3), {3.0f, 2.0f, 1.0f}, 1.0f},
      {"min3 NaN third", TARN_GUEST_ADDRESS(NativeFloatMin3), {3.0f, 2.0f, kNan}, kNan},
      {"max3", TARN_GUEST_ADDRESS(NativeFloatMax3), {1.0f, 3.0f, 2.0f}, 3.0f},
      {"max3 tie with the third", TARN_GUEST_ADDRESS(NativeFloatMax3), {0.0f, -0.0f, 0.0f}, 0.0f},
      {"min of denormals", TARN_GUEST_ADDRESS(NativeFloatMin), {kDenormal, 2 * kDenormal}, kDenormal},
      {"abs of -0", TARN_GUEST_ADDRESS(NativeFloatAbs), {-0.0f}, 0.0f},
      {"abs of -inf", TARN_GUEST_ADDRESS(NativeFloatAbs), {-kInf}, kInf},
      {"abs of -NaN", TARN_GUEST_ADDRESS(NativeFloatAbs), {-kNan}, kNan},
      {"sign of NaN", TARN_GUEST_ADDRESS(NativeFloatSign), {kNan}, 0.0f},
      {"sign of -0", TARN_GUEST_ADDRESS(NativeFloatSign), {-0.0f}, 0.0f},
      {"sign of a negative denormal", TARN_GUEST_ADDRESS(NativeFloatSign), {-kDenormal}, -1.0f},
      {"sign of inf", TARN_GUEST_ADDRESS(NativeFloatSign), {kInf}, 1.0f},
      {"clamp", TARN_GUEST_ADDRESS(NativeFloatClamp), {5.0f, 0.0f, 1.0f}, 1.0f},
      {"clamp lo above hi, x above", TARN_GUEST_ADDRESS(NativeFloatClamp), {7.0f, 9.0f, 6.0f}, 6.0f},
      {"clamp lo above hi, x below both", TARN_GUEST_ADDRESS(NativeFloatClamp), {5.5f, 9.0f, 6.0f}, 9.0f},
      {"clamp NaN stays", TARN_GUEST_ADDRESS(NativeFloatClamp), {kNan, 0.0f, 1.0f}, kNan},
      {"clamp -0 inside", TARN_GUEST_ADDRESS(NativeFloatClamp), {-0.0f, 0.0f, 1.0f}, -0.0f},
      {"snap within", TARN_GUEST_ADDRESS(NativeFloatSnap), {1.05f, 1.0f, 0.1f}, 1.0f},
      {"snap with zero tolerance", TARN_GUEST_ADDRESS(NativeFloatSnap), {1.0f, 1.0f, 0.0f}, 1.0f},
      {"snap with zero tolerance, -0", TARN_GUEST_ADDRESS(NativeFloatSnap), {-0.0f, 0.0f, 0.0f}, -0.0f},
      {"snap NaN", TARN_GUEST_ADDRESS(NativeFloatSnap), {kNan, 1.0f, kInf}, kNan},
  });
}

TEST_F(FloatSelectTest, ArithmeticAndInterpolationRoundAsRecorded) {
  const float third = 1.0f / 3.0f;
  // Average adds before halving, so 3e38 twice overflows. Wrapped keeps the fraction above the
  // floor: -0.25 gives 0.75 and 2.25 gives 0.25. Clamped gives 1 for an empty range with x on it,
  // where the plain quotient would be 0 / 0. Rounding to a step goes through a 64-bit multiple:
  // 1.3 in steps of 0.5 is 2.6, rounded to 3, giving 1.5. With x and step both 0 the multiple is
  // NaN, which converts to INT64_MIN, and that times 0 is -0.
  RunCases({
      {"average overflows in the sum", TARN_GUEST_ADDRESS(NativeFloatAverage), {3e38f, 3e38f}, kInf},
      {"average", TARN_GUEST_ADDRESS(NativeFloatAverage), {1.0f, 2.0f}, 1.5f},
      {"average of denormals", TARN_GUEST_ADDRESS(NativeFloatAverage), {kDenormal, 0.0f}, 0.0f},
      {"abs difference", TARN_GUEST_ADDRESS(NativeFloatAbsDifference), {5.0f, 2.0f}, 3.0f},
      {"abs difference of infinities", TARN_GUEST_ADDRESS(NativeFloatAbsDifference), {kInf, kInf}, kNan},
      {"lerp", TARN_GUEST_ADDRESS(NativeFloatLerp), {1.0f, 3.0f, 0.25f}, 1.5f},
      {"lerp past 1", TARN_GUEST_ADDRESS(NativeFloatLerp), {1.0f, 3.0f, 2.0f}, 5.0f},
      {"lerp below 0", TARN_GUEST_ADDRESS(NativeFloatLerp), {1.0f, 3.0f, -1.0f}, -1.0f},
      {"lerp fused", TARN_GUEST_ADDRESS(NativeFloatLerp), {1.0f, 1.0f + third, 3.0f},
       std::fma((1.0f + third) - 1.0f, 3.0f, 1.0f)},
      {"lerp NaN t", TARN_GUEST_ADDRESS(NativeFloatLerp), {1.0f, 3.0f, kNan}, kNan},
      {"inverse lerp", TARN_GUEST_ADDRESS(NativeFloatInverseLerp), {2.0f, 1.0f, 5.0f}, 0.25f},
      {"inverse lerp of an empty range", TARN_GUEST_ADDRESS(NativeFloatInverseLerp), {2.0f, 1.0f, 1.0f}, kInf},
      {"clamped: past 1", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {9.0f, 1.0f, 5.0f}, 1.0f},
      {"clamped: below 0", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {-9.0f, 1.0f, 5.0f}, 0.0f},
      {"clamped: empty range, above", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {2.0f, 1.0f, 1.0f}, 1.0f},
      {"clamped: empty range, equal", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {1.0f, 1.0f, 1.0f}, 1.0f},
      {"clamped: empty range, below", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {0.0f, 1.0f, 1.0f}, 0.0f},
      {"clamped: inside", TARN_GUEST_ADDRESS(NativeFloatInverseLerpClamped), {2.0f, 1.0f, 5.0f}, 0.25f},
      {"wrapped: -0.25", TARN_GUEST_ADDRESS(NativeFloatInverseLerpWrapped), {0.0f, 1.0f, 5.0f}, 0.75f},
      {"wrapped: 2", TARN_GUEST_ADDRESS(NativeFloatInverseLerpWrapped), {9.0f, 1.0f, 5.0f}, 0.0f},
      {"wrapped: 2.25", TARN_GUEST_ADDRESS(NativeFloatInverseLerpWrapped), {10.0f, 1.0f, 5.0f}, 0.25f},
      {"wrapped: NaN", TARN_GUEST_ADDRESS(NativeFloatInverseLerpWrapped), {1.0f, 1.0f, 1.0f}, kNan},
      {"wrapped: a whole number past 2^24", TARN_GUEST_ADDRESS(NativeFloatInverseLerpWrapped), {3e7f, 0.0f, 1.0f},
       0.0f},
      {"step: half away from zero", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {2.5f, 1.0f}, 3.0f},
      {"step: negative half away from zero", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {-2.5f, 1.0f}, -3.0f},
      {"step of 0.5", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {1.3f, 0.5f}, 1.5f},
      {"step of 0", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {1.3f, 0.0f}, 0.0f},
      {"step of 0, x of 0", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {0.0f, 0.0f}, -0.0f},
      {"step of -0", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {-1.3f, -0.0f}, -0.0f},
      {"step of NaN", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {1.0f, kNan}, kNan},
      {"step: NaN x", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {kNan, 1.0f}, float(INT64_MIN)},
      {"step: infinite x", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {kInf, 1.0f}, float(INT64_MAX)},
      // 1 / denormal overflows to infinity, which saturates the 64-bit multiple.
      {"step of a denormal", TARN_GUEST_ADDRESS(NativeFloatRoundToStep), {1.0f, kDenormal}, float(INT64_MAX) * kDenormal},
  });
}

TEST_F(FloatSelectTest, ConversionsSaturate) {
  // Conversion drops the fraction, so -1.9 gives -1, and out-of-range values stop at the nearest
  // limit. NaN gives the lowest integer, the same as -inf. 2147483520 is the largest float below
  // 2^31 and still converts exactly.
  struct Conversion {
    float x;
    uint32_t result;
  } to_int[] = {{-1.9f, 0xFFFFFFFF}, {1.9f, 1}, {3e9f, 0x7FFFFFFF}, {-3e9f, 0x80000000}, {kNan, 0x80000000},
                {kInf, 0x7FFFFFFF},   {-kInf, 0x80000000}, {2147483520.0f, 2147483520u}, {-0.0f, 0}, {kDenormal, 0}};
  for (const Conversion& c : to_int) EXPECT_EQ(Test(TARN_GUEST_ADDRESS(NativeFloatToInt), {c.x}), c.result) << c.x;
  // The argument is a signed integer, so 0xFFFFFFFF is -1. Values with more than 24 significant
  // bits are rounded: 0x7FFFFFFF goes up to 2^31, and 16777217, midway between two floats, goes to
  // the even one, 16777216.
  struct Back {
    uint32_t i;
    float x;
  } to_float[] = {{0x80000000, -2147483648.0f}, {0x7FFFFFFF, 2147483648.0f}, {0xFFFFFFFF, -1.0f},
                  {16777217, 16777216.0f}};
  // No row expects a zero or a NaN, so plain float equality is exact enough here.
  for (const Back& c : to_float) EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeIntToFloat), {c.i}), c.x) << c.i;
}

}  // namespace
}  // namespace tarn::natives
