/*
 * Runs the transfer and clear draws on the CPU: for each covered destination sample it works out
 * which source texel shares its EDRAM location, reads it, repacks its bits and stores the result.
 * DrawTransfer parses the variant, gathers textures and instance spans, and hands blocks of rows
 * to threads; each row is cut into runs within one destination tile, so tile origins are found
 * once per run. Sample mapping, half selection and conversion are pure functions of the
 * definitions, the constants and the position, and the public entry points wrap the inlined
 * helpers that the draw loops call. DrawTransferClear tries a device fill first, then plain
 * stores, then a sample-by-sample write with tests. Written spans must be marked before texels
 * change, and instances that cover the same pixels must be applied in draw order.
 */
#include "orvix/graphics/metal/metal_transfer_shader_host.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "orvix/base/thread_checks.h"
#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/metal/inspect.h"

namespace orvix::graphics::metal::transfer_host {
namespace {

using orvix::metal::TexelImage;
using Format = xenos::ColorRenderTargetFormat;
using Output = MetalRenderTargetCache::TransferOutput;

constexpr uint32_t F(Format format) { return uint32_t(format); }
constexpr uint32_t kDepthFormatFloat24 = uint32_t(xenos::DepthRenderTargetFormat::kD24FS8);
// Works as a modulo because the tile count is a power of two. Tile sums are unsigned and wrap, so
// a negative offset lands correctly: tile 5 with offset -10 gives 0xFFFFFFFB, and masking leaves
// 2043.
constexpr uint32_t kTileMask = kEdramTileCount - 1;
// The largest 7e3 value: exponent field 7 and mantissa 127 give 16 * (1 + 127/128) = 31.875.
constexpr float k7e3Max = 31.875f;
// Bits of the largest float that 20e4 can hold, just under 2.0. Its low three bits are clear, so
// neither truncating nor rounding can carry it past 0xFFFFFF.
constexpr uint32_t kFloat20e4Max = 0x3FFFFFF8;
constexpr float kUnorm24Max = 16777215.0f;

ORVIX_PURE_TEXEL_MATH uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
ORVIX_PURE_TEXEL_MATH float FromBits(uint32_t b) { return std::bit_cast<float>(b); }
ORVIX_PURE_TEXEL_MATH float Saturate(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }  // NaN gives 0
// Rounds halves up by adding 0.5 before truncation. Saturating first bounds the field: with n =
// 255 the top is 255.5, which truncates to 255, so a packed field cannot spill into its neighbour.
ORVIX_PURE_TEXEL_MATH uint32_t UnormPack(float v, float n) { return uint32_t(Saturate(v) * n + 0.5f); }

ORVIX_PURE_TEXEL_MATH bool Is16BitColor(uint32_t f) {
  return f == F(Format::k_16_16) || f == F(Format::k_16_16_FLOAT) || f == F(Format::k_16_16_16_16) ||
         f == F(Format::k_16_16_16_16_FLOAT);
}
ORVIX_PURE_TEXEL_MATH bool IsRgba8(uint32_t f) { return f == F(Format::k_8_8_8_8) || f == F(Format::k_8_8_8_8_GAMMA); }
ORVIX_PURE_TEXEL_MATH bool IsRgb10A2(uint32_t f) { return f == F(Format::k_2_10_10_10) || f == F(Format::k_2_10_10_10_AS_10_10_10_10); }
ORVIX_PURE_TEXEL_MATH bool IsRgb10A2Float(uint32_t f) {
  return f == F(Format::k_2_10_10_10_FLOAT) || f == F(Format::k_2_10_10_10_FLOAT_AS_16_16_16_16);
}
ORVIX_PURE_TEXEL_MATH bool IsTwoComponent(uint32_t f) {
  return f == F(Format::k_16_16) || f == F(Format::k_16_16_FLOAT) || f == F(Format::k_32_32_FLOAT);
}

// The curve applies to red, green and blue; alpha passes through unchanged.
ORVIX_PURE_TEXEL_MATH Float4 LinearToGammaRgb(Float4 c) {
  for (int i = 0; i < 3; ++i) c[i] = LinearToPwlGamma(c[i]);
  return c;
}

// Tile division of the destination: by the float inverse when asked, exact either way.
ORVIX_PURE_TEXEL_MATH edram_host::Division Divide(uint32_t n, uint32_t w, float inverse, bool fast) {
  if (fast) return edram_host::FastDivide(n, w, inverse);
  // A zero tile size yields tile 0 and remainder 0 instead of an integer division by zero.
  if (w == 0) return {0, 0};
  return {n / w, n % w};
}

// The d24 of a depth source read.
ORVIX_PURE_TEXEL_MATH uint32_t D24(const TransferShaderDefinitions& d, const TransferShaderConstants& c, float depth) {
  // A 20e4 depth reaches almost 2.0, while the host texture holds it halved to fit 0 to 1, so it
  // is doubled before encoding. DepthOfGuestDepth halves it again on the way out.
  if (d.source_format == kDepthFormatFloat24) return Float32To20e4(depth * 2.0f, c.depth_round != 0);
  return RoundToNearestEven(Saturate(depth) * kUnorm24Max);
}

// Sample mapping between two sides of the same bit depth (step 4's third case and the second stage),
// also used for host depth with its own sample count and always r = s ^ 1.
ORVIX_PURE_TEXEL_MATH void MapSameDepthSamples(uint32_t S, uint32_t D, bool m2, uint32_t r, uint32_t x, uint32_t y, uint32_t s,
                         TransferSourceSample& out) {
  // With equal counts the caller's starting values already stand: same sample, same pixel.
  if (S == D) return;
  // A 4x pixel is two sample columns by two rows, while a 2x pixel is one column by two rows, so
  // two destination pixels share one source pixel. Bit 0 of the sample is the column and bit 1 the
  // row: x = 5 with r = 0 gives sample 1 of source pixel 2. Without native 2x the destination's
  // samples are numbered 0 and 3, so bit 1 of s is already the row.
  if (S == 4 && D == 2) {
    out.sample = m2 ? (x & 1) | (r << 1) : (s & ~1u) | (x & 1);
    out.x = x >> 1;
  } else if (S == 4 && D == 1) {
    // Four single-sample pixels share one 4x source pixel: x = 5, y = 3 reads sample 3 of source
    // pixel (2, 1).
    out.sample = (x & 1) | ((y & 1) << 1);
    out.x = x >> 1;
    out.y = y >> 1;
  } else if (S < 4 && D == 4) {
    // Settles the column alone: each column of the 4x destination pixel is a source pixel of its
    // own. The row still depends on whether the source is 1x or 2x, and MapSecondStage finds it
    // afterwards.
    out.x = 2 * x + (s & 1);
  }
}

// Finds the source row, and the sample for a 2x source, when the source has fewer than four
// samples. It has to run after the column mapping, whose out.x it leaves alone. A 4x source or
// equal counts need nothing more here.
ORVIX_PURE_TEXEL_MATH void MapSecondStage(uint32_t S, uint32_t D, bool m2, uint32_t y, uint32_t s, TransferSourceSample& out) {
  if (S >= 4 || S == D) return;
  if (D == 4) {
    if (S == 2) {
      // sigma is the sample row, 0 for the upper one. Native 2x numbers its upper sample 1 and its
      // lower sample 0, hence the exclusive or; 2x carried on 4x uses samples 0 and 3, hence the
      // multiplication.
      const uint32_t sigma = s >> 1;
      out.sample = m2 ? sigma ^ 1 : sigma * 3;
    } else {
      out.y = 2 * y + ((s >> 1) & 1);
    }
  } else if (S == 2) {
    // Two single-sample rows fold into one 2x source pixel: y = 5 gives source row 2 and sigma 1,
    // which is sample 0 with native 2x and sample 3 without.
    const uint32_t sigma = y & 1;
    out.sample = m2 ? sigma ^ 1 : sigma * 3;
    out.y = y >> 1;
  } else {
    // A 2x destination pixel spans two rows of a single-sample source. For y = 3, native sample 1
    // reads row 6 and sample 0 row 7; without native 2x, sample 0 reads row 6 and sample 3 row 7.
    out.y = 2 * y + (m2 ? ((s ^ 1) & 1) : ((s >> 1) & 1));
  }
}

// How often a tile's width in samples is halved to give its width in source texels: once for the
// two columns of a 4x pixel, once for a 64bpp texel, which takes two 32-bit samples. A tile 80
// samples wide is 20 texels wide for a 4x 64bpp source.
ORVIX_PURE_TEXEL_MATH uint32_t SourceWidthLog2(const TransferShaderDefinitions& d) {
  return (d.source_msaa_samples == 4 ? 1u : 0u) + (d.source_is_64bpp ? 1u : 0u);
}

}  // namespace

// --- Encodings

ORVIX_PURE_TEXEL_MATH uint32_t Float32To7e3(float value) {
  // NaN has to be replaced before the clamp, since its comparisons are false and std::clamp would
  // hand it through to the bit arithmetic below.
  const float v = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, k7e3Max);
  const uint32_t b = Bits(v);
  uint32_t m;
  // 0x3E800000 is 0.25, the smallest normal 7e3 value. Below it the hidden mantissa bit is made
  // explicit and shifted down: 0.125 has exponent 124, so 0x800000 >> 1 leaves 0x400000, which
  // encodes as 0x40. The shift stops at 24, which already clears the 24-bit value and keeps the
  // count below the word's width.
  if (b < 0x3E800000) {
    m = ((b & 0x7FFFFF) | 0x800000) >> std::min<uint32_t>(125 - (b >> 23), 24);
  } else {
    // Subtracts 124 from the exponent by wrapping addition. 1.0 is 0x3F800000, becomes 0x01800000
    // and ends as 0x180: exponent 3, mantissa 0.
    m = b + 0xC2000000;
  }
  // Rounds away the low 16 bits, with ties going to the even result: the added lowest kept bit
  // tips an exact half upwards only when that bit is 1. The clamped maximum has no low bits, so it
  // stays at 0x3FF.
  return ((m + 0x7FFF + ((m >> 16) & 1)) >> 16) & 0x3FF;
}

ORVIX_PURE_TEXEL_MATH float Float7e3To32(uint32_t f) {
  // The mask lets callers pass a whole packed word shifted to the field they want, with higher
  // fields still above it.
  f &= 0x3FF;
  // Zero has no leading bit to normalise, so it must leave before the shift below is computed.
  if (f == 0) return 0.0f;
  uint32_t mantissa = f & 0x7F;
  int32_t exponent = int32_t(f >> 7);
  // A 7e3 denormal is renormalised, because a 32-bit float can hold it as a normal number. For f =
  // 0x40 the shift is 1, the mantissa becomes 0 and the exponent 0, which gives 2^-3 = 0.125.
  if (exponent == 0) {
    const int shift = std::countl_zero(mantissa) - 24;  // leading zeros within 7 bits
    mantissa = (mantissa << shift) & 0x7F;
    exponent = 1 - shift;
  }
  return FromBits(uint32_t(exponent + 124) << 23 | mantissa << 16);
}

