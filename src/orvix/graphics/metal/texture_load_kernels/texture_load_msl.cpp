/*
 * Puts together the Metal source text of one texture-load kernel, which copies guest texture
 * blocks into a host buffer and converts them on the way. ComposeTextureLoadMsl joins the name
 * line, the common library, one kind-specific function and the kernel body. The body finds the
 * guest address of a thread's first block, loads two pieces, swaps their bytes where blocks are
 * wider than one byte, and hands them to store_piece_vn, or block by block to decode_texel_vn for
 * compressed kinds. Those two signatures are the contract between the parts, and the helper must
 * precede the body because Metal needs a declaration before its use.
 */
#include "orvix/graphics/metal/texture_load_kernels/texture_load_msl.h"

#include <string_view>

namespace orvix::graphics::metal {
namespace {

// tiled_combine_vn keeps offset bits 0 to 3 in place, then inserts the row's low bit at bit 4, the
// pipe at bits 6 and 7 and the bank at bit 11. With 4-byte blocks (b = 2), block (4, 0) has offset
// 16, whose bit 4 moves to bit 5 and gives byte 32; (0, 1) gives byte 16, and (8, 0), in pipe 1,
// gives byte 64. In push_const_struct_vn the uint3 starts at byte 16 and takes 16 bytes in Metal,
// so vn_texture_load_host_offset lies at byte 32; whoever fills buffer 0 must keep that gap.
constexpr char kHead[] = R"(#include <metal_stdlib>
using namespace metal;

// --- Common library

static inline uint swap_8in16_vn(uint v) { return ((v & 0x00FF00FFu) << 8u) | ((v & 0xFF00FF00u) >> 8u); }
static inline uint swap_16in32_vn(uint v) { return (v << 16u) | (v >> 16u); }
static inline uint swap_8in32_vn(uint v) { return swap_16in32_vn(swap_8in16_vn(v)); }

// Modes: 0 none, 1 bytes of each 16-bit half, 2 whole word, 3 halves of each word.
static inline uint4 endian_swap_32_vn(uint4 v, uint mode) {
  switch (mode) {
    case 1u: return uint4(swap_8in16_vn(v.x), swap_8in16_vn(v.y), swap_8in16_vn(v.z), swap_8in16_vn(v.w));
    case 2u: return uint4(swap_8in32_vn(v.x), swap_8in32_vn(v.y), swap_8in32_vn(v.z), swap_8in32_vn(v.w));
    case 3u: return uint4(swap_16in32_vn(v.x), swap_16in32_vn(v.y), swap_16in32_vn(v.z), swap_16in32_vn(v.w));
    default: return v;
  }
}
static inline uint4 endian_swap_16_vn(uint4 v, uint mode) {
  return mode == 1u ? uint4(swap_8in16_vn(v.x), swap_8in16_vn(v.y), swap_8in16_vn(v.z), swap_8in16_vn(v.w)) : v;
}

static inline uint4 load_16_vn(const device uchar* source, uint offset) {
  return *reinterpret_cast<const device packed_uint4*>(source + offset);
}
static inline uint2 load_8_vn(const device uchar* source, uint offset) {
  return *reinterpret_cast<const device packed_uint2*>(source + offset);
}
static inline void store_16_vn(device uchar* dest, uint offset, uint4 v) {
  *reinterpret_cast<device packed_uint4*>(dest + offset) = v;
}
static inline void store_8_vn(device uchar* dest, uint offset, uint2 v) {
  *reinterpret_cast<device packed_uint2*>(dest + offset) = v;
}

static inline uint tiled_combine_vn(uint offset_bytes, uint bank, uint pipe, uint y_lsb) {
  return (y_lsb << 4u) | (pipe << 6u) | (bank << 11u) | (offset_bytes & 0xFu) | (((offset_bytes >> 4u) & 1u) << 5u) |
         (((offset_bytes >> 5u) & 7u) << 8u) | ((offset_bytes >> 8u) << 12u);
}
static inline uint tiled_offset_2d_vn(uint2 p, uint pitch_macro, uint b) {
  uint outer = (((p.y >> 5u) * pitch_macro + (p.x >> 5u)) << 6u);
  uint inner = (((p.y >> 1u) & 7u) << 3u) | (p.x & 7u);
  uint offset_bytes = (outer | inner) << b;
  uint bank = (p.y >> 4u) & 1u;
  uint pipe = ((p.x >> 3u) & 3u) ^ (((p.y >> 3u) & 1u) << 1u);
  return tiled_combine_vn(offset_bytes, bank, pipe, p.y & 1u);
}
static inline uint tiled_offset_3d_vn(uint3 p, uint pitch_macro, uint height_macro, uint b) {
  uint outer = ((((p.z >> 2u) * height_macro + (p.y >> 4u)) * pitch_macro + (p.x >> 5u)) << 7u);
  uint inner = ((p.z & 3u) << 5u) | (((p.y >> 1u) & 3u) << 3u) | (p.x & 7u);
  uint offset_bytes = (outer | inner) << b;
  uint bank = ((p.y >> 3u) ^ (p.z >> 2u)) & 1u;
  uint pipe = ((p.x >> 3u) & 3u) ^ (bank << 1u);
  return tiled_combine_vn(offset_bytes, bank, pipe, p.y & 1u);
}
static inline uint tiled_x_in_macro_vn(uint d, uint b) { return tiled_combine_vn((d & 7u) << b, 0u, (d >> 3u) & 3u, 0u); }

static inline uint tiled_offset_vn(uint3 p, bool is_3d, uint pitch, uint z_stride_rows, uint b) {
  return is_3d ? tiled_offset_3d_vn(p, pitch >> 5u, z_stride_rows >> 4u, b) : tiled_offset_2d_vn(p.xy, pitch >> 5u, b);
}

// Resolution-scaled data: each guest group of blocks is scale.x * scale.y host groups.
static inline uint scaled_source_offset_vn(uint3 p, bool is_3d, uint pitch, uint z_stride_rows, uint b, uint2 scale) {
  uint gw = b >= 3u ? 5u - b : 4u;
  uint gh = 3u - min(b, 2u);
  uint2 host_group = p.xy >> uint2(gw, gh);
  uint2 guest_group = host_group / scale;
  uint2 within = host_group - scale * guest_group;
  uint3 guest = uint3(guest_group << uint2(gw, gh), p.z);
  uint address = tiled_offset_vn(guest, is_3d, pitch, z_stride_rows, b) * scale.x * scale.y;
  return address + (((within.x * scale.y + within.y) << (gw + b + gh)) |
                    ((p.y & ((1u << gh) - 1u)) << (gw + b)) | ((p.x & ((1u << gw) - 1u)) << b));
}

static inline uint widen_5_vn(uint v) { return (v << 3u) | (v >> 2u); }
static inline uint widen_6_vn(uint v) { return (v << 2u) | (v >> 4u); }
static inline uint3 unpack_565_vn(uint v) {
  return uint3(widen_5_vn((v >> 11u) & 31u), widen_6_vn((v >> 5u) & 63u), widen_5_vn(v & 31u));
}
static inline uint pack_rgba8_vn(uint4 c) { return c.r | (c.g << 8u) | (c.b << 16u) | (c.a << 24u); }

// BC1-style colour palette; four_colours forces the opaque four-colour rule.
static inline void bc_colour_palette_vn(uint endpoints, bool four_colours, thread uint (&palette)[4]) {
  uint e0 = endpoints & 0xFFFFu, e1 = endpoints >> 16u;
  uint3 c0 = unpack_565_vn(e0), c1 = unpack_565_vn(e1);
  palette[0] = pack_rgba8_vn(uint4(c0, 255u));
  palette[1] = pack_rgba8_vn(uint4(c1, 255u));
  if (four_colours || e0 > e1) {
    palette[2] = pack_rgba8_vn(uint4((2u * c0 + c1) / 3u, 255u));
    palette[3] = pack_rgba8_vn(uint4((c0 + 2u * c1) / 3u, 255u));
  } else {
    palette[2] = pack_rgba8_vn(uint4((c0 + c1) / 2u, 255u));
    palette[3] = 0u;
  }
}

// BC3/BC4 channel: the value of texel i from an 8-byte block.
static inline uint bc_channel_vn(uint2 block, uint i) {
  uint a0 = block.x & 0xFFu, a1 = (block.x >> 8u) & 0xFFu;
  uint bit = 16u + 3u * i;
  uint code = bit < 32u ? (block.x >> bit) : (block.y >> (bit - 32u));
  if (bit < 32u && bit > 29u) code |= block.y << (32u - bit);
  code &= 7u;
  if (code == 0u) return a0;
  if (code == 1u) return a1;
  uint w = code - 1u;
  if (a0 > a1) return ((7u - w) * a0 + w * a1) / 7u;
  if (code == 6u) return 0u;
  if (code == 7u) return 255u;
  return ((5u - w) * a0 + w * a1) / 5u;
}

static inline uint bc_alpha4_vn(uint2 block, uint i) { return ((i < 8u ? block.x : block.y) >> (4u * (i & 7u))) & 15u; }

static inline ushort half_bits_vn(float f) { return as_type<ushort>(half(f)); }

struct push_const_struct_vn {
  uint vn_texture_load_is_tiled_3d_endian_scale;
  uint vn_texture_load_guest_offset;
  uint vn_texture_load_guest_pitch_aligned;
  uint vn_texture_load_guest_z_stride_block_rows_aligned;
  uint3 vn_texture_load_size_blocks;
  uint vn_texture_load_host_offset;
  uint vn_texture_load_host_pitch;
  uint vn_texture_load_height_texels;
};
)";

// The per-kind conversion: a 16-byte piece of guest data (after the endian swap) to host bytes
// at dest + offset. Decompressors get the piece and the texel row pitch instead.
struct KindText {
  // Compared whole with the kernel's kind, so the order of the table's entries does not matter.
  std::string_view kind;
  // Becomes the body of convert_word_vn: it gets one 32-bit word v and must return one word, so
  // these kinds keep their data size.
  std::string_view convert;
};

// The 16-bit kinds convert two texels per word, hence masks that repeat in both halves and stop
// bits of the upper texel from sliding into the lower one. For r5g6b5_b5g6r5 a texel 0xF800
// becomes 0x001F, and r4g4b4a4_a4r4g4b4 rotates 0x1234 to 0x2341. The gbgr8 entry exchanges bytes
// 1 and 3 of the word, the bgrg8 entry bytes 0 and 2.
constexpr KindText kConversions[] = {
    {"8bpb", "return v;"},
    {"16bpb", "return v;"},
    {"32bpb", "return v;"},
    {"64bpb", "return v;"},
    {"128bpb", "return v;"},
    {"r5g5b5a1_b5g5r5a1",
     "return (v & 0x83E083E0u) | ((v & 0x001F001Fu) << 10u) | ((v >> 10u) & 0x001F001Fu);"},
    {"r5g6b5_b5g6r5", "return (v & 0x07E007E0u) | ((v & 0x001F001Fu) << 11u) | ((v >> 11u) & 0x001F001Fu);"},
    {"r5g5b6_b5g6r5_swizzle_rbga", "return ((v & 0x001F001Fu) << 11u) | ((v >> 5u) & 0x07FF07FFu);"},
    {"r4g4b4a4_b4g4r4a4", "return (v & 0xF0F0F0F0u) | ((v & 0x000F000Fu) << 8u) | ((v >> 8u) & 0x000F000Fu);"},
    {"r4g4b4a4_a4r4g4b4", "return ((v << 4u) & 0xFFF0FFF0u) | ((v >> 12u) & 0x000F000Fu);"},
    {"gbgr8_grgb8", "return (v & 0x00FF00FFu) | ((v & 0x0000FF00u) << 16u) | ((v >> 16u) & 0x0000FF00u);"},
    {"bgrg8_rgbg8", "return (v & 0xFF00FF00u) | ((v & 0x000000FFu) << 16u) | ((v >> 16u) & 0x000000FFu);"},
};

// One guest word holds two texels that share red and blue, and each comes out as a 4-byte texel,
// so the data doubles in size. The arguments r, g0, g1 and b are byte positions in the word; the
// fourth byte of a texel repeats blue.
constexpr char kTwoTexelRgb8[] = R"(
static inline uint4 rgb8_pair_vn(uint v, uint r, uint g0, uint g1, uint b) {
  uint red = (v >> (8u * r)) & 0xFFu, blue = (v >> (8u * b)) & 0xFFu;
  return uint4(red | (((v >> (8u * g0)) & 0xFFu) << 8u) | (blue << 16u) | (blue << 24u),
               red | (((v >> (8u * g1)) & 0xFFu) << 8u) | (blue << 16u) | (blue << 24u), 0u, 0u);
}
)";

