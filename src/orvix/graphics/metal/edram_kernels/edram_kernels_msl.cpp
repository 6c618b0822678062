/*
 * Builds Metal shader source text for four jobs around one EDRAM buffer: copying render-target
 * textures into it, drawing its contents back to a colour target, converting it into destination
 * memory, and storing host depth in it as 32-bit floats. Each composer starts with the common
 * addressing helpers, adds the macros that select a variant, and appends that job's library, so
 * declarations precede their uses. The variants differ only by macros and texture types, while
 * positions, formats and pitches reach the shaders at run time in constant structs. The composers
 * keep no state, and the layouts of those structs are a contract with whoever fills the buffers.
 */
#include "orvix/graphics/metal/edram_kernels/edram_kernels_msl.h"

namespace orvix::graphics::metal {
namespace {

// EDRAM addressing, shared by every family: tiles of (80 or 40) * scale x by 16 * scale y samples.
constexpr char kEdramCommon[] = R"MSL(
#include <metal_stdlib>
using namespace metal;

static uint vn_edram_word(uint tile, uint tile_w, uint tile_h, uint sx, uint sy, bool depth_swap) {
  uint col = sx;
  if (depth_swap) {
    uint half_w = tile_w >> 1u;
    col = col < half_w ? col + half_w : col - half_w;
  }
  return tile * tile_w * tile_h + sy * tile_w + col;
}

static uint vn_edram_sample_word(uint base, uint pitch, uint tile_w, uint tile_h, uint x, uint y,
                                 bool depth_swap, bool wrap) {
  uint tile = base + (y / tile_h) * pitch + x / tile_w;
  if (wrap) tile &= 2047u;
  return vn_edram_word(tile, tile_w, tile_h, x % tile_w, y % tile_h, depth_swap);
}

static float vn_unorm(uint v, uint bits) { return float(v & ((1u << bits) - 1u)) / float((1u << bits) - 1u); }
static uint vn_pack_unorm(float v, uint max_value) { return uint(saturate(v) * float(max_value) + 0.5f); }

static float vn_7e3_to_f32(uint v) {
  uint e = (v >> 7u) & 7u;
  uint m = v & 0x7Fu;
  return e == 0u ? float(m) * (1.0f / 512.0f) : ldexp(1.0f + float(m) * (1.0f / 128.0f), int(e) - 3);
}
)MSL";

// A thread stands for one EDRAM sample. Its grid position gives a destination tile and an offset
// in it; the tile's distance from the source base, modulo 2048, then gives the texture position.
// With 80x16 tiles, first tile 10, destination pitch 2, source base 10 and source pitch 4, thread
// (85, 3) is in tile 11 at (5, 3). For 32-bit colour it writes word 11 * 1280 + 3 * 80 + 5 = 14325
// and reads source sample (85, 3). The divisions use float inverses corrected by one step, so each
// inverse must match its divisor.
constexpr char kDumpLibrary[] = R"MSL(
struct EdramDumpConstants {
  uint dispatch_first_tile;
  uint source_base_tiles;
  uint dest_pitch_tiles;
  uint source_pitch_tiles;
  uint2 resolution_scale;
  uint tile_size_x;
  uint tile_size_y;
  float tile_size_inv_x;
  float tile_size_inv_y;
  float source_pitch_tiles_inv;
  uint format;
  uint flags;
  uint padding;
};

static uint2 vn_fast_divmod(uint v, uint d, float inv) {
  if (d == 0u) return uint2(0u, 0u);
  uint q = uint(float(v) * inv);
  if (q * d > v) {
    q -= 1u;
  } else if ((q + 1u) * d <= v) {
    q += 1u;
  }
  return uint2(q, v - q * d);
}

static uint vn_f32_to_7e3(float f) {
  f = clamp(f, 0.0f, 31.875f);
  if (f < 0.25f) return uint(rint(f * 512.0f));
  int e;
  float m = frexp(f, e);
  return min((uint(e + 2) << 7u) + uint(rint((m * 2.0f - 1.0f) * 128.0f)), 0x3FFu);
}

static float vn_linear_to_pwl_gamma(float v) {
  v = saturate(v);
  float scale = 1023.0f / 8.0f;
  float offset = 128.0f / 255.0f;
  if (v < 64.0f / 1023.0f) {
    scale = 1023.0f;
    offset = 0.0f;
  } else if (v < 128.0f / 1023.0f) {
    scale = 1023.0f / 2.0f;
    offset = 32.0f / 255.0f;
  } else if (v < 512.0f / 1023.0f) {
    scale = 1023.0f / 4.0f;
    offset = 64.0f / 255.0f;
  }
  return trunc(v * scale) / 255.0f + offset;
}

static uint vn_pack_snorm16(float v) { return uint(int(round(clamp(v, -1.0f, 1.0f) * 32767.0f))) & 0xFFFFu; }
static uint vn_pack_half2(float a, float b) { return as_type<uint>(half2(half(a), half(b))); }

static uint vn_pack_color32(uint format, float4 c, uint flags) {
  if ((flags & 4u) != 0u) {
    c.r = vn_linear_to_pwl_gamma(c.r);
    c.g = vn_linear_to_pwl_gamma(c.g);
    c.b = vn_linear_to_pwl_gamma(c.b);
  }
  switch (format) {
    case 1u:
      return vn_pack_unorm(c.r, 1023u) | (vn_pack_unorm(c.g, 1023u) << 10u) | (vn_pack_unorm(c.b, 1023u) << 20u) |
             (vn_pack_unorm(c.a, 3u) << 30u);
    case 2u:
      return vn_f32_to_7e3(c.r) | (vn_f32_to_7e3(c.g) << 10u) | (vn_f32_to_7e3(c.b) << 20u) |
             (vn_pack_unorm(c.a, 3u) << 30u);
    case 3u: return vn_pack_snorm16(c.r) | (vn_pack_snorm16(c.g) << 16u);
    case 4u: return vn_pack_half2(c.r, c.g);
    case 5u: return as_type<uint>(c.r);
    default:
      return vn_pack_unorm(c.r, 255u) | (vn_pack_unorm(c.g, 255u) << 8u) | (vn_pack_unorm(c.b, 255u) << 16u) |
             (vn_pack_unorm(c.a, 255u) << 24u);
  }
}

static uint2 vn_pack_color64(uint format, float4 c) {
  switch (format) {
    case 6u:
      return uint2(vn_pack_snorm16(c.r) | (vn_pack_snorm16(c.g) << 16u),
                   vn_pack_snorm16(c.b) | (vn_pack_snorm16(c.a) << 16u));
    case 8u:
      return uint2(vn_pack_unorm(c.r, 65535u) | (vn_pack_unorm(c.g, 65535u) << 16u),
                   vn_pack_unorm(c.b, 65535u) | (vn_pack_unorm(c.a, 65535u) << 16u));
    case 9u: return uint2(as_type<uint>(c.r), as_type<uint>(c.g));
    default: return uint2(vn_pack_half2(c.r, c.g), vn_pack_half2(c.b, c.a));
  }
}

static uint vn_f32_to_20e4(float f, bool round_even) {
  uint bits = as_type<uint>(f);
  if (int(bits) <= 0) return 0u;
  bits = min(bits, 0x3FFFFFF8u);
  uint v;
  if (bits < 0x38800000u) {
    uint shift = 113u - (bits >> 23u);
    v = shift < 24u ? (((bits & 0x7FFFFFu) | 0x800000u) >> shift) : 0u;
  } else {
    v = bits + 0xC8000000u;
  }
  if (round_even) v += 3u + ((v >> 3u) & 1u);
  return (v >> 3u) & 0xFFFFFFu;
}

static uint vn_pack_depth(uint format, float depth, uint stencil, uint flags) {
  uint d24 = format == 17u ? vn_f32_to_20e4(depth * 2.0f, (flags & 2u) != 0u)
                           : uint(rint(saturate(depth) * 16777215.0f));
  return (d24 << 8u) | (stencil & 0xFFu);
}

// Where the EDRAM sample of thread (x, y) lies in the source, as (texel x, texel y, sample).
// A 2x texture holds the lower sample row in sample 0 and the upper one in sample 1; 2x kept in a
// 4-sample texture has the rows in samples 0 and 3.
static uint3 vn_dump_source(constant EdramDumpConstants& c, uint2 gid, uint texture_samples, thread uint& word) {
  uint2 tx = vn_fast_divmod(gid.x, c.tile_size_x, c.tile_size_inv_x);
  uint2 ty = vn_fast_divmod(gid.y, c.tile_size_y, c.tile_size_inv_y);
  uint tile = c.dispatch_first_tile + ty.x * c.dest_pitch_tiles + tx.x;
  word = vn_edram_word(tile & 2047u, c.tile_size_x, c.tile_size_y, tx.y, ty.y, VN_DUMP_DEPTH != 0);
  uint2 st = vn_fast_divmod((tile - c.source_base_tiles) & 2047u, c.source_pitch_tiles, c.source_pitch_tiles_inv);
  uint sx = st.y * c.tile_size_x + tx.y;
  uint sy = st.x * c.tile_size_y + ty.y;
  if (VN_DUMP_MSAA == 1) return uint3(sx, sy >> 1u, texture_samples >= 4u ? (sy & 1u) * 3u : (sy & 1u) ^ 1u);
  if (VN_DUMP_MSAA == 2) return uint3(sx >> 1u, sy >> 1u, (sx & 1u) | ((sy & 1u) << 1u));
  return uint3(sx, sy, 0u);
}

static float4 vn_dump_read(VN_DUMP_TEXTURE source, uint3 at) {
  if (VN_DUMP_MSAA == 0) return vn_read1(source, at.xy);
  return vn_read_ms(source, at.xy, at.z);
}

kernel void @NAME@(device uint* edram [[buffer(0)]],
                         constant EdramDumpConstants& c [[buffer(1)]],
                         VN_DUMP_TEXTURE source [[texture(0)]],
                         VN_DUMP_STENCIL_TEXTURE stencil [[texture(1)]],
                         uint2 gid [[thread_position_in_grid]]) {
  uint word;
  uint texture_samples = 1u;
#if VN_DUMP_MSAA != 0
  texture_samples = source.get_num_samples();
#endif
  uint3 at = vn_dump_source(c, gid, texture_samples, word);
  float4 value = vn_dump_read(source, at);
  if (VN_DUMP_DEPTH != 0) {
    uint s = (c.flags & 1u) != 0u ? vn_read_stencil(stencil, at) : 0u;
    edram[word] = vn_pack_depth(c.format, value.x, s, c.flags);
  } else if (VN_DUMP_64BPP != 0) {
    uint2 packed = vn_pack_color64(c.format, value);
    edram[word * 2u] = packed.x;
    edram[word * 2u + 1u] = packed.y;
  } else {
    edram[word] = vn_pack_color32(c.format, value, c.flags);
  }
}
)MSL";