// Works on the raw bits: a set sign bit gives 0, and as positive floats order like integers, one
// integer minimum caps anything from 2.0 up, infinity and a positive NaN included.
ORVIX_PURE_TEXEL_MATH uint32_t Float32To20e4(float value, bool round) {
  uint32_t b = Bits(value);
  if (b & 0x80000000) b = 0;
  b = std::min(b, kFloat20e4Max);
  uint32_t f;
  // 0x38800000 is 2^-14, the smallest normal 20e4 value. Lower values are shifted into denormal
  // form, the count again capped so that very small ones reach zero.
  if (b < 0x38800000) {
    f = ((b & 0x7FFFFF) | 0x800000) >> std::min<uint32_t>(113 - (b >> 23), 24);
  } else {
    // Subtracts 112 from the exponent by wrapping. 1.0 becomes 0x07800000, and dropping three bits
    // gives 0xF00000: exponent 15, mantissa 0.
    f = b + 0xC8000000;
  }
  // Adding 3 plus the lowest kept bit rounds the three dropped bits to nearest, ties to even.
  // Without the flag those bits are truncated, so the two modes can differ by one step.
  if (round) f += 3 + ((f >> 3) & 1);
  return (f >> 3) & 0xFFFFFF;
}

ORVIX_PURE_TEXEL_MATH float Float20e4To32(uint32_t f, bool halve) {
  f &= 0xFFFFFF;
  if (f == 0) return 0.0f;
  uint32_t mantissa = f & 0xFFFFF;
  int32_t exponent = int32_t(f >> 20);
  if (exponent == 0) {
    const int shift = std::countl_zero(mantissa) - 11;  // brings the top set bit to bit 20
    mantissa = (mantissa << shift) & 0xFFFFF;
    exponent = 1 - shift;
  }
  // One less in the exponent halves the result without touching the mantissa: 0xF00000 gives 1.0,
  // or 0.5 when halved. The smallest denormal brings the exponent down to -19, so the sum stays
  // positive and the result is a normal float.
  const int32_t bias = halve ? 111 : 112;
  return FromBits(uint32_t(exponent + bias) << 23 | mantissa << 3);
}

// Replaces division by 2^24 - 1 with one by a power of two. Adding the top bit lifts the upper
// half of the range by one step, so 0xFFFFFF gives exactly 1.0. The sum never exceeds 2^24, which
// a float holds exactly.
ORVIX_PURE_TEXEL_MATH float Unorm24To32(uint32_t n) { return float(n + (n >> 23)) / 16777216.0f; }

ORVIX_PURE_TEXEL_MATH uint32_t RoundToNearestEven(float value) {
  // Below 2^23, adding and taking away 2^23 rounds the float to a whole number, ties to even; from
  // 2^23 on every float is whole. No library call: the depth loops round every texel.
  constexpr float kWholeFloats = 8388608.0f;
  // 2.5 becomes 8388610.5, which float addition rounds to the even 8388610, leaving 2. The two
  // operations must not be folded together, or a plain truncation would remain. The input must not
  // be negative, as the conversion is to unsigned; the callers here saturate first.
  return uint32_t(value < kWholeFloats ? (value + kWholeFloats) - kWholeFloats : value);
}

ORVIX_PURE_TEXEL_MATH float PwlGammaToLinear(float gamma) {
  const float g = Saturate(gamma);
  float scale, offset;
  // Four straight segments, each twice as steep as the one before and meeting at the edges: byte
  // 96 gives 128 from both the second formula and the third. Byte 100 lies in the third: 100 * 4 -
  // 256 = 144, so the result is 144/1023.
  if (g < 64.0f / 255.0f) {
    scale = 1.0f / 1024.0f, offset = 0.0f;
  } else if (g < 96.0f / 255.0f) {
    scale = 2.0f / 1024.0f, offset = -64.0f;
  } else if (g < 192.0f / 255.0f) {
    scale = 4.0f / 1024.0f, offset = -256.0f;
  } else {
    scale = 8.0f / 1024.0f, offset = -1024.0f;
  }
  float l = g * 255.0f * 1024.0f * scale + offset;
  // Adds the whole part of l * scale, which stretches the top of the curve to full range: byte 255
  // gives 1016, plus 7 makes 1023, so the result is exactly 1.0.
  l += std::trunc(l * scale);
  return l / 1023.0f;
}

// The inverse segments of PwlGammaToLinear, with edges at the linear values 64, 128 and 512 of
// 1023. Input is saturated, so NaN and negatives give 0 and anything above 1 gives 1.
ORVIX_PURE_TEXEL_MATH float LinearToPwlGamma(float linear) {
  const float l = Saturate(linear);
  float scale, offset;
  if (l < 64.0f / 1023.0f) {
    scale = 1023.0f, offset = 0.0f;
  } else if (l < 128.0f / 1023.0f) {
    scale = 1023.0f / 2.0f, offset = 32.0f / 255.0f;
  } else if (l < 512.0f / 1023.0f) {
    scale = 1023.0f / 4.0f, offset = 64.0f / 255.0f;
  } else {
    scale = 1023.0f / 8.0f, offset = 128.0f / 255.0f;
  }
  // Truncates to a whole gamma step, so the result is a multiple of 1/255 that PackRgba8 can store
  // as a byte. For 1.0, 127.875 truncates to 127, and the offset of 128 brings it to 255.
  return std::trunc(l * scale) / 255.0f + offset;
}

ORVIX_PURE_TEXEL_MATH uint32_t PackRgba8(const Float4& c) {
  return UnormPack(c[0], 255.0f) | UnormPack(c[1], 255.0f) << 8 | UnormPack(c[2], 255.0f) << 16 |
         UnormPack(c[3], 255.0f) << 24;
}

ORVIX_PURE_TEXEL_MATH uint32_t PackRgb10A2(const Float4& c) {
  return UnormPack(c[0], 1023.0f) | UnormPack(c[1], 1023.0f) << 10 | UnormPack(c[2], 1023.0f) << 20 |
         UnormPack(c[3], 3.0f) << 30;
}

ORVIX_PURE_TEXEL_MATH uint32_t PackRgb10A2Float(const Float4& c) {
  return Float32To7e3(c[0]) | Float32To7e3(c[1]) << 10 | Float32To7e3(c[2]) << 20 | UnormPack(c[3], 3.0f) << 30;
}

// --- Addressing

ORVIX_PURE_TEXEL_MATH TransferTilePosition LocateInDestTile(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                      const TransferFragment& fragment) {
  // A tile instance already names its tile, so the position is a plain subtraction. This relies on
  // the fragment lying at or after the tile's origin, since the arithmetic is unsigned.
  if (d.tile_instanced && fragment.tile) {
    return {fragment.x - uint32_t(fragment.tile->tile_origin[0]), fragment.y - uint32_t(fragment.tile->tile_origin[1]),
            fragment.tile->tile_index};
  }
  const auto column = Divide(fragment.x, c.dest_tile_width_pixels, c.dest_tile_width_pixels_inv, d.fast_divmod);
  const auto row = Divide(fragment.y, c.dest_tile_height_pixels, c.dest_tile_height_pixels_inv, d.fast_divmod);
  // The tile index counts from the destination's first tile, not from the start of EDRAM;
  // source_to_dest is applied later, when a source tile is looked up.
  return {column.remainder, row.remainder, column.quotient + row.quotient * c.address.dest_pitch};
}

namespace {

// MapToSourceSample, inlined into the draw's loops.
ORVIX_PURE_TEXEL_MATH TransferSourceSample MapSample(const TransferShaderDefinitions& d,
                                                             const TransferShaderConstants& c, uint32_t x, uint32_t y,
                                                             uint32_t s) {
  // Maps a place in the destination tile to a place in the source tile: first the column, and for
  // a 4x source the sample, by the two texel sizes; then the row for smaller sample counts; last
  // the swap of halves between colour and depth. The order matters, because the swap works on a
  // finished source column.
  const uint32_t S = d.source_msaa_samples, D = d.dest_msaa_samples;
  const bool m2 = c.msaa_2x_supported != 0;
  TransferSourceSample out{s, x, y, 0};
  // One 64bpp texel covers two 32-bit source samples. The result names the first of the pair, and
  // ShadeTransfer derives the second from it, so the sample chosen here for a 4x source must be
  // even (0 or 2), with its partner one above.
  if (!d.source_is_64bpp && d.dest_is_64bpp) {
    if (S == 4) {
      if (D == 4) {
        out.sample = s & 2;
        out.x = 2 * x + (s & 1);
      } else if (D == 2) {
        out.sample = m2 ? (s ^ 1) * 2 : s & 2;
      } else {
        out.sample = (y & 1) * 2;
        out.y = y >> 1;
      }
    } else {
      // From a source with fewer samples the pair is two neighbouring pixels, so columns advance
      // by two. In a 4x destination pixel x = 3, sample 1 starts at source column 14 and its
      // partner is column 15.
      out.x = D == 4 ? 4 * x + (s & 1) * 2 : 2 * x;
    }
  } else if (d.source_is_64bpp && !d.dest_is_64bpp) {
    // Two 32-bit destination samples share one 64bpp source texel, and half says which word this
    // one takes. In a 4x destination the neighbour is the other sample column of the same pixel;
    // otherwise it is the next pixel.
    if (D == 4) {
      if (S == 4) {
        out.sample = (s & ~1u) | (x & 1);
        out.x = x >> 1;
      }
      out.half = s & 1;
    } else {
      if (S == 4) {
        // Four destination columns fold into one 4x 64bpp source pixel: bit 0 of x picks the word,
        // bit 1 the sample column, and the rest the pixel. x = 7 gives half 1, column 1 and source
        // pixel 1.
        const uint32_t sigma0 = (x >> 1) & 1;
        if (D == 2) {
          out.sample = m2 ? sigma0 | (((s ^ 1) & 1) << 1) : (s & ~1u) | sigma0;
        } else {
          out.sample = sigma0 | ((y & 1) << 1);
          out.y = y >> 1;
        }
        out.x = x >> 2;
      } else {
        out.x = x >> 1;
      }
      out.half = x & 1;
    }
  } else {
    // True for colour to colour and for depth to depth; the two flags describe opposite kinds, so
    // unequal flags mean the same kind.
    const bool same_kind = d.source_is_color != d.dest_is_depth;
    // Decides which row a native 2x sample takes from a 4x source. In EDRAM order sample 0 reads
    // source samples 0 and 1; otherwise it reads 2 and 3, because native 2x puts sample 0 in the
    // lower row.
    const bool edram_order = c.use_edram_sample_order != 0 && !d.source_is_64bpp && same_kind;
    MapSameDepthSamples(S, D, m2, edram_order ? s : s ^ 1, x, y, s, out);
  }
  MapSecondStage(S, D, m2, y, s, out);
  if (d.source_is_color == d.dest_is_depth) {
    // Colour and depth tiles hold their halves the other way round.
    const uint32_t half = c.tile_width_samples >> (1 + SourceWidthLog2(d));
    // Exchanges the left and right halves of the source tile, in source texels. In a tile 80
    // texels wide, column 10 becomes 50 and column 50 becomes 10, so the result stays inside the
    // tile.
    out.x = out.x < half ? out.x + half : out.x - half;
  }
  return out;
}

// The source texel where the source tile of destination tile `tile` starts; a tile instance names it.
ORVIX_PURE_TEXEL_MATH TransferPixel SourceTileOrigin(const TransferShaderDefinitions& d,
                                                     const TransferShaderConstants& c, uint32_t tile,
                                                     const TransferTileInstance* instance) {
  if (instance) return {instance->source_base[0], instance->source_base[1], 0};
  // Moves the tile index from the destination's base to the source's, wrapping at the end of
  // EDRAM, before it is split into a row and a column by the source's own pitch.
  const uint32_t u = (tile + uint32_t(c.address.source_to_dest)) & kTileMask;
  const auto rc = edram_host::FastDivide(u, c.address.source_pitch, c.source_pitch_tiles_inv);
  // Turns the tile's column and row into texels. Rows are halved for 2x and 4x alike, since both
  // stack two samples vertically.
  return {rc.remainder * (c.tile_width_samples >> SourceWidthLog2(d)),
          rc.quotient * (c.tile_height_samples >> (d.source_msaa_samples >= 2 ? 1 : 0)), 0};
}

ORVIX_PURE_TEXEL_MATH TransferPixel SourcePixelIn(const TransferShaderDefinitions& d,
                                                          const TransferPixel& origin, const TransferSourceSample& m) {
  // A texture of one sample is read without a sample index.
  return {origin.x + m.x, origin.y + m.y, d.source_is_multisample ? m.sample : 0};
}

// The host-depth texel where the host-depth tile of destination tile `tile` starts.
ORVIX_PURE_TEXEL_MATH TransferPixel HostDepthTileOrigin(const TransferShaderDefinitions& d,
                                                        const TransferShaderConstants& c, uint32_t tile,
                                                        const TransferTileInstance* instance) {
  // Mirrors SourceTileOrigin with the host depth's own offset, pitch and sample count. Only 4x
  // narrows the tile here, since there is no 64bpp case.
  if (instance) return {instance->host_base[0], instance->host_base[1], 0};
  const uint32_t H = d.host_depth_msaa_samples;
  const uint32_t u = (tile + uint32_t(c.host_depth_address.source_to_dest)) & kTileMask;
  const auto rc = edram_host::FastDivide(u, c.host_depth_address.source_pitch, c.host_depth_source_pitch_tiles_inv);
  return {rc.remainder * (c.tile_width_samples >> (H == 4 ? 1 : 0)),
          rc.quotient * (c.tile_height_samples >> (H >= 2 ? 1 : 0)), 0};
}

ORVIX_PURE_TEXEL_MATH TransferPixel HostDepthPixelIn(const TransferShaderDefinitions& d,
                                                     const TransferShaderConstants& c, const TransferPixel& origin,
                                                     const TransferTilePosition& p, uint32_t s) {
  const uint32_t H = d.host_depth_msaa_samples, D = d.dest_msaa_samples;
  const bool m2 = c.msaa_2x_supported != 0;
  TransferSourceSample m{s, p.x, p.y, 0};
  // Host depth and destination are both depth, so the colour and depth half swap does not apply
  // and the two same-size mapping stages are enough.
  MapSameDepthSamples(H, D, m2, s ^ 1, p.x, p.y, s, m);
  MapSecondStage(H, D, m2, p.y, s, m);
  return {origin.x + m.x, origin.y + m.y, d.host_depth_is_multisample ? m.sample : 0};
}

// The tile pointer counts only in a tile-instanced variant; otherwise callers get null and take
// the division path.
const TransferTileInstance* InstanceOf(const TransferShaderDefinitions& d, const TransferFragment& fragment) {
  return d.tile_instanced ? fragment.tile : nullptr;
}

}  // namespace