// Emits the per-kernel constants ahead of a body that is the same for the whole group of kinds.
// The body tests those constants instead of having the text vary, so both arms of each test must
// compile for all block sizes.
std::string KernelBody(const TextureLoadKernelInfo& info, bool scaled) {
  std::string text;
  // A 16-byte piece is shifted right by this to count its blocks, so it must lie between 0 and 4:
  // at 2 a piece holds 4 blocks, at 4 just one.
  text += "constant uint kBlockLog2 = " + std::to_string(info.source_block_bytes_log2) + "u;\n";
  // Must cover exactly two pieces, because the thread's x is shifted by it while the body loads
  // two pieces. That means 4 for 1-byte and 2-byte blocks, then 3, 2 and 1 for 4, 8 and 16 bytes;
  // a larger value leaves gaps between threads, a smaller one makes them write the same blocks
  // twice.
  text += "constant uint kBlocksPerThreadLog2 = " + std::to_string(info.blocks_per_thread_log2) + "u;\n";
  // Decompressing kinds use this as bytes per texel: their body multiplies it by texel columns,
  // not by block columns. For the other kinds it must match what store_piece_vn writes, such as 8
  // when a 4-byte block widens to 8 bytes.
  text += "constant uint kHostBytesPerBlock = " + std::to_string(info.host_bytes_per_block) + "u;\n";
  // Scaled data places scale.x * scale.y host groups where one guest group was, column by column.
  // With 4-byte blocks a group is 16 by 2 blocks, or 128 bytes; at scale 2 by 2, block (0, 2) lies
  // at byte 128, (16, 0) at 256, and (32, 0), in the next guest group, at 512.
  text += std::string("constant bool kScaled = ") + (scaled ? "true" : "false") + ";\n\n";
  // Flag bits are 0 tiled, 1 three-dimensional, 2-3 endian mode, 4-6 scale x and 7-9 scale y:
  // 0x129 means tiled, 2D, mode 2, scale 2 by 2. A scaled kernel divides by both scales, so
  // neither may be 0. Only x and y are tested against the size; the dispatch's depth decides the
  // slices. The second piece of a tiled thread is 32 or 64 bytes on, which holds because the
  // thread's x is a multiple of two pieces. In scaled data both pieces share one group row, so the
  // plain step fits.
  text += R"(kernel void entry_vn(constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                     device uchar* vn_texture_load_dest [[buffer(1)]],
                     const device uchar* vn_texture_load_source [[buffer(2)]],
                     uint3 in_global_thread_id_vn [[thread_position_in_grid]]) {
  uint flags = push_consts_vn.vn_texture_load_is_tiled_3d_endian_scale;
  bool is_tiled = kScaled || (flags & 1u) != 0u;
  bool is_3d = (flags & 2u) != 0u;
  uint endian = (flags >> 2u) & 3u;
  uint2 scale = kScaled ? uint2((flags >> 4u) & 7u, (flags >> 7u) & 7u) : uint2(1u, 1u);
  uint3 p = uint3(in_global_thread_id_vn.x << kBlocksPerThreadLog2, in_global_thread_id_vn.y, in_global_thread_id_vn.z);
  uint3 size = push_consts_vn.vn_texture_load_size_blocks;
  if (p.x >= size.x || p.y >= size.y) {
    return;
  }
  uint pitch = push_consts_vn.vn_texture_load_guest_pitch_aligned;
  uint z_rows = push_consts_vn.vn_texture_load_guest_z_stride_block_rows_aligned;
  uint source;
  if (kScaled) {
    source = scaled_source_offset_vn(p, is_3d, pitch, z_rows, kBlockLog2, scale);
  } else if (is_tiled) {
    source = tiled_offset_vn(p, is_3d, pitch, z_rows, kBlockLog2);
  } else {
    source = ((p.z * z_rows + p.y) * pitch + p.x) << kBlockLog2;
  }
  source += push_consts_vn.vn_texture_load_guest_offset;
  uint piece_blocks = (kBlockLog2 == 0u ? 8u : 16u) >> kBlockLog2;
  uint piece_step = (is_tiled && !kScaled) ? tiled_x_in_macro_vn(piece_blocks, kBlockLog2) : (piece_blocks << kBlockLog2);
)";
  // The flag must agree with the choice made in ComposeTextureLoadMsl, since each body calls a
  // helper that only the matching text defines.
  if (info.decompresses) {
    // Here p counts blocks of 4 by 4 texels, and a slice begins height texel rows after the one
    // before. The row test matters when height is not a multiple of 4: at height 6, block row 1
    // writes texel rows 4 and 5 and stops, as rows 6 and 7 would land in the next slice. Columns
    // have no such test, so the host pitch needs room for the whole of the last thread. A piece of
    // 8-byte blocks holds two of them, the second starting 4 texels further right.
    text += R"(  uint height = push_consts_vn.vn_texture_load_height_texels;
  uint pitch_bytes = push_consts_vn.vn_texture_load_host_pitch;
  uint dest = push_consts_vn.vn_texture_load_host_offset + (p.x * 4u) * kHostBytesPerBlock +
              (p.z * height + p.y * 4u) * pitch_bytes;
  for (uint piece = 0u; piece < 2u; ++piece) {
    uint4 v = endian_swap_32_vn(load_16_vn(vn_texture_load_source, source + piece * piece_step), endian);
    uint blocks = kBlockLog2 == 3u ? 2u : 1u;
    for (uint k = 0u; k < blocks; ++k) {
      uint4 block = kBlockLog2 == 3u ? (k == 0u ? uint4(v.xy, 0u, 0u) : uint4(v.zw, 0u, 0u)) : v;
      uint block_x = (piece * blocks + k) * 4u;
      for (uint row = 0u; row < 4u; ++row) {
        if (p.y * 4u + row >= height) {
          break;
        }
        for (uint column = 0u; column < 4u; ++column) {
          uint i = row * 4u + column;
          uint offset = dest + row * pitch_bytes + (block_x + column) * kHostBytesPerBlock;
          decode_texel_vn(block, i, vn_texture_load_dest, offset);
        }
      }
    }
  }
}
)";
  } else {
    // Slices are size.y rows apart. Only a thread's first block is tested against size.x, so a
    // width of 5 blocks of 4 bytes still writes 8 blocks, and the host pitch must have room for
    // them. One-byte blocks have no byte order to swap: their 8-byte pieces are copied directly,
    // though store_piece_vn must still exist for the text to compile. Two-byte blocks honour
    // endian mode 1 alone; wider ones take modes 1 to 3.
    text += R"(  uint dest = push_consts_vn.vn_texture_load_host_offset + p.x * kHostBytesPerBlock +
              (p.z * size.y + p.y) * push_consts_vn.vn_texture_load_host_pitch;
  uint piece_host_bytes = piece_blocks * kHostBytesPerBlock;
  for (uint piece = 0u; piece < 2u; ++piece) {
    uint offset = source + piece * piece_step;
    if (kBlockLog2 == 0u) {
      store_8_vn(vn_texture_load_dest, dest + piece * piece_host_bytes, load_8_vn(vn_texture_load_source, offset));
      continue;
    }
    uint4 raw = load_16_vn(vn_texture_load_source, offset);
    uint4 v = kBlockLog2 == 1u ? endian_swap_16_vn(raw, endian) : endian_swap_32_vn(raw, endian);
    store_piece_vn(v, vn_texture_load_dest, dest + piece * piece_host_bytes);
  }
}
)";
  }
  return text;
}

