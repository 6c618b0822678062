#include "orvix/ui/metal/presenter_shaders.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "Metal/Metal.hpp"
#include "orvix/metal/host_functions.h"
#include "orvix/metal/inspect.h"

namespace orvix::ui::metal {
namespace {

using orvix::metal::ComputeInvocation;
using orvix::metal::DrawInvocation;
using orvix::metal::ForEachRowBlock;
using orvix::metal::GridSampler;
using orvix::metal::ReadTexel;
using orvix::metal::ReadTexelRow;
using orvix::metal::TextureImage;
using orvix::metal::TextureImageToRead;
using orvix::metal::WriteTexel;
using orvix::metal::WriteTexelRow;

// --- The texts

constexpr char kGuestOutputVsText[] = R"(// guest_output_vs
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  float2 vn_triangle_strip_rect_offset;
  float2 vn_triangle_strip_rect_size;
};

struct vn_vertex_out {
  float4 position [[position]];
};

vertex vn_vertex_out entry_vn(constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                              uint vertex_id [[vertex_id]]) {
  float2 corner = float2(float(vertex_id & 1u), float((vertex_id >> 1u) & 1u));
  vn_vertex_out out;
  out.position = float4(push_consts_vn.vn_triangle_strip_rect_offset +
                            corner * push_consts_vn.vn_triangle_strip_rect_size,
                        0.0, 1.0);
  return out;
}
)";

constexpr char kGuestOutputBilinearPsText[] = R"(// guest_output_bilinear_ps
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  int2 vn_bilinear_output_offset;
  float2 vn_bilinear_output_size_inv;
};

fragment float4 entry_vn(float4 vn_frag_coord [[position]],
                         constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                         texture2d<float> vn_bilinear_source [[texture(0)]],
                         sampler vn_bilinear_sampler [[sampler(0)]]) {
  uint2 pixel = uint2(int2(vn_frag_coord.xy) - push_consts_vn.vn_bilinear_output_offset);
  float2 uv = (float2(pixel) + 0.5) * push_consts_vn.vn_bilinear_output_size_inv;
  return float4(vn_bilinear_source.sample(vn_bilinear_sampler, uv, level(0.0)).rgb, 1.0);
}
)";

// The dither text carries the noise tile, so it is put together from DitherNoise8bpc() once.
constexpr char kGuestOutputBilinearDitherPsHead[] = R"(// guest_output_bilinear_dither_ps
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  int2 vn_bilinear_output_offset;
  float2 vn_bilinear_output_size_inv;
};

#define VN_DITHER_ENTRY(n) (((float(n) + 0.5) / 256.0 - 0.5) / 255.0)
constant float vn_dither_8bpc_noise[256] = {
)";

constexpr char kGuestOutputBilinearDitherPsTail[] = R"(};

static float VnDitherOffset8bpc(uint2 pixel) {
  return vn_dither_8bpc_noise[(pixel.y & 15u) * 16u + (pixel.x & 15u)];
}

fragment float4 entry_vn(float4 vn_frag_coord [[position]],
                         constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                         texture2d<float> vn_bilinear_source [[texture(0)]],
                         sampler vn_bilinear_sampler [[sampler(0)]]) {
  uint2 pixel = uint2(int2(vn_frag_coord.xy) - push_consts_vn.vn_bilinear_output_offset);
  float2 uv = (float2(pixel) + 0.5) * push_consts_vn.vn_bilinear_output_size_inv;
  float3 color = vn_bilinear_source.sample(vn_bilinear_sampler, uv, level(0.0)).rgb;
  return float4(saturate(color + VnDitherOffset8bpc(pixel)), 1.0);
}
)";

// The ramp index is clamped: a float source may hold values outside 0..1.
constexpr char kApplyGammaTableCsText[] = R"(// apply_gamma_table_cs
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  uint2 vn_apply_gamma_size;
  uint vn_apply_gamma_flags;
  uint vn_apply_gamma_padding;
};

// The output held to 10 bits and at half precision, as a 10-bit pass and a conversion after it
// leave it, whatever the destination's format.
static float4 VnGammaOutput(float3 result, uint flags) {
  float3 held = float3(half3(rint(saturate(result) * 1023.0) / 1023.0));
  return float4((flags & 1u) != 0u ? held.bgr : held, 1.0);
}

kernel void entry_vn(constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                     texture_buffer<float> vn_apply_gamma_ramp [[texture(0)]],
                     texture2d<float> vn_apply_gamma_source [[texture(1)]],
                     texture2d<float, access::write> vn_apply_gamma_dest [[texture(2)]],
                     uint3 vn_thread_position [[thread_position_in_grid]]) {
  uint2 position = vn_thread_position.xy;
  if (position.x >= push_consts_vn.vn_apply_gamma_size.x ||
      position.y >= push_consts_vn.vn_apply_gamma_size.y) {
    return;
  }
  float3 source = vn_apply_gamma_source.read(position, 0u).rgb;
  uint3 index = uint3(saturate(source) * 255.0 + 0.5);
  // Each entry holds red in its high bits: through the view that is the blue component.
  float3 result = float3(vn_apply_gamma_ramp.read(index.r).b, vn_apply_gamma_ramp.read(index.g).g,
                         vn_apply_gamma_ramp.read(index.b).r);
  vn_apply_gamma_dest.write(VnGammaOutput(result, push_consts_vn.vn_apply_gamma_flags), position);
}
)";

constexpr char kApplyGammaPwlCsText[] = R"(// apply_gamma_pwl_cs
#include <metal_stdlib>
using namespace metal;

struct push_const_struct_vn {
  uint2 vn_apply_gamma_size;
  uint vn_apply_gamma_flags;
  uint vn_apply_gamma_padding;
};

// The output held to 10 bits and at half precision, as a 10-bit pass and a conversion after it
// leave it, whatever the destination's format.
static float4 VnGammaOutput(float3 result, uint flags) {
  float3 held = float3(half3(rint(saturate(result) * 1023.0) / 1023.0));
  return float4((flags & 1u) != 0u ? held.bgr : held, 1.0);
}

kernel void entry_vn(constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                     texture_buffer<uint> vn_apply_gamma_ramp [[texture(0)]],
                     texture2d<float> vn_apply_gamma_source [[texture(1)]],
                     texture2d<float, access::write> vn_apply_gamma_dest [[texture(2)]],
                     uint3 vn_thread_position [[thread_position_in_grid]]) {
  uint2 position = vn_thread_position.xy;
  if (position.x >= push_consts_vn.vn_apply_gamma_size.x ||
      position.y >= push_consts_vn.vn_apply_gamma_size.y) {
    return;
  }
  float3 source = vn_apply_gamma_source.read(position, 0u).rgb;
  uint3 input = uint3(saturate(source) * 1023.0 + 0.5);
  float3 result;
  for (uint channel = 0u; channel < 3u; ++channel) {
    uint value = input[channel];
    // Segment base and delta, in 1/64 of a 10-bit step.
    uint2 segment = vn_apply_gamma_ramp.read((value >> 3u) * 3u + channel).rg;
    result[channel] = saturate((float(segment.x) + float((value & 7u) * segment.y) / 8.0) / (64.0 * 1023.0));
  }
  vn_apply_gamma_dest.write(VnGammaOutput(result, push_consts_vn.vn_apply_gamma_flags), position);
}
)";

constexpr char kCopyTextureConvertText[] = R"(// copy_texture_convert
#include <metal_stdlib>
using namespace metal;

struct CopyConstants {
  uint width;
  uint height;
  uint slice;
  uint flags;
};

constant uint kCopyFlagSwapRB = 1u;
constant uint kCopyFlagDecodeSRGB = 2u;
constant uint kCopyFlagEncodeSRGB = 4u;
constant uint kCopyFlagOpaque = 8u;

static float SrgbToLinear(float value) {
  return value <= 0.04045 ? value / 12.92 : pow((value + 0.055) / 1.055, 2.4);
}

static float LinearToSrgb(float value) {
  value = saturate(value);
  return value <= 0.0031308 ? value * 12.92 : 1.055 * pow(value, 1.0 / 2.4) - 0.055;
}

static float4 ConvertTexel(float4 texel, uint flags) {
  if ((flags & kCopyFlagSwapRB) != 0u) {
    texel = texel.bgra;
  }
  if ((flags & kCopyFlagDecodeSRGB) != 0u) {
    texel.rgb = float3(SrgbToLinear(texel.r), SrgbToLinear(texel.g), SrgbToLinear(texel.b));
  }
  if ((flags & kCopyFlagEncodeSRGB) != 0u) {
    texel.rgb = float3(LinearToSrgb(texel.r), LinearToSrgb(texel.g), LinearToSrgb(texel.b));
  }
  if ((flags & kCopyFlagOpaque) != 0u) {
    texel.a = 1.0;
  }
  return texel;
}

kernel void vn_copy_texture_convert_2d(texture2d<float, access::read> source [[texture(0)]],
                                       texture2d<half, access::write> dest [[texture(1)]],
                                       constant CopyConstants& constants [[buffer(0)]],
                                       uint2 position [[thread_position_in_grid]]) {
  if (position.x >= constants.width || position.y >= constants.height) {
    return;
  }
  dest.write(half4(ConvertTexel(source.read(position), constants.flags)), position);
}

kernel void vn_copy_texture_convert_2d_array(texture2d_array<float, access::read> source [[texture(0)]],
                                             texture2d<half, access::write> dest [[texture(1)]],
                                             constant CopyConstants& constants [[buffer(0)]],
                                             uint2 position [[thread_position_in_grid]]) {
  if (position.x >= constants.width || position.y >= constants.height) {
    return;
  }
  dest.write(half4(ConvertTexel(source.read(position, constants.slice), constants.flags)), position);
}
)";

// The swap's pass: the slot through the ramp's slot levels (VN_GAMMA 1 table, 2 PWL) or as the
// source is (0), and the target painted from the same texels. Put together per variant from its
// head line, its gamma define and this body.
constexpr char kPresentGuestOutputCsHead[] = R"(#include <metal_stdlib>
using namespace metal;

#define VN_DITHER_ENTRY(n) (((float(n) + 0.5) / 256.0 - 0.5) / 255.0)
constant float vn_dither_8bpc_noise[256] = {
)";

constexpr char kPresentGuestOutputCsBody[] = R"(};

static float VnDitherOffset8bpc(uint2 pixel) {
  return vn_dither_8bpc_noise[(pixel.y & 15u) * 16u + (pixel.x & 15u)];
}

struct push_const_struct_vn {
  uint2 vn_present_size;
  uint vn_present_flags;
  uint vn_present_padding;
  int2 vn_present_output_offset;
  uint2 vn_present_output_size;
  uint2 vn_present_target_size;
  float2 vn_present_output_size_inv;
};

static float3 VnSlotValue(texture2d<float> source, constant float* levels, uint2 p, uint flags) {
  float3 texel = saturate(source.read(p, 0u).rgb);
  float3 held;
#if VN_GAMMA == 0
  float steps = (flags & 4u) != 0u ? 1023.0 : 255.0;
  held = floor(texel * steps + 0.5) / steps;
#else
  const uint count = VN_GAMMA == 2 ? 1024u : 256u;
  for (uint channel = 0u; channel < 3u; ++channel) {
    held[channel] = levels[channel * count + uint(texel[channel] * float(count - 1u) + 0.5)];
  }
#endif
  return (flags & 1u) != 0u ? held.bgr : held;
}