ORVIX_PURE_TEXEL_MATH TransferSourceSample MapToSourceSample(const TransferShaderDefinitions& d,
                                                             const TransferShaderConstants& c, uint32_t x, uint32_t y,
                                                             uint32_t s) {
  return MapSample(d, c, x, y, s);
}

ORVIX_PURE_TEXEL_MATH TransferPixel SourcePixel(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                          const TransferFragment& fragment) {
  const TransferTilePosition p = LocateInDestTile(d, c, fragment);
  return SourcePixelIn(d, SourceTileOrigin(d, c, p.tile, InstanceOf(d, fragment)),
                       MapSample(d, c, p.x, p.y, fragment.sample));
}

// Index of a 32-bit word in a copy laid out tile after tile, each tile stored row by row in
// samples. With tiles of 80 by 16, a 4x destination, tile 1, pixel (3, 2) and sample 3, sx is 7
// and sy is 5, so the word is 1280 + 400 + 7 = 1687. The products are widened to 64 bits first so
// that they cannot wrap.
ORVIX_PURE_TEXEL_MATH uint64_t HostDepthCopyWord(const TransferShaderConstants& c, uint32_t D, const TransferTilePosition& p, uint32_t s) {
  const bool m2 = c.msaa_2x_supported != 0;
  const uint32_t sx = D == 4 ? 2 * p.x + (s & 1) : p.x;
  // The sample row: native 2x has its upper row in sample 1, while 4x samples and the 0 and 3 pair
  // carry the row in bit 1.
  const uint32_t v = (D == 2 && m2) ? (s ^ 1) : (s >> 1);
  const uint32_t sy = D >= 2 ? 2 * p.y + v : p.y;
  return uint64_t(c.tile_width_samples) * c.tile_height_samples * p.tile + uint64_t(c.tile_width_samples) * sy + sx;
}

ORVIX_PURE_TEXEL_MATH TransferPixel HostDepthPixel(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                             const TransferFragment& fragment) {
  const TransferTilePosition p = LocateInDestTile(d, c, fragment);
  return HostDepthPixelIn(d, c, HostDepthTileOrigin(d, c, p.tile, InstanceOf(d, fragment)), p, fragment.sample);
}

// --- Conversion

namespace {

// KeepSourceHalf, inlined into the draw's loops.
ORVIX_PURE_TEXEL_MATH TransferSourceValue KeepHalf(const TransferShaderDefinitions& d, uint32_t half,
                                                           TransferSourceValue v) {
  // Moves the wanted 32-bit word of a 64bpp colour texel to the front, so that later code can read
  // components 0 and 1 whichever half was asked for. Half 0 is already there, and pairs of equal
  // texel size or a 64bpp destination need the value whole.
  if (!d.source_is_64bpp || d.dest_is_64bpp || !d.source_is_color || !half) return v;
  const uint32_t sf = d.source_format;
  // A two-component texel holds one word per component; a four-component one holds two 16-bit
  // parts per word, so components 2 and 3 move down together.
  if (IsTwoComponent(sf)) {
    v.u[0] = v.u[1], v.f[0] = v.f[1];
  } else if (sf != F(Format::k_32_FLOAT)) {
    v.u[0] = v.u[2], v.u[1] = v.u[3];
    v.f[0] = v.f[2], v.f[1] = v.f[3];
  }
  return v;
}

}  // namespace

ORVIX_PURE_TEXEL_MATH TransferSourceValue KeepSourceHalf(const TransferShaderDefinitions& d, uint32_t half,
                                                         TransferSourceValue v) {
  return KeepHalf(d, half, v);
}

ORVIX_PURE_TEXEL_MATH TransferColorOutput ConvertToColor(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                   uint32_t half, TransferSourceValue v0, const TransferSourceValue& v1) {
  // Reads a value as the guest's packed bits and spreads those bits over the destination format.
  // v1 is read only for a 32bpp source feeding a 64bpp destination. Both the integer and the float
  // result are filled where the format has both, and the writer picks one by the target.
  const uint32_t sf = d.source_format, df = d.dest_format;
  const bool source_uint = d.source_is_color && d.source_is_uint;
  const bool source_float = d.source_is_color && !d.source_is_uint;
  v0 = KeepHalf(d, half, v0);
  TransferColorOutput out;
  // Puts whole numbers in both outputs, so a float target gets the integer's value, not its bit
  // pattern.
  auto from_uints = [&](UInt4 u) {
    out.u = u;
    for (int i = 0; i < 4; ++i) out.f[i] = float(u[i]);
  };
  if (d.dest_is_64bpp) {
    uint32_t lo, hi;
    if (source_uint) {
      if (sf == F(Format::k_16_16) || sf == F(Format::k_16_16_FLOAT)) {
        // A 16_16 texel is one word, so the high word comes from the second texel. The
        // four-component formats below carry both words in the first.
        lo = v0.u[0] | v0.u[1] << 16, hi = v1.u[0] | v1.u[1] << 16;
      } else if (sf == F(Format::k_16_16_16_16) || sf == F(Format::k_16_16_16_16_FLOAT)) {
        lo = v0.u[0] | v0.u[1] << 16, hi = v0.u[2] | v0.u[3] << 16;
      } else if (sf == F(Format::k_32_32_FLOAT)) {
        lo = v0.u[0], hi = v0.u[1];
      } else {
        lo = v0.u[0], hi = v1.u[0];
      }
    } else if (source_float) {
      if (IsRgba8(sf)) {
        // With gamma targets held linear, the texel has to go back through the curve before
        // packing, because the packed word must carry gamma bytes.
        const bool to_gamma = sf == F(Format::k_8_8_8_8_GAMMA) && d.gamma_as_unorm16;
        lo = PackRgba8(to_gamma ? LinearToGammaRgb(v0.f) : v0.f);
        hi = PackRgba8(to_gamma ? LinearToGammaRgb(v1.f) : v1.f);
      } else if (IsRgb10A2(sf)) {
        lo = PackRgb10A2(v0.f), hi = PackRgb10A2(v1.f);
      } else if (IsRgb10A2Float(sf)) {
        lo = PackRgb10A2Float(v0.f), hi = PackRgb10A2Float(v1.f);
      } else if (sf == F(Format::k_32_32_FLOAT)) {
        lo = Bits(v0.f[0]), hi = Bits(v0.f[1]);
      } else {
        lo = Bits(v0.f[0]), hi = Bits(v1.f[0]);
      }
    } else {
      // Depth goes in the upper 24 bits and stencil in the low 8, the layout that GuestDepthOf and
      // the stencil test assume when they take a colour word apart.
      lo = D24(d, c, v0.depth) << 8 | (v0.stencil & 0xFF);
      hi = D24(d, c, v1.depth) << 8 | (v1.stencil & 0xFF);
    }
    // 32_32_FLOAT takes the two words as raw bits; reinterpreting them keeps each pattern, where a
    // numeric conversion would change it. Other 64bpp destinations get four 16-bit integers, low
    // half first.
    if (df == F(Format::k_32_32_FLOAT)) {
      out.u = {lo, hi, 0, 0};
      out.f = {FromBits(lo), FromBits(hi), 0.0f, 0.0f};
    } else {
      from_uints({lo & 0xFFFF, lo >> 16, hi & 0xFFFF, hi >> 16});
    }
    return out;
  }

  uint32_t w = 0;
  if (source_uint) {
    if (Is16BitColor(sf)) {
      // Both sides hold 16-bit integers, so the components pass straight through without being
      // joined and split again.
      if (df == F(Format::k_16_16) || df == F(Format::k_16_16_FLOAT)) {
        from_uints({v0.u[0], v0.u[1], 0, 0});
        return out;
      }
      w = v0.u[0] | v0.u[1] << 16;
    } else {
      w = v0.u[0];
    }
  } else if (source_float) {
    const bool float_dest = !d.dest_is_uint;
    if (IsRgba8(sf)) {
      Float4 color = v0.f;
      // Source held linear, destination holding gamma bytes: the curve has to be applied even
      // though both are RGBA8, so this comes before the direct return below.
      if (d.gamma_as_unorm16 && sf == F(Format::k_8_8_8_8_GAMMA) && df == F(Format::k_8_8_8_8)) {
        color = LinearToGammaRgb(color);
      }
      // Formats of the same layout hand the colour over directly and avoid a pack and unpack. Two
      // gamma targets held linear also leave here, with no curve on either side.
      if (float_dest && IsRgba8(df)) {
        out.f = color;
        return out;
      }
      // Covers the destinations the earlier test left out, so a gamma source goes through the
      // curve once, never twice, before it is packed.
      if (d.gamma_as_unorm16 && sf == F(Format::k_8_8_8_8_GAMMA) && df != F(Format::k_8_8_8_8)) {
        color = LinearToGammaRgb(color);
      }
      w = PackRgba8(color);
    } else if (IsRgb10A2(sf)) {
      if (float_dest && IsRgb10A2(df)) {
        out.f = v0.f;
        return out;
      }
      w = PackRgb10A2(v0.f);
    } else if (IsRgb10A2Float(sf)) {
      if (float_dest && IsRgb10A2Float(df)) {
        out.f = v0.f;
        return out;
      }
      w = PackRgb10A2Float(v0.f);
    } else {
      w = Bits(v0.f[0]);
    }
  } else {
    w = D24(d, c, v0.depth) << 8 | (v0.stencil & 0xFF);
  }

  out.u = {w, 0, 0, 0};
  if (IsRgba8(df)) {
    out.f = {float(w & 0xFF) / 255.0f, float((w >> 8) & 0xFF) / 255.0f, float((w >> 16) & 0xFF) / 255.0f,
             float(w >> 24) / 255.0f};
    // The word carries gamma bytes, but this destination stores linear values, so its three colour
    // channels are expanded after unpacking.
    if (df == F(Format::k_8_8_8_8_GAMMA) && d.gamma_as_unorm16) {
      for (int i = 0; i < 3; ++i) out.f[i] = PwlGammaToLinear(out.f[i]);
    }
  } else if (IsRgb10A2(df)) {
    out.f = {float(w & 0x3FF) / 1023.0f, float((w >> 10) & 0x3FF) / 1023.0f, float((w >> 20) & 0x3FF) / 1023.0f,
             float(w >> 30) / 3.0f};
  } else if (IsRgb10A2Float(df)) {
    out.f = {Float7e3To32(w), Float7e3To32(w >> 10), Float7e3To32(w >> 20), float(w >> 30) / 3.0f};
  } else if (df == F(Format::k_16_16) || df == F(Format::k_16_16_FLOAT)) {
    // The two halves go out as integers, low half first, matching how 16-bit sources are joined
    // above.
    from_uints({w & 0xFFFF, w >> 16, 0, 0});
  } else if (df == F(Format::k_32_FLOAT)) {
    out.f = {FromBits(w), 0.0f, 0.0f, 0.0f};
  } else {
    // A destination format not listed here gets a reset output; that also drops the word already
    // placed in out.u.
    out = {};
  }
  return out;
}

