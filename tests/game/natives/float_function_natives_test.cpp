// The scalar float function natives, called as the script VM calls them (floats in f1 up), with
// recorded results bit for bit and NaN, infinities, negative zero and denormals beside the
// ordinary arguments.
#include "game/natives/float_function_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "bridge/guest_function.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using test::NativeTest;

// Edge values that the tables below feed to the natives through RunCases. The denormal is the
// smallest positive float, 2^-149, so halving or squaring it underflows to 0; doubling or squaring
// kMaxFloat overflows to infinity.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();
constexpr float kMaxFloat = std::numeric_limits<float>::max();

// One call and its expected result. The routine is a guest address, and the arguments are passed
// in the order listed.
struct FloatCase {
  const char* name;
  uint32_t routine;
  std::vector<float> args;
  float result;  // any NaN matches a NaN
};

class FloatFunctionTest : public NativeTest {
 protected:
  // Runs each row and compares without a tolerance. A NaN result is only tested for being NaN,
  // because its sign and payload are not part of the expectation; other results must match in all
  // 32 bits.
  void RunCases(const std::vector<FloatCase>& cases) {
    for (const FloatCase& c : cases) {
      std::vector<test::NativeArg> args(c.args.begin(), c.args.end());
      const float r = CallFloat(c.routine, args);
      if (std::isnan(c.result)) {
        EXPECT_TRUE(std::isnan(r)) << c.name << ": " << r;
      } else {
        // Comparing bits tells -0 from +0, which a float comparison would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(r), std::bit_cast<uint32_t>(c.result)) << c.name << ": " << r;
      }
    }
  }
};

TEST_F(FloatFunctionTest, ArithmeticNativesRoundEachStep) {
  // One third has no exact float, so products of it must be rounded, and the tables can show where
  // the rounding happens.
  const float third = 1.0f / 3.0f;
  // The geometric mean multiplies before it takes the root: 2 * 8 = 16 gives 4, but kMaxFloat * 4
  // is already infinite although the true mean would fit, and two denormals multiply to 0. The
  // cube likewise rounds the square to a float before the second product, so a single rounding of
  // the exact cube could differ in the last bit. Half of 2^-149 lies midway between 0 and 2^-149
  // and goes to the even neighbour, 0; its reciprocal, 2^149, is beyond the float range.
  RunCases(
           {
               {"square", TARN_GUEST_ADDRESS(NativeFloatSquare), {third}, third * third},
               {"square of -0", TARN_GUEST_ADDRESS(NativeFloatSquare), {-0.0f}, 0.0f},
               {"square overflows", TARN_GUEST_ADDRESS(NativeFloatSquare), {kMaxFloat}, kInf},
               {"square of a denormal", TARN_GUEST_ADDRESS(NativeFloatSquare), {kDenormal}, 0.0f},
               {"cube rounds the square first", TARN_GUEST_ADDRESS(NativeFloatCube), {third}, third * (third * third)},
               {"cube of -0", TARN_GUEST_ADDRESS(NativeFloatCube), {-0.0f}, -0.0f},
               {"cube of -inf", TARN_GUEST_ADDRESS(NativeFloatCube), {-kInf}, -kInf},
               {"reciprocal of +0", TARN_GUEST_ADDRESS(NativeFloatReciprocal), {0.0f}, kInf},
               {"reciprocal of -0", TARN_GUEST_ADDRESS(NativeFloatReciprocal), {-0.0f}, -kInf},
               {"reciprocal of a denormal", TARN_GUEST_ADDRESS(NativeFloatReciprocal), {kDenormal}, kInf},
               {"reciprocal of inf", TARN_GUEST_ADDRESS(NativeFloatReciprocal), {kInf}, 0.0f},
               {"reciprocal of 3", TARN_GUEST_ADDRESS(NativeFloatReciprocal), {3.0f}, third},
               {"half of a denormal rounds to even", TARN_GUEST_ADDRESS(NativeFloatHalf), {kDenormal}, 0.0f},
               {"half of -0", TARN_GUEST_ADDRESS(NativeFloatHalf), {-0.0f}, -0.0f},
               {"half of NaN", TARN_GUEST_ADDRESS(NativeFloatHalf), {kNan}, kNan},
               {"twice overflows", TARN_GUEST_ADDRESS(NativeFloatTwice), {kMaxFloat}, kInf},
               {"twice of a denormal", TARN_GUEST_ADDRESS(NativeFloatTwice), {kDenormal}, 2 * kDenormal},
               {"sqrt of -1", TARN_GUEST_ADDRESS(NativeFloatSqrt), {-1.0f}, kNan},
               {"sqrt of -0", TARN_GUEST_ADDRESS(NativeFloatSqrt), {-0.0f}, -0.0f},
               {"sqrt of 2", TARN_GUEST_ADDRESS(NativeFloatSqrt), {2.0f}, float(std::sqrt(2.0))},
               {"sqrt of inf", TARN_GUEST_ADDRESS(NativeFloatSqrt), {kInf}, kInf},
               {"sqrt of a denormal", TARN_GUEST_ADDRESS(NativeFloatSqrt), {kDenormal}, float(std::sqrt(double(kDenormal)))},
               {"geometric mean", TARN_GUEST_ADDRESS(NativeFloatGeometricMean), {2.0f, 8.0f}, 4.0f},
               {"geometric mean overflows first", TARN_GUEST_ADDRESS(NativeFloatGeometricMean), {kMaxFloat, 4.0f}, kInf},
               {"geometric mean of opposite signs", TARN_GUEST_ADDRESS(NativeFloatGeometricMean), {-1.0f, 4.0f}, kNan},
               {"geometric mean of denormals", TARN_GUEST_ADDRESS(NativeFloatGeometricMean), {kDenormal, kDenormal}, 0.0f},
               {"geometric mean of -0", TARN_GUEST_ADDRESS(NativeFloatGeometricMean), {-0.0f, 1.0f}, -0.0f},
           });
}

