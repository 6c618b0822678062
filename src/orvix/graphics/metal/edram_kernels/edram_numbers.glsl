// The number conversions the EDRAM kernels share, written out so that the device stores the bits
// the C++ kernels (shader_numbers.h) store.
// NaN clamps to the low end.
float saturate_low(float v) { return isnan(v) ? 0.0 : min(max(v, 0.0), 1.0); }
uint pack_unorm(float v, uint max_value) {
  precise float scaled = saturate_low(v) * float(max_value);
  precise float rounded = scaled + 0.5;
  return uint(rounded);
}
float unorm(uint v, uint bits) {
  precise float q = float(v & ((1u << bits) - 1u)) / float((1u << bits) - 1u);
  return q;
}

float f7e3_to_f32(uint v) {
  uint e = (v >> 7u) & 7u;
  uint m = v & 0x7Fu;
  return e == 0u ? ldexp(float(m), -9) : ldexp(1.0 + float(m) / 128.0, int(e) - 3);
}

// IEEE halves, rounding to nearest even, NaN as the quiet NaN of its sign.
uint half_bits(float f) {
  uint bits = floatBitsToUint(f);
  uint sign = (bits >> 16u) & 0x8000u;
  uint magnitude = bits & 0x7FFFFFFFu;
  if (magnitude >= 0x7F800000u) return sign | 0x7C00u | (magnitude > 0x7F800000u ? 0x200u : 0u);
  if (magnitude >= 0x477FF000u) return sign | 0x7C00u;
  if (magnitude < 0x38800000u) {
    if (magnitude < 0x33000000u) return sign;
    uint exponent = magnitude >> 23u;
    uint mantissa = (magnitude & 0x7FFFFFu) | 0x800000u;
    uint shift = 126u - exponent;
    uint h = mantissa >> shift;
    uint rest = mantissa & ((1u << shift) - 1u);
    uint halfway = 1u << (shift - 1u);
    if (rest > halfway || (rest == halfway && (h & 1u) != 0u)) ++h;
    return sign | h;
  }
  uint h = (magnitude - 0x38000000u) >> 13u;
  uint rest = magnitude & 0x1FFFu;
  if (rest > 0x1000u || (rest == 0x1000u && (h & 1u) != 0u)) ++h;
  return sign | h;
}
float half_to_float(uint h) {
  h &= 0xFFFFu;
  uint sign = (h & 0x8000u) << 16u;
  uint exponent = (h >> 10u) & 0x1Fu;
  uint mantissa = h & 0x3FFu;
  if (exponent == 0x1Fu) return uintBitsToFloat(sign | 0x7F800000u | (mantissa << 13u));
  if (exponent == 0u) {
    float magnitude = ldexp(float(mantissa), -24);
    return sign != 0u ? -magnitude : magnitude;
  }
  return uintBitsToFloat(sign | ((exponent + 112u) << 23u) | (mantissa << 13u));
}
uint half2_bits(float a, float b) { return half_bits(a) | (half_bits(b) << 16u); }

// Clamped to [-1, 1], times 32767, rounded half away from zero; 16 bits.
uint pack_snorm16(float v) {
  float clamped = isnan(v) ? -1.0 : min(max(v, -1.0), 1.0);
  precise float scaled = abs(clamped) * 32767.0;
  precise float rounded = trunc(scaled);
  if (scaled - rounded >= 0.5) rounded += 1.0;
  return uint(clamped < 0.0 ? -int(rounded) : int(rounded)) & 0xFFFFu;
}

// 7e3: 3-bit exponent biased by 3, 7-bit mantissa, no sign; clamped to 0 to 31.875 and rounded to
// nearest even.
uint f32_to_7e3(float v) {
  v = isnan(v) ? 0.0 : min(max(v, 0.0), 31.875);
  if (v < 0.25) {
    precise float denormal = v * 512.0;
    return uint(roundEven(denormal));
  }
  int exponent;
  float fraction = frexp(v, exponent);
  precise float steps = (fraction * 2.0 - 1.0) * 128.0;
  return min((uint(exponent + 2) << 7u) + uint(roundEven(steps)), 0x3FFu);
}

// The console's piecewise-linear gamma curve, from linear [0, 1] to gamma [0, 1].
float linear_to_pwl_gamma(float v) {
  v = saturate_low(v);
  float scale, offset;
  if (v < 64.0 / 1023.0) {
    scale = 1023.0, offset = 0.0;
  } else if (v < 128.0 / 1023.0) {
    scale = 1023.0 / 2.0, offset = 32.0 / 255.0;
  } else if (v < 512.0 / 1023.0) {
    scale = 1023.0 / 4.0, offset = 64.0 / 255.0;
  } else {
    scale = 1023.0 / 8.0, offset = 128.0 / 255.0;
  }
  precise float scaled = v * scale;
  precise float curved = trunc(scaled) / 255.0 + offset;
  return curved;
}
