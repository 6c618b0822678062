// The resolve half of the draw-state utilities: a self-contained description of a copy of EDRAM
// render-target contents to guest memory (optionally with a clear), the EDRAM tiles it touches and
// the compute shader that performs it, from the copy registers and the guest's resolve rectangle.
#pragma once

#include <cstdint>

#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/register_file.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics::draw_util {

// Resolve rectangles are aligned to 8 pixels, and at most this many rows tall.
inline constexpr uint32_t kResolveAlignmentPixels = 8;
inline constexpr uint32_t kMaxResolveSize = 16376;
// An EDRAM tile: 80 samples wide and 16 high at 32 bits per sample; 2048 tiles in all.
inline constexpr uint32_t kEdramTileWidthSamples = 80;
inline constexpr uint32_t kEdramTileHeightSamples = 16;
inline constexpr uint32_t kEdramTileCount = 2048;

union ResolveEdramInfo {
  uint32_t value;
  BitField<0, 10> pitch_tiles;
  BitField<10, 2, xenos::MsaaSamples> msaa_samples;
  BitField<12, 1, bool> is_depth;
  BitField<13, 11> base_tiles;
  BitField<24, 4> format;  // a colour or depth render-target format
  BitField<28, 1, bool> format_is_64bpp;
  BitField<29, 1, bool> fill_half_pixel_offset;
};
static_assert(sizeof(ResolveEdramInfo) == 4);

union ResolveCoordinateInfo {
  uint32_t value;
  BitField<0, 4> edram_offset_x_div_8;  // within the first tile
  BitField<4, 1> edram_offset_y_div_8;
  BitField<5, 11> width_div_8;
  BitField<16, 3> resolution_scale_x;
  BitField<19, 3> resolution_scale_y;
};
static_assert(sizeof(ResolveCoordinateInfo) == 4);

union ResolveCopyDestCoordinateInfo {
  uint32_t value;
  BitField<0, 10> pitch_aligned_div_32;
  BitField<10, 10> height_aligned_div_32;
  BitField<20, 4> offset_x_div_8;  // inside the destination's tiled block
  BitField<24, 4> offset_y_div_8;
  BitField<28, 3, xenos::CopySampleSelect> copy_sample_select;
};
static_assert(sizeof(ResolveCopyDestCoordinateInfo) == 4);

struct ResolveCopyShaderConstants {
  ResolveEdramInfo edram_info;  // of the copied surface
  ResolveCoordinateInfo coordinate_info;
  reg::RB_COPY_DEST_INFO dest_info;
  ResolveCopyDestCoordinateInfo dest_coordinate_info;
  uint32_t dest_base;
};

enum class ResolveCopyShaderIndex : uint32_t {
  kFast32bpp1x2xMSAA = 0,
  kFast32bpp4xMSAA = 1,
  kFast64bpp1x2xMSAA = 2,
  kFast64bpp4xMSAA = 3,
  kFull8bpp = 4,
  kFull16bpp = 5,
  kFull32bpp = 6,
  kFull64bpp = 7,
  kFull128bpp = 8,
  kUnknown = 9,  // no shader fits
};

struct ResolveCopyShaderInfo {
  const char* debug_name;
  uint32_t group_size_x_log2;  // thread groups are this wide in pixels and 8 rows high
};
inline constexpr uint32_t kResolveCopyShaderGroupHeight = 8;
extern const ResolveCopyShaderInfo resolve_copy_shader_info[size_t(ResolveCopyShaderIndex::kUnknown)];

struct ResolveInfo {
  reg::RB_COPY_CONTROL rb_copy_control;
  // Filled when depth is copied or cleared.
  ResolveEdramInfo depth_edram_info;
  // Filled when colour is copied.
  ResolveEdramInfo color_edram_info;
  uint32_t depth_original_base;  // in tiles
  uint32_t color_original_base;
  ResolveCoordinateInfo coordinate_info;
  uint32_t height_div_8;
  reg::RB_COPY_DEST_INFO copy_dest_info;  // with the format and exponent bias the copy uses
  ResolveCopyDestCoordinateInfo copy_dest_coordinate_info;
  uint32_t copy_dest_base;
  // The guest memory the copy may write.
  uint32_t copy_dest_extent_start;
  uint32_t copy_dest_extent_length;
  uint32_t rb_depth_clear;
  uint32_t rb_color_clear;
  uint32_t rb_color_clear_lo;

  bool IsCopyingDepth() const { return rb_copy_control.copy_src_select >= xenos::kCopySourceDepth; }

  ResolveCopyShaderIndex GetCopyShader(uint32_t resolution_scale_x, uint32_t resolution_scale_y,
                                       ResolveCopyShaderConstants& constants_out, uint32_t& group_count_x_out,
                                       uint32_t& group_count_y_out) const;
};

xenos::CopySampleSelect SanitizeCopySampleSelect(xenos::CopySampleSelect sample_select, xenos::MsaaSamples msaa_samples,
                                                 bool is_depth);

void GetResolveEdramTileSpan(ResolveEdramInfo edram_info, ResolveCoordinateInfo coordinate_info, uint32_t height_div_8,
                             uint32_t& base_out, uint32_t& row_length_used_out, uint32_t& rows_out);

// False (logged) when the resolve must be skipped. The truncated flags say that the host keeps the
// 16-bit fixed-point colour formats in a truncated range.
bool GetResolveInfo(const RegisterFile& regs, const memory::Memory& memory, uint32_t resolution_scale_x,
                    uint32_t resolution_scale_y, bool fixed_16_truncated, bool fixed_16_16_16_16_truncated,
                    ResolveInfo& info_out);

}  // namespace orvix::graphics::draw_util
