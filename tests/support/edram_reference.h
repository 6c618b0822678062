// C++ references of the render back end that interlock pixel shaders carry out in the embedded
// render memory: sample coverage and addresses, the colour encodings, depth and stencil, blending.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <utility>

#include "tests/support/packed_float_reference.h"

namespace orvix::test::edram {

using Color = std::array<float, 4>;
using Packed = std::pair<uint32_t, uint32_t>;  // low and high dword

constexpr uint32_t kTileWidth = 80, kTileHeight = 16, kTileDwords = kTileWidth * kTileHeight, kTileCount = 2048;

inline uint32_t SizeDwords(uint32_t scale_x = 1, uint32_t scale_y = 1) {
  return kTileDwords * kTileCount * scale_x * scale_y;
}

// Where a pixel's samples lie: pitch in 32-bit tiles; msaa_samples 0 one sample, 1 two, 2 four.
struct Layout {
  uint32_t pitch_tiles = 1;
  uint32_t msaa_samples = 0;
  uint32_t scale_x = 1, scale_y = 1;

  uint32_t tile_width() const { return kTileWidth * scale_x; }
  uint32_t tile_height() const { return kTileHeight * scale_y; }
  uint32_t tile_dwords() const { return kTileDwords * scale_x * scale_y; }
  uint32_t sample_x(uint32_t x) const { return msaa_samples >= 2 ? x * 2 : x; }
  uint32_t sample_y(uint32_t y) const { return msaa_samples >= 1 ? y * 2 : y; }

