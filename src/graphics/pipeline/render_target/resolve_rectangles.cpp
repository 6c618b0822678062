// EDRAM geometry turned into work for the back end: the render targets that must be written into
// the EDRAM buffer before a resolve reads it, what a resolve clear covers, how a host depth store
// is dispatched, and the colour bounds and keep masks of the interlock render back end.
#include <algorithm>
#include <bit>
#include <limits>

#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/log.h"

namespace orvix::graphics {

namespace {

// Works in tile numbers relative to a base and converts them to rows and columns by dividing by
// the pitch. On the dump side, GetResolveCopyDispatchesToDump calls
// GetResolveCopyRectanglesToDump, which scans the ownership map once or, for an area running past
// the end of EDRAM, twice, and then cuts each rectangle into dispatches.
// PrepareHostRenderTargetsResolveClear goes the other way: it clips a clear rectangle, derives
// tile ranges and claims them through ChangeOwnership. The last two methods compute their outputs
// from their arguments and, for the depth store, the resolution scale.
constexpr uint32_t kTileCount = edram::kTileCount;
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

uint32_t DivideRoundUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

// Rows are row_length_tiles wide and pitch_tiles apart, and the area may run past the last tile
// and go on at tile 0. With base 2000, pitch 16, row length 10 and 5 rows it ends at 2000 + 64 +
// 10 = 2074, so tiles 2000 to 2047 are scanned first and then 0 to 25. No rows, a zero row length
// or a zero pitch leaves the list empty.
void RenderTargetCache::GetResolveCopyRectanglesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                                       uint32_t pitch_tiles,
                                                       std::vector<ResolveCopyDumpRectangle>& out) const {
  out.clear();
  row_length_tiles = std::min(row_length_tiles, pitch_tiles);
  if (!rows || !row_length_tiles) return;
  base_tiles &= edram::kTileMask;
  // Beyond 2048 tiles every tile is in the area already.
  const uint64_t area_end = uint64_t(base_tiles) + uint64_t(pitch_tiles) * (rows - 1) + row_length_tiles;
  // The sum needs 64 bits because pitch times rows may not fit in 32. After the cap, the wrapped
  // part stops at base_tiles at the latest, so no tile is scanned twice.
  const uint32_t end = uint32_t(std::min(area_end, uint64_t(base_tiles) + kTileCount));
  ScanResolveCopyRectangles(base_tiles, std::min(end, kTileCount), 0, base_tiles, row_length_tiles, pitch_tiles,
                            out);
  // The wrapped part's rows continue the numbering.
  if (end > kTileCount) {
    ScanResolveCopyRectangles(0, end - kTileCount, kTileCount, base_tiles, row_length_tiles, pitch_tiles, out);
  }
}

// Visits the owned runs within [start, end). The offset is 2048 for the wrapped part: with base
// 2000, tile 0 becomes 2048 - 2000 = 48, which at pitch 16 is row 3, column 0.
void RenderTargetCache::ScanResolveCopyRectangles(uint32_t start, uint32_t end, uint32_t offset, uint32_t base_tiles,
                                                  uint32_t row_length_tiles, uint32_t pitch_tiles,
                                                  std::vector<ResolveCopyDumpRectangle>& out) const {
  if (start >= end) return;
  auto it = FindOwnershipRange(start);
  while (it != ownership_ranges_.end() && it->first < end) {
    const RenderTargetKey owner = it->second.owner;
    if (owner.IsEmpty()) {
      ++it;
      continue;
    }
    const uint32_t run_start = it->first;
    uint32_t run_end = it->second.end_tile;
    // Neighbouring ranges with one owner are joined so that they give one rectangle. This loop
    // also moves the iterator past the run, which is what lets the continue statements below go on
    // to the next one.
    for (++it; it != ownership_ranges_.end() && it->first < end && it->second.owner == owner; ++it) {
      run_end = it->second.end_tile;
    }
    const uint32_t s = std::max(start, run_start) + offset - base_tiles;
    const uint32_t e = std::min(end, run_end) + offset - base_tiles;
    // With pitch 16 and row length 10, a run from 12 to 40 starts in the gap after row 0, so it
    // moves to row 1, column 0; its end row is 3 and its last row stops at min(10, 40 - 32) = 8.
    // The rectangle covers rows 1 and 2.
    uint32_t first_row = s / pitch_tiles;
    uint32_t first_row_start = s % pitch_tiles;
    const uint32_t run_end_row = DivideRoundUp(e, pitch_tiles);
    if (first_row_start >= row_length_tiles) {
      // The run starts between the area's rows.
      ++first_row;
      first_row_start = 0;
      if (first_row >= run_end_row) continue;
    }
    const uint32_t last_row_end = std::min(row_length_tiles, e - (run_end_row - 1) * pitch_tiles);
    RenderTarget* render_target = FindRenderTarget(owner);
    if (!render_target) continue;
    out.push_back({render_target, first_row, run_end_row - first_row, first_row_start, last_row_end});
  }
}

// Splits each rectangle into at most three dispatches: a first row that starts late, full rows,
// and a last row that stops early. At pitch 16 and row length 10, rows 1 to 4 starting at column 3
// and ending at 8 give offset 19 with 7 tiles, offset 32 with 2 full rows, and offset 64 with 8
// tiles. Offsets count from the area's base, which is not added in.
void RenderTargetCache::GetResolveCopyDispatchesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                                       uint32_t pitch_tiles,
                                                       std::vector<ResolveCopyDumpRectangle>& rectangles_out,
                                                       std::vector<ResolveCopyDispatch>& dispatches_out) const {
  dispatches_out.clear();
  GetResolveCopyRectanglesToDump(base_tiles, row_length_tiles, rows, pitch_tiles, rectangles_out);
  // The call above shortens its own copy, so the same limit is needed here; without it, a row
  // length of 20 at pitch 16 would make a full last row ending at 16 look partial.
  row_length_tiles = std::min(row_length_tiles, pitch_tiles);
  for (uint32_t i = 0; i < uint32_t(rectangles_out.size()); ++i) {
    const ResolveCopyDumpRectangle& rectangle = rectangles_out[i];
    if (!rectangle.rows) continue;
    const uint32_t first_offset = rectangle.first_row_start + pitch_tiles * rectangle.first_row;
    // A lone row can be cut at both ends, and counting it as both first and last row would take
    // middle_rows below zero.
    if (rectangle.rows == 1) {
      dispatches_out.push_back({i, first_offset, rectangle.last_row_end - rectangle.first_row_start, 1});
      continue;
    }
    const bool partial_first = rectangle.first_row_start != 0;
    const bool partial_last = rectangle.last_row_end != row_length_tiles;
    if (partial_first) dispatches_out.push_back({i, first_offset, row_length_tiles - rectangle.first_row_start, 1});
    const uint32_t middle_rows = rectangle.rows - (partial_first ? 1 : 0) - (partial_last ? 1 : 0);
    if (middle_rows) {
      dispatches_out.push_back(
          {i, pitch_tiles * (rectangle.first_row + (partial_first ? 1 : 0)), row_length_tiles, middle_rows});
    }
    if (partial_last) {
      dispatches_out.push_back(
          {i, pitch_tiles * (rectangle.first_row + rectangle.rows - 1), rectangle.last_row_end, 1});
    }
  }
}

