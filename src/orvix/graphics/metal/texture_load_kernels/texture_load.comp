// A texture load on the device: one thread converts 2^t blocks of a row of guest texture data into
// host rows, as a thread of the C++ kernel (texture_load_host.cpp) does, with its conversions
// written out in integers so that the device stores the same bits. Reads outside the source give
// zeros and a store that would pass the destination is dropped whole, as there.
// Variants: VN_LOAD_INDEX (the load-shader index), VN_LOAD_SCALED (host groups of scaled data).
#version 450
#extension GL_GOOGLE_include_directive : require
#include "../edram_kernels/edram_numbers.glsl"
#include "../guest_memory.glsl"
layout(local_size_x = 4, local_size_y = 32, local_size_z = 1) in;

// TextureLoadConstants, word by word.
layout(std430, set = 0, binding = 0) readonly buffer Constants { uint c[]; };
layout(std430, set = 0, binding = 1) buffer Dest { uint dest[]; };
layout(std430, set = 0, binding = 2) readonly buffer Source { uint src[]; };

const uint kIndex = VN_LOAD_INDEX;
const bool kScaled = VN_LOAD_SCALED != 0;
// The block decompressors, whose code the others leave out.
#define VN_LOAD_DECOMPRESSES (VN_LOAD_INDEX >= 26 && VN_LOAD_INDEX <= 34)

// The rest of the kernel's row of kTextureLoadKernels: log2 of a source block's bytes, log2 of the
// blocks a thread takes, the host bytes a block (a texel for the decompressors).
uint block_bytes_log2() {
  switch (kIndex) {
    case 0u: return 0u;
    case 3u: case 24u: case 25u: case 26u: case 30u: case 31u: case 32u: case 33u: case 34u: return 3u;
    case 4u: case 27u: case 28u: case 29u: return 4u;
    case 1u: case 5u: case 6u: case 8u: case 9u: case 10u: case 20u: case 21u: return 1u;
    default: return 2u;
  }
}
uint blocks_per_thread_log2() {
  uint b = block_bytes_log2();
  return b == 0u ? 4u : 5u - b;
}
uint host_bytes_per_block() {
  switch (kIndex) {
    case 13u: case 15u: case 16u: case 17u: case 18u: case 19u: return 8u;
    case 26u: case 27u: case 28u: return 4u;
    case 29u: case 31u: case 32u: case 34u: return 2u;
    case 30u: case 33u: return 1u;
    default: return 1u << block_bytes_log2();
  }
}

// --- Bounded access. Offsets into the destination are 64 bits wide (lo, hi), as the host's.

uvec2 add64(uvec2 a, uvec2 b) {
  uint carry;
  uint lo = uaddCarry(a.x, b.x, carry);
  return uvec2(lo, a.y + b.y + carry);
}
uvec2 mul64(uvec2 a, uint b) {
  uint hi, lo;
  umulExtended(a.x, b, hi, lo);
  return uvec2(lo, hi + a.y * b);
}
uvec2 wide(uint v) { return uvec2(v, 0u); }

uint source_bytes() { return uint(src.length()) * 4u; }
// Whether n bytes from offset + extra (a sum that does not wrap) lie inside the source.
bool source_inside(uint offset, uint extra, uint n) {
  uint size = source_bytes();
  return size >= extra + n && offset <= size - extra - n;
}
// The word at any byte offset whose four bytes are inside.
uint word_at(uint offset) {
  uint i = offset >> 2u;
  uint s = (offset & 3u) * 8u;
  return s == 0u ? src[i] : (src[i] >> s) | (src[i + 1u] << (32u - s));
}
uint load_word(uint offset, uint extra) {
  return source_inside(offset, extra, 4u) ? word_at(offset + extra) : 0u;
}
// Sixteen bytes, or zeros when they are not all inside.
uvec4 load_piece(uint offset) {
  if (!source_inside(offset, 0u, 16u)) return uvec4(0u);
  return uvec4(word_at(offset), word_at(offset + 4u), word_at(offset + 8u), word_at(offset + 12u));
}