namespace {

// The packed 32-bit word of a colour source as the depth and stencil-bit variants see it.
ORVIX_PURE_TEXEL_MATH uint32_t PackedColorWord(const TransferShaderDefinitions& d, const TransferSourceValue& v) {
  // Gives the word that the guest would find in EDRAM for this texel. Depth is then its upper 24
  // bits and stencil its low 8. Formats without a packing rule of their own contribute the raw
  // bits of red.
  const uint32_t sf = d.source_format;
  if (d.source_is_uint) return Is16BitColor(sf) ? v.u[0] | v.u[1] << 16 : v.u[0];
  if (IsRgba8(sf)) {
    // Only a target held linear goes through the curve: without the setting it holds the gamma
    // bytes themselves, for stencil bits as for depth.
    const bool to_gamma = sf == F(Format::k_8_8_8_8_GAMMA) && d.gamma_as_unorm16;
    return PackRgba8(to_gamma ? LinearToGammaRgb(v.f) : v.f);
  }
  if (IsRgb10A2(sf)) return PackRgb10A2(v.f);
  if (IsRgb10A2Float(sf)) return PackRgb10A2Float(v.f);
  return Bits(v.f[0]);
}

}  // namespace

ORVIX_PURE_TEXEL_MATH uint32_t GuestDepthOf(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                      const TransferSourceValue& v) {
  return d.source_is_color ? PackedColorWord(d, v) >> 8 : D24(d, c, v.depth);
}

ORVIX_PURE_TEXEL_MATH float DepthOfGuestDepth(const TransferShaderDefinitions& d, uint32_t g24) {
  // The 20e4 value is halved to suit the host depth range, the counterpart of the doubling in D24
  // and GuestDepthOfHostDepth.
  return d.dest_format == kDepthFormatFloat24 ? Float20e4To32(g24, true) : Unorm24To32(g24);
}

// The same encoding as D24, but chosen by the destination's format, because its result is compared
// with a guest depth that is about to be stored there.
ORVIX_PURE_TEXEL_MATH uint32_t GuestDepthOfHostDepth(const TransferShaderDefinitions& d, const TransferShaderConstants& c, float h32) {
  if (d.dest_format == kDepthFormatFloat24) return Float32To20e4(h32 * 2.0f, c.depth_round != 0);
  return RoundToNearestEven(Saturate(h32) * kUnorm24Max);
}

namespace {

ORVIX_PURE_TEXEL_MATH bool KeepsStencilBit(const TransferShaderConstants& c, uint32_t word) {
  // The stencil-bit output passes a fragment if its value has a bit of the mask set, and the
  // draw's stencil state does the writing. With stencil_clear set, each fragment passes whatever
  // the source holds.
  return c.stencil_clear != 0 || (word & c.stencil_mask) != 0;
}

}  // namespace

ORVIX_PURE_TEXEL_MATH bool StencilBitKept(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                    const TransferSourceValue& v) {
  return KeepsStencilBit(c, d.source_is_color ? PackedColorWord(d, v) : v.stencil);
}

// --- Whole draws

namespace {

bool IsUintPixelFormat(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatR32Uint:
    case MTL::PixelFormatRG32Uint:
    case MTL::PixelFormatRG16Uint:
    case MTL::PixelFormatRGBA16Uint:
    case MTL::PixelFormatRGBA8Uint: return true;
    default: return false;
  }
}

// Component count and size of the unsigned formats, read and written bit-exactly (the stand-in's
// float texel path would round 32-bit words).
std::pair<uint32_t, uint32_t> UintLayout(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatR32Uint: return {1, 4};
    case MTL::PixelFormatRG32Uint: return {2, 4};
    case MTL::PixelFormatRG16Uint: return {2, 2};
    case MTL::PixelFormatRGBA16Uint: return {4, 2};
    case MTL::PixelFormatRGBA8Uint: return {4, 1};
    // A count of 0 makes ReadUint return zeros and WriteUint store nothing for other formats.
    default: return {0, 0};
  }
}

// Checked ahead of source reads, since a mapped position can fall outside the texture. A null
// image fails as well, so an unbound texture needs no separate test.
bool Inside(const TexelImage& image, uint32_t x, uint32_t y, uint32_t sample) {
  return image.data && x < image.width && y < image.height && sample < image.samples;
}

UInt4 ReadUint(const TexelImage& image, uint32_t x, uint32_t y, uint32_t sample) {
  UInt4 u{};
  const auto [count, size] = UintLayout(image.format);
  const std::byte* p = image.Texel(x, y, 0, sample);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t v = 0;
    // Copies just the component's bytes into a zeroed word, which zero-extends 8-bit and 16-bit
    // components on a little-endian host.
    std::memcpy(&v, p + i * size, size);
    u[i] = v;
  }
  return u;
}

void WriteUint(const TexelImage& image, uint32_t x, uint32_t y, uint32_t sample, const UInt4& u, uint32_t components) {
  const auto [count, size] = UintLayout(image.format);
  std::byte* p = image.Texel(x, y, 0, sample);
  // Stops at the smaller of the two counts, so channels the program does not output keep their
  // stored bytes.
  for (uint32_t i = 0; i < std::min(count, components); ++i) std::memcpy(p + i * size, &u[i], size);
}

Float4 ReadFloat(const TexelImage& image, uint32_t x, uint32_t y, uint32_t sample) {
  return orvix::metal::ReadTexel(edram_host::SampleImage(image, sample), x, y);
}

// Stencil of a depth-stencil texel: beside a 32-bit float depth, or above 24-bit depth.
std::byte* StencilByte(const TexelImage& image, uint32_t x, uint32_t y, uint32_t sample) {
  switch (image.format) {
    // Offsets within the sample: the stencil byte follows the four depth bytes, or is the top byte
    // of a little-endian 24-bit depth word. Null tells the caller that there is no stencil to test
    // or write.
    case MTL::PixelFormatDepth32Float_Stencil8: return image.Texel(x, y, 0, sample) + 4;
    case MTL::PixelFormatDepth24Unorm_Stencil8: return image.Texel(x, y, 0, sample) + 3;
    case MTL::PixelFormatX32_Stencil8: return image.Texel(x, y, 0, sample) + 4;
    default: return nullptr;
  }
}

struct TransferSources {
  TexelImage source;
  TexelImage stencil;
  TexelImage host_depth;
  std::span<const std::byte> edram;
  // An 8-bit RGBA source that the depth and stencil-bit outputs read as its packed word: each of
  // the 256 levels survives unorm and back, so the texel's own word is what packing its colour gives.
  bool source_words = false;
};

bool IdentitySwizzle(const MTL::TextureSwizzleChannels& s) {
  return s.red == MTL::TextureSwizzleRed && s.green == MTL::TextureSwizzleGreen && s.blue == MTL::TextureSwizzleBlue &&
         s.alpha == MTL::TextureSwizzleAlpha;
}

bool ReadsSourceWords(const TransferShaderDefinitions& d, const TexelImage& source) {
  const bool through_gamma = d.source_format == F(Format::k_8_8_8_8_GAMMA) && d.gamma_as_unorm16;
  // Each condition keeps the shortcut equal to reading and repacking: the output must want the
  // word, the curve must not alter the bytes, and the texel must be four plain bytes seen in their
  // stored order. A swizzled view would deliver the channels differently.
  return d.output != Output::kColor && d.source_is_color && !d.source_is_uint && IsRgba8(d.source_format) &&
         !through_gamma && source.format == MTL::PixelFormatRGBA8Unorm && IdentitySwizzle(source.swizzle) &&
         source.bytes_per_sample == sizeof(uint32_t) && source.depth != 0;
}