kernel void entry_vn(constant push_const_struct_vn& push_consts_vn [[buffer(0)]],
                     constant float* vn_present_levels [[buffer(1)]],
                     texture2d<float> vn_present_source [[texture(1)]],
                     texture2d<float, access::write> vn_present_slot [[texture(2)]],
                     texture2d<float, access::write> vn_present_target [[texture(3)]],
                     uint3 vn_thread_position [[thread_position_in_grid]]) {
  uint2 p = vn_thread_position.xy;
  uint flags = push_consts_vn.vn_present_flags;
  uint2 size = push_consts_vn.vn_present_size;
  if (p.x < size.x && p.y < size.y) {
    vn_present_slot.write(float4(VnSlotValue(vn_present_source, vn_present_levels, p, flags), 1.0), p);
  }
  if (p.x >= push_consts_vn.vn_present_target_size.x || p.y >= push_consts_vn.vn_present_target_size.y) return;
  int2 offset = push_consts_vn.vn_present_output_offset;
  uint2 inside = uint2(int2(p) - offset);
  if (int(p.x) < offset.x || int(p.y) < offset.y || inside.x >= push_consts_vn.vn_present_output_size.x ||
      inside.y >= push_consts_vn.vn_present_output_size.y) {
    vn_present_target.write(float4(0.0, 0.0, 0.0, 1.0), p);
    return;
  }
  float2 texel = (float2(inside) + 0.5) * push_consts_vn.vn_present_output_size_inv * float2(size) - 0.5;
  float2 lower = floor(texel);
  float2 f = texel - lower;
  int2 last = int2(size) - 1;
  int2 t0 = clamp(int2(lower), int2(0), last), t1 = clamp(int2(lower) + 1, int2(0), last);
  float3 a = VnSlotValue(vn_present_source, vn_present_levels, uint2(t0.x, t0.y), flags);
  float3 b = VnSlotValue(vn_present_source, vn_present_levels, uint2(t1.x, t0.y), flags);
  float3 c = VnSlotValue(vn_present_source, vn_present_levels, uint2(t0.x, t1.y), flags);
  float3 d = VnSlotValue(vn_present_source, vn_present_levels, uint2(t1.x, t1.y), flags);
  float3 top = a + (b - a) * f.x, bottom = c + (d - c) * f.x;
  float3 color = top + (bottom - top) * f.y;
  if ((flags & 2u) != 0u) color = saturate(color + VnDitherOffset8bpc(inside));
  vn_present_target.write(float4(color, 1.0), p);
}
)";

template <size_t N>
constexpr EmbeddedShader Embedded(const char* name, const char (&text)[N]) {
  return EmbeddedShader{name, text, N};
}

// The text's first line, by which a host implementation finds the text it implements.
std::string MarkerOf(const char* name) { return std::string("// ") + name + "\n"; }

constexpr std::array<uint8_t, 256> kDitherNoise8bpc = {
    62,  185, 238, 26,  211, 88,  197, 37,  216, 161, 207, 23,  166, 109, 200, 35,   //
    222, 92,  136, 49,  156, 59,  168, 96,  250, 56,  121, 93,  221, 1,   82,  130,  //
    174, 42,  199, 108, 242, 18,  224, 125, 179, 8,   147, 192, 51,  139, 235, 24,   //
    150, 249, 12,  71,  186, 138, 67,  28,  85,  212, 75,  32,  245, 72,  183, 98,   //
    58,  118, 143, 220, 89,  115, 232, 194, 154, 114, 231, 170, 123, 155, 20,  217,  //
    188, 84,  205, 33,  165, 4,   177, 43,  253, 19,  60,  95,  6,   206, 106, 38,   //
    234, 7,   175, 68,  246, 53,  103, 134, 79,  204, 132, 225, 191, 65,  254, 162,  //
    131, 46,  110, 228, 127, 148, 215, 13,  160, 50,  178, 40,  145, 31,  119, 77,   //
    213, 153, 190, 97,  27,  195, 83,  237, 193, 100, 244, 112, 87,  236, 182, 15,   //
    57,  243, 76,  11,  172, 63,  41,  116, 29,  149, 0,   171, 22,  203, 157, 99,   //
    140, 30,  202, 133, 251, 219, 164, 135, 210, 90,  64,  214, 142, 78,  39,  223,  //
    184, 104, 163, 54,  111, 91,  9,   240, 52,  176, 230, 120, 48,  247, 129, 2,    //
    241, 81,  229, 16,  208, 141, 196, 80,  21,  107, 159, 10,  189, 105, 173, 61,   //
    25,  126, 44,  180, 69,  34,  167, 122, 187, 255, 36,  86,  226, 74,  209, 144,  //
    227, 201, 151, 102, 252, 218, 55,  233, 70,  137, 198, 124, 146, 17,  45,  94,   //
    117, 5,   73,  169, 128, 3,   113, 152, 14,  101, 47,  239, 66,  181, 248, 158,  //
};

constexpr uint32_t kDitherTileSize = 16;
constexpr float kByteSteps = 255.0f;
constexpr float k10BitSteps = 1023.0f;
// PWL bases and deltas count in 1/64 of a 10-bit step.
constexpr float kPwlUnitsPerOne = 64.0f * k10BitSteps;
constexpr uint32_t kPwlStepsPerSegment = 8;
constexpr uint32_t kPwlSegmentShift = 3;
constexpr uint32_t kPwlChannels = 3;

float Saturate(float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; }  // NaN gives 0

// Taken as unsigned, as the shader does: a pixel left of or above the rectangle samples far out.
uint32_t OutputPixel(uint32_t window, int32_t output_offset) { return window - uint32_t(output_offset); }

float OutputCoordinate(uint32_t pixel, float size_inv) { return (float(pixel) + 0.5f) * size_inv; }

// The largest ramp index either kernel forms, plus one: 255 for the table, 127 * 3 + 2 for PWL.
constexpr uint32_t kRampEntries = 384;
using RampEntries = std::array<Float4, kRampEntries>;

// Inline forms of GammaTableIndex and GammaPwlInput for the per-texel loops.
uint32_t TableIndex(float value) { return uint32_t(Saturate(value) * kByteSteps + 0.5f); }
uint32_t PwlInput(float value) { return uint32_t(Saturate(value) * k10BitSteps + 0.5f); }

template <class Entry>
Float4 GammaTableOf(const Entry& entry, const Float4& source) {
  // Red sits in bits 20-29 of each entry, the view's blue.
  return {entry(TableIndex(source[0]))[2], entry(TableIndex(source[1]))[1], entry(TableIndex(source[2]))[0], 1.0f};
}

template <class Entry>
Float4 GammaPwlOf(const Entry& entry, const Float4& source) {
  Float4 result{0.0f, 0.0f, 0.0f, 1.0f};
  for (uint32_t channel = 0; channel < kPwlChannels; ++channel) {
    const uint32_t value = PwlInput(source[channel]);
    const Float4 segment = entry((value >> kPwlSegmentShift) * kPwlChannels + channel);
    const uint32_t base = uint32_t(segment[0]), delta = uint32_t(segment[1]);
    const uint32_t interpolated = (value & (kPwlStepsPerSegment - 1)) * delta;
    result[channel] = Saturate((float(base) + float(interpolated) / 8.0f) / kPwlUnitsPerOne);
  }
  return result;
}

Float4 GammaTableFromEntries(const RampEntries& entries, const Float4& source) {
  return GammaTableOf([&](uint32_t i) { return entries[i]; }, source);
}

Float4 GammaPwlFromEntries(const RampEntries& entries, const Float4& source) {
  return GammaPwlOf([&](uint32_t i) { return entries[i]; }, source);
}

// --- Host implementations

// Runs f(x, y) for every thread of the dispatch inside the kernel's region.
template <class PerTexel>
void ForEachThread(const ComputeInvocation& run, uint32_t width, uint32_t height, PerTexel per_texel) {
  const uint32_t columns = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.width, width));
  const uint32_t rows = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.height, height));
  for (uint32_t y = 0; y < rows; ++y) {
    for (uint32_t x = 0; x < columns; ++x) per_texel(x, y);
  }
}

const MTL::Device* DeviceOf(const ComputeInvocation& run) { return run.pipeline ? run.pipeline->device() : nullptr; }
const MTL::Device* DeviceOf(const DrawInvocation& draw) { return draw.pipeline ? draw.pipeline->device() : nullptr; }

// A 32-bit format whose red, green and blue each read from, and write to, bits of their own alone.
struct PackedChannels {
  std::array<uint32_t, 3> shift;
  uint32_t bits;
};
std::optional<PackedChannels> PackedChannelsOf(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatRGBA8Unorm:
    case MTL::PixelFormatRGBA8Unorm_sRGB: return PackedChannels{{0, 8, 16}, 8};
    case MTL::PixelFormatBGRA8Unorm:
    case MTL::PixelFormatBGRA8Unorm_sRGB: return PackedChannels{{16, 8, 0}, 8};
    case MTL::PixelFormatRGB10A2Unorm: return PackedChannels{{0, 10, 20}, 10};
    default: return std::nullopt;
  }
}

// The gamma kernels read red, green and blue only, so a view's alpha swizzle does not matter; for
// each of them, the colour channel of the texture that the view reads (the presenter's red-blue swap
// view exchanges two). Views that read alpha or a constant into a colour have none.
std::optional<std::array<uint32_t, 3>> ColourChannelsOf(const MTL::TextureSwizzleChannels& s) {
  std::array<uint32_t, 3> channels{};
  const MTL::TextureSwizzle read[] = {s.red, s.green, s.blue};
  for (uint32_t c = 0; c < 3; ++c) {
    switch (read[c]) {
      case MTL::TextureSwizzleRed: channels[c] = 0; break;
      case MTL::TextureSwizzleGreen: channels[c] = 1; break;
      case MTL::TextureSwizzleBlue: channels[c] = 2; break;
      default: return std::nullopt;
    }
  }
  return channels;
}

// One texel of `format` over `word`, for working out what a format makes of single fields.
TexelImage WordImage(MTL::PixelFormat format, uint32_t& word) {
  TexelImage image;
  image.data = reinterpret_cast<std::byte*>(&word);
  image.bytes_per_row = image.bytes_per_image = sizeof(word);
  image.width = image.height = image.depth = 1;
  image.bytes_per_sample = sizeof(word);
  image.format = format;
  return image;
}

// A row of texels of `format`, one over each word.
TexelImage WordRowImage(MTL::PixelFormat format, std::span<uint32_t> words) {
  TexelImage image = WordImage(format, words[0]);
  image.width = uint32_t(words.size());
  image.bytes_per_row = image.bytes_per_image = words.size_bytes();
  return image;
}

