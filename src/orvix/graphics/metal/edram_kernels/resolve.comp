// The resolve on the device: a guest copy of EDRAM samples into guest memory, one thread for
// VN_RESOLVE_PIXELS pixels of a row. The same steps as the C++ kernel (resolve_host.cpp), with its
// number conversions written out so that the device stores the same bits.
// Variants: VN_RESOLVE_B (log2 of the destination's bytes a pixel), VN_RESOLVE_PIXELS,
// VN_RESOLVE_FAST (raw words of one sample), VN_RESOLVE_SCALED (no destination base; host groups
// of a scaled destination).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "edram_numbers.glsl"
#include "../guest_memory.glsl"
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;

// edram info, coordinate info, dest info, dest coordinate info, dest base (not scaled).
layout(std430, set = 0, binding = 0) readonly buffer Constants { uint c[]; };
layout(std430, set = 0, binding = 1) buffer Dest { uint dest[]; };
layout(std430, set = 0, binding = 2) readonly buffer Edram { uint edram[]; };
// The bytes of the destination binding the copy may write: [start, start + length).
layout(std430, set = 0, binding = 3) readonly buffer Window { uint window_start; uint window_length; };

uint edram_word(uint tile, uint tile_w, uint tile_h, uint sx, uint sy, bool depth_swap) {
  uint col = sx;
  if (depth_swap) {
    uint half_w = tile_w >> 1u;
    col = col < half_w ? col + half_w : col - half_w;
  }
  return tile * tile_w * tile_h + sy * tile_w + col;
}

uint edram_sample_word(uint base, uint pitch, uint tile_w, uint tile_h, uint x, uint y, bool depth_swap) {
  uint tile = (base + (y / tile_h) * pitch + x / tile_w) & 2047u;
  return edram_word(tile, tile_w, tile_h, x % tile_w, y % tile_h, depth_swap);
}


uint bswap(uint v) { return endian32(v, 2u); }
uvec4 endian_words(uvec4 w, uint mode, uint b) {
  if (b == 0u) return w;  // single bytes have no byte order
  if (b == 1u) return uvec4(mode == 1u ? swap8in16(w.x) : w.x, 0u, 0u, 0u);
  if (b == 2u) return uvec4(endian32(w.x, mode), 0u, 0u, 0u);
  if (b == 4u && mode == 5u) return uvec4(bswap(w.w), bswap(w.z), bswap(w.y), bswap(w.x));
  if (mode == 4u) return uvec4(bswap(w.y), bswap(w.x), bswap(w.w), bswap(w.z));
  return uvec4(endian32(w.x, mode), endian32(w.y, mode), endian32(w.z, mode), endian32(w.w, mode));
}

uint dest_tiled(uint x, uint y, uint dest_info, uint dest_coord, uint b) {
  uint p = dest_coord & 0x3FFu;
  uint h = ((dest_coord >> 10u) & 0x3FFu) << 1u;
  return ((dest_info >> 3u) & 1u) != 0u ? tiled_3d(x, y, (dest_info >> 4u) & 7u, p, h, b) : tiled_2d(x, y, p, b);
}
uint dest_address(uint x, uint y, uint dest_info, uint dest_coord, uint b, uvec2 scale) {
#if VN_RESOLVE_SCALED == 0
  return dest_tiled(x, y, dest_info, dest_coord, b);
#else
  // Each guest group becomes scale.x * scale.y host groups one after another.
  uint gw = b >= 3u ? 5u - b : 4u;
  uint gh = 3u - min(b, 2u);
  uint hgx = x >> gw;
  uint hgy = y >> gh;
  uint ggx = hgx / scale.x;
  uint ggy = hgy / scale.y;
  uint hx = hgx - scale.x * ggx;
  uint hy = hgy - scale.y * ggy;
  uint base = dest_tiled(ggx << gw, ggy << gh, dest_info, dest_coord, b) * scale.x * scale.y;
  return base + (((hx * scale.y + hy) << (gw + b + gh)) | ((y & ((1u << gh) - 1u)) << (gw + b)) |
                 ((x & ((1u << gw) - 1u)) << b));
#endif
}

float fixed16(uint v) {
  precise float f = float(int(v << 16u) >> 16) * (32.0 / 32767.0);
  return max(f, -32.0);
}

