// The backend-independent half of the render-target emulation. Guest render targets are windows
// into the GPU's embedded render memory (EDRAM); the host renders into real textures instead. The
// cache names each host render target by its EDRAM placement and format, records which target
// holds the up-to-date contents of every range of EDRAM tiles, decides per draw which targets are
// bound and which copies between aliasing targets must run first, and cuts tile ranges into pixel
// rectangles for the transfer and resolve code. A back end creates the host targets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <vector>

#include <orvix/cvar.h>

#include "orvix/graphics/draw_extent_estimator.h"
#include "orvix/graphics/draw_registers.h"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/shader.h"
#include "orvix/graphics/register_file.h"
#include "orvix/graphics/render_target_format.h"
#include "orvix/graphics/util/draw_resolve.h"
#include "orvix/memory/memory.h"

namespace orvix::graphics {

namespace cvars {
extern cvar::Flag<bool> mrt_edram_used_range_clamp_to_min;
extern cvar::Flag<bool> execute_unclipped_draw_vs_on_cpu_for_psi_render_backend;
extern cvar::Flag<bool> snorm16_render_target_full_range;
extern cvar::Flag<bool> direct_host_resolve;
}  // namespace cvars

namespace edram {

// 2048 tiles of 5120 bytes; tile indices are 11 bits and wrap from 2047 to 0.
inline constexpr uint32_t kTileCount = draw_util::kEdramTileCount;
inline constexpr uint32_t kTileMask = kTileCount - 1;
inline constexpr uint32_t kTileWidthSamples32bpp = draw_util::kEdramTileWidthSamples;
inline constexpr uint32_t kTileWidthSamples64bpp = kTileWidthSamples32bpp / 2;
inline constexpr uint32_t kTileHeightSamples = draw_util::kEdramTileHeightSamples;
inline constexpr uint32_t kTileSizeBytes = kTileWidthSamples32bpp * kTileHeightSamples * 4;
inline constexpr uint32_t kSizeBytes = kTileCount * kTileSizeBytes;
static_assert(kSizeBytes == 0xA00000);
// The guest's largest texture width, and so its largest surface pitch, in pixels.
inline constexpr uint32_t kMaxSurfacePitch = 8192;

constexpr bool IsMsaa4x(xenos::MsaaSamples msaa) { return msaa == xenos::MsaaSamples::k4X; }
constexpr bool IsMsaa1x(xenos::MsaaSamples msaa) { return msaa == xenos::MsaaSamples::k1X; }
// Pixel sizes of a tile: samples of a pixel lie side by side at 4x and one above the other at 2x
// and 4x.
constexpr uint32_t TileWidthPixels(xenos::MsaaSamples msaa, bool is_64bpp) {
  return kTileWidthSamples32bpp >> ((IsMsaa4x(msaa) ? 1 : 0) + (is_64bpp ? 1 : 0));
}
constexpr uint32_t TileHeightPixels(xenos::MsaaSamples msaa) {
  return IsMsaa1x(msaa) ? kTileHeightSamples : kTileHeightSamples / 2;
}

}  // namespace edram

class RenderTargetCache {
 public:
  enum class RenderPath : uint32_t {
    kHostRenderTargets = 0,
    kPixelShaderInterlock = 1,
  };

  // Slot 0 is depth, slots 1 to 4 colour targets 0 to 3.
  static constexpr uint32_t kSlotCount = 5;
  static constexpr uint32_t kDepthSlot = 0;

  // A host render target's name: its EDRAM placement and format. 0 means no render target.
  union RenderTargetKey {
    uint32_t key;
    BitField<0, 11> base_tiles;
    BitField<11, 8> pitch_tiles;  // in 32-bit tiles (a tile row covers 40 pixels at 4x)
    BitField<19, 2, xenos::MsaaSamples> msaa_samples;
    BitField<21, 1, bool> is_depth;
    BitField<22, 4> resource_format;  // storage colour format, or depth format

    RenderTargetKey() : key(0) {}
    explicit RenderTargetKey(uint32_t value) : key(value) {}
    bool operator==(const RenderTargetKey& other) const { return key == other.key; }
    bool IsEmpty() const { return key == 0; }

