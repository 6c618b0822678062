/*
 * Tracks which render target holds the current contents of each EDRAM tile and works out what must
 * be copied when that changes. Ownership is an ordered map from first tile to a range with an end
 * tile and its owners; InitializeCommon seeds it with one unowned range over all tiles, and later
 * changes split, reassign and merge ranges. ChangeOwnership walks the affected tiles and can
 * record transfers from the previous owners, whose areas GetRangeRectangles expresses in pixels.
 * Render targets are cached by key and deleted here, so their pointers are cleared from the
 * per-slot state first.
 */
#include "orvix/graphics/pipeline/render_target/cache.h"

#include <algorithm>
#include <unordered_set>

#include "orvix/log.h"

namespace orvix::graphics {

namespace cvars {

ORVIX_FLAG(bool, mrt_edram_used_range_clamp_to_min, true, "GPU", "Clamp MRT EDRAM used range to minimum");
ORVIX_FLAG(bool, execute_unclipped_draw_vs_on_cpu_for_psi_render_backend, true, "GPU",
           "Execute unclipped draw VS on CPU for PSI render backend");
ORVIX_FLAG(bool, snorm16_render_target_full_range, true, "GPU", "Use full range for SNORM16 render targets");
ORVIX_FLAG(bool, direct_host_resolve, true, "GPU",
           "Resolve from host render targets directly to shared memory when possible", cvar::kLifecycleRestart);

}  // namespace cvars

namespace {

constexpr uint32_t kTileCount = edram::kTileCount;

// The divisor must not be zero. For example, 2048 tiles at a pitch of 80 give (2048 + 79) / 80 =
// 26 rows, the last one partial.
uint32_t DivideRoundUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

RenderTargetCache::RenderTargetCache(const RegisterFile& register_file, const memory::Memory& memory,
                                     uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y)
    : register_file_(register_file),
      memory_(memory),
      draw_resolution_scale_x_(draw_resolution_scale_x),
      draw_resolution_scale_y_(draw_resolution_scale_y),
      draw_extent_estimator_(register_file, memory) {}

RenderTargetCache::~RenderTargetCache() { DestroyAllRenderTargets(true); }

void RenderTargetCache::InitializeCommon() {
  // A range starting at tile 0 means the map is already seeded, so a repeated call keeps the
  // current ownership.
  if (ownership_ranges_.find(0) == ownership_ranges_.end()) {
    ownership_ranges_.emplace(0, OwnershipRange(kTileCount, RenderTargetKey(), RenderTargetKey(), RenderTargetKey()));
  }
}

void RenderTargetCache::ShutdownCommon() { DestroyAllRenderTargets(true); }

void RenderTargetCache::DestroyAllRenderTargets(bool for_shutdown) {
  ownership_ranges_.clear();
  // Ownership lookups expect a range at tile 0, so the map is seeded again unless the cache is
  // going away.
  if (!for_shutdown) InitializeCommon();
  std::vector<RenderTarget*> deleted;
  deleted.reserve(render_targets_.size());
  for (const auto& [key, render_target] : render_targets_) {
    if (render_target) deleted.push_back(render_target);
  }
  ForgetRenderTargetsInSlots(deleted);
  for (RenderTarget* render_target : deleted) delete render_target;
  render_targets_.clear();
}

// Frees the render targets that no tile range names, either as its owner or as one of its two host
// depth owners. Those still named hold contents that a later transfer may read.
void RenderTargetCache::ClearCache() {
  if (render_targets_.empty()) return;
  std::unordered_set<uint32_t> owning_keys;
  for (const auto& [first_tile, range] : ownership_ranges_) {
    for (RenderTargetKey key : {range.owner, range.depth_unorm24_owner, range.depth_float24_owner}) {
      if (!key.IsEmpty()) owning_keys.insert(key.key);
    }
  }
  if (render_targets_.size() == owning_keys.size()) return;
  std::vector<RenderTarget*> deleted;
  for (auto it = render_targets_.begin(); it != render_targets_.end();) {
    // A null entry reached here is erased even if its key still owns tiles, so the next request
    // for that key tries creation again.
    if (it->second && owning_keys.count(it->first.key)) {
      ++it;
      continue;
    }
    if (it->second) deleted.push_back(it->second);
    it = render_targets_.erase(it);
  }
  ForgetRenderTargetsInSlots(deleted);
  for (RenderTarget* render_target : deleted) delete render_target;
}

// Must run before the targets are deleted, while no other allocation can reuse their addresses. It
// compares pointers only and never looks inside a target.
void RenderTargetCache::ForgetRenderTargetsInSlots(const std::vector<RenderTarget*>& deleted) {
  if (deleted.empty()) return;
  auto is_deleted = [&deleted](const RenderTarget* render_target) {
    return render_target && std::find(deleted.begin(), deleted.end(), render_target) != deleted.end();
  };
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    if (is_deleted(last_update_used_render_targets_[i])) last_update_used_render_targets_[i] = nullptr;
    if (is_deleted(last_update_accumulated_render_targets_[i])) {
      // The set the back end bound no longer exists: the next draw starts a new one.
      last_update_accumulated_render_targets_[i] = nullptr;
      are_accumulated_render_targets_valid_ = false;
    }
    // A transfer needs both of its sources, so losing either one drops the whole transfer.
    std::erase_if(last_update_transfers_[i], [&is_deleted](const Transfer& transfer) {
      return is_deleted(transfer.source) || is_deleted(transfer.host_depth_source);
    });
  }
}

void RenderTargetCache::BeginFrame() { are_accumulated_render_targets_valid_ = false; }

// Returns the height in guest pixels, a whole number of tile rows, limited both by the end of
// EDRAM and by what the host can allocate. A zero pitch gives zero height.
uint32_t RenderTargetCache::GetRenderTargetHeight(uint32_t pitch_tiles, xenos::MsaaSamples msaa_samples) const {
  if (!pitch_tiles) return 0;
  const uint32_t rows_to_edram_end = DivideRoundUp(kTileCount, pitch_tiles);
  const uint32_t host_height =
      std::min(GetMaxRenderTargetHeight(), edram::kMaxSurfacePitch * draw_resolution_scale_y_);
  // Multisampled surfaces have two sample rows per pixel row, hence the shift. The host height
  // includes the resolution scale, so the divisor does too; rounding down keeps the result within
  // the host limit.
  const uint32_t host_rows = (host_height << (edram::IsMsaa1x(msaa_samples) ? 0 : 1)) /
                             (edram::kTileHeightSamples * draw_resolution_scale_y_);
  return std::min(rows_to_edram_end, host_rows) * edram::TileHeightPixels(msaa_samples);
}

// Maps formats that can share one host resource to a single value, so that switching between them
// does not lead to a different resource. With pixel shader interlock only the 32-bit or 64-bit
// size of the format is kept.
uint32_t RenderTargetCache::GetColorResourceFormat(xenos::ColorRenderTargetFormat format) const {
  using Format = xenos::ColorRenderTargetFormat;
  if (GetPath() == RenderPath::kPixelShaderInterlock) {
    return uint32_t(xenos::IsColorRenderTargetFormat64bpp(format) ? Format::k_16_16_16_16 : Format::k_8_8_8_8);
  }
  switch (format) {
    case Format::k_2_10_10_10_AS_10_10_10_10:
      return uint32_t(Format::k_2_10_10_10);
    case Format::k_2_10_10_10_FLOAT_AS_16_16_16_16:
      return uint32_t(Format::k_2_10_10_10_FLOAT);
    case Format::k_8_8_8_8_GAMMA:
      return uint32_t(IsGammaFormatHostStorageSeparate() ? Format::k_8_8_8_8_GAMMA : Format::k_8_8_8_8);
    default:
      return uint32_t(format);
  }
}

RenderTargetCache::RenderTarget* RenderTargetCache::GetOrCreateRenderTarget(RenderTargetKey key) {
  auto it = render_targets_.find(key);
  // The stored pointer may be null: a failed creation is cached as well, so it is not attempted or
  // logged again on each request. Callers must handle null.
  if (it != render_targets_.end()) return it->second;
  RenderTarget* render_target = CreateRenderTarget(key);
  const uint32_t width = key.GetWidth();
  const uint32_t height = GetRenderTargetHeight(key.pitch_tiles, key.msaa_samples);
  const uint32_t samples = 1u << uint32_t(key.msaa_samples);
  const char* kind = key.is_depth ? "depth" : "color";
  if (render_target) {
    ORVIX_LOG_DEBUG(log::gpu(), "Created a {}x{} {}xMSAA {} render target with guest format {} at EDRAM base {}",
                    width, height, samples, kind, uint32_t(key.resource_format), uint32_t(key.base_tiles));
  } else {
    ORVIX_LOG_ERROR(log::gpu(),
                    "Failed to create a {}x{} {}xMSAA {} render target with guest format {} at EDRAM base {}", width,
                    height, samples, kind, uint32_t(key.resource_format), uint32_t(key.base_tiles));
  }
  render_targets_.emplace(key, render_target);
  return render_target;
}

// Null means either that the key was never created or that its creation failed.
RenderTargetCache::RenderTarget* RenderTargetCache::FindRenderTarget(RenderTargetKey key) const {
  auto it = render_targets_.find(key);
  return it != render_targets_.end() ? it->second : nullptr;
}

RenderTargetCache::OwnershipMap::const_iterator RenderTargetCache::FindOwnershipRange(uint32_t tile) const {
  // The first range starting after the tile is found, then one step back gives the range holding
  // it. With ranges starting at 0, 100 and 300, tile 150 finds 300 and steps back to 100. An empty
  // map yields its end iterator.
  auto it = ownership_ranges_.upper_bound(tile);
  return it == ownership_ranges_.begin() ? it : std::prev(it);
}

namespace {

// The one or two absolute spans of tiles [base + first, base + first + count), wrapped at 2048.
struct TileSpans {
  uint32_t count = 0;
  uint32_t start[2];
  uint32_t end[2];
};

// Clamping the count to the whole EDRAM keeps the two spans from overlapping. Base 2000, first
// tile 40 and count 20 give s = 2040 and e = 2060, so the spans are [2040, 2048) and [0, 12). A
// zero count gives no spans and leaves the arrays unset.
TileSpans GetTileSpans(uint32_t base_tiles, uint32_t first_tile, uint32_t tile_count) {
  TileSpans spans;
  tile_count = std::min(tile_count, kTileCount);
  if (!tile_count) return spans;
  const uint32_t s = (base_tiles + first_tile) & edram::kTileMask;
  const uint32_t e = s + tile_count;
  spans.start[0] = s;
  spans.end[0] = std::min(e, kTileCount);
  spans.count = 1;
  if (e > kTileCount) {
    spans.start[1] = 0;
    spans.end[1] = std::min(s, e - kTileCount);
    spans.count = 2;
  }
  return spans;
}

}  // namespace

// Asks in advance whether ChangeOwnership would displace another owner, without changing anything.
// It can answer true when no transfer ends up recorded, because it considers neither a clear
// cutout nor whether the old owner's render target exists.
bool RenderTargetCache::WouldOwnershipChangeRequireTransfers(RenderTargetKey dest, uint32_t first_tile,
                                                             uint32_t tile_count) const {
  const TileSpans spans = GetTileSpans(dest.base_tiles, first_tile, tile_count);
  for (uint32_t span = 0; span < spans.count; ++span) {
    for (auto it = FindOwnershipRange(spans.start[span]);
         it != ownership_ranges_.end() && it->first < spans.end[span]; ++it) {
      if (!it->second.IsOwnedBy(dest) && !it->second.owner.IsEmpty()) return true;
    }
  }
  return false;
}

// Makes dest the owner of the tiles, counted from its base. Transfers are appended to the list
// without clearing it; with a null list, ownership changes and no copy is requested.
void RenderTargetCache::ChangeOwnership(RenderTargetKey dest, uint32_t first_tile, uint32_t tile_count,
                                        std::vector<Transfer>* transfers_out, const Transfer::Rectangle* clear_cutout) {
  const TileSpans spans = GetTileSpans(dest.base_tiles, first_tile, tile_count);
  if (!spans.count) return;
  const bool depth_encoding_differs = dest.is_depth && GetPath() == RenderPath::kHostRenderTargets &&
                                      IsHostDepthEncodingDifferent(dest.depth_format());
  const uint32_t rectangle_pitch_tiles = dest.GetPitchTiles();
  for (uint32_t span = 0; span < spans.count; ++span) {
    ChangeOwnershipOfSpan(dest, spans.start[span], spans.end[span], depth_encoding_differs,
                           rectangle_pitch_tiles, transfers_out, clear_cutout);
  }
}

// Takes a span that does not wrap. If A owns [0, 2048) and B takes [100, 200), the head split
// leaves A with [0, 100), the tail split gives A [200, 2048), and one transfer from A covers [100,
// 200).
void RenderTargetCache::ChangeOwnershipOfSpan(RenderTargetKey dest, uint32_t start, uint32_t end,
                                               bool depth_encoding_differs, uint32_t rectangle_pitch_tiles,
                                               std::vector<Transfer>* transfers_out,
                                               const Transfer::Rectangle* clear_cutout) {
  auto it = ownership_ranges_.lower_bound(start);
  if (it != ownership_ranges_.begin()) {
    auto previous = std::prev(it);
    OwnershipRange& containing = previous->second;
    // A range already owned by dest needs no split, and the loop then begins with the range after
    // it. A range ending exactly at the start is left alone too.
    if (containing.end_tile > start && !containing.IsOwnedBy(dest)) {
      // Split the range that holds the first tile.
      it = ownership_ranges_.emplace_hint(it, start, containing);
      containing.end_tile = start;
    }
  }
  while (it != ownership_ranges_.end() && it->first < end) {
    OwnershipRange& range = it->second;
    if (range.IsOwnedBy(dest)) {
      ++it;
      continue;
    }
    // The part past the span keeps its old owners, so it is copied into its own range before this
    // one is shortened.
    if (range.end_tile > end) {
      ownership_ranges_.emplace_hint(std::next(it), end, range);
      range.end_tile = end;
    }
    // This must come before the owners are overwritten below, since the transfer takes its sources
    // from them. Unowned tiles have nothing to copy.
    if (transfers_out && !range.owner.IsEmpty()) {
      AddOwnershipTransfer(dest, range, it->first, std::min(range.end_tile, end), depth_encoding_differs,
                           rectangle_pitch_tiles, *transfers_out, clear_cutout);
    }
    range.owner = dest;
    // Only the entry for this depth format changes. The other host depth owner stays, so a later
    // depth target can still use it as a source.
    if (depth_encoding_differs) range.GetHostDepthOwner(dest.depth_format()) = dest;
    auto next = std::next(it);
    // All owners must match for a merge, so neighbours with the same main owner but different host
    // depth owners stay separate.
    if (next != ownership_ranges_.end() && next->second.AreOwnersSame(range)) {
      range.end_tile = next->second.end_tile;
      ownership_ranges_.erase(next);
    }
    if (it != ownership_ranges_.begin()) {
      auto previous = std::prev(it);
      if (previous->second.AreOwnersSame(range)) {
        // The end is passed on after any merge with the next range, so one step joins all three.
        // Erasing the entry invalidates the range reference, and the iterator moves back so that
        // the increment reaches the following range.
        previous->second.end_tile = range.end_tile;
        ownership_ranges_.erase(it);
        it = previous;
      }
    }
    ++it;
  }
}

void RenderTargetCache::AddOwnershipTransfer(RenderTargetKey dest, const OwnershipRange& range, uint32_t start,
                                             uint32_t end, bool depth_encoding_differs,
                                             uint32_t rectangle_pitch_tiles, std::vector<Transfer>& transfers,
                                             const Transfer::Rectangle* clear_cutout) const {
  // Calling with no output only counts rectangles. Zero means that the clear covers the whole
  // range, so its old contents need not be copied.
  if (clear_cutout && !Transfer::GetRangeRectangles(start, end, dest.base_tiles, rectangle_pitch_tiles,
                                                    dest.msaa_samples, dest.Is64bpp(), nullptr, clear_cutout)) {
    return;
  }
  RenderTargetKey host_depth_key;
  if (depth_encoding_differs) host_depth_key = range.GetHostDepthOwner(dest.depth_format());
  // When the owner itself holds the host depth, one source is enough and no separate depth source
  // is recorded.
  if (host_depth_key == range.owner) host_depth_key = RenderTargetKey();
  if (!transfers.empty()) {
    Transfer& last = transfers.back();
    const bool same_host_depth_source =
        last.host_depth_source ? last.host_depth_source->key() == host_depth_key : host_depth_key.IsEmpty();
    // Adjacent pieces with the same sources become one transfer: [100, 150) followed by [150, 200)
    // is stored as [100, 200). Pieces on either side of the EDRAM wrap stay separate, because 2048
    // does not equal 0.
    if (last.end_tile == start && last.source && last.source->key() == range.owner && same_host_depth_source) {
      last.end_tile = end;
      return;
    }
  }
  RenderTarget* source = FindRenderTarget(range.owner);
  if (!source) return;
  RenderTarget* host_depth_source = nullptr;
  if (!host_depth_key.IsEmpty()) {
    host_depth_source = FindRenderTarget(host_depth_key);
    if (!host_depth_source) return;
  }
  transfers.push_back({start, end, source, host_depth_source});
}

// Leaves every tile unowned, so ownership changes that follow find no previous owner and record no
// transfers. A map that already holds a single range is overwritten in place.
void RenderTargetCache::PixelShaderInterlockFullEdramBarrierPlaced() {
  const OwnershipRange nobody(kTileCount, RenderTargetKey(), RenderTargetKey(), RenderTargetKey());
  if (ownership_ranges_.size() == 1 && ownership_ranges_.begin()->first == 0) {
    ownership_ranges_.begin()->second = nobody;
    return;
  }
  ownership_ranges_.clear();
  ownership_ranges_.emplace(0, nobody);
}

// Splits a tile range into a partial first row, a block of full rows and a partial last row. With
// base 0 and pitch 10, tiles [5, 32) give columns 5 to 9 of row 0, all of rows 1 and 2, and
// columns 0 to 1 of row 3. Without an output pointer it only counts.
uint32_t RenderTargetCache::Transfer::GetRangeRectangles(uint32_t start_tiles, uint32_t end_tiles,
                                                         uint32_t base_tiles, uint32_t pitch_tiles,
                                                         xenos::MsaaSamples msaa_samples, bool is_64bpp,
                                                         Rectangle* rectangles_out, const Rectangle* cutout) {
  if (start_tiles == end_tiles || !pitch_tiles) return 0;
  // Tiles below the base lie past the wrap. With base 2040, tile 4 becomes local tile 4 - 2040 +
  // 2048 = 12.
  const uint32_t wrap = start_tiles < base_tiles ? kTileCount : 0;
  const uint32_t local_start = start_tiles - base_tiles + wrap;
  const uint32_t local_end = end_tiles - base_tiles + wrap;
  const uint32_t tile_width = edram::TileWidthPixels(msaa_samples, is_64bpp);
  const uint32_t tile_height = edram::TileHeightPixels(msaa_samples);
  const uint32_t first_row = local_start / pitch_tiles;
  const uint32_t first_row_start = local_start % pitch_tiles;
  const uint32_t end_row = DivideRoundUp(local_end, pitch_tiles);
  const uint32_t rows = end_row - first_row;
  // Exclusive end column in the last row, from 1 to the pitch; it equals the pitch when the range
  // ends on a row boundary.
  const uint32_t last_row_end = local_end + pitch_tiles - end_row * pitch_tiles;

  uint32_t count = 0;
  auto add = [&](const Rectangle& rectangle) {
    count += AddRectangle(rectangle, rectangles_out ? rectangles_out + count : nullptr, cutout);
  };
  // A range within one row is finished here, with both of its ends applied. Past this point there
  // are at least two rows, so the subtraction for the middle rows cannot go below zero.
  if (first_row_start || rows == 1) {
    const uint32_t row_end = rows == 1 ? last_row_end : pitch_tiles;
    add({first_row_start * tile_width, first_row * tile_height, (row_end - first_row_start) * tile_width,
         tile_height});
    if (rows == 1) return count;
  }
  const uint32_t middle_rows = rows - (first_row_start ? 1 : 0) - (last_row_end != pitch_tiles ? 1 : 0);
  if (middle_rows) {
    add({0, (first_row + (first_row_start ? 1 : 0)) * tile_height, pitch_tiles * tile_width,
         middle_rows * tile_height});
  }
  if (last_row_end != pitch_tiles) add({0, (end_row - 1) * tile_height, last_row_end * tile_width, tile_height});
  return count;
}

// Writes what remains of the rectangle outside the cutout, as zero to four pieces that do not
// overlap. For 100x100 at the origin with a 40x50 cutout at (20, 30), these are 100x30 on top,
// 20x50 at the left, 40x50 at the right and 100x20 below.
uint32_t RenderTargetCache::Transfer::AddRectangle(const Rectangle& rectangle, Rectangle* rectangles_out,
                                                   const Rectangle* cutout) {
  // The edges are 64-bit so that adding a size to a position cannot overflow.
  const uint64_t left = rectangle.x_pixels, right = left + rectangle.width_pixels;
  const uint64_t top = rectangle.y_pixels, bottom = top + rectangle.height_pixels;
  if (!cutout || !cutout->width_pixels || !cutout->height_pixels) {
    if (rectangles_out) rectangles_out[0] = rectangle;
    return 1;
  }
  const uint64_t cut_left = cutout->x_pixels, cut_right = cut_left + cutout->width_pixels;
  const uint64_t cut_top = cutout->y_pixels, cut_bottom = cut_top + cutout->height_pixels;
  // A cutout that merely touches an edge removes nothing, so the rectangle stays in one piece.
  if (left >= cut_right || cut_left >= right || top >= cut_bottom || cut_top >= bottom) {
    if (rectangles_out) rectangles_out[0] = rectangle;
    return 1;
  }
  uint32_t count = 0;
  auto put = [&](uint64_t x, uint64_t y, uint64_t width, uint64_t height) {
    if (rectangles_out) rectangles_out[count] = {uint32_t(x), uint32_t(y), uint32_t(width), uint32_t(height)};
    ++count;
  };
  if (top < cut_top) put(left, top, right - left, cut_top - top);
  // The side pieces cover only the rows shared with the cutout, since the top and bottom pieces
  // already span the full width.
  const uint64_t band_top = std::max(top, cut_top), band_bottom = std::min(bottom, cut_bottom);
  if (left < cut_left) put(left, band_top, cut_left - left, band_bottom - band_top);
  if (right > cut_right) put(cut_right, band_top, right - cut_right, band_bottom - band_top);
  if (bottom > cut_bottom) put(left, cut_bottom, right - left, bottom - cut_bottom);
  return count;
}

}  // namespace orvix::graphics