TransferSourceValue ReadSource(const TransferShaderDefinitions& d, const TransferSources& sources,
                               const TransferPixel& p) {
  TransferSourceValue v;
  // A read outside the source gives the default value and still produces a fragment; it does not
  // discard it.
  if (!Inside(sources.source, p.x, p.y, p.sample)) return v;
  if (d.source_is_color) {
    if (IsUintPixelFormat(sources.source.format)) {
      v.u = ReadUint(sources.source, p.x, p.y, p.sample);
    } else {
      v.f = ReadFloat(sources.source, p.x, p.y, p.sample);
      // The cap is the largest float below 2^32, since converting anything at or above 2^32 to an
      // unsigned word is undefined.
      for (int i = 0; i < 4; ++i) v.u[i] = uint32_t(std::clamp(v.f[i], 0.0f, 4294967040.0f));
    }
    return v;
  }
  v.depth = ReadFloat(sources.source, p.x, p.y, p.sample)[0];
  // Stencil comes from its own view at the same texel, and only if the variant asks for it;
  // otherwise it keeps its default.
  if (d.source_needs_stencil && Inside(sources.stencil, p.x, p.y, p.sample)) {
    v.stencil = uint32_t(ReadFloat(sources.stencil, p.x, p.y, p.sample)[0]) & 0xFF;
  }
  return v;
}

// The packed word of a colour source's read, as the depth and stencil-bit outputs take it.
ORVIX_PURE_TEXEL_MATH uint32_t SourceColorWord(const TransferShaderDefinitions& d,
                                                       const TransferSources& sources, const TransferPixel& p,
                                                       uint32_t half) {
  if (!sources.source_words) return PackedColorWord(d, KeepHalf(d, half, ReadSource(d, sources, p)));
  uint32_t word = 0;
  if (Inside(sources.source, p.x, p.y, p.sample)) std::memcpy(&word, sources.source.Texel(p.x, p.y, 0, p.sample), 4);
  return word;
}

// What one fragment yields. The output kind decides whether colour or depth is used, and a
// discarded one leaves the target untouched.
struct FragmentResult {
  bool discard = false;
  TransferColorOutput color;
  float depth = 0.0f;
};

// A run of one row's fragments inside one destination tile: the first one's place in the tile and
// where the tile's source and host-depth tiles start, found once for the run.
struct TileRun {
  TransferTilePosition first;
  uint32_t count;
  TransferPixel source_origin;
  TransferPixel host_origin;
};

// The run of row y's pixels from x, before end, that lie in x's destination tile. Without tile
// instances the tile is found by division, whose quotient never falls as x grows (a float inverse
// that does not match its divisor included): where the last pixel the tile could hold has x's
// quotient, so has every pixel between, else the run is x alone.
ORVIX_PURE_TEXEL_MATH TileRun RunAt(const TransferShaderDefinitions& d, const TransferShaderConstants& c,
                                    const TransferTileInstance* instance, uint32_t x, uint32_t y, uint32_t end) {
  TileRun run;
  run.first = LocateInDestTile(d, c, {x, y, 0, instance});
  run.count = end - x;
  // An instance's rectangle is its own tile, so the rest of the row span is one run. Without one,
  // the run starts as a single pixel and grows only when the checks below agree.
  if (!instance) {
    run.count = 1;
    // Keeps the unsigned subtraction below from wrapping if the remainder is not below the tile
    // width, which includes a width of 0.
    if (run.first.x < c.dest_tile_width_pixels) {
      // For example, with tiles 80 wide, x = 100 and end = 1000, the remainder is 20, so the last
      // candidate is 100 + min(899, 59) = 159 and the run has 60 pixels.
      const uint32_t last = x + std::min(end - 1 - x, c.dest_tile_width_pixels - 1 - run.first.x);
      const TransferTilePosition at_last = LocateInDestTile(d, c, {last, y, 0, nullptr});
      // The remainder must have advanced as far as x did, because the caller steps position.x by
      // one per pixel instead of dividing again.
      if (at_last.tile == run.first.tile && at_last.x - run.first.x == last - x) run.count = last - x + 1;
    }
  }
  run.source_origin = SourceTileOrigin(d, c, run.first.tile, instance);
  // The origin is needed only when host depth is read from a texture; a copy in the EDRAM buffer
  // is addressed by HostDepthCopyWord.
  if (d.has_host_depth && !c.host_depth_source_is_copy) {
    run.host_origin = HostDepthTileOrigin(d, c, run.first.tile, instance);
  }
  return run;
}

// Fragment `sample` at `position`, which lies in `run`'s tile.
ORVIX_PURE_TEXEL_MATH FragmentResult ShadeTransfer(const TransferShaderDefinitions& d,
                                                           const TransferShaderConstants& c,
                                                           const TransferSources& sources, const TileRun& run,
                                                           const TransferTilePosition& position, uint32_t sample) {
  FragmentResult result;
  const TransferSourceSample mapped = MapSample(d, c, position.x, position.y, sample);
  const TransferPixel first = SourcePixelIn(d, run.source_origin, mapped);

  if (d.output == Output::kColor) {
    const TransferSourceValue v0 = KeepHalf(d, mapped.half, ReadSource(d, sources, first));
    TransferSourceValue v1;
    if (!d.source_is_64bpp && d.dest_is_64bpp) {
      // The second half of a 64bpp texel: the odd sample beside it in a 4x source, or the next
      // pixel otherwise. The bitwise or acts as an addition only while the first sample or column
      // is even, so tile origins and the half swap must keep it even.
      const TransferPixel second = d.source_msaa_samples == 4 ? TransferPixel{first.x, first.y, first.sample | 1}
                                                               : TransferPixel{first.x | 1, first.y, first.sample};
      v1 = ReadSource(d, sources, second);
    }
    result.color = ConvertToColor(d, c, mapped.half, v0, v1);
    return result;
  }
  uint32_t g24;
  if (d.source_is_color) {
    const uint32_t word = SourceColorWord(d, sources, first, mapped.half);
    if (d.output == Output::kStencilBit) {
      // The stencil-bit output decides only whether the fragment survives. Depth stays 0, and the
      // draw's state settles what is stored.
      result.discard = !KeepsStencilBit(c, word);
      return result;
    }
    g24 = word >> 8;
  } else {
    const TransferSourceValue v0 = ReadSource(d, sources, first);
    if (d.output == Output::kStencilBit) {
      result.discard = !KeepsStencilBit(c, v0.stencil);
      return result;
    }
    g24 = GuestDepthOf(d, c, v0);
  }
  result.depth = DepthOfGuestDepth(d, g24);
  // The guest's 24 bits lose precision, so a host depth value is preferred while it still
  // describes the same texel. If it encodes to exactly g24 it is stored unchanged; if not, the
  // EDRAM contents have moved on and the decoded guest depth stands.
  if (d.has_host_depth) {
    float h32 = 0.0f;
    if (c.host_depth_source_is_copy) {
      h32 = FromBits(
          edram_host::LoadWord(sources.edram, HostDepthCopyWord(c, d.dest_msaa_samples, position, sample)));
    } else {
      const TransferPixel p = HostDepthPixelIn(d, c, run.host_origin, position, sample);
      if (Inside(sources.host_depth, p.x, p.y, p.sample)) h32 = ReadFloat(sources.host_depth, p.x, p.y, p.sample)[0];
    }
    if (GuestDepthOfHostDepth(d, c, h32) == g24) result.depth = h32;
  }
  return result;
}

// The depth-stencil behaviour of a draw: Metal's default state without one.
struct DepthStencilBehaviour {
  MTL::CompareFunction depth_compare = MTL::CompareFunctionAlways;
  bool depth_write = false;
  MTL::CompareFunction stencil_compare = MTL::CompareFunctionAlways;
  MTL::StencilOperation stencil_fail = MTL::StencilOperationKeep;
  MTL::StencilOperation depth_fail = MTL::StencilOperationKeep;
  MTL::StencilOperation pass = MTL::StencilOperationKeep;
  uint32_t read_mask = 0xFF;
  uint32_t write_mask = 0xFF;
};

DepthStencilBehaviour BehaviourOf(const MTL::DepthStencilState* state) {
  DepthStencilBehaviour b;
  if (!state) return b;
  const MTL::DepthStencilDescriptor& descriptor = orvix::metal::DescriptorOf(state);
  b.depth_compare = descriptor.depthCompareFunction();
  b.depth_write = descriptor.isDepthWriteEnabled();
  // Only the front face's stencil settings are read. Without them the defaults remain, which pass
  // the test and keep the stencil.
  if (const MTL::StencilDescriptor* face = descriptor.frontFaceStencil()) {
    b.stencil_compare = face->stencilCompareFunction();
    b.stencil_fail = face->stencilFailureOperation();
    b.depth_fail = face->depthFailureOperation();
    b.pass = face->depthStencilPassOperation();
    b.read_mask = face->readMask();
    b.write_mask = face->writeMask();
  }
  return b;
}

// The incoming value, a fragment's depth or the stencil reference, is the left operand, so
// swapping the arguments would reverse the ordered comparisons.
template <class T>
bool Compare(MTL::CompareFunction function, T incoming, T stored) {
  switch (function) {
    case MTL::CompareFunctionNever: return false;
    case MTL::CompareFunctionLess: return incoming < stored;
    case MTL::CompareFunctionEqual: return incoming == stored;
    case MTL::CompareFunctionLessEqual: return incoming <= stored;
    case MTL::CompareFunctionGreater: return incoming > stored;
    case MTL::CompareFunctionNotEqual: return incoming != stored;
    case MTL::CompareFunctionGreaterEqual: return incoming >= stored;
    case MTL::CompareFunctionAlways: return true;
  }
  return true;
}

// Gives the full new value; the caller applies the write mask. The clamping operations stop at
// 0xFF and 0, while the wrapping ones rely on the 8-bit conversion.
uint8_t StencilAfter(MTL::StencilOperation op, uint8_t stored, uint8_t reference) {
  switch (op) {
    case MTL::StencilOperationKeep: return stored;
    case MTL::StencilOperationZero: return 0;
    case MTL::StencilOperationReplace: return reference;
    case MTL::StencilOperationIncrementClamp: return stored == 0xFF ? stored : uint8_t(stored + 1);
    case MTL::StencilOperationDecrementClamp: return stored == 0 ? stored : uint8_t(stored - 1);
    case MTL::StencilOperationInvert: return uint8_t(~stored);
    case MTL::StencilOperationIncrementWrap: return uint8_t(stored + 1);
    case MTL::StencilOperationDecrementWrap: return uint8_t(stored - 1);
  }
  return stored;
}

// Whether a depth target's samples are read and written as the float they hold: a float depth
// with its stencil byte after it, seen through its red channel.
bool HoldsPlainFloatDepth(const TexelImage& depth) {
  return depth.format == MTL::PixelFormatDepth32Float_Stencil8 && depth.swizzle.red == MTL::TextureSwizzleRed &&
         depth.depth != 0;
}

