/*
 * Compares, selects, rounds and interpolates scalar floats without state. Minimum, maximum and the
 * clamped interpolation choose by the sign of a difference instead of by a comparison, which fixes
 * what ties and NaN give; the tolerance tests compare bit patterns. The three-argument and
 * interpolation natives build on the simpler ones, so a change to those carries over.
 */
#include "game/natives/float_select_natives.h"

#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/float_util.h"
#include "game/natives/current_object.h"
#include "game/natives/float_function_natives.h"

namespace tarn::natives {

namespace {

using math::SelectNonNegative;

inline constexpr float kZero = 0.0f;
inline constexpr float kMinusOne = -1.0f;
inline constexpr double kZeroD = 0.0;
inline constexpr double kOneD = 1.0;

// For floats without the sign bit, unsigned order of the bits equals numeric order. A set sign bit
// makes the word larger than any of them.
uint32_t Bits(float x) { return std::bit_cast<uint32_t>(x); }

}  // namespace

uint32_t NativeFloatNearlyEqual(float a, float b, float tol) {
  const float d = a - b;
  // 1.0 and 1.5 with tol 0.5 count as equal, as the test is inclusive; NativeFloatNearlyZero(0.5,
  // 0.5) gives 0.
  return Bits(std::fabs(d)) <= Bits(tol) ? 1 : 0;
}
TARN_GUEST_FUNCTION(NativeFloatNearlyEqual);

uint32_t NativeFloatNearlyZero(float x, float tol) { return Bits(std::fabs(x)) < Bits(tol) ? 1 : 0; }
TARN_GUEST_FUNCTION(NativeFloatNearlyZero);

// A NaN difference picks the last operand: y here, x in NativeFloatMax.
float NativeFloatMin(float x, float y) { return SelectNonNegative(y - x, x, y); }
TARN_GUEST_FUNCTION(NativeFloatMin);

float NativeFloatMax(float x, float y) { return SelectNonNegative(y - x, y, x); }
TARN_GUEST_FUNCTION(NativeFloatMax);

float NativeFloatMin3(float x, float y, float z) {
  const float m = NativeFloatMin(x, y);
  return SelectNonNegative(z - m, m, z);
}
TARN_GUEST_FUNCTION(NativeFloatMin3);

float NativeFloatMax3(float x, float y, float z) {
  const float m = NativeFloatMax(x, y);
  return SelectNonNegative(z - m, z, m);
}
TARN_GUEST_FUNCTION(NativeFloatMax3);

float NativeFloatAbs(float x) { return std::fabs(x); }
TARN_GUEST_FUNCTION(NativeFloatAbs);

float NativeFloatSign(float x) {
  if (x > kZero) return kOne;
  return x < kZero ? kMinusOne : kZero;
}
TARN_GUEST_FUNCTION(NativeFloatSign);

float NativeFloatAverage(float a, float b) {
  const float sum = a + b;
  return sum * kHalf;
}
TARN_GUEST_FUNCTION(NativeFloatAverage);

float NativeFloatAbsDifference(float a, float b) { return std::fabs(b - a); }
TARN_GUEST_FUNCTION(NativeFloatAbsDifference);

float StepReciprocal(float step) { return float(double(kOne) / double(step)); }

float RoundToMultiple(float x, float reciprocal, float step) {
  const double q = double(x) * double(reciprocal);
  // For x 7.5 and step 5, q is about 1.5, k is 2 and the result 10; -7.5 gives -10.
  const int64_t k = math::TruncateToInt64Saturated(std::round(q));
  return float(k) * step;
}

float NativeFloatRoundToStep(float x, float step) { return RoundToMultiple(x, StepReciprocal(step), step); }
TARN_GUEST_FUNCTION(NativeFloatRoundToStep);

float NativeFloatClamp(float x, float lo, float hi) {
  // If lo lies above hi, the order decides: with lo 5 and hi 2, x 3 gives 2 but x 1 gives 5. A NaN
  // passes through.
  if (x > hi) return hi;
  return lo > x ? lo : x;
}
TARN_GUEST_FUNCTION(NativeFloatClamp);

// A distance of exactly tol leaves x as it is, so a tol of 0 never snaps.
float NativeFloatSnap(float x, float target, float tol) { return std::fabs(x - target) < tol ? target : x; }
TARN_GUEST_FUNCTION(NativeFloatSnap);

// t is not limited. b - a is rounded before the multiply-add, so t = 1 need not give b: from 1e10
// to 1 it gives 0.
float NativeFloatLerp(float a, float b, float t) { return std::fma(b - a, t, a); }
TARN_GUEST_FUNCTION(NativeFloatLerp);

float NativeFloatInverseLerp(float x, float a, float b) {
  const float num = x - a;
  const float den = b - a;
  return num / den;
}
TARN_GUEST_FUNCTION(NativeFloatInverseLerp);

float NativeFloatInverseLerpClamped(float x, float a, float b) {
  const float t = NativeFloatInverseLerp(x, a, b);
  // The lower limit goes first. A NaN t passes this select and is turned into 1 by the next one.
  const float u = SelectNonNegative(-t, float(kZeroD), t);
  return SelectNonNegative(kOne - u, u, float(kOneD));
}
TARN_GUEST_FUNCTION(NativeFloatInverseLerpClamped);

float NativeFloatInverseLerpWrapped(float x, float a, float b) {
  const float t = NativeFloatInverseLerp(x, a, b);
  const int64_t k = math::TruncateToInt64Saturated(double(t));
  float f = float(double(t) - double(k));
  // Truncation toward zero leaves a negative remainder for negative t: -0.3 has k 0 and becomes
  // 0.7, while 1.5 becomes 0.5.
  if (f < kZero) f = f + kOne;
  return f;
}
TARN_GUEST_FUNCTION(NativeFloatInverseLerpWrapped);

int32_t NativeFloatToInt(float x) { return math::TruncateToInt32Saturated(double(x)); }
TARN_GUEST_FUNCTION(NativeFloatToInt);

// Above 2^24 not every integer has a float: 16777217 becomes 16777216.
float NativeIntToFloat(int32_t i) { return float(i); }
TARN_GUEST_FUNCTION(NativeIntToFloat);

}  // namespace tarn::natives
