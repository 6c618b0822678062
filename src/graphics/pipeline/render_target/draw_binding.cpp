// The render targets of a draw: which of the five slots it uses, how many EDRAM tiles each covers,
// the ownership it claims and the transfers to run first, and the accumulated set the back end
// binds so that draws using fewer targets keep the render pass.
#include <algorithm>

#include "orvix/graphics/pipeline/render_target/cache.h"
#include "orvix/log.h"

namespace orvix::graphics {

namespace {

// Update turns the current registers into one draw's render target state, and
// GetLastUpdateBoundRenderTargets reports the resulting set as a slot mask with formats. Data runs
// through a local array of UsedSlot entries: slots are gathered, all but one at a shared base are
// dropped, the rest are sorted by base, measured, and claimed through ChangeOwnership. The host
// path also finds render target objects and collects transfers per slot; the other path requests a
// barrier when a claim would need transfers. The accumulated set and its valid flag outlive a
// call, so a result depends on the draws before it.
constexpr uint32_t kTileCount = edram::kTileCount;
constexpr uint32_t kColorTargetCount = RenderTargetCache::kSlotCount - 1;
// The widest any slot may reach, in 64-bit tiles: all of EDRAM.
constexpr uint32_t kMaxDistance64bppTiles = kTileCount * 2;
// The register value that names no MSAA mode of the hardware, and what it would mean.
constexpr uint32_t kInvalidMsaaSamples = 3;
constexpr uint32_t kInvalidMsaaSampleCount = 8;
constexpr uint32_t kColorMaskBitsPerTarget = 4;
constexpr uint32_t kColorTargetWriteMask = 0xF;

uint32_t DivideRoundUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

// One candidate of the draw. The array starts indexed by slot and is then packed and sorted by
// base, so the slot field, not the position, says which slot an entry belongs to. The key and
// length_tiles are filled in after sorting.
struct UsedSlot {
  uint32_t base_tiles;
  uint32_t slot;
  bool is_64bpp;
  uint32_t key_format;
  RenderTargetCache::RenderTargetKey key;
  uint32_t length_tiles;
};

}  // namespace

bool RenderTargetCache::Update(bool rasterizes, reg::RB_DEPTHCONTROL depth_control, uint32_t color_mask,
                               const Shader& vertex_shader) {
  const RenderPath path = GetPath();
  const bool host_path = path == RenderPath::kHostRenderTargets;
  const auto surface_info = register_file_.Get<reg::RB_SURFACE_INFO>();
  const uint32_t surface_pitch = surface_info.surface_pitch;
  if (uint32_t(surface_info.msaa_samples) == kInvalidMsaaSamples) {
    ORVIX_LOG_ERROR(log::gpu(), "{}x MSAA requested by the guest, Xenos only supports up to 4x",
                    kInvalidMsaaSampleCount);
    return false;
  }
  const xenos::MsaaSamples msaa_samples = surface_info.msaa_samples;
  // A pitch of 0 can hold no pixels, so the draw goes on as one that uses no targets instead of
  // failing.
  if (!surface_pitch) {
    rasterizes = false;
  } else if (surface_pitch > edram::kMaxSurfacePitch) {
    ORVIX_LOG_ERROR(log::gpu(), "Surface pitch {} larger than the maximum texture width {} specified by the guest",
                    surface_pitch, edram::kMaxSurfacePitch);
    return false;
  }
  const bool msaa_4x = edram::IsMsaa4x(msaa_samples);
  // 4x MSAA doubles the samples across, so the same pitch needs twice the tiles: with 80-sample
  // tiles, 1280 pixels take 16 tiles at 1x and 32 at 4x. The pitch is counted in 32-bit tiles for
  // 64-bit colour as well, which lets all targets of a draw share one pitch.
  const uint32_t pitch_tiles = DivideRoundUp(surface_pitch << (msaa_4x ? 1 : 0), edram::kTileWidthSamples32bpp);
  if (host_path) {
    const uint32_t scaled_width =
        edram::TileWidthPixels(msaa_samples, false) * pitch_tiles * draw_resolution_scale_x_;
    if (scaled_width > GetMaxRenderTargetWidth()) {
      ORVIX_LOG_ERROR(log::gpu(),
                      "Surface pitch aligned to EDRAM tiles and resolution-scaled {} larger than the maximum host "
                      "render target width {}",
                      scaled_width, GetMaxRenderTargetWidth());
      return false;
    }
  }

  // Slots in slot order; a colour target wins over depth at the same base, and a lower colour
  // index over a higher one.
  UsedSlot used[kSlotCount];
  uint32_t used_count = 0;
  bool slot_used[kSlotCount] = {};
  if (rasterizes) {
    if (depth_control.stencil_enable || depth_control.z_enable) {
      const auto depth_info = register_file_.Get<reg::RB_DEPTH_INFO>();
      slot_used[kDepthSlot] = true;
      used[kDepthSlot] = {depth_info.depth_base, kDepthSlot, false,
                          host_path ? uint32_t(depth_info.depth_format) : 0, RenderTargetKey(), 0};
    }
    for (uint32_t i = 0; i < kColorTargetCount; ++i) {
      if (!((color_mask >> (kColorMaskBitsPerTarget * i)) & kColorTargetWriteMask)) continue;
      reg::RB_COLOR_INFO color_info;
      color_info.value = register_file_.Read(reg::RB_COLOR_INFO::kRegisterIndices[i]);
      const xenos::ColorRenderTargetFormat format = color_info.color_format;
      slot_used[1 + i] = true;
      used[1 + i] = {color_info.color_base, 1 + i, xenos::IsColorRenderTargetFormat64bpp(format),
                     GetColorResourceFormat(format), RenderTargetKey(), 0};
    }
    // A slot removed here still removes the later ones at its base.
    bool collected[kSlotCount];
    std::copy(slot_used, slot_used + kSlotCount, collected);
    for (uint32_t i = 1; i < kSlotCount; ++i) {
      if (!collected[i]) continue;
      for (uint32_t j = i + 1; j < kSlotCount; ++j) {
        if (slot_used[j] && used[j].base_tiles == used[i].base_tiles) slot_used[j] = false;
      }
      if (slot_used[kDepthSlot] && used[kDepthSlot].base_tiles == used[i].base_tiles) slot_used[kDepthSlot] = false;
    }
  }
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    if (slot_used[i]) used[used_count++] = used[i];
  }