// Depth and stencil tests and writes of one sample; plain_float as HoldsPlainFloatDepth(depth) says.
void WriteDepthSample(const orvix::metal::DrawInvocation& draw, const DepthStencilBehaviour& b, const TexelImage& depth,
                      bool plain_float, const TexelImage* stencil, uint32_t x, uint32_t y, uint32_t sample,
                      float fragment_depth) {
  // Null sends both the read and the write through the general texel functions, for other formats
  // or a position outside the image.
  std::byte* const depth_texel = plain_float && Inside(depth, x, y, sample) ? depth.Texel(x, y, 0, sample) : nullptr;
  float stored_depth;
  if (depth_texel) {
    std::memcpy(&stored_depth, depth_texel, sizeof(stored_depth));
  } else {
    stored_depth = ReadFloat(depth, x, y, sample)[0];
  }
  std::byte* stencil_byte = stencil ? StencilByte(*stencil, x, y, sample) : nullptr;
  const uint8_t stored_stencil = stencil_byte ? uint8_t(*stencil_byte) : 0;
  const uint8_t reference = uint8_t(draw.stencil_reference);
  // Without a stencil byte the test passes. The read mask is applied to both sides before they are
  // compared.
  const bool stencil_pass = !stencil_byte || Compare(b.stencil_compare, uint32_t(reference & b.read_mask),
                                                     uint32_t(stored_stencil & b.read_mask));
  const bool depth_pass = stencil_pass && Compare(b.depth_compare, fragment_depth, stored_depth);
  if (stencil_byte) {
    // A failed stencil test takes precedence over depth: depth_pass is then false too, so the
    // order of these conditions picks the right operation. Stencil is updated even when the
    // fragment fails a test.
    const MTL::StencilOperation op = !stencil_pass ? b.stencil_fail : !depth_pass ? b.depth_fail : b.pass;
    const uint8_t written = StencilAfter(op, stored_stencil, reference);
    const uint8_t mask = uint8_t(b.write_mask);
    *stencil_byte = std::byte(uint8_t((stored_stencil & ~mask) | (written & mask)));
  }
  if (depth_pass && b.depth_write) {
    if (depth_texel) {
      std::memcpy(depth_texel, &fragment_depth, sizeof(fragment_depth));
    } else {
      orvix::metal::WriteTexel(edram_host::SampleImage(depth, sample), x, y, Float4{fragment_depth, 0, 0, 0});
    }
  }
}

// Pixels whose centres a rectangle of window coordinates covers, within the scissor and the target.
struct PixelSpan {
  // The upper bounds are exclusive, so a span is empty when x1 <= x0 or y1 <= y0.
  int64_t x0, y0, x1, y1;
};
PixelSpan Covered(double left, double top, double right, double bottom, const MTL::ScissorRect& scissor,
                  uint32_t width, uint32_t height) {
  // A pixel is covered when its centre is at or after the left edge and before the right one.
  // Edges 1.5 and 3.5 give pixels 1 and 2, so rectangles that share an edge neither overlap nor
  // leave a gap. Clipping can leave the span empty or inverted, and callers test for that before
  // converting to unsigned.
  PixelSpan span{int64_t(std::ceil(left - 0.5)), int64_t(std::ceil(top - 0.5)), int64_t(std::ceil(right - 0.5)),
                 int64_t(std::ceil(bottom - 0.5))};
  span.x0 = std::max({span.x0, int64_t(scissor.x), int64_t{0}});
  span.y0 = std::max({span.y0, int64_t(scissor.y), int64_t{0}});
  span.x1 = std::min({span.x1, int64_t(scissor.x + scissor.width), int64_t(width)});
  span.y1 = std::min({span.y1, int64_t(scissor.y + scissor.height), int64_t(height)});
  return span;
}

// The render target a draw writes: colour attachment 0, or depth with its stencil.
struct DrawTargets {
  TexelImage color;
  TexelImage depth;
  TexelImage stencil;
  bool has_stencil = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t samples = 1;
};

// The target's texels, unmarked: the draw marks the span it writes (MarkTargetsWritten), so that the
// device's copy of the target takes those texels alone again.
DrawTargets TargetsOf(const MTL::RenderPassDescriptor* pass, bool depth) {
  // A null pass, or an attachment without texels, leaves the size at 0, which callers take as
  // nothing to draw.
  DrawTargets t;
  if (!pass) return t;
  auto image = [](const MTL::RenderPassAttachmentDescriptor* a) {
    return orvix::metal::TextureImageToRead(a->texture(), uint32_t(a->level()), uint32_t(a->slice()));
  };
  if (!depth) {
    const MTL::RenderPassColorAttachmentDescriptor* a = pass->colorAttachments()->object(0);
    if (a && a->texture()) t.color = image(a);
    t.width = t.color.width, t.height = t.color.height, t.samples = t.color.samples;
    if (!t.color.data) t.width = t.height = 0;
    return t;
  }
  const MTL::RenderPassDepthAttachmentDescriptor* a = pass->depthAttachment();
  if (a && a->texture()) t.depth = image(a);
  const MTL::RenderPassStencilAttachmentDescriptor* s = pass->stencilAttachment();
  if (s && s->texture()) {
    t.stencil = image(s);
    t.has_stencil = t.stencil.data != nullptr;
  }
  // The size comes from depth alone, so a pass with only a stencil attachment also counts as
  // empty.
  t.width = t.depth.data ? t.depth.width : 0, t.height = t.depth.data ? t.depth.height : 0;
  t.samples = t.depth.samples;
  return t;
}

// Before the draw writes the span (within the target) of the attachments TargetsOf took.
void MarkTargetsWritten(const MTL::RenderPassDescriptor* pass, bool depth, const PixelSpan& span) {
  // The conversion and subtraction are unsigned, so the span must be clipped and not empty; the
  // callers check this first.
  const MTL::ScissorRect region{NS::UInteger(span.x0), NS::UInteger(span.y0), NS::UInteger(span.x1 - span.x0),
                                NS::UInteger(span.y1 - span.y0)};
  auto mark = [&](const MTL::RenderPassAttachmentDescriptor* a) {
    if (a && a->texture()) {
      orvix::metal::MarkTexelsWritten(a->texture(), uint32_t(a->level()), uint32_t(a->slice()), region);
    }
  };
  if (!depth) return mark(pass->colorAttachments()->object(0));
  mark(pass->depthAttachment());
  mark(pass->stencilAttachment());
}

void WriteColorSample(const DrawTargets& t, bool dest_uint, uint32_t components, uint32_t x, uint32_t y,
                      uint32_t sample, const TransferColorOutput& color) {
  // Integers are stored only if the variant outputs them and the format holds them; any other
  // combination writes the float result.
  if (dest_uint && IsUintPixelFormat(t.color.format)) {
    WriteUint(t.color, x, y, sample, color.u, components);
    return;
  }
  Float4 value = color.f;
  // Components the program does not write keep what the target holds.
  if (components < 4) {
    const Float4 old = ReadFloat(t.color, x, y, sample);
    for (uint32_t i = components; i < 4; ++i) value[i] = old[i];
  }
  orvix::metal::WriteTexel(edram_host::SampleImage(t.color, sample), x, y, value);
}

}  // namespace

