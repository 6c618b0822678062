/*
 * Converts between floats and the 6-bit-exponent, 10-bit-mantissa format by moving bit fields,
 * with no arithmetic on the value.
 */
#include "game/math/ufloat16.h"

#include "game/math/float_util.h"

namespace tarn::math {
namespace {

// The float biased exponents that the 6-bit exponent covers: 2^−31 to 2^32.
constexpr uint32_t kFirstExponent = 96;
constexpr uint32_t kLastExponent = 159;
constexpr uint16_t kSaturated = 0xFFFF;

}  // namespace

void FloatToUFloat16(UFloat16* dst, float x) {
  uint16_t packed = 0;
  if (!(x <= 0.0f)) {  // a NaN goes on, and saturates through its exponent
    const uint32_t bits = FloatBits(x);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t fraction = bits & 0x7FFFFF;
    // Infinities and NaNs carry exponent 255, so they saturate here; a smaller exponent than the
    // first leaves packed at 0.
    if (exponent > kLastExponent) {
      packed = kSaturated;
    } else if (exponent >= kFirstExponent) {
      // For 1.5 the exponent 127 gives 31 and the fraction 0x400000 gives 0x200, packed as 0x7E00.
      packed = uint16_t(((exponent - kFirstExponent) << 10) | (fraction >> 13));
    }
  }
  dst->bits = packed;
}

float UFloat16ToFloat(uint16_t bits) {
  constexpr uint32_t kExponentShift = 10;
  constexpr uint32_t kMantissaMask = 0x3FF;
  constexpr uint32_t kFloatExponentShift = 23;
  const uint32_t exponent = (uint32_t(bits) >> kExponentShift) + kFirstExponent;
  const uint32_t mantissa = (bits & kMantissaMask) << (kFloatExponentShift - kExponentShift);
  return FloatFromBits(exponent << kFloatExponentShift | mantissa);
}

}  // namespace tarn::math
