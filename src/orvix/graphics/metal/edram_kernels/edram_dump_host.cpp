#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "orvix/base/xenos_float.h"
#include "orvix/graphics/metal/edram_kernels/edram_host_common.h"
#include "orvix/graphics/metal/edram_kernels/edram_kernels_host.h"
#include "orvix/graphics/metal/metal_transfer_shader_host.h"
#include "orvix/graphics/metal/shader_numbers.h"
#include "orvix/metal/texels.h"
#include "Metal/Metal.hpp"

namespace orvix::graphics::metal {
namespace {

using edram_host::EdramSurface;
using orvix::metal::Float4;
using orvix::metal::TexelImage;

struct PackedSample {
  uint32_t low;
  uint32_t high;
};

uint32_t PackRgba8(const Float4& c) {
  return numbers::PackUnorm(c[0], 255) | numbers::PackUnorm(c[1], 255) << 8 | numbers::PackUnorm(c[2], 255) << 16 |
         numbers::PackUnorm(c[3], 255) << 24;
}

// The dump formats whose words PackColor32 packs as 8-bit RGBA.
bool PacksAsRgba8(uint32_t format) {
  switch (format) {
    case kEdramDumpRgb10A2Unorm:
    case kEdramDumpRgb10A2Float:
    case kEdramDumpRg16Snorm:
    case kEdramDumpRg16Float:
    case kEdramDumpR32Float: return false;
    default: return true;
  }
}

bool IdentitySwizzle(const MTL::TextureSwizzleChannels& s) {
  return s.red == MTL::TextureSwizzleRed && s.green == MTL::TextureSwizzleGreen && s.blue == MTL::TextureSwizzleBlue &&
         s.alpha == MTL::TextureSwizzleAlpha;
}

// A run's texels of one row of one sample as the words they hold, 0 outside the image.
void ReadWordRow(const TexelImage& image, uint32_t x, uint32_t y, std::span<uint32_t> out) {
  const bool whole = image.data && y < image.height && x <= image.width && out.size() <= image.width - x;
  if (whole && image.bytes_per_sample == 4) {  // one sample: the texels lie side by side
    std::memcpy(out.data(), image.Texel(x, y), out.size() * 4);
    return;
  }
  for (uint32_t i = 0; i < out.size(); ++i) {
    out[i] = 0;
    if (image.data && y < image.height && x + i < image.width) std::memcpy(&out[i], image.Texel(x + i, y), 4);
  }
}

uint32_t PackColor32(uint32_t format, Float4 c, uint32_t flags) {
  if (flags & kEdramDumpFlagGamma) {
    for (int i = 0; i < 3; ++i) c[i] = numbers::LinearToPwlGamma(c[i]);
  }
  switch (format) {
    case kEdramDumpRgb10A2Unorm:
      return numbers::PackUnorm(c[0], 1023) | numbers::PackUnorm(c[1], 1023) << 10 |
             numbers::PackUnorm(c[2], 1023) << 20 | numbers::PackUnorm(c[3], 3) << 30;
    case kEdramDumpRgb10A2Float:
      return numbers::Float32To7e3(c[0]) | numbers::Float32To7e3(c[1]) << 10 | numbers::Float32To7e3(c[2]) << 20 |
             numbers::PackUnorm(c[3], 3) << 30;
    case kEdramDumpRg16Snorm: return numbers::PackSnorm16(c[0]) | numbers::PackSnorm16(c[1]) << 16;
    case kEdramDumpRg16Float: return uint32_t(numbers::HalfBits(c[0])) | uint32_t(numbers::HalfBits(c[1])) << 16;
    case kEdramDumpR32Float: return std::bit_cast<uint32_t>(c[0]);
    default: return PackRgba8(c);
  }
}

PackedSample PackColor64(uint32_t format, const Float4& c) {
  switch (format) {
    case kEdramDumpRgba16Snorm:
      return {numbers::PackSnorm16(c[0]) | numbers::PackSnorm16(c[1]) << 16,
              numbers::PackSnorm16(c[2]) | numbers::PackSnorm16(c[3]) << 16};
    case kEdramDumpRgba16Unorm:
      return {numbers::PackUnorm(c[0], 65535) | numbers::PackUnorm(c[1], 65535) << 16,
              numbers::PackUnorm(c[2], 65535) | numbers::PackUnorm(c[3], 65535) << 16};
    case kEdramDumpRg32Float: return {std::bit_cast<uint32_t>(c[0]), std::bit_cast<uint32_t>(c[1])};
    default:
      return {uint32_t(numbers::HalfBits(c[0])) | uint32_t(numbers::HalfBits(c[1])) << 16,
              uint32_t(numbers::HalfBits(c[2])) | uint32_t(numbers::HalfBits(c[3])) << 16};
  }
}

[[gnu::always_inline]] inline uint32_t PackDepth(uint32_t format, float depth, uint32_t stencil, uint32_t flags) {
  uint32_t depth24;
  if (format == kEdramDumpDepthD24FS8) {
    // The host keeps float depth at half the guest's value.
    depth24 = xenos::Float32To20e4(depth * 2.0f, (flags & kEdramDumpFlagRoundFloatDepth) != 0);
  } else {
    depth24 = transfer_host::RoundToNearestEven(numbers::Saturate(depth) * 16777215.0f);
  }
  return depth24 << 8 | (stencil & 0xFF);
}

using Lanes = uint32_t __attribute__((vector_size(16)));
using SignedLanes = int32_t __attribute__((vector_size(16)));
using FloatLanes = float __attribute__((vector_size(16)));

// PackDepth's float depth words of four texels as lanes: Float32To20e4's steps without its choices,
// the lanes at or below zero masked to zero. False, with nothing made, where a lane lies above zero
// and below 2^-14: such a value takes a shift by its own exponent, which the lanes do not have.
template <bool kRound>
[[gnu::always_inline]] inline bool PackFloatDepthLanes(FloatLanes depth, Lanes stencil, Lanes& words) {
  constexpr int32_t kLargest20e4AsFloat32 = 0x3FFFFFF8;
  constexpr int32_t kSmallestNormalAsFloat32 = 0x38800000;
  constexpr uint32_t kRebiasExponent = 0xC8000000;
  // The host keeps float depth at half the guest's value.
  const SignedLanes bits = SignedLanes(depth * 2.0f);
  const SignedLanes above_zero = bits > 0;
  const SignedLanes denormal = above_zero & (bits < kSmallestNormalAsFloat32);
  if (denormal[0] | denormal[1] | denormal[2] | denormal[3]) return false;
  Lanes f = Lanes(bits > kLargest20e4AsFloat32 ? kLargest20e4AsFloat32 : bits) + kRebiasExponent;
  if constexpr (kRound) f += 3 + ((f >> 3) & 1);
  words = (((f >> 3) & 0xFFFFFF) & Lanes(above_zero)) << 8 | (stencil & 0xFF);
  return true;
}

// Depth words of count Depth32Float_Stencil8 texels step bytes apart (the float, then the stencil
// byte, which a stencil view of the same texels reads), packed as PackDepth packs them with the
// format and the flags as constants, into consecutive words from out: float depth four at a time.
template <uint32_t kFormat, uint32_t kFlags, bool kStencil>
void PackDepthWords(const std::byte* texel, size_t step, uint64_t count, std::byte* out) {
  constexpr size_t kStencilByte = sizeof(float);
  auto stencil_of = [](const std::byte* at) { return kStencil ? uint32_t(uint8_t(at[kStencilByte])) : 0u; };
  uint64_t i = 0;
  if constexpr (kFormat == kEdramDumpDepthD24FS8) {
    for (; i + 4 <= count; i += 4) {
      const std::byte* at = texel + i * step;
      auto depth_at = [at, step](int lane) {
        float value;
        std::memcpy(&value, at + lane * step, sizeof(value));
        return value;
      };
      // Made from the values, not filled lane by lane through memory, which the vector's load
      // would find still in the stores.
      const FloatLanes depth{depth_at(0), depth_at(1), depth_at(2), depth_at(3)};
      const Lanes stencil{stencil_of(at), stencil_of(at + step), stencil_of(at + 2 * step), stencil_of(at + 3 * step)};
      Lanes words;
      if (!PackFloatDepthLanes<(kFlags & kEdramDumpFlagRoundFloatDepth) != 0>(depth, stencil, words)) {
        for (int lane = 0; lane < 4; ++lane) {
          const uint32_t word = PackDepth(kFormat, depth[lane], stencil[lane], kFlags);
          std::memcpy(out + (i + lane) * 4, &word, 4);
        }
        continue;
      }
      std::memcpy(out + i * 4, &words, sizeof(words));
    }
  }
  for (texel += i * step; i < count; ++i, texel += step) {
    float value;
    std::memcpy(&value, texel, sizeof(value));
    const uint32_t word = PackDepth(kFormat, value, stencil_of(texel), kFlags);
    std::memcpy(out + i * 4, &word, 4);
  }
}

using DepthWordsPacker = void (*)(const std::byte* texel, size_t step, uint64_t count, std::byte* out);

// The packers of a dump's format and flags: [0] for texels without their stencil, [1] with it.
struct DepthPackers {
  std::array<DepthWordsPacker, 2> of_stencil;
};
template <uint32_t kFormat, uint32_t kFlags>
DepthPackers PackersFor() {
  return {{PackDepthWords<kFormat, kFlags, false>, PackDepthWords<kFormat, kFlags, true>}};
}
DepthPackers DepthPackersOf(uint32_t format, uint32_t flags) {
  if (format != kEdramDumpDepthD24FS8) return PackersFor<kEdramDumpDepthD24S8, 0>();
  if (flags & kEdramDumpFlagRoundFloatDepth) return PackersFor<kEdramDumpDepthD24FS8, kEdramDumpFlagRoundFloatDepth>();
  return PackersFor<kEdramDumpDepthD24FS8, 0>();
}

// A run of depth words from one host sample's row of Depth32Float_Stencil8 texels: false, with
// nothing stored, for any other layout. The run's columns before the tile's half go to its second
// half and the rest to its first, so it is stored as two runs of consecutive words, each straight
// where it lies in EDRAM, else packed into scratch and stored word by word through the checked store.
bool DumpDepthRun(const TexelImage& depth, const TexelImage& stencil, uint32_t x, uint32_t y, uint32_t count,
                  uint32_t first_column, uint32_t half, uint64_t tile_word, const DepthPackers& packers,
                  std::vector<uint32_t>& scratch, std::span<std::byte> edram) {
  if (depth.format != MTL::PixelFormatDepth32Float_Stencil8 || !depth.data || y >= depth.height || x > depth.width ||
      count > depth.width - x) {
    return false;
  }
  const bool has_stencil = stencil.data != nullptr;
  if (has_stencil && (stencil.data != depth.data || stencil.format != MTL::PixelFormatX32_Stencil8 ||
                      stencil.bytes_per_sample != depth.bytes_per_sample || stencil.bytes_per_row != depth.bytes_per_row)) {
    return false;
  }
  const DepthWordsPacker pack = packers.of_stencil[has_stencil];
  const std::byte* texel = depth.Texel(x, y);
  const size_t step = size_t(depth.samples) * depth.bytes_per_sample;
  const uint64_t end = uint64_t(first_column) + count;
  const uint64_t split = std::clamp<uint64_t>(half, first_column, end);  // the first from the half on
  struct Part {
    uint64_t first, end, stored_at;
  };
  const Part parts[] = {{first_column, split, first_column + uint64_t(half)}, {split, end, split - half}};
  const uint64_t edram_words = edram.size() / 4;
  for (const Part& part : parts) {
    const uint64_t words = part.end - part.first;
    if (words == 0) continue;
    const std::byte* from = texel + (part.first - first_column) * step;
    const uint64_t start = tile_word + part.stored_at;
    if (tile_word <= edram_words && part.stored_at <= edram_words - tile_word && words <= edram_words - start) {
      pack(from, step, words, edram.data() + start * 4);
      continue;
    }
    scratch.resize(words);
    pack(from, step, words, reinterpret_cast<std::byte*>(scratch.data()));
    for (uint64_t i = 0; i < words; ++i) edram_host::StoreWord(edram, start + i, scratch[i]);
  }
  return true;
}

}  // namespace

void RunEdramDumpKernel(EdramDumpKind kind, xenos::MsaaSamples msaa, const orvix::metal::ComputeInvocation& run) {
  const auto c = run.bindings.Read<EdramDumpConstants>(kEdramDumpConstantsBuffer);
  const std::span<std::byte> edram = run.bindings.MutableBytes(kEdramDumpEdramBuffer);
  const TexelImage source = orvix::metal::TextureImageToRead(run.bindings.Texture(kEdramDumpSourceTexture));
  const TexelImage stencil = orvix::metal::TextureImageToRead(run.bindings.Texture(kEdramDumpStencilTexture));
  const bool is_depth = kind == MetalRenderTargetCache::kEdramDumpDepth32bpp;
  const bool is_64bpp = kind == MetalRenderTargetCache::kEdramDumpColor64bpp;
  const bool has_stencil = is_depth && (c.flags & kEdramDumpFlagHasStencil);
  const uint32_t half = c.tile_size_x / 2;
  const uint64_t tile_words = uint64_t(c.tile_size_x) * c.tile_size_y;
  const DepthPackers depth_packers = DepthPackersOf(c.format, c.flags);

  // A row of the grid is worked in runs that stay in one tile: the tile's address, and the source
  // texels' place, found once per run; the run's source texels read as one row where they lie in
  // one row of one sample (one and two samples), else one at a time.
  const MTL::Size& grid = run.threads_per_grid;
  const uint32_t width = uint32_t(std::min<NS::UInteger>(grid.width, std::numeric_limits<uint32_t>::max()));
  // 8-bit RGBA dumped as 8-bit RGBA outside the gamma curve packs every texel back to its own
  // bytes (each of the 256 levels survives unorm and back): the words are copied as they are.
  const bool copies_words = !is_depth && !is_64bpp && !(c.flags & kEdramDumpFlagGamma) && PacksAsRgba8(c.format) &&
                            source.format == MTL::PixelFormatRGBA8Unorm && IdentitySwizzle(source.swizzle) &&
                            source.bytes_per_sample == 4;
  // One grid row: its words lie in tiles of their own while the dispatch spans fewer tiles than
  // EDRAM has, so rows go to the device's row threads then.
  auto dump_row = [&](uint32_t gy, std::vector<Float4>& values, std::vector<Float4>& stencils,
                      std::vector<uint32_t>& texel_words) {
    const auto [tile_row, sample_row] = edram_host::FastDivide(uint32_t(gy), c.tile_size_y, c.tile_size_inv_y);
    for (uint32_t gx = 0; gx < width;) {
      const auto [tile_column, first_column] = edram_host::FastDivide(gx, c.tile_size_x, c.tile_size_inv_x);
      // A divisor the inverse does not match gives no run: one texel, as its own quotient says.
      const uint32_t run_length =
          first_column < c.tile_size_x ? std::min(c.tile_size_x - first_column, width - gx) : 1;
      const uint32_t tile = c.dispatch_first_tile + tile_row * c.dest_pitch_tiles + tile_column;
      const uint64_t tile_word = (tile & edram::kTileMask) * tile_words + uint64_t(sample_row) * c.tile_size_x;
      // The target's tiles past 2047 continue from tile 0, so its relative tile wraps as well.
      const auto [source_row, source_column] = edram_host::FastDivide(
          (tile - c.source_base_tiles) & edram::kTileMask, c.source_pitch_tiles, c.source_pitch_tiles_inv);
      const uint32_t source_x = source_column * c.tile_size_x + first_column;
      const uint32_t source_y = source_row * c.tile_size_y + sample_row;
      const edram_host::HostSample first = edram_host::HostSampleOf(source_x, source_y, msaa, source.samples);
      if (copies_words && msaa != xenos::MsaaSamples::k4X) {
        const TexelImage sample_image = edram_host::SampleImage(source, first.sample);
        const uint64_t start = tile_word + first_column;
        const bool fits = start <= edram.size() / 4 && run_length <= edram.size() / 4 - start;
        // A run inside one single-sample row goes straight from the texels to the EDRAM words.
        if (fits && sample_image.data && sample_image.bytes_per_sample == 4 && first.y < sample_image.height &&
            first.x <= sample_image.width && run_length <= sample_image.width - first.x) {
          std::memcpy(edram.data() + start * 4, sample_image.Texel(first.x, first.y), size_t(run_length) * 4);
          gx += run_length;
          continue;
        }
        texel_words.resize(run_length);
        ReadWordRow(sample_image, first.x, first.y, texel_words);
        if (fits) {
          std::memcpy(edram.data() + start * 4, texel_words.data(), size_t(run_length) * 4);
        } else {
          for (uint32_t i = 0; i < run_length; ++i) edram_host::StoreWord(edram, start + i, texel_words[i]);
        }
        gx += run_length;
        continue;
      }
      if (is_depth && msaa != xenos::MsaaSamples::k4X &&
          DumpDepthRun(edram_host::SampleImage(source, first.sample),
                       has_stencil ? edram_host::SampleImage(stencil, first.sample) : TexelImage{}, first.x, first.y,
                       run_length, first_column, half, tile_word, depth_packers, texel_words, edram)) {
        gx += run_length;
        continue;
      }
      values.resize(run_length);
      if (has_stencil) stencils.resize(run_length);
      if (msaa != xenos::MsaaSamples::k4X) {
        // Consecutive samples of one row are consecutive texels of one host sample.
        orvix::metal::ReadTexelRow(edram_host::SampleImage(source, first.sample), first.x, first.y, values);
        if (has_stencil) {
          orvix::metal::ReadTexelRow(edram_host::SampleImage(stencil, first.sample), first.x, first.y, stencils);
        }
      } else {
        for (uint32_t i = 0; i < run_length; ++i) {
          const edram_host::HostSample at = edram_host::HostSampleOf(source_x + i, source_y, msaa, source.samples);
          values[i] = orvix::metal::ReadTexel(edram_host::SampleImage(source, at.sample), at.x, at.y);
          if (has_stencil) {
            stencils[i] = orvix::metal::ReadTexel(edram_host::SampleImage(stencil, at.sample), at.x, at.y);
          }
        }
      }
      for (uint32_t i = 0; i < run_length; ++i) {
        uint32_t column = first_column + i;
        if (is_depth) column = column < half ? column + half : column - half;
        uint64_t word = tile_word + column;
        const Float4& value = values[i];
        if (is_depth) {
          const uint32_t stencil_value = has_stencil ? uint32_t(stencils[i][0]) : 0;
          edram_host::StoreWord(edram, word, PackDepth(c.format, value[0], stencil_value, c.flags));
        } else if (is_64bpp) {
          const PackedSample packed = PackColor64(c.format, value);
          word *= 2;
          edram_host::StoreWord(edram, word, packed.low);
          edram_host::StoreWord(edram, word + 1, packed.high);
        } else {
          edram_host::StoreWord(edram, word, PackColor32(c.format, value, c.flags));
        }
      }
      gx += run_length;
    }
  };
  const uint64_t tile_rows = c.tile_size_y ? (grid.height + c.tile_size_y - 1) / c.tile_size_y : 0;
  const uint64_t tile_columns = c.tile_size_x ? (uint64_t(width) + c.tile_size_x - 1) / c.tile_size_x : 0;
  const bool rows_apart = tile_rows != 0 && tile_columns <= c.dest_pitch_tiles &&
                          (tile_rows - 1) * c.dest_pitch_tiles + tile_columns <= edram::kTileCount;
  const uint32_t rows = uint32_t(std::min<NS::UInteger>(grid.height, std::numeric_limits<uint32_t>::max()));
  auto dump_rows = [&](uint32_t first, uint32_t end) {
    std::vector<Float4> values, stencils;
    std::vector<uint32_t> texel_words;
    for (uint32_t gy = first; gy < end; ++gy) dump_row(gy, values, stencils, texel_words);
  };
  if (rows_apart) {
    orvix::metal::ForEachRowBlock(run.pipeline ? run.pipeline->device() : nullptr, rows, dump_rows);
  } else {
    dump_rows(0, rows);
  }
}

Float4 UnpackEdramColorForLoad(uint32_t format, bool is_64bpp, uint32_t low, uint32_t high) {
  // The host keeps 16-bit fixed-point colour in [-1, 1], as the dump packs it.
  auto snorm = [](uint32_t v) { return std::max(float(int16_t(uint16_t(v))) / 32767.0f, -1.0f); };
  auto unorm = [](uint32_t v, uint32_t bits) { return float(v & ((1u << bits) - 1)) / float((1u << bits) - 1); };
  using F = xenos::ColorRenderTargetFormat;
  if (is_64bpp) {
    switch (F(format)) {
      case F::k_16_16_16_16: return {snorm(low), snorm(low >> 16), snorm(high), snorm(high >> 16)};
      case F::k_16_16_16_16_FLOAT:
        return {numbers::HalfToFloat(low), numbers::HalfToFloat(low >> 16), numbers::HalfToFloat(high),
                numbers::HalfToFloat(high >> 16)};
      case F::k_32_32_FLOAT: return {std::bit_cast<float>(low), std::bit_cast<float>(high), 0.0f, 0.0f};
      default: return {0.0f, 0.0f, 0.0f, 0.0f};
    }
  }
  switch (F(format)) {
    case F::k_8_8_8_8:
    case F::k_8_8_8_8_GAMMA: return {unorm(low, 8), unorm(low >> 8, 8), unorm(low >> 16, 8), unorm(low >> 24, 8)};
    case F::k_2_10_10_10:
    case F::k_2_10_10_10_AS_10_10_10_10:
      return {unorm(low, 10), unorm(low >> 10, 10), unorm(low >> 20, 10), unorm(low >> 30, 2)};
    case F::k_2_10_10_10_FLOAT:
    case F::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return {numbers::Float7e3To32(low), numbers::Float7e3To32(low >> 10), numbers::Float7e3To32(low >> 20),
              unorm(low >> 30, 2)};
    case F::k_16_16: return {snorm(low), snorm(low >> 16), 0.0f, 1.0f};
    case F::k_16_16_FLOAT: return {numbers::HalfToFloat(low), numbers::HalfToFloat(low >> 16), 0.0f, 1.0f};
    case F::k_32_FLOAT: return {std::bit_cast<float>(low), 0.0f, 0.0f, 1.0f};
    default: return {0.0f, 0.0f, 0.0f, 0.0f};
  }
}

void DrawEdramLoad(bool msaa, const orvix::metal::DrawInvocation& draw) {
  if (!draw.pass) return;
  const MTL::RenderPassColorAttachmentDescriptor* attachment = draw.pass->colorAttachments()->object(0);
  if (!attachment || !attachment->texture()) return;
  const TexelImage target =
      orvix::metal::TextureImage(attachment->texture(), uint32_t(attachment->level()), uint32_t(attachment->slice()));
  if (!target.data) return;
  const auto c = draw.fragment.Read<EdramLoadConstants>(kEdramLoadConstantsBuffer);
  const std::span<const std::byte> edram = draw.fragment.Bytes(kEdramLoadEdramBuffer);
  const auto msaa_mode = xenos::MsaaSamples(std::min<uint32_t>(c.msaa_samples, 2));
  const bool is_64bpp = c.format_is_64bpp != 0;
  const EdramSurface surface = EdramSurface::Make(c.base_tiles, c.pitch_tiles << (is_64bpp ? 1 : 0), is_64bpp,
                                                  false, std::max(c.resolution_scale_x, 1u),
                                                  std::max(c.resolution_scale_y, 1u));
  // With the sample mask only sample_id is written; without it every sample takes that colour.
  const TexelImage written = msaa ? edram_host::SampleImage(target, c.sample_id) : target;
  if (!written.data) return;

  // The full-target triangle covers every pixel inside the viewport and the scissor.
  const MTL::Viewport& viewport = draw.viewport;
  const int64_t x0 = std::max({int64_t(draw.scissor.x), int64_t(std::ceil(viewport.originX - 0.5)), int64_t{0}});
  const int64_t y0 = std::max({int64_t(draw.scissor.y), int64_t(std::ceil(viewport.originY - 0.5)), int64_t{0}});
  const int64_t x1 = std::min({int64_t(draw.scissor.x + draw.scissor.width),
                               int64_t(std::ceil(viewport.originX + viewport.width - 0.5)), int64_t(target.width)});
  const int64_t y1 = std::min({int64_t(draw.scissor.y + draw.scissor.height),
                               int64_t(std::ceil(viewport.originY + viewport.height - 0.5)), int64_t(target.height)});
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x) {
      uint32_t sample_x, sample_y;
      edram_host::EdramSampleOfHost(uint32_t(x), uint32_t(y), c.sample_id, msaa_mode, sample_x, sample_y);
      const uint64_t word = surface.WordIndex(sample_x, sample_y);
      const uint32_t low = edram_host::LoadWord(edram, word);
      const uint32_t high = is_64bpp ? edram_host::LoadWord(edram, word + 1) : 0;
      orvix::metal::WriteTexel(written, uint32_t(x), uint32_t(y),
                               UnpackEdramColorForLoad(c.format, is_64bpp, low, high));
    }
  }
}

}  // namespace orvix::graphics::metal