// Texture types and reads by kind and MSAA, ahead of the dump library.
std::string DumpTextureTypes(EdramDumpKind kind, xenos::MsaaSamples msaa) {
  // Metal has separate types for single-sample and multisampled textures, and their read calls
  // take different arguments, so the choice has to be made in the text and cannot wait for a
  // run-time constant.
  const bool ms = msaa != xenos::MsaaSamples::k1X;
  const bool depth = kind == MetalRenderTargetCache::kEdramDumpDepth32bpp;
  std::string t;
  // A depth texture read yields one float, which is widened to float4 so that the kernel handles
  // depth and colour through one value type. The depth path then uses only its x component.
  if (depth) {
    t += ms ? "#define VN_DUMP_TEXTURE depth2d_ms<float, access::read>\n"
            : "#define VN_DUMP_TEXTURE depth2d<float, access::read>\n";
    // Stencil is a separate unsigned integer binding that must have the same sample count as the
    // depth texture, because both are read at the same texel and sample. The kernel reads it only
    // when bit 0 of the flags is set and stores stencil 0 otherwise.
    t += ms ? "#define VN_DUMP_STENCIL_TEXTURE texture2d_ms<uint, access::read>\n"
            : "#define VN_DUMP_STENCIL_TEXTURE texture2d<uint, access::read>\n";
    t += ms ? "static float4 vn_read_ms(VN_DUMP_TEXTURE t, uint2 p, uint s) { return float4(t.read(p, s)); }\n"
            : "static float4 vn_read1(VN_DUMP_TEXTURE t, uint2 p) { return float4(t.read(p)); }\n";
    t += ms ? "static uint vn_read_stencil(VN_DUMP_STENCIL_TEXTURE t, uint3 at) { return t.read(at.xy, at.z).r; }\n"
            : "static uint vn_read_stencil(VN_DUMP_STENCIL_TEXTURE t, uint3 at) { return t.read(at.xy).r; }\n";
  } else {
    t += ms ? "#define VN_DUMP_TEXTURE texture2d_ms<float, access::read>\n"
            : "#define VN_DUMP_TEXTURE texture2d<float, access::read>\n";
    // Colour dumps still need this type, since the kernel's parameter list declares the stencil
    // texture in every variant. Nothing reads it here, so the single-sample type serves
    // multisampled sources too.
    t += "#define VN_DUMP_STENCIL_TEXTURE texture2d<uint, access::read>\n";
    t += ms ? "static float4 vn_read_ms(VN_DUMP_TEXTURE t, uint2 p, uint s) { return t.read(p, s); }\n"
            : "static float4 vn_read1(VN_DUMP_TEXTURE t, uint2 p) { return t.read(p); }\n";
    // The kernel picks its depth path with an ordinary if on VN_DUMP_DEPTH, not with the
    // preprocessor, so the stencil call is compiled in colour dumps as well. This stub satisfies
    // it and never touches the texture.
    t += "static uint vn_read_stencil(VN_DUMP_STENCIL_TEXTURE t, uint3 at) { return 0u; }\n";
  }
  return t;
}