// Between packed formats, where each output channel depends on its input channel alone, a texel is
// three table look-ups: for each channel, the destination bits that each source field value ends
// as, worked out through ReadTexel and WriteTexel themselves (alpha written as 1).
class PackedChannelMap {
 public:
  // apply(input) for an input with one colour channel set, as read from the source; nullopt where
  // the formats or the view do not allow the tables, or dest is multisampled.
  template <class Apply>
  static std::optional<PackedChannelMap> Make(const TexelImage& source, const TexelImage& dest, Apply apply) {
    const std::optional<PackedChannels> in = PackedChannelsOf(source.format);
    const std::optional<PackedChannels> out = PackedChannelsOf(dest.format);
    const std::optional<std::array<uint32_t, 3>> read = ColourChannelsOf(source.swizzle);
    if (!in || !out || !read || !source.data || !dest.data || dest.samples != 1) return std::nullopt;
    PackedChannelMap map;
    uint32_t word = 0;
    const uint32_t out_field = (1u << out->bits) - 1;
    WriteTexel(WordImage(dest.format, word), 0, 0, Float4{0.0f, 0.0f, 0.0f, 1.0f});
    map.alpha_ = word;
    for (uint32_t c = 0; c < 3; ++c) map.alpha_ &= ~(out_field << out->shift[c]);
    const uint32_t in_values = 1u << in->bits;
    map.field_ = in_values - 1;
    map.target_steps_ = out_field;
    // Where each colour the kernel reads sits in a source texel.
    for (uint32_t c = 0; c < 3; ++c) map.shift_[c] = in->shift[(*read)[c]];
    // Each channel's field values as a row of source texels, read and written a row at once.
    std::vector<uint32_t> words(in_values);
    std::vector<Float4> texels(in_values);
    const TexelImage in_row = WordRowImage(source.format, words);
    const TexelImage out_row = WordRowImage(dest.format, words);
    for (uint32_t c = 0; c < 3; ++c) {
      map.tables_[c].resize(in_values);
      map.inputs_[c].resize(in_values);
      for (uint32_t value = 0; value < in_values; ++value) words[value] = value << map.shift_[c];
      ReadTexelRow(in_row, 0, 0, texels);
      for (uint32_t value = 0; value < in_values; ++value) {
        Float4 input{0.0f, 0.0f, 0.0f, 0.0f};
        input[c] = texels[value][(*read)[c]];
        map.inputs_[c][value] = input[c];
        Float4 output{0.0f, 0.0f, 0.0f, 1.0f};
        output[c] = apply(input)[c];
        texels[value] = output;
      }
      WriteTexelRow(out_row, 0, 0, texels);
      for (uint32_t value = 0; value < in_values; ++value) {
        map.tables_[c][value] = words[value] & (out_field << out->shift[c]);
      }
    }
    // Whether each table is a rounded scaling of the field, (value * scale + half) >> 16, placed at
    // the destination's field: then texels need no look-ups. Checked for every value.
    map.scaled_ = true;
    for (uint32_t c = 0; c < 3 && map.scaled_; ++c) {
      map.out_shift_[c] = out->shift[c];
      map.scale_[c] = uint32_t(std::lround(double(out_field) * double(1u << kScaleBits) / double(map.field_)));
      for (uint32_t value = 0; value < in_values && map.scaled_; ++value) {
        map.scaled_ = ScaledField(value, map.scale_[c]) << out->shift[c] == map.tables_[c][value];
      }
    }
    return map;
  }

  uint32_t target_steps() const { return target_steps_; }

  // The tables and fields, for a loop to hold as a local: texels stored through bytes may alias the
  // map's members, which would be loaded again for every texel.
  struct Lookup {
    std::array<const uint32_t*, 3> table;
    std::array<uint32_t, 3> shift;
    uint32_t field, alpha;

    // The colour field that channel c reads in a source texel.
    uint32_t Field(uint32_t texel, uint32_t c) const { return (texel >> shift[c]) & field; }
    uint32_t Map(uint32_t texel) const {
      return alpha | table[0][Field(texel, 0)] | table[1][Field(texel, 1)] | table[2][Field(texel, 2)];
    }
  };
  Lookup lookup() const { return {{tables_[0].data(), tables_[1].data(), tables_[2].data()}, shift_, field_, alpha_}; }

  // Texels [0, count) of a source row into a destination row, each step bytes after the last.
  void MapRow(const std::byte* from, size_t from_step, std::byte* to, size_t to_step, uint32_t count) const {
    const Lookup map = lookup();
    uint32_t x = 0;
    if (scaled_ && from_step == sizeof(uint32_t) && to_step == sizeof(uint32_t)) {
      x = ScaleRow(from, to, count);
      from += size_t(x) * sizeof(uint32_t);
      to += size_t(x) * sizeof(uint32_t);
    }
    for (; x < count; ++x, from += from_step, to += to_step) {
      uint32_t texel;
      std::memcpy(&texel, from, sizeof(texel));
      const uint32_t result = map.Map(texel);
      std::memcpy(to, &result, sizeof(result));
    }
  }

  // Which texels MapMarkedRow marks, per channel: those whose field's Closeness is at most a
  // distance, kept as an offset and a limit that a lane's remainder is tested against at once.
  struct Marking {
    std::array<uint32_t, 3> offset;
    std::array<int32_t, 3> limit;
  };
  // How near a rounding boundary a scaled map rounds a field value: the distance of the bits the
  // scaling drops from where the rounding turns, in 2^-16 of a target step. Only for a scaled map.
  uint32_t Closeness(uint32_t c, uint32_t value) const {
    const uint32_t dropped = ScaledRemainder(value, scale_[c]);
    return std::min(dropped, kScaleOne - dropped);
  }
  // The marking of the values whose Closeness in channel c is at most within[c] (none for -1).
  static Marking MarkingWithin(const std::array<int32_t, 3>& within) {
    Marking marking{};
    for (uint32_t c = 0; c < 3; ++c) {
      // A remainder r is within w of 0 (mod 2^16) when (r + w) mod 2^16 is at most 2w.
      const int32_t w = std::min<int32_t>(within[c], kScaleOne / 2);
      marking.offset[c] = uint32_t(std::max(w, 0));
      marking.limit[c] = w < 0 ? -1 : std::min<int32_t>(2 * w, kScaleOne - 1);
    }
    return marking;
  }
  bool scaled() const { return scaled_; }

  // MapRow of 4-byte texels where the map is a scaling, which also sets bit k of marks (zeroed
  // here, (count + 63) / 64 words) for each texel k that some channel's marking holds. False,
  // having done nothing, where it cannot.
  bool MapMarkedRow(const std::byte* from, size_t from_step, std::byte* to, size_t to_step, uint32_t count,
                    const Marking& marking, std::vector<uint64_t>& marks) const {
    if (!scaled_ || from_step != sizeof(uint32_t) || to_step != sizeof(uint32_t)) return false;
    marks.assign((size_t(count) + 63) / 64, 0);
    const uint32_t wide = WideGroups<true>(from, to, count, &marking, marks.data());
    const size_t at = size_t(wide) * sizeof(uint32_t);
    const uint32_t done = wide + ScaleGroups<Words4, true>(from + at, to + at, count - wide, &marking,
                                                           marks.data(), wide);
    const size_t rest = size_t(done) * sizeof(uint32_t);
    ScaleGroups<Words1, true>(from + rest, to + rest, count - done, &marking, marks.data(), done);
    return true;
  }

  // For each channel and source field value, how far the value read lies from the nearest
  // rounding boundary of a linear target, in the target's steps: a sample within that distance of
  // the value is written as the value itself. Only for a map that writes what it reads.
  std::array<std::vector<float>, 3> RoundingMargins() const {
    std::array<std::vector<float>, 3> margins;
    for (uint32_t c = 0; c < 3; ++c) {
      margins[c].resize(inputs_[c].size());
      for (size_t k = 0; k < inputs_[c].size(); ++k) {
        const double steps = double(inputs_[c][k]) * target_steps_;
        margins[c][k] = float(std::fabs(steps - std::floor(steps) - 0.5));
      }
    }
    return margins;
  }

 private:
  // A field of at most 10 bits times a scale of at most 2^18 stays within 32 bits.
  static constexpr uint32_t kScaleBits = 16;
  static constexpr int32_t kScaleOne = 1 << kScaleBits;
  static uint32_t ScaledField(uint32_t value, uint32_t scale) {
    return (value * scale + (1u << (kScaleBits - 1))) >> kScaleBits;
  }
  static uint32_t ScaledRemainder(uint32_t value, uint32_t scale) {
    return (value * scale + (1u << (kScaleBits - 1))) & (kScaleOne - 1);
  }

  // Where each table is a scaling, whole groups of adjacent texels by multiplies, shifts and masks,
  // a group at once: the texels the look-ups would give. Wide groups first, then of four; a row of
  // the tests' odd widths takes both. The count done.
  uint32_t ScaleRow(const std::byte* from, std::byte* to, uint32_t count) const {
    const uint32_t done = WideGroups<false>(from, to, count, nullptr, nullptr);
    const size_t at = size_t(done) * sizeof(uint32_t);
    return done + ScaleGroups<Words4, false>(from + at, to + at, count - done, nullptr, nullptr, 0);
  }

  using Words1 = uint32_t __attribute__((vector_size(4)));
  using Words4 = uint32_t __attribute__((vector_size(16)));
  using Words8 = uint32_t __attribute__((vector_size(32)));
  using Words16 = uint32_t __attribute__((vector_size(64)));
  using Lanes1 = int32_t __attribute__((vector_size(4)));
  using Lanes4 = int32_t __attribute__((vector_size(16)));
  using Lanes8 = int32_t __attribute__((vector_size(32)));
  using Lanes16 = int32_t __attribute__((vector_size(64)));

  // A bit for each lane whose sign is set, lane 0 the lowest.
  static uint32_t SignBits(Words1 lane) { return lane[0] >> 31; }
  static uint32_t SignBits(Words4 lanes) { return uint32_t(_mm_movemask_ps(__m128(lanes))); }
  // By reference: a 32-byte vector passed by value from the generic groups would change the ABI.
  [[gnu::target("avx2")]] static uint32_t SignBits(const Words8& lanes) {
    return uint32_t(_mm256_movemask_ps(__m256(lanes)));
  }
  [[gnu::target("avx512f")]] static uint32_t SignBits(const Words16& lanes) {
    return uint32_t(_mm512_cmplt_epi32_mask(__m512i(lanes), _mm512_setzero_si512()));
  }

  // With kMark, the marks of texel k set at bit first_mark + k: a group of four, eight or sixteen
  // from a multiple of its size on, so that its bits never straddle two words.
  template <class Words, bool kMark>
  [[gnu::always_inline]] uint32_t ScaleGroups(const std::byte* from, std::byte* to, uint32_t count,
                                              const Marking* marking, uint64_t* marks, uint32_t first_mark) const {
    using Lanes = std::conditional_t<
        sizeof(Words) == sizeof(Words1), Lanes1,
        std::conditional_t<sizeof(Words) == sizeof(Words4), Lanes4,
                           std::conditional_t<sizeof(Words) == sizeof(Words8), Lanes8, Lanes16>>>;
    constexpr uint32_t kTexels = sizeof(Words) / sizeof(uint32_t);
    const uint32_t groups = count / kTexels;
    const std::array<uint32_t, 3> in = shift_, out = out_shift_, scale = scale_;
    const uint32_t field = field_, alpha = alpha_, half = 1u << (kScaleBits - 1), dropped = kScaleOne - 1;
    const Marking near = kMark ? *marking : Marking{};
    for (uint32_t g = 0; g < groups; ++g) {
      Words t;
      std::memcpy(&t, from + size_t(g) * sizeof(Words), sizeof(Words));
      Words r = Words{} | alpha;
      Lanes marked{};
#pragma GCC unroll 3
      for (uint32_t c = 0; c < 3; ++c) {
        const Words scaled = ((t >> in[c]) & field) * scale[c] + half;
        r |= (scaled >> kScaleBits) << out[c];
        // Marked where the remainder is at most the limit: the difference's sign clear, by
        // arithmetic alone, which every width has (a 16-lane comparison's vector needs AVX-512DQ).
        if constexpr (kMark) marked |= ~(near.limit[c] - Lanes((scaled + near.offset[c]) & dropped));
      }
      std::memcpy(to + size_t(g) * sizeof(Words), &r, sizeof(Words));
      if constexpr (kMark) {
        const uint32_t bit = first_mark + g * kTexels;
        marks[bit / 64] |= uint64_t{SignBits(Words(marked))} << (bit % 64);
      }
    }
    return groups * kTexels;
  }