// The low n (1 to 4) bytes of v at a byte offset: bytes that share a word with another thread's
// are merged by atomics, so that neither loses the other's.
void put_bytes(uint at, uint v, uint n) {
  uint i = at >> 2u;
  uint s = (at & 3u) * 8u;
  if (s == 0u && n == 4u) {
    dest[i] = v;
    return;
  }
  uint mask = n == 4u ? 0xFFFFFFFFu : (1u << (8u * n)) - 1u;
  v &= mask;
  atomicAnd(dest[i], ~(mask << s));
  atomicOr(dest[i], v << s);
  if (s + 8u * n > 32u) {
    atomicAnd(dest[i + 1u], ~(mask >> (32u - s)));
    atomicOr(dest[i + 1u], v >> (32u - s));
  }
}
// n (1, 2, 4, 8 or 16) bytes from the words, or none when they would not all fit.
void store(uvec2 at, uvec4 words, uint n) {
  uint size = uint(dest.length()) * 4u;
  if (at.y != 0u || size < n || at.x > size - n) return;
  for (uint k = 0u; 4u * k < n; ++k) put_bytes(at.x + 4u * k, words[k], min(4u, n - 4u * k));
}

uint byte_of(uint v, uint i) { return (v >> (8u * i)) & 0xFFu; }

#if !VN_LOAD_DECOMPRESSES
// --- Conversions of words after the swap

uint widen_unsigned(uint v, uint bits) { return (v << (16u - bits)) | (v >> (2u * bits - 16u)); }
uint widen_signed(uint v, uint bits) {
  uint sign = 1u << (bits - 1u);
  int s = max(int(v & (sign - 1u)) - int(v & sign), -int(sign - 1u));
  uint m = uint(abs(s));
  uint w = (m << (16u - bits)) | (m >> (2u * bits - 17u));
  return uint(s < 0 ? -int(w) : int(w)) & 0xFFFFu;
}
uint widen(uint v, uint bits, bool snorm) { return snorm ? widen_signed(v, bits) : widen_unsigned(v, bits); }
// RGBA16 of a packed colour with channels of the given widths, red lowest: two words.
uvec2 widen_rgb(uint v, uint r_bits, uint g_bits, uint b_bits, bool snorm) {
  uint r = widen(v & ((1u << r_bits) - 1u), r_bits, snorm);
  uint g = widen((v >> r_bits) & ((1u << g_bits) - 1u), g_bits, snorm);
  uint b = widen(v >> (r_bits + g_bits), b_bits, snorm);
  return uvec2(r | (g << 16u), b | ((snorm ? 0x7FFFu : 0xFFFFu) << 16u));
}
uvec2 rgb_pair(uint v, uint r, uint g0, uint g1, uint b) {
  uint rb = byte_of(v, r) | (byte_of(v, b) << 16u) | (byte_of(v, b) << 24u);
  return uvec2(rb | (byte_of(v, g0) << 8u), rb | (byte_of(v, g1) << 8u));
}

// q / (2^bits - 1) for 0 < q < 2^bits - 1, rounded to a float as a division would. Its binary
// digits are q's, repeated without end: the float takes 24 of them from the first one, and the
// next decides the rounding, which is never a tie (ones follow).
float repeating_fraction(uint q, uint bits) {
  uint lead = uint(findMSB(q));
  uint shift = bits - 1u - lead;
  uint r = ((q << shift) | (q >> (bits - shift))) & ((1u << bits) - 1u);
  uint digits = 0u;
  uint taken = 0u;
  while (taken < 25u) {
    uint n = min(bits, 25u - taken);
    digits = (digits << n) | (r >> (bits - n));
    taken += n;
  }
  return ldexp(float((digits >> 1u) + (digits & 1u)), -int(shift + 24u));
}
uint unorm16_to_half(uint v) {
  v &= 0xFFFFu;
  return half_bits(v == 0u ? 0.0 : v == 0xFFFFu ? 1.0 : repeating_fraction(v, 16u));
}
uint snorm16_to_half(uint v) {
  int s = int(v << 16u) >> 16;
  uint m = uint(abs(s));
  float f = m == 0u ? 0.0 : m >= 32767u ? 1.0 : repeating_fraction(m, 15u);
  return half_bits(s < 0 ? -f : f);
}
uint depth_unorm(uint v) {
  uint n = v >> 8u;
  return floatBitsToUint(ldexp(float(n + (n >> 23u)), -24));
}
uint depth_float(uint v) {
  uint f24 = v >> 8u;
  if (f24 == 0u) return 0u;
  uint mantissa = f24 & 0xFFFFFu;
  uint exponent = f24 >> 20u;
  if (exponent == 0u) {
    uint shift = 20u - uint(findMSB(mantissa));
    mantissa = (mantissa << shift) & 0xFFFFFu;
    exponent = 1u - shift;
  }
  return ((exponent + 112u) << 23u) | (mantissa << 3u);
}