// Vertices 0, 1 and 2 land at (-1, 1), (3, 1) and (-1, -3), which covers the target without a
// vertex buffer. The fragment stage maps its pixel and sample_id to an EDRAM sample. With 4x,
// scale 1, 32-bit colour, base 0 and pitch 4, pixel (50, 10) and sample 3 give sample (101, 21),
// which is tile 5 and word 5 * 1280 + 5 * 80 + 21 = 6821. For 64-bit formats the pitch is doubled,
// because those tiles are half as many samples wide. Unknown formats give zeros, and a scale of 0
// counts as 1.
constexpr char kLoadLibrary[] = R"MSL(
struct EdramLoadConstants {
  uint base_tiles;
  uint pitch_tiles;
  uint format;
  uint format_is_64bpp;
  uint msaa_samples;
  uint sample_id;
  uint resolution_scale_x;
  uint resolution_scale_y;
};

struct EdramLoadVertexOut {
  float4 position [[position]];
};

struct EdramLoadFragmentOut {
  float4 color [[color(0)]];
  uint mask [[sample_mask]];
};

vertex EdramLoadVertexOut edram_load_vs(uint vertex_id [[vertex_id]]) {
  // One triangle over the whole target.
  float2 uv = float2(float((vertex_id << 1u) & 2u), float(vertex_id & 2u));
  EdramLoadVertexOut out;
  out.position = float4(uv * float2(2.0f, -2.0f) + float2(-1.0f, 1.0f), 0.0f, 1.0f);
  return out;
}

static float vn_load_snorm16(uint v) { return max(float(as_type<short>(ushort(v & 0xFFFFu))) / 32767.0f, -1.0f); }

static float4 vn_load_unpack(uint format, bool is_64bpp, uint lo, uint hi) {
  if (is_64bpp) {
    switch (format) {
      case 5u: return float4(vn_load_snorm16(lo), vn_load_snorm16(lo >> 16u), vn_load_snorm16(hi), vn_load_snorm16(hi >> 16u));
      case 7u: return float4(float2(as_type<half2>(lo)), float2(as_type<half2>(hi)));
      case 15u: return float4(as_type<float>(lo), as_type<float>(hi), 0.0f, 0.0f);
      default: return float4(0.0f);
    }
  }
  switch (format) {
    case 0u:
    case 1u: return float4(vn_unorm(lo, 8u), vn_unorm(lo >> 8u, 8u), vn_unorm(lo >> 16u, 8u), vn_unorm(lo >> 24u, 8u));
    case 2u:
    case 10u: return float4(vn_unorm(lo, 10u), vn_unorm(lo >> 10u, 10u), vn_unorm(lo >> 20u, 10u), vn_unorm(lo >> 30u, 2u));
    case 3u:
    case 12u:
      return float4(vn_7e3_to_f32(lo & 0x3FFu), vn_7e3_to_f32((lo >> 10u) & 0x3FFu), vn_7e3_to_f32((lo >> 20u) & 0x3FFu),
                    vn_unorm(lo >> 30u, 2u));
    case 4u: return float4(vn_load_snorm16(lo), vn_load_snorm16(lo >> 16u), 0.0f, 1.0f);
    case 6u: return float4(float2(as_type<half2>(lo)), 0.0f, 1.0f);
    case 14u: return float4(as_type<float>(lo), 0.0f, 0.0f, 1.0f);
    default: return float4(0.0f);
  }
}

