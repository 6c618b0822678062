// Conversion of vertex coordinates to the rasteriser's signed 16.8 fixed point.
#pragma once

#include <cmath>
#include <cstdint>

namespace orvix::ui {

// value * 256 rounded to nearest even and saturated to the 24 bits of signed 16.8 (-32768.0 to
// 32767.99609375); NaN gives 0.
inline int32_t FloatToD3D11Fixed16p8(float value) {
  constexpr double kLowest = -double(1 << 23);
  constexpr double kHighest = double((1 << 23) - 1);
  if (std::isnan(value)) return 0;
  const double scaled = double(value) * 256.0;  // exact
  if (scaled <= kLowest) return int32_t(kLowest);
  if (scaled >= kHighest) return int32_t(kHighest);
  double rounded = std::floor(scaled);
  const double fraction = scaled - rounded;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(rounded, 2.0) != 0.0)) rounded += 1.0;
  return int32_t(rounded);
}

}  // namespace orvix::ui