uint convert_word(uint v) {
  switch (kIndex) {
    case 5u: return (v & 0x83E083E0u) | ((v & 0x001F001Fu) << 10u) | ((v >> 10u) & 0x001F001Fu);
    case 6u: return (v & 0x07E007E0u) | ((v & 0x001F001Fu) << 11u) | ((v >> 11u) & 0x001F001Fu);
    case 8u: return ((v & 0x001F001Fu) << 11u) | ((v >> 5u) & 0x07FF07FFu);
    case 9u: return (v & 0xF0F0F0F0u) | ((v & 0x000F000Fu) << 8u) | ((v >> 8u) & 0x000F000Fu);
    case 10u: return ((v << 4u) & 0xFFF0FFF0u) | ((v >> 12u) & 0x000F000Fu);
    case 12u: return (v & 0x00FF00FFu) | ((v & 0x0000FF00u) << 16u) | ((v >> 16u) & 0x0000FF00u);
    case 14u: return (v & 0xFF00FF00u) | ((v & 0x000000FFu) << 16u) | ((v >> 16u) & 0x000000FFu);
    case 20u: case 22u: case 24u: return unorm16_to_half(v) | (unorm16_to_half(v >> 16u) << 16u);
    case 21u: case 23u: case 25u: return snorm16_to_half(v) | (snorm16_to_half(v >> 16u) << 16u);
    case 35u: return depth_unorm(v);
    case 36u: return depth_float(v);
    default: return v;
  }
}

// The host bytes of one piece of four words.
void store_piece(uvec4 v, uvec2 at) {
  if (kIndex == 13u || kIndex == 15u || (kIndex >= 16u && kIndex <= 19u)) {
    for (uint i = 0u; i < 4u; ++i) {
      uvec2 texels;
      switch (kIndex) {
        case 13u: texels = rgb_pair(v[i], 3u, 0u, 2u, 1u); break;
        case 15u: texels = rgb_pair(v[i], 2u, 1u, 3u, 0u); break;
        case 16u: texels = widen_rgb(v[i], 10u, 11u, 11u, false); break;
        case 17u: texels = widen_rgb(v[i], 10u, 11u, 11u, true); break;
        case 18u: texels = widen_rgb(v[i], 11u, 11u, 10u, false); break;
        default: texels = widen_rgb(v[i], 11u, 11u, 10u, true); break;
      }
      store(add64(at, wide(8u * i)), uvec4(texels, 0u, 0u), 8u);
    }
    return;
  }
  store(at, uvec4(convert_word(v.x), convert_word(v.y), convert_word(v.z), convert_word(v.w)), 16u);
}

#else
// --- Block decompression

// The four RGBA8 colours of a 5:6:5 endpoint pair, red from the top bits.
uint[4] colour_palette(uint endpoints, bool four_colours) {
  uint e0 = endpoints & 0xFFFFu;
  uint e1 = endpoints >> 16u;
  uvec4 ends[2];
  for (uint k = 0u; k < 2u; ++k) {
    uint e = k == 0u ? e0 : e1;
    uint r = e >> 11u, g = (e >> 5u) & 63u, b = e & 31u;
    ends[k] = uvec4((r << 3u) | (r >> 2u), (g << 2u) | (g >> 4u), (b << 3u) | (b >> 2u), 255u);
  }
  uvec4 c2, c3;
  if (four_colours || e0 > e1) {
    c2 = (ends[0] * 2u + ends[1]) / 3u;
    c3 = (ends[1] * 2u + ends[0]) / 3u;
  } else {
    c2 = (ends[0] + ends[1]) >> 1u;
    c3 = uvec4(0u);
  }
  uvec4 all[4] = uvec4[4](ends[0], ends[1], c2, c3);
  uint palette[4];
  for (uint k = 0u; k < 4u; ++k) palette[k] = all[k].x | (all[k].y << 8u) | (all[k].z << 16u) | (all[k].w << 24u);
  return palette;
}
uint colour_index(uint indices, uint i) { return (indices >> (2u * i)) & 3u; }