// What a non-decompressing kind writes of one piece.
std::string StorePiece(const std::string& kind) {
  // Tried first, so a kind listed in the table ignores the tests below. A kind that matches
  // nothing ends up with the depth_float text instead of an error, so a new kind needs an entry or
  // a branch of its own.
  for (const KindText& k : kConversions) {
    if (k.kind == kind) {
      return "static inline uint convert_word_vn(uint v) { " + std::string(k.convert) +
             " }\nstatic inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
             "  store_16_vn(dest, offset, uint4(convert_word_vn(v.x), convert_word_vn(v.y), convert_word_vn(v.z), "
             "convert_word_vn(v.w)));\n}\n";
    }
  }
  if (kind == "gbgr8_rgb8" || kind == "bgrg8_rgb8") {
    const bool gbgr = kind == "gbgr8_rgb8";
    // Positions of red, first green, second green and blue. For gbgr, the word 0x44332211 has red
    // 0x44, greens 0x11 and 0x33 and blue 0x22, and gives the texels 0x22221144 and 0x22223344.
    const std::string args = gbgr ? "3u, 0u, 2u, 1u" : "2u, 1u, 3u, 0u";
    return std::string(kTwoTexelRgb8) +
           "static inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
           "  for (uint i = 0u; i < 4u; ++i) {\n"
           "    store_8_vn(dest, offset + 8u * i, rgb8_pair_vn(v[i], " + args + ").xy);\n"
           "  }\n}\n";
  }
  if (kind.rfind("r10g11b11", 0) == 0 || kind.rfind("r11g11b10", 0) == 0) {
    const bool r10 = kind.rfind("r10g11b11", 0) == 0;
    const bool snorm = kind.find("snorm") != std::string::npos;
    // Widening repeats the top bits at the bottom so that full scale stays full scale: the 10-bit
    // 0x3FF becomes 0xFFC0 | 0x3F = 0xFFFF. The signed form works on the magnitude and first
    // clamps the lowest code, so the 10-bit 0x200 (-512) turns into -511 and then 0x8001, the same
    // as 0x201.
    std::string text = "static inline uint widen_unsigned_vn(uint v, uint bits) { return (v << (16u - bits)) | (v >> (2u * bits - 16u)); }\n"
                       "static inline uint widen_signed_vn(uint v, uint bits) {\n"
                       "  uint sign = 1u << (bits - 1u);\n"
                       "  int s = int(v & (2u * sign - 1u)) - int((v & sign) << 1u);\n"
                       "  s = max(s, -int(sign - 1u));\n"
                       "  uint m = uint(abs(s));\n"
                       "  uint w = (m << (16u - bits)) | (m >> (2u * bits - 17u));\n"
                       "  return uint(s < 0 ? -int(w) : int(w)) & 0xFFFFu;\n}\n";
    const std::string widen = snorm ? "widen_signed_vn" : "widen_unsigned_vn";
    // Full scale of the 16-bit channel, so that alpha, which the guest word does not carry, reads
    // as 1.
    const std::string alpha = snorm ? "0x7FFFu" : "0xFFFFu";
    // Field widths from the lowest bit up. They add up to 32, which is why the last field needs a
    // shift but no mask. Four guest bytes become eight, hence the two 16-byte stores for one
    // piece.
    const std::string bits = r10 ? "10u, 11u, 11u" : "11u, 11u, 10u";
    text += "static inline uint2 convert_rgb_vn(uint v) {\n"
            "  uint3 bits = uint3(" + bits + ");\n"
            "  uint r = " + widen + "(v & ((1u << bits.x) - 1u), bits.x);\n"
            "  uint g = " + widen + "((v >> bits.x) & ((1u << bits.y) - 1u), bits.y);\n"
            "  uint b = " + widen + "(v >> (bits.x + bits.y), bits.z);\n"
            "  return uint2(r | (g << 16u), b | (" + alpha + " << 16u));\n}\n"
            "static inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
            "  store_16_vn(dest, offset, uint4(convert_rgb_vn(v.x), convert_rgb_vn(v.y)));\n"
            "  store_16_vn(dest, offset + 16u, uint4(convert_rgb_vn(v.z), convert_rgb_vn(v.w)));\n}\n";
    return text;
  }
  if (kind.find("16_unorm_float") != std::string::npos || kind.find("16_snorm_float") != std::string::npos) {
    const bool snorm = kind.find("snorm") != std::string::npos;
    // A word holds two channels and the upper one arrives shifted down, so the unsigned form masks
    // and the signed form extends the sign from bit 15. Without the clamp 0x8000 would be -32768 /
    // 32767, slightly below -1.
    const std::string channel =
        snorm ? "uint(half_bits_vn(max(-1.0f, float(int(v << 16u) >> 16) / 32767.0f)))"
              : "uint(half_bits_vn(float(v & 0xFFFFu) / 65535.0f))";
    return "static inline uint convert_channel_vn(uint v) { return " + channel +
           "; }\n"
           "static inline uint convert_word_vn(uint v) { return convert_channel_vn(v) | (convert_channel_vn(v >> 16u) << 16u); }\n"
           "static inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
           "  store_16_vn(dest, offset, uint4(convert_word_vn(v.x), convert_word_vn(v.y), convert_word_vn(v.z), "
           "convert_word_vn(v.w)));\n}\n";
  }
  // Adding the top bit of the 24-bit value makes 0xFFFFFF reach 16777216, so the division gives
  // exactly 1.0, while 0 stays 0. The low 8 bits of the word are dropped. In the depth_float text
  // that closes the function, adding 112 moves the exponent bias from 15 to 127: 0xF00000 becomes
  // 0x3F800000, or 1.0. Its denormals are shifted up until the leading bit drops out, and the
  // exponent falls to match.
  if (kind == "depth_unorm") {
    return "static inline uint convert_word_vn(uint v) { uint n = v >> 8u; return as_type<uint>(float(n + (n >> 23u)) / "
           "16777216.0f); }\n"
           "static inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
           "  store_16_vn(dest, offset, uint4(convert_word_vn(v.x), convert_word_vn(v.y), convert_word_vn(v.z), "
           "convert_word_vn(v.w)));\n}\n";
  }
  // depth_float: 20-bit mantissa, 4-bit exponent in the upper 24 bits.
  return "static inline uint convert_word_vn(uint v) {\n"
         "  uint f24 = v >> 8u;\n"
         "  uint mantissa = f24 & 0xFFFFFu, exponent = f24 >> 20u;\n"
         "  if (f24 == 0u) {\n    return 0u;\n  }\n"
         "  if (exponent == 0u) {\n"
         "    uint shift = clz(mantissa) - 11u;\n"
         "    mantissa = (mantissa << shift) & 0xFFFFFu;\n"
         "    exponent = 1u - shift;\n  }\n"
         "  return ((exponent + 112u) << 23u) | (mantissa << 3u);\n}\n"
         "static inline void store_piece_vn(uint4 v, device uchar* dest, uint offset) {\n"
         "  store_16_vn(dest, offset, uint4(convert_word_vn(v.x), convert_word_vn(v.y), convert_word_vn(v.z), "
         "convert_word_vn(v.w)));\n}\n";
}

