/*
 * Measures the fast sine, cosine, tangent and inverse functions against the double-precision
 * standard library, and pins their results at edges such as ±0, NaN, infinity and the ends of the
 * domain. Most error bounds come from one sweep helper, which takes the function, its reference
 * and a weight that makes the error absolute, relative or growing with the argument. Exact
 * comparisons are kept for values that must come out bit for bit, such as symmetries and stored
 * copies. The signed power and the console maths routines are checked on single values.
 */
#include "game/math/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "orvix/console/crt_math.h"
#include "tests/game/math/math_test_support.h"

namespace tarn::math {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Largest absolute error of f against the reference over n + 1 evenly spaced floats of [lo, hi],
// each divided by weight(x).
template <typename F, typename R, typename W>
double WorstError(double lo, double hi, int n, F f, R reference, W weight) {
  double worst = 0;
  for (int i = 0; i <= n; ++i) {
    // The argument is rounded to float first, and the reference is evaluated at that same float.
    // Otherwise the rounding of x would count as an error of f. Running i up to n includes both
    // ends.
    const float x = float(lo + (hi - lo) * i / n);
    worst = std::max(worst, std::fabs(double(f(x)) - reference(double(x))) / weight(x));
  }
  return worst;
}
// With a weight of 1 the sweep gives the plain absolute error.
auto One = [](float) { return 1.0; };

using MathSinCosPairTest = test::MathMemoryTest;

TEST_F(MathSinCosPairTest, StoresBothValuesAndReturnsTheCosine) {
  auto* sin_out = New<orvix::be<float>>();
  auto* cos_out = New<orvix::be<float>>();
  EXPECT_EQ(SinCosPair(sin_out, cos_out, 0.0f), 1.0f) << "c0 of the table";
  EXPECT_EQ(*sin_out, 0.0f);
  EXPECT_EQ(*cos_out, 1.0f);
  const float result = SinCosPair(sin_out, cos_out, 0.7f);
  // The returned cosine must have the same bits as the stored one, so a caller may use either.
  EXPECT_EQ(test::Bits(result), test::Bits(*cos_out));
  EXPECT_NEAR(*sin_out, std::sin(0.7), 1e-6);
}

TEST(MathSinCosValues, ReducesSymmetricallyAndWithoutSpecialCases) {
  // 7/(2π) is about 1.11, so k = 1 and r is about 0.717. For −7 both change sign, which makes the
  // sines exact opposites and the cosines equal without any tolerance.
  const SinCos plus = SinCosValues(7.0f), minus = SinCosValues(-7.0f);
  EXPECT_EQ(plus.sin, -minus.sin) << "k = ±1 and r = ±(7 − 2π)";
  EXPECT_EQ(plus.cos, minus.cos);
  EXPECT_NEAR(plus.sin, std::sin(7.0), 1e-6);
  const SinCos pi = SinCosValues(kPi);  // k = 1: r = π − 2π
  EXPECT_NEAR(pi.sin, 0.0, 1e-6);
  EXPECT_NEAR(pi.cos, -1.0, 1e-6);
  const SinCos nan = SinCosValues(kNaN);
  EXPECT_TRUE(std::isnan(nan.sin) && std::isnan(nan.cos));
  const SinCos huge = SinCosValues(1e30f);  // k saturates; the polynomials run on what is left
  // Passes when the sine is not finite or lies outside [−1, 1]: a huge argument gets no fallback
  // value, so callers must keep their angles moderate.
  EXPECT_FALSE(std::isfinite(huge.sin) && std::fabs(huge.sin) <= 1.0f);
}

// Over one turn both values are within 1e-6 of the exact ones; further out the reduction by the
// rounded 2π adds about 2e-7 per turn.
TEST(MathSinCosValues, ApproximationErrorOverItsRange) {
  auto sin = [](float x) { return SinCosValues(x).sin; };
  auto cos = [](float x) { return SinCosValues(x).cos; };
  auto sin_ref = [](double x) { return std::sin(x); };
  auto cos_ref = [](double x) { return std::cos(x); };
  EXPECT_LE(WorstError(-M_PI, M_PI, 100000, sin, sin_ref, One), 1e-6);
  EXPECT_LE(WorstError(-M_PI, M_PI, 100000, cos, cos_ref, One), 1e-6);
  // The allowed error grows with the number of turns: at x = 200 the weight is about 32.8, which
  // allows about 3.3e-5.
  auto turns = [](float x) { return 1 + std::fabs(x) / (2 * M_PI); };
  EXPECT_LE(WorstError(-200, 200, 100000, sin, sin_ref, turns), 1e-6);
  EXPECT_LE(WorstError(-200, 200, 100000, cos, cos_ref, turns), 1e-6);
}

TEST(MathVecSin, ApproximationErrorAndLanes) {
  EXPECT_EQ(VecSin({0, 0, 0, 0}), (Vec4f{0, 0, 0, 0}));
  // Four different inputs show that lanes do not mix. The last, 10, lies more than one turn out
  // and needs the reduction.
  const Vec4f lanes = VecSin({0.5f, -2.0f, 3.0f, 10.0f});
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(lanes[i], std::sin(double((Vec4f{0.5f, -2.0f, 3.0f, 10.0f})[i])), 2e-6);
  auto sin = [](float x) { return VecSin({x, 0, 0, 0})[0]; };
  auto sin_ref = [](double x) { return std::sin(x); };
  EXPECT_LE(WorstError(-M_PI, M_PI, 100000, sin, sin_ref, One), 1e-6);
  EXPECT_LE(WorstError(-200, 200, 100000, sin, sin_ref, [](float x) { return 1 + std::fabs(x) / (2 * M_PI); }), 1e-6);
  EXPECT_NEAR(sin(1.0f + kTwoPi), sin(1.0f), 1e-6) << "periodic up to the rounding of the reduction";
}

TEST(MathVecArcCos, ApproximationErrorAndEdges) {
  auto acos = [](float x) { return VecArcCos({x, x, x, x})[0]; };
  EXPECT_LE(WorstError(-1, 1, 200000, acos, [](double x) { return std::acos(x); }, One), 8e-7);
  EXPECT_EQ(VecArcCos({0, 0, 0, 0}), (Vec4f{kHalfPi, kHalfPi, kHalfPi, kHalfPi}));
  // Each lane has its own edge case, so the NaN results of the last two must not leak into the
  // first two.
  const Vec4f ends = VecArcCos({1, -1, 1.0001f, kNaN});
  EXPECT_NEAR(ends[0], 0.0, 8e-7) << "the root factor is 0, not 0·∞";
  EXPECT_NEAR(ends[1], M_PI, 8e-7);
  EXPECT_TRUE(std::isnan(ends[2])) << "|x| > 1";
  EXPECT_TRUE(std::isnan(ends[3]));
  // Uses the identity acos(x) + acos(−x) = π, which ties the two halves of the domain together
  // more tightly than the separate error bounds do.
  for (float x : {0.1f, 0.5f, 0.99f, 1.0f}) EXPECT_NEAR(double(acos(x)) + acos(-x), M_PI, 3e-7) << "odd about π/2";
}

TEST(MathArcSinApprox, ClampsAndApproximates) {
  const float one = ArcSinApprox(1.0f);
  EXPECT_NEAR(one, M_PI / 2, 8e-7);
  EXPECT_EQ(ArcSinApprox(1.5f), one) << "the upper replacement value";
  // NaN takes the upper replacement value, like any input above 1, so it cannot be recognised in
  // the result.
  EXPECT_EQ(ArcSinApprox(kNaN), one);
  EXPECT_EQ(ArcSinApprox(kInf), one);
  EXPECT_EQ(ArcSinApprox(-1.0f), -one);
  EXPECT_EQ(ArcSinApprox(-3.0f), -one) << "the lower replacement value";
  EXPECT_EQ(ArcSinApprox(0.0f), 0.0f);
  auto asin = [](float x) { return ArcSinApprox(x); };
  auto asin_ref = [](double x) { return std::asin(x); };
  // An absolute bound says little near zero: at x = 1e-6 an error of 8e-7 would be 80 percent of
  // the value. The sweep after this one therefore divides by asin(x), and starts above 0 to keep
  // that divisor positive.
  EXPECT_LE(WorstError(-1, 1, 200000, asin, asin_ref, One), 8e-7);
  // Relative to the value near zero.
  EXPECT_LE(WorstError(1e-6, 0.1, 100000, asin, asin_ref, [](float x) { return std::asin(double(x)); }), 2.5e-6);
}

TEST(MathVecTan4, ApproximationErrorAndEdges) {
  const Vec4f zeros = VecTan4({0.0f, -0.0f, 0.0f, -0.0f});
  // The bits are compared because −0 == +0 would hide the sign.
  for (float z : zeros) EXPECT_EQ(test::Bits(z), 0u) << "±0 gives +0";
  auto tan = [](float x) { return VecTan4({x, 0, 0, 0})[0]; };
  auto tan_ref = [](double x) { return std::tan(x); };
  // The sweep hits x = 0, where the tangent is 0; the floor of 1e-30 avoids dividing 0 by 0 there.
  auto relative = [](float x) { return std::max(std::fabs(std::tan(double(x))), 1e-30); };
  EXPECT_LE(WorstError(-1.5, 1.5, 100000, tan, tan_ref, relative), 4e-7);
  // Over several periods the error is relative where the tangent is large and absolute where it is
  // below 1, and it may grow with |x| because of the range reduction.
  EXPECT_LE(WorstError(-20, 20, 100000, tan, tan_ref, [](float x) {
              return std::max(std::fabs(std::tan(double(x))), 1.0) * (1 + std::fabs(x));
            }),
            1e-6);
  const float just_past_quarter = 1.57079637f;  // above π/2: k odd and r tiny
  // This float is about 4.4e-8 above π/2, so the tangent is about −2.3e7. The neighbour just below
  // π/2 must give a large positive value instead.
  EXPECT_LT(tan(just_past_quarter), -1e7f);
  EXPECT_GT(tan(1.5707962f), 1e6f);
  EXPECT_TRUE(std::isnan(tan(kNaN)));
}

TEST(MathFloatSignedPow, KeepsTheSignAndSkipsZerosAndNaNs) {
  // The function takes the cube root of the magnitude and puts the sign back: −8 gives −2.
  EXPECT_EQ(FloatSignedPow(-8.0f), -2.0f);
  EXPECT_EQ(FloatSignedPow(8.0f), 2.0f);
  EXPECT_EQ(FloatSignedPow(27.0f), 3.0f);
  EXPECT_EQ(FloatSignedPow(-0.125f), -0.5f);
  // Zeros of either sign and NaN all give +0, checked by bits, so a NaN does not pass through.
  for (float x : {0.0f, -0.0f, kNaN}) EXPECT_EQ(test::Bits(FloatSignedPow(x)), 0u) << x;
}

TEST(MathConsoleRoutines, HaveTheStandardMeanings) {
  using namespace orvix::console;
  EXPECT_EQ(GuestSin(0.5), std::sin(0.5));
  EXPECT_EQ(GuestCos(0.5), std::cos(0.5));
  EXPECT_EQ(GuestCos(M_PI), -1.0);
  EXPECT_EQ(GuestAtan2(1.0, 0.0), M_PI / 2) << "y first";
  EXPECT_EQ(GuestAtan2(0.0, -1.0), M_PI);
  EXPECT_EQ(GuestPow(2.0, 10.0), 1024.0);
  EXPECT_EQ(GuestLog(M_E), 1.0);
  EXPECT_EQ(GuestLog(0.0), -std::numeric_limits<double>::infinity());
  // The result is the integer 1 or 0, and NaN counts as not finite.
  EXPECT_EQ(GuestIsFinite(1e308), 1);
  EXPECT_EQ(GuestIsFinite(std::numeric_limits<double>::infinity()), 0);
  EXPECT_EQ(GuestIsFinite(std::numeric_limits<double>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace tarn::math