fragment EdramLoadFragmentOut edram_load_ps(EdramLoadVertexOut in [[stage_in]],
                                           constant EdramLoadConstants& c [[buffer(0)]],
                                           device const uint* edram [[buffer(1)]]) {
  uint2 p = uint2(in.position.xy);
  uint sx = p.x;
  uint sy = p.y;
  if (c.msaa_samples == 1u) {
    // Host sample 0 of a 2x target is the lower sample row.
    sy = (p.y << 1u) | ((c.sample_id & 1u) ^ 1u);
  } else if (c.msaa_samples >= 2u) {
    sx = (p.x << 1u) | (c.sample_id & 1u);
    sy = (p.y << 1u) | ((c.sample_id >> 1u) & 1u);
  }
  bool is_64bpp = c.format_is_64bpp != 0u;
  uint tile_w = (is_64bpp ? 40u : 80u) * max(c.resolution_scale_x, 1u);
  uint tile_h = 16u * max(c.resolution_scale_y, 1u);
  uint word = vn_edram_sample_word(c.base_tiles, c.pitch_tiles << (is_64bpp ? 1u : 0u), tile_w, tile_h, sx, sy,
                                   false, true);
  uint lo = is_64bpp ? edram[word * 2u] : edram[word];
  uint hi = is_64bpp ? edram[word * 2u + 1u] : 0u;
  EdramLoadFragmentOut out;
  out.color = vn_load_unpack(c.format, is_64bpp, lo, hi);
  out.mask = VN_EDRAM_LOAD_MSAA != 0 ? (1u << c.sample_id) : 0xFFFFFFFFu;
  return out;
}
)MSL";

// The constants are packed bit fields, so the shifts and masks in entry_vn define the layout the
// writer must follow. For each pixel the kernel finds the EDRAM sample words, unpacks and sums
// them or copies them raw, applies the byte order, and writes single bytes at a tiled address.
// Tile indices wrap at 2048: base 2040 plus 10 tiles reads tile 2. Depth sources swap the halves
// of each tile, matching how the dump kernel writes depth. The pitch is used as given, unlike in
// the load shader, so for 64-bit data it must already count 40-sample tiles.
constexpr char kResolveLibrary[] = R"MSL(
struct VnResolveConstants {
  uint vn_resolve_edram_info;
  uint vn_resolve_coordinate_info;
  uint vn_resolve_dest_info;
  uint vn_resolve_dest_coordinate_info;
#if VN_RESOLVE_SCALED == 0
  uint vn_resolve_dest_base;
#endif
};

struct VnResolveDestWindow {
  uint vn_resolve_window_start;
  uint vn_resolve_window_length;
};

static uint vn_swap8in16(uint v) { return ((v & 0x00FF00FFu) << 8u) | ((v & 0xFF00FF00u) >> 8u); }
static uint vn_endian32(uint v, uint mode) {
  if (mode == 1u || mode == 2u) v = vn_swap8in16(v);
  if (mode == 2u || mode == 3u) v = (v << 16u) | (v >> 16u);
  return v;
}
static uint vn_bswap(uint v) { return vn_endian32(v, 2u); }
static uint4 vn_endian(uint4 w, uint mode, uint b) {
  if (b == 0u) return w;  // single bytes have no byte order
  if (b == 1u) return uint4(mode == 1u ? vn_swap8in16(w.x) : w.x, 0u, 0u, 0u);
  if (b == 2u) return uint4(vn_endian32(w.x, mode), 0u, 0u, 0u);
  if (b == 4u && mode == 5u) return uint4(vn_bswap(w.w), vn_bswap(w.z), vn_bswap(w.y), vn_bswap(w.x));
  if (mode == 4u) return uint4(vn_bswap(w.y), vn_bswap(w.x), vn_bswap(w.w), vn_bswap(w.z));
  return uint4(vn_endian32(w.x, mode), vn_endian32(w.y, mode), vn_endian32(w.z, mode), vn_endian32(w.w, mode));
}