    xenos::ColorRenderTargetFormat color_format() const {
      return xenos::ColorRenderTargetFormat(uint32_t(resource_format));
    }
    xenos::DepthRenderTargetFormat depth_format() const {
      return xenos::DepthRenderTargetFormat(uint32_t(resource_format) & 1);
    }
    bool Is64bpp() const { return !is_depth && xenos::IsColorRenderTargetFormat64bpp(color_format()); }
    uint32_t GetWidth() const { return pitch_tiles * edram::TileWidthPixels(msaa_samples, false); }
    // In tiles of the key's own bit depth.
    uint32_t GetPitchTiles() const { return uint32_t(pitch_tiles) << (Is64bpp() ? 1 : 0); }

    struct Hasher {
      size_t operator()(const RenderTargetKey& key) const { return std::hash<uint32_t>()(key.key); }
    };
  };
  static_assert(sizeof(RenderTargetKey) == 4);

  class RenderTarget {
   public:
    explicit RenderTarget(RenderTargetKey key) : key_(key) {}
    virtual ~RenderTarget() = default;
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    RenderTargetKey key() const { return key_; }

   private:
    RenderTargetKey key_;
  };

  // A range of tiles [first, end_tile) and the render targets that last wrote it.
  struct OwnershipRange {
    uint32_t end_tile;
    RenderTargetKey owner;
    // Per 24-bit depth format, the last depth target of that format whose host depth encoding
    // differs from the guest's and that claimed the range.
    RenderTargetKey depth_unorm24_owner;
    RenderTargetKey depth_float24_owner;

    OwnershipRange(uint32_t end, RenderTargetKey owner_key, RenderTargetKey unorm24, RenderTargetKey float24)
        : end_tile(end), owner(owner_key), depth_unorm24_owner(unorm24), depth_float24_owner(float24) {}
    bool IsOwnedBy(RenderTargetKey key) const { return owner == key; }
    bool AreOwnersSame(const OwnershipRange& other) const {
      return owner == other.owner && depth_unorm24_owner == other.depth_unorm24_owner &&
             depth_float24_owner == other.depth_float24_owner;
    }
    RenderTargetKey GetHostDepthOwner(xenos::DepthRenderTargetFormat format) const {
      return format == xenos::DepthRenderTargetFormat::kD24FS8 ? depth_float24_owner : depth_unorm24_owner;
    }
    RenderTargetKey& GetHostDepthOwner(xenos::DepthRenderTargetFormat format) {
      return format == xenos::DepthRenderTargetFormat::kD24FS8 ? depth_float24_owner : depth_unorm24_owner;
    }
  };

  // One copy of EDRAM tiles into a render target before a draw or a resolve clear.
  struct Transfer {
    static constexpr uint32_t kMaxRectanglesWithoutCutout = 3;
    static constexpr uint32_t kMaxCutoutBorderRectangles = 4;
    static constexpr uint32_t kMaxRectanglesWithCutout = kMaxRectanglesWithoutCutout * kMaxCutoutBorderRectangles;

    // In unscaled pixels of the destination render target.
    struct Rectangle {
      uint32_t x_pixels;
      uint32_t y_pixels;
      uint32_t width_pixels;
      uint32_t height_pixels;
      bool operator==(const Rectangle&) const = default;
    };

    uint32_t first_tile;  // absolute; a wrapped part of a range is a transfer of its own
    uint32_t end_tile;
    RenderTarget* source;
    RenderTarget* host_depth_source;  // or null

    // The pixel rectangles of the destination that tiles [start, end) cover, without the cutout;
    // rectangles_out may be null to count them only.
    static uint32_t GetRangeRectangles(uint32_t start_tiles, uint32_t end_tiles, uint32_t base_tiles,
                                       uint32_t pitch_tiles, xenos::MsaaSamples msaa_samples, bool is_64bpp,
                                       Rectangle* rectangles_out, const Rectangle* cutout = nullptr);
    // The parts of the rectangle outside the cutout (at most 4); rectangles_out may be null.
    static uint32_t AddRectangle(const Rectangle& rectangle, Rectangle* rectangles_out,
                                 const Rectangle* cutout = nullptr);
  };

  // The part of a resolve area that one render target holds, in rows of the area.
  struct ResolveCopyDumpRectangle {
    RenderTarget* render_target;
    uint32_t first_row;
    uint32_t rows;
    uint32_t first_row_start;  // first tile of the first row
    uint32_t last_row_end;     // end tile of the last row
    bool operator==(const ResolveCopyDumpRectangle&) const = default;
  };