  // Groups of sixteen where the CPU has AVX-512 (twice the eights' texels a cycle on cores with
  // full-width units), else of eight where it has AVX2 (SSE2, the build's baseline, multiplies
  // 32-bit lanes in halves), from texel 0 on; the count done.
  template <bool kMark>
  uint32_t WideGroups(const std::byte* from, std::byte* to, uint32_t count, const Marking* marking,
                      uint64_t* marks) const {
    static const uint32_t kLanes = __builtin_cpu_supports("avx512f") ? 16 : __builtin_cpu_supports("avx2") ? 8 : 0;
    if (kLanes == 16 && count >= 16) return Sixteens<kMark>(from, to, count, marking, marks);
    if (kLanes == 8 && count >= 8) return Eights<kMark>(from, to, count, marking, marks);
    return 0;
  }
  template <bool kMark>
  [[gnu::target("avx2")]] uint32_t Eights(const std::byte* from, std::byte* to, uint32_t count,
                                          const Marking* marking, uint64_t* marks) const {
    return ScaleGroups<Words8, kMark>(from, to, count, marking, marks, 0);
  }
  template <bool kMark>
  [[gnu::target("avx512f")]] uint32_t Sixteens(const std::byte* from, std::byte* to, uint32_t count,
                                               const Marking* marking, uint64_t* marks) const {
    return ScaleGroups<Words16, kMark>(from, to, count, marking, marks, 0);
  }

  std::array<std::vector<uint32_t>, 3> tables_;
  std::array<std::vector<float>, 3> inputs_;  // the value each field reads as
  std::array<uint32_t, 3> shift_{};
  bool scaled_ = false;
  std::array<uint32_t, 3> out_shift_{};
  std::array<uint32_t, 3> scale_{};
  uint32_t field_ = 0;
  uint32_t alpha_ = 0;
  uint32_t target_steps_ = 0;
};

bool IsSrgb8(MTL::PixelFormat format) {
  return format == MTL::PixelFormatRGBA8Unorm_sRGB || format == MTL::PixelFormatBGRA8Unorm_sRGB;
}

// Along one axis of a linear sample with clamped addressing: the tap that weighs more, and the
// weight of the other.
struct HeavyTap {
  int32_t index;
  float weight;  // up to 0.5; 1 for a coordinate that is not a number or lies far out
};

// The taps either side of c * size - 0.5, as the sampler finds them.
HeavyTap HeavyTapOf(float coordinate, uint32_t size) {
  constexpr float kFarOut = 1.0e9f;
  const float texel = coordinate * float(size) - 0.5f;
  if (!(std::fabs(texel) < kFarOut)) return {0, 1.0f};
  const float lower = std::floor(texel);
  const float fraction = texel - lower;
  const int64_t index = int64_t(lower) + (fraction < 0.5f ? 0 : 1);
  return {int32_t(std::clamp<int64_t>(index, 0, int64_t(size) - 1)), std::min(fraction, 1.0f - fraction)};
}

// Pixels whose linear sample is nearly one texel (a paint at the source's size, but for the rounding
// of its coordinates) and is written as that texel is. Between packed linear formats with clamped
// addressing each channel of the sample lies within the other taps' weight of the heavy tap's value
// (values span 0 to 1), plus the arithmetic's error: far enough from a rounding boundary, it rounds
// as the value does.
class NearTexels {
 public:
  // u and v: the coordinates of the paint's columns and rows; whole: each column's whole texel
  // (GridSampler::WholeColumn).
  static std::optional<NearTexels> Make(const PackedChannelMap& map, const TexelImage& source,
                                        const TexelImage& target, const MTL::SamplerDescriptor& sampler,
                                        std::span<const float> u, std::span<const float> v,
                                        std::span<const int32_t> whole) {
    if (IsSrgb8(source.format) || IsSrgb8(target.format) || sampler.magFilter() != MTL::SamplerMinMagFilterLinear ||
        sampler.sAddressMode() != MTL::SamplerAddressModeClampToEdge ||
        sampler.tAddressMode() != MTL::SamplerAddressModeClampToEdge || source.width == 0 || source.height == 0) {
      return std::nullopt;
    }
    // The flag sits in the alpha field, which the paint writes whole and no channel's entry touches.
    const uint32_t alpha = map.lookup().alpha;
    if (alpha == 0) return std::nullopt;
    NearTexels near(map, alpha & (~alpha + 1));
    const float column_weight = near.TapsOf(u, source.width, near.columns_);
    const float row_weight = near.TapsOf(v, source.height, near.rows_);
    // Values within the largest reach of a boundary are tested pixel by pixel.
    const float bound = near.Reach(column_weight + row_weight);
    const std::array<std::vector<float>, 3> margins = map.RoundingMargins();
    const PackedChannelMap::Lookup lookup = map.lookup();
    for (uint32_t c = 0; c < 3; ++c) {
      near.entries_[c].resize(margins[c].size());
      for (size_t k = 0; k < margins[c].size(); ++k) {
        near.entries_[c][k] = lookup.table[c][k] | (margins[c][k] > bound ? 0 : near.fragile_);
      }
    }
    near.margins_ = margins;
    near.apart_.resize((near.columns_.size() + 63) / 64);
    for (uint32_t i = 0; i < near.columns_.size() && i < whole.size(); ++i) {
      if (whole[i] != near.columns_[i].index) near.apart_[i / 64] |= uint64_t{1} << (i % 64);
    }
    if (map.scaled()) {
      // The marking holds every value that may round apart, and the few as near a boundary.
      std::array<int32_t, 3> within{-1, -1, -1};
      for (uint32_t c = 0; c < 3; ++c) {
        for (uint32_t k = 0; k < near.entries_[c].size(); ++k) {
          if (near.entries_[c][k] & near.fragile_) within[c] = std::max(within[c], int32_t(map.Closeness(c, k)));
        }
      }
      near.marking_ = PackedChannelMap::MarkingWithin(within);
    }
    return near;
  }

  // Where every column's heavy tap is near and the taps follow one another, the first column's
  // texel; else -1.
  int32_t ConsecutiveFrom() const {
    for (size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].index < 0 || columns_[i].index != columns_[0].index + int32_t(i)) return -1;
    }
    return columns_.empty() ? -1 : columns_[0].index;
  }

  // Columns [first, end) of a row whose heavy taps follow one another (ConsecutiveFrom) in the
  // source row at `from`, written from `to` on as their heavy texels' bytes: the columns whose
  // sample may round otherwise added to `rest`. marks: a row thread's buffer.
  void MapConsecutiveRow(const std::byte* from, size_t from_step, const HeavyTap& row, uint32_t first, uint32_t end,
                         std::byte* to, size_t to_step, std::vector<uint64_t>& marks,
                         std::vector<uint32_t>& rest) const {
    const std::byte* texels = from + size_t(columns_[first].index) * from_step;
    const bool marked =
        marking_ && map_->MapMarkedRow(texels, from_step, to, to_step, end - first, *marking_, marks);
    if (!marked) map_->MapRow(texels, from_step, to, to_step, end - first);
    CheckRow(from, from_step, row, first, end, marked ? marks.data() : nullptr, rest);
  }

  // The heavy tap of the paint's row; none where it is not near a texel.
  std::optional<HeavyTap> Row(uint32_t row) const {
    return rows_[row].index >= 0 ? std::optional(rows_[row]) : std::nullopt;
  }

  // Columns [first, end) of a row whose heavy tap lies in the source row at `from`: the pixels whose
  // heavy texel gives their bytes written from `to` on, the others' columns added to `rest`.
  void MapRow(const std::byte* from, size_t from_step, const HeavyTap& row, uint32_t first, uint32_t end,
              std::byte* to, size_t to_step, std::vector<uint32_t>& rest) const {
    const PackedChannelMap::Lookup map = map_->lookup();
    const std::array<const uint32_t*, 3> entry{entries_[0].data(), entries_[1].data(), entries_[2].data()};
    const uint32_t fragile = fragile_;
    const std::array<const float*, 3> margin{margins_[0].data(), margins_[1].data(), margins_[2].data()};
    const HeavyTap* columns = columns_.data();
    for (uint32_t i = first; i < end; ++i, to += to_step) {
      const HeavyTap column = columns[i];
      if (column.index < 0) {
        rest.push_back(i);
        continue;
      }
      uint32_t texel;
      std::memcpy(&texel, from + size_t(column.index) * from_step, sizeof(texel));
      const uint32_t f0 = map.Field(texel, 0), f1 = map.Field(texel, 1), f2 = map.Field(texel, 2);
      const uint32_t mapped = entry[0][f0] | entry[1][f1] | entry[2][f2];
      if ((mapped & fragile) && !(std::min({margin[0][f0], margin[1][f1], margin[2][f2]}) >
                                   Reach(column.weight + row.weight))) {
        rest.push_back(i);
        continue;
      }
      const uint32_t bytes = map.alpha | mapped;
      std::memcpy(to, &bytes, sizeof(bytes));
    }
  }

 private:
  // A tap whose other weighs more is not near a texel (a scaled paint's, mostly).
  static constexpr float kLargestWeight = 1.0f / 1024.0f;

  NearTexels(const PackedChannelMap& map, uint32_t fragile)
      : map_(&map), steps_(float(map.target_steps())), fragile_(fragile) {}

  // Columns [first, end) as MapConsecutiveRow takes them, their texels mapped already: a row whose
  // heavy tap weighs nothing takes the texels of its columns whose whole texel is their heavy
  // tap's as they are, and where marks are given (bit k for column first + k) only the marked
  // columns may round apart.
  void CheckRow(const std::byte* from, size_t from_step, const HeavyTap& row, uint32_t first, uint32_t end,
                const uint64_t* marks, std::vector<uint32_t>& rest) const {
    const PackedChannelMap::Lookup map = map_->lookup();
    const std::array<const uint32_t*, 3> entry{entries_[0].data(), entries_[1].data(), entries_[2].data()};
    const uint32_t fragile = fragile_;
    const std::array<const float*, 3> margin{margins_[0].data(), margins_[1].data(), margins_[2].data()};
    const HeavyTap* columns = columns_.data();
    auto check = [&](uint32_t i) {
      const HeavyTap column = columns[i];
      uint32_t texel;
      std::memcpy(&texel, from + size_t(column.index) * from_step, sizeof(texel));
      const uint32_t f0 = map.Field(texel, 0), f1 = map.Field(texel, 1), f2 = map.Field(texel, 2);
      if (((entry[0][f0] | entry[1][f1] | entry[2][f2]) & fragile) &&
          !(std::min({margin[0][f0], margin[1][f1], margin[2][f2]}) > Reach(column.weight + row.weight))) {
        rest.push_back(i);
      }
    };
    const uint32_t count = end - first;
    for (uint32_t word = 0; word < (count + 63) / 64; ++word) {
      const uint32_t at = first + word * 64;
      uint64_t bits = marks ? marks[word] : ~uint64_t{0};
      if (bits == 0) continue;
      if (row.weight == 0.0f) bits &= ApartFrom(at);
      if (count - word * 64 < 64) bits &= (uint64_t{1} << (count - word * 64)) - 1;
      for (; bits != 0; bits &= bits - 1) check(at + uint32_t(std::countr_zero(bits)));
    }
  }

  // The apart_ bits of the 64 columns from `at` on, those past the last column 0.
  uint64_t ApartFrom(uint32_t at) const {
    const size_t word = at / 64, shift = at % 64;
    const uint64_t low = word < apart_.size() ? apart_[word] >> shift : 0;
    const uint64_t high = shift != 0 && word + 1 < apart_.size() ? apart_[word + 1] << (64 - shift) : 0;
    return low | high;
  }

  // How far the sample may lie from the heavy tap's value, in target steps. The slack covers a few
  // roundings of values up to 1 and the encoder's scaling, which stay far below it.
  float Reach(float weight) const { return steps_ * weight + kArithmeticSlack; }
  static constexpr float kArithmeticSlack = 1.0e-3f;

  // The heavy taps of the coordinates (index -1 where not near), and the largest weight of those near.
  static float TapsOf(std::span<const float> coordinates, uint32_t size, std::vector<HeavyTap>& taps) {
    float largest = 0.0f;
    taps.reserve(coordinates.size());
    for (float coordinate : coordinates) {
      HeavyTap tap = HeavyTapOf(coordinate, size);
      if (tap.weight > kLargestWeight) tap.index = -1;
      if (tap.index >= 0) largest = std::max(largest, tap.weight);
      taps.push_back(tap);
    }
    return largest;
  }

  const PackedChannelMap* map_;
  float steps_;
  uint32_t fragile_;  // set in a channel's entry whose value lies within reach of a boundary
  std::vector<HeavyTap> columns_, rows_;
  std::array<std::vector<uint32_t>, 3> entries_;  // the map's bits, and fragile_
  std::array<std::vector<float>, 3> margins_;
  std::vector<uint64_t> apart_;  // a bit for each column whose whole texel is not its heavy tap's
  std::optional<PackedChannelMap::Marking> marking_;  // of a scaled map: a superset of the fragile values
};

