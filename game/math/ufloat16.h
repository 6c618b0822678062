// Packing floats into the unsigned 16-bit float format.
#pragma once

#include "game/math/types.h"

namespace tarn::math {

// Writes x as a UFloat16, the fraction truncated to 10 bits: 0 at or below zero (−0 included) and
// below 2^−31, 0xFFFF at or above 2^33, for +∞ and for any NaN.
void FloatToUFloat16(UFloat16* dst, float x);

}  // namespace tarn::math