vec4 resolve_unpack(uint format, bool is_64bpp, uint lo, uint hi) {
  if (is_64bpp) {
    if (format == 5u) return vec4(fixed16(lo), fixed16(lo >> 16u), fixed16(hi), fixed16(hi >> 16u));
    if (format == 7u) return vec4(half_to_float(lo), half_to_float(lo >> 16u), half_to_float(hi), half_to_float(hi >> 16u));
    return vec4(uintBitsToFloat(lo), uintBitsToFloat(hi), 0.0, 0.0);
  }
  switch (format) {
    case 0u:
    case 1u: return vec4(unorm(lo, 8u), unorm(lo >> 8u, 8u), unorm(lo >> 16u, 8u), unorm(lo >> 24u, 8u));
    case 2u:
    case 10u: return vec4(unorm(lo, 10u), unorm(lo >> 10u, 10u), unorm(lo >> 20u, 10u), unorm(lo >> 30u, 2u));
    case 3u:
    case 12u:
      return vec4(f7e3_to_f32(lo & 0x3FFu), f7e3_to_f32((lo >> 10u) & 0x3FFu), f7e3_to_f32((lo >> 20u) & 0x3FFu),
                  unorm(lo >> 30u, 2u));
    case 4u: return vec4(fixed16(lo), fixed16(lo >> 16u), 0.0, 0.0);
    case 6u: return vec4(half_to_float(lo), half_to_float(lo >> 16u), 0.0, 0.0);
    default: return vec4(uintBitsToFloat(lo), 0.0, 0.0, 0.0);
  }
}

uvec4 resolve_pack(vec4 c, uint format, uint b) {
  uvec4 w = uvec4(0u);
  if (b == 0u) {
    w.x = pack_unorm(c.r, 255u);
  } else if (b == 1u) {
    switch (format) {
      case 3u: w.x = pack_unorm(c.r, 31u) | (pack_unorm(c.g, 31u) << 5u) | (pack_unorm(c.b, 31u) << 10u) | (pack_unorm(c.a, 1u) << 15u); break;
      case 4u: w.x = pack_unorm(c.r, 31u) | (pack_unorm(c.g, 63u) << 5u) | (pack_unorm(c.b, 31u) << 11u); break;
      case 5u: w.x = pack_unorm(c.r, 31u) | (pack_unorm(c.g, 31u) << 5u) | (pack_unorm(c.b, 63u) << 10u); break;
      case 10u: w.x = pack_unorm(c.r, 255u) | (pack_unorm(c.g, 255u) << 8u); break;
      case 15u: w.x = pack_unorm(c.r, 15u) | (pack_unorm(c.g, 15u) << 4u) | (pack_unorm(c.b, 15u) << 8u) | (pack_unorm(c.a, 15u) << 12u); break;
      case 24u: w.x = pack_unorm(c.r, 65535u); break;
      default: w.x = half_bits(c.r); break;
    }
  } else if (b == 2u) {
    switch (format) {
      case 6u:
      case 14u:
      case 50u: w.x = pack_unorm(c.r, 255u) | (pack_unorm(c.g, 255u) << 8u) | (pack_unorm(c.b, 255u) << 16u) | (pack_unorm(c.a, 255u) << 24u); break;
      case 7u:
      case 54u: w.x = pack_unorm(c.r, 1023u) | (pack_unorm(c.g, 1023u) << 10u) | (pack_unorm(c.b, 1023u) << 20u) | (pack_unorm(c.a, 3u) << 30u); break;
      case 16u:
      case 55u: w.x = pack_unorm(c.r, 2047u) | (pack_unorm(c.g, 2047u) << 11u) | (pack_unorm(c.b, 1023u) << 22u); break;
      case 17u:
      case 56u: w.x = pack_unorm(c.r, 1023u) | (pack_unorm(c.g, 2047u) << 10u) | (pack_unorm(c.b, 2047u) << 21u); break;
      case 13u:
      case 25u: w.x = pack_unorm(c.r, 65535u) | (pack_unorm(c.g, 65535u) << 16u); break;
      case 31u: w.x = half2_bits(c.r, c.g); break;
      default: w.x = floatBitsToUint(c.r); break;
    }
  } else if (b == 3u) {
    switch (format) {
      case 21u:
      case 26u:
        w.x = pack_unorm(c.r, 65535u) | (pack_unorm(c.g, 65535u) << 16u);
        w.y = pack_unorm(c.b, 65535u) | (pack_unorm(c.a, 65535u) << 16u);
        break;
      case 32u: w.x = half2_bits(c.r, c.g); w.y = half2_bits(c.b, c.a); break;
      default: w.x = floatBitsToUint(c.r); w.y = floatBitsToUint(c.g); break;
    }
  } else {
    w = floatBitsToUint(c);
  }
  return w;
}

uvec2 swap_raw_red_blue(uint format, bool is_64bpp, uvec2 w) {
  if (is_64bpp) {
    if (format == 5u || format == 7u) return uvec2((w.x & 0xFFFF0000u) | (w.y & 0xFFFFu), (w.y & 0xFFFF0000u) | (w.x & 0xFFFFu));
    return w;
  }
  if (format <= 1u) return uvec2((w.x & 0xFF00FF00u) | ((w.x >> 16u) & 0xFFu) | ((w.x & 0xFFu) << 16u), w.y);
  if (format == 2u || format == 3u || format == 10u || format == 12u)
    return uvec2((w.x & 0xC00FFC00u) | ((w.x >> 20u) & 0x3FFu) | ((w.x & 0x3FFu) << 20u), w.y);
  return w;
}