void DrawTransfer(const orvix::metal::DrawInvocation& draw) {
  // Each instance is drawn as a four-vertex strip and treated as one rectangle; other shapes are
  // ignored.
  if (!draw.pipeline || draw.primitive != MTL::PrimitiveTypeTriangleStrip || draw.vertex_count < 4) return;
  const MTL::Function* fragment_function = orvix::metal::DescriptorOf(draw.pipeline).fragmentFunction();
  if (!fragment_function) return;
  // The variant is read from the #define lines of the bound function's source. If they cannot be
  // parsed, nothing is drawn.
  const std::optional<TransferShaderDefinitions> parsed =
      ParseTransferShaderDefinitions(orvix::metal::SourceOf(fragment_function));
  if (!parsed) return;
  const TransferShaderDefinitions& d = *parsed;
  const auto c = draw.fragment.Read<TransferShaderConstants>(kTransferConstantsBuffer);
  const DrawTargets targets = TargetsOf(draw.pass, d.output != Output::kColor);
  if (targets.width == 0 || targets.height == 0) return;

  TransferSources sources;
  if (const MTL::Texture* t = draw.fragment.Texture(kTransferSourceTexture)) sources.source = orvix::metal::TextureImageToRead(t);
  // With a colour source, slot 1 can hold the host depth texture, so it counts as stencil only for
  // a depth source.
  if (const MTL::Texture* t = draw.fragment.Texture(kTransferStencilTexture); t && !d.source_is_color) {
    sources.stencil = orvix::metal::TextureImageToRead(t);
  }
  if (d.has_host_depth) {
    if (const MTL::Texture* t = draw.fragment.Texture(TransferHostDepthTextureIndex(d.source_is_color))) {
      sources.host_depth = orvix::metal::TextureImageToRead(t);
    }
    sources.edram = draw.fragment.Bytes(kTransferEdramBuffer);
  }
  sources.source_words = ReadsSourceWords(d, sources.source);
  const DepthStencilBehaviour behaviour = BehaviourOf(draw.depth_stencil);
  const bool plain_float_depth = HoldsPlainFloatDepth(targets.depth);
  const MTL::Viewport& vp = draw.viewport;
  // Pixel positions of the program to window coordinates, through clip space and the viewport.
  auto window_x = [&](double px) { return vp.originX + (px * c.dest_pixel_to_ndc_x) * 0.5 * vp.width; };
  auto window_y = [&](double py) { return vp.originY + (py * c.dest_pixel_to_ndc_y) * 0.5 * vp.height; };

  std::vector<uint32_t> samples;
  // A per-sample variant shades all samples in one draw. A multisample variant without it handles
  // only the sample named in the constants, and a single-sample one shades sample 0.
  if (d.dest_is_multisample && d.dest_sample_id_from_sample) {
    for (uint32_t s = 0; s < targets.samples; ++s) samples.push_back(s);
  } else {
    samples.push_back(d.dest_is_multisample ? c.dest_sample_id : 0);
  }

  // Each instance's tile and the pixels it covers, in draw order.
  struct Covering {
    // Stays zeroed for rectangle draws, where shade_row passes a null instance and it is not read.
    TransferTileInstance tile{};
    PixelSpan span;
  };
  std::vector<Covering> coverings;
  for (NS::UInteger i = 0; i < draw.instance_count; ++i) {
    const NS::UInteger instance = draw.base_instance + i;
    Covering covering;
    double ox, oy, sx, sy;
    if (d.tile_instanced) {
      // Stops at the first instance that does not fit in the bound buffer; the ones before it are
      // still drawn.
      if (draw.vertex.Bytes(kTransferInstanceBuffer).size() / sizeof(TransferTileInstance) <= instance) break;
      covering.tile =
          draw.vertex.Read<TransferTileInstance>(kTransferInstanceBuffer, instance * sizeof(TransferTileInstance));
      ox = covering.tile.tile_origin[0], oy = covering.tile.tile_origin[1];
      sx = c.dest_tile_width_pixels, sy = c.dest_tile_height_pixels;
    } else {
      if (draw.vertex.Bytes(kTransferInstanceBuffer).size() / sizeof(TransferRectInstance) <= instance) break;
      const auto rect =
          draw.vertex.Read<TransferRectInstance>(kTransferInstanceBuffer, instance * sizeof(TransferRectInstance));
      ox = rect.origin[0], oy = rect.origin[1], sx = rect.size[0], sy = rect.size[1];
    }
    covering.span = Covered(window_x(ox), window_y(oy), window_x(ox + sx), window_y(oy + sy), draw.scissor,
                            targets.width, targets.height);
    // Dropping empty spans keeps inverted bounds out of the union below and out of the unsigned
    // conversions in shade_row.
    if (covering.span.x0 < covering.span.x1 && covering.span.y0 < covering.span.y1) coverings.push_back(covering);
  }
  if (coverings.empty()) return;
  // One bounding box over all instances is marked and sets the range of rows. It can include
  // pixels that no instance covers.
  PixelSpan covered = coverings.front().span;
  for (const Covering& covering : coverings) {
    covered = {std::min(covered.x0, covering.span.x0), std::min(covered.y0, covering.span.y0),
               std::max(covered.x1, covering.span.x1), std::max(covered.y1, covering.span.y1)};
  }
  const int64_t top = covered.y0, bottom = covered.y1;
  MarkTargetsWritten(draw.pass, d.output != Output::kColor, covered);

  // One pixel's samples: each fragment reads only the sources and writes only its own pixel.
  auto shade = [&](const TileRun& run, const TransferTilePosition& position, uint32_t x, uint32_t y) {
    for (uint32_t s : samples) {
      const FragmentResult r = ShadeTransfer(d, c, sources, run, position, s);
      if (r.discard) continue;
      // Without a sample mask every sample of the pixel takes the value.
      const bool one_sample = d.dest_is_multisample;
      // The second bound in the loop below keeps a sample id from the constants within the samples
      // the target has.
      const uint32_t first = one_sample ? s : 0, last = one_sample ? s + 1 : targets.samples;
      for (uint32_t ws = first; ws < last && ws < targets.samples; ++ws) {
        if (d.output == Output::kColor) {
          WriteColorSample(targets, d.dest_is_uint, d.dest_components, x, y, ws, r.color);
        } else {
          WriteDepthSample(draw, behaviour, targets.depth, plain_float_depth,
                           targets.has_stencil ? &targets.stencil : nullptr, x, y, ws, r.depth);
        }
      }
    }
  };
  // A covering's row in runs inside one destination tile each: the fragments' places in the tile
  // advance by one pixel along a run.
  auto shade_row = [&](const Covering& covering, uint32_t y) {
    const TransferTileInstance* instance = d.tile_instanced ? &covering.tile : nullptr;
    const uint32_t end = uint32_t(covering.span.x1);
    for (uint32_t x = uint32_t(covering.span.x0); x < end;) {
      const TileRun run = RunAt(d, c, instance, x, y, end);
      TransferTilePosition position = run.first;
      // Only the column moves along a run; the row within the tile and the tile index stay as
      // RunAt found them.
      for (uint32_t i = 0; i < run.count; ++i, ++position.x) shade(run, position, x + i, y);
      x += run.count;
    }
  };
  // Rows go to the device's row threads; within a row the instances keep the draw's order, so that
  // instances covering the same pixels end as a draw in order leaves them.
  const MTL::Device* device = draw.pipeline->device();
  orvix::metal::ForEachRowBlock(device, uint32_t(bottom - top), [&](uint32_t first, uint32_t end) {
    // Block rows count from 0, so the covered top is added to get back to target rows.
    const int64_t block_top = top + first, block_bottom = top + end;
    // Filtered once per block, so a row need not test instances that lie elsewhere. Appending in
    // order preserves the draw order.
    std::vector<const Covering*> crossing;
    for (const Covering& covering : coverings) {
      if (covering.span.y0 < block_bottom && covering.span.y1 > block_top) crossing.push_back(&covering);
    }
    for (int64_t y = block_top; y < block_bottom; ++y) {
      for (const Covering* covering : crossing) {
        if (y >= covering->span.y0 && y < covering->span.y1) shade_row(*covering, uint32_t(y));
      }
    }
  });
}

namespace {

// A depth clear whose state gives every covered sample the same words: the depth test always
// passes and writes (or, where a stencil changes, writes nothing), the stencil test always passes
// and keeps, zeroes or replaces the stencil. Word 0 of each sample becomes (word & keep0) | bits0;
// with `second`, word 1 likewise.
struct ClearStores {
  uint32_t keep0 = 0, bits0 = 0;
  bool second = false;
  uint32_t keep1 = 0, bits1 = 0;
  bool depth_stored = true;
  uint32_t stencil_mask = 0;  // the stencil bits stored
};

std::optional<ClearStores> DepthClearStores(const orvix::metal::DrawInvocation& draw, const DepthStencilBehaviour& b,
                                            const DrawTargets& t, float value) {
  // Checks that the clear reduces to fixed keep and set masks for each sample, and works them out.
  // An empty result means that a stored value affects the outcome, the layout does not fit, or
  // nothing would be stored.
  const TexelImage& depth = t.depth;
  const bool d32s8 = depth.format == MTL::PixelFormatDepth32Float_Stencil8;
  const bool d24s8 = depth.format == MTL::PixelFormatDepth24Unorm_Stencil8;
  if (!d32s8 && !d24s8 && depth.format != MTL::PixelFormatDepth32Float) return std::nullopt;
  if (b.depth_compare != MTL::CompareFunctionAlways) return std::nullopt;
  if (depth.bytes_per_sample < sizeof(uint32_t) || depth.bytes_per_sample > sizeof(uint64_t)) return std::nullopt;
  uint32_t mask = 0, stencil = 0;
  if (t.has_stencil) {
    if (b.stencil_compare != MTL::CompareFunctionAlways) return std::nullopt;
    // mask collects the stencil bits that change. Operations such as invert or increment depend on
    // the stored value, so no constant can stand for them.
    switch (b.pass) {
      case MTL::StencilOperationKeep: break;
      case MTL::StencilOperationZero: mask = b.write_mask & 0xFF; break;
      case MTL::StencilOperationReplace:
        mask = b.write_mask & 0xFF;
        stencil = uint8_t(draw.stencil_reference);
        break;
      default: return std::nullopt;
    }
    // A stencil that changes must be the depth texture's own plane.
    const bool own_plane = t.stencil.data == depth.data && t.stencil.bytes_per_sample == depth.bytes_per_sample &&
                           t.stencil.bytes_per_row == depth.bytes_per_row && t.stencil.samples == depth.samples &&
                           (t.stencil.format == depth.format ||
                            (d32s8 && t.stencil.format == MTL::PixelFormatX32_Stencil8));
    if (mask != 0 && (!own_plane || (!d32s8 && !d24s8))) return std::nullopt;
  }
  if (!b.depth_write && mask == 0) return std::nullopt;  // nothing stored
  // The format's own encoding of the depth, in a scratch texel.
  uint64_t scratch = 0;
  // A one-texel image over the scratch word makes WriteTexel do the encoding, so these bits match
  // what an ordinary depth write would store.
  TexelImage one = depth;
  one.data = reinterpret_cast<std::byte*>(&scratch);
  one.width = one.height = one.depth = one.samples = 1;
  one.bytes_per_row = one.bytes_per_image = depth.bytes_per_sample;
  orvix::metal::WriteTexel(one, 0, 0, Float4{value, 0, 0, 0});
  uint32_t depth_bits;
  std::memcpy(&depth_bits, &scratch, sizeof(depth_bits));
  ClearStores stores;
  stores.stencil_mask = mask;
  stores.depth_stored = b.depth_write;
  if (d24s8) {
    // Depth is the low 24 bits and stencil the top 8. With depth written and a stencil mask of
    // 0x0F, keep0 is 0xF0000000: only the upper four stencil bits survive.
    const uint32_t depth_keep = b.depth_write ? 0u : 0x00FFFFFFu;
    stores.keep0 = depth_keep | (0xFF000000u & ~(mask << 24));
    stores.bits0 = (depth_bits & 0x00FFFFFFu & ~depth_keep) | (stencil & mask) << 24;
  } else {
    stores.keep0 = b.depth_write ? 0u : ~0u;
    stores.bits0 = b.depth_write ? depth_bits : 0u;
    if (mask != 0) {
      // The stencil byte is the low byte of the texel's second word.
      stores.second = true;
      // Keeps the three bytes beside the stencil as well as the stencil bits outside the mask.
      stores.keep1 = ~mask;
      stores.bits1 = stencil & mask;
    }
  }
  return stores;
}

void StoreWordMasked(std::byte* p, uint32_t keep, uint32_t bits) {
  uint32_t word;
  std::memcpy(&word, p, sizeof(word));
  word = (word & keep) | bits;
  std::memcpy(p, &word, sizeof(word));
}

// count adjacent words from p, each (word & keep) | bits; the texels' words are little-endian.
template <class Word>
void StoreWordsMasked(std::byte* p, size_t count, Word keep, Word bits) {
  // The wide store below puts the first word in the low half of a 64-bit value, which matches
  // memory order only on a little-endian host.
  static_assert(std::endian::native == std::endian::little);
  for (size_t i = 0; i < count; ++i) {
    Word word;
    std::memcpy(&word, p + i * sizeof(Word), sizeof(word));
    word = (word & keep) | bits;
    std::memcpy(p + i * sizeof(Word), &word, sizeof(word));
  }
}

// The clear's covered samples, row by row on the device's row threads.
void FillClearDepth(const orvix::metal::DrawInvocation& draw, const TexelImage& depth, const PixelSpan& span,
                    const ClearStores& stores) {
  if (span.x1 <= span.x0 || span.y1 <= span.y0) return;
  const size_t step = depth.bytes_per_sample;
  // Samples of a pixel and pixels of a row are adjacent, so a row is one unbroken run of samples.
  const size_t count = size_t(span.x1 - span.x0) * depth.samples;
  const MTL::Device* device = draw.pipeline ? draw.pipeline->device() : nullptr;
  // Whole four- and eight-byte samples as one masked word each, which the compiler can vectorise.
  const uint64_t keep = stores.keep0 | uint64_t(stores.second ? stores.keep1 : ~0u) << 32;
  // Without a second word its half has a keep mask of all ones and no set bits, so the eight-byte
  // store leaves it as it was.
  const uint64_t bits = stores.bits0 | uint64_t(stores.second ? stores.bits1 : 0u) << 32;
  orvix::metal::ForEachRowBlock(device, uint32_t(span.y1 - span.y0), [&](uint32_t first, uint32_t end) {
    for (uint32_t row = first; row < end; ++row) {
      std::byte* p = depth.Texel(uint32_t(span.x0), uint32_t(span.y0 + row));
      if (step == sizeof(uint64_t)) {
        StoreWordsMasked<uint64_t>(p, count, keep, bits);
      } else if (step == sizeof(uint32_t) && !stores.second) {
        StoreWordsMasked<uint32_t>(p, count, stores.keep0, stores.bits0);
      } else {
        // Any other sample size is stepped through one sample at a time, touching only the words
        // that the clear changes.
        for (size_t i = 0; i < count; ++i, p += step) {
          StoreWordMasked(p, stores.keep0, stores.bits0);
          if (stores.second) StoreWordMasked(p + sizeof(uint32_t), stores.keep1, stores.bits1);
        }
      }
    }
  });
}

// Formats whose every colour write stores the whole texel; a depth or stencil format keeps part of it.
bool WritesWholeTexel(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatDepth32Float:
    case MTL::PixelFormatDepth24Unorm_Stencil8:
    case MTL::PixelFormatDepth32Float_Stencil8:
    case MTL::PixelFormatX32_Stencil8:
    case MTL::PixelFormatInvalid: return false;
    default: return true;
  }
}