// What the per-texel function of a PackedChannelMap computes: maps of the same function between the
// same formats through the same view are the same map. A ramp's entries count by their bits.
struct MapFunction {
  enum class Kind : uint32_t { kIdentity, kConversion, kGammaTable, kGammaPwl };
  Kind kind;
  uint32_t flags = 0;
  std::vector<uint32_t> parameters = {};
  bool operator==(const MapFunction&) const = default;
};

// The values made last for their keys, the latest first, shared between the device's threads.
template <class Key, class Value, size_t kKept>
class KeptLatest {
 public:
  std::optional<std::shared_ptr<const Value>> Find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (const Kept& kept : kept_) {
      if (kept.key == key) return kept.value;
    }
    return std::nullopt;
  }
  void Keep(const Key& key, std::shared_ptr<const Value> value) {
    std::lock_guard lock(mutex_);
    kept_.push_front(Kept{key, std::move(value)});
    if (kept_.size() > kKept) kept_.pop_back();
  }

 private:
  struct Kept {
    Key key;
    std::shared_ptr<const Value> value;
  };
  std::mutex mutex_;
  std::deque<Kept> kept_;
};

std::array<MTL::TextureSwizzle, 4> SwizzleOf(const MTL::TextureSwizzleChannels& s) {
  return {s.red, s.green, s.blue, s.alpha};
}

// The maps made last, so that the passes of frame after frame, with the same formats and ramp, do
// not work theirs out again.
class KeptMaps {
 public:
  // The map of PackedChannelMap::Make(source, dest, apply), made where none is kept; null where
  // Make makes none.
  template <class Apply>
  static std::shared_ptr<const PackedChannelMap> Of(const TexelImage& source, const TexelImage& dest,
                                                    const MapFunction& function, Apply apply) {
    if (!source.data || !dest.data || dest.samples != 1) return nullptr;
    const Key key{source.format, dest.format, SwizzleOf(source.swizzle), function};
    if (std::optional<std::shared_ptr<const PackedChannelMap>> kept = Get().Find(key)) return *kept;
    std::optional<PackedChannelMap> made = PackedChannelMap::Make(source, dest, apply);
    std::shared_ptr<const PackedChannelMap> map =
        made ? std::make_shared<const PackedChannelMap>(std::move(*made)) : nullptr;
    Get().Keep(key, map);
    return map;
  }

 private:
  struct Key {
    MTL::PixelFormat source, dest;
    std::array<MTL::TextureSwizzle, 4> swizzle;
    MapFunction function;
    bool operator==(const Key&) const = default;
  };
  // The presenter's passes use two or three at a time.
  static KeptLatest<Key, PackedChannelMap, 8>& Get() {
    static KeptLatest<Key, PackedChannelMap, 8> maps;
    return maps;
  }
};

// A kernel whose every colour channel depends on that channel alone, through a PackedChannelMap, for
// regions that lie inside both images, whose every texel the per-texel kernel reads and writes
// (alpha as 1). False where the map cannot serve.
template <class Apply>
bool MapPacked(const MTL::Device* device, const TexelImage& source, const TexelImage& dest, uint32_t columns,
               uint32_t rows, const MapFunction& function, Apply apply) {
  if (source.depth == 0 || dest.depth == 0 || columns > std::min(source.width, dest.width) ||
      rows > std::min(source.height, dest.height)) {
    return false;
  }
  const std::shared_ptr<const PackedChannelMap> map = KeptMaps::Of(source, dest, function, apply);
  if (!map) return false;
  ForEachRowBlock(device, rows, [&](uint32_t first, uint32_t end) {
    const size_t from_step = size_t(source.samples) * source.bytes_per_sample;
    for (uint32_t y = first; y < end; ++y) {
      map->MapRow(source.Texel(0, y), from_step, dest.Texel(0, y), dest.bytes_per_sample, columns);
    }
  });
  return true;
}

// The texel as a half-precision write holds it.
Float4 HalfTexel(Float4 texel) {
  for (float& channel : texel) channel = RoundToHalf(channel);
  return texel;
}

// Row by row on the device's row threads, the ramp read once: every texel is the per-texel
// kernel's. Without an exchange each channel is its own (a PackedChannelMap of the ramp and the
// output's holding at once).
template <class Output>
void MapRows(const MTL::Device* device, const TexelImage& source, const TexelImage& dest, uint32_t columns,
             uint32_t rows, bool per_channel, const MapFunction& function, Output output) {
  if (!columns || (per_channel && MapPacked(device, source, dest, columns, rows, function, output))) return;
  ForEachRowBlock(device, rows, [&](uint32_t first, uint32_t end) {
    std::vector<Float4> texels(columns);
    for (uint32_t y = first; y < end; ++y) {
      ReadTexelRow(source, 0, y, texels);
      for (Float4& texel : texels) texel = output(texel);
      WriteTexelRow(dest, 0, y, texels);
    }
  });
}

template <Float4 (*Apply)(const RampEntries&, const Float4&)>
void ApplyGammaRows(const MTL::Device* device, const TexelImage& ramp, const TexelImage& source,
                    const TexelImage& dest, uint32_t columns, uint32_t rows, uint32_t flags) {
  RampEntries entries;
  ReadTexelRow(ramp, 0, 0, entries);
  flags &= kCopyFlagSwapRB;
  MapFunction function{Apply == GammaPwlFromEntries ? MapFunction::Kind::kGammaPwl : MapFunction::Kind::kGammaTable,
                       flags};
  for (const Float4& entry : entries) {
    for (float channel : entry) function.parameters.push_back(std::bit_cast<uint32_t>(channel));
  }
  MapRows(device, source, dest, columns, rows, !flags, function,
          [&](const Float4& input) { return GammaOutputTexel(Apply(entries, input), flags); });
}

template <Float4 (*Apply)(const RampEntries&, const Float4&)>
void RunApplyGamma(const ComputeInvocation& run) {
  const auto constants = run.bindings.Read<ApplyGammaConstants>(0);
  const uint32_t columns = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.width, constants.width));
  const uint32_t rows = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.height, constants.height));
  ApplyGammaRows<Apply>(DeviceOf(run), TextureImageToRead(run.bindings.Texture(0)),
                        TextureImageToRead(run.bindings.Texture(1)), TextureImage(run.bindings.Texture(2)), columns,
                        rows, constants.flags);
}

// An opaque conversion that exchanges no channels is a map of each channel alone: row by row.
void RunCopyTextureConvert(const ComputeInvocation& run, bool array_source) {
  const auto constants = run.bindings.Read<CopyConstants>(0);
  const TexelImage source = TextureImageToRead(run.bindings.Texture(0), 0, array_source ? constants.slice : 0);
  const TexelImage dest = TextureImage(run.bindings.Texture(1));
  const uint32_t columns = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.width, constants.width));
  const uint32_t rows = uint32_t(std::min<NS::UInteger>(run.threads_per_grid.height, constants.height));
  const bool per_channel = (constants.flags & kCopyFlagOpaque) && !(constants.flags & kCopyFlagSwapRB);
  if (columns && per_channel &&
      MapPacked(DeviceOf(run), source, dest, columns, rows, {MapFunction::Kind::kConversion, constants.flags},
                [&](const Float4& input) { return HalfTexel(ConvertCopyTexel(input, constants.flags)); })) {
    return;
  }
  ForEachThread(run, constants.width, constants.height, [&](uint32_t x, uint32_t y) {
    WriteTexel(dest, x, y, HalfTexel(ConvertCopyTexel(ReadTexel(source, x, y), constants.flags)));
  });
}

struct WindowPoint {
  double x;
  double y;
  bool operator==(const WindowPoint&) const = default;
};

// Pixels [x0, x1) x [y0, y1).
struct PixelBounds {
  int64_t x0, y0, x1, y1;
};

// A window coordinate's pixel, saturated (NaN as 0): vertices come from outside constants, and a
// huge one must not overflow the conversion.
int64_t PixelOf(double coordinate) {
  constexpr double kFarthest = 4611686018427387904.0;  // 2^62, past any target
  if (!(coordinate == coordinate)) return 0;
  return int64_t(std::clamp(coordinate, -kFarthest, kFarthest));
}

// Pixel centres covered by a triangle, by the top-left rule, so that triangles sharing an edge
// cover each pixel once.
class TriangleCover {
 public:
  TriangleCover(WindowPoint a, WindowPoint b, WindowPoint c, const PixelBounds& bounds) : a_(a), b_(b), c_(c) {
    const double area = Edge(a_, b_, c_.x, c_.y);
    if (area == 0.0) return;
    if (area < 0.0) std::swap(b_, c_);
    top_left_ab_ = TopLeft(a_, b_), top_left_bc_ = TopLeft(b_, c_), top_left_ca_ = TopLeft(c_, a_);
    box_ = {std::max(bounds.x0, PixelOf(std::floor(std::min({a_.x, b_.x, c_.x})))),
            std::max(bounds.y0, PixelOf(std::floor(std::min({a_.y, b_.y, c_.y})))),
            std::min(bounds.x1, PixelOf(std::ceil(std::max({a_.x, b_.x, c_.x})))),
            std::min(bounds.y1, PixelOf(std::ceil(std::max({a_.y, b_.y, c_.y}))))};
  }

  // per_run(first, end) with the covered pixels of row py, if any. Along a row each edge function
  // is monotonic, even as rounded (a difference, a product by a constant, a difference), so each
  // edge covers a prefix or a suffix of the row, found by bisection with the per-pixel test: first
  // at the pixel where the edge crosses the row and its neighbour, which settle it but for
  // rounding.
  template <class PerRun>
  void Row(int64_t py, PerRun per_run) const {
    if (py < box_.y0 || py >= box_.y1) return;
    const double y = double(py) + 0.5;
    int64_t first = box_.x0, end = box_.x1;
    auto clip = [&](const WindowPoint& from, const WindowPoint& to, bool is_top_left) {
      auto inside = [&](int64_t px) { return Inside(Edge(from, to, double(px) + 0.5, y), is_top_left); };
      const double slope = to.y - from.y;
      if (!(slope > 0.0) && !(slope < 0.0)) {  // the same all along the row
        if (!inside(box_.x0)) end = first;
        return;
      }
      const bool prefix = slope > 0.0;  // the function falls as x grows
      // The first pixel of [box x0, box x1) where inside() turns (to false for a prefix, true for a
      // suffix): it lies in [low, high).
      int64_t low = box_.x0, high = box_.x1;
      auto probe = [&](int64_t pixel) {
        const bool before = inside(pixel) == prefix;
        if (before) {
          low = pixel + 1;
        } else {
          high = pixel;
        }
        return before;
      };
      const double crossing = from.x - 0.5 + (to.x - from.x) * (y - from.y) / slope;
      if (low < high) {
        const bool before = probe(std::clamp(PixelOf(std::ceil(crossing)), low, high - 1));
        if (low < high) probe(before ? low : high - 1);
      }
      while (low < high) probe(low + (high - low) / 2);
      if (prefix) {
        end = std::min(end, low);
      } else {
        first = std::max(first, low);
      }
    };
    clip(a_, b_, top_left_ab_);
    clip(b_, c_, top_left_bc_);
    clip(c_, a_, top_left_ca_);
    if (first < end) per_run(first, end);
  }

