/*
 * Builds the Metal source of transfer shaders by writing a block of #define lines before one
 * shared program text, and can read such a block back. MakeTransferShaderDefinitions derives a
 * variant from a shader key, ComposeTransferShaderSource turns it into text and
 * ParseTransferShaderDefinitions recovers it from that text. The Definition enum is the shared
 * index of the names and values in both directions. RegisterTransferHostFunctions connects the
 * fragment entry points of the transfer and clear programs to host functions, using the entry name
 * together with a piece of the program's text.
 */
#include "orvix/graphics/metal/metal_transfer_shader.h"

#include <array>
#include <charconv>
#include <memory>
#include <string_view>
#include <vector>

#include "orvix/graphics/metal/metal_transfer_shader_host.h"

namespace orvix::graphics::metal {
namespace {

using Output = MetalRenderTargetCache::TransferOutput;
using Format = xenos::ColorRenderTargetFormat;

// The "#define" names of the variant, in the order they are written.
enum Definition : size_t {
  // Decides what transfer_read fills in: colour as integers or floats when set, otherwise depth
  // and perhaps stencil. Together with kDestIsDepth it also tells whether the transfer crosses
  // between colour and depth.
  kSourceIsColor,
  // Written as the opposite of kSourceIsColor. The parser requires the line but takes the kind of
  // source from the colour one.
  kSourceIsDepth,
  // Lets a depth source read its stencil texture. Without it the stencil stays 0, which does no
  // harm to a depth output, as that uses just the upper 24 bits.
  kSourceNeedsStencil,
  // Makes the source a uint texture, so its bits reach the packing code without a conversion
  // through normalized floats.
  kSourceIsUint,
  // Together with kDestIs64bpp this selects the coordinate mapping. From 64 to 32 bits, one texel
  // feeds two destination columns: with 1x on both sides, column 5 reads texel 5 >> 1 = 2 and
  // takes its upper half, as 5 & 1 is 1.
  kSourceIs64bpp,
  // Chooses between texture2d_ms and texture2d for source and stencil. The read macro of the plain
  // kind drops the sample index, so the mapping code can work one out in either case.
  kSourceIsMultisample,
  // Picks the integer or the float result for the colour output. The branches fill in the results
  // and this selects the one written, so it must agree with the attachment's format.
  kDestIsUint,
  // Set for stencil-bit output as well as for depth. When source and destination are of different
  // kinds, the halves of a tile are swapped: with a half width of 40, column 10 reads column 50
  // and column 50 reads column 10.
  kDestIsDepth,
  // From 32 to 64 bits, two source values make one destination texel. With 1x on both sides,
  // column 5 reads source columns 10 and 11, the first as the low word and the second as the high
  // word; a 4x source takes a neighbouring sample for the second.
  kDestIs64bpp,
  // Sets the width of the colour output: 1 is a scalar, 2 a pair, and every other value four
  // components.
  kDestComponents,
  // Adds a sample mask to the output so that an invocation writes a single sample: sample 2 gives
  // the mask 1 << 2 = 4.
  kDestIsMultisample,
  // Looked at only for a multisampled destination. When set, the sample index comes from the
  // rasterizer and one draw covers all samples; otherwise it comes from dest_sample_id, which
  // DrawTransferForSample changes from draw to draw.
  kDestSampleIdFromSample,
  // Adds the buffer and texture that hold host depth. The 32-bit host value is written only if it
  // converts to the same 24 bits as the transferred one, which keeps its extra precision as long
  // as the guest value has not changed.
  kHasHostDepth,
  // Chooses the texture type and read macro for host depth, apart from those of the source, as the
  // two can differ in sample count.
  kHostDepthIsMultisample,
  // Colour and depth formats share the numbers 0 and 1, so the value has a meaning only together
  // with kSourceIsColor. For a D24FS8 source the host depth is doubled before it is packed.
  kSourceFormat,
  // For depth output it selects how 24 bits become a float. D24FS8 halves the decoded value, the
  // reverse of the doubling on the way in; D24S8 adds the top bit before dividing, so 0xFFFFFF
  // gives exactly 1.0.
  kDestFormat,
  // The S of the mapping functions. With S = 4, D = 1 and equal bit depth, destination pixel (3,
  // 2) of a tile reads source pixel (1, 1), sample 1: the low bits of the position choose the
  // sample.
  kSourceMsaaSamples,
  // The D of the mapping functions. With S = 1, D = 4 and equal bit depth, sample 3 of destination
  // pixel (3, 2) reads source pixel (7, 5), as each sample has a pixel of its own there.
  kDestMsaaSamples,
  // Used when host depth is read from its texture. When host_depth_source_is_copy is set, the
  // value comes from the buffer instead and this count plays no part.
  kHostDepthMsaaSamples,
  kSourceTextureIndex,
  kStencilTextureIndex,
  // The program takes just this slot from its definition. Source and stencil are declared there as
  // textures 0 and 1, so changing their constants means changing the program text as well.
  kHostDepthTextureIndex,
  // ValuesOf sets exactly one of the three output names. The program tests colour first, then the
  // stencil bit, and treats whatever is left as depth.
  kOutputColor,
  kOutputDepth,
  // Tests one group of bits per draw: a fragment whose source bits are all zero under stencil_mask
  // is discarded, unless stencil_clear is set. A depth of 0 is written because the output struct
  // has no other field for it.
  kOutputStencilBit,
  // The vertex stage then passes the tile's origin, index and source base, so the fragment
  // subtracts the origin and adds the base. Without it, tile and offset come from dividing the
  // pixel position by the tile size.
  kTileInstanced,
  // Concerns the division of the destination position; source tiles use the reciprocal form
  // regardless. For 159 by 80, an estimate of 2 leaves a wrapped remainder larger than 159, so the
  // function goes back to 1 with a remainder of 79.
  kFastDivmod,
  // Must stay last, as it sizes the name and value arrays. A new entry before it also needs its
  // name, its line in ValuesOf and, if it carries state, its line in the parser.
  kDefinitionCount,
};

// Indexed by Definition, so the names must keep the enum's order. Two swapped names would still
// compile but put each value under the wrong name, and a name left out at the end would be a null
// pointer.
constexpr std::array<const char*, kDefinitionCount> kDefinitionNames = {
    "VN_TRANSFER_SOURCE_IS_COLOR",        "VN_TRANSFER_SOURCE_IS_DEPTH",
    "VN_TRANSFER_SOURCE_NEEDS_STENCIL",   "VN_TRANSFER_SOURCE_IS_UINT",
    "VN_TRANSFER_SOURCE_IS_64BPP",        "VN_TRANSFER_SOURCE_IS_MULTISAMPLE",
    "VN_TRANSFER_DEST_IS_UINT",           "VN_TRANSFER_DEST_IS_DEPTH",
    "VN_TRANSFER_DEST_IS_64BPP",          "VN_TRANSFER_DEST_COMPONENTS",
    "VN_TRANSFER_DEST_IS_MULTISAMPLE",    "VN_TRANSFER_DEST_SAMPLE_ID_FROM_SAMPLE",
    "VN_TRANSFER_HAS_HOST_DEPTH",         "VN_TRANSFER_HOST_DEPTH_IS_MULTISAMPLE",
    "VN_TRANSFER_SOURCE_FORMAT",          "VN_TRANSFER_DEST_FORMAT",
    "VN_TRANSFER_SOURCE_MSAA_SAMPLES",    "VN_TRANSFER_DEST_MSAA_SAMPLES",
    "VN_TRANSFER_HOST_DEPTH_MSAA_SAMPLES", "VN_TRANSFER_SOURCE_TEXTURE_INDEX",
    "VN_TRANSFER_STENCIL_TEXTURE_INDEX",  "VN_TRANSFER_HOST_DEPTH_TEXTURE_INDEX",
    "VN_TRANSFER_OUTPUT_COLOR",           "VN_TRANSFER_OUTPUT_DEPTH",
    "VN_TRANSFER_OUTPUT_STENCIL_BIT",     "VN_TRANSFER_TILE_INSTANCED",
    "VN_TRANSFER_FAST_DIVMOD",
};

// Written after the variant's lines, with fixed values.
constexpr std::array<std::pair<const char*, uint32_t>, 14> kFormatNames = {{
    {"VN_FMT_8_8_8_8", 0},
    {"VN_FMT_8_8_8_8_GAMMA", 1},
    {"VN_FMT_2_10_10_10", 2},
    {"VN_FMT_2_10_10_10_AS_10_10_10_10", 10},
    {"VN_FMT_2_10_10_10_FLOAT", 3},
    {"VN_FMT_2_10_10_10_FLOAT_AS_16_16_16_16", 12},
    {"VN_FMT_16_16", 4},
    {"VN_FMT_16_16_FLOAT", 6},
    {"VN_FMT_16_16_16_16", 5},
    {"VN_FMT_16_16_16_16_FLOAT", 7},
    {"VN_FMT_32_FLOAT", 14},
    {"VN_FMT_32_32_FLOAT", 15},
    {"VN_FMT_D24S8", 0},
    {"VN_FMT_D24FS8", 1},
}};
// Stands outside the enum, so composing and parsing each handle it by name. When it is 1, the
// program takes the texels of a gamma source as linear and converts them to gamma before packing.
constexpr char kGammaDefinition[] = "VN_GAMMA_RT_AS_UNORM16";

// Anything but 2X and 4X counts as one sample, so the mapping code sees just 1, 2 or 4.
uint32_t SamplesOf(xenos::MsaaSamples msaa) {
  switch (msaa) {
    case xenos::MsaaSamples::k2X: return 2;
    case xenos::MsaaSamples::k4X: return 4;
    default: return 1;
  }
}

// These formats take two 32-bit words per sample. IsUintColor builds on this list, so a format
// added here is also read as integers.
bool Is64bppColor(uint32_t format) {
  return format == uint32_t(Format::k_16_16_16_16) || format == uint32_t(Format::k_16_16_16_16_FLOAT) ||
         format == uint32_t(Format::k_32_32_FLOAT);
}

// Formats whose texels are moved as raw bits. The 8_8_8_8 and 2_10_10_10 kinds are left out, and
// the program packs those from floats.
bool IsUintColor(uint32_t format) {
  return format == uint32_t(Format::k_16_16) || format == uint32_t(Format::k_16_16_FLOAT) ||
         format == uint32_t(Format::k_32_FLOAT) || Is64bppColor(format);
}

// The numbers are those of kFormatNames: 4, 6 and 15 have two channels, 14 has one. An unknown
// number gives 0, which the program treats like four.
uint32_t ColorComponents(uint32_t format) {
  switch (format) {
    case 0: case 1: case 2: case 3: case 5: case 7: case 10: case 12: return 4;
    case 4: case 6: case 15: return 2;
    case 14: return 1;
    default: return 0;
  }
}

// Flattens the struct into the enum's order, with flags as 0 or 1. It starts zeroed, so an entry
// without a line here would be written as 0.
std::array<uint32_t, kDefinitionCount> ValuesOf(const TransferShaderDefinitions& d) {
  std::array<uint32_t, kDefinitionCount> v{};
  v[kSourceIsColor] = d.source_is_color;
  v[kSourceIsDepth] = !d.source_is_color;
  v[kSourceNeedsStencil] = d.source_needs_stencil;
  v[kSourceIsUint] = d.source_is_uint;
  v[kSourceIs64bpp] = d.source_is_64bpp;
  v[kSourceIsMultisample] = d.source_is_multisample;
  v[kDestIsUint] = d.dest_is_uint;
  v[kDestIsDepth] = d.dest_is_depth;
  v[kDestIs64bpp] = d.dest_is_64bpp;
  v[kDestComponents] = d.dest_components;
  v[kDestIsMultisample] = d.dest_is_multisample;
  v[kDestSampleIdFromSample] = d.dest_sample_id_from_sample;
  v[kHasHostDepth] = d.has_host_depth;
  v[kHostDepthIsMultisample] = d.host_depth_is_multisample;
  v[kSourceFormat] = d.source_format;
  v[kDestFormat] = d.dest_format;
  v[kSourceMsaaSamples] = d.source_msaa_samples;
  v[kDestMsaaSamples] = d.dest_msaa_samples;
  v[kHostDepthMsaaSamples] = d.host_depth_msaa_samples;
  // The texture slots are not part of the variant struct. They are added here from constants, and
  // the parser checks for their lines without keeping their values.
  v[kSourceTextureIndex] = kTransferSourceTexture;
  v[kStencilTextureIndex] = kTransferStencilTexture;
  // The slot depends on the kind of source, so this line has to follow the same flag as
  // kSourceIsColor.
  v[kHostDepthTextureIndex] = TransferHostDepthTextureIndex(d.source_is_color);
  v[kOutputColor] = d.output == Output::kColor;
  v[kOutputDepth] = d.output == Output::kDepth;
  v[kOutputStencilBit] = d.output == Output::kStencilBit;
  v[kTileInstanced] = d.tile_instanced;
  v[kFastDivmod] = d.fast_divmod;
  return v;
}

// Gives, for example, "#define VN_FMT_16_16 4" and a line break. DefinedValue relies on this exact
// shape: single spaces, a plain decimal number and the line's end right after it.
void AppendDefine(std::string& text, const char* name, uint32_t value) {
  text += "#define ";
  text += name;
  text += ' ';
  text += std::to_string(value);
  text += '\n';
}

// The value of "#define name N" at the start of a line.
std::optional<uint32_t> DefinedValue(std::string_view source, std::string_view name) {
  // The closing space is part of the search, so VN_FMT_8_8_8_8 does not match the line of
  // VN_FMT_8_8_8_8_GAMMA.
  const std::string prefix = "#define " + std::string(name) + " ";
  size_t at = 0;
  while ((at = source.find(prefix, at)) != std::string_view::npos) {
    // A match in the middle of a line, such as one behind comment signs, does not count, and the
    // search goes on after it.
    if (at == 0 || source[at - 1] == '\n') {
      const char* begin = source.data() + at + prefix.size();
      const char* end = source.data() + source.size();
      uint32_t value = 0;
      auto [next, ec] = std::from_chars(begin, end, value);
      // A number that is absent, too large for 32 bits or followed by other text, as in "4u",
      // makes the value unreadable. The first line that matches decides; a later definition of the
      // same name is not looked at.
      if (ec != std::errc() || (next != end && *next != '\n')) return std::nullopt;
      return value;
    }
    at += prefix.size();
  }
  return std::nullopt;
}

// The transfer program. Every function that reads the definitions does so through #if, so that
// one text serves every variant; the stand-in finds its entries whichever branches are live.
constexpr char kTransferProgram[] = R"MSL(#include <metal_stdlib>
using namespace metal;

constant uint kEdramTileCount = 2048u;

struct TransferAddressConstants {
  uint dest_pitch;
  uint source_pitch;
  int source_to_dest;
};

struct TransferShaderConstants {
  TransferAddressConstants address;
  TransferAddressConstants host_depth_address;
  uint source_format;
  uint dest_format;
  uint source_is_depth;
  uint dest_is_depth;
  uint source_is_uint;
  uint dest_is_uint;
  uint source_is_64bpp;
  uint dest_is_64bpp;
  uint source_msaa_samples;
  uint dest_msaa_samples;
  uint host_depth_source_msaa_samples;
  uint host_depth_source_is_copy;
  uint depth_round;
  uint msaa_2x_supported;
  uint tile_width_samples;
  uint tile_height_samples;
  uint dest_tile_width_pixels;
  uint dest_tile_height_pixels;
  float dest_tile_width_pixels_inv;
  float dest_tile_height_pixels_inv;
  float source_pitch_tiles_inv;
  float host_depth_source_pitch_tiles_inv;
  float dest_pixel_to_ndc_x;
  float dest_pixel_to_ndc_y;
  uint dest_sample_id;
  uint stencil_mask;
  uint stencil_clear;
  uint use_edram_sample_order;
};

struct TransferRectInstance {
  float2 origin;
  float2 size;
};

struct TransferTileInstance {
  float2 tile_origin;
  uint tile_index;
  uint padding;
  uint2 source_base;
  uint2 host_base;
};

struct TransferVertexOut {
  float4 position [[position]];
  float2 tile_origin [[flat]];
  uint tile_index [[flat]];
  uint2 source_base [[flat]];
  uint2 host_base [[flat]];
};

static float4 transfer_clip(float2 p, constant TransferShaderConstants& c) {
  return float4(p.x * c.dest_pixel_to_ndc_x - 1.0, 1.0 - p.y * c.dest_pixel_to_ndc_y, 0.0, 1.0);
}

vertex TransferVertexOut transfer_rect_vs(uint v [[vertex_id]], uint i [[instance_id]],
                                          constant TransferShaderConstants& c [[buffer(0)]],
                                          const device TransferRectInstance* rects [[buffer(1)]]) {
  TransferVertexOut out;
  float2 corner = float2(float(v & 1u), float(v >> 1));
  out.position = transfer_clip(rects[i].origin + corner * rects[i].size, c);
  out.tile_origin = float2(0.0);
  out.tile_index = 0u;
  out.source_base = uint2(0u);
  out.host_base = uint2(0u);
  return out;
}

vertex TransferVertexOut transfer_tile_vs(uint v [[vertex_id]], uint i [[instance_id]],
                                          constant TransferShaderConstants& c [[buffer(0)]],
                                          const device TransferTileInstance* tiles [[buffer(1)]]) {
  TransferVertexOut out;
  float2 corner = float2(float(v & 1u), float(v >> 1));
  float2 size = float2(float(c.dest_tile_width_pixels), float(c.dest_tile_height_pixels));
  out.position = transfer_clip(tiles[i].tile_origin + corner * size, c);
  out.tile_origin = tiles[i].tile_origin;
  out.tile_index = tiles[i].tile_index;
  out.source_base = tiles[i].source_base;
  out.host_base = tiles[i].host_base;
  return out;
}

vertex float4 transfer_vs(uint v [[vertex_id]]) {
  return float4(float((v << 1) & 2u) * 2.0 - 1.0, float(v & 2u) * 2.0 - 1.0, 0.0, 1.0);
}

// Division with a float reciprocal, corrected by one step either way; the wrap test comes first,
// since a wrapped remainder is also at least the divisor.
static uint2 transfer_fast_divmod(uint n, uint w, float r) {
  uint q = uint(float(n) * r);
  uint rem = n - q * w;
  if (rem > n) {
    rem += w;
    q -= 1u;
  } else if (rem >= w) {
    rem -= w;
    q += 1u;
  }
  return uint2(q, rem);
}

static uint2 transfer_dest_divmod(uint n, uint w, float r) {
#if VN_TRANSFER_FAST_DIVMOD
  return transfer_fast_divmod(n, w, r);
#else
  return w != 0u ? uint2(n / w, n % w) : uint2(0u);
#endif
}

static uint transfer_f7e3(float v) {
  v = clamp(isnan(v) ? 0.0 : v, 0.0, 31.875);
  uint b = as_type<uint>(v);
  uint m = b < 0x3E800000u ? ((b & 0x7FFFFFu) | 0x800000u) >> min(125u - (b >> 23), 24u) : b + 0xC2000000u;
  return ((m + 0x7FFFu + ((m >> 16) & 1u)) >> 16) & 0x3FFu;
}

static float transfer_7e3_to_float(uint f) {
  f &= 0x3FFu;
  if (f == 0u) return 0.0;
  uint mantissa = f & 0x7Fu;
  int exponent = int(f >> 7);
  if (exponent == 0) {
    int shift = int(clz(mantissa)) - 24;
    mantissa = (mantissa << uint(shift)) & 0x7Fu;
    exponent = 1 - shift;
  }
  return as_type<float>((uint(exponent + 124) << 23) | (mantissa << 16));
}

static uint transfer_float_to_20e4(float v, bool round_even) {
  uint b = as_type<uint>(v);
  b = (b & 0x80000000u) != 0u ? 0u : b;
  b = min(b, 0x3FFFFFF8u);
  uint f = b < 0x38800000u ? ((b & 0x7FFFFFu) | 0x800000u) >> min(113u - (b >> 23), 24u) : b + 0xC8000000u;
  if (round_even) f += 3u + ((f >> 3) & 1u);
  return (f >> 3) & 0xFFFFFFu;
}

static float transfer_20e4_to_float(uint f, bool halve) {
  f &= 0xFFFFFFu;
  if (f == 0u) return 0.0;
  uint mantissa = f & 0xFFFFFu;
  int exponent = int(f >> 20);
  if (exponent == 0) {
    int shift = int(clz(mantissa)) - 11;
    mantissa = (mantissa << uint(shift)) & 0xFFFFFu;
    exponent = 1 - shift;
  }
  return as_type<float>((uint(exponent + (halve ? 111 : 112)) << 23) | (mantissa << 3));
}

static float transfer_unorm24_to_float(uint n) { return float(n + (n >> 23)) / 16777216.0; }

static uint transfer_round_even(float v) {
  float f = floor(v);
  float fraction = v - f;
  uint n = uint(f);
  if (fraction > 0.5 || (fraction == 0.5 && (n & 1u) != 0u)) n += 1u;
  return n;
}

static uint transfer_unorm(float v, float n) { return uint(saturate(v) * n + 0.5); }

static uint transfer_rgba8(float4 c) {
  return transfer_unorm(c.r, 255.0) | (transfer_unorm(c.g, 255.0) << 8) | (transfer_unorm(c.b, 255.0) << 16) |
         (transfer_unorm(c.a, 255.0) << 24);
}

static uint transfer_rgb10a2(float4 c) {
  return transfer_unorm(c.r, 1023.0) | (transfer_unorm(c.g, 1023.0) << 10) | (transfer_unorm(c.b, 1023.0) << 20) |
         (transfer_unorm(c.a, 3.0) << 30);
}

static uint transfer_rgb10a2f(float4 c) {
  return transfer_f7e3(c.r) | (transfer_f7e3(c.g) << 10) | (transfer_f7e3(c.b) << 20) |
         (transfer_unorm(c.a, 3.0) << 30);
}

static float transfer_gamma_to_linear(float g) {
  g = saturate(g);
  float2 so = g < 64.0 / 255.0 ? float2(1.0 / 1024.0, 0.0)
            : g < 96.0 / 255.0 ? float2(2.0 / 1024.0, -64.0)
            : g < 192.0 / 255.0 ? float2(4.0 / 1024.0, -256.0)
                                : float2(8.0 / 1024.0, -1024.0);
  float l = g * 255.0 * 1024.0 * so.x + so.y;
  l += trunc(l * so.x);
  return l / 1023.0;
}

static float transfer_linear_to_gamma(float l) {
  l = saturate(l);
  float2 so = l < 64.0 / 1023.0 ? float2(1023.0, 0.0)
            : l < 128.0 / 1023.0 ? float2(1023.0 / 2.0, 32.0 / 255.0)
            : l < 512.0 / 1023.0 ? float2(1023.0 / 4.0, 64.0 / 255.0)
                                 : float2(1023.0 / 8.0, 128.0 / 255.0);
  return trunc(l * so.x) / 255.0 + so.y;
}

static float4 transfer_linear_to_gamma_rgb(float4 c) {
  return float4(transfer_linear_to_gamma(c.r), transfer_linear_to_gamma(c.g), transfer_linear_to_gamma(c.b), c.a);
}

static uint transfer_d24(float depth, constant TransferShaderConstants& c) {
#if VN_TRANSFER_SOURCE_FORMAT == VN_FMT_D24FS8
  return transfer_float_to_20e4(depth * 2.0, c.depth_round != 0u);
#else
  return transfer_round_even(saturate(depth) * 16777215.0);
#endif
}

// Same-bit-depth sample mapping and the second stage, for the source (S) or the host depth.
static void transfer_map_same_depth(uint S, uint D, bool m2, uint r, uint x, uint y, uint s, thread uint& sigma,
                                    thread uint& xs, thread uint& ys) {
  if (S == D) return;
  if (S == 4u && D == 2u) {
    sigma = m2 ? ((x & 1u) | (r << 1)) : ((s & ~1u) | (x & 1u));
    xs = x >> 1;
  } else if (S == 4u && D == 1u) {
    sigma = (x & 1u) | ((y & 1u) << 1);
    xs = x >> 1;
    ys = y >> 1;
  } else if (S < 4u && D == 4u) {
    xs = 2u * x + (s & 1u);
  }
}

static void transfer_map_second_stage(uint S, uint D, bool m2, uint y, uint s, thread uint& sigma, thread uint& ys) {
  if (S >= 4u || S == D) return;
  if (D == 4u) {
    if (S == 2u) {
      sigma = m2 ? ((s >> 1) ^ 1u) : (s >> 1) * 3u;
    } else {
      ys = 2u * y + ((s >> 1) & 1u);
    }
  } else if (S == 2u) {
    sigma = m2 ? ((y & 1u) ^ 1u) : (y & 1u) * 3u;
    ys = y >> 1;
  } else {
    ys = 2u * y + (m2 ? ((s ^ 1u) & 1u) : ((s >> 1) & 1u));
  }
}

#if VN_TRANSFER_SOURCE_IS_MULTISAMPLE
#if VN_TRANSFER_SOURCE_IS_UINT
#define VN_SOURCE_TEXTURE texture2d_ms<uint, access::read>
#else
#define VN_SOURCE_TEXTURE texture2d_ms<float, access::read>
#endif
#define VN_SOURCE_READ(t, p, s) (t).read((p), (s))
#define VN_STENCIL_TEXTURE texture2d_ms<uint, access::read>
#else
#if VN_TRANSFER_SOURCE_IS_UINT
#define VN_SOURCE_TEXTURE texture2d<uint, access::read>
#else
#define VN_SOURCE_TEXTURE texture2d<float, access::read>
#endif
#define VN_SOURCE_READ(t, p, s) (t).read((p))
#define VN_STENCIL_TEXTURE texture2d<uint, access::read>
#endif
#if VN_TRANSFER_HOST_DEPTH_IS_MULTISAMPLE
#define VN_HOST_DEPTH_TEXTURE texture2d_ms<float, access::read>
#define VN_HOST_DEPTH_READ(t, p, s) (t).read((p), (s))
#else
#define VN_HOST_DEPTH_TEXTURE texture2d<float, access::read>
#define VN_HOST_DEPTH_READ(t, p, s) (t).read((p))
#endif

#if VN_TRANSFER_OUTPUT_COLOR
#if VN_TRANSFER_DEST_IS_UINT
#define VN_COLOR_TYPE uint4
#else
#define VN_COLOR_TYPE float4
#endif
struct TransferFragmentOut {
#if VN_TRANSFER_DEST_COMPONENTS == 1
#if VN_TRANSFER_DEST_IS_UINT
  uint color [[color(0)]];
#else
  float color [[color(0)]];
#endif
#elif VN_TRANSFER_DEST_COMPONENTS == 2
#if VN_TRANSFER_DEST_IS_UINT
  uint2 color [[color(0)]];
#else
  float2 color [[color(0)]];
#endif
#else
  VN_COLOR_TYPE color [[color(0)]];
#endif
#if VN_TRANSFER_DEST_IS_MULTISAMPLE
  uint mask [[sample_mask]];
#endif
};
#else
struct TransferFragmentOut {
  float depth [[depth(any)]];
#if VN_TRANSFER_DEST_IS_MULTISAMPLE
  uint mask [[sample_mask]];
#endif
};
#endif

// A read of the source: colour as integers or floats, or depth and stencil.
struct TransferSourceValue {
  uint4 u;
  float4 f;
  float depth;
  uint stencil;
};

static TransferSourceValue transfer_read(VN_SOURCE_TEXTURE source, VN_STENCIL_TEXTURE stencil, uint2 p, uint s) {
  TransferSourceValue v;
  v.u = uint4(0u);
  v.f = float4(0.0);
  v.depth = 0.0;
  v.stencil = 0u;
#if VN_TRANSFER_SOURCE_IS_COLOR
#if VN_TRANSFER_SOURCE_IS_UINT
  v.u = VN_SOURCE_READ(source, p, s);
#else
  v.f = VN_SOURCE_READ(source, p, s);
#endif
#else
  v.depth = VN_SOURCE_READ(source, p, s).x;
#if VN_TRANSFER_SOURCE_NEEDS_STENCIL
  v.stencil = VN_SOURCE_READ(stencil, p, s).x & 0xFFu;
#endif
#endif
  return v;
}

static bool transfer_is_rgba8(uint f) { return f == VN_FMT_8_8_8_8 || f == VN_FMT_8_8_8_8_GAMMA; }
static bool transfer_is_rgb10a2(uint f) { return f == VN_FMT_2_10_10_10 || f == VN_FMT_2_10_10_10_AS_10_10_10_10; }
static bool transfer_is_rgb10a2f(uint f) {
  return f == VN_FMT_2_10_10_10_FLOAT || f == VN_FMT_2_10_10_10_FLOAT_AS_16_16_16_16;
}
static bool transfer_is_16bit(uint f) {
  return f == VN_FMT_16_16 || f == VN_FMT_16_16_FLOAT || f == VN_FMT_16_16_16_16 || f == VN_FMT_16_16_16_16_FLOAT;
}

// The packed word of a colour source, as depth and stencil bits see it.
static uint transfer_packed_color(TransferSourceValue v, bool stencil_bit) {
  uint sf = VN_TRANSFER_SOURCE_FORMAT;
#if VN_TRANSFER_SOURCE_IS_UINT
  return transfer_is_16bit(sf) ? (v.u.x | (v.u.y << 16)) : v.u.x;
#else
  if (transfer_is_rgba8(sf)) {
    bool to_gamma = sf == VN_FMT_8_8_8_8_GAMMA && (VN_GAMMA_RT_AS_UNORM16 != 0 || stencil_bit);
    return transfer_rgba8(to_gamma ? transfer_linear_to_gamma_rgb(v.f) : v.f);
  }
  if (transfer_is_rgb10a2(sf)) return transfer_rgb10a2(v.f);
  if (transfer_is_rgb10a2f(sf)) return transfer_rgb10a2f(v.f);
  return as_type<uint>(v.f.x);
#endif
}

fragment TransferFragmentOut transfer_ps(TransferVertexOut in [[stage_in]],
#if VN_TRANSFER_DEST_IS_MULTISAMPLE && VN_TRANSFER_DEST_SAMPLE_ID_FROM_SAMPLE
                                         uint sample_id [[sample_id]],
#endif
                                         constant TransferShaderConstants& c [[buffer(0)]],
#if VN_TRANSFER_HAS_HOST_DEPTH
                                         const device uint* edram [[buffer(1)]],
                                         VN_HOST_DEPTH_TEXTURE host_depth [[texture(VN_TRANSFER_HOST_DEPTH_TEXTURE_INDEX)]],
#endif
                                         VN_SOURCE_TEXTURE source [[texture(0)]],
                                         VN_STENCIL_TEXTURE stencil [[texture(1)]]) {
  TransferFragmentOut out;
  const uint S = VN_TRANSFER_SOURCE_MSAA_SAMPLES;
  const uint D = VN_TRANSFER_DEST_MSAA_SAMPLES;
  const bool m2 = c.msaa_2x_supported != 0u;
  uint2 pixel = uint2(in.position.xy);
#if VN_TRANSFER_DEST_IS_MULTISAMPLE && VN_TRANSFER_DEST_SAMPLE_ID_FROM_SAMPLE
  uint s = sample_id;
#elif VN_TRANSFER_DEST_IS_MULTISAMPLE
  uint s = c.dest_sample_id;
#else
  uint s = 0u;
#endif

#if VN_TRANSFER_TILE_INSTANCED
  uint x = pixel.x - uint(in.tile_origin.x);
  uint y = pixel.y - uint(in.tile_origin.y);
  uint t = in.tile_index;
#else
  uint2 column = transfer_dest_divmod(pixel.x, c.dest_tile_width_pixels, c.dest_tile_width_pixels_inv);
  uint2 row = transfer_dest_divmod(pixel.y, c.dest_tile_height_pixels, c.dest_tile_height_pixels_inv);
  uint x = column.y;
  uint y = row.y;
  uint t = column.x + row.x * c.address.dest_pitch;
#endif

  uint sigma = s;
  uint xs = x;
  uint ys = y;
  uint h = 0u;
#if !VN_TRANSFER_SOURCE_IS_64BPP && VN_TRANSFER_DEST_IS_64BPP
  if (S == 4u) {
    if (D == 4u) {
      sigma = s & 2u;
      xs = 2u * x + (s & 1u);
    } else if (D == 2u) {
      sigma = m2 ? (s ^ 1u) * 2u : (s & 2u);
    } else {
      sigma = (y & 1u) * 2u;
      ys = y >> 1;
    }
  } else {
    xs = D == 4u ? 4u * x + (s & 1u) * 2u : 2u * x;
  }
#elif VN_TRANSFER_SOURCE_IS_64BPP && !VN_TRANSFER_DEST_IS_64BPP
  if (D == 4u) {
    if (S == 4u) {
      sigma = (s & ~1u) | (x & 1u);
      xs = x >> 1;
    }
    h = s & 1u;
  } else {
    if (S == 4u) {
      uint sigma0 = (x >> 1) & 1u;
      if (D == 2u) {
        sigma = m2 ? (sigma0 | (((s ^ 1u) & 1u) << 1)) : ((s & ~1u) | sigma0);
      } else {
        sigma = sigma0 | ((y & 1u) << 1);
        ys = y >> 1;
      }
      xs = x >> 2;
    } else {
      xs = x >> 1;
    }
    h = x & 1u;
  }
#else
  bool same_kind = (VN_TRANSFER_SOURCE_IS_COLOR != 0) != (VN_TRANSFER_DEST_IS_DEPTH != 0);
  bool edram_order = c.use_edram_sample_order != 0u && VN_TRANSFER_SOURCE_IS_64BPP == 0 && same_kind;
  transfer_map_same_depth(S, D, m2, edram_order ? s : (s ^ 1u), x, y, s, sigma, xs, ys);
#endif
  transfer_map_second_stage(S, D, m2, y, s, sigma, ys);

  const uint w = (S == 4u ? 1u : 0u) + (VN_TRANSFER_SOURCE_IS_64BPP ? 1u : 0u);
#if (VN_TRANSFER_SOURCE_IS_COLOR != 0) == (VN_TRANSFER_DEST_IS_DEPTH != 0)
  // Colour and depth tiles hold their halves the other way round.
  uint half_width = c.tile_width_samples >> (1u + w);
  xs = xs < half_width ? xs + half_width : xs - half_width;
#endif

#if VN_TRANSFER_TILE_INSTANCED
  uint2 source_pixel = in.source_base + uint2(xs, ys);
#else
  uint u = uint(int(t) + c.address.source_to_dest) & (kEdramTileCount - 1u);
  uint2 source_tile = transfer_fast_divmod(u, c.address.source_pitch, c.source_pitch_tiles_inv);
  uint2 source_pixel = uint2(source_tile.y * (c.tile_width_samples >> w) + xs,
                             source_tile.x * (c.tile_height_samples >> (S >= 2u ? 1u : 0u)) + ys);
#endif
  TransferSourceValue v0 = transfer_read(source, stencil, source_pixel, sigma);
  uint sf = VN_TRANSFER_SOURCE_FORMAT;
  uint df = VN_TRANSFER_DEST_FORMAT;

#if VN_TRANSFER_OUTPUT_COLOR
  TransferSourceValue v1 = v0;
#if !VN_TRANSFER_SOURCE_IS_64BPP && VN_TRANSFER_DEST_IS_64BPP
  v1 = S == 4u ? transfer_read(source, stencil, source_pixel, sigma | 1u)
               : transfer_read(source, stencil, uint2(source_pixel.x | 1u, source_pixel.y), sigma);
#endif
#if VN_TRANSFER_SOURCE_IS_64BPP && !VN_TRANSFER_DEST_IS_64BPP && VN_TRANSFER_SOURCE_IS_COLOR
  if (h != 0u) {
    if (sf == VN_FMT_16_16 || sf == VN_FMT_16_16_FLOAT || sf == VN_FMT_32_32_FLOAT) {
      v0.u.x = v0.u.y;
      v0.f.x = v0.f.y;
    } else if (sf != VN_FMT_32_FLOAT) {
      v0.u.xy = v0.u.zw;
      v0.f.xy = v0.f.zw;
    }
  }
#endif
  uint4 result_u = uint4(0u);
  float4 result_f = float4(0.0);
#if VN_TRANSFER_DEST_IS_64BPP
  uint lo;
  uint hi;
#if VN_TRANSFER_SOURCE_IS_COLOR && VN_TRANSFER_SOURCE_IS_UINT
  if (sf == VN_FMT_16_16 || sf == VN_FMT_16_16_FLOAT) {
    lo = v0.u.x | (v0.u.y << 16);
    hi = v1.u.x | (v1.u.y << 16);
  } else if (sf == VN_FMT_16_16_16_16 || sf == VN_FMT_16_16_16_16_FLOAT) {
    lo = v0.u.x | (v0.u.y << 16);
    hi = v0.u.z | (v0.u.w << 16);
  } else if (sf == VN_FMT_32_32_FLOAT) {
    lo = v0.u.x;
    hi = v0.u.y;
  } else {
    lo = v0.u.x;
    hi = v1.u.x;
  }
#elif VN_TRANSFER_SOURCE_IS_COLOR
  if (transfer_is_rgba8(sf)) {
    bool to_gamma = sf == VN_FMT_8_8_8_8_GAMMA && VN_GAMMA_RT_AS_UNORM16 != 0;
    lo = transfer_rgba8(to_gamma ? transfer_linear_to_gamma_rgb(v0.f) : v0.f);
    hi = transfer_rgba8(to_gamma ? transfer_linear_to_gamma_rgb(v1.f) : v1.f);
  } else if (transfer_is_rgb10a2(sf)) {
    lo = transfer_rgb10a2(v0.f);
    hi = transfer_rgb10a2(v1.f);
  } else if (transfer_is_rgb10a2f(sf)) {
    lo = transfer_rgb10a2f(v0.f);
    hi = transfer_rgb10a2f(v1.f);
  } else if (sf == VN_FMT_32_32_FLOAT) {
    lo = as_type<uint>(v0.f.x);
    hi = as_type<uint>(v0.f.y);
  } else {
    lo = as_type<uint>(v0.f.x);
    hi = as_type<uint>(v1.f.x);
  }
#else
  lo = (transfer_d24(v0.depth, c) << 8) | (v0.stencil & 0xFFu);
  hi = (transfer_d24(v1.depth, c) << 8) | (v1.stencil & 0xFFu);
#endif
  if (df == VN_FMT_32_32_FLOAT) {
    result_u = uint4(lo, hi, 0u, 0u);
    result_f = float4(as_type<float>(lo), as_type<float>(hi), 0.0, 0.0);
  } else {
    result_u = uint4(lo & 0xFFFFu, lo >> 16, hi & 0xFFFFu, hi >> 16);
    result_f = float4(result_u);
  }
#else
  bool direct = false;
  uint word = 0u;
#if VN_TRANSFER_SOURCE_IS_COLOR && VN_TRANSFER_SOURCE_IS_UINT
  if (transfer_is_16bit(sf)) {
    if (df == VN_FMT_16_16 || df == VN_FMT_16_16_FLOAT) {
      result_u = uint4(v0.u.x, v0.u.y, 0u, 0u);
      result_f = float4(result_u);
      direct = true;
    }
    word = v0.u.x | (v0.u.y << 16);
  } else {
    word = v0.u.x;
  }
#elif VN_TRANSFER_SOURCE_IS_COLOR
  bool float_dest = VN_TRANSFER_DEST_IS_UINT == 0;
  if (transfer_is_rgba8(sf)) {
    float4 color = v0.f;
    bool gamma_source = VN_GAMMA_RT_AS_UNORM16 != 0 && sf == VN_FMT_8_8_8_8_GAMMA;
    if (gamma_source && df == VN_FMT_8_8_8_8) color = transfer_linear_to_gamma_rgb(color);
    if (float_dest && transfer_is_rgba8(df)) {
      result_f = color;
      direct = true;
    } else {
      if (gamma_source && df != VN_FMT_8_8_8_8) color = transfer_linear_to_gamma_rgb(color);
      word = transfer_rgba8(color);
    }
  } else if (transfer_is_rgb10a2(sf)) {
    if (float_dest && transfer_is_rgb10a2(df)) {
      result_f = v0.f;
      direct = true;
    } else {
      word = transfer_rgb10a2(v0.f);
    }
  } else if (transfer_is_rgb10a2f(sf)) {
    if (float_dest && transfer_is_rgb10a2f(df)) {
      result_f = v0.f;
      direct = true;
    } else {
      word = transfer_rgb10a2f(v0.f);
    }
  } else {
    word = as_type<uint>(v0.f.x);
  }
#else
  word = (transfer_d24(v0.depth, c) << 8) | (v0.stencil & 0xFFu);
#endif
  if (!direct) {
    result_u = uint4(word, 0u, 0u, 0u);
    if (transfer_is_rgba8(df)) {
      result_f = float4(float(word & 0xFFu), float((word >> 8) & 0xFFu), float((word >> 16) & 0xFFu),
                        float(word >> 24)) / 255.0;
      if (df == VN_FMT_8_8_8_8_GAMMA && VN_GAMMA_RT_AS_UNORM16 != 0) {
        result_f.rgb = float3(transfer_gamma_to_linear(result_f.r), transfer_gamma_to_linear(result_f.g),
                              transfer_gamma_to_linear(result_f.b));
      }
    } else if (transfer_is_rgb10a2(df)) {
      result_f = float4(float(word & 0x3FFu) / 1023.0, float((word >> 10) & 0x3FFu) / 1023.0,
                        float((word >> 20) & 0x3FFu) / 1023.0, float(word >> 30) / 3.0);
    } else if (transfer_is_rgb10a2f(df)) {
      result_f = float4(transfer_7e3_to_float(word), transfer_7e3_to_float(word >> 10),
                        transfer_7e3_to_float(word >> 20), float(word >> 30) / 3.0);
    } else if (df == VN_FMT_16_16 || df == VN_FMT_16_16_FLOAT) {
      result_u = uint4(word & 0xFFFFu, word >> 16, 0u, 0u);
      result_f = float4(result_u);
    } else if (df == VN_FMT_32_FLOAT) {
      result_f = float4(as_type<float>(word), 0.0, 0.0, 0.0);
    } else {
      result_u = uint4(0u);
      result_f = float4(0.0);
    }
  }
#endif
#if VN_TRANSFER_DEST_IS_UINT
  uint4 written = result_u;
#else
  float4 written = result_f;
#endif
#if VN_TRANSFER_DEST_COMPONENTS == 1
  out.color = written.x;
#elif VN_TRANSFER_DEST_COMPONENTS == 2
  out.color = written.xy;
#else
  out.color = written;
#endif

#elif VN_TRANSFER_OUTPUT_STENCIL_BIT
#if VN_TRANSFER_SOURCE_IS_COLOR
  uint bits = transfer_packed_color(v0, true);
#else
  uint bits = v0.stencil;
#endif
  if (c.stencil_clear == 0u && (bits & c.stencil_mask) == 0u) discard_fragment();
  out.depth = 0.0;

#else
#if VN_TRANSFER_SOURCE_IS_COLOR
  uint g24 = transfer_packed_color(v0, false) >> 8;
#else
  uint g24 = transfer_d24(v0.depth, c);
#endif
#if VN_TRANSFER_DEST_FORMAT == VN_FMT_D24FS8
  out.depth = transfer_20e4_to_float(g24, true);
#else
  out.depth = transfer_unorm24_to_float(g24);
#endif
#if VN_TRANSFER_HAS_HOST_DEPTH
  float h32;
  if (c.host_depth_source_is_copy != 0u) {
    uint sx = D == 4u ? 2u * x + (s & 1u) : x;
    uint v = (D == 2u && m2) ? (s ^ 1u) : (s >> 1);
    uint sy = D >= 2u ? 2u * y + v : y;
    h32 = as_type<float>(edram[c.tile_width_samples * c.tile_height_samples * t + c.tile_width_samples * sy + sx]);
  } else {
    const uint H = VN_TRANSFER_HOST_DEPTH_MSAA_SAMPLES;
    uint host_sample = s;
    uint hx = x;
    uint hy = y;
    transfer_map_same_depth(H, D, m2, s ^ 1u, x, y, s, host_sample, hx, hy);
    transfer_map_second_stage(H, D, m2, y, s, host_sample, hy);
#if VN_TRANSFER_TILE_INSTANCED
    uint2 host_pixel = in.host_base + uint2(hx, hy);
#else
    uint hu = uint(int(t) + c.host_depth_address.source_to_dest) & (kEdramTileCount - 1u);
    uint2 host_tile = transfer_fast_divmod(hu, c.host_depth_address.source_pitch, c.host_depth_source_pitch_tiles_inv);
    uint2 host_pixel = uint2(host_tile.y * (c.tile_width_samples >> (H == 4u ? 1u : 0u)) + hx,
                             host_tile.x * (c.tile_height_samples >> (H >= 2u ? 1u : 0u)) + hy);
#endif
    h32 = VN_HOST_DEPTH_READ(host_depth, host_pixel, host_sample).x;
  }
#if VN_TRANSFER_DEST_FORMAT == VN_FMT_D24FS8
  uint host_g24 = transfer_float_to_20e4(h32 * 2.0, c.depth_round != 0u);
#else
  uint host_g24 = transfer_round_even(saturate(h32) * 16777215.0);
#endif
  if (host_g24 == g24) out.depth = h32;
#endif
#endif

#if VN_TRANSFER_DEST_IS_MULTISAMPLE
  out.mask = 1u << s;
#endif
  return out;
}
)MSL";

// The vertex function covers the target with one triangle and needs no vertex buffer: vertices 0,
// 1 and 2 land on (-1, -1), (3, -1) and (-1, 3), and clipping leaves the full square. The depth
// variant carries a float4 but reads only its x.
constexpr char kTransferClearProgram[] = R"MSL(#include <metal_stdlib>
using namespace metal;

struct TransferClearColorFloatConstants {
  float4 color;
};
struct TransferClearColorUintConstants {
  uint4 color;
};
struct TransferClearDepthConstants {
  float4 depth;
};
struct TransferClearDepthOut {
  float depth [[depth(any)]];
};

vertex float4 transfer_clear_vs(uint v [[vertex_id]]) {
  return float4(float((v << 1) & 2u) * 2.0 - 1.0, float(v & 2u) * 2.0 - 1.0, 0.0, 1.0);
}

fragment float4 transfer_clear_color_float_ps(constant TransferClearColorFloatConstants& c [[buffer(0)]]) {
  return c.color;
}

fragment uint4 transfer_clear_color_uint_ps(constant TransferClearColorUintConstants& c [[buffer(0)]]) {
  return c.color;
}

fragment TransferClearDepthOut transfer_clear_depth_ps(constant TransferClearDepthConstants& c [[buffer(0)]]) {
  TransferClearDepthOut out;
  out.depth = c.depth.x;
  return out;
}
)MSL";

