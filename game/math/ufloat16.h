// Packing floats into the unsigned 16-bit float format.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::math {

// Writes x as a UFloat16, the fraction truncated to 10 bits: 0 at or below zero (−0 included) and
// below 2^−31, 0xFFFF at or above 2^33, for +∞ and for any NaN.
void FloatToUFloat16(UFloat16* dst, float x);
// The float of a UFloat16's bits: exponent field = the top six bits + 96, the low ten bits the top
// of the mantissa, sign 0. Bits 0 give 2^−31, not 0: callers that mean "not set" by 0 test it.
float UFloat16ToFloat(uint16_t bits);

}  // namespace tarn::math
