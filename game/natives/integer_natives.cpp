/*
 * Computes on the arguments alone, with no state. Values pass through U before they are added,
 * multiplied or negated and back through S, because signed overflow is undefined in C++ while
 * unsigned wraps.
 */
#include "game/natives/integer_natives.h"

#include "bridge/guest_function.h"
#include "game/math/float_util.h"
#include "orvix/console/crt_math.h"

namespace tarn::natives {

namespace {

constexpr uint32_t U(int32_t x) { return uint32_t(x); }
constexpr int32_t S(uint32_t x) { return int32_t(x); }
// The most negative value is its own negation: 0 - 0x80000000 is 0x80000000 again, so NativeIntAbs
// returns it unchanged.
constexpr int32_t Negate(int32_t x) { return S(0u - U(x)); }
// An arithmetic shift right by one (the conversion keeps the sign on this compiler, C++20).
constexpr int32_t ShiftRight1(int32_t x) { return x >> 1; }

}  // namespace

int32_t NativeIntSquare(int32_t x) { return S(U(x) * U(x)); }
TARN_GUEST_FUNCTION(NativeIntSquare);

int32_t NativeIntCube(int32_t x) { return S(U(x) * (U(x) * U(x))); }
TARN_GUEST_FUNCTION(NativeIntCube);

int32_t NativeIntPow(int32_t base, int32_t exponent) {
  // A double holds any 32-bit integer exactly. 2 to the power -1 is 0.5 and gives 0; 10 to the
  // power 10 gives 2147483647.
  return math::TruncateToInt32Saturated(orvix::console::GuestPow(double(base), double(exponent)));
}
TARN_GUEST_FUNCTION(NativeIntPow);

int32_t NativeIntMin(int32_t a, int32_t b) { return a >= b ? b : a; }
TARN_GUEST_FUNCTION(NativeIntMin);

int32_t NativeIntMax(int32_t a, int32_t b) { return b >= a ? b : a; }
TARN_GUEST_FUNCTION(NativeIntMax);

int32_t NativeIntMin3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = NativeIntMin(a, b);
  return m >= c ? c : m;
}
TARN_GUEST_FUNCTION(NativeIntMin3);

int32_t NativeIntMax3(int32_t a, int32_t b, int32_t c) {
  const int32_t m = NativeIntMax(a, b);
  return c >= m ? c : m;
}
TARN_GUEST_FUNCTION(NativeIntMax3);

int32_t NativeIntAbs(int32_t x) { return x < 0 ? Negate(x) : x; }
TARN_GUEST_FUNCTION(NativeIntAbs);

int32_t NativeIntSign(int32_t x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
TARN_GUEST_FUNCTION(NativeIntSign);

int32_t NativeIntAverage(int32_t a, int32_t b) {
  const uint32_t sum = U(a) + U(b);
  // The sum of two non-negative values fits in 32 unsigned bits, so a logical shift keeps it
  // exact: twice 0x7FFFFFFF is 0xFFFFFFFE, and half of that is 0x7FFFFFFF. An arithmetic shift
  // would give -1.
  if (a >= 0 && b >= 0) return S(sum >> 1);
  // Rounds down, not toward zero: -3 and 0 give -2.
  return ShiftRight1(S(sum));
}
TARN_GUEST_FUNCTION(NativeIntAverage);

int32_t NativeIntAbsDifference(int32_t a, int32_t b) { return NativeIntAbs(S(U(b) - U(a))); }
TARN_GUEST_FUNCTION(NativeIntAbsDifference);

// Negated, halved and negated back in 64 bits: in 32 the negation of the most negative value is
// itself, and its half would come back positive.
int32_t NativeIntHalf(int32_t x) { return x >= 0 ? ShiftRight1(x) : int32_t(-((-int64_t(x)) >> 1)); }
TARN_GUEST_FUNCTION(NativeIntHalf);

int32_t NativeIntTwice(int32_t x) { return S(U(x) << 1); }
TARN_GUEST_FUNCTION(NativeIntTwice);

// With crossed bounds the order decides: for lo 10 and hi 3, an x of 5 gives 3 and an x of 2 gives
// 10.
int32_t NativeIntClamp(int32_t x, int32_t lo, int32_t hi) {
  if (x > hi) return hi;
  return x < lo ? lo : x;
}
TARN_GUEST_FUNCTION(NativeIntClamp);

}  // namespace tarn::natives