// Marks that tell the two programs apart from other sources with the same entry names.
constexpr char kTransferMarker[] = "struct TransferShaderConstants {";
// Must match the program text letter for letter. All three clear entries use it, whichever
// constant struct they read themselves, since the whole program is one string.
constexpr char kTransferClearMarker[] = "struct TransferClearColorUintConstants {";

}  // namespace

// Derives the flags from the mode's table row and from the two formats and sample counts in the
// key. What the key does not tell, such as whether the attachment is an integer one, is passed in
// by the caller.
TransferShaderDefinitions MakeTransferShaderDefinitions(const MetalRenderTargetCache::TransferShaderKey& key,
                                                        bool dest_is_uint, bool tile_instanced, bool fast_divmod,
                                                        bool gamma_as_unorm16) {
  // The remainder keeps the index inside the table for any mode value.
  const auto& info = MetalRenderTargetCache::kTransferModeInfos[uint32_t(key.mode) %
                                                                MetalRenderTargetCache::kTransferModeCount];
  TransferShaderDefinitions d;
  const uint32_t sf = key.source_resource_format, df = key.dest_resource_format;
  d.source_is_color = info.source_is_color != 0;
  // Stencil is needed for colour output too, because the packed word is depth << 8 | stencil. Only
  // a plain depth output can do without it.
  d.source_needs_stencil = !d.source_is_color && info.output != Output::kDepth;
  // The colour test must come first: a depth format's number would otherwise be looked up among
  // the colour formats.
  d.source_is_uint = d.source_is_color && IsUintColor(sf);
  d.source_is_64bpp = d.source_is_color && Is64bppColor(sf);
  d.source_is_multisample = key.source_msaa_samples != xenos::MsaaSamples::k1X;
  d.dest_is_uint = dest_is_uint;
  // Stencil-bit output counts as depth here, since it lands in the same kind of tile and needs the
  // same swap of halves.
  d.dest_is_depth = info.output != Output::kColor;
  d.dest_is_64bpp = info.output == Output::kColor &&
                    (Is64bppColor(df) || (df == uint32_t(Format::k_8_8_8_8_GAMMA) && gamma_as_unorm16));
  // Depth and stencil outputs do not use the count; 1 is just a fixed value for them.
  d.dest_components = info.output == Output::kColor ? ColorComponents(df) : 1;
  d.dest_is_multisample = key.dest_msaa_samples != xenos::MsaaSamples::k1X;
  d.dest_sample_id_from_sample = key.dest_sample_id_from_sample != 0;
  d.has_host_depth = info.uses_host_depth != 0;
  // Filled in even when the mode uses no host depth. The program then leaves out the argument, so
  // the value changes the text but not what the shader does.
  d.host_depth_is_multisample = key.host_depth_source_msaa_samples != xenos::MsaaSamples::k1X;
  d.source_format = sf;
  d.dest_format = df;
  d.source_msaa_samples = SamplesOf(key.source_msaa_samples);
  d.dest_msaa_samples = SamplesOf(key.dest_msaa_samples);
  d.host_depth_msaa_samples = SamplesOf(key.host_depth_source_msaa_samples);
  d.output = info.output;
  d.tile_instanced = tile_instanced;
  d.fast_divmod = fast_divmod;
  d.gamma_as_unorm16 = gamma_as_unorm16;
  return d;
}