  // Sample 0 of host pixel (x, y) relative to a colour target's base.
  uint32_t Color32(uint32_t x, uint32_t y) const {
    uint32_t sx = sample_x(x), sy = sample_y(y);
    uint32_t tile = (sy / tile_height()) * pitch_tiles + sx / tile_width();
    return tile * tile_dwords() + (sy % tile_height()) * tile_width() + sx % tile_width();
  }
  // A 64-bit tile is half as wide, so a row of tiles holds twice as many.
  uint32_t Color64(uint32_t x, uint32_t y) const {
    uint32_t sx = sample_x(x), sy = sample_y(y), half_width = tile_width() / 2;
    uint32_t tile = (sy / tile_height()) * pitch_tiles * 2 + sx / half_width;
    return tile * tile_dwords() + (sy % tile_height()) * tile_width() + (sx % half_width) * 2;
  }
  // The halves of a depth tile are swapped; the address wraps at the end of the memory.
  uint32_t Depth(uint32_t base_dwords, uint32_t x, uint32_t y) const {
    uint32_t sx = sample_x(x), sy = sample_y(y);
    uint32_t tile = (sy / tile_height()) * pitch_tiles + sx / tile_width();
    uint32_t column = (sx % tile_width() + tile_width() / 2) % tile_width();
    return (base_dwords + tile * tile_dwords() + (sy % tile_height()) * tile_width() + column) %
           SizeDwords(scale_x, scale_y);
  }
  // Sample s after sample 0: the next sample row, the next column, or both.
  uint32_t SampleOffset(uint32_t s, bool is_64bpp) const {
    uint32_t column = is_64bpp ? 2 : 1;
    const uint32_t offsets[] = {0, tile_width(), column, tile_width() + column};
    return offsets[s];
  }
};

// The guest's covered samples from the host's coverage.
inline uint32_t GuestSampleMask(uint32_t host_mask, uint32_t msaa_samples, bool msaa_2x_interlock) {
  auto bit = [&](uint32_t host_sample) { return (host_mask >> host_sample) & 1; };
  switch (msaa_samples) {
    case 1:
      return msaa_2x_interlock ? bit(1) | bit(0) << 1 : bit(0) | bit(3) << 1;
    case 2:
      return bit(0) | bit(2) << 1 | bit(1) << 2 | bit(3) << 3;
    default:
      return host_mask;
  }
}

// Format-and-flags words of the colour encodings.
enum FormatWord : uint32_t {
  k8888 = 0x60,
  k8888Gamma = 0x61,
  k2101010 = 0x62,
  k2101010As10101010 = 0x6A,
  k2101010Float = 0x43,
  k2101010FloatAs16161616 = 0x4C,
  k1616 = 0x64,
  k16161616 = 0x75,
  k1616Float = 0x06,
  k16161616Float = 0x17,
  k32Float = 0x0E,
  k3232Float = 0x1F,
};
inline bool Is64bpp(uint32_t format) { return (format & 0x10) != 0; }

// Clamp to [0, 1] with NaN as 0.
inline float Saturate(float value) { return std::isnan(value) ? 0.0f : std::min(std::max(value, 0.0f), 1.0f); }
inline uint32_t UnormCode(float value, float scale) { return uint32_t(Saturate(value) * scale + 0.5f); }

// The nearest code of a monotonic decoding, ties to the even code.
template <typename Decode>
uint32_t NearestCode(double value, uint32_t code_count, Decode decode) {
  uint32_t low = 0, high = code_count - 1;
  while (low < high) {
    uint32_t middle = (low + high) / 2;
    if (decode(middle) < value) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  if (low == 0) return 0;
  double above = decode(low) - value, below = value - decode(low - 1);
  if (below < above || (below == above && ((low - 1) & 1) == 0)) return low - 1;
  return low;
}

inline uint32_t Float32To7e3(float value) {
  float clamped = std::isnan(value) ? 0.0f : std::min(std::max(value, 0.0f), 31.875f);
  return NearestCode(clamped, 1024, [](uint32_t code) { return double(Reference7e3(code)); });
}

// IEEE half, rounded to nearest even; value within the half range.
inline uint32_t FloatToHalf(float value) {
  uint32_t sign = std::signbit(value) ? 0x8000 : 0;
  double magnitude = std::fabs(double(value));
  auto decode = [](uint32_t code) {
    uint32_t e = code >> 10, m = code & 0x3FF;
    return e ? std::ldexp(1.0 + m / 1024.0, int(e) - 15) : std::ldexp(m / 1024.0, -14);
  };
  return sign | NearestCode(magnitude, 0x7C00, decode);
}
inline float HalfToFloat(uint32_t code) {
  uint32_t e = (code >> 10) & 0x1F, m = code & 0x3FF;
  float magnitude = e == 31 ? (m ? NAN : INFINITY)
                            : (e ? std::ldexp(1.0f + float(m) / 1024.0f, int(e) - 15) : std::ldexp(float(m) / 1024.0f, -14));
  return (code & 0x8000) ? -magnitude : magnitude;
}

inline uint32_t Fixed16Code(float value) {
  float s = std::min(std::max(std::isnan(value) ? 0.0f : value, -32.0f), 32.0f) * (32767.0f / 32.0f);
  return uint32_t(int32_t(s + (s < 0.0f ? -0.5f : 0.5f))) & 0xFFFF;
}
inline float Fixed16Value(uint32_t code) {
  return std::max(-32.0f, float(int16_t(uint16_t(code))) * (32.0f / 32767.0f));
}

inline Packed Pack(uint32_t format, const Color& c) {
  auto unorm8 = [&](const std::array<uint32_t, 4>& k) { return k[0] | k[1] << 8 | k[2] << 16 | k[3] << 24; };
  switch (format) {
    case k8888:
      return {unorm8({UnormCode(c[0], 255), UnormCode(c[1], 255), UnormCode(c[2], 255), UnormCode(c[3], 255)}), 0};
    case k8888Gamma:
      return {unorm8({UnormCode(ReferenceLinearToGamma(c[0]), 255), UnormCode(ReferenceLinearToGamma(c[1]), 255),
                      UnormCode(ReferenceLinearToGamma(c[2]), 255), UnormCode(c[3], 255)}),
              0};
    case k2101010:
    case k2101010As10101010:
      return {UnormCode(c[0], 1023) | UnormCode(c[1], 1023) << 10 | UnormCode(c[2], 1023) << 20 |
                  UnormCode(c[3], 3) << 30,
              0};
    case k2101010Float:
    case k2101010FloatAs16161616:
      return {Float32To7e3(c[0]) | Float32To7e3(c[1]) << 10 | Float32To7e3(c[2]) << 20 | UnormCode(c[3], 3) << 30, 0};
    case k1616:
    case k16161616:
      return {Fixed16Code(c[0]) | Fixed16Code(c[1]) << 16, Fixed16Code(c[2]) | Fixed16Code(c[3]) << 16};
    case k1616Float:
    case k16161616Float: {
      auto half = [](float v) { return FloatToHalf(std::min(std::max(std::isnan(v) ? 0.0f : v, -65504.0f), 65504.0f)); };
      return {half(c[0]) | half(c[1]) << 16, half(c[2]) | half(c[3]) << 16};
    }
    default:
      return {std::bit_cast<uint32_t>(c[0]), std::bit_cast<uint32_t>(c[1])};
  }
}

inline Color Unpack(uint32_t format, const Packed& packed) {
  auto [low, high] = packed;
  auto field = [](uint32_t word, uint32_t offset, uint32_t count) { return (word >> offset) & ((1u << count) - 1); };
  auto unorm = [&](uint32_t word, uint32_t offset, uint32_t count) {
    return float(field(word, offset, count)) * (1.0f / float((1u << count) - 1));
  };
  switch (format) {
    case k8888:
      return {unorm(low, 0, 8), unorm(low, 8, 8), unorm(low, 16, 8), unorm(low, 24, 8)};
    case k8888Gamma:
      return {ReferenceGammaToLinear(unorm(low, 0, 8)), ReferenceGammaToLinear(unorm(low, 8, 8)),
              ReferenceGammaToLinear(unorm(low, 16, 8)), unorm(low, 24, 8)};
    case k2101010:
    case k2101010As10101010:
      return {unorm(low, 0, 10), unorm(low, 10, 10), unorm(low, 20, 10), unorm(low, 30, 2)};
    case k2101010Float:
    case k2101010FloatAs16161616:
      return {Reference7e3(field(low, 0, 10)), Reference7e3(field(low, 10, 10)), Reference7e3(field(low, 20, 10)),
              unorm(low, 30, 2)};
    case k1616:
      return {Fixed16Value(low), Fixed16Value(low >> 16), 0.0f, 1.0f};
    case k16161616:
      return {Fixed16Value(low), Fixed16Value(low >> 16), Fixed16Value(high), Fixed16Value(high >> 16)};
    case k1616Float:
      return {HalfToFloat(low & 0xFFFF), HalfToFloat(low >> 16), 0.0f, 1.0f};
    case k16161616Float:
      return {HalfToFloat(low & 0xFFFF), HalfToFloat(low >> 16), HalfToFloat(high & 0xFFFF), HalfToFloat(high >> 16)};
    case k3232Float:
      return {std::bit_cast<float>(low), std::bit_cast<float>(high), 0.0f, 1.0f};
    default:
      return {std::bit_cast<float>(low), 0.0f, 0.0f, 1.0f};
  }
}

// Depth: 24-bit unorm rounded to nearest even, or 20e4 rounded to nearest even.
// The scaling is a float multiplication, as the shader's.
inline uint32_t UnormDepth(float depth) {
  float scaled = Saturate(depth) * 16777215.0f;
  return uint32_t(std::nearbyint(scaled));
}
inline uint32_t Float24Depth(float depth) {
  return NearestCode(Saturate(depth), 1u << 24, [](uint32_t code) { return Reference20e4(code, false); });
}

// Comparison bits: 1 less, 2 equal, 4 greater (a against b).
inline bool Passes(uint32_t function, uint32_t a, uint32_t b) {
  return ((function & 1) && a < b) || ((function & 2) && a == b) || ((function & 4) && a > b);
}

// The new stencil word (low 8 bits meaningful) of a stencil operation.
inline uint32_t StencilOp(uint32_t op, uint32_t stored, uint32_t reference) {
  switch (op) {
    case 1: return 0;
    case 2: return reference;
    case 3: return std::min(254u, stored & 0xFF) + 1;
    case 4: return std::max(1u, stored & 0xFF) - 1;
    case 5: return ~stored;
    case 6: return stored + 1;
    case 7: return stored - 1;
    default: return stored;
  }
}

// The stencil state words: x reference, read and write masks; y function and operations.
struct Stencil {
  uint32_t reference, read_mask, write_mask, function, fail_op, pass_op, depth_fail_op;
  std::array<uint32_t, 2> Words() const {
    return {reference | read_mask << 8 | write_mask << 16,
            function | fail_op << 3 | pass_op << 6 | depth_fail_op << 9};
  }
};

// The depth and stencil word after the test, and whether the sample passed.
inline std::pair<uint32_t, bool> DepthStencil(uint32_t stored, uint32_t new_depth, uint32_t depth_function,
                                              bool depth_write, const Stencil* stencil) {
  bool depth_pass = Passes(depth_function, new_depth, stored >> 8);
  bool stencil_pass = true;
  uint32_t word = stored;
  if (stencil) {
    stencil_pass = Passes(stencil->function, stencil->reference & stencil->read_mask, stored & stencil->read_mask);
    uint32_t op = stencil_pass ? (depth_pass ? stencil->pass_op : stencil->depth_fail_op) : stencil->fail_op;
    uint32_t value = StencilOp(op, stored, stencil->reference);
    word = (stored & ~stencil->write_mask) | (value & stencil->write_mask);
  }
  bool pass = depth_pass && stencil_pass;
  if (pass && depth_write) word = (word & 0xFF) | new_depth << 8;
  return {word, pass};
}

// Blending: factors 0 to 16 (others as one), equations 0 add, 1 subtract, 2 min, 3 max, 4 reverse
// subtract (others as add). Fixed-point channels flush NaN and clamp to [low, high].
struct BlendState {
  uint32_t color_source, color_equation, color_dest, alpha_source, alpha_equation, alpha_dest;
  uint32_t Word() const {
    return color_source | color_equation << 5 | color_dest << 8 | alpha_source << 16 | alpha_equation << 21 |
           alpha_dest << 24;
  }
};
struct ChannelClamp {
  bool fixed = false;
  float low = 0.0f, high = 0.0f;
  float operator()(float value) const {
    return fixed ? std::min(std::max(std::isnan(value) ? 0.0f : value, low), high) : value;
  }
};

// The factor of channel c (3 for alpha) for the blend.
inline float BlendFactorValue(uint32_t factor, uint32_t c, const Color& source, const Color& dest,
                              const Color& constant) {
  bool alpha = c == 3;
  switch (factor) {
    case 4: return alpha ? source[3] : source[c];
    case 5: return 1.0f - (alpha ? source[3] : source[c]);
    case 6: return source[3];
    case 7: return 1.0f - source[3];
    case 8: return alpha ? dest[3] : dest[c];
    case 9: return 1.0f - (alpha ? dest[3] : dest[c]);
    case 10: return dest[3];
    case 11: return 1.0f - dest[3];
    case 12: return alpha ? constant[3] : constant[c];
    case 13: return 1.0f - (alpha ? constant[3] : constant[c]);
    case 14: return constant[3];
    case 15: return 1.0f - constant[3];
    case 16: return std::fmin(source[3], 1.0f - dest[3]);
    default: return 1.0f;
  }
}

inline Color Blend(const BlendState& state, Color source, const Color& dest, Color constant,
                   const ChannelClamp& color_clamp, const ChannelClamp& alpha_clamp) {
  for (uint32_t c = 0; c < 4; ++c) {
    const ChannelClamp& clamp = c == 3 ? alpha_clamp : color_clamp;
    source[c] = clamp(source[c]);
    constant[c] = clamp(constant[c]);
  }
  Color result;
  for (uint32_t c = 0; c < 4; ++c) {
    const ChannelClamp& clamp = c == 3 ? alpha_clamp : color_clamp;
    uint32_t equation = c == 3 ? state.alpha_equation : state.color_equation;
    if (equation == 2 || equation == 3) {
      result[c] = equation == 2 ? std::fmin(source[c], dest[c]) : std::fmax(source[c], dest[c]);
      continue;
    }
    auto term = [&](float value, uint32_t factor) {
      if (factor == 0) return 0.0f;
      return clamp(value * BlendFactorValue(factor, c, source, dest, constant));
    };
    float s = term(source[c], c == 3 ? state.alpha_source : state.color_source);
    float d = term(dest[c], c == 3 ? state.alpha_dest : state.color_dest);
    result[c] = equation == 1 ? s - d : equation == 4 ? d - s : s + d;
  }
  return result;
}

}  // namespace orvix::test::edram