// Depth supplies the geometry if it is cleared, otherwise colour does, and one rectangle serves
// both. The outputs are written only once success is certain, so a false return, which also covers
// a clear with nothing to do, leaves them as they were.
bool RenderTargetCache::PrepareHostRenderTargetsResolveClear(const draw_util::ResolveInfo& resolve_info,
                                                             Transfer::Rectangle& clear_rectangle_out,
                                                             RenderTarget*& depth_render_target_out,
                                                             std::vector<Transfer>& depth_transfers_out,
                                                             RenderTarget*& color_render_target_out,
                                                             std::vector<Transfer>& color_transfers_out) {
  const bool clear_depth = resolve_info.rb_copy_control.depth_clear_enable;
  const bool clear_color = resolve_info.rb_copy_control.color_clear_enable && !resolve_info.IsCopyingDepth();
  draw_util::ResolveEdramInfo geometry_info;
  uint32_t offset_tiles;
  if (clear_depth) {
    geometry_info = resolve_info.depth_edram_info;
    offset_tiles = (uint32_t(geometry_info.base_tiles) - resolve_info.depth_original_base) & edram::kTileMask;
  } else if (clear_color) {
    geometry_info = resolve_info.color_edram_info;
    offset_tiles = (uint32_t(geometry_info.base_tiles) - resolve_info.color_original_base) & edram::kTileMask;
  } else {
    return false;
  }
  uint32_t pitch_tiles = geometry_info.pitch_tiles;
  const xenos::MsaaSamples msaa_samples = geometry_info.msaa_samples;
  if (!clear_depth && geometry_info.format_is_64bpp) {
    // A 64-bit surface counts two tiles where a 32-bit one counts one. Halving brings pitch and
    // offset to the 32-bit units that the target keys in Update use, so the same target is found.
    pitch_tiles >>= 1;
    offset_tiles >>= 1;
  }
  if (!pitch_tiles) return false;
  const bool msaa_4x = edram::IsMsaa4x(msaa_samples);
  const uint32_t samples = 1u << uint32_t(msaa_samples);
  const uint32_t max_pitch_tiles =
      DivideRoundUp(edram::kMaxSurfacePitch << (msaa_4x ? 1 : 0), edram::kTileWidthSamples32bpp);
  if (pitch_tiles > max_pitch_tiles) {
    ORVIX_LOG_ERROR(log::gpu(),
                    "Surface pitch in 80-sample groups {} at {}x MSAA larger than the maximum texture width {} "
                    "specified by the guest in a resolve",
                    pitch_tiles, samples, edram::kMaxSurfacePitch);
    return false;
  }
  const uint32_t tile_width = edram::TileWidthPixels(msaa_samples, false);
  const uint32_t tile_height = edram::TileHeightPixels(msaa_samples);
  const uint32_t pitch_pixels = pitch_tiles * tile_width;
  if (pitch_pixels * draw_resolution_scale_x() > GetMaxRenderTargetWidth()) {
    ORVIX_LOG_ERROR(log::gpu(),
                    "Surface pitch aligned to EDRAM tiles and resolution-scaled {} larger than the maximum host "
                    "render target width {} in a resolve",
                    pitch_pixels * draw_resolution_scale_x(), GetMaxRenderTargetWidth());
    return false;
  }

  const uint32_t height_limit = GetRenderTargetHeight(pitch_tiles, msaa_samples);
  const draw_util::ResolveCoordinateInfo coordinates = resolve_info.coordinate_info;
  constexpr uint32_t kAlignment = draw_util::kResolveAlignmentPixels;
  Transfer::Rectangle rectangle;
  // The remainder of the offset is a tile column and the quotient a tile row: 18 tiles at pitch 16
  // are row 1, column 2. Capping x and y at the limits keeps the subtractions for width and height
  // from wrapping below zero; a rectangle wholly outside ends up empty.
  rectangle.x_pixels = std::min(pitch_pixels, uint32_t(coordinates.edram_offset_x_div_8) * kAlignment +
                                                  (offset_tiles % pitch_tiles) * tile_width);
  rectangle.y_pixels = std::min(height_limit, (offset_tiles / pitch_tiles) * tile_height +
                                                  uint32_t(coordinates.edram_offset_y_div_8) * kAlignment);
  rectangle.width_pixels = std::min(pitch_pixels - rectangle.x_pixels, uint32_t(coordinates.width_div_8) * kAlignment);
  rectangle.height_pixels = std::min(height_limit - rectangle.y_pixels, resolve_info.height_div_8 * kAlignment);
  if (!rectangle.width_pixels || !rectangle.height_pixels) return false;

  // Tiles touched, relative to the drawn base, in 32-bit tiles.
  const uint32_t shift_x = msaa_4x ? 1 : 0;
  const uint32_t shift_y = edram::IsMsaa1x(msaa_samples) ? 0 : 1;
  const uint32_t first = pitch_tiles * ((rectangle.y_pixels << shift_y) / edram::kTileHeightSamples) +
                         (rectangle.x_pixels << shift_x) / edram::kTileWidthSamples32bpp;
  // One past the last tile touched, found from the last pixel inside the rectangle. If tiles are
  // 80 by 16 samples, 1280 by 720 pixels at 1x and pitch 16 give 15 + 16 * 44 + 1 = 720. The range
  // is linear, so for a narrow rectangle it also takes in tiles beside it.
  const uint32_t end =
      ((rectangle.x_pixels + rectangle.width_pixels - 1) << shift_x) / edram::kTileWidthSamples32bpp +
      pitch_tiles * (((rectangle.y_pixels + rectangle.height_pixels - 1) << shift_y) / edram::kTileHeightSamples) + 1;

  uint32_t depth_start = 0, depth_count = 0, color_start = 0, color_count = 0;
  if (clear_depth) {
    depth_start = std::min(first, kTileCount);
    depth_count = std::min(end, kTileCount) - depth_start;
  }
  const uint32_t color_shift = resolve_info.color_edram_info.format_is_64bpp ? 1 : 0;
  if (clear_color) {
    color_start = std::min(first << color_shift, kTileCount);
    color_count = std::min(end << color_shift, kTileCount) - color_start;
  }
  if (depth_count && color_count) {
    // Neither clear may run into the other.
    const uint32_t color_absolute = (color_start + resolve_info.color_original_base) & edram::kTileMask;
    const uint32_t depth_absolute = (resolve_info.depth_original_base + depth_start) & edram::kTileMask;
    // Each length stops at the other's start, measured forward with wrapping. With depth at 0 and
    // colour at 600, both 720 long, depth is cut to 600 while colour, 1448 tiles from depth, keeps
    // 720.
    depth_count = std::min(depth_count, (color_absolute - depth_absolute) & edram::kTileMask);
    color_count = std::min(color_count, (depth_absolute - color_absolute) & edram::kTileMask);
  }

  RenderTargetKey depth_key, color_key;
  RenderTarget* depth_render_target = nullptr;
  RenderTarget* color_render_target = nullptr;
  if (depth_count) {
    // The keys take the original bases, not the moved ones of the clear, whose shift is already in
    // the rectangle. A target that can't be obtained drops its own half and lets the other go on.
    depth_key.base_tiles = resolve_info.depth_original_base;
    depth_key.pitch_tiles = pitch_tiles;
    depth_key.msaa_samples = msaa_samples;
    depth_key.is_depth = true;
    depth_key.resource_format = uint32_t(resolve_info.depth_edram_info.format);
    depth_render_target = GetOrCreateRenderTarget(depth_key);
    if (!depth_render_target) depth_count = 0;
  }
  if (color_count) {
    color_key.base_tiles = resolve_info.color_original_base;
    color_key.pitch_tiles = pitch_tiles;
    color_key.msaa_samples = msaa_samples;
    color_key.resource_format =
        GetColorResourceFormat(xenos::ColorRenderTargetFormat(uint32_t(resolve_info.color_edram_info.format)));
    color_render_target = GetOrCreateRenderTarget(color_key);
    if (!color_render_target) color_count = 0;
  }
  if (!depth_count && !color_count) return false;

  clear_rectangle_out = rectangle;
  depth_render_target_out = depth_count ? depth_render_target : nullptr;
  color_render_target_out = color_count ? color_render_target : nullptr;
  depth_transfers_out.clear();
  color_transfers_out.clear();
  if (depth_count) ChangeOwnership(depth_key, depth_start, depth_count, &depth_transfers_out, &clear_rectangle_out);
  if (color_count) ChangeOwnership(color_key, color_start, color_count, &color_transfers_out, &clear_rectangle_out);
  return true;
}

