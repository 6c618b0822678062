// The EDRAM dump of a render target on the device: one thread an EDRAM sample, the host target's
// texel packed in the guest's format at its place in EDRAM. The same steps as the C++ kernel
// (edram_dump_host.cpp). Variants: VN_DUMP_64BPP, VN_DUMP_DEPTH (depth and stencil words, the tile's
// halves swapped), VN_DUMP_MSAA (0, 1 or 2: 1, 2 or 4 samples).
#version 450
#extension GL_GOOGLE_include_directive : require
#extension GL_EXT_samplerless_texture_functions : require
#include "edram_numbers.glsl"
#ifndef VN_DUMP_64BPP
#define VN_DUMP_64BPP 0
#endif
#ifndef VN_DUMP_DEPTH
#define VN_DUMP_DEPTH 0
#endif
layout(local_size_x = 40, local_size_y = 16, local_size_z = 1) in;

layout(std430, set = 0, binding = 0) buffer Edram { uint edram[]; };
layout(std430, set = 0, binding = 1) readonly buffer Constants {
  uint dispatch_first_tile;
  uint source_base_tiles;
  uint dest_pitch_tiles;
  uint source_pitch_tiles;
  uvec2 resolution_scale;
  uint tile_size_x;
  uint tile_size_y;
  float tile_size_inv_x;
  float tile_size_inv_y;
  float source_pitch_tiles_inv;
  uint format;
  uint flags;
};
// The host target's samples as layers: colour, or the depth plane.
layout(set = 0, binding = 2) uniform texture2DArray source;
#if VN_DUMP_DEPTH
// The stencil plane's samples as layers, read only with kFlagHasStencil.
layout(set = 0, binding = 3) uniform utexture2DArray stencil_source;
#endif

const uint kFlagHasStencil = 1u;
const uint kFlagRoundFloatDepth = 2u;
const uint kFlagGamma = 4u;
const uint kFormatDepthFloat24 = 17u;

// Quotient and remainder by a float inverse, corrected by one step either way; a zero divisor
// gives 0 and 0.
uvec2 fast_divide(uint value, uint divisor, float inverse) {
  if (divisor == 0u) return uvec2(0u);
  precise float estimate = float(value) * inverse;
  uint q = estimate >= 0.0 ? uint(min(estimate, 4294967040.0)) : 0u;
  uint high, low;
  umulExtended(q, divisor, high, low);
  if (high != 0u || low > value) {
    --q;
  } else {
    umulExtended(q + 1u, divisor, high, low);
    if (high == 0u && low <= value) ++q;
  }
  return uvec2(q, value - q * divisor);
}

// Zero outside the image, as the C++ kernel reads.
vec4 read_sample(uint x, uint y, uint sample_index) {
  ivec3 size = textureSize(source, 0);
  if (x >= uint(size.x) || y >= uint(size.y) || sample_index >= uint(size.z)) return vec4(0.0);
  return texelFetch(source, ivec3(x, y, sample_index), 0);
}

// The host texel and sample of the EDRAM sample at (x, y).
uvec3 host_sample(uint x, uint y) {
#if VN_DUMP_MSAA == 1
  // The lower sample row in sample 0; kept in a 4-sample texture, samples 0 and 3.
  uint layers = uint(textureSize(source, 0).z);
  return uvec3(x, y >> 1u, layers >= 4u ? (y & 1u) * 3u : (y & 1u) ^ 1u);
#elif VN_DUMP_MSAA == 2
  return uvec3(x >> 1u, y >> 1u, (x & 1u) | ((y & 1u) << 1u));
#else
  return uvec3(x, y, 0u);
#endif
}

vec4 read_host(uint x, uint y) {
  uvec3 at = host_sample(x, y);
  return read_sample(at.x, at.y, at.z);
}

#if VN_DUMP_DEPTH
uint read_stencil(uint x, uint y) {
  if ((flags & kFlagHasStencil) == 0u) return 0u;
  uvec3 at = host_sample(x, y);
  ivec3 size = textureSize(stencil_source, 0);
  if (at.x >= uint(size.x) || at.y >= uint(size.y) || at.z >= uint(size.z)) return 0u;
  return texelFetch(stencil_source, ivec3(at), 0).r & 0xFFu;
}