TEST_F(FloatFunctionTest, LibraryNativesPassTheirArgumentsInOrder) {
  // Rounded to float once; halving it for the quarter-turn results is exact and adds no second
  // rounding.
  const float pi = float(M_PI);
  // Expected values are computed in double and then narrowed. The two-argument rows are chosen so
  // that swapped arguments fail: atan2(1, 0) is a quarter turn but atan2(0, 1) is 0, pow(2, -1) is
  // 0.5 but pow(-1, 2) is 1, and fmod(5.5, 2) is 1.5 but fmod(2, 5.5) is 2. A negative base with a
  // fractional exponent gives NaN, so pow of -8 and 1/3 is not -2. 10^39 fits a double and becomes
  // infinite as a float.
  RunCases(
           {
               {"sin of -0", TARN_GUEST_ADDRESS(NativeFloatSin), {-0.0f}, -0.0f},
               {"sin of inf", TARN_GUEST_ADDRESS(NativeFloatSin), {kInf}, kNan},
               {"sin of 1", TARN_GUEST_ADDRESS(NativeFloatSin), {1.0f}, float(std::sin(1.0))},
               {"cos of a denormal", TARN_GUEST_ADDRESS(NativeFloatCos), {kDenormal}, 1.0f},
               {"cos of NaN", TARN_GUEST_ADDRESS(NativeFloatCos), {kNan}, kNan},
               {"tan of -0", TARN_GUEST_ADDRESS(NativeFloatTan), {-0.0f}, -0.0f},
               {"atan of -inf", TARN_GUEST_ADDRESS(NativeFloatAtan), {-kInf}, -pi / 2},
               {"atan2: the ordinate first", TARN_GUEST_ADDRESS(NativeFloatAtan2), {1.0f, 0.0f}, pi / 2},
               {"atan2 of (-1, -0)", TARN_GUEST_ADDRESS(NativeFloatAtan2), {-0.0f, -1.0f}, -pi},
               {"atan2 of NaN", TARN_GUEST_ADDRESS(NativeFloatAtan2), {kNan, 1.0f}, kNan},
               {"pow 2, -1", TARN_GUEST_ADDRESS(NativeFloatPow), {2.0f, -1.0f}, 0.5f},
               {"pow 2, 31", TARN_GUEST_ADDRESS(NativeFloatPow), {2.0f, 31.0f}, 2147483648.0f},
               {"pow NaN, 0", TARN_GUEST_ADDRESS(NativeFloatPow), {kNan, 0.0f}, 1.0f},
               {"pow -8, 1/3", TARN_GUEST_ADDRESS(NativeFloatPow), {-8.0f, 1.0f / 3.0f}, kNan},
               {"pow 0, -1", TARN_GUEST_ADDRESS(NativeFloatPow), {0.0f, -1.0f}, kInf},
               {"pow -0, -1", TARN_GUEST_ADDRESS(NativeFloatPow), {-0.0f, -1.0f}, -kInf},
               {"pow 10, 39 overflows", TARN_GUEST_ADDRESS(NativeFloatPow), {10.0f, 39.0f}, kInf},
               {"fmod: the dividend first", TARN_GUEST_ADDRESS(NativeFloatFmod), {5.5f, 2.0f}, 1.5f},
               {"fmod keeps the dividend's sign", TARN_GUEST_ADDRESS(NativeFloatFmod), {-5.5f, 2.0f}, -1.5f},
               {"fmod by 0", TARN_GUEST_ADDRESS(NativeFloatFmod), {1.0f, 0.0f}, kNan},
               {"fmod of inf", TARN_GUEST_ADDRESS(NativeFloatFmod), {kInf, 1.0f}, kNan},
               {"fmod of -0", TARN_GUEST_ADDRESS(NativeFloatFmod), {-0.0f, 1.0f}, -0.0f},
               {"log of 0", TARN_GUEST_ADDRESS(NativeFloatLog), {0.0f}, -kInf},
               {"log of -1", TARN_GUEST_ADDRESS(NativeFloatLog), {-1.0f}, kNan},
               {"log of a denormal", TARN_GUEST_ADDRESS(NativeFloatLog), {kDenormal}, float(std::log(double(kDenormal)))},
               {"log10 of 1000", TARN_GUEST_ADDRESS(NativeFloatLog10), {1000.0f}, 3.0f},
               {"log10 of -0", TARN_GUEST_ADDRESS(NativeFloatLog10), {-0.0f}, -kInf},
               {"log10 of inf", TARN_GUEST_ADDRESS(NativeFloatLog10), {kInf}, kInf},
           });
}