// What a decompressing kind writes for texel i of a block.
std::string DecodeTexel(const std::string& kind) {
  // All decoders share this signature, which KernelBody calls once per texel with i = row * 4 +
  // column. An 8-byte block comes in block.xy with zeros in zw. A kind that matches no test below
  // gets the ctx1 decoder, whose first output byte comes from the higher byte of each endpoint.
  const std::string head = "static inline void decode_texel_vn(uint4 block, uint i, device uchar* dest, uint offset) {\n";
  if (kind == "dxt1_rgba8") {
    // Passing false lets the endpoints choose the palette. With 0xF800 before 0x001F, entry 2 is
    // red 170, blue 85; in the opposite order it is 127 of each and entry 3 is transparent black.
    // Equal endpoints also take the second rule.
    return head +
           "  uint palette[4];\n  bc_colour_palette_vn(block.x, false, palette);\n"
           "  *reinterpret_cast<device packed_uint*>(dest + offset) = palette[(block.y >> (2u * i)) & 3u];\n}\n";
  }
  if (kind == "dxt3_rgba8" || kind == "dxt5_rgba8") {
    // Multiplying by 17 spreads 4 bits over 8, so 15 gives 255 and 8 gives 136. Alpha fills the
    // first half of the block and colour the second; the palette is told to use four colours
    // whatever the endpoint order, and its own alpha is masked off before this one goes in.
    const std::string alpha = kind == "dxt3_rgba8" ? "bc_alpha4_vn(block.xy, i) * 17u" : "bc_channel_vn(block.xy, i)";
    return head +
           "  uint palette[4];\n  bc_colour_palette_vn(block.z, true, palette);\n"
           "  uint colour = palette[(block.w >> (2u * i)) & 3u] & 0x00FFFFFFu;\n"
           "  *reinterpret_cast<device packed_uint*>(dest + offset) = colour | ((" + alpha + ") << 24u);\n}\n";
  }
  if (kind == "dxn_rg8") {
    // Two independent 8-byte channel blocks, the first for byte 0 of the texel and the second for
    // byte 1.
    return head +
           "  dest[offset] = uchar(bc_channel_vn(block.xy, i));\n"
           "  dest[offset + 1u] = uchar(bc_channel_vn(block.zw, i));\n}\n";
  }
  if (kind == "dxt3a") return head + "  dest[offset] = uchar(bc_alpha4_vn(block.xy, i) * 17u);\n}\n";
  // Codes are 3 bits wide from bit 16 on, so texel 5 starts at bit 31 and takes two of its bits
  // from the second word. If the first endpoint is not above the second, codes 6 and 7 mean 0 and
  // 255.
  if (kind == "dxt5a_r8") return head + "  dest[offset] = uchar(bc_channel_vn(block.xy, i));\n}\n";
  if (kind == "dxt3aas1111_bgra4" || kind == "dxt3aas1111_argb4") {
    // Nibble positions of bits 3, 2, 1 and 0 of the value.
    const std::string shifts = kind == "dxt3aas1111_bgra4" ? "8u, 4u, 0u, 12u" : "4u, 8u, 12u, 0u";
    // Each bit of the 4-bit value fills a whole nibble with 0 or 15. The value 9, bits 3 and 0,
    // gives 0xFF00 for bgra4 and 0x00FF for argb4.
    return head +
           "  uint a = bc_alpha4_vn(block.xy, i);\n"
           "  uint4 shifts = uint4(" + shifts + ");\n"
           "  uint texel = (((a >> 3u) & 1u) * 15u) << shifts.x | (((a >> 2u) & 1u) * 15u) << shifts.y |\n"
           "               (((a >> 1u) & 1u) * 15u) << shifts.z | ((a & 1u) * 15u) << shifts.w;\n"
           "  *reinterpret_cast<device packed_ushort*>(dest + offset) = ushort(texel);\n}\n";
  }
  // ctx1
  return head +
         "  uint2 e0 = uint2((block.x >> 8u) & 0xFFu, block.x & 0xFFu);\n"
         "  uint2 e1 = uint2(block.x >> 24u, (block.x >> 16u) & 0xFFu);\n"
         "  uint2 palette[4] = {e0, e1, (2u * e0 + e1) / 3u, (e0 + 2u * e1) / 3u};\n"
         "  uint2 c = palette[(block.y >> (2u * i)) & 3u];\n"
         "  dest[offset] = uchar(c.x);\n  dest[offset + 1u] = uchar(c.y);\n}\n";
}

}  // namespace

std::string ComposeTextureLoadMsl(const std::string& name, const TextureLoadKernelInfo& info, bool scaled) {
  const std::string kind = info.kind;
  // The entry function has the same name in all kernels, so this line tells their texts apart. The
  // name must not contain a line break, or its rest would be compiled as code.
  std::string text = "// " + name + "\n";
  text += kHead;
  text += "\n// --- " + kind + "\n\n";
  text += info.decompresses ? DecodeTexel(kind) : StorePiece(kind);
  text += "\n";
  text += KernelBody(info, scaled);
  return text;
}

}  // namespace orvix::graphics::metal