 private:
  static double Edge(const WindowPoint& from, const WindowPoint& to, double x, double y) {
    return (to.x - from.x) * (y - from.y) - (to.y - from.y) * (x - from.x);
  }
  // In window space y grows downwards: a top edge runs right, a left edge runs up.
  static bool TopLeft(const WindowPoint& from, const WindowPoint& to) {
    return (to.y == from.y && to.x > from.x) || to.y < from.y;
  }
  static bool Inside(double e, bool is_top_left) { return e > 0.0 || (e == 0.0 && is_top_left); }

  WindowPoint a_, b_, c_;
  bool top_left_ab_ = false, top_left_bc_ = false, top_left_ca_ = false;
  PixelBounds box_{0, 0, 0, 0};  // empty for a triangle without area
};

// The pixels of bounds that a triangle strip covers, row by row: each row's runs in draw order, a
// run that starts where the last ends joined to it (a pixel's colour does not depend on its
// triangle, and one run is mapped in whole vector groups where two would leave remainders). Kept,
// for frame after frame of one window.
class StripCover {
 public:
  static std::shared_ptr<const StripCover> Of(std::vector<WindowPoint> vertices, const PixelBounds& bounds) {
    Key key{std::move(vertices), {bounds.x0, bounds.y0, bounds.x1, bounds.y1}};
    if (std::optional<std::shared_ptr<const StripCover>> kept = Kept().Find(key)) return *kept;
    auto cover = std::make_shared<const StripCover>(key.vertices, bounds);
    Kept().Keep(key, cover);
    return cover;
  }

  StripCover(const std::vector<WindowPoint>& vertices, const PixelBounds& bounds) : y0_(bounds.y0) {
    std::vector<TriangleCover> triangles;
    for (size_t i = 0; i + 2 < vertices.size(); ++i) {
      triangles.emplace_back(vertices[i], vertices[i + 1], vertices[i + 2], bounds);
    }
    starts_.reserve(size_t(bounds.y1 - bounds.y0) + 1);
    for (int64_t y = bounds.y0; y < bounds.y1; ++y) {
      starts_.push_back(uint32_t(runs_.size()));
      const size_t row_start = runs_.size();
      for (const TriangleCover& triangle : triangles) {
        triangle.Row(y, [&](int64_t first, int64_t end) {
          if (runs_.size() > row_start && runs_.back()[1] == first) {
            runs_.back()[1] = end;
          } else {
            runs_.push_back({first, end});
          }
        });
      }
    }
    starts_.push_back(uint32_t(runs_.size()));
  }

  // per_run(first, end) with the runs of row y, a row of the bounds.
  template <class PerRun>
  void Row(int64_t y, PerRun per_run) const {
    const size_t row = size_t(y - y0_);
    for (uint32_t k = starts_[row]; k < starts_[row + 1]; ++k) per_run(runs_[k][0], runs_[k][1]);
  }

 private:
  struct Key {
    std::vector<WindowPoint> vertices;
    std::array<int64_t, 4> bounds;
    bool operator==(const Key&) const = default;
  };
  static KeptLatest<Key, StripCover, 4>& Kept() {
    static KeptLatest<Key, StripCover, 4> covers;
    return covers;
  }

  int64_t y0_;
  std::vector<uint32_t> starts_;  // each row's first run, and the end of the last
  std::vector<std::array<int64_t, 2>> runs_;
};

// What a paint works out from its rectangle, formats and sampler alone: each column's and row's
// coordinate, the texels they take whole and the near texels' tables.
struct PaintLayout {
  std::vector<float> u, v;
  // Without dither, between packed formats, a pixel whose sample takes one texel whole (an unscaled
  // paint's, but for rounding) is that texel through a PackedChannelMap: the bytes its sample's
  // value would be written as. Its whole columns in runs of texels that follow one another; the
  // rest of the layout only where the map is made.
  std::shared_ptr<const PackedChannelMap> whole;
  std::vector<int32_t> whole_columns, whole_rows;  // GridSampler::WholeColumn and WholeRow
  std::vector<uint32_t> whole_run_ends;
  std::optional<NearTexels> near;
  // A paint whose columns are near texels that follow one another (an unscaled one's) maps each row
  // near a texel whole in one pass, then samples its pixels that may round otherwise over it.
  int32_t consecutive_from = -1;

  PaintLayout(const TexelImage& source, const TexelImage& target, const MTL::SamplerDescriptor& sampler,
              const GuestOutputFragmentConstants& fragment, const PixelBounds& bounds,
              std::shared_ptr<const PackedChannelMap> map)
      : u(size_t(bounds.x1 - bounds.x0)), v(size_t(bounds.y1 - bounds.y0)), whole(std::move(map)) {
    for (uint32_t i = 0; i < u.size(); ++i) {
      u[i] = OutputCoordinate(OutputPixel(uint32_t(bounds.x0 + i), fragment.output_offset[0]),
                              fragment.output_size_inv[0]);
    }
    for (uint32_t i = 0; i < v.size(); ++i) {
      v[i] = OutputCoordinate(OutputPixel(uint32_t(bounds.y0 + i), fragment.output_offset[1]),
                              fragment.output_size_inv[1]);
    }
    if (!whole) return;
    const GridSampler grid(source, sampler, u);
    whole_columns.resize(u.size());
    whole_run_ends.resize(u.size());
    for (uint32_t i = 0; i < u.size(); ++i) whole_columns[i] = grid.WholeColumn(i);
    for (uint32_t i = uint32_t(u.size()); i-- > 0;) {
      const bool follows =
          i + 1 < u.size() && whole_columns[i] >= 0 && whole_columns[i + 1] == whole_columns[i] + 1;
      whole_run_ends[i] = follows ? whole_run_ends[i + 1] : i + 1;
    }
    whole_rows.resize(v.size());
    for (uint32_t i = 0; i < v.size(); ++i) whole_rows[i] = grid.WholeRow(v[i]);
    near = NearTexels::Make(*whole, source, target, sampler, u, v, whole_columns);
    consecutive_from = near ? near->ConsecutiveFrom() : -1;
  }

  // The layout of a paint, kept for frame after frame of one window: made where none is kept.
  static std::shared_ptr<const PaintLayout> Of(const TexelImage& source, const TexelImage& target,
                                               const MTL::SamplerDescriptor& sampler,
                                               const GuestOutputFragmentConstants& fragment,
                                               const PixelBounds& bounds, bool dither) {
    std::shared_ptr<const PackedChannelMap> map =
        dither || target.depth == 0
            ? nullptr
            : KeptMaps::Of(source, target, {MapFunction::Kind::kIdentity}, [](const Float4& c) { return c; });
    const Key key{source.width,
                  source.height,
                  source.format,
                  target.format,
                  SwizzleOf(source.swizzle),
                  sampler.magFilter(),
                  sampler.sAddressMode(),
                  sampler.tAddressMode(),
                  fragment.output_offset,
                  {std::bit_cast<uint32_t>(fragment.output_size_inv[0]),
                   std::bit_cast<uint32_t>(fragment.output_size_inv[1])},
                  {bounds.x0, bounds.y0, bounds.x1, bounds.y1},
                  map.get()};
    if (std::optional<std::shared_ptr<const PaintLayout>> kept = Kept().Find(key)) return *kept;
    auto layout = std::make_shared<const PaintLayout>(source, target, sampler, fragment, bounds, std::move(map));
    Kept().Keep(key, layout);
    return layout;
  }

 private:
  // Everything the layout is made from; the map by identity, which the layout keeps alive.
  struct Key {
    uint32_t source_width, source_height;
    MTL::PixelFormat source_format, target_format;
    std::array<MTL::TextureSwizzle, 4> swizzle;
    MTL::SamplerMinMagFilter mag_filter;
    MTL::SamplerAddressMode s_mode, t_mode;
    std::array<int32_t, 2> output_offset;
    std::array<uint32_t, 2> output_size_inv;  // the floats' bits
    std::array<int64_t, 4> bounds;
    const PackedChannelMap* whole;
    bool operator==(const Key&) const = default;
  };
  // A window or two, and the captures' paints.
  static KeptLatest<Key, PaintLayout, 4>& Kept() {
    static KeptLatest<Key, PaintLayout, 4> layouts;
    return layouts;
  }
};

// Pixels of bounds painted from the source through the sampler, row by row on the device's row
// threads; runs(y, per_run) gives each row's covered pixels as runs. Nothing reads the target, so
// every pixel ends as a run-by-run paint leaves it.
template <class Runs>
void PaintRows(const MTL::Device* device, const TexelImage& source, const TexelImage& target,
               const MTL::SamplerDescriptor& sampler_descriptor, const GuestOutputFragmentConstants& fragment,
               const PixelBounds& bounds, bool dither, Runs runs) {
  const std::shared_ptr<const PaintLayout> layout =
      PaintLayout::Of(source, target, sampler_descriptor, fragment, bounds, dither);
  const std::vector<float>& row_v = layout->v;
  const PackedChannelMap* whole = layout->whole.get();
  const std::vector<int32_t>& whole_columns = layout->whole_columns;
  const std::vector<uint32_t>& whole_run_ends = layout->whole_run_ends;
  const std::optional<NearTexels>& near = layout->near;
  const int32_t consecutive_from = layout->consecutive_from;
  // Made by the first row that samples: a paint whose every pixel is mapped samples none.
  std::once_flag grid_made;
  std::optional<GridSampler> grid_made_once;
  auto grid = [&]() -> const GridSampler& {
    std::call_once(grid_made, [&] { grid_made_once.emplace(source, sampler_descriptor, layout->u); });
    return *grid_made_once;
  };
  // A row thread's buffers for the pixels of a row that are sampled.
  struct Sampled {
    std::vector<uint32_t> columns;
    std::vector<Float4> colors;
    std::vector<std::byte> texels;
    std::vector<uint64_t> marks;
  };
  // Pixels [x0, x1) of row y, whose v's samples take source row `from.index` whole (weight 0) or
  // nearly: the pixels that take a texel whole or nearly mapped, the others sampled together and
  // written as a row of the target's format whose texels go to their pixels.
  auto paint_mapped_row = [&](int64_t y, HeavyTap from, float v, int64_t x0, int64_t x1, Sampled& sampled,
                              GridSampler::Rows& decoded) {
    const size_t step = size_t(source.samples) * source.bytes_per_sample;
    const size_t texel_bytes = target.bytes_per_sample;
    const std::byte* heavy_row = source.Texel(0, uint32_t(from.index));
    sampled.columns.clear();
    if (consecutive_from >= 0) {
      near->MapConsecutiveRow(heavy_row, step, from, uint32_t(x0 - bounds.x0), uint32_t(x1 - bounds.x0),
                              target.Texel(uint32_t(x0), uint32_t(y)), texel_bytes, sampled.marks, sampled.columns);
    }
    const uint32_t segments_end = consecutive_from >= 0 ? uint32_t(x0 - bounds.x0) : uint32_t(x1 - bounds.x0);
    for (uint32_t i = uint32_t(x0 - bounds.x0), last = segments_end; i < last;) {
      if (from.weight == 0.0f && whole_columns[i] >= 0) {
        const uint32_t end = std::min(whole_run_ends[i], last);
        whole->MapRow(heavy_row + size_t(whole_columns[i]) * step, step,
                      target.Texel(uint32_t(bounds.x0 + i), uint32_t(y)), texel_bytes, end - i);
        i = end;
        continue;
      }
      // Up to the next run of whole columns, or all of a row that is not whole.
      uint32_t end = i + 1;
      while (end < last && (from.weight != 0.0f || whole_columns[end] < 0)) ++end;
      if (near) {
        near->MapRow(heavy_row, step, from, i, end, target.Texel(uint32_t(bounds.x0 + i), uint32_t(y)),
                     texel_bytes, sampled.columns);
      } else {
        for (; i < end; ++i) sampled.columns.push_back(i);
      }
      i = end;
    }
    const size_t count = sampled.columns.size();
    if (count == 0) return;
    sampled.colors.resize(count);
    sampled.texels.resize(count * texel_bytes);
    grid().SampleColumns(v, sampled.columns, sampled.colors, decoded);
    for (Float4& color : sampled.colors) color[3] = 1.0f;
    TexelImage row = target;
    row.data = sampled.texels.data();
    row.width = uint32_t(count);
    row.height = row.depth = 1;
    row.bytes_per_row = row.bytes_per_image = count * texel_bytes;
    WriteTexelRow(row, 0, 0, sampled.colors);
    for (size_t k = 0; k < count; ++k) {
      std::memcpy(target.Texel(uint32_t(bounds.x0 + sampled.columns[k]), uint32_t(y)),
                  sampled.texels.data() + k * texel_bytes, texel_bytes);
    }
  };
  ForEachRowBlock(device, uint32_t(bounds.y1 - bounds.y0), [&](uint32_t first, uint32_t end) {
    GridSampler::Rows decoded;
    std::vector<Float4> colors;  // sized by the first row that is sampled
    Sampled sampled;
    for (uint32_t row = first; row < end; ++row) {
      const int64_t y = bounds.y0 + row;
      const uint32_t py = OutputPixel(uint32_t(y), fragment.output_offset[1]);
      const int32_t whole_row = whole ? layout->whole_rows[row] : -1;
      const std::optional<HeavyTap> from =
          whole_row >= 0 ? std::optional(HeavyTap{whole_row, 0.0f}) : near ? near->Row(row) : std::nullopt;
      runs(y, [&](int64_t x0, int64_t x1) {
        if (from) return paint_mapped_row(y, *from, row_v[row], x0, x1, sampled, decoded);
        colors.resize(layout->u.size());
        const std::span<Float4> run(colors.data(), size_t(x1 - x0));
        grid().SampleRow(row_v[row], size_t(x0 - bounds.x0), run, decoded);
        for (size_t i = 0; i < run.size(); ++i) {
          Float4& color = run[i];
          if (dither) {
            const float offset =
                DitherOffset8bpc(OutputPixel(uint32_t(x0 + int64_t(i)), fragment.output_offset[0]), py);
            for (int k = 0; k < 3; ++k) color[k] = Saturate(color[k] + offset);
          }
          color[3] = 1.0f;
        }
        WriteTexelRow(target, uint32_t(x0), uint32_t(y), run);
      });
    }
  });
}

