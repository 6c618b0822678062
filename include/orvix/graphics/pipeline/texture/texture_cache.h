// The backend-independent half of the texture cache: fetch constants become bindings, each
// distinct texture key has one host texture, guest memory is (re)loaded when it changed and watched
// through the shared memory afterwards, textures are evicted by memory use and age, and pages that
// hold resolution-scaled resolve data are tracked. A back end supplies the host textures.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <orvix/cvar.h>

#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/texture_fetch_constant.h"
#include "orvix/graphics/pipeline/texture/texture_util.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/shared_memory.h"

namespace orvix::graphics {

namespace cvars {
extern cvar::Flag<int32_t> texture_cache_memory_limit_render_to_texture;
extern cvar::Flag<int32_t> texture_cache_memory_limit_soft;
extern cvar::Flag<int32_t> texture_cache_memory_limit_hard;
extern cvar::Flag<int32_t> texture_cache_memory_limit_soft_lifetime;
extern cvar::Flag<bool> gpu_3d_to_2d_texture;
extern cvar::Flag<int32_t> anisotropic_override;
extern cvar::Flag<int32_t> draw_resolution_scale_x;
extern cvar::Flag<int32_t> draw_resolution_scale_y;
extern cvar::Flag<int32_t> resolution_scale;
extern cvar::Flag<bool> pre_mask_resolve_l2_block;
}  // namespace cvars

class TextureCache {
 public:
  static constexpr uint32_t kTextureBindingCount = 32;
  // The fetch constant words of slot i start at this register plus 6 x i.
  static constexpr uint32_t kFetchConstantRegisterBase = 0x4800;
  static constexpr uint32_t kFetchConstantWordCount = 6;
  // Every selector 4: all four components read 0.
  static constexpr uint32_t kResetHostSwizzle = 0x924;
  // Swizzled signs with all four components signed.
  static constexpr uint8_t kAllSigned = 0x55;

  // The identity of a guest texture: 16 bytes compared and hashed raw, every unnamed bit zero.
  struct TextureKey {
    union {
      uint64_t word0;
      BitField<0, 17, uint32_t, uint64_t> base_page;  // 4 KiB page of the base level; 0: none
      BitField<17, 2, xenos::DataDimension, uint64_t> dimension;
      BitField<19, 13, uint32_t, uint64_t> width_minus_1;
      BitField<32, 13, uint32_t, uint64_t> height_minus_1;
      BitField<45, 1, bool, uint64_t> tiled;
      BitField<46, 1, bool, uint64_t> packed_mips;
      BitField<47, 17, uint32_t, uint64_t> mip_page;  // 4 KiB page of levels 1 and up; 0: none
    };
    union {
      uint64_t word1;
      BitField<0, 10, uint32_t, uint64_t> depth_or_array_size_minus_1;
      BitField<10, 9, uint32_t, uint64_t> pitch;  // of the base level, in 32 texels
      BitField<19, 4, uint32_t, uint64_t> mip_max_level;
      BitField<23, 6, xenos::TextureFormat, uint64_t> format;
      BitField<29, 2, uint32_t, uint64_t> endianness;
      BitField<31, 1, bool, uint64_t> signed_separate;  // names the separate signed version
      BitField<32, 1, bool, uint64_t> scaled_resolve;
      BitField<33, 1, bool, uint64_t> is_valid;
    };

    TextureKey() : word0(0), word1(0) {}
    TextureKey(const TextureKey& other) : word0(other.word0), word1(other.word1) {}
    TextureKey& operator=(const TextureKey& other) {
      word0 = other.word0;
      word1 = other.word1;
      return *this;
    }
    bool operator==(const TextureKey& other) const { return word0 == other.word0 && word1 == other.word1; }
    void MakeInvalid() { word0 = word1 = 0; }

    uint32_t GetWidth() const { return width_minus_1 + 1; }
    uint32_t GetHeight() const { return height_minus_1 + 1; }
    uint32_t GetDepthOrArraySize() const { return depth_or_array_size_minus_1 + 1; }
    uint32_t base_address() const { return uint32_t(base_page) << 12; }
    uint32_t mip_address() const { return uint32_t(mip_page) << 12; }

    // The texture's guest memory layout, as the runtime's texture utilities compute it.
    texture_util::GuestTextureLayout GetGuestLayout() const;

    struct Hasher {
      size_t operator()(const TextureKey& key) const;
    };

    // One trace line about the key ("gpu" at trace level only).
    void LogAction(std::string_view action) const;
    static const char* GetLogDimensionName(xenos::DataDimension dimension);
  };
  static_assert(sizeof(TextureKey) == 16);

  class Texture {
   public:
    Texture(TextureCache& texture_cache, const TextureKey& key, bool track_usage = true);
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    TextureCache& texture_cache() const { return texture_cache_; }
    const TextureKey& key() const { return key_; }
    const texture_util::GuestTextureLayout& guest_layout() const { return guest_layout_; }
    uint32_t GetGuestBaseSize() const { return guest_layout_.base_level_bytes; }
    uint32_t GetGuestMipsSize() const { return guest_layout_.mips_total_bytes; }