  if (host_path) {
    // Cleared before the early return below, so a draw without targets leaves no transfers of an
    // earlier draw to be run again.
    for (std::vector<Transfer>& transfers : last_update_transfers_) transfers.clear();
  }

  auto has_draw_layout = [&](const RenderTarget* render_target) {
    const RenderTargetKey key = render_target->key();
    return key.pitch_tiles == pitch_tiles && key.msaa_samples == msaa_samples;
  };

  if (!used_count) {
    last_update_used_render_targets_.fill(nullptr);
    // A draw without targets can stay in the current render pass as long as every accumulated
    // target has its pitch and sample count; one mismatch drops the whole set.
    if (are_accumulated_render_targets_valid_) {
      for (const RenderTarget* render_target : last_update_accumulated_render_targets_) {
        if (render_target && !has_draw_layout(render_target)) {
          are_accumulated_render_targets_valid_ = false;
          break;
        }
      }
    }
    if (!are_accumulated_render_targets_valid_) last_update_accumulated_render_targets_.fill(nullptr);
    return true;
  }

  const uint32_t height_limit = GetRenderTargetHeight(pitch_tiles, msaa_samples);
  const bool estimate_vertex_max_y =
      host_path || cvars::execute_unclipped_draw_vs_on_cpu_for_psi_render_backend.get();
  const uint32_t dirty_height =
      std::min(draw_extent_estimator_.EstimateMaxY(estimate_vertex_max_y, vertex_shader), height_limit);

  // By (base, slot); five entries at most.
  for (uint32_t i = 1; i < used_count; ++i) {
    for (uint32_t j = i; j && (used[j - 1].base_tiles > used[j].base_tiles ||
                               (used[j - 1].base_tiles == used[j].base_tiles && used[j - 1].slot > used[j].slot));
         --j) {
      std::swap(used[j - 1], used[j]);
    }
  }
  auto distance_to_next = [&](uint32_t i) {
    // The last slot's room wraps round to the first: bases 0 and 1600 get 1600 and 0 + 2048 - 1600
    // = 448 tiles. A lone slot gets all 2048.
    return i + 1 < used_count ? used[i + 1].base_tiles - used[i].base_tiles
                              : used[0].base_tiles + kTileCount - used[i].base_tiles;
  };