// An 8-byte block of two endpoints and sixteen 3-bit codes.
uint interpolated_channel(uint low, uint high, uint i) {
  uint a0 = low & 0xFFu;
  uint a1 = (low >> 8u) & 0xFFu;
  uint at = 16u + 3u * i;
  uint code = (at >= 32u ? high >> (at - 32u) : at + 3u <= 32u ? low >> at : (low >> at) | (high << (32u - at))) & 7u;
  if (code == 0u) return a0;
  if (code == 1u) return a1;
  uint w = code - 1u;
  if (a0 > a1) return ((7u - w) * a0 + w * a1) / 7u;
  if (code == 6u) return 0u;
  if (code == 7u) return 255u;
  return ((5u - w) * a0 + w * a1) / 5u;
}
uint alpha4(uint low, uint high, uint i) { return ((i < 8u ? low : high) >> (4u * (i & 7u))) & 15u; }
// Bits 3 to 0 of the alpha to these nibbles.
uint alpha_as_1111(uint a, uvec4 shifts) {
  uint texel = 0u;
  for (uint bit = 0u; bit < 4u; ++bit) texel |= (((a >> (3u - bit)) & 1u) * 15u) << shifts[bit];
  return texel;
}

// Texel i (row order) of a block of two words (w.xy) or four.
uint block_texel(uvec4 w, uint i, uint palette[4]) {
  switch (kIndex) {
    case 26u: case 34u: return palette[colour_index(w.y, i)];
    case 27u: return (palette[colour_index(w.w, i)] & 0x00FFFFFFu) | ((alpha4(w.x, w.y, i) * 17u) << 24u);
    case 28u: return (palette[colour_index(w.w, i)] & 0x00FFFFFFu) | (interpolated_channel(w.x, w.y, i) << 24u);
    case 29u: return interpolated_channel(w.x, w.y, i) | (interpolated_channel(w.z, w.w, i) << 8u);
    case 30u: return alpha4(w.x, w.y, i) * 17u;
    case 31u: return alpha_as_1111(alpha4(w.x, w.y, i), uvec4(8u, 4u, 0u, 12u));
    case 32u: return alpha_as_1111(alpha4(w.x, w.y, i), uvec4(4u, 8u, 12u, 0u));
    default: return interpolated_channel(w.x, w.y, i);
  }
}
uint[4] block_palette(uvec4 w) {
  if (kIndex == 26u) return colour_palette(w.x, false);
  if (kIndex == 27u || kIndex == 28u) return colour_palette(w.z, true);
  uint r0 = byte_of(w.x, 1u), g0 = byte_of(w.x, 0u), r1 = byte_of(w.x, 3u), g1 = byte_of(w.x, 2u);
  return uint[4](r0 | (g0 << 8u), r1 | (g1 << 8u), (2u * r0 + r1) / 3u | (((2u * g0 + g1) / 3u) << 8u),
                 (r0 + 2u * r1) / 3u | (((g0 + 2u * g1) / 3u) << 8u));
}

#endif

// --- One thread