// The definitions have to stand before the program, because its #if lines are evaluated as they
// are met and a name not yet defined silently counts as 0. A format test placed too early would
// then compare with 0 and could take the wrong branch.
std::string ComposeTransferShaderSource(const TransferShaderDefinitions& definitions) {
  const std::string& program = GetTransferShaderProgram();
  std::string text;
  // The extra 2048 is an estimate for the definition lines; if they need more, the string just
  // grows again.
  text.reserve(program.size() + 2048);
  const auto values = ValuesOf(definitions);
  // Each name is written even when its value is 0, because the parser rejects a source that lacks
  // one.
  for (size_t i = 0; i < kDefinitionCount; ++i) AppendDefine(text, kDefinitionNames[i], values[i]);
  for (const auto& [name, value] : kFormatNames) AppendDefine(text, name, value);
  // The flag becomes 1 or 0 as it is converted to an integer.
  AppendDefine(text, kGammaDefinition, definitions.gamma_as_unorm16);
  text += program;
  return text;
}

// Either the whole variant is recovered or none of it: one absent or malformed line gives an empty
// result, so a caller does not work with half-filled definitions.
std::optional<TransferShaderDefinitions> ParseTransferShaderDefinitions(const std::string& source) {
  std::array<uint32_t, kDefinitionCount> v{};
  for (size_t i = 0; i < kDefinitionCount; ++i) {
    const std::optional<uint32_t> value = DefinedValue(source, kDefinitionNames[i]);
    if (!value) return std::nullopt;
    v[i] = *value;
  }
  const std::optional<uint32_t> gamma = DefinedValue(source, kGammaDefinition);
  if (!gamma) return std::nullopt;
  // Brings other counts down to 1, so 3 or 8 in the text cannot reach code that expects 1, 2 or 4.
  auto samples = [](uint32_t n) { return n == 2 || n == 4 ? n : 1u; };
  TransferShaderDefinitions d;
  d.source_is_color = v[kSourceIsColor] != 0;
  d.source_needs_stencil = v[kSourceNeedsStencil] != 0;
  d.source_is_uint = v[kSourceIsUint] != 0;
  d.source_is_64bpp = v[kSourceIs64bpp] != 0;
  d.source_is_multisample = v[kSourceIsMultisample] != 0;
  d.dest_is_uint = v[kDestIsUint] != 0;
  d.dest_is_depth = v[kDestIsDepth] != 0;
  d.dest_is_64bpp = v[kDestIs64bpp] != 0;
  // The text can hold any 32-bit number, so the count is capped at the four channels a colour can
  // have.
  d.dest_components = std::min<uint32_t>(v[kDestComponents], 4);
  d.dest_is_multisample = v[kDestIsMultisample] != 0;
  d.dest_sample_id_from_sample = v[kDestSampleIdFromSample] != 0;
  d.has_host_depth = v[kHasHostDepth] != 0;
  d.host_depth_is_multisample = v[kHostDepthIsMultisample] != 0;
  // Keeps the low four bits, enough for the largest format number, 15. A value of 16 would read as
  // 0.
  d.source_format = v[kSourceFormat] & 0xF;
  d.dest_format = v[kDestFormat] & 0xF;
  d.source_msaa_samples = samples(v[kSourceMsaaSamples]);
  d.dest_msaa_samples = samples(v[kDestMsaaSamples]);
  d.host_depth_msaa_samples = samples(v[kHostDepthMsaaSamples]);
  // If the text sets more than one output, the stencil bit wins over depth and depth over colour;
  // with none set, the result is colour.
  d.output = v[kOutputStencilBit] ? Output::kStencilBit : v[kOutputDepth] ? Output::kDepth : Output::kColor;
  d.tile_instanced = v[kTileInstanced] != 0;
  d.fast_divmod = v[kFastDivmod] != 0;
  d.gamma_as_unorm16 = *gamma != 0;
  return d;
}

