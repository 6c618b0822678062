/*
 * Turns the guest's resolve registers into a description of one copy or clear from EDRAM to
 * memory, and then into a compute dispatch. GetResolveInfo finds the rectangle, clips and aligns
 * it, and works out the destination address, the range it may modify and the EDRAM tiles it starts
 * from. ResolveInfo::GetCopyShader uses that result to choose a shader, fill its constants and
 * count thread groups, so it needs a ResolveInfo from a successful call. Positions are passed on
 * in units of eight pixels, which is why the rectangle must be aligned before anything is derived
 * from it.
 */
#include "orvix/graphics/util/draw_resolve.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/pipeline/shader/vertex_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/registers.h"
#include "orvix/graphics/util/draw.h"
#include "orvix/log.h"
#include "orvix/ui/fixed_point.h"

namespace orvix::graphics::draw_util {

// Indexed by ResolveCopyShaderIndex, so the entries must stay in the order of the enum; kUnknown
// is the array size and has no entry. The number is the base-2 logarithm of the group width in
// pixels: 6 means 64 pixels.
const ResolveCopyShaderInfo resolve_copy_shader_info[size_t(ResolveCopyShaderIndex::kUnknown)] = {
    {"Resolve Copy Fast 32bpp 1x/2xMSAA", 6}, {"Resolve Copy Fast 32bpp 4xMSAA", 6},
    {"Resolve Copy Fast 64bpp 1x/2xMSAA", 5}, {"Resolve Copy Fast 64bpp 4xMSAA", 5},
    {"Resolve Copy Full 8bpp", 6},            {"Resolve Copy Full 16bpp", 5},
    {"Resolve Copy Full 32bpp", 5},           {"Resolve Copy Full 64bpp", 5},
    {"Resolve Copy Full 128bpp", 4},
};

namespace {

// The resolve rectangle is drawn as three vertices: six floats.
constexpr uint32_t kResolveVertexBufferWords = 6;

// The four alignment helpers need a power of two, since they work by masking: 13 aligned down to 8
// is 8, and aligned up is 16.
uint32_t AlignDown(uint32_t value, uint32_t alignment) { return value & ~(alignment - 1); }
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
// The signed forms round towards negative infinity on the way down, so -3 becomes -8 and not 0.
int32_t AlignDown(int32_t value, int32_t alignment) { return value & ~(alignment - 1); }
int32_t AlignUp(int32_t value, int32_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }
// Unlike the alignment helpers, this takes any nonzero divisor, which the 80-sample tile width
// requires: 81 / 80 gives 2.
uint32_t DivideRoundUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

// Render-target formats whose bits a texture format holds unchanged, so that a copy needs no
// conversion.
bool IsColorResolveFormatBitwiseEquivalent(xenos::ColorRenderTargetFormat source, xenos::TextureFormat dest) {
  using xenos::ColorRenderTargetFormat;
  using xenos::TextureFormat;
  switch (source) {
    case ColorRenderTargetFormat::k_8_8_8_8:
    // Gamma is treated like linear here because the stored bits are copied as they are, with no
    // conversion of the curve.
    case ColorRenderTargetFormat::k_8_8_8_8_GAMMA:
      return dest == TextureFormat::k_8_8_8_8 || dest == TextureFormat::k_DXT1 ||
             dest == TextureFormat::k_8_8_8_8_AS_16_16_16_16;
    case ColorRenderTargetFormat::k_2_10_10_10:
    case ColorRenderTargetFormat::k_2_10_10_10_AS_10_10_10_10:
      return dest == TextureFormat::k_2_10_10_10 || dest == TextureFormat::k_2_10_10_10_AS_16_16_16_16;
    case ColorRenderTargetFormat::k_16_16_FLOAT:
      return dest == TextureFormat::k_16_16_FLOAT;
    case ColorRenderTargetFormat::k_16_16_16_16_FLOAT:
      return dest == TextureFormat::k_16_16_16_16_FLOAT;
    case ColorRenderTargetFormat::k_32_FLOAT:
      return dest == TextureFormat::k_32_FLOAT;
    case ColorRenderTargetFormat::k_32_32_FLOAT:
      return dest == TextureFormat::k_32_32_FLOAT;
    // The fixed-point 16-bit formats land here too, so they go through a full shader, never a fast
    // copy.
    default:
      return false;
  }
}

const char* FormatName(xenos::TextureFormat format) { return FormatInfo::Get(format)->name; }

}  // namespace

// Maps the guest's sample choice to one the surface really has, so that later code never selects a
// missing sample or averages depth. A single-sampled surface has only sample 0.
xenos::CopySampleSelect SanitizeCopySampleSelect(xenos::CopySampleSelect sample_select, xenos::MsaaSamples msaa_samples,
                                                 bool is_depth) {
  using xenos::CopySampleSelect;
  switch (msaa_samples) {
    case xenos::MsaaSamples::k1X:
      return CopySampleSelect::k0;
    case xenos::MsaaSamples::k2X:
      // With two samples, 2 and 3 fold onto 0 and 1. This must come before the comparison with
      // k01, which then catches only the averaging modes.
      if (sample_select == CopySampleSelect::k2) return CopySampleSelect::k0;
      if (sample_select == CopySampleSelect::k3) return CopySampleSelect::k1;
      if (uint32_t(sample_select) >= uint32_t(CopySampleSelect::k01)) {
        // Depth samples cannot be averaged.
        return is_depth ? CopySampleSelect::k0 : CopySampleSelect::k01;
      }
      return sample_select;
    default:
      // Values past the last defined mode are treated as the average of all four samples.
      if (uint32_t(sample_select) > uint32_t(CopySampleSelect::k0123)) sample_select = CopySampleSelect::k0123;
      // For depth, an average is replaced by the first sample of its group: k01 and k0123 become
      // sample 0, and k23 becomes sample 2.
      if (is_depth) {
        if (sample_select == CopySampleSelect::k01 || sample_select == CopySampleSelect::k0123) {
          return CopySampleSelect::k0;
        }
        if (sample_select == CopySampleSelect::k23) return CopySampleSelect::k2;
      }
      return sample_select;
  }
}

// Finds the EDRAM tiles a resolve touches, as a first tile, the tiles used in each row and the
// number of rows. Partly covered tiles count in full: starts are rounded down and ends up.
void GetResolveEdramTileSpan(ResolveEdramInfo edram_info, ResolveCoordinateInfo coordinate_info, uint32_t height_div_8,
                             uint32_t& base_out, uint32_t& row_length_used_out, uint32_t& rows_out) {
  const xenos::MsaaSamples msaa = edram_info.msaa_samples;
  // A shift of 3 turns units of eight pixels into pixels. 4x MSAA and 64bpp each double the width,
  // while 2x and 4x both double the height. At 4x and 32bpp, offset 1 and width 10 span samples 16
  // to 176, which is tiles 0 to 3.
  const uint32_t x_shift = 3 + (msaa == xenos::MsaaSamples::k4X ? 1 : 0) + (edram_info.format_is_64bpp ? 1 : 0);
  const uint32_t y_shift = 3 + (msaa != xenos::MsaaSamples::k1X ? 1 : 0);
  const uint32_t x_offset = coordinate_info.edram_offset_x_div_8;
  const uint32_t y_offset = coordinate_info.edram_offset_y_div_8;
  const uint32_t x0 = (x_offset << x_shift) / kEdramTileWidthSamples;
  const uint32_t x1 = DivideRoundUp((x_offset + coordinate_info.width_div_8) << x_shift, kEdramTileWidthSamples);
  const uint32_t y0 = (y_offset << y_shift) / kEdramTileHeightSamples;
  const uint32_t y1 = DivideRoundUp((y_offset + height_div_8) << y_shift, kEdramTileHeightSamples);
  // Rows are stepped by the surface pitch and not by the length used, so a narrow resolve leaves
  // gaps between its rows.
  base_out = edram_info.base_tiles + y0 * edram_info.pitch_tiles + x0;
  row_length_used_out = x1 - x0;
  rows_out = y1 - y0;
}

bool GetResolveInfo(const RegisterFile& regs, const memory::Memory& memory, uint32_t resolution_scale_x,
                    uint32_t resolution_scale_y, bool fixed_16_truncated, bool fixed_16_16_16_16_truncated,
                    ResolveInfo& info_out) {
  // Everything starts at zero, so the depth or color half that is not filled in below stays zero
  // in the result.
  ResolveInfo info = {};
  info.rb_copy_control = regs.Get<reg::RB_COPY_CONTROL>();
  const xenos::CopyCommand copy_command = info.rb_copy_control.copy_command;
  if (copy_command == xenos::CopyCommand::kConstantOne) {
    ORVIX_LOG_ERROR(log::gpu(), "Unsupported resolve copy command {}. Report the game to Vantri developers",
                    uint32_t(copy_command));
    return false;
  }

  // The rectangle, from the three vertices of the guest's resolve draw.
  xenos::vn_gpu_vertex_fetch_t fetch;
  fetch.dword_0.value = regs.Read(reg::kFetchConstantsBase);
  fetch.dword_1.value = regs.Read(reg::kFetchConstantsBase + 1);
  // The size is counted in words, so only a buffer of exactly three two-float vertices is
  // accepted.
  if (fetch.dword_0.type != xenos::kFetchConstantTypeVertex || fetch.dword_1.size != kResolveVertexBufferWords) {
    ORVIX_LOG_ERROR(log::gpu(), "Unsupported resolve vertex buffer format");
    return false;
  }
  // The fetch constant holds a dword address; the shift makes it a byte address.
  const uint32_t vertices_address = uint32_t(fetch.dword_0.address) << 2;
  const bool pixel_center_at_integer = regs.Get<reg::PA_SU_VTX_CNTL>().pix_center;
  const uint8_t* vertices = PhysicalAccess(memory).Readable(
      vertices_address & memory::kPhysicalMask, kResolveVertexBufferWords * sizeof(uint32_t), "Resolve vertex buffer");
  // Ends the resolve when the vertices cannot be read, without a further message from here.
  if (!vertices) return false;
  int32_t fixed[kResolveVertexBufferWords];
  for (uint32_t i = 0; i < kResolveVertexBufferWords; ++i) {
    uint32_t word;
    // Copying the bytes avoids assuming anything about the alignment of guest memory. The swap
    // must come before the bits are viewed as a float.
    std::memcpy(&word, vertices + i * sizeof(word), sizeof(word));
    float coordinate = std::bit_cast<float>(xenos::GpuSwap(word, fetch.dword_1.endian));
    // Applied whenever the register bit is clear, whatever half_pixel_offset says, since that
    // setting does not affect which guest pixels are resolved.
    if (!pixel_center_at_integer) coordinate += 0.5f;
    fixed[i] = ui::FloatToD3D11Fixed16p8(coordinate);
  }
  // 16.8 fixed point to pixels, rounding to nearest with halves down.
  auto to_pixels = [](int32_t value) { return (value + 127) >> 8; };
  // X values sit at even indices and Y values at odd ones. Taking the minimum and maximum gives
  // the bounding rectangle whatever order the vertices come in.
  int32_t x0 = to_pixels(std::min({fixed[0], fixed[2], fixed[4]}));
  int32_t y0 = to_pixels(std::min({fixed[1], fixed[3], fixed[5]}));
  int32_t x1 = to_pixels(std::max({fixed[0], fixed[2], fixed[4]}));
  int32_t y1 = to_pixels(std::max({fixed[1], fixed[3], fixed[5]}));
  // This offset is for the vertices only. GetScissor applies the window offset to the scissor
  // under a separate flag.
  if (regs.Get<reg::PA_SU_SC_MODE_CNTL>().vtx_window_offset_enable) {
    const auto window_offset = regs.Get<reg::PA_SC_WINDOW_OFFSET>();
    x0 += window_offset.window_x_offset;
    x1 += window_offset.window_x_offset;
    y0 += window_offset.window_y_offset;
    y1 += window_offset.window_y_offset;
  }
  Scissor scissor;
  // The pitch limit is left out here because it is applied below, against an aligned pitch and
  // with a message.
  GetScissor(regs, scissor, false);
  x0 = std::clamp(x0, int32_t(scissor.offset[0]), int32_t(scissor.offset[0] + scissor.extent[0]));
  x1 = std::clamp(x1, int32_t(scissor.offset[0]), int32_t(scissor.offset[0] + scissor.extent[0]));
  y0 = std::clamp(y0, int32_t(scissor.offset[1]), int32_t(scissor.offset[1] + scissor.extent[1]));
  y1 = std::clamp(y1, int32_t(scissor.offset[1]), int32_t(scissor.offset[1] + scissor.extent[1]));
  const int32_t alignment = int32_t(kResolveAlignmentPixels);
  // Aligning outward after the scissor keeps every touched block whole, so the region can reach a
  // few pixels past the scissor: 3 to 13 becomes 0 to 16.
  x0 = AlignDown(x0, alignment);
  y0 = AlignDown(y0, alignment);
  x1 = AlignUp(x1, alignment);
  y1 = AlignUp(y1, alignment);

  const auto surface_info = regs.Get<reg::RB_SURFACE_INFO>();
  const uint32_t msaa_value = uint32_t(surface_info.msaa_samples.value());
  // The field can hold a value beyond 4x, so it is checked as a number before being used as a
  // sample count.
  if (msaa_value > uint32_t(xenos::MsaaSamples::k4X)) {
    ORVIX_LOG_ERROR(log::gpu(), "{}x MSAA requested by the guest in a resolve, Xenos only supports up to 4x",
                    1u << msaa_value);
    return false;
  }
  const xenos::MsaaSamples msaa = surface_info.msaa_samples;
  // Rounded down so that edges cut to the pitch below remain multiples of eight.
  const int32_t pitch = int32_t(AlignDown(uint32_t(surface_info.surface_pitch), kResolveAlignmentPixels));
  if (x1 > pitch) {
    ORVIX_LOG_ERROR(log::gpu(), "Resolve region {} <= x < {} is outside the surface pitch {}", x0, x1, pitch);
    // The part inside the pitch is still resolved. If the region lies wholly outside, both edges
    // meet at the pitch and the empty check below ends the resolve.
    x0 = std::min(x0, pitch);
    x1 = std::min(x1, pitch);
  }
  if (y1 - y0 > int32_t(kMaxResolveSize)) {
    ORVIX_LOG_ERROR(log::gpu(), "Resolve region {} <= y < {} is taller than {}", y0, y1, kMaxResolveSize);
    // Keeps the top of the region and drops the rows beyond the limit.
    y1 = y0 + int32_t(kMaxResolveSize);
  }
  // Must follow all the clipping above. Past this point the edges are ordered, so the unsigned
  // differences cannot wrap.
  if (x0 >= x1 || y0 >= y1) {
    ORVIX_LOG_ERROR(log::gpu(), "Resolve region is empty");
    return false;
  }
  const uint32_t left = uint32_t(x0), top = uint32_t(y0), right = uint32_t(x1), bottom = uint32_t(y1);
  info.coordinate_info.width_div_8 = (right - left) / kResolveAlignmentPixels;
  info.coordinate_info.resolution_scale_x = resolution_scale_x;
  info.coordinate_info.resolution_scale_y = resolution_scale_y;
  info.height_div_8 = (bottom - top) / kResolveAlignmentPixels;

  const bool is_depth = info.IsCopyingDepth();
  const xenos::CopySampleSelect guest_sample_select = info.rb_copy_control.copy_sample_select;
  const xenos::CopySampleSelect sample_select = SanitizeCopySampleSelect(guest_sample_select, msaa, is_depth);
  // A corrected sample choice is only reported; the resolve goes on with the replacement.
  if (sample_select != guest_sample_select) {
    ORVIX_LOG_WARN(log::gpu(), "Incorrect resolve sample selected for {}-sample {}: {}, treating like {}",
                   1u << msaa_value, is_depth ? "depth" : "color", uint32_t(guest_sample_select),
                   uint32_t(sample_select));
  }
  info.copy_dest_coordinate_info.copy_sample_select = sample_select;

  // The destination.
  reg::RB_COPY_DEST_INFO dest_info = regs.Get<reg::RB_COPY_DEST_INFO>();
  const auto depth_info = regs.Get<reg::RB_DEPTH_INFO>();
  xenos::TextureFormat dest_format;
  if (is_depth) {
    // A depth copy takes its format from the depth buffer, and the format in the destination
    // register is ignored.
    dest_format = depth_info.depth_format == xenos::DepthRenderTargetFormat::kD24FS8 ? xenos::TextureFormat::k_24_8_FLOAT
                                                                                     : xenos::TextureFormat::k_24_8;
  } else {
    // These formats are copied as the guest gave them; the copy treats them like the formats of
    // the same layout.
    dest_format = dest_info.copy_dest_format;
    // Used only to word the warning. The guest's own format is what goes into the result.
    xenos::TextureFormat treated_like = dest_format;
    if (dest_format == xenos::TextureFormat::k_8_A || dest_format == xenos::TextureFormat::k_8_B) {
      treated_like = xenos::TextureFormat::k_8;
    } else if (dest_format == xenos::TextureFormat::k_8_8_8_8_A) {
      treated_like = xenos::TextureFormat::k_8_8_8_8;
    }
    if (treated_like != dest_format) {
      ORVIX_LOG_WARN(log::gpu(),
                     "Resolving to format {}, which is untested - treating like {}. Report the game to Vantri "
                     "developers!",
                     FormatName(dest_format), FormatName(treated_like));
    }
  }
  // A null copy only clears: it writes no memory, and its destination registers are not read.
  const bool copies = copy_command != xenos::CopyCommand::kNull;
  const auto dest_pitch = regs.Get<reg::RB_COPY_DEST_PITCH>();
  const uint32_t dest_pitch_pixels = dest_pitch.copy_dest_pitch;
  const uint32_t dest_height_pixels = dest_pitch.copy_dest_height;
  // Counted in whole tiles of 32 pixels, rounded up: a pitch of 33 gives 2.
  info.copy_dest_coordinate_info.pitch_aligned_div_32 =
      AlignUp(dest_pitch_pixels, texture_util::kTileWidthHeight) / texture_util::kTileWidthHeight;
  info.copy_dest_coordinate_info.height_aligned_div_32 =
      AlignUp(dest_height_pixels, texture_util::kTileWidthHeight) / texture_util::kTileWidthHeight;
  const uint32_t dest_base = regs.Read(reg::RB_COPY_DEST_BASE);
  const FormatInfo* dest_format_info = FormatInfo::Get(dest_format);
  // Starting at the base means that paths which compute no range end up with a length of zero.
  uint32_t dest_extent_end = dest_base;
  if (!copies) {
    info.copy_dest_base = dest_base;
    info.copy_dest_extent_start = dest_base;
  } else if (!is_depth && dest_format_info->type != FormatType::kUncompressed) {
    // The error does not end the function: the remaining fields are still filled in, with an empty
    // destination range.
    ORVIX_LOG_ERROR(log::gpu(), "Tried to resolve to format {}, which is not a ColorFormat", dest_format_info->name);
    info.copy_dest_base = dest_base;
    info.copy_dest_extent_start = dest_base;
  } else {
    // Formats of fewer than eight bits per pixel are laid out by bytes.
    const uint32_t b = uint32_t(std::bit_width(std::max(dest_format_info->bits_per_pixel / 8, 1u))) - 1;
    const bool is_3d = dest_info.copy_dest_array;
    const uint32_t slice = dest_info.copy_dest_slice;
    // Larger pixels use a smaller granule: in 2D it is 128 pixels for 8bpp, 64 for 16bpp and 32
    // from 32bpp up. In 3D the height is fixed at 32 and the width is halved for the smaller
    // formats.
    const uint32_t granule_x = 128u >> std::min(b + (is_3d ? 1 : 0), 2u);
    const uint32_t granule_y = is_3d ? 32u : 128u >> std::min(b, 2u);
    // The position is split in two: the granule's origin goes into the base address and the rest
    // is left to the shader. For left 40 with a granule of 32, the origin is 32 and the offset is
    // 8 pixels, stored as 1.
    info.copy_dest_coordinate_info.offset_x_div_8 = (left & (granule_x - 1)) / kResolveAlignmentPixels;
    info.copy_dest_coordinate_info.offset_y_div_8 = (top & (granule_y - 1)) / kResolveAlignmentPixels;
    const uint32_t origin_x = AlignDown(left, granule_x), origin_y = AlignDown(top, granule_y);
    // The modified range starts at the 32-pixel tile holding the corner, which can differ from the
    // granule origin used for the base: at 8bpp, left 100 has origin 0 but tile 96.
    const uint32_t extent_x = AlignDown(left, texture_util::kTileWidthHeight);
    const uint32_t extent_y = AlignDown(top, texture_util::kTileWidthHeight);
    if (is_3d) {
      // The base is computed for slice 0. The slice number itself remains in dest_info, which is
      // handed to the shader as a constant.
      info.copy_dest_base = dest_base + texture_util::GetTiledOffset3D(origin_x, origin_y, 0, dest_pitch_pixels,
                                                                       dest_height_pixels, b);
      info.copy_dest_extent_start = dest_base + texture_util::GetTiledOffset3D(extent_x, extent_y, slice & 3,
                                                                               dest_pitch_pixels, dest_height_pixels, b);
      dest_extent_end = dest_base + texture_util::GetTiledAddressUpperBound3D(right, bottom, slice + 1,
                                                                              dest_pitch_pixels, dest_height_pixels, b);
    } else {
      info.copy_dest_base = dest_base + texture_util::GetTiledOffset2D(origin_x, origin_y, dest_pitch_pixels, b);
      info.copy_dest_extent_start =
          dest_base + texture_util::GetTiledOffset2D(extent_x, extent_y, dest_pitch_pixels, b);
      dest_extent_end = dest_base + texture_util::GetTiledAddressUpperBound2D(right, bottom, dest_pitch_pixels, b);
    }
  }
  info.copy_dest_extent_length = dest_extent_end - info.copy_dest_extent_start;

  // Where the rectangle starts in EDRAM: tiles of 80x16 samples.
  const uint32_t sample_shift_x = msaa == xenos::MsaaSamples::k4X ? 1 : 0;
  // 4x MSAA doubles samples in both directions, while 2x doubles only the rows.
  const uint32_t sample_shift_y = msaa != xenos::MsaaSamples::k1X ? 1 : 0;
  // The offset inside the first tile, in units of eight pixels. At 1x, left 168 is 8 samples into
  // its tile, giving 1; at 4x, left 48 is sample 96, 16 into its tile, which is also 1. The width
  // needs a remainder because 80 is not a power of two.
  info.coordinate_info.edram_offset_x_div_8 =
      ((left << sample_shift_x) % kEdramTileWidthSamples) >> (sample_shift_x + 3);
  info.coordinate_info.edram_offset_y_div_8 =
      ((top << sample_shift_y) & (kEdramTileHeightSamples - 1)) >> (sample_shift_y + 3);
  // Uses the guest's full pitch, not the one rounded down for clipping, so that rows are spaced as
  // the surface is laid out: 640 pixels at 4x are 1280 samples, or 16 tiles.
  const uint32_t pitch_tiles =
      DivideRoundUp(uint32_t(surface_info.surface_pitch) << sample_shift_x, kEdramTileWidthSamples);
  // Whole tiles from the surface base to the one holding the corner: at 1x with a pitch of 16
  // tiles, left 168 and top 40 give 2 + 2 * 16 = 34.
  const uint32_t origin_tile = (left << sample_shift_x) / kEdramTileWidthSamples +
                               ((top << sample_shift_y) / kEdramTileHeightSamples) * pitch_tiles;
  const bool fill_half_pixel_offset = cvars::resolve_resolution_scale_fill_half_pixel_offset.get() &&
                                      cvars::half_pixel_offset.get() &&
                                      (resolution_scale_x > 1 || resolution_scale_y > 1) && !pixel_center_at_integer;

  // Also filled for a color copy that clears depth, so one result can describe both buffers.
  if (is_depth || info.rb_copy_control.depth_clear_enable) {
    info.depth_edram_info.pitch_tiles = pitch_tiles;
    info.depth_edram_info.msaa_samples = msaa;
    info.depth_edram_info.is_depth = true;
    // Tile addresses wrap at the end of EDRAM. The unshifted base is kept separately in
    // depth_original_base.
    info.depth_edram_info.base_tiles = (uint32_t(depth_info.depth_base) + origin_tile) % kEdramTileCount;
    info.depth_edram_info.format = uint32_t(depth_info.depth_format.value());
    info.depth_edram_info.fill_half_pixel_offset = fill_half_pixel_offset;
    info.depth_original_base = depth_info.depth_base;
  }
  int32_t exp_bias = 0;
  xenos::ColorRenderTargetFormat color_format = xenos::ColorRenderTargetFormat::k_8_8_8_8;
  if (!is_depth) {
    reg::RB_COLOR_INFO color_info;
    color_info.value = regs.Read(reg::RB_COLOR_INFO::kRegisterIndices[info.rb_copy_control.copy_src_select]);
    color_format = color_info.color_format;
    const bool is_64bpp = xenos::IsColorRenderTargetFormat64bpp(color_format);
    // A 64bpp surface takes twice the tiles, so the pitch and the origin must double together:
    // origin 34 becomes 68. Doubling only one would point at the wrong row.
    info.color_edram_info.pitch_tiles = pitch_tiles << (is_64bpp ? 1 : 0);
    info.color_edram_info.msaa_samples = msaa;
    info.color_edram_info.base_tiles =
        (uint32_t(color_info.color_base) + (origin_tile << (is_64bpp ? 1 : 0))) % kEdramTileCount;
    info.color_edram_info.format = uint32_t(color_format);
    info.color_edram_info.format_is_64bpp = is_64bpp;
    info.color_edram_info.fill_half_pixel_offset = fill_half_pixel_offset;
    info.color_original_base = color_info.color_base;
    exp_bias = dest_info.copy_dest_exp_bias;
    // The host keeps these fixed-point formats in a range that is 32 times smaller.
    if ((color_format == xenos::ColorRenderTargetFormat::k_16_16 && fixed_16_truncated) ||
        (color_format == xenos::ColorRenderTargetFormat::k_16_16_16_16 && fixed_16_16_16_16_truncated)) {
      // Adding 5 to the exponent multiplies by 32 and restores the guest's range; the cap of 31
      // holds a bias of 30 from going further. The resulting nonzero bias also keeps GetCopyShader
      // from choosing a fast color copy.
      exp_bias = std::min(exp_bias + 5, 31);
    }
  }
  // The register copy is updated with the format and bias settled above, because GetCopyShader and
  // the shader constants read them from here and not from the guest registers.
  dest_info.copy_dest_format = dest_format;
  dest_info.copy_dest_exp_bias = exp_bias;
  if (is_depth) dest_info.copy_dest_swap = false;
  info.copy_dest_info = dest_info;
  // Clear values are recorded even if nothing is to be cleared; whether to use them is for the
  // copy control to say.
  info.rb_depth_clear = regs.Read(reg::RB_DEPTH_CLEAR);
  info.rb_color_clear = regs.Read(reg::RB_COLOR_CLEAR);
  info.rb_color_clear_lo = regs.Read(reg::RB_COLOR_CLEAR_LO);

  ORVIX_LOG_TRACE(log::gpu(),
                  "Resolve: {},{} <= x,y < {},{}, {} -> {} at 0x{:08X} (potentially modified memory range 0x{:08X} to "
                  "0x{:08X})",
                  left, top, right, bottom,
                  is_depth ? xenos::GetDepthRenderTargetFormatName(depth_info.depth_format)
                           : xenos::GetColorRenderTargetFormatName(color_format),
                  dest_format_info->name, info.copy_dest_base, info.copy_dest_extent_start, dest_extent_end);
  // Written only on success, so a failed call leaves the caller's ResolveInfo untouched.
  info_out = info;
  return true;
}

// The resolution scales size the dispatch, while the constants carry the ones given to
// GetResolveInfo, so both calls must get the same values.
ResolveCopyShaderIndex ResolveInfo::GetCopyShader(uint32_t resolution_scale_x, uint32_t resolution_scale_y,
                                                  ResolveCopyShaderConstants& constants_out, uint32_t& group_count_x_out,
                                                  uint32_t& group_count_y_out) const {
  const ResolveEdramInfo edram_info = IsCopyingDepth() ? depth_edram_info : color_edram_info;
  const bool msaa_4x = edram_info.msaa_samples == xenos::MsaaSamples::k4X;
  ResolveCopyShaderIndex shader;
  // Depth is always copied as raw 32-bit data, so only the sample count affects the choice.
  if (IsCopyingDepth()) {
    shader = msaa_4x ? ResolveCopyShaderIndex::kFast32bpp4xMSAA : ResolveCopyShaderIndex::kFast32bpp1x2xMSAA;
  } else if (copy_dest_info.copy_dest_exp_bias == 0 &&
             uint32_t(copy_dest_coordinate_info.copy_sample_select.value()) <
                 uint32_t(xenos::CopySampleSelect::k01) &&
             IsColorResolveFormatBitwiseEquivalent(xenos::ColorRenderTargetFormat(uint32_t(edram_info.format)),
                                                   copy_dest_info.copy_dest_format)) {
    // Relies on the first four enum values being 32bpp, 32bpp 4x, 64bpp and 64bpp 4x: a 64bpp
    // surface at 4x gives 2 + 1 = 3.
    shader = ResolveCopyShaderIndex(2 * (edram_info.format_is_64bpp ? 1 : 0) + (msaa_4x ? 1 : 0));
  } else {
    // Reached when a color copy needs a bias, an average or a format conversion. The shader is
    // chosen by the size of the destination pixel; the source format reaches it through
    // edram_info.
    switch (FormatInfo::Get(copy_dest_info.copy_dest_format)->bits_per_pixel) {
      case 8:
        shader = ResolveCopyShaderIndex::kFull8bpp;
        break;
      case 16:
        shader = ResolveCopyShaderIndex::kFull16bpp;
        break;
      case 32:
        shader = ResolveCopyShaderIndex::kFull32bpp;
        break;
      case 64:
        shader = ResolveCopyShaderIndex::kFull64bpp;
        break;
      case 128:
        shader = ResolveCopyShaderIndex::kFull128bpp;
        break;
      default:
        shader = ResolveCopyShaderIndex::kUnknown;
        break;
    }
  }
  constants_out.edram_info = edram_info;
  constants_out.coordinate_info = coordinate_info;
  constants_out.dest_info = copy_dest_info;
  constants_out.dest_coordinate_info = copy_dest_coordinate_info;
  constants_out.dest_base = copy_dest_base;
  if (shader == ResolveCopyShaderIndex::kUnknown) {
    ORVIX_LOG_ERROR(log::gpu(), "No resolve copy compute shader for the provided configuration");
    // Zero groups make the dispatch do nothing if a caller goes ahead with it. The return also
    // keeps kUnknown from indexing past the end of the shader table.
    group_count_x_out = 0;
    group_count_y_out = 0;
    return shader;
  }
  const uint32_t group_width_log2 = resolve_copy_shader_info[size_t(shader)].group_size_x_log2;
  const uint32_t width = uint32_t(coordinate_info.width_div_8) * kResolveAlignmentPixels * resolution_scale_x;
  // Rounded up so that a partial group still covers the right edge: a width of 10 units at scale 2
  // is 160 pixels, which takes 3 groups of 64.
  group_count_x_out = (width + (1u << group_width_log2) - 1) >> group_width_log2;
  // Needs no rounding, since each group covers eight scaled rows: 4 units at scale 2 are 64 rows,
  // or 8 groups.
  group_count_y_out = height_div_8 * resolution_scale_y;
  return shader;
}

}  // namespace orvix::graphics::draw_util