void main() {
  if (c.length() < 12) return;  // the host reads a short block as zeros
  const uint b = block_bytes_log2();
  const uint word = c[0];
  const bool tiled = kScaled || (word & 1u) != 0u;
  const bool is_3d = (word & 2u) != 0u;
  const uint endian = (word >> 2u) & 3u;
  const uint guest_offset = c[1], pitch = c[2], z_rows = c[3];
  const uint size_x = c[4], size_y = c[5];
  const uint host_offset = c[8], host_pitch = c[9], height = c[10];
  const uint x = gl_GlobalInvocationID.x << blocks_per_thread_log2();
  const uint y = gl_GlobalInvocationID.y;
  const uint z = gl_GlobalInvocationID.z;
  if (x >= size_x || y >= size_y) return;

  uint first;
  if (tiled) {
    uint gx = x, gy = y;
    uint sx = 1u, sy = 1u, gw = 0u, gh = 0u;
    if (kScaled) {
      sx = max((word >> 4u) & 7u, 1u);
      sy = max((word >> 7u) & 7u, 1u);
      gw = b >= 3u ? 5u - b : 4u;
      gh = 3u - min(b, 2u);
      gx = ((x >> gw) / sx) << gw;
      gy = ((y >> gh) / sy) << gh;
    }
    first = is_3d ? tiled_3d(gx, gy, z, pitch >> 5u, z_rows >> 4u, b) : tiled_2d(gx, gy, pitch >> 5u, b);
    if (kScaled) {
      // Each guest group is sx * sy host groups one after another.
      uint hx = (x >> gw) - sx * (gx >> gw);
      uint hy = (y >> gh) - sy * (gy >> gh);
      first = first * sx * sy + (((hx * sy + hy) << (gw + b + gh)) | ((y & ((1u << gh) - 1u)) << (gw + b)) |
                                 ((x & ((1u << gw) - 1u)) << b));
    }
  } else {
    first = ((z * z_rows + y) * pitch + x) << b;
  }
  first += guest_offset;
  const uint piece_blocks = (b == 0u ? 8u : 16u) >> b;
  const uint piece_step = tiled && !kScaled ? tiled_combine((piece_blocks & 7u) << b, 0u, (piece_blocks >> 3u) & 3u, 0u)
                                            : piece_blocks << b;
  const uint swap = b == 1u ? (endian == 1u ? 1u : 0u) : endian;

#if VN_LOAD_DECOMPRESSES
  const uint texel_bytes = host_bytes_per_block();
  const uint blocks_per_piece = b == 3u ? 2u : 1u;
  // host_offset + x * 4 * texel bytes + (z * height + y * 4) * pitch
  const uvec2 row_origin =
      add64(add64(wide(host_offset), mul64(wide(x), 4u * texel_bytes)),
            mul64(add64(mul64(wide(z), height), mul64(wide(y), 4u)), host_pitch));
  // The block's texel rows above the level's height (y * 4 past 32 bits is past every height).
  const uint rows = y >= 0x40000000u || height <= y * 4u ? 0u : min(4u, height - y * 4u);
  for (uint piece = 0u; piece < 2u; ++piece) {
    uvec4 w = load_piece(first + piece * piece_step);
    for (uint k = 0u; k < 4u; ++k) w[k] = endian32(w[k], swap);
    for (uint k = 0u; k < blocks_per_piece; ++k) {
      const uvec4 block = b == 3u ? (k == 0u ? w.xyzw : w.zwxy) : w;
      const uint palette[4] = block_palette(block);
      const uint block_x = (piece * blocks_per_piece + k) * 4u;
      for (uint row = 0u; row < rows; ++row) {
        const uvec2 at = add64(add64(row_origin, mul64(wide(row), host_pitch)), wide(block_x * texel_bytes));
        uint texels[4];
        for (uint column = 0u; column < 4u; ++column) texels[column] = block_texel(block, 4u * row + column, palette);
        if (texel_bytes == 4u) {
          store(at, uvec4(texels[0], texels[1], texels[2], texels[3]), 16u);
          continue;
        }
        for (uint column = 0u; column < 4u; ++column) {
          store(add64(at, wide(column * texel_bytes)), uvec4(texels[column], 0u, 0u, 0u), texel_bytes);
        }
      }
    }
  }
#else
  const uint host_bytes = host_bytes_per_block();
  // host_offset + x * host bytes + (z * size_y + y) * host_pitch
  const uvec2 origin = add64(add64(wide(host_offset), mul64(wide(x), host_bytes)),
                             mul64(add64(mul64(wide(z), size_y), wide(y)), host_pitch));
  for (uint piece = 0u; piece < 2u; ++piece) {
    const uint offset = first + piece * piece_step;
    const uvec2 to = add64(origin, wide(piece * piece_blocks * host_bytes));
    if (b == 0u) {
      store(to, uvec4(load_word(offset, 0u), load_word(offset, 4u), 0u, 0u), 8u);
      continue;
    }
    uvec4 v = load_piece(offset);
    for (uint k = 0u; k < 4u; ++k) v[k] = endian32(v[k], swap);
    store_piece(v, to);
  }
#endif
}