  uint32_t max_distance_64bpp = kMaxDistance64bppTiles;
  if (used_count > 1 && cvars::mrt_edram_used_range_clamp_to_min.get()) {
    for (uint32_t i = 0; i < used_count; ++i) {
      // Both widths are compared as the tiles a 64-bit target would take for the same area. A
      // 32-bit slot with 500 free tiles counts as 1000; if a 64-bit one has 1548, the limit is
      // 1000, which later lets the 32-bit slot have 500 and the 64-bit one 1000.
      max_distance_64bpp = std::min(max_distance_64bpp, distance_to_next(i) << (used[i].is_64bpp ? 0 : 1));
    }
  }

  const uint32_t tiles_needed_32bpp =
      pitch_tiles *
      DivideRoundUp(dirty_height << (edram::IsMsaa1x(msaa_samples) ? 0 : 1), edram::kTileHeightSamples);
  RenderTarget* render_targets[kSlotCount] = {};
  for (uint32_t i = 0; i < used_count; ++i) {
    UsedSlot& slot = used[i];
    slot.key.base_tiles = slot.base_tiles;
    slot.key.pitch_tiles = pitch_tiles;
    slot.key.msaa_samples = msaa_samples;
    slot.key.is_depth = slot.slot == kDepthSlot;
    slot.key.resource_format = slot.key_format;
    if (host_path) {
      // All targets are obtained before ownership is touched, so a failure here returns with no
      // range claimed by this draw.
      render_targets[slot.slot] = GetOrCreateRenderTarget(slot.key);
      if (!render_targets[slot.slot]) return false;
    }
    slot.length_tiles = std::min({distance_to_next(i), tiles_needed_32bpp << (slot.is_64bpp ? 1 : 0),
                                  max_distance_64bpp >> (slot.is_64bpp ? 0 : 1)});
  }

  if (!host_path) {
    // Has to ask before the claiming loop below, while ownership still describes the earlier
    // draws. One barrier covers the whole draw, hence the break.
    for (uint32_t i = 0; i < used_count; ++i) {
      if (used[i].length_tiles && WouldOwnershipChangeRequireTransfers(used[i].key, 0, used[i].length_tiles)) {
        RequestPixelShaderInterlockBarrier();
        break;
      }
    }
  }
  for (uint32_t i = 0; i < used_count; ++i) {
    ChangeOwnership(used[i].key, 0, used[i].length_tiles, host_path ? &last_update_transfers_[used[i].slot] : nullptr,
                    nullptr);
  }
  if (!host_path) return true;

  // The set survives when each slot the draw uses already holds that very target and each other
  // slot is empty or matches in pitch and samples. After a draw with depth and colour 0, one with
  // just the same colour 0 keeps both bound; one that adds colour 1 finds that slot empty and
  // replaces the set.
  bool keep_accumulated = are_accumulated_render_targets_valid_;
  for (uint32_t i = 0; i < kSlotCount && keep_accumulated; ++i) {
    RenderTarget* accumulated = last_update_accumulated_render_targets_[i];
    if (render_targets[i]) {
      keep_accumulated = accumulated == render_targets[i];
    } else {
      keep_accumulated = !accumulated || has_draw_layout(accumulated);
    }
    for (uint32_t j = 0; j < i && keep_accumulated && accumulated; ++j) {
      keep_accumulated = last_update_accumulated_render_targets_[j] != accumulated;
    }
  }
  for (uint32_t i = 0; i < kSlotCount; ++i) last_update_used_render_targets_[i] = render_targets[i];
  if (!keep_accumulated) {
    last_update_accumulated_render_targets_ = last_update_used_render_targets_;
    are_accumulated_render_targets_valid_ = true;
  }
  return true;
}

// Reads the accumulated set rather than the last draw's own, so the mask can name slots the last
// draw left unused. Bit i stands for slot i; formats_out may be null, otherwise it must hold
// kSlotCount entries, with 0 for empty slots.
uint32_t RenderTargetCache::GetLastUpdateBoundRenderTargets(uint32_t* formats_out) const {
  if (GetPath() != RenderPath::kHostRenderTargets) {
    if (formats_out) std::fill(formats_out, formats_out + kSlotCount, 0u);
    return 0;
  }
  uint32_t mask = 0;
  for (uint32_t i = 0; i < kSlotCount; ++i) {
    const RenderTarget* render_target = last_update_accumulated_render_targets_[i];
    if (render_target) mask |= 1u << i;
    if (formats_out) formats_out[i] = render_target ? uint32_t(render_target->key().resource_format) : 0;
  }
  return mask;
}

}  // namespace orvix::graphics
