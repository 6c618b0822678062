// The natives of signed 32-bit integer arithmetic. Sums, products and shifts wrap at 32 bits
// (they are worked in unsigned arithmetic); comparisons are signed; the power saturates.
#pragma once

#include <cstdint>

namespace tarn::natives {

int32_t NativeIntSquare(int32_t x);
int32_t NativeIntCube(int32_t x);
// GuestPow of the two values, truncated toward zero with saturation (NaN gives the most negative).
int32_t NativeIntPow(int32_t base, int32_t exponent);
int32_t NativeIntMin(int32_t a, int32_t b);
int32_t NativeIntMax(int32_t a, int32_t b);
int32_t NativeIntMin3(int32_t a, int32_t b, int32_t c);
int32_t NativeIntMax3(int32_t a, int32_t b, int32_t c);
int32_t NativeIntAbs(int32_t x);
int32_t NativeIntSign(int32_t x);
// Two non-negative values: their exact average rounded down; otherwise their wrapped sum shifted
// right arithmetically.
int32_t NativeIntAverage(int32_t a, int32_t b);
int32_t NativeIntAbsDifference(int32_t a, int32_t b);
// Rounded toward zero; the half of the most negative value is negative.
int32_t NativeIntHalf(int32_t x);
int32_t NativeIntTwice(int32_t x);
// The upper bound is tested first.
int32_t NativeIntClamp(int32_t x, int32_t lo, int32_t hi);

}  // namespace tarn::natives