    uint64_t GetHostMemoryUsage() const { return host_memory_usage_; }
    uint64_t last_usage_submission_index() const { return last_usage_submission_index_; }
    uint64_t last_usage_time() const { return last_usage_time_; }
    bool track_usage() const { return track_usage_; }
    bool is_3d_as_2d() const { return is_3d_as_2d_; }
    void set_is_3d_as_2d(bool value) { is_3d_as_2d_ = value; }

    // GPU work of the current submission refers to the texture: it becomes the most recently used.
    void MarkAsUsed();

    // Bit 0: the base level must be loaded; bit 1: the mips. Read without the global lock.
    uint32_t outdated_bits() const { return outdated_bits_.load(std::memory_order_acquire); }
    // Under the global lock.
    bool base_outdated(const SharedMemory::GlobalLock&) const { return base_outdated_; }
    bool mips_outdated(const SharedMemory::GlobalLock&) const { return mips_outdated_; }

    // Clears the outdated flags of the loaded parts and starts watching their ranges. A part that
    // was not loaded stays outdated even when a write marked it so while the other one loaded.
    void MakeUpToDateAndWatch(const SharedMemory::GlobalLock& global_lock, bool base_loaded, bool mips_loaded);
    // A watch fired: that part is outdated and no longer watched.
    void WatchCallback(const SharedMemory::GlobalLock& global_lock, bool is_mip);

    void LogAction(std::string_view action) const;

   protected:
    // The subclass reports its host memory through the cache's total.
    void SetHostMemoryUsage(uint64_t new_usage);

   private:
    friend class TextureCache;

    TextureCache& texture_cache_;
    TextureKey key_;
    texture_util::GuestTextureLayout guest_layout_;
    uint64_t host_memory_usage_ = 0;
    uint64_t last_usage_submission_index_;
    uint64_t last_usage_time_;
    Texture* used_previous_ = nullptr;
    Texture* used_next_ = nullptr;
    bool track_usage_;
    bool is_3d_as_2d_ = false;
    bool base_outdated_;
    bool mips_outdated_;
    std::atomic<uint32_t> outdated_bits_;
    SharedMemory::WatchHandle base_watch_handle_ = nullptr;
    SharedMemory::WatchHandle mip_watch_handle_ = nullptr;
  };

  struct TextureBinding {
    TextureKey key;
    uint32_t host_swizzle;  // 12 bits
    uint8_t swizzled_signs;
    Texture* texture;         // the unsigned version, or the only one
    Texture* texture_signed;  // the separate signed version, when the format has one

    TextureBinding() { Reset(); }
    void Reset() {
      key.MakeInvalid();
      host_swizzle = kResetHostSwizzle;
      swizzled_signs = 0;
      texture = nullptr;
      texture_signed = nullptr;
    }
  };

  struct PendingTextureLoad {
    Texture* texture = nullptr;
    bool load_base = false;
    bool load_mips = false;
  };
  struct PendingSharedMemoryRange {
    uint32_t start = 0;
    uint32_t length = 0;
  };

  TextureCache(const RegisterFile& register_file, SharedMemory& shared_memory, uint32_t draw_resolution_scale_x,
               uint32_t draw_resolution_scale_y);
  virtual ~TextureCache();
  TextureCache(const TextureCache&) = delete;
  TextureCache& operator=(const TextureCache&) = delete;

  // From the settings; false when a scale had to be clamped to 7.
  static bool GetConfigDrawResolutionScale(uint32_t& x_out, uint32_t& y_out);

  // Fills the key from a fetch constant (invalid, all zero, when it describes no usable texture)
  // and, when given, the swizzled signs (0 for an invalid key).
  static void BindingInfoFromFetchConstant(const xenos::vn_gpu_texture_fetch_t& fetch, TextureKey& key_out,
                                           uint8_t* swizzled_signs_out);
  // Merges a 12-bit guest swizzle with the swizzle the host format needs.
  static uint32_t GuestToHostSwizzle(uint32_t guest_swizzle, uint32_t host_format_swizzle);

  uint32_t draw_resolution_scale_x() const { return draw_resolution_scale_x_; }
  uint32_t draw_resolution_scale_y() const { return draw_resolution_scale_y_; }
  bool IsDrawResolutionScaled() const { return draw_resolution_scale_x_ > 1 || draw_resolution_scale_y_ > 1; }

  virtual void ClearCache();
  virtual void CompletedSubmissionUpdated(uint64_t completed_submission_index);
  virtual void BeginSubmission(uint64_t new_submission_index);
  virtual void BeginFrame();
  virtual bool EnsureScaledResolveMemoryCommitted(uint32_t start, uint32_t length, uint32_t length_alignment_log2);
  virtual void RequestTextures(uint32_t used_texture_mask);