// The paint pipelines: the quad of the vertex shader, each covered pixel from the bilinear shader.
// Rows go to the device's row threads; within a row the strip's triangles paint in draw order, and
// nothing reads the target, so every pixel ends as a triangle-by-triangle paint leaves it.
void DrawGuestOutput(const DrawInvocation& draw, bool dither) {
  if (draw.primitive != MTL::PrimitiveTypeTriangleStrip || draw.indexed || draw.vertex_count < 3) return;
  const MTL::RenderPassColorAttachmentDescriptor* attachment = draw.pass->colorAttachments()->object(0);
  const TexelImage target =
      TextureImage(attachment->texture(), uint32_t(attachment->level()), uint32_t(attachment->slice()));
  const TexelImage source = TextureImageToRead(draw.fragment.Texture(0));
  const MTL::SamplerState* sampler = draw.fragment.Sampler(0);
  if (!target.data || !sampler) return;
  const MTL::SamplerDescriptor& sampler_descriptor = orvix::metal::DescriptorOf(sampler);
  const auto rect = draw.vertex.Read<std::array<float, 4>>(0);
  GuestOutputVertexConstants vertex_constants{};
  vertex_constants.rect_offset = {rect[0], rect[1]};
  vertex_constants.rect_size = {rect[2], rect[3]};
  const auto fragment = draw.fragment.Read<GuestOutputFragmentConstants>(0);

  // Pixels inside the scissor and the target whose centres lie inside the viewport.
  const MTL::Viewport& viewport = draw.viewport;
  const PixelBounds bounds{
      std::max({int64_t(draw.scissor.x), int64_t(std::ceil(viewport.originX - 0.5)), int64_t{0}}),
      std::max({int64_t(draw.scissor.y), int64_t(std::ceil(viewport.originY - 0.5)), int64_t{0}}),
      std::min({int64_t(draw.scissor.x + draw.scissor.width),
                int64_t(std::ceil(viewport.originX + viewport.width - 0.5)), int64_t(target.width)}),
      std::min({int64_t(draw.scissor.y + draw.scissor.height),
                int64_t(std::ceil(viewport.originY + viewport.height - 0.5)), int64_t(target.height)})};
  if (bounds.x1 <= bounds.x0 || bounds.y1 <= bounds.y0) return;

  auto window_position = [&](NS::UInteger vertex_id) {
    const std::array<float, 2> clip = GuestOutputVertexPosition(uint32_t(vertex_id), vertex_constants);
    return WindowPoint{viewport.originX + (double(clip[0]) + 1.0) * 0.5 * viewport.width,
                       viewport.originY + (1.0 - double(clip[1])) * 0.5 * viewport.height};
  };
  std::vector<WindowPoint> vertices;
  for (NS::UInteger i = 0; i < draw.vertex_count; ++i) vertices.push_back(window_position(draw.vertex_start + i));
  const std::shared_ptr<const StripCover> cover = StripCover::Of(std::move(vertices), bounds);
  PaintRows(DeviceOf(draw), source, target, sampler_descriptor, fragment, bounds, dither,
            [&](int64_t y, const auto& per_run) { cover->Row(y, per_run); });
}

// The swap's pass: the slot as the gamma kernel (or, for no gamma, the opaque conversion) writes
// it, then the target painted from the slot as the bilinear paint draws it into the output
// rectangle, black around it. Reading the slot back gives the device pass's taps: its levels are
// the values the slot holds.
template <PresentGamma kGamma>
void RunPresentGuestOutput(const ComputeInvocation& run) {
  const auto constants = run.bindings.Read<PresentGuestOutputConstants>(0);
  const TexelImage source = TextureImageToRead(run.bindings.Texture(1));
  const TexelImage slot = TextureImage(run.bindings.Texture(2));
  const TexelImage target = TextureImage(run.bindings.Texture(3));
  const MTL::SamplerState* sampler = run.bindings.Sampler(0);
  if (!slot.data || !target.data || !sampler) return;
  const MTL::Device* device = DeviceOf(run);
  const uint32_t columns = std::min({constants.size[0], source.width, slot.width});
  const uint32_t rows = std::min({constants.size[1], source.height, slot.height});
  const uint32_t swap = constants.flags & kPresentFlagSwapRB;
  if constexpr (kGamma == PresentGamma::kNone) {
    const uint32_t flags = kCopyFlagOpaque | (swap ? uint32_t{kCopyFlagSwapRB} : 0);
    MapRows(device, source, slot, columns, rows, !swap, {MapFunction::Kind::kConversion, flags},
            [&](const Float4& input) { return HalfTexel(ConvertCopyTexel(input, flags)); });
  } else {
    const TexelImage ramp = TextureImageToRead(run.bindings.Texture(0));
    ApplyGammaRows<kGamma == PresentGamma::kPwl ? GammaPwlFromEntries : GammaTableFromEntries>(
        device, ramp, source, slot, columns, rows, swap ? uint32_t{kCopyFlagSwapRB} : 0);
  }
  // The paint samples the region written, as the device pass samples the source's.
  TexelImage written = slot;
  written.width = columns;
  written.height = rows;
  const int64_t target_width = std::min<int64_t>(constants.target_size[0], target.width);
  const int64_t target_height = std::min<int64_t>(constants.target_size[1], target.height);
  const PixelBounds rect{
      std::clamp<int64_t>(constants.output_offset[0], 0, target_width),
      std::clamp<int64_t>(constants.output_offset[1], 0, target_height),
      std::clamp<int64_t>(int64_t{constants.output_offset[0]} + constants.output_size[0], 0, target_width),
      std::clamp<int64_t>(int64_t{constants.output_offset[1]} + constants.output_size[1], 0, target_height)};
  const GuestOutputFragmentConstants fragment{constants.output_offset, constants.output_size_inv};
  if (columns && rows && rect.x1 > rect.x0 && rect.y1 > rect.y0) {
    PaintRows(device, written, target, orvix::metal::DescriptorOf(sampler), fragment, rect,
              (constants.flags & kPresentFlagDither) != 0,
              [&](int64_t, const auto& per_run) { per_run(rect.x0, rect.x1); });
  }
  // Around the rectangle (all of the target when nothing is painted), black.
  const bool painted = columns && rows && rect.x1 > rect.x0 && rect.y1 > rect.y0;
  const std::vector<Float4> black(size_t(target_width), Float4{0.0f, 0.0f, 0.0f, 1.0f});
  for (int64_t y = 0; y < target_height; ++y) {
    if (!painted || y < rect.y0 || y >= rect.y1) {
      WriteTexelRow(target, 0, uint32_t(y), black);
      continue;
    }
    WriteTexelRow(target, 0, uint32_t(y), std::span(black).first(size_t(rect.x0)));
    WriteTexelRow(target, uint32_t(rect.x1), uint32_t(y), std::span(black).first(size_t(target_width - rect.x1)));
  }
}

using orvix::metal::ComputeFunction;
using orvix::metal::DrawFunction;
using orvix::metal::HostFunction;
using orvix::metal::HostFunctionRegistration;

const HostFunctionRegistration kBilinearRegistration(HostFunction{
    kShaderEntryName, MarkerOf("guest_output_bilinear_ps"),
    DrawFunction([](const DrawInvocation& draw) { DrawGuestOutput(draw, false); })});
const HostFunctionRegistration kBilinearDitherRegistration(HostFunction{
    kShaderEntryName, MarkerOf("guest_output_bilinear_dither_ps"),
    DrawFunction([](const DrawInvocation& draw) { DrawGuestOutput(draw, true); })});
const HostFunctionRegistration kApplyGammaTableRegistration(HostFunction{
    kShaderEntryName, MarkerOf("apply_gamma_table_cs"), ComputeFunction(RunApplyGamma<GammaTableFromEntries>)});
const HostFunctionRegistration kApplyGammaPwlRegistration(HostFunction{kShaderEntryName, MarkerOf("apply_gamma_pwl_cs"),
                                                                       ComputeFunction(RunApplyGamma<GammaPwlFromEntries>)});
const HostFunctionRegistration kPresentRegistration(HostFunction{
    kShaderEntryName, MarkerOf("present_guest_output_cs"), ComputeFunction(RunPresentGuestOutput<PresentGamma::kNone>)});
const HostFunctionRegistration kPresentTableRegistration(HostFunction{kShaderEntryName,
                                                                      MarkerOf("present_guest_output_table_cs"),
                                                                      ComputeFunction(RunPresentGuestOutput<PresentGamma::kTable>)});
const HostFunctionRegistration kPresentPwlRegistration(HostFunction{kShaderEntryName, MarkerOf("present_guest_output_pwl_cs"),
                                                                    ComputeFunction(RunPresentGuestOutput<PresentGamma::kPwl>)});
const HostFunctionRegistration kCopyConvert2dRegistration(HostFunction{
    kCopyTextureConvert2dEntryName, MarkerOf("copy_texture_convert"),
    ComputeFunction([](const ComputeInvocation& run) { RunCopyTextureConvert(run, false); })});
const HostFunctionRegistration kCopyConvert2dArrayRegistration(HostFunction{
    kCopyTextureConvert2dArrayEntryName, MarkerOf("copy_texture_convert"),
    ComputeFunction([](const ComputeInvocation& run) { RunCopyTextureConvert(run, true); })});

}  // namespace