TEST_F(FloatFunctionTest, TheArcNativesClampTheirArgument) {
  // Returns the result's bits, so two calls can be compared exactly even if both gave NaN.
  const auto call = [&](uint32_t routine, float x) { return std::bit_cast<uint32_t>(CallFloat(routine, {x})); };
  // These locals hold guest addresses; std::acos and std::asin below are still the host functions
  // that supply reference values.
  const uint32_t acos = TARN_GUEST_ADDRESS(NativeFloatArcCos);
  const uint32_t asin = TARN_GUEST_ADDRESS(NativeFloatArcSin);
  // Matching the result at the bound shows that the argument was clamped, whatever value the
  // native gives there. The checks with a tolerance further down then tie the bounds to real
  // angles.
  EXPECT_EQ(call(acos, 2.5f), call(acos, 1.0f));
  EXPECT_EQ(call(acos, kInf), call(acos, 1.0f));
  EXPECT_EQ(call(acos, kNan), call(acos, 1.0f)) << "a NaN counts as 1";
  EXPECT_EQ(call(acos, -7.0f), call(acos, -1.0f));
  EXPECT_EQ(call(acos, -kInf), call(acos, -1.0f));
  EXPECT_NEAR(CallFloat(acos, {1.0f}), 0.0f, 1e-6f);
  EXPECT_NEAR(CallFloat(acos, {-1.0f}), float(M_PI), 1e-5f);
  EXPECT_NEAR(CallFloat(acos, {0.5f}), float(std::acos(0.5)), 1e-5f);
  EXPECT_EQ(call(asin, kNan), call(asin, 1.0f));
  // Since a NaN is taken as the upper bound, the arc sine gives pi / 2, where the arc cosine gives
  // about 0.
  EXPECT_NEAR(CallFloat(asin, {kNan}), float(M_PI / 2), 1e-5f) << "a quarter turn";
  EXPECT_EQ(call(asin, -3.0f), call(asin, -1.0f));
  EXPECT_NEAR(CallFloat(asin, {0.5f}), float(std::asin(0.5)), 1e-5f);
  EXPECT_NEAR(CallFloat(acos, {kDenormal}), float(M_PI / 2), 1e-5f);
}

TEST_F(FloatFunctionTest, TheTangentApproximationAndTheCubeRoot) {
  const uint32_t tan = TARN_GUEST_ADDRESS(NativeFloatTanApprox);
  // An approximation, so it is held to within 1e-5 of the library tangent and not to its exact
  // bits.
  EXPECT_NEAR(CallFloat(tan, {0.5f}), float(std::tan(0.5)), 1e-5f);
  // Unlike NativeFloatTan, which keeps the sign of -0.
  EXPECT_EQ(std::bit_cast<uint32_t>(CallFloat(tan, {-0.0f})), 0u) << "a lane of -0 gives +0";
  EXPECT_TRUE(std::isnan(CallFloat(tan, {kNan})));
  // The cube root accepts negative arguments, where NativeFloatPow with an exponent of 1/3 gives
  // NaN: -8 becomes -2. It also does not pass NaN or -0 through; both come back as +0. The root of
  // the denormal is about 2^-50, an ordinary float, so the argument must not be flushed to zero.
  RunCases(
           {
               {"cube root of -8", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {-8.0f}, -2.0f},
               {"cube root of 27", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {27.0f}, float(std::pow(27.0, 1.0 / 3.0))},
               {"cube root of NaN", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {kNan}, 0.0f},
               {"cube root of -0", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {-0.0f}, 0.0f},
               {"cube root of -inf", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {-kInf}, -kInf},
               {"cube root of a denormal", TARN_GUEST_ADDRESS(NativeFloatCubeRoot), {kDenormal},
                float(std::pow(double(kDenormal), 1.0 / 3.0))},
           });
}

}  // namespace
}  // namespace tarn::natives