  struct ResolveCopyDispatch {
    uint32_t rectangle_index;
    uint32_t offset_tiles;  // from the resolve's base
    uint32_t width_tiles;
    uint32_t height_tiles;  // in rows
    bool operator==(const ResolveCopyDispatch&) const = default;
  };

  // A shader constant: x / 8, y / 8 and width / 8 - 1 in unscaled pixels of the render target.
  union HostDepthStoreRectangleConstant {
    uint32_t constant;
    BitField<0, 10> x_pixels_div_8;
    BitField<10, 10> y_pixels_div_8;
    BitField<20, 10> width_pixels_div_8_minus_1;
  };
  static_assert(sizeof(HostDepthStoreRectangleConstant) == 4);
  // Threads of the host depth store: 8 x 8 per group, each storing 8 samples.
  static constexpr uint32_t kHostDepthStoreGroupWidthSamples = 64;
  static constexpr uint32_t kHostDepthStoreGroupHeight = 8;

  RenderTargetCache(const RegisterFile& register_file, const memory::Memory& memory,
                    uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y);
  virtual ~RenderTargetCache();
  RenderTargetCache(const RenderTargetCache&) = delete;
  RenderTargetCache& operator=(const RenderTargetCache&) = delete;

  virtual RenderPath GetPath() const = 0;

  // Deletes the render targets that own nothing, and forgets failed creations.
  virtual void ClearCache();
  // The accumulated set starts again with the frame's first draw.
  virtual void BeginFrame();
  // Binds the draw's render targets and collects the transfers to run first; false: drop the draw.
  virtual bool Update(bool rasterizes, reg::RB_DEPTHCONTROL depth_control, uint32_t color_mask,
                      const Shader& vertex_shader);

  uint32_t draw_resolution_scale_x() const { return draw_resolution_scale_x_; }
  uint32_t draw_resolution_scale_y() const { return draw_resolution_scale_y_; }

  // In unscaled pixels: as many tile rows as reach the end of EDRAM, within the host's limit.
  uint32_t GetRenderTargetHeight(uint32_t pitch_tiles, xenos::MsaaSamples msaa_samples) const;

  // Bit i: accumulated slot i holds a render target; formats_out (5 entries, may be null) gets
  // their resource formats.
  uint32_t GetLastUpdateBoundRenderTargets(uint32_t* formats_out) const;

  // A barrier over all of EDRAM was placed on the interlock path: nobody owns anything.
  void PixelShaderInterlockFullEdramBarrierPlaced();

  // Render targets of resolve areas: rows of row_length tiles, pitch tiles apart.
  void GetResolveCopyRectanglesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                      uint32_t pitch_tiles, std::vector<ResolveCopyDumpRectangle>& out) const;
  void GetResolveCopyDispatchesToDump(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                      uint32_t pitch_tiles, std::vector<ResolveCopyDumpRectangle>& rectangles_out,
                                      std::vector<ResolveCopyDispatch>& dispatches_out) const;
  // What a resolve clear covers on the host render-target path; true when something is cleared.
  bool PrepareHostRenderTargetsResolveClear(const draw_util::ResolveInfo& resolve_info,
                                            Transfer::Rectangle& clear_rectangle_out,
                                            RenderTarget*& depth_render_target_out,
                                            std::vector<Transfer>& depth_transfers_out,
                                            RenderTarget*& color_render_target_out,
                                            std::vector<Transfer>& color_transfers_out);
  void GetHostDepthStoreRectangleInfo(const Transfer::Rectangle& rectangle, xenos::MsaaSamples msaa_samples,
                                      HostDepthStoreRectangleConstant& constant_out, uint32_t& group_count_x_out,
                                      uint32_t& group_count_y_out) const;
  // Clamping bounds and the bits of the packed colour that the interlock render back end keeps.
  static void GetPSIColorFormatInfo(xenos::ColorRenderTargetFormat format, uint32_t write_mask, float& rgb_low,
                                    float& alpha_low, float& rgb_high, float& alpha_high, uint32_t& keep_low,
                                    uint32_t& keep_high);

