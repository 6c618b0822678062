/*
 * Evaluates one scalar function per native, without state. Most library functions take the float
 * widened to double and round the result back once, while the approximate ones run the game's own
 * math routines, some of them through one lane of a vector routine. The simple products are worked
 * in single precision, where the order of the roundings shows in the last bit.
 */
#include "game/natives/float_function_natives.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/math/trig.h"
#include "game/math/types.h"
#include "game/natives/current_object.h"
#include "orvix/console/crt_math.h"

namespace tarn::natives {

namespace {

namespace crt = orvix::console;

// Lane 0 of a four-lane routine; the other lanes' results are not used.
template <typename Lanes>
float Lane0(Lanes routine, float x) {
  return routine(math::Vec4f{x, 0.0f, 0.0f, 0.0f})[0];
}

}  // namespace

float NativeFloatSin(float x) { return float(crt::GuestSin(x)); }
TARN_GUEST_FUNCTION(NativeFloatSin);
float NativeFloatCos(float x) { return float(crt::GuestCos(x)); }
TARN_GUEST_FUNCTION(NativeFloatCos);
float NativeFloatTan(float x) { return float(crt::GuestTan(x)); }
TARN_GUEST_FUNCTION(NativeFloatTan);
// Uses a different routine from NativeFloatTan, so the two need not agree to the last bit.
float NativeFloatTanApprox(float x) { return Lane0(math::VecTan4, x); }
TARN_GUEST_FUNCTION(NativeFloatTanApprox);
float NativeFloatAtan(float x) { return float(crt::GuestAtan(x)); }
TARN_GUEST_FUNCTION(NativeFloatAtan);
float NativeFloatAtan2(float y, float x) { return float(crt::GuestAtan2(y, x)); }
TARN_GUEST_FUNCTION(NativeFloatAtan2);
float NativeFloatArcSin(float x) { return math::ArcSinApprox(x); }
TARN_GUEST_FUNCTION(NativeFloatArcSin);
// The clamp runs first, so the vector routine is given only arguments in its domain.
float NativeFloatArcCos(float x) { return Lane0(math::VecArcCos, math::ClampArcSinArgument(x)); }
TARN_GUEST_FUNCTION(NativeFloatArcCos);
float NativeFloatPow(float x, float y) { return float(crt::GuestPow(x, y)); }
TARN_GUEST_FUNCTION(NativeFloatPow);
float NativeFloatFmod(float x, float y) { return float(crt::GuestFmod(x, y)); }
TARN_GUEST_FUNCTION(NativeFloatFmod);
float NativeFloatLog(float x) { return float(crt::GuestLog(x)); }
TARN_GUEST_FUNCTION(NativeFloatLog);
float NativeFloatLog10(float x) { return float(crt::GuestLog10(x)); }
TARN_GUEST_FUNCTION(NativeFloatLog10);
float NativeFloatSqrt(float x) { return float(std::sqrt(double(x))); }
TARN_GUEST_FUNCTION(NativeFloatSqrt);
float NativeFloatSquare(float x) { return x * x; }
TARN_GUEST_FUNCTION(NativeFloatSquare);
float NativeFloatCube(float x) {
  // The square is rounded before the second product; regrouping can change the last bit.
  const float square = x * x;
  return x * square;
}
TARN_GUEST_FUNCTION(NativeFloatCube);
float NativeFloatCubeRoot(float x) { return math::FloatSignedPow(x); }
TARN_GUEST_FUNCTION(NativeFloatCubeRoot);
// A zero gives an infinity with the sign of the zero.
float NativeFloatReciprocal(float x) { return kOne / x; }
TARN_GUEST_FUNCTION(NativeFloatReciprocal);
float NativeFloatGeometricMean(float a, float b) {
  // The product is formed first: -2 and -8 give 4, factors of opposite sign give NaN, and 1e20
  // twice overflows to infinity.
  const float product = a * b;
  return std::sqrt(product);
}
TARN_GUEST_FUNCTION(NativeFloatGeometricMean);
float NativeFloatHalf(float x) { return kHalf * x; }
TARN_GUEST_FUNCTION(NativeFloatHalf);
float NativeFloatTwice(float x) { return kTwo * x; }
TARN_GUEST_FUNCTION(NativeFloatTwice);

}  // namespace tarn::natives