// The string is built on the first call, which C++ guarantees to happen once even with several
// threads, and later calls share it. The reference stays valid until the process shuts down.
const std::string& GetTransferShaderProgram() {
  static const std::string program = kTransferProgram;
  return program;
}

// Kept in the same way as the transfer program. It has no #if lines, so it can be compiled without
// a definition block before it.
const std::string& GetTransferClearProgram() {
  static const std::string program = kTransferClearProgram;
  return program;
}

namespace {

using orvix::metal::DrawFunction;
using orvix::metal::DrawInvocation;
using orvix::metal::HostFunction;
using orvix::metal::HostFunctionRegistration;
using transfer_host::ClearKind;

// Owns the registrations. Holding each through a pointer keeps its address fixed while the vector
// grows.
struct Registrations {
  std::vector<std::unique_ptr<HostFunctionRegistration>> entries;

  // The marker goes along with the entry name, so that another source with a function of the same
  // name is not mistaken for this program.
  void Add(const char* entry, const char* marker, DrawFunction function) {
    entries.push_back(std::make_unique<HostFunctionRegistration>(HostFunction{entry, marker, std::move(function)}));
  }

  // One transfer entry serves all variants, since they differ only in their definitions. The clear
  // entries share one host function and differ in the ClearKind they pass.
  Registrations() {
    Add(kTransferFragmentFunction, kTransferMarker, [](const DrawInvocation& draw) { transfer_host::DrawTransfer(draw); });
    Add(kTransferClearColorFloatFunction, kTransferClearMarker,
        [](const DrawInvocation& draw) { transfer_host::DrawTransferClear(ClearKind::kColorFloat, draw); });
    Add(kTransferClearColorUintFunction, kTransferClearMarker,
        [](const DrawInvocation& draw) { transfer_host::DrawTransferClear(ClearKind::kColorUint, draw); });
    Add(kTransferClearDepthFunction, kTransferClearMarker,
        [](const DrawInvocation& draw) { transfer_host::DrawTransferClear(ClearKind::kDepth, draw); });
  }
};

}  // namespace

// The local static makes repeated calls harmless: the entries are registered by the first call and
// stay until the process ends.
void RegisterTransferHostFunctions() { static const Registrations registrations; }

}  // namespace orvix::graphics::metal