// Pixels own their bytes: aligned whole words are stored, anything less merged into its word.
void store_pixel(uint address, uvec4 words) {
  const uint bytes = 1u << VN_RESOLVE_B;
  if (bytes >= 4u && (address & 3u) == 0u) {
    for (uint k = 0u; k < bytes / 4u; ++k) dest[(address >> 2u) + k] = words[k];
    return;
  }
  for (uint k = 0u; k < bytes; ++k) {
    uint at = address + k;
    uint shift = (at & 3u) * 8u;
    uint value = (words[k >> 2u] >> ((k & 3u) * 8u)) & 0xFFu;
    atomicAnd(dest[at >> 2u], ~(0xFFu << shift));
    atomicOr(dest[at >> 2u], value << shift);
  }
}

void main() {
  uvec2 gid = gl_GlobalInvocationID.xy;
  uint ei = c[0];
  uint ci = c[1];
  uint di = c[2];
  uint dci = c[3];
  uvec2 scale = VN_RESOLVE_SCALED != 0 ? max(uvec2((ci >> 16u) & 7u, (ci >> 19u) & 7u), uvec2(1u)) : uvec2(1u);
  uint width = ((ci >> 5u) & 0x7FFu) * 8u * scale.x;
  uint first_x = gid.x * VN_RESOLVE_PIXELS;
  if (first_x >= width) return;
  uint pitch = ei & 0x3FFu;
  uint msaa = (ei >> 10u) & 3u;
  bool is_depth = ((ei >> 12u) & 1u) != 0u;
  uint base = (ei >> 13u) & 0x7FFu;
  uint format = (ei >> 24u) & 0xFu;
  bool is_64bpp = ((ei >> 28u) & 1u) != 0u;
  uvec2 fill = (VN_RESOLVE_SCALED != 0 && ((ei >> 29u) & 1u) != 0u) ? (scale >> 1u) : uvec2(0u);
  uint tile_w = (is_64bpp ? 40u : 80u) * scale.x;
  uint tile_h = 16u * scale.y;
  uvec2 edram_origin = uvec2(ci & 0xFu, (ci >> 4u) & 1u) * 8u * scale;
  uvec2 dest_origin = uvec2((dci >> 20u) & 0xFu, (dci >> 24u) & 0xFu) * 8u * scale;
  uint select = (dci >> 28u) & 7u;
  uint count = select <= 3u ? 1u : (select <= 5u ? 2u : 4u);
  uint first_sample = select <= 3u ? select : (select == 5u ? 2u : 0u);
  uint dest_format = (di >> 7u) & 0x3Fu;
  int bias = int(di << 10u) >> 26;
  bool swap = ((di >> 24u) & 1u) != 0u;
  uint endian = di & 7u;
  float factor = ldexp(1.0, bias - findLSB(count));
  bool bias_alpha = !(format == 3u || format == 12u) || dest_format == 32u || dest_format == 38u;
  uint dest_base = VN_RESOLVE_SCALED == 0 ? c[4] : 0u;
  for (uint i = 0u; i < VN_RESOLVE_PIXELS && first_x + i < width; ++i) {
    uvec2 p = uvec2(max(first_x + i, fill.x), max(gid.y, fill.y)) + edram_origin;
    uvec4 out_words;
    precise vec4 color = vec4(0.0);
    uvec2 raw = uvec2(0u);
    for (uint s = 0u; s < (VN_RESOLVE_FAST != 0 ? 1u : count); ++s) {
      uint sample_index = VN_RESOLVE_FAST != 0 ? first_sample : (count == 2u ? first_sample + s : (count == 1u ? first_sample : s));
      uvec2 sp = p;
      if (msaa == 1u) sp.y = (p.y << 1u) | (sample_index & 1u);
      if (msaa >= 2u) sp = (p << 1u) | uvec2((sample_index >> 1u) & 1u, sample_index & 1u);
      uint word = edram_sample_word(base, pitch, tile_w, tile_h, sp.x, sp.y, is_depth);
      raw = is_64bpp ? uvec2(edram[word * 2u], edram[word * 2u + 1u]) : uvec2(edram[word], 0u);
      color += resolve_unpack(is_depth ? 0xFFFFFFFFu : format, is_64bpp, raw.x, raw.y);
    }
    if (VN_RESOLVE_FAST != 0) {
      out_words = uvec4(swap ? swap_raw_red_blue(format, is_64bpp, raw) : raw, 0u, 0u);
    } else {
      color.rgb *= factor;
      if (bias_alpha) color.a *= factor;
      if (swap && (VN_RESOLVE_B != 0u || format <= 3u || format == 10u || format == 12u)) color = color.bgra;
      out_words = resolve_pack(color, dest_format, VN_RESOLVE_B);
    }
    out_words = endian_words(out_words, endian, VN_RESOLVE_B);
    uvec2 d = dest_origin + uvec2(first_x + i, gid.y);
    uint address = dest_base + dest_address(d.x, d.y, di, dci, VN_RESOLVE_B, scale);
    uint bytes = 1u << VN_RESOLVE_B;
    if (address < window_start || bytes > window_length || address - window_start > window_length - bytes) continue;
    store_pixel(address, out_words);
  }
}