  // After a successful Update: the targets of the last draw, the accumulated set the back end
  // binds, and the transfers to run before the draw, per slot.
  RenderTarget* const* last_update_used_render_targets() const { return last_update_used_render_targets_.data(); }
  RenderTarget* const* last_update_accumulated_render_targets() const {
    return last_update_accumulated_render_targets_.data();
  }
  const std::vector<Transfer>* last_update_transfers() const { return last_update_transfers_.data(); }
  bool are_accumulated_render_targets_valid() const { return are_accumulated_render_targets_valid_; }

  // Ownership ranges by first tile, for the back end's diagnostics and for tests.
  const std::map<uint32_t, OwnershipRange>& ownership_ranges() const { return ownership_ranges_; }

 protected:
  const RegisterFile& register_file() const { return register_file_; }
  const memory::Memory& memory() const { return memory_; }

  // Whether 8_8_8_8_GAMMA gets render targets of its own, apart from 8_8_8_8.
  virtual bool IsGammaFormatHostStorageSeparate() const = 0;
  virtual uint32_t GetMaxRenderTargetWidth() const = 0;
  virtual uint32_t GetMaxRenderTargetHeight() const = 0;
  // A new host render target, or null when it cannot be made.
  virtual RenderTarget* CreateRenderTarget(RenderTargetKey key) = 0;
  virtual bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat format) const = 0;
  // A draw on the interlock path reads tiles another target wrote last.
  virtual void RequestPixelShaderInterlockBarrier() {}

  // The back end's Initialize ends with this: one range [0, 2048) owned by nobody.
  void InitializeCommon();
  void ShutdownCommon();
  void DestroyAllRenderTargets(bool for_shutdown);

  // The key format that a colour format is stored with on this cache's path.
  uint32_t GetColorResourceFormat(xenos::ColorRenderTargetFormat format) const;

  // A found key returns its entry, null too: a failed creation is not retried.
  RenderTarget* GetOrCreateRenderTarget(RenderTargetKey key);
  // first_tile is relative to dest's base tile.
  bool WouldOwnershipChangeRequireTransfers(RenderTargetKey dest, uint32_t first_tile, uint32_t tile_count) const;
  // Claims the tiles for dest, appending (when given) the transfers from their earlier owners;
  // with a clear cutout, tiles wholly inside it need no transfer.
  void ChangeOwnership(RenderTargetKey dest, uint32_t first_tile, uint32_t tile_count,
                       std::vector<Transfer>* transfers_out, const Transfer::Rectangle* clear_cutout);

 private:
  using OwnershipMap = std::map<uint32_t, OwnershipRange>;

  // The range that holds tile, which the ranges' cover of [0, 2048) guarantees.
  OwnershipMap::const_iterator FindOwnershipRange(uint32_t tile) const;
  void ChangeOwnershipOfSpan(RenderTargetKey dest, uint32_t start, uint32_t end, bool depth_encoding_differs,
                              uint32_t rectangle_pitch_tiles, std::vector<Transfer>* transfers_out,
                              const Transfer::Rectangle* clear_cutout);
  void AddOwnershipTransfer(RenderTargetKey dest, const OwnershipRange& range, uint32_t start, uint32_t end,
                            bool depth_encoding_differs, uint32_t rectangle_pitch_tiles,
                            std::vector<Transfer>& transfers, const Transfer::Rectangle* clear_cutout) const;
  RenderTarget* FindRenderTarget(RenderTargetKey key) const;
  void ScanResolveCopyRectangles(uint32_t start, uint32_t end, uint32_t offset, uint32_t base_tiles,
                                 uint32_t row_length_tiles, uint32_t pitch_tiles,
                                 std::vector<ResolveCopyDumpRectangle>& out) const;
  // Slots must never point at deleted targets.
  void ForgetRenderTargetsInSlots(const std::vector<RenderTarget*>& deleted);

  const RegisterFile& register_file_;
  const memory::Memory& memory_;
  uint32_t draw_resolution_scale_x_;
  uint32_t draw_resolution_scale_y_;

  DrawExtentEstimator draw_extent_estimator_;

  std::unordered_map<RenderTargetKey, RenderTarget*, RenderTargetKey::Hasher> render_targets_;
  OwnershipMap ownership_ranges_;

  std::array<RenderTarget*, kSlotCount> last_update_used_render_targets_{};
  std::array<RenderTarget*, kSlotCount> last_update_accumulated_render_targets_{};
  std::array<std::vector<Transfer>, kSlotCount> last_update_transfers_;
  bool are_accumulated_render_targets_valid_ = false;
};

}  // namespace orvix::graphics