// Packs the rectangle in units of 8 pixels. The width is stored less one, 1280 becoming 159, so it
// must be at least 8; position and width should be multiples of 8, because remainders are dropped.
void RenderTargetCache::GetHostDepthStoreRectangleInfo(const Transfer::Rectangle& rectangle,
                                                       xenos::MsaaSamples msaa_samples,
                                                       HostDepthStoreRectangleConstant& constant_out,
                                                       uint32_t& group_count_x_out,
                                                       uint32_t& group_count_y_out) const {
  constexpr uint32_t kAlignment = 8;
  HostDepthStoreRectangleConstant constant;
  constant.constant = 0;
  constant.x_pixels_div_8 = rectangle.x_pixels / kAlignment;
  constant.y_pixels_div_8 = rectangle.y_pixels / kAlignment;
  constant.width_pixels_div_8_minus_1 = rectangle.width_pixels / kAlignment - 1;
  constant_out = constant;
  const uint32_t width_samples =
      rectangle.width_pixels * draw_resolution_scale_x() * (edram::IsMsaa4x(msaa_samples) ? 2 : 1);
  // Across, a partly filled group is still dispatched; down, the division rounds towards zero, so
  // the scaled height in samples has to be a multiple of the group height.
  group_count_x_out = DivideRoundUp(width_samples, kHostDepthStoreGroupWidthSamples);
  group_count_y_out = rectangle.height_pixels * draw_resolution_scale_y() *
                      (edram::IsMsaa1x(msaa_samples) ? 1 : 2) / kHostDepthStoreGroupHeight;
}