static uint vn_tiled_combine(uint o, uint bank, uint pipe, uint y_lsb) {
  return (y_lsb << 4u) | (pipe << 6u) | (bank << 11u) | (o & 0xFu) | (((o >> 4u) & 1u) << 5u) |
         (((o >> 5u) & 7u) << 8u) | ((o >> 8u) << 12u);
}
static uint vn_tiled_2d(uint x, uint y, uint p, uint b) {
  uint outer = ((y >> 5u) * p + (x >> 5u)) << 6u;
  uint inner = (((y >> 1u) & 7u) << 3u) | (x & 7u);
  uint bank = (y >> 4u) & 1u;
  uint pipe = ((x >> 3u) & 3u) ^ (((y >> 3u) & 1u) << 1u);
  return vn_tiled_combine((outer | inner) << b, bank, pipe, y & 1u);
}
static uint vn_tiled_3d(uint x, uint y, uint z, uint p, uint h, uint b) {
  uint outer = ((((z >> 2u) * h + (y >> 4u)) * p) + (x >> 5u)) << 7u;
  uint inner = ((z & 3u) << 5u) | (((y >> 1u) & 3u) << 3u) | (x & 7u);
  uint bank = ((y >> 3u) ^ (z >> 2u)) & 1u;
  uint pipe = ((x >> 3u) & 3u) ^ (bank << 1u);
  return vn_tiled_combine((outer | inner) << b, bank, pipe, y & 1u);
}
static uint vn_dest_tiled(uint x, uint y, uint dest_info, uint dest_coord, uint b) {
  uint p = dest_coord & 0x3FFu;
  uint h = ((dest_coord >> 10u) & 0x3FFu) << 1u;
  return ((dest_info >> 3u) & 1u) != 0u ? vn_tiled_3d(x, y, (dest_info >> 4u) & 7u, p, h, b) : vn_tiled_2d(x, y, p, b);
}
static uint vn_dest_address(uint x, uint y, uint dest_info, uint dest_coord, uint b, uint2 scale) {
  if (VN_RESOLVE_SCALED == 0) return vn_dest_tiled(x, y, dest_info, dest_coord, b);
  // Each guest group becomes scale.x * scale.y host groups one after another.
  uint gw = b >= 3u ? 5u - b : 4u;
  uint gh = 3u - min(b, 2u);
  uint hgx = x >> gw;
  uint hgy = y >> gh;
  uint ggx = hgx / scale.x;
  uint ggy = hgy / scale.y;
  uint hx = hgx - scale.x * ggx;
  uint hy = hgy - scale.y * ggy;
  uint base = vn_dest_tiled(ggx << gw, ggy << gh, dest_info, dest_coord, b) * scale.x * scale.y;
  return base + (((hx * scale.y + hy) << (gw + b + gh)) | ((y & ((1u << gh) - 1u)) << (gw + b)) |
                 ((x & ((1u << gw) - 1u)) << b));
}

static float vn_fixed16(uint v) { return max(float(as_type<short>(ushort(v & 0xFFFFu))) * (32.0f / 32767.0f), -32.0f); }

static float4 vn_resolve_unpack(uint format, bool is_64bpp, uint lo, uint hi) {
  if (is_64bpp) {
    if (format == 5u) return float4(vn_fixed16(lo), vn_fixed16(lo >> 16u), vn_fixed16(hi), vn_fixed16(hi >> 16u));
    if (format == 7u) return float4(float2(as_type<half2>(lo)), float2(as_type<half2>(hi)));
    return float4(as_type<float>(lo), as_type<float>(hi), 0.0f, 0.0f);
  }
  switch (format) {
    case 0u:
    case 1u: return float4(vn_unorm(lo, 8u), vn_unorm(lo >> 8u, 8u), vn_unorm(lo >> 16u, 8u), vn_unorm(lo >> 24u, 8u));
    case 2u:
    case 10u: return float4(vn_unorm(lo, 10u), vn_unorm(lo >> 10u, 10u), vn_unorm(lo >> 20u, 10u), vn_unorm(lo >> 30u, 2u));
    case 3u:
    case 12u:
      return float4(vn_7e3_to_f32(lo & 0x3FFu), vn_7e3_to_f32((lo >> 10u) & 0x3FFu), vn_7e3_to_f32((lo >> 20u) & 0x3FFu),
                    vn_unorm(lo >> 30u, 2u));
    case 4u: return float4(vn_fixed16(lo), vn_fixed16(lo >> 16u), 0.0f, 0.0f);
    case 6u: return float4(float2(as_type<half2>(lo)), 0.0f, 0.0f);
    default: return float4(as_type<float>(lo), 0.0f, 0.0f, 0.0f);
  }
}

static uint vn_half2(float a, float b) { return as_type<uint>(half2(half(a), half(b))); }

static uint4 vn_resolve_pack(float4 c, uint format, uint b) {
  uint4 w = uint4(0u);
  if (b == 0u) {
    w.x = vn_pack_unorm(c.r, 255u);
  } else if (b == 1u) {
    switch (format) {
      case 3u: w.x = vn_pack_unorm(c.r, 31u) | (vn_pack_unorm(c.g, 31u) << 5u) | (vn_pack_unorm(c.b, 31u) << 10u) | (vn_pack_unorm(c.a, 1u) << 15u); break;
      case 4u: w.x = vn_pack_unorm(c.r, 31u) | (vn_pack_unorm(c.g, 63u) << 5u) | (vn_pack_unorm(c.b, 31u) << 11u); break;
      case 5u: w.x = vn_pack_unorm(c.r, 31u) | (vn_pack_unorm(c.g, 31u) << 5u) | (vn_pack_unorm(c.b, 63u) << 10u); break;
      case 10u: w.x = vn_pack_unorm(c.r, 255u) | (vn_pack_unorm(c.g, 255u) << 8u); break;
      case 15u: w.x = vn_pack_unorm(c.r, 15u) | (vn_pack_unorm(c.g, 15u) << 4u) | (vn_pack_unorm(c.b, 15u) << 8u) | (vn_pack_unorm(c.a, 15u) << 12u); break;
      case 24u: w.x = vn_pack_unorm(c.r, 65535u); break;
      default: w.x = vn_half2(c.r, 0.0f) & 0xFFFFu; break;
    }
  } else if (b == 2u) {
    switch (format) {
      case 6u:
      case 14u:
      case 50u: w.x = vn_pack_unorm(c.r, 255u) | (vn_pack_unorm(c.g, 255u) << 8u) | (vn_pack_unorm(c.b, 255u) << 16u) | (vn_pack_unorm(c.a, 255u) << 24u); break;
      case 7u:
      case 54u: w.x = vn_pack_unorm(c.r, 1023u) | (vn_pack_unorm(c.g, 1023u) << 10u) | (vn_pack_unorm(c.b, 1023u) << 20u) | (vn_pack_unorm(c.a, 3u) << 30u); break;
      case 16u:
      case 55u: w.x = vn_pack_unorm(c.r, 2047u) | (vn_pack_unorm(c.g, 2047u) << 11u) | (vn_pack_unorm(c.b, 1023u) << 22u); break;
      case 17u:
      case 56u: w.x = vn_pack_unorm(c.r, 1023u) | (vn_pack_unorm(c.g, 2047u) << 10u) | (vn_pack_unorm(c.b, 2047u) << 21u); break;
      case 13u:
      case 25u: w.x = vn_pack_unorm(c.r, 65535u) | (vn_pack_unorm(c.g, 65535u) << 16u); break;
      case 31u: w.x = vn_half2(c.r, c.g); break;
      default: w.x = as_type<uint>(c.r); break;
    }
  } else if (b == 3u) {
    switch (format) {
      case 21u:
      case 26u:
        w.x = vn_pack_unorm(c.r, 65535u) | (vn_pack_unorm(c.g, 65535u) << 16u);
        w.y = vn_pack_unorm(c.b, 65535u) | (vn_pack_unorm(c.a, 65535u) << 16u);
        break;
      case 32u: w.x = vn_half2(c.r, c.g); w.y = vn_half2(c.b, c.a); break;
      default: w.x = as_type<uint>(c.r); w.y = as_type<uint>(c.g); break;
    }
  } else {
    w = as_type<uint4>(c);
  }
  return w;
}