  // Bit i: binding i matches fetch constant i. The command processor clears bits of rewritten
  // fetch constants.
  uint32_t texture_bindings_in_sync() const { return texture_bindings_in_sync_; }
  void MarkTextureBindingsOutOfSync(uint32_t mask) { texture_bindings_in_sync_ &= ~mask; }
  const TextureBinding* GetValidTextureBinding(uint32_t index) const {
    if (index >= kTextureBindingCount) return nullptr;
    const TextureBinding& binding = texture_bindings_[index];
    return binding.key.is_valid ? &binding : nullptr;
  }

  Texture* FindOrCreateTexture(TextureKey key);
  bool LoadTextureData(Texture& texture);
  // ranges_out has room for two ranges.
  void PrepareTextureLoad(Texture& texture, PendingTextureLoad& load_out, PendingSharedMemoryRange* ranges_out,
                          size_t& range_count_out);
  bool CommitPreparedTextureLoad(const PendingTextureLoad& load);

  // A resolve wrote guest memory.
  void MarkRangeAsResolved(uint32_t start, uint32_t length);
  bool IsRangeScaledResolved(uint32_t start, uint32_t length);

  void UpdateTexturesTotalHostMemoryUsage(uint64_t add, uint64_t subtract);
  uint64_t textures_total_host_memory_usage() const { return textures_total_host_memory_usage_; }
  size_t texture_count() const { return textures_.size(); }
  uint64_t current_submission_index() const { return current_submission_index_; }
  uint64_t current_submission_time() const { return current_submission_time_; }

  void DestroyAllTextures(bool from_destructor = false);
  void ResetTextureBindings(bool from_destructor = false);

 protected:
  const RegisterFile& register_file() const { return register_file_; }
  SharedMemory& shared_memory() const { return shared_memory_; }
  xenos::vn_gpu_texture_fetch_t ReadFetchConstant(uint32_t index) const;

  virtual bool IsSignedVersionSeparateForFormat(TextureKey) const { return false; }
  virtual bool IsScaledResolveSupportedForFormat(TextureKey) const { return false; }
  virtual uint32_t GetHostFormatSwizzle(TextureKey key) const = 0;
  virtual uint32_t GetMaxHostTextureWidthHeight(xenos::DataDimension dimension) const = 0;
  virtual uint32_t GetMaxHostTextureDepthOrArraySize(xenos::DataDimension dimension) const = 0;
  virtual std::unique_ptr<Texture> CreateTexture(TextureKey key) = 0;
  virtual bool LoadTextureDataFromResidentMemoryImpl(Texture& texture, bool load_base, bool load_mips) = 0;
  // The bindings of the mask changed.
  virtual void UpdateTextureBindingsImpl(uint32_t) {}

 private:
  static constexpr uint32_t kScaledResolvePageWords = 4096;  // a bit per 4 KiB page of 512 MiB
  static constexpr uint32_t kScaledResolveL2Words = 64;      // a bit per L1 word

  static void WatchCallbackThunk(SharedMemory::GlobalLock& global_lock, void* context, void* data,
                                 uint64_t argument, bool invalidated_by_gpu);
  static void ScaledResolveGlobalWatchCallbackThunk(SharedMemory::GlobalLock& global_lock, void* context,
                                                    uint32_t address_first, uint32_t address_last,
                                                    bool invalidated_by_gpu);
  void ScaledResolveGlobalWatchCallback(uint32_t address_first, uint32_t address_last, bool invalidated_by_gpu);

  // Resets every binding with a valid key; the subclass hears of them unless from_destructor.
  void ResetValidBindings(bool from_destructor);
  // Which parts of the texture are outdated, read as its flags say.
  PendingTextureLoad DecideTextureLoad(Texture& texture);
  // Appends the texture's load and ranges unless it is null, already queued or up to date.
  void QueueTextureLoad(Texture* texture, std::vector<PendingTextureLoad>& loads,
                        std::vector<std::pair<uint32_t, uint32_t>>& ranges);
  // Rewrites a key that the host cannot hold as its mip level 1; false when it cannot be.
  bool FitKeyToHostLimits(TextureKey& key) const;

  void LinkUsedLast(Texture& texture);
  void UnlinkUsed(Texture& texture);

  const RegisterFile& register_file_;
  SharedMemory& shared_memory_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;

  // Both guarded by the global critical region.
  std::unique_ptr<uint32_t[]> scaled_resolve_pages_;
  std::unique_ptr<uint64_t[]> scaled_resolve_pages_l2_;
  SharedMemory::GlobalWatchHandle scaled_resolve_global_watch_handle_ = nullptr;

  uint64_t current_submission_index_ = 0;
  uint64_t current_submission_time_ = 0;

  std::unordered_map<TextureKey, std::unique_ptr<Texture>, TextureKey::Hasher> textures_;
  uint64_t textures_total_host_memory_usage_ = 0;
  Texture* texture_used_first_ = nullptr;
  Texture* texture_used_last_ = nullptr;

  std::atomic<bool> texture_became_outdated_{false};

  std::array<TextureBinding, kTextureBindingCount> texture_bindings_;
  uint32_t texture_bindings_in_sync_ = 0;
};

}  // namespace orvix::graphics