// Gives the range colours are clamped to and the stored bits a write must leave alone, for the low
// and high 32-bit words of a pixel. For 8_8_8_8 with write mask 0b0111, keep_low is 0xFF000000.
// Both words all ones means that nothing is written.
void RenderTargetCache::GetPSIColorFormatInfo(xenos::ColorRenderTargetFormat format, uint32_t write_mask,
                                              float& rgb_low, float& alpha_low, float& rgb_high, float& alpha_high,
                                              uint32_t& keep_low, uint32_t& keep_high) {
  using Format = xenos::ColorRenderTargetFormat;
  const bool red = write_mask & 1, green = write_mask & 2, blue = write_mask & 4, alpha = write_mask & 8;
  keep_low = 0;
  keep_high = 0;
  auto keep_unwritten = [&](uint32_t& keep, uint32_t red_bits, uint32_t green_bits, uint32_t blue_bits,
                            uint32_t alpha_bits) {
    if (!red) keep |= red_bits;
    if (!green) keep |= green_bits;
    if (!blue) keep |= blue_bits;
    if (!alpha) keep |= alpha_bits;
  };
  auto bounds = [&](float low, float high, float alpha_high_value) {
    rgb_low = low;
    alpha_low = low;
    rgb_high = high;
    alpha_high = alpha_high_value;
  };
  bool all_channels_unwritten = (write_mask & 0xF) == 0;
  switch (format) {
    case Format::k_8_8_8_8:
    case Format::k_8_8_8_8_GAMMA:
      bounds(0.0f, 1.0f, 1.0f);
      keep_unwritten(keep_low, 0xFF, 0xFF00, 0xFF0000, 0xFF000000);
      break;
    case Format::k_2_10_10_10:
    case Format::k_2_10_10_10_AS_10_10_10_10:
      bounds(0.0f, 1.0f, 1.0f);
      keep_unwritten(keep_low, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000);
      break;
    case Format::k_2_10_10_10_FLOAT:
    case Format::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      bounds(0.0f, 31.875f, 1.0f);
      keep_unwritten(keep_low, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000);
      break;
    case Format::k_16_16:
    case Format::k_16_16_FLOAT: {
      const float limit = format == Format::k_16_16 ? 32.0f : 65504.0f;
      bounds(-limit, limit, limit);
      keep_unwritten(keep_low, 0xFFFF, 0xFFFF0000, 0, 0);
      // Blue and alpha don't exist in this format, so a mask of 0b1100 writes nothing and has to
      // count as such.
      all_channels_unwritten = !red && !green;
      break;
    }
    case Format::k_16_16_16_16:
    case Format::k_16_16_16_16_FLOAT: {
      const float limit = format == Format::k_16_16_16_16 ? 32.0f : 65504.0f;
      bounds(-limit, limit, limit);
      keep_unwritten(keep_low, 0xFFFF, 0xFFFF0000, 0, 0);
      keep_unwritten(keep_high, 0, 0, 0xFFFF, 0xFFFF0000);
      break;
    }
    case Format::k_32_FLOAT:
    case Format::k_32_32_FLOAT: {
      // Bounds the shader's min and max leave untouched.
      const float nan = std::bit_cast<float>(uint32_t(0x7FC00000));
      bounds(nan, nan, nan);
      if (format == Format::k_32_FLOAT) {
        if (!red) keep_low = keep_high = kAllOnes;
        all_channels_unwritten = false;
      } else {
        if (!red) keep_low = kAllOnes;
        if (!green) keep_high = kAllOnes;
        all_channels_unwritten = !red && !green;
      }
      break;
    }
    default:
      keep_low = keep_high = kAllOnes;
      break;
  }
  // The channel bits alone would leave keep_high at 0 for a one-word format; with write mask 0,
  // this makes both words all ones for every format.
  if (all_channels_unwritten) keep_low = keep_high = kAllOnes;
}

}  // namespace orvix::graphics