const EmbeddedShader& GuestOutputVertexShader() {
  static constexpr EmbeddedShader shader = Embedded("guest_output_vs", kGuestOutputVsText);
  return shader;
}

const EmbeddedShader& GuestOutputBilinearShader() {
  static constexpr EmbeddedShader shader = Embedded("guest_output_bilinear_ps", kGuestOutputBilinearPsText);
  return shader;
}

namespace {
// The noise tile as the texts' table entries, a row a line.
std::string DitherNoiseEntries() {
  std::string t;
  for (size_t i = 0; i < kDitherNoise8bpc.size(); ++i) {
    t += (i % kDitherTileSize == 0) ? "  " : " ";
    t += "VN_DITHER_ENTRY(" + std::to_string(kDitherNoise8bpc[i]) + "),";
    if (i % kDitherTileSize == kDitherTileSize - 1) t += "\n";
  }
  return t;
}

constexpr std::array<const char*, 3> kPresentGuestOutputNames = {
    "present_guest_output_cs", "present_guest_output_table_cs", "present_guest_output_pwl_cs"};
}  // namespace

const EmbeddedShader& GuestOutputBilinearDitherShader() {
  static const std::string text =
      kGuestOutputBilinearDitherPsHead + DitherNoiseEntries() + kGuestOutputBilinearDitherPsTail;
  static const EmbeddedShader shader{"guest_output_bilinear_dither_ps", text.c_str(), text.size() + 1};
  return shader;
}

const EmbeddedShader& PresentGuestOutputShader(PresentGamma gamma) {
  static const std::array<std::string, 3> texts = [] {
    std::array<std::string, 3> made;
    for (uint32_t g = 0; g < made.size(); ++g) {
      made[g] = MarkerOf(kPresentGuestOutputNames[g]) + "#define VN_GAMMA " + std::to_string(g) + "\n" +
                kPresentGuestOutputCsHead + DitherNoiseEntries() + kPresentGuestOutputCsBody;
    }
    return made;
  }();
  static const std::array<EmbeddedShader, 3> shaders = [] {
    std::array<EmbeddedShader, 3> made{};
    for (uint32_t g = 0; g < made.size(); ++g) {
      made[g] = {kPresentGuestOutputNames[g], texts[g].c_str(), texts[g].size() + 1};
    }
    return made;
  }();
  return shaders[uint32_t(gamma)];
}

const EmbeddedShader& ApplyGammaTableShader() {
  static constexpr EmbeddedShader shader = Embedded("apply_gamma_table_cs", kApplyGammaTableCsText);
  return shader;
}

const EmbeddedShader& ApplyGammaPwlShader() {
  static constexpr EmbeddedShader shader = Embedded("apply_gamma_pwl_cs", kApplyGammaPwlCsText);
  return shader;
}

const EmbeddedShader& CopyTextureConvertShader() {
  static constexpr EmbeddedShader shader = Embedded("copy_texture_convert", kCopyTextureConvertText);
  return shader;
}

GuestOutputPaintConstants MakeGuestOutputPaintConstants(uint32_t target_width, uint32_t target_height, int32_t x,
                                                        int32_t y, uint32_t width, uint32_t height) {
  const float w = float(target_width), h = float(target_height);
  const float inverse_width = 1.0f / float(width), inverse_height = 1.0f / float(height);
  GuestOutputPaintConstants constants{};
  constants.vertex.rect_offset = {float(x) * 2.0f / w - 1.0f, 1.0f - float(y) * 2.0f / h};
  constants.vertex.rect_size = {float(width) * 2.0f / w, -(float(height) * 2.0f / h)};
  constants.vertex.output_offset = {x, y};
  constants.vertex.output_size_inv = {inverse_width, inverse_height};
  constants.fragment.output_offset = {x, y};
  constants.fragment.output_size_inv = {inverse_width, inverse_height};
  return constants;
}

std::array<float, 2> GuestOutputVertexPosition(uint32_t vertex_id, const GuestOutputVertexConstants& constants) {
  const float corner_x = float(vertex_id & 1u), corner_y = float((vertex_id >> 1u) & 1u);
  return {constants.rect_offset[0] + corner_x * constants.rect_size[0],
          constants.rect_offset[1] + corner_y * constants.rect_size[1]};
}

Float4 GuestOutputBilinearColor(const TexelImage& source, const MTL::SamplerDescriptor& sampler,
                                const GuestOutputFragmentConstants& constants, uint32_t x, uint32_t y, bool dither) {
  const uint32_t px = OutputPixel(x, constants.output_offset[0]);
  const uint32_t py = OutputPixel(y, constants.output_offset[1]);
  const float u = OutputCoordinate(px, constants.output_size_inv[0]);
  const float v = OutputCoordinate(py, constants.output_size_inv[1]);
  Float4 color = orvix::metal::Sample(source, sampler, u, v);
  if (dither) {
    const float offset = DitherOffset8bpc(px, py);
    for (int i = 0; i < 3; ++i) color[i] = Saturate(color[i] + offset);
  }
  color[3] = 1.0f;
  return color;
}

const std::array<uint8_t, 256>& DitherNoise8bpc() { return kDitherNoise8bpc; }

float DitherOffset8bpc(uint32_t x, uint32_t y) {
  const uint32_t n = kDitherNoise8bpc[(y % kDitherTileSize) * kDitherTileSize + x % kDitherTileSize];
  return ((float(n) + 0.5f) / 256.0f - 0.5f) / kByteSteps;
}

float SrgbToLinear(float value) {
  return value <= 0.04045f ? value / 12.92f : std::pow((value + 0.055f) / 1.055f, 2.4f);
}

float LinearToSrgb(float value) {
  value = Saturate(value);
  return value <= 0.0031308f ? value * 12.92f : 1.055f * std::pow(value, 1.0f / 2.4f) - 0.055f;
}

float RoundToHalf(float value) {
  constexpr float kHalfOverflow = 65520.0f;     // the first value that rounds to infinity
  constexpr int kSmallestNormalExponent = -13;  // frexp's exponent of 2^-14
  constexpr int kSignificandBits = 11;
  if (!std::isfinite(value) || value == 0.0f) return value;
  const float magnitude = std::fabs(value);
  if (magnitude >= kHalfOverflow) return std::copysign(INFINITY, value);
  int exponent = 0;
  std::frexp(magnitude, &exponent);
  // Subnormal halves share the smallest normal exponent's step.
  const float step = std::ldexp(1.0f, std::max(exponent, kSmallestNormalExponent) - kSignificandBits);
  return std::copysign(std::nearbyint(magnitude / step) * step, value);
}

Float4 ConvertCopyTexel(Float4 texel, uint32_t flags) {
  if (flags & kCopyFlagSwapRB) std::swap(texel[0], texel[2]);
  if (flags & kCopyFlagDecodeSRGB) {
    for (int i = 0; i < 3; ++i) texel[i] = SrgbToLinear(texel[i]);
  }
  if (flags & kCopyFlagEncodeSRGB) {
    for (int i = 0; i < 3; ++i) texel[i] = LinearToSrgb(texel[i]);
  }
  if (flags & kCopyFlagOpaque) texel[3] = 1.0f;
  return texel;
}

uint32_t GammaTableIndex(float value) { return TableIndex(value); }

uint32_t GammaPwlInput(float value) { return PwlInput(value); }

Float4 ApplyGammaTable(const TexelImage& ramp, const Float4& source) {
  return GammaTableOf([&](uint32_t i) { return ReadTexel(ramp, i, 0); }, source);
}

Float4 ApplyGammaPwl(const TexelImage& ramp, const Float4& source) {
  return GammaPwlOf([&](uint32_t i) { return ReadTexel(ramp, i, 0); }, source);
}

Float4 GammaOutputTexel(const Float4& gamma, uint32_t flags) {
  uint32_t word = 0;
  const TexelImage held = WordImage(MTL::PixelFormatRGB10A2Unorm, word);
  WriteTexel(held, 0, 0, gamma);
  return HalfTexel(ConvertCopyTexel(ReadTexel(held, 0, 0), flags & kCopyFlagSwapRB));
}

namespace {
// The ramp's words as the kernels' views read them; false when it has fewer than its texels.
bool ReadRampEntries(std::span<const uint32_t> ramp, bool pwl, RampEntries* entries) {
  const uint32_t ramp_texels = pwl ? kGammaPwlTexels : kGammaTableTexels;
  if (ramp.size() < ramp_texels) return false;
  std::vector<uint32_t> ramp_words(ramp.begin(), ramp.begin() + ramp_texels);
  const TexelImage ramp_image =
      WordRowImage(pwl ? MTL::PixelFormatRG16Uint : MTL::PixelFormatRGB10A2Unorm, ramp_words);
  *entries = {};
  ReadTexelRow(ramp_image, 0, 0, std::span(entries->data(), ramp_texels));
  return true;
}
}  // namespace

std::vector<uint32_t> GammaOutputLevels(std::span<const uint32_t> ramp, bool pwl) {
  RampEntries entries;
  if (!ReadRampEntries(ramp, pwl, &entries)) return {};
  const uint32_t count = pwl ? kGammaPwlLevels : kGammaTableLevels;
  const float steps = pwl ? k10BitSteps : kByteSteps;
  std::vector<uint32_t> levels(kPwlChannels * count);
  for (uint32_t i = 0; i < count; ++i) {
    // The input whose index is i, in every channel.
    const float input = float(i) / steps;
    const Float4 source{input, input, input, 1.0f};
    const Float4 held =
        GammaOutputTexel(pwl ? GammaPwlFromEntries(entries, source) : GammaTableFromEntries(entries, source), 0);
    for (uint32_t channel = 0; channel < kPwlChannels; ++channel) {
      levels[channel * count + i] = std::bit_cast<uint32_t>(held[channel]);
    }
  }
  return levels;
}

std::vector<uint32_t> GammaSlotLevels(std::span<const uint32_t> levels, MTL::PixelFormat slot) {
  std::vector<uint32_t> held(levels.size());
  uint32_t word = 0;
  const TexelImage texel = WordImage(slot, word);
  for (size_t i = 0; i < levels.size(); ++i) {
    const float level = std::bit_cast<float>(levels[i]);
    WriteTexel(texel, 0, 0, Float4{level, level, level, 1.0f});
    held[i] = std::bit_cast<uint32_t>(ReadTexel(texel, 0, 0)[0]);
  }
  return held;
}

bool GammaRampIsIdentity(std::span<const uint32_t> ramp, bool pwl, MTL::PixelFormat source,
                         MTL::PixelFormat destination) {
  const std::optional<PackedChannels> in = PackedChannelsOf(source);
  RampEntries entries;
  if (!in || IsSrgb8(source) || !PackedChannelsOf(destination) || !ReadRampEntries(ramp, pwl, &entries)) return false;
  uint32_t in_word = 0, through_word = 0, direct_word = 0;
  const TexelImage in_texel = WordImage(source, in_word);
  const TexelImage through_texel = WordImage(destination, through_word);
  const TexelImage direct_texel = WordImage(destination, direct_word);
  // Each output channel depends on its input channel alone: a texel with every colour field at the
  // same value tries that value in all three curves.
  for (uint32_t value = 0; value < 1u << in->bits; ++value) {
    in_word = value << in->shift[0] | value << in->shift[1] | value << in->shift[2];
    const Float4 read = ReadTexel(in_texel, 0, 0);
    const Float4 gamma = pwl ? GammaPwlFromEntries(entries, read) : GammaTableFromEntries(entries, read);
    WriteTexel(through_texel, 0, 0, GammaOutputTexel(gamma, 0));
    WriteTexel(direct_texel, 0, 0, HalfTexel(ConvertCopyTexel(read, kCopyFlagOpaque)));
    if (through_word != direct_word) return false;
  }
  return true;
}

}  // namespace orvix::ui::metal
