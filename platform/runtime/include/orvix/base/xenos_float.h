// The console GPU's 24-bit depth float, 20e4: bits 0-19 the mantissa m, bits 20-23 the exponent e
// biased by 15, no sign; (1 + m / 2^20) * 2^(e - 15) for e > 0, m / 2^20 * 2^-14 for e = 0. Its
// range is 0 to just below 2. Served by the runtime to the GPU plug-in, in the plug-in's namespace
// of console GPU numbers.
#pragma once

#include <bit>
#include <cstdint>

namespace orvix::graphics::xenos {

// Negative values (and -0, and negative NaN) give 0; values from the largest 20e4 number up (and
// infinity and NaN) give it. Below that the result is truncated, or rounded to nearest even.
constexpr uint32_t Float32To20e4(float value, bool round_to_nearest_even) {
  constexpr uint32_t kLargest20e4AsFloat32 = 0x3FFFFFF8;  // 1.99999905, the largest 20e4 number
  constexpr uint32_t kSmallestNormalAsFloat32 = 0x38800000;  // 2^-14
  constexpr uint32_t kRebiasExponent = 0xC8000000;  // -(127 - 15) << 23, modulo 2^32
  uint32_t bits = std::bit_cast<uint32_t>(value);
  if (int32_t(bits) <= 0) return 0;
  if (bits > kLargest20e4AsFloat32) bits = kLargest20e4AsFloat32;
  uint32_t f;  // the result with three more mantissa bits
  if (bits < kSmallestNormalAsFloat32) {
    const uint32_t shift = 113 - (bits >> 23);
    f = ((bits & 0x7FFFFF) | 0x800000) >> (shift < 24 ? shift : 24);
  } else {
    f = bits + kRebiasExponent;
  }
  if (round_to_nearest_even) f += 3 + ((f >> 3) & 1);
  return (f >> 3) & 0xFFFFFF;
}

// The bits above 23 are ignored. Every 20e4 number is exactly a 32-bit float.
constexpr float Float20e4To32(uint32_t f24) {
  f24 &= 0xFFFFFF;
  if (f24 == 0) return 0.0f;
  uint32_t mantissa = f24 & 0xFFFFF;
  int32_t exponent = int32_t(f24 >> 20);
  if (exponent == 0) {
    // Normalise: move the top set bit of the mantissa to bit 20, the implicit one.
    const int32_t shift = std::countl_zero(mantissa) - 11;
    mantissa = (mantissa << shift) & 0xFFFFF;
    exponent = 1 - shift;
  }
  return std::bit_cast<float>(uint32_t(exponent + 112) << 23 | mantissa << 3);
}

}  // namespace orvix::graphics::xenos