// Negative values give 0, values from the largest 20e4 number up (NaN too) give it; truncated below
// that, or rounded to nearest even.
uint f32_to_20e4(float value, bool round_to_nearest_even) {
  uint bits = floatBitsToUint(value);
  if (int(bits) <= 0) return 0u;
  bits = min(bits, 0x3FFFFFF8u);
  uint f = bits < 0x38800000u ? ((bits & 0x7FFFFFu) | 0x800000u) >> min(113u - (bits >> 23u), 24u)
                              : bits + 0xC8000000u;
  if (round_to_nearest_even) f += 3u + ((f >> 3u) & 1u);
  return (f >> 3u) & 0xFFFFFFu;
}

uint pack_depth(float depth, uint stencil) {
  uint depth24;
  if (format == kFormatDepthFloat24) {
    // The host keeps float depth at half the guest's value.
    precise float doubled = depth * 2.0;
    depth24 = f32_to_20e4(doubled, (flags & kFlagRoundFloatDepth) != 0u);
  } else {
    precise float scaled = saturate_low(depth) * 16777215.0;
    depth24 = uint(roundEven(scaled));
  }
  return (depth24 << 8u) | stencil;
}
#endif

void store(uint word, uint value) {
  if (word < uint(edram.length())) edram[word] = value;
}

uint pack_color32(vec4 c) {
  if ((flags & kFlagGamma) != 0u) {
    c.rgb = vec3(linear_to_pwl_gamma(c.r), linear_to_pwl_gamma(c.g), linear_to_pwl_gamma(c.b));
  }
  switch (format) {
    case 1u:
      return pack_unorm(c.r, 1023u) | (pack_unorm(c.g, 1023u) << 10u) | (pack_unorm(c.b, 1023u) << 20u) |
             (pack_unorm(c.a, 3u) << 30u);
    case 2u:
      return f32_to_7e3(c.r) | (f32_to_7e3(c.g) << 10u) | (f32_to_7e3(c.b) << 20u) | (pack_unorm(c.a, 3u) << 30u);
    case 3u: return pack_snorm16(c.r) | (pack_snorm16(c.g) << 16u);
    case 4u: return half2_bits(c.r, c.g);
    case 5u: return floatBitsToUint(c.r);
    default:
      return pack_unorm(c.r, 255u) | (pack_unorm(c.g, 255u) << 8u) | (pack_unorm(c.b, 255u) << 16u) |
             (pack_unorm(c.a, 255u) << 24u);
  }
}

uvec2 pack_color64(vec4 c) {
  switch (format) {
    case 6u:
      return uvec2(pack_snorm16(c.r) | (pack_snorm16(c.g) << 16u), pack_snorm16(c.b) | (pack_snorm16(c.a) << 16u));
    case 8u:
      return uvec2(pack_unorm(c.r, 65535u) | (pack_unorm(c.g, 65535u) << 16u),
                   pack_unorm(c.b, 65535u) | (pack_unorm(c.a, 65535u) << 16u));
    case 9u: return uvec2(floatBitsToUint(c.r), floatBitsToUint(c.g));
    default: return uvec2(half2_bits(c.r, c.g), half2_bits(c.b, c.a));
  }
}

void main() {
  uvec2 row = fast_divide(gl_GlobalInvocationID.y, tile_size_y, tile_size_inv_y);
  uvec2 column = fast_divide(gl_GlobalInvocationID.x, tile_size_x, tile_size_inv_x);
  uint tile = dispatch_first_tile + row.x * dest_pitch_tiles + column.x;
  // The target's tiles past 2047 continue from tile 0, so its relative tile wraps as well.
  uvec2 source_tile = fast_divide((tile - source_base_tiles) & 2047u, source_pitch_tiles, source_pitch_tiles_inv);
  uint host_x = source_tile.y * tile_size_x + column.y;
  uint host_y = source_tile.x * tile_size_y + row.y;
  vec4 value = read_host(host_x, host_y);
#if VN_DUMP_DEPTH
  uint half_width = tile_size_x >> 1u;
  uint stored_column = column.y < half_width ? column.y + half_width : column.y - half_width;
  uint word = (tile & 2047u) * tile_size_x * tile_size_y + row.y * tile_size_x + stored_column;
  store(word, pack_depth(value.r, read_stencil(host_x, host_y)));
#elif VN_DUMP_64BPP
  uint word = (tile & 2047u) * tile_size_x * tile_size_y + row.y * tile_size_x + column.y;
  uvec2 packed = pack_color64(value);
  store(word * 2u, packed.x);
  store(word * 2u + 1u, packed.y);
#else
  uint word = (tile & 2047u) * tile_size_x * tile_size_y + row.y * tile_size_x + column.y;
  store(word, pack_color32(value));
#endif
}
