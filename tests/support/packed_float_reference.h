// C++ references of the guest's gamma curve and small floats, as translated shaders compute them.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace orvix::test {

inline float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }

// 7e3: (1 + m/128) x 2^(e-3), or m/128 x 2^-2 when e is 0.
inline float Reference7e3(uint32_t code) {
  uint32_t m = code & 0x7F, e = (code >> 7) & 7;
  return e ? std::ldexp(1.0f + float(m) / 128.0f, int(e) - 3) : std::ldexp(float(m) / 128.0f, -2);
}

// 20e4: (1 + m/2^20) x 2^(e-15), or m/2^20 x 2^-14 when e is 0; halved for the half range.
inline double Reference20e4(uint32_t code, bool half_range) {
  uint32_t m = code & 0xFFFFF, e = (code >> 20) & 0xF;
  double value = e ? std::ldexp(1.0 + double(m) / 1048576.0, int(e) - 15) : std::ldexp(double(m) / 1048576.0, -14);
  return half_range ? value / 2.0 : value;
}

// The gamma curve's pieces in float arithmetic, NaN and values outside [0, 1] clamped first.
inline float ReferenceGammaToLinear(float gamma) {
  gamma = std::isnan(gamma) ? 0.0f : std::fmin(std::fmax(gamma, 0.0f), 1.0f);
  bool top = gamma >= FloatFromBits(0x3F40C0C1), low = gamma >= FloatFromBits(0x3E808081),
       mid = gamma >= FloatFromBits(0x3EC0C0C1);
  float scale = mid ? (top ? 1.0f / 128.0f : 1.0f / 256.0f) : (low ? 1.0f / 512.0f : 1.0f / 1024.0f);
  float offset = mid ? (top ? -1024.0f : -256.0f) : (low ? -64.0f : 0.0f);
  float linear = gamma * 261120.0f * scale + offset;
  linear = linear + std::trunc(linear * scale);
  return linear * FloatFromBits(0x3A802008);
}

inline float ReferenceLinearToGamma(float linear) {
  linear = std::isnan(linear) ? 0.0f : std::fmin(std::fmax(linear, 0.0f), 1.0f);
  bool top = linear >= FloatFromBits(0x3F002008), low = linear >= FloatFromBits(0x3D802008),
       mid = linear >= FloatFromBits(0x3E002008);
  float scale = mid ? (top ? 127.875f : 255.75f) : (low ? 511.5f : 1023.0f);
  float offset = mid ? (top ? FloatFromBits(0x3F008081) : FloatFromBits(0x3E808081))
                     : (low ? FloatFromBits(0x3E008081) : 0.0f);
  return std::trunc(linear * scale) * FloatFromBits(0x3B808081) + offset;
}

}  // namespace orvix::test