static uint2 vn_swap_raw_red_blue(uint format, bool is_64bpp, uint2 w) {
  if (is_64bpp) {
    if (format == 5u || format == 7u) return uint2((w.x & 0xFFFF0000u) | (w.y & 0xFFFFu), (w.y & 0xFFFF0000u) | (w.x & 0xFFFFu));
    return w;
  }
  if (format <= 1u) return uint2((w.x & 0xFF00FF00u) | ((w.x >> 16u) & 0xFFu) | ((w.x & 0xFFu) << 16u), w.y);
  if (format == 2u || format == 3u || format == 10u || format == 12u)
    return uint2((w.x & 0xC00FFC00u) | ((w.x >> 20u) & 0x3FFu) | ((w.x & 0x3FFu) << 20u), w.y);
  return w;
}

kernel void entry_vn(constant VnResolveConstants& c [[buffer(0)]],
                     device uchar* dest [[buffer(1)]],
                     device const uint* edram [[buffer(2)]],
                     constant VnResolveDestWindow& window [[buffer(3)]],
                     uint2 gid [[thread_position_in_grid]]) {
  uint ei = c.vn_resolve_edram_info;
  uint ci = c.vn_resolve_coordinate_info;
  uint di = c.vn_resolve_dest_info;
  uint dci = c.vn_resolve_dest_coordinate_info;
  uint2 scale = VN_RESOLVE_SCALED != 0 ? max(uint2((ci >> 16u) & 7u, (ci >> 19u) & 7u), uint2(1u)) : uint2(1u);
  uint width = ((ci >> 5u) & 0x7FFu) * 8u * scale.x;
  uint first_x = gid.x * VN_RESOLVE_PIXELS;
  if (first_x >= width) return;
  uint pitch = ei & 0x3FFu;
  uint msaa = (ei >> 10u) & 3u;
  bool is_depth = ((ei >> 12u) & 1u) != 0u;
  uint base = (ei >> 13u) & 0x7FFu;
  uint format = (ei >> 24u) & 0xFu;
  bool is_64bpp = ((ei >> 28u) & 1u) != 0u;
  uint2 fill = (VN_RESOLVE_SCALED != 0 && ((ei >> 29u) & 1u) != 0u) ? (scale >> 1u) : uint2(0u);
  uint tile_w = (is_64bpp ? 40u : 80u) * scale.x;
  uint tile_h = 16u * scale.y;
  uint2 edram_origin = uint2(ci & 0xFu, (ci >> 4u) & 1u) * 8u * scale;
  uint2 dest_origin = uint2((dci >> 20u) & 0xFu, (dci >> 24u) & 0xFu) * 8u * scale;
  uint select = (dci >> 28u) & 7u;
  uint count = select <= 3u ? 1u : (select <= 5u ? 2u : 4u);
  uint first_sample = select <= 3u ? select : (select == 5u ? 2u : 0u);
  uint dest_format = (di >> 7u) & 0x3Fu;
  int bias = int(di << 10u) >> 26;
  bool swap = ((di >> 24u) & 1u) != 0u;
  uint endian = di & 7u;
  float factor = ldexp(1.0f, bias - int(ctz(count)));
  bool bias_alpha = !(format == 3u || format == 12u) || dest_format == 32u || dest_format == 38u;
  uint dest_base = 0u;
#if VN_RESOLVE_SCALED == 0
  dest_base = c.vn_resolve_dest_base;
#endif
  for (uint i = 0u; i < VN_RESOLVE_PIXELS && first_x + i < width; ++i) {
    uint2 p = uint2(max(first_x + i, fill.x), max(gid.y, fill.y)) + edram_origin;
    uint4 out_words;
    float4 color = float4(0.0f);
    uint2 raw = uint2(0u);
    for (uint s = 0u; s < (VN_RESOLVE_FAST != 0 ? 1u : count); ++s) {
      uint sample = VN_RESOLVE_FAST != 0 ? first_sample : (count == 2u ? first_sample + s : (count == 1u ? first_sample : s));
      uint2 sp = p;
      if (msaa == 1u) sp.y = (p.y << 1u) | (sample & 1u);
      if (msaa >= 2u) sp = (p << 1u) | uint2((sample >> 1u) & 1u, sample & 1u);
      uint word = vn_edram_sample_word(base, pitch, tile_w, tile_h, sp.x, sp.y, is_depth, true);
      raw = is_64bpp ? uint2(edram[word * 2u], edram[word * 2u + 1u]) : uint2(edram[word], 0u);
      color += vn_resolve_unpack(is_depth ? 0xFFFFFFFFu : format, is_64bpp, raw.x, raw.y);
    }
    if (VN_RESOLVE_FAST != 0) {
      out_words = uint4(swap ? vn_swap_raw_red_blue(format, is_64bpp, raw) : raw, 0u, 0u);
    } else {
      color.rgb *= factor;
      if (bias_alpha) color.a *= factor;
      if (swap && (VN_RESOLVE_B != 0u || format <= 3u || format == 10u || format == 12u)) color = color.bgra;
      out_words = vn_resolve_pack(color, dest_format, VN_RESOLVE_B);
    }
    out_words = vn_endian(out_words, endian, VN_RESOLVE_B);
    uint2 d = dest_origin + uint2(first_x + i, gid.y);
    uint address = dest_base + vn_dest_address(d.x, d.y, di, dci, VN_RESOLVE_B, scale);
    uint bytes = 1u << VN_RESOLVE_B;
    if (address < window.vn_resolve_window_start || bytes > window.vn_resolve_window_length ||
        address - window.vn_resolve_window_start > window.vn_resolve_window_length - bytes) {
      continue;
    }
    for (uint k = 0u; k < (1u << VN_RESOLVE_B); ++k) dest[address + k] = uchar(out_words[k >> 2u] >> ((k & 3u) * 8u));
  }
}
)MSL";

