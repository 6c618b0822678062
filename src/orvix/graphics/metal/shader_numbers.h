// Number encodings that the plug-in's embedded kernels convert between, as the device converts
// them: IEEE halves, the console's 7e3 colour float, its piecewise-linear gamma curve, and
// normalised integers. The kernels' C++ implementations share these.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

namespace orvix::graphics::metal::numbers {

// IEEE half of a float, rounding to nearest even.
constexpr uint16_t HalfBits(float f) {
  const uint32_t bits = std::bit_cast<uint32_t>(f);
  const uint32_t sign = (bits >> 16) & 0x8000;
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  if (magnitude >= 0x7F800000) return uint16_t(sign | 0x7C00 | (magnitude > 0x7F800000 ? 0x200 : 0));
  if (magnitude >= 0x477FF000) return uint16_t(sign | 0x7C00);  // rounds past the largest half
  if (magnitude < 0x38800000) {  // below the smallest normal half
    if (magnitude < 0x33000000) return uint16_t(sign);
    const uint32_t exponent = magnitude >> 23;
    const uint32_t mantissa = (magnitude & 0x7FFFFF) | 0x800000;
    const uint32_t shift = 126 - exponent;  // to the 10-bit subnormal field
    uint32_t half = mantissa >> shift;
    const uint32_t rest = mantissa & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (rest > halfway || (rest == halfway && (half & 1))) ++half;
    return uint16_t(sign | half);
  }
  uint32_t half = ((magnitude - 0x38000000) >> 13);
  const uint32_t rest = magnitude & 0x1FFF;
  if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;
  return uint16_t(sign | half);
}

// Every half is exactly a float.
inline float HalfToFloat(uint32_t h) {
  h &= 0xFFFF;
  const uint32_t sign = (h & 0x8000) << 16;
  const uint32_t exponent = (h >> 10) & 0x1F;
  const uint32_t mantissa = h & 0x3FF;
  if (exponent == 0x1F) return std::bit_cast<float>(sign | 0x7F800000 | (mantissa << 13));
  if (exponent == 0) {
    const float magnitude = std::ldexp(float(mantissa), -24);
    return sign ? -magnitude : magnitude;
  }
  return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

// NaN clamps to the low end, as the device's clamp does.
inline float Saturate(float v, float low = 0.0f, float high = 1.0f) {
  return std::isnan(v) ? low : std::min(std::max(v, low), high);
}

// Clamped to [0, 1], scaled, + 0.5 and truncated. Inlined: kernels' row loops call it per channel.
[[gnu::always_inline]] inline uint32_t PackUnorm(float v, uint32_t max_value) { return uint32_t(Saturate(v) * float(max_value) + 0.5f); }

// Clamped to [-1, 1], times 32767, rounded half away from zero; 16 bits.
inline uint32_t PackSnorm16(float v) {
  return uint32_t(int32_t(std::round(Saturate(v, -1.0f, 1.0f) * 32767.0f))) & 0xFFFF;
}

// 7e3: 3-bit exponent biased by 3, 7-bit mantissa, no sign; 0 to 31.875. Clamped into that range
// and rounded to nearest even.
inline uint32_t Float32To7e3(float v) {
  v = Saturate(v, 0.0f, 31.875f);
  if (v < 0.25f) return uint32_t(std::nearbyint(v * 512.0f));  // denormal; 128 carries into e = 1
  int exponent = 0;
  const float fraction = std::frexp(v, &exponent);  // v = fraction * 2^exponent, fraction in [0.5, 1)
  // Mantissa steps at this exponent; a carry past 127 moves into the next exponent by itself.
  const uint32_t biased = uint32_t(exponent - 1 + 3);
  return std::min<uint32_t>((biased << 7) + uint32_t(std::nearbyint((fraction * 2.0f - 1.0f) * 128.0f)), 0x3FF);
}

inline float Float7e3To32(uint32_t bits) {
  const uint32_t exponent = (bits >> 7) & 7;
  const uint32_t mantissa = bits & 0x7F;
  if (exponent == 0) return std::ldexp(float(mantissa), -9);
  return std::ldexp(1.0f + float(mantissa) / 128.0f, int(exponent) - 3);
}

// The console's piecewise-linear gamma curve, from linear [0, 1] to gamma [0, 1].
inline float LinearToPwlGamma(float v) {
  v = Saturate(v);
  float scale, offset;
  if (v < 64.0f / 1023.0f) {
    scale = 1023.0f, offset = 0.0f;
  } else if (v < 128.0f / 1023.0f) {
    scale = 1023.0f / 2.0f, offset = 32.0f / 255.0f;
  } else if (v < 512.0f / 1023.0f) {
    scale = 1023.0f / 4.0f, offset = 64.0f / 255.0f;
  } else {
    scale = 1023.0f / 8.0f, offset = 128.0f / 255.0f;
  }
  return std::trunc(v * scale) / 255.0f + offset;
}

}  // namespace orvix::graphics::metal::numbers
