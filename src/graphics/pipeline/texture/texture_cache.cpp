/*
 * Keeps host textures for the guest textures named by the fetch constants and reloads them when
 * guest memory changes. RequestTextures turns out-of-sync slots into keys, finds or creates their
 * textures, requests the needed memory in one batch and loads it. Memory watches mark textures
 * outdated from any thread, so their state and the scaled-resolve page bitmaps are guarded by the
 * global lock. A usage list, oldest first, drives eviction as submissions complete.
 * BeginSubmission must run before textures are marked as used, because it supplies the index and
 * time they record.
 */
#include "orvix/graphics/pipeline/texture/texture_cache.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <utility>

#include "orvix/chrono/clock.h"
#include "orvix/log.h"
#include "orvix/thread/global_critical_region.h"

namespace orvix::graphics {

namespace cvars {

using cvar::range;
constexpr uint32_t kLive = cvar::kLifecycleLive;
constexpr uint32_t kRestart = cvar::kLifecycleRestart;
constexpr uint32_t kTitleRestart = cvar::kLifecycleTitleRestart;

ORVIX_FLAG(int32_t, texture_cache_memory_limit_render_to_texture, 24, "GPU",
           "Texture cache memory limit for render-to-texture (MB)", kTitleRestart, {range(1, 256)});
ORVIX_FLAG(int32_t, texture_cache_memory_limit_soft, 384, "GPU", "Soft texture cache memory limit (MB)",
           kTitleRestart, {range(64, 4096)});
ORVIX_FLAG(int32_t, texture_cache_memory_limit_hard, 768, "GPU", "Hard texture cache memory limit (MB)",
           kTitleRestart, {range(128, 8192)});
ORVIX_FLAG(int32_t, texture_cache_memory_limit_soft_lifetime, 30, "GPU",
           "Soft texture cache memory limit lifetime (seconds)", kLive, {range(1, 3600)});
ORVIX_FLAG(bool, gpu_3d_to_2d_texture, true, "GPU", "Sample problematic 3D textures through 2D-compatible wrappers",
           kRestart);
ORVIX_FLAG(int32_t, anisotropic_override, 3, "GPU",
           "Forces anisotropic filtering for eligible textures.\n"
           "Higher values keep textures sharper at oblique angles, but increase texture sampling cost.\n"
           " -1 = No override\n"
           "  0 = Disable anisotropic filtering\n"
           "  1 = Force 1x anisotropic filtering\n"
           "  2 = Force 2x anisotropic filtering\n"
           "  3 = Force 4x anisotropic filtering\n"
           "  4 = Force 8x anisotropic filtering\n"
           "  5 = Force 16x anisotropic filtering",
           kRestart, {range(-1, 5)});
ORVIX_FLAG(int32_t, draw_resolution_scale_x, 1, "GPU", "Draw resolution scale X (1 = no scaling)", kTitleRestart,
           {range(1, 8)});
ORVIX_FLAG(int32_t, draw_resolution_scale_y, 1, "GPU", "Draw resolution scale Y (1 = no scaling)", kTitleRestart,
           {range(1, 8)});
ORVIX_FLAG(int32_t, resolution_scale, 1, "GPU",
           "Draw resolution scale for both X and Y axes (same as setting draw_resolution_scale_x and "
           "draw_resolution_scale_y)",
           kTitleRestart, {range(1, 8)});
ORVIX_FLAG(bool, pre_mask_resolve_l2_block, true, "GPU",
           "Pre-mask scaled resolve L2 blocks to the write range before iterating", kLive);

}  // namespace cvars

namespace {

constexpr uint32_t kPageSizeLog2 = 12;
constexpr uint32_t kPhysicalSize = SharedMemory::kBufferSize;
// Works as a mask only while the buffer size is a power of two.
constexpr uint32_t kPhysicalMask = kPhysicalSize - 1;
// Shared-memory requests cover whole 16-byte units.
constexpr uint32_t kRequestAlignment = 16;
// Scaled-resolve pages: 32 per L1 word (128 KiB), 64 L1 words per L2 word (8 MiB).
constexpr uint32_t kL1WordShift = kPageSizeLog2 + 5;
constexpr uint32_t kL2WordShift = kL1WordShift + 6;
// The largest scale GetConfigDrawResolutionScale hands out.
constexpr uint32_t kMaxDrawResolutionScale = 7;
// Mip level 1 of an oversized texture is refused with a pitch of this many texels or more.
constexpr uint32_t kMaxMipPitchTexels = 16384;
constexpr uint32_t kPitchUnitTexels = 32;
constexpr uint32_t kLinearRowAlignment = 256;
constexpr uint64_t kBytesPerMegabyte = uint64_t(1) << 20;
constexpr uint64_t kMillisecondsPerSecond = 1000;

// Takes the one mutex that protects watch handles, outdated flags and scaled-resolve pages.
SharedMemory::GlobalLock LockGlobal() { return SharedMemory::GlobalLock(thread::global_critical_region::mutex()); }

// Division rather than masking lets the alignment be any nonzero value, not just a power of two;
// 33 aligned to 32 gives 64.
uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// An axis setting that was changed wins over resolution_scale, which applies only to axes left at
// their default. With resolution_scale 3 and X set to 2, X gets 2 and Y gets 3.
uint32_t ScaleFromSettings(const cvar::Flag<int32_t>& axis) {
  const int32_t value = cvar::HasNonDefaultValue(axis.name()) || !cvar::HasNonDefaultValue("resolution_scale")
                            ? axis.get()
                            : cvars::resolution_scale.get();
  // The floor of 1 keeps a zero or negative value from becoming a huge or empty scale after the
  // cast.
  return uint32_t(std::max(value, 1));
}

// The mask of bits first..last (inclusive, 0-31) of an L1 word.
uint32_t PageBits(uint32_t first, uint32_t last) {
  // Shifting a 32-bit value by 32 is undefined, so last == 31 is handled apart. For first 4 and
  // last 7 this is 0xFF & ~0xF, or 0xF0.
  return (last == 31 ? ~0u : (1u << (last + 1)) - 1) & ~((1u << first) - 1);
}

}  // namespace

// --- Textures

TextureCache::Texture::Texture(TextureCache& texture_cache, const TextureKey& key, bool track_usage)
    : texture_cache_(texture_cache),
      key_(key),
      guest_layout_(key.GetGuestLayout()),
      last_usage_submission_index_(texture_cache.current_submission_index_),
      last_usage_time_(texture_cache.current_submission_time_),
      track_usage_(track_usage),
      base_outdated_(guest_layout_.base_level_bytes != 0),
      mips_outdated_(guest_layout_.mips_total_bytes != 0),
      outdated_bits_((base_outdated_ ? 1u : 0u) | (mips_outdated_ ? 2u : 0u)) {
  // Untracked textures never enter the usage list, so CompletedSubmissionUpdated cannot evict
  // them.
  if (track_usage_) texture_cache_.LinkUsedLast(*this);
}

TextureCache::Texture::~Texture() {
  {
    // A watch may fire on another thread: its handle is forgotten under the same lock.
    SharedMemory::GlobalLock global_lock = LockGlobal();
    // Both watches carry a pointer to this object, so they have to be gone before its memory is.
    if (mip_watch_handle_) texture_cache_.shared_memory_.UnwatchMemoryRange(mip_watch_handle_);
    if (base_watch_handle_) texture_cache_.shared_memory_.UnwatchMemoryRange(base_watch_handle_);
    mip_watch_handle_ = base_watch_handle_ = nullptr;
  }
  if (track_usage_) texture_cache_.UnlinkUsed(*this);
  // Gives back what SetHostMemoryUsage last recorded, so the cache's total matches the textures
  // still alive.
  texture_cache_.UpdateTexturesTotalHostMemoryUsage(0, host_memory_usage_);
}

void TextureCache::Texture::SetHostMemoryUsage(uint64_t new_usage) {
  texture_cache_.UpdateTexturesTotalHostMemoryUsage(new_usage, host_memory_usage_);
  host_memory_usage_ = new_usage;
}

// Moves the texture to the end of the usage list at most once per submission; later calls in the
// same submission return at once. This keeps the list ordered from least to most recently used,
// which eviction relies on.
void TextureCache::Texture::MarkAsUsed() {
  if (!track_usage_ || last_usage_submission_index_ >= texture_cache_.current_submission_index_) return;
  last_usage_submission_index_ = texture_cache_.current_submission_index_;
  last_usage_time_ = texture_cache_.current_submission_time_;
  texture_cache_.UnlinkUsed(*this);
  texture_cache_.LinkUsedLast(*this);
}

// Called with the global lock held once the upload is done. A part becomes current only if it was
// loaded, was outdated, and its guest range is still valid; the watch set here then reports the
// next write to it.
void TextureCache::Texture::MakeUpToDateAndWatch(const SharedMemory::GlobalLock&, bool base_loaded,
                                                  bool mips_loaded) {
  SharedMemory& shared_memory = texture_cache_.shared_memory_;
  // A store between the upload and now fired no watch of this texture: what was loaded may predate
  // it, so the part stays outdated and the next request loads it again.
  auto still_valid = [&](uint32_t start, uint32_t length) {
    // If the range has lost its validity, the flag is raised so that the next RequestTextures
    // resets the bindings and comes back to this texture.
    if (shared_memory.IsRangeValid(start, length)) return true;
    texture_cache_.texture_became_outdated_.store(true, std::memory_order_release);
    return false;
  };
  if (base_loaded && base_outdated_ && still_valid(key_.base_address(), GetGuestBaseSize())) {
    base_outdated_ = false;
    // The last argument comes back in WatchCallbackThunk and tells the parts apart: 0 for the base
    // level, 1 for the mips.
    base_watch_handle_ = shared_memory.WatchMemoryRange(key_.base_address(), GetGuestBaseSize(), &WatchCallbackThunk,
                                                        this, nullptr, 0);
    // The atomic copy is cleared along with the flag, since DecideTextureLoad reads it first
    // without the lock.
    outdated_bits_.fetch_and(~1u, std::memory_order_acq_rel);
  }
  if (mips_loaded && mips_outdated_ && still_valid(key_.mip_address(), GetGuestMipsSize())) {
    mips_outdated_ = false;
    mip_watch_handle_ = shared_memory.WatchMemoryRange(key_.mip_address(), GetGuestMipsSize(), &WatchCallbackThunk,
                                                       this, nullptr, 1);
    outdated_bits_.fetch_and(~2u, std::memory_order_acq_rel);
  }
}

// Runs under the global lock when a watched range is written. The handle is dropped so that the
// destructor does not unwatch a watch that has already fired, and the next successful load
// registers a new one.
void TextureCache::Texture::WatchCallback(const SharedMemory::GlobalLock&, bool is_mip) {
  if (is_mip) {
    mips_outdated_ = true;
    mip_watch_handle_ = nullptr;
    outdated_bits_.fetch_or(2u, std::memory_order_acq_rel);
  } else {
    base_outdated_ = true;
    base_watch_handle_ = nullptr;
    outdated_bits_.fetch_or(1u, std::memory_order_acq_rel);
  }
}

void TextureCache::Texture::LogAction(std::string_view action) const {
  // The lookup can return null, in which case the format is logged as "unknown".
  const FormatInfo* info = FormatInfo::Get(key_.format);
  ORVIX_LOG_TRACE(log::gpu(),
                  "{} {} {}{}x{}x{} {} {} texture with {} {}packed mip level{}, base at 0x{:08X} (pitch {}, size "
                  "0x{:08X}), mips at 0x{:08X} (size 0x{:08X})",
                  action, key_.tiled ? "tiled" : "linear", key_.scaled_resolve ? "scaled " : "", key_.GetWidth(),
                  key_.GetHeight(), key_.GetDepthOrArraySize(), TextureKey::GetLogDimensionName(key_.dimension),
                  info ? info->name : "unknown", key_.mip_max_level + 1, key_.packed_mips ? "" : "un",
                  key_.mip_max_level != 0 ? "s" : "", key_.base_address(), key_.pitch * kPitchUnitTexels,
                  GetGuestBaseSize(), key_.mip_address(), GetGuestMipsSize());
}

void TextureCache::WatchCallbackThunk(SharedMemory::GlobalLock& global_lock, void* context, void*, uint64_t argument,
                                      bool) {
  // Whoever wrote the memory, the texture is outdated.
  auto* texture = static_cast<Texture*>(context);
  // The texture's own bits are set before the cache-wide flag is raised. With the release store, a
  // thread that sees the flag also sees which part is outdated.
  texture->WatchCallback(global_lock, argument != 0);
  texture->texture_cache_.texture_became_outdated_.store(true, std::memory_order_release);
}

// The end of the list is the most recently used texture. An empty list has no last entry, so the
// new texture becomes the first one too.
void TextureCache::LinkUsedLast(Texture& texture) {
  texture.used_previous_ = texture_used_last_;
  texture.used_next_ = nullptr;
  if (texture_used_last_) {
    texture_used_last_->used_next_ = &texture;
  } else {
    texture_used_first_ = &texture;
  }
  texture_used_last_ = &texture;
}

// A missing neighbour means the texture is at that end of the list, so the cache's first or last
// pointer moves instead. The links are cleared so the texture can be linked again.
void TextureCache::UnlinkUsed(Texture& texture) {
  if (texture.used_previous_) {
    texture.used_previous_->used_next_ = texture.used_next_;
  } else {
    texture_used_first_ = texture.used_next_;
  }
  if (texture.used_next_) {
    texture.used_next_->used_previous_ = texture.used_previous_;
  } else {
    texture_used_last_ = texture.used_previous_;
  }
  texture.used_previous_ = texture.used_next_ = nullptr;
}

// --- The cache

TextureCache::TextureCache(const RegisterFile& register_file, SharedMemory& shared_memory,
                           uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y)
    : register_file_(register_file),
      shared_memory_(shared_memory),
      draw_resolution_scale_x_(draw_resolution_scale_x),
      draw_resolution_scale_y_(draw_resolution_scale_y) {
  // The page bitmaps exist only with scaling on, so other methods check IsDrawResolutionScaled
  // before touching them. They start zeroed, meaning no page is marked, and the watch is
  // registered after them because its callback uses them unchecked.
  if (IsDrawResolutionScaled()) {
    scaled_resolve_pages_ = std::make_unique<uint32_t[]>(kScaledResolvePageWords);
    scaled_resolve_pages_l2_ = std::make_unique<uint64_t[]>(kScaledResolveL2Words);
    scaled_resolve_global_watch_handle_ =
        shared_memory_.RegisterGlobalWatch(&ScaledResolveGlobalWatchCallbackThunk, this);
  }
}

TextureCache::~TextureCache() {
  // Passing true drops the bindings without calling UpdateTextureBindingsImpl; any derived part of
  // this object is already destroyed by now.
  ResetTextureBindings(true);
  // Cleared here rather than left to member destruction, because each texture's destructor still
  // uses the usage list, the memory total and the shared memory.
  textures_.clear();
  if (scaled_resolve_global_watch_handle_) shared_memory_.UnregisterGlobalWatch(scaled_resolve_global_watch_handle_);
}

// Returns false when a requested scale was too large, but still hands out usable values: 8 by 2
// gives 7 by 2 and false.
bool TextureCache::GetConfigDrawResolutionScale(uint32_t& x_out, uint32_t& y_out) {
  const uint32_t x = ScaleFromSettings(cvars::draw_resolution_scale_x);
  const uint32_t y = ScaleFromSettings(cvars::draw_resolution_scale_y);
  x_out = std::min(x, kMaxDrawResolutionScale);
  y_out = std::min(y, kMaxDrawResolutionScale);
  return x <= kMaxDrawResolutionScale && y <= kMaxDrawResolutionScale;
}

// Copies the six consecutive registers of one fetch constant, so the caller works on a stable
// copy.
xenos::vn_gpu_texture_fetch_t TextureCache::ReadFetchConstant(uint32_t index) const {
  const uint32_t first = kFetchConstantRegisterBase + kFetchConstantWordCount * index;
  xenos::vn_gpu_texture_fetch_t fetch;
  fetch.dword_0.value = register_file_.Read(first);
  fetch.dword_1.value = register_file_.Read(first + 1);
  fetch.dword_2.value = register_file_.Read(first + 2);
  fetch.dword_3.value = register_file_.Read(first + 3);
  fetch.dword_4.value = register_file_.Read(first + 4);
  fetch.dword_5.value = register_file_.Read(first + 5);
  return fetch;
}

// Empties each slot with a valid key and clears its in-sync bit, so the next RequestTextures reads
// its fetch constant again. Slots already invalid are left alone, in-sync bit included.
void TextureCache::ResetValidBindings(bool from_destructor) {
  uint32_t reset_mask = 0;
  for (uint32_t i = 0; i < kTextureBindingCount; ++i) {
    TextureBinding& binding = texture_bindings_[i];
    if (!binding.key.is_valid) continue;
    binding.Reset();
    reset_mask |= 1u << i;
  }
  texture_bindings_in_sync_ &= ~reset_mask;
  if (!from_destructor && reset_mask) UpdateTextureBindingsImpl(reset_mask);
}

void TextureCache::ClearCache() { DestroyAllTextures(); }

void TextureCache::DestroyAllTextures(bool from_destructor) {
  ResetTextureBindings(from_destructor);
  textures_.clear();
}

void TextureCache::ResetTextureBindings(bool from_destructor) { ResetValidBindings(from_destructor); }

// Evicts from the least recently used end until memory is back within limits. Over the hard limit,
// age does not matter; between the soft and hard limits, only textures unused for the configured
// lifetime go.
void TextureCache::CompletedSubmissionUpdated(uint64_t completed_submission_index) {
  const uint64_t now = chrono::Clock::QueryHostUptimeMillis();
  const uint64_t scale_area = uint64_t(draw_resolution_scale_x_) * draw_resolution_scale_y_;
  // The allowance grows with the extra pixels of a scaled draw. At 2x2 with the default settings
  // it is 24 * 3 = 72 MB, making the limits 456 and 840 MB; at 1x1 it is zero.
  const uint64_t extra = uint64_t(cvars::texture_cache_memory_limit_render_to_texture.get()) * (scale_area - 1);
  const uint64_t soft = uint64_t(cvars::texture_cache_memory_limit_soft.get()) + extra;
  const uint64_t hard = uint64_t(cvars::texture_cache_memory_limit_hard.get()) + extra;
  const uint64_t lifetime_ms =
      uint64_t(cvars::texture_cache_memory_limit_soft_lifetime.get()) * kMillisecondsPerSecond;
  bool bindings_reset = false;
  while (Texture* texture = texture_used_first_) {
    // Rounded up, so a single byte above a limit already counts as exceeding it.
    const uint64_t total = (textures_total_host_memory_usage_ + kBytesPerMegabyte - 1) / kBytesPerMegabyte;
    // Both limits are tested because the settings allow a hard limit lower than the soft one.
    if (total <= soft && total <= hard) break;
    // The GPU may still read it.
    if (completed_submission_index < texture->last_usage_submission_index_) break;
    // The list runs oldest first, so once one texture is too recent to evict, those after it are
    // as well, and the loop can stop.
    if (total <= hard && now - texture->last_usage_time_ < lifetime_ms) break;
    if (!bindings_reset) {
      // Slots hold plain pointers to textures, so they are emptied before the first erase. Once is
      // enough, since nothing in this loop binds a texture again.
      ResetValidBindings(false);
      bindings_reset = true;
    }
    // Copied, because the erase below destroys the texture that owns the key.
    const TextureKey key = texture->key();
    // A texture kept under another key would never leave the list head.
    if (textures_.erase(key) == 0) break;
  }
}

void TextureCache::BeginSubmission(uint64_t new_submission_index) {
  current_submission_index_ = new_submission_index;
  current_submission_time_ = chrono::Clock::QueryHostUptimeMillis();
}

void TextureCache::BeginFrame() { ResetValidBindings(false); }

// This body always refuses, so a load of a scaled_resolve texture that ends up here fails in
// CommitPreparedTextureLoad.
bool TextureCache::EnsureScaledResolveMemoryCommitted(uint32_t, uint32_t, uint32_t) { return false; }

// Leaves load.texture unset when there is nothing to do, which is what callers test.
TextureCache::PendingTextureLoad TextureCache::DecideTextureLoad(Texture& texture) {
  PendingTextureLoad load;
  // The atomic bits give a cheap exit without the lock for a texture that is up to date; anything
  // else is confirmed under the lock.
  const uint32_t bits = texture.outdated_bits();
  if (bits == 0) return load;
  SharedMemory::GlobalLock global_lock = LockGlobal();
  load.load_base = (bits & 1) && texture.base_outdated_;
  load.load_mips = (bits & 2) && texture.mips_outdated_;
  if (load.load_base || load.load_mips) load.texture = &texture;
  return load;
}

// Fills in what to load and the guest memory it needs. ranges_out must have room for two entries,
// and the count may come back as 0, 1 or 2.
void TextureCache::PrepareTextureLoad(Texture& texture, PendingTextureLoad& load_out,
                                      PendingSharedMemoryRange* ranges_out, size_t& range_count_out) {
  load_out = DecideTextureLoad(texture);
  range_count_out = 0;
  if (load_out.load_base) {
    // Lengths are rounded up to whole request units: 100 bytes become 112.
    ranges_out[range_count_out++] = {texture.key().base_address(), AlignUp(texture.GetGuestBaseSize(),
                                                                           kRequestAlignment)};
  }
  if (load_out.load_mips) {
    ranges_out[range_count_out++] = {texture.key().mip_address(), AlignUp(texture.GetGuestMipsSize(),
                                                                          kRequestAlignment)};
  }
}

// The second half of a load, to be called once the prepared ranges have been requested
// successfully. An empty load succeeds without doing anything. On failure the texture is not
// marked up to date, so a later request can try again.
bool TextureCache::CommitPreparedTextureLoad(const PendingTextureLoad& load) {
  if (!load.texture || (!load.load_base && !load.load_mips)) return true;
  Texture& texture = *load.texture;
  if (texture.key().scaled_resolve) {
    if (load.load_base &&
        !EnsureScaledResolveMemoryCommitted(texture.key().base_address(), texture.GetGuestBaseSize(), 4)) {
      return false;
    }
    if (load.load_mips &&
        !EnsureScaledResolveMemoryCommitted(texture.key().mip_address(), texture.GetGuestMipsSize(), 4)) {
      return false;
    }
  }
  if (!LoadTextureDataFromResidentMemoryImpl(texture, load.load_base, load.load_mips)) return false;
  {
    // Only now: a write while the data was being loaded leaves the texture outdated.
    SharedMemory::GlobalLock global_lock = LockGlobal();
    texture.MakeUpToDateAndWatch(global_lock, load.load_base, load.load_mips);
  }
  texture.LogAction("Loaded");
  return true;
}

// Handles one texture from start to finish: prepare, request its ranges, commit. RequestTextures
// falls back to it when the combined request fails.
bool TextureCache::LoadTextureData(Texture& texture) {
  PendingTextureLoad load;
  PendingSharedMemoryRange ranges[2];
  size_t range_count = 0;
  PrepareTextureLoad(texture, load, ranges, range_count);
  if (!load.texture) return true;
  std::pair<uint32_t, uint32_t> requests[2];
  for (size_t i = 0; i < range_count; ++i) requests[i] = {ranges[i].start, ranges[i].length};
  if (!shared_memory_.RequestRanges(requests, uint32_t(range_count))) return false;
  return CommitPreparedTextureLoad(load);
}

void TextureCache::QueueTextureLoad(Texture* texture, std::vector<PendingTextureLoad>& loads,
                                    std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  if (!texture) return;
  // Two slots can share a texture, and its outdated bits stay set until the commit, so without
  // this search it would be loaded twice.
  for (const PendingTextureLoad& queued : loads) {
    if (queued.texture == texture) return;
  }
  PendingTextureLoad load;
  PendingSharedMemoryRange texture_ranges[2];
  size_t range_count = 0;
  PrepareTextureLoad(*texture, load, texture_ranges, range_count);
  if (!load.texture) return;
  loads.push_back(load);
  for (size_t i = 0; i < range_count; ++i) ranges.push_back({texture_ranges[i].start, texture_ranges[i].length});
}

void TextureCache::RequestTextures(uint32_t used_texture_mask) {
  // The flag is read and cleared in one step, so a watch firing just afterwards raises it again
  // for the next call. Emptying the bindings makes the keys below compare as changed, which is
  // what queues outdated textures for loading.
  if (texture_became_outdated_.exchange(false, std::memory_order_acq_rel)) ResetValidBindings(false);

  std::vector<PendingTextureLoad> loads;
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  uint32_t changed_mask = 0;
  // Only slots that are both used and out of sync are visited, lowest first: 0b1010 handles slot
  // 1, then slot 3.
  uint32_t slots = used_texture_mask & ~texture_bindings_in_sync_;
  while (slots) {
    const uint32_t i = uint32_t(std::countr_zero(slots));
    slots &= slots - 1;
    TextureBinding& binding = texture_bindings_[i];
    // The previous state is saved before the binding is overwritten, since the decisions below
    // depend on what changed.
    const TextureKey old_key = binding.key;
    const uint32_t old_host_swizzle = binding.host_swizzle;
    const uint8_t old_signs = binding.swizzled_signs;
    const xenos::vn_gpu_texture_fetch_t fetch = ReadFetchConstant(i);
    BindingInfoFromFetchConstant(fetch, binding.key, &binding.swizzled_signs);
    // Set before the validity test, so a slot with an invalid constant is not parsed again until
    // something clears its bit.
    texture_bindings_in_sync_ |= 1u << i;

    if (!binding.key.is_valid) {
      // An invalid slot is reported only if it had been valid, so empty slots cause no repeated
      // updates.
      if (old_key.is_valid) changed_mask |= 1u << i;
      binding.Reset();
      continue;
    }
    binding.host_swizzle = GuestToHostSwizzle(fetch.dword_3.swizzle, GetHostFormatSwizzle(binding.key));

    // What matters about the signs is whether all or any components are signed, as that decides
    // which of the two textures is needed. Other sign changes do not mark the slot as changed.
    const uint8_t signs = binding.swizzled_signs;
    const bool all_signed = signs == kAllSigned;
    const bool old_all_signed = old_signs == kAllSigned;
    const bool any_signed = texture_util::SignsAnySigned(signs);
    const bool old_any_signed = texture_util::SignsAnySigned(old_signs);
    const bool key_changed = !(binding.key == old_key);
    if (key_changed || binding.host_swizzle != old_host_swizzle || all_signed != old_all_signed ||
        any_signed != old_any_signed) {
      changed_mask |= 1u << i;
    }

    // Such formats use separate textures for unsigned and signed reads. Each is looked up only
    // when it becomes needed or the key changes, and is dropped when no component uses it, so
    // mixed signs bind both.
    if (IsSignedVersionSeparateForFormat(binding.key)) {
      if (all_signed) {
        binding.texture = nullptr;
      } else if (key_changed || old_all_signed) {
        binding.texture = FindOrCreateTexture(binding.key);
        QueueTextureLoad(binding.texture, loads, ranges);
      }
      if (!any_signed) {
        binding.texture_signed = nullptr;
      } else if (key_changed || !old_any_signed) {
        TextureKey signed_key = binding.key;
        signed_key.signed_separate = true;
        binding.texture_signed = FindOrCreateTexture(signed_key);
        QueueTextureLoad(binding.texture_signed, loads, ranges);
      }
    } else {
      // Here one texture serves both kinds of read, so a change of signs alone needs no new
      // lookup.
      if (key_changed) {
        binding.texture = FindOrCreateTexture(binding.key);
        QueueTextureLoad(binding.texture, loads, ranges);
      }
      binding.texture_signed = nullptr;
    }
  }

  if (!ranges.empty()) {
    // One request covers the ranges of all queued textures. If it fails, each texture is tried by
    // itself, so one bad range does not hold back the others.
    if (shared_memory_.RequestRanges(ranges.data(), uint32_t(ranges.size()))) {
      for (const PendingTextureLoad& load : loads) CommitPreparedTextureLoad(load);
    } else {
      for (const PendingTextureLoad& load : loads) LoadTextureData(*load.texture);
    }
  }
  // Called after the loads, once, with all changed slots together.
  if (changed_mask) UpdateTextureBindingsImpl(changed_mask);
}

// Adjusts the key until the host can hold the texture, first by giving up resolution scaling, then
// by using mip level 1 as the base. Each can happen only once, so the loop ends after three passes
// at most. On false the key may already have been altered.
bool TextureCache::FitKeyToHostLimits(TextureKey& key) const {
  const xenos::DataDimension dimension = key.dimension;
  const bool is_3d = dimension == xenos::DataDimension::k3D;
  const uint32_t max_width_height = GetMaxHostTextureWidthHeight(dimension);
  const uint32_t max_depth = GetMaxHostTextureDepthOrArraySize(dimension);
  while (true) {
    const uint32_t scale_x = key.scaled_resolve ? draw_resolution_scale_x_ : 1;
    const uint32_t scale_y = key.scaled_resolve ? draw_resolution_scale_y_ : 1;
    // Multiplied in 64 bits so that the scaled size cannot overflow before the comparison.
    const bool size_fits = uint64_t(key.GetWidth()) * scale_x <= max_width_height &&
                           uint64_t(key.GetHeight()) * scale_y <= max_width_height;
    const bool depth_fits = key.GetDepthOrArraySize() <= max_depth;
    if (size_fits && depth_fits) return true;
    if (key.scaled_resolve) {
      key.scaled_resolve = false;
      continue;
    }
    // Only the depth of 3D textures halves with the levels.
    if (size_fits && !is_3d) return false;
    // Without stored mips there is no smaller level to use. This also stops a second step down,
    // since the first one clears both fields.
    if (key.mip_page == 0 || key.mip_max_level == 0) return false;
    const uint32_t width = key.GetWidth();
    const uint32_t height = key.GetHeight();
    const uint32_t depth = key.GetDepthOrArraySize();
    const uint32_t mip_width = std::max(width / 2, 1u);
    const uint32_t mip_height = std::max(height / 2, 1u);
    const uint32_t mip_depth = is_3d ? std::max(depth / 2, 1u) : depth;
    if (mip_width == width && mip_height == height && mip_depth == depth) return false;

    const FormatInfo* info = FormatInfo::Get(key.format);
    if (!info) return false;
    // The mip's pitch comes from the width rounded up to a power of two: 5000 becomes 8192, halved
    // to 4096 texels.
    uint32_t pitch = std::max(std::bit_ceil(width) / 2, 1u);
    pitch = AlignUp(AlignUp(pitch, info->block_width), kPitchUnitTexels);
    if (!key.tiled) {
      // In bits: the 1-bit formats have no whole byte per block.
      const uint32_t row_bits =
          AlignUp(pitch / info->block_width * info->bits_per_block(), kLinearRowAlignment * CHAR_BIT);
      // Converts the padded row back to texels. For a 32-bit format with one texel per block, 32
      // texels take 1024 bits, which are padded to 2048 and give a pitch of 64.
      pitch = row_bits / info->bits_per_block() * info->block_width;
    }
    if (pitch >= kMaxMipPitchTexels) return false;

    key.width_minus_1 = mip_width - 1;
    key.height_minus_1 = mip_height - 1;
    key.depth_or_array_size_minus_1 = mip_depth - 1;
    key.pitch = std::max(pitch / kPitchUnitTexels, 1u);
    // The old mip address becomes the base, and the key now describes a texture with a single
    // level.
    key.base_page = uint32_t(key.mip_page);
    key.mip_page = 0;
    key.packed_mips = false;
    key.mip_max_level = 0;
  }
}

// The key is taken by value because scaling and host limits may change it. The slot keeps the key
// built from its fetch constant, so its later comparisons are unaffected.
TextureCache::Texture* TextureCache::FindOrCreateTexture(TextureKey key) {
  if (IsDrawResolutionScaled() && key.tiled && IsScaledResolveSupportedForFormat(key)) {
    const texture_util::GuestTextureLayout layout = key.GetGuestLayout();
    // Scaled data in either the base or the mip range is enough to make the whole texture scaled.
    if ((layout.base_level_bytes && IsRangeScaledResolved(key.base_address(), layout.base_level_bytes)) ||
        (layout.mips_total_bytes && IsRangeScaledResolved(key.mip_address(), layout.mips_total_bytes))) {
      key.scaled_resolve = true;
    }
  }
  // Done before the lookup, so that requests reduced to the same key share one texture.
  if (!FitKeyToHostLimits(key)) return nullptr;
  if (auto found = textures_.find(key); found != textures_.end()) return found->second.get();
  std::unique_ptr<Texture> texture = CreateTexture(key);
  // A failure is not stored in the map, so a later call with the same key attempts the creation
  // again.
  if (!texture) {
    key.LogAction("Failed to create");
    return nullptr;
  }
  // The address is taken before ownership moves into the map; the texture itself does not move.
  Texture* created = texture.get();
  textures_.emplace(key, std::move(texture));
  created->LogAction("Created");
  return created;
}

void TextureCache::UpdateTexturesTotalHostMemoryUsage(uint64_t add, uint64_t subtract) {
  textures_total_host_memory_usage_ = textures_total_host_memory_usage_ + add - subtract;
}

// --- Scaled resolve pages

void TextureCache::MarkRangeAsResolved(uint32_t start, uint32_t length) {
  if (length == 0) return;
  start &= kPhysicalMask;
  // The range is cut at the end of memory and does not wrap to the start.
  length = std::min(length, kPhysicalSize - start);
  if (IsDrawResolutionScaled()) {
    const uint32_t page_first = start >> kPageSizeLog2;
    const uint32_t page_last = (start + length - 1) >> kPageSizeLog2;
    SharedMemory::GlobalLock global_lock = LockGlobal();
    for (uint32_t word = page_first >> 5; word <= page_last >> 5; ++word) {
      // Only the first and last words can be partial. A write of 0x2000 bytes at 0x1F000 covers
      // pages 31 and 32, so it sets bit 31 of word 0 and bit 0 of word 1.
      const uint32_t first = word == page_first >> 5 ? page_first & 31 : 0;
      const uint32_t last = word == page_last >> 5 ? page_last & 31 : 31;
      scaled_resolve_pages_[word] |= PageBits(first, last);
      scaled_resolve_pages_l2_[word >> 6] |= uint64_t(1) << (word & 63);
    }
  }
  // The lock taken above is already released here, and the pages are marked before the write is
  // reported.
  shared_memory_.RangeWrittenByGpu(start, length);
}

// True if at least one page of the range is marked, even if the range covers only part of that
// page. Empty ranges and ranges starting past the end of memory give false.
bool TextureCache::IsRangeScaledResolved(uint32_t start, uint32_t length) {
  if (!IsDrawResolutionScaled()) return false;
  start = std::min(start, kPhysicalSize);
  length = std::min(length, kPhysicalSize - start);
  if (length == 0) return false;
  const uint32_t page_first = start >> kPageSizeLog2;
  const uint32_t page_last = (start + length - 1) >> kPageSizeLog2;
  const uint32_t word_first = page_first >> 5;
  const uint32_t word_last = page_last >> 5;
  SharedMemory::GlobalLock global_lock = LockGlobal();
  for (uint32_t l2 = word_first >> 6; l2 <= word_last >> 6; ++l2) {
    // The L2 word lists which L1 words have marks, so unmarked stretches of up to 8 MiB are
    // skipped in one step.
    uint64_t words = scaled_resolve_pages_l2_[l2];
    while (words) {
      const uint32_t word = (l2 << 6) + uint32_t(std::countr_zero(words));
      words &= words - 1;
      if (word < word_first || word > word_last) continue;
      const uint32_t first = word == word_first ? page_first & 31 : 0;
      const uint32_t last = word == word_last ? page_last & 31 : 31;
      if (scaled_resolve_pages_[word] & PageBits(first, last)) return true;
    }
  }
  return false;
}

void TextureCache::ScaledResolveGlobalWatchCallbackThunk(SharedMemory::GlobalLock&, void* context,
                                                         uint32_t address_first, uint32_t address_last,
                                                         bool invalidated_by_gpu) {
  static_cast<TextureCache*>(context)->ScaledResolveGlobalWatchCallback(address_first, address_last,
                                                                        invalidated_by_gpu);
}

// Unmarks every page that the CPU write touches, including pages it covers only partly. The caller
// already holds the global lock, as the thunk's parameter shows, so it is not taken again.
void TextureCache::ScaledResolveGlobalWatchCallback(uint32_t address_first, uint32_t address_last,
                                                    bool invalidated_by_gpu) {
  // Resolves are what mark pages; only the CPU's writes unmark them.
  if (invalidated_by_gpu) return;
  // Both addresses are inclusive, so they are clamped to the last byte rather than to the size.
  address_first = std::min(address_first, kPhysicalMask);
  address_last = std::min(address_last, kPhysicalMask);
  const uint32_t page_first = address_first >> kPageSizeLog2;
  const uint32_t page_last = address_last >> kPageSizeLog2;
  const uint32_t word_first = address_first >> kL1WordShift;
  const uint32_t word_last = address_last >> kL1WordShift;
  const bool pre_mask = cvars::pre_mask_resolve_l2_block.get();
  for (uint32_t l2 = address_first >> kL2WordShift; l2 <= address_last >> kL2WordShift; ++l2) {
    uint64_t words = scaled_resolve_pages_l2_[l2];
    if (pre_mask) {
      // Only the L1 words of the range inside this L2 word.
      const uint32_t low = l2 == word_first >> 6 ? word_first & 63 : 0;
      const uint32_t high = l2 == word_last >> 6 ? word_last & 63 : 63;
      // A shift by 64 is undefined, hence the separate case for high == 63. Low 2 and high 4 keep
      // bits 2 to 4.
      words &= (high == 63 ? ~uint64_t(0) : (uint64_t(1) << (high + 1)) - 1) & ~((uint64_t(1) << low) - 1);
    }
    while (words) {
      const uint32_t bit = uint32_t(std::countr_zero(words));
      words &= words - 1;
      const uint32_t word = (l2 << 6) + bit;
      // Words outside the range keep their pages whether or not they were masked out before.
      if (word < word_first || word > word_last) continue;
      uint32_t keep = 0;
      // Pages outside the write survive in the edge words. For pages 5 to 40, word 0 keeps bits 0
      // to 4 and word 1 keeps bits 9 to 31; words in between are cleared entirely.
      if (word == word_first && (page_first & 31) != 0) keep |= PageBits(0, (page_first & 31) - 1);
      if (word == word_last && (page_last & 31) != 31) keep |= PageBits((page_last & 31) + 1, 31);
      scaled_resolve_pages_[word] &= keep;
      // The L2 bit goes only when no page is left in the word, or IsRangeScaledResolved would miss
      // the survivors.
      if (scaled_resolve_pages_[word] == 0) scaled_resolve_pages_l2_[l2] &= ~(uint64_t(1) << bit);
    }
  }
}

}  // namespace orvix::graphics