// Each thread stores eight horizontally adjacent samples. Origins and widths are multiples of 8
// and a tile row is a multiple of 80 samples, so the eight never cross a tile edge and the word
// index is a multiple of 8, which the uint4 writes need for alignment. At 1x and scale 1, a width
// field of 3 means (3 + 1) * 8 = 32 samples, so threads 0 to 3 of a row store and thread 4
// returns. Tiles count from 0 without wrapping or half swapping, so the rectangle and pitch must
// keep the writes inside the buffer.
constexpr char kHostDepthStoreLibrary[] = R"MSL(
struct VnHostDepthStoreConstants {
  uint vn_host_depth_store_rectangle;
  uint vn_host_depth_store_render_target;
};

kernel void entry_vn(constant VnHostDepthStoreConstants& c [[buffer(0)]],
                     device uint* edram [[buffer(1)]],
                     VN_HDS_TEXTURE depth [[texture(0)]],
                     uint2 gid [[thread_position_in_grid]]) {
  uint rect = c.vn_host_depth_store_rectangle;
  uint rt = c.vn_host_depth_store_render_target;
  uint2 scale = max(uint2((rt >> 10u) & 7u, (rt >> 13u) & 7u), uint2(1u));
  bool two_samples = ((rt >> 16u) & 1u) != 0u;
  uint x_shift = VN_HDS_MSAA == 2 ? 1u : 0u;
  uint y_shift = VN_HDS_MSAA == 0 ? 0u : 1u;
  uint width = ((((rect >> 20u) & 0x3FFu) + 1u) * 8u * scale.x) << x_shift;
  if (gid.x * 8u >= width) return;
  uint sx = (((rect & 0x3FFu) * 8u * scale.x) << x_shift) + gid.x * 8u;
  uint sy = ((((rect >> 10u) & 0x3FFu) * 8u * scale.y) << y_shift) + gid.y;
  uint row = sy & 1u;
  uint word = vn_edram_sample_word(0u, rt & 0x3FFu, 80u * scale.x, 16u * scale.y, sx, sy, false, false);
  float v[8];
  for (uint i = 0u; i < 8u; ++i) {
    uint x = sx + i;
    if (VN_HDS_MSAA == 0) {
      v[i] = vn_hds_read(depth, uint2(x, sy), 0u);
    } else if (VN_HDS_MSAA == 1) {
      v[i] = vn_hds_read(depth, uint2(x, sy >> 1u), two_samples ? 1u - row : row * 3u);
    } else {
      v[i] = vn_hds_read(depth, uint2(x >> 1u, sy >> 1u), 2u * row + (x & 1u));
    }
  }
  device uint4* out = (device uint4*)(edram + word);
  out[0] = as_type<uint4>(float4(v[0], v[1], v[2], v[3]));
  out[1] = as_type<uint4>(float4(v[4], v[5], v[6], v[7]));
}
)MSL";

// The shader texts compare this number with 0, 1 and 2 for their 1x, 2x and 4x paths, so the
// enum's values are part of the shader interface. Renumbering the enum would select the wrong
// sample mapping without a compile error.
uint32_t MsaaValue(xenos::MsaaSamples msaa) { return uint32_t(msaa); }

}  // namespace