// A colour clear gives every covered sample the same bytes: the first row is written texel by texel,
// as any colour write is, and the others are copies of it on the device's row threads.
void FillClearColor(const orvix::metal::DrawInvocation& draw, const DrawTargets& targets, bool dest_uint,
                    const PixelSpan& span, const TransferColorOutput& color) {
  if (span.x1 <= span.x0 || span.y1 <= span.y0) return;
  for (int64_t x = span.x0; x < span.x1; ++x) {
    for (uint32_t s = 0; s < targets.samples; ++s) {
      // All four components are written, so the target's old contents are not read back into the
      // value.
      WriteColorSample(targets, dest_uint, 4, uint32_t(x), uint32_t(span.y0), s, color);
    }
  }
  const TexelImage& image = targets.color;
  const std::byte* first_row = image.Texel(uint32_t(span.x0), uint32_t(span.y0));
  const size_t bytes = size_t(span.x1 - span.x0) * image.samples * image.bytes_per_sample;
  const MTL::Device* device = draw.pipeline ? draw.pipeline->device() : nullptr;
  // The first row is already done, so one row fewer is handed out and each index is moved down by
  // one; a one-row span gives a count of 0. The threads only read the first row, so it has to be
  // complete before they start.
  orvix::metal::ForEachRowBlock(device, uint32_t(span.y1 - span.y0 - 1), [&](uint32_t first, uint32_t end) {
    for (uint32_t row = first; row < end; ++row) {
      std::memcpy(image.Texel(uint32_t(span.x0), uint32_t(span.y0 + 1 + row)), first_row, bytes);
    }
  });
}

// The clear as plain stores over the span, where its state and format allow them: true with the
// stores done, false with nothing stored.
bool StoreClear(ClearKind kind, const orvix::metal::DrawInvocation& draw, const DrawTargets& targets,
                const PixelSpan& span, const TransferColorOutput& color) {
  // Rows are stored apart only where they do not overlap.
  if (kind == ClearKind::kDepth) {
    const TexelImage& depth = targets.depth;
    // If the stride is shorter than a full row, neighbouring rows share bytes, and storing them on
    // separate threads would conflict.
    if (depth.bytes_per_row < size_t(depth.width) * depth.samples * depth.bytes_per_sample) return false;
    const std::optional<ClearStores> stores =
        DepthClearStores(draw, BehaviourOf(draw.depth_stencil), targets, color.f[0]);
    if (!stores) return false;
    FillClearDepth(draw, depth, span, *stores);
    return true;
  }
  const TexelImage& target = targets.color;
  // Later rows are copied as raw bytes, which is right only if a write replaces the whole texel.
  if (!WritesWholeTexel(target.format) ||
      target.bytes_per_row < size_t(target.width) * target.samples * target.bytes_per_sample) {
    return false;
  }
  FillClearColor(draw, targets, kind == ClearKind::kColorUint, span, color);
  return true;
}

// The clear's one texel, in the target's layout, and the planes it stores whole; 0 where the clear
// is more than stores of one texel (a test, or a stencil written through a partial mask).
uint32_t ClearTexel(ClearKind kind, const orvix::metal::DrawInvocation& draw, DrawTargets targets,
                    const TransferColorOutput& color, std::span<std::byte> texel) {
  if (kind == ClearKind::kDepth) {
    const std::optional<ClearStores> stores =
        DepthClearStores(draw, BehaviourOf(draw.depth_stencil), targets, color.f[0]);
    // A fill replaces whole planes, so a stencil mask that is neither 0 nor 0xFF cannot be
    // expressed as one texel.
    if (!stores || (stores->stencil_mask != 0 && stores->stencil_mask != 0xFF) || texel.size() < sizeof(uint32_t)) {
      return 0;
    }
    std::memcpy(texel.data(), &stores->bits0, sizeof(uint32_t));
    if (stores->second && texel.size() >= 2 * sizeof(uint32_t)) {
      std::memcpy(texel.data() + sizeof(uint32_t), &stores->bits1, sizeof(uint32_t));
    }
    // Names only the planes that the clear stores, so a depth-only clear of a combined format does
    // not claim the stencil bits, which are 0 in this texel.
    return (stores->depth_stored ? uint32_t{orvix::metal::kTexelPlaneDepth} : 0u) |
           (stores->stencil_mask == 0xFF ? uint32_t{orvix::metal::kTexelPlaneStencil} : 0u);
  }
  if (!WritesWholeTexel(targets.color.format)) return 0;
  // One sample's texel, as the host's clear writes it.
  TexelImage& one = targets.color;
  // targets was taken by value, so it can be pointed at the caller's one-texel buffer and shrunk
  // to a single sample without changing the caller's copy.
  one.data = texel.data();
  one.width = one.height = one.depth = one.samples = 1;
  one.bytes_per_row = one.bytes_per_image = texel.size();
  WriteColorSample(targets, kind == ClearKind::kColorUint, 4, 0, 0, 0, color);
  return orvix::metal::kTexelPlaneColor;
}

// The cleared attachment, or null for none.
const MTL::RenderPassAttachmentDescriptor* ClearedAttachment(const MTL::RenderPassDescriptor* pass, bool depth) {
  if (!pass) return nullptr;
  const MTL::RenderPassAttachmentDescriptor* a =
      depth ? static_cast<const MTL::RenderPassAttachmentDescriptor*>(pass->depthAttachment())
            : pass->colorAttachments()->object(0);
  return a && a->texture() ? a : nullptr;
}

// A clear of a target the device keeps, done there as a fill of the cleared region, so that the
// target is neither fetched nor copied back whole; false where the device keeps no such target or
// the clear is more than one texel stored (the caller clears the host's texels).
bool ClearOnDevice(ClearKind kind, const orvix::metal::DrawInvocation& draw, const TransferColorOutput& color) {
  const bool depth = kind == ClearKind::kDepth;
  const MTL::RenderPassAttachmentDescriptor* a = ClearedAttachment(draw.pass, depth);
  if (!a) return false;
  const MTL::Texture* texture = a->texture();
  // A stencil other than the depth texture's own plane is left to the host's clear.
  const MTL::RenderPassStencilAttachmentDescriptor* s = depth ? draw.pass->stencilAttachment() : nullptr;
  const MTL::Texture* stencil = s ? s->texture() : nullptr;
  // Accepts the depth texture itself or a view made directly from it.
  if (stencil && stencil != texture && stencil->parentTexture() != texture) return false;
  // Each mip level halves the size, rounding down but never below 1: a width of 5 at level 1 is 2.
  const uint32_t width = uint32_t(std::max<NS::UInteger>(texture->width() >> a->level(), 1));
  const uint32_t height = uint32_t(std::max<NS::UInteger>(texture->height() >> a->level(), 1));
  const MTL::Viewport& vp = draw.viewport;
  const PixelSpan span =
      Covered(vp.originX, vp.originY, vp.originX + vp.width, vp.originY + vp.height, draw.scissor, width, height);
  if (span.x1 <= span.x0 || span.y1 <= span.y0) return false;
  const MTL::ScissorRect region{NS::UInteger(span.x0), NS::UInteger(span.y0), NS::UInteger(span.x1 - span.x0),
                                NS::UInteger(span.y1 - span.y0)};
  return orvix::metal::FillRegionOnDevice(
      texture, uint32_t(a->level()), uint32_t(a->slice()), region,
      [&](const TexelImage& layout, std::span<std::byte> texel) -> uint32_t {
        DrawTargets t;
        (depth ? t.depth : t.color) = layout;
        // The stencil borrows the depth layout with its own format, so the own-plane check in
        // DepthClearStores compares equal addresses and strides and then turns on the format.
        if (stencil) {
          t.stencil = layout;
          t.stencil.format = stencil->pixelFormat();
          t.has_stencil = true;
        }
        t.width = layout.width, t.height = layout.height, t.samples = layout.samples;
        return ClearTexel(kind, draw, t, color, texel);
      });
}

}  // namespace

void DrawTransferClear(ClearKind kind, const orvix::metal::DrawInvocation& draw) {
  TransferColorOutput color;
  if (kind == ClearKind::kColorUint) {
    color.u = draw.fragment.Read<UInt4>(kTransferClearConstantsBuffer);
  } else {
    // Depth clears read the same 16 bytes, and the first component is the depth.
    color.f = draw.fragment.Read<Float4>(kTransferClearConstantsBuffer);
  }
  // Tried before TargetsOf, so a target kept on the device does not have its texels brought to the
  // host just to be overwritten.
  if (ClearOnDevice(kind, draw, color)) return;
  const DrawTargets targets = TargetsOf(draw.pass, kind == ClearKind::kDepth);
  if (targets.width == 0 || targets.height == 0) return;
  const MTL::Viewport& vp = draw.viewport;
  const PixelSpan span = Covered(vp.originX, vp.originY, vp.originX + vp.width, vp.originY + vp.height, draw.scissor,
                                 targets.width, targets.height);
  if (span.x1 <= span.x0 || span.y1 <= span.y0) return;
  // Marked before either way of storing, since StoreClear writes texels at once.
  MarkTargetsWritten(draw.pass, kind == ClearKind::kDepth, span);
  if (StoreClear(kind, draw, targets, span, color)) return;
  const DepthStencilBehaviour behaviour = BehaviourOf(draw.depth_stencil);
  const bool plain_float_depth = HoldsPlainFloatDepth(targets.depth);
  // Reached when plain stores cannot express the clear, such as a real depth comparison or a
  // stencil operation that depends on the old value. Each sample then goes through the full tests
  // on the calling thread.
  for (int64_t y = span.y0; y < span.y1; ++y) {
    for (int64_t x = span.x0; x < span.x1; ++x) {
      for (uint32_t s = 0; s < targets.samples; ++s) {
        if (kind == ClearKind::kDepth) {
          WriteDepthSample(draw, behaviour, targets.depth, plain_float_depth,
                           targets.has_stencil ? &targets.stencil : nullptr, uint32_t(x), uint32_t(y), s, color.f[0]);
        } else {
          WriteColorSample(targets, kind == ClearKind::kColorUint, 4, uint32_t(x), uint32_t(y), s, color);
        }
      }
    }
  }
}

}  // namespace orvix::graphics::metal::transfer_host