// The name becomes the kernel's function name as well as the heading comment, so it has to be a
// valid Metal identifier without line breaks. Whoever looks up the function in the compiled
// library must use exactly this name.
std::string ComposeEdramDumpMsl(const std::string& name, EdramDumpKind kind, xenos::MsaaSamples msaa) {
  std::string text = "// " + name + "\n";
  // The common block goes first because it includes metal_stdlib and opens the metal namespace,
  // which the texture types and the library after it rely on.
  text += kEdramCommon;
  text += "#define VN_DUMP_MSAA " + std::to_string(MsaaValue(msaa)) + "\n";
  // Depth changes the addressing as well as the packing: the two halves of each tile row trade
  // places, so at scale 1 column 5 is stored at column 45 and column 45 at column 5. The packed
  // word holds 24 bits of depth above 8 bits of stencil. For format 17 the depth is doubled before
  // conversion, so 0.5 becomes 1.0 and is stored as 0xF00000.
  text += std::string("#define VN_DUMP_DEPTH ") + (kind == MetalRenderTargetCache::kEdramDumpDepth32bpp ? "1" : "0") + "\n";
  // A 64-bit sample fills words 2n and 2n + 1. The tile width comes from the constants, not from
  // this macro, so they must give 40 samples times the scale here: 40 * 16 samples of two words
  // occupy the same 1280 words as 80 * 16 samples of one.
  text += std::string("#define VN_DUMP_64BPP ") + (kind == MetalRenderTargetCache::kEdramDumpColor64bpp ? "1" : "0") + "\n";
  text += DumpTextureTypes(kind, msaa);
  // The kernel is named after the dump; the name is spelt out, not a macro, so that it can be found.
  std::string library = kDumpLibrary;
  // The 6 is the length of the placeholder, and only its first occurrence is replaced. If the
  // library text lost the placeholder, find would return npos and replace would throw
  // std::out_of_range, so the two must be changed together.
  library.replace(library.find("@NAME@"), 6, name);
  text += library;
  return text;
}

// The text uses VN_EDRAM_LOAD_MSAA without defining it, so the macro has to be supplied when the
// source is compiled. Nonzero limits the output to the one sample chosen by sample_id, which takes
// one draw per sample to fill a target; zero writes every covered sample. Both entry points,
// edram_load_vs and edram_load_ps, come from this one text.
std::string ComposeEdramLoadMsl() { return std::string("// edram_load\n") + kEdramCommon + kLoadLibrary; }

// Unlike in a dump, the name appears only in the heading comment: the kernel is entry_vn in every
// variant. Two variants therefore cannot be joined into one source, and a caller has to tell them
// apart by library. The four options are fixed in the text, so each combination needs its own
// compilation.
std::string ComposeResolveMsl(const std::string& name, uint32_t dest_bytes_log2, uint32_t pixels_per_thread,
                              bool fast, bool scaled) {
  std::string text = "// " + name + "\n";
  text += kEdramCommon;
  // The log2 of the destination pixel size must lie in 0 to 4: the kernel writes 1 << B bytes out
  // of four 32-bit words, so 4 already uses all 16. It also selects which destination formats are
  // recognised, the tiling step and the byte-order rule. The u suffix keeps the shifts and
  // comparisons unsigned.
  text += "#define VN_RESOLVE_B " + std::to_string(dest_bytes_log2) + "u\n";
  // This has to agree with the grid the caller dispatches, as thread x starts at pixel x *
  // VN_RESOLVE_PIXELS. With 16 pixels per thread and a width of 24, thread 0 handles pixels 0 to
  // 15, thread 1 stops after pixel 23, and thread 2 returns at once.
  text += "#define VN_RESOLVE_PIXELS " + std::to_string(pixels_per_thread) + "u\n";
  // The fast form copies the raw words of a single sample, at most swapping red and blue, and
  // ignores the exponent bias and the destination format. It carries two words per pixel, so it
  // suits destinations of up to 8 bytes. The full form sums the selected samples: selection 5
  // means samples 2 and 3, and red, green and blue are scaled by 2 to the power of bias - 1, which
  // averages them when the bias is 0.
  text += std::string("#define VN_RESOLVE_FAST ") + (fast ? "1" : "0") + "\n";
  // The macro changes the constant struct itself: the unscaled form has a fifth word, the
  // destination base, while the scaled form has four and addresses from 0. Scaling also turns each
  // guest group into consecutive host groups. For 4-byte pixels at 2x2 scale a group is 16x2
  // pixels or 128 bytes, so pixel (20, 0) is in host group 2 at byte 2 * 128 + 4 * 4 = 272.
  text += std::string("#define VN_RESOLVE_SCALED ") + (scaled ? "1" : "0") + "\n";
  // The kernel drops a pixel unless all its bytes fit the destination window. With start 4096,
  // length 16 and 4-byte pixels, address 4108 is the last one accepted. The order of the tests
  // matters: address >= start and size <= length are established first, so neither unsigned
  // subtraction can wrap. The address is not made relative to the window, so the window must be
  // expressed in offsets of the bound buffer.
  text += kResolveLibrary;
  return text;
}

// As with the resolve kernels, the function is named entry_vn whatever the name passed, which only
// heads the text. The variants differ in how samples map to texels and in the texture type the
// binding expects.
std::string ComposeHostDepthStoreMsl(const std::string& name, xenos::MsaaSamples msaa) {
  const bool ms = msaa != xenos::MsaaSamples::k1X;
  std::string text = "// " + name + "\n";
  text += kEdramCommon;
  text += "#define VN_HDS_MSAA " + std::to_string(MsaaValue(msaa)) + "\n";
  // Both forms of vn_hds_read take a sample argument, which the single-sample one ignores. The
  // kernel chooses its path with ordinary ifs, so the calls of all three paths must compile in
  // each variant, and the shared signature makes that possible.
  text += ms ? "#define VN_HDS_TEXTURE depth2d_ms<float, access::read>\n"
               "static float vn_hds_read(VN_HDS_TEXTURE t, uint2 p, uint s) { return t.read(p, s); }\n"
             : "#define VN_HDS_TEXTURE depth2d<float, access::read>\n"
               "static float vn_hds_read(VN_HDS_TEXTURE t, uint2 p, uint s) { return t.read(p); }\n";
  // Whether a 2x surface lives in a 2-sample or a 4-sample texture is a bit in the constants, not
  // a macro, so one text covers both. Rows 0 and 1 come from samples 1 and 0 in the first case,
  // and from samples 0 and 3 in the second.
  text += kHostDepthStoreLibrary;
  return text;
}

}  // namespace orvix::graphics::metal
