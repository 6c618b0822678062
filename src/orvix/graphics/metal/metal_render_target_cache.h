// The Metal back end of the render-target cache: host textures behind each render-target key, the
// render pass of the bound targets, the EDRAM buffer that resolves read, the compute kernels that
// dump render targets into it and resolve it into guest memory, and the diagnostic probes over
// them. Everything runs on the command processor's thread.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include <orvix/cvar.h>

#include "Metal/Metal.hpp"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_heap_pool.h"
#include "orvix/graphics/pipeline/render_target/cache.h"

namespace orvix::graphics::metal {

namespace cvars {
extern cvar::Flag<bool> metal_allow_gamma_unorm16;
extern cvar::Flag<bool> metal_transfer_fast_divmod;
extern cvar::Flag<bool> metal_transfer_tile_instancing;
extern cvar::Flag<bool> metal_transfer_msaa_sample_id;
extern cvar::Flag<int32_t> metal_memory_log_rate;
}  // namespace cvars

// A compute pipeline from a self-contained, NUL-terminated kernel source whose kernel is
// "entry_vn", or null (logged); size is not used. With `spirv`, the library carries the kernel's
// device compute module too.
MTL::ComputePipelineState* CreateComputePipelineFromEmbeddedLibrary(MTL::Device* device, const void* source,
                                                                   size_t size, const char* name,
                                                                   const orvix::metal::SpirvSource* spirv = nullptr);

class MetalRenderTargetCache : public RenderTargetCache {
 public:
  // Host pixel formats that the tables use besides the guest-mapped ones.
  static constexpr MTL::PixelFormat kDepthPixelFormat = MTL::PixelFormatDepth32Float_Stencil8;
  static constexpr uint32_t kDefaultTextureHeight = 720;  // for a requested height of 0
  static constexpr uint32_t kMaxRenderTargetDimension = 16384;
  static constexpr uint32_t kDummyDefaultWidth = 1280;
  static constexpr uint32_t kDummyDefaultHeight = 720;
  static constexpr size_t kMaxDummyColorTargets = 8;

  class MetalRenderTarget : public RenderTarget {
   public:
    explicit MetalRenderTarget(RenderTargetKey key) : RenderTarget(key) {}
    ~MetalRenderTarget() override;

    // Owned (one reference each); a view may be null.
    MTL::Texture* texture() const { return texture_; }
    void SetTexture(MTL::Texture* texture);  // takes the reference; releases the stencil view
    MTL::Texture* draw_view() const { return draw_view_; }
    void SetDrawView(MTL::Texture* view) { draw_view_ = view; }
    MTL::Texture* transfer_view() const { return transfer_view_; }
    void SetTransferView(MTL::Texture* view) { transfer_view_ = view; }
    MTL::Texture* stencil_view() const { return stencil_view_; }
    void SetStencilView(MTL::Texture* view) { stencil_view_ = view; }
    // The draw view when there is one, else the texture.
    MTL::Texture* draw_texture() const { return draw_view_ ? draw_view_ : texture_; }

    int32_t temporary_index() const { return temporary_index_; }
    void set_temporary_index(int32_t index) { temporary_index_ = index; }
    bool needs_clear() const { return needs_clear_; }
    void set_needs_clear(bool needs_clear) { needs_clear_ = needs_clear; }

   private:
    void ReleaseViews();

    MTL::Texture* texture_ = nullptr;
    MTL::Texture* draw_view_ = nullptr;
    MTL::Texture* transfer_view_ = nullptr;
    MTL::Texture* stencil_view_ = nullptr;
    int32_t temporary_index_ = -1;  // scratch of the transfer code
    bool needs_clear_ = true;
  };

  struct DummyColorTargetEntry {
    MetalRenderTarget* target = nullptr;  // owned
    uint64_t last_used_frame = 0;
    uint64_t created_frame = 0;
  };

  // Set-bytes constants of the EDRAM dump kernels, at buffer index 1.
  struct EdramDumpConstants {
    uint32_t dispatch_first_tile;
    uint32_t source_base_tiles;
    uint32_t dest_pitch_tiles;
    uint32_t source_pitch_tiles;
    uint32_t resolution_scale[2];
    uint32_t tile_size_x;
    uint32_t tile_size_y;
    float tile_size_inv_x;
    float tile_size_inv_y;
    float source_pitch_tiles_inv;
    uint32_t format;
    uint32_t flags;
    uint32_t padding;
  };
  static_assert(sizeof(EdramDumpConstants) == 56);
  static_assert(offsetof(EdramDumpConstants, tile_size_x) == 24);
  static_assert(offsetof(EdramDumpConstants, format) == 44);

  // Fragment constants of the EDRAM load draw, at buffer index 0.
  struct EdramLoadConstants {
    uint32_t base_tiles;
    uint32_t pitch_tiles;
    uint32_t format;
    uint32_t format_is_64bpp;
    uint32_t msaa_samples;
    uint32_t sample_id;
    uint32_t resolution_scale_x;
    uint32_t resolution_scale_y;
  };
  static_assert(sizeof(EdramLoadConstants) == 32);

  // Resolve pipelines in creation order; the scaled ones follow the same order.
  enum ResolvePipeline : uint32_t {
    kResolveFull8bpp,
    kResolveFull16bpp,
    kResolveFull32bpp,
    kResolveFull64bpp,
    kResolveFull128bpp,
    kResolveFast32bpp1x2xMsaa,
    kResolveFast32bpp4xMsaa,
    kResolveFast64bpp1x2xMsaa,
    kResolveFast64bpp4xMsaa,
    kResolvePipelineCount,
  };
  // EDRAM dump pipelines: kind times 3 plus the MSAA mode.
  enum EdramDumpKind : uint32_t {
    kEdramDumpColor32bpp,
    kEdramDumpColor64bpp,
    kEdramDumpDepth32bpp,
    kEdramDumpKindCount,
  };
  static constexpr uint32_t kMsaaModeCount = 3;

  MetalRenderTargetCache(const RegisterFile& register_file, const memory::Memory& memory, uint32_t scale_x,
                         uint32_t scale_y, MetalCommandProcessor& command_processor);
  ~MetalRenderTargetCache() override;

  bool Initialize();
  void Shutdown(bool in_destructor = false);

  RenderPath GetPath() const override { return RenderPath::kHostRenderTargets; }
  void ClearCache() override;
  void BeginFrame() override;
  bool Update(bool rasterizes, reg::RB_DEPTHCONTROL depth_control, uint32_t color_mask,
              const Shader& vertex_shader) override;

  // Trace playback of EDRAM snapshots is not supported: throws std::runtime_error.
  void RestoreEdramSnapshot(const void* snapshot);
  void RecordRenderTargetViewCreated() { render_target_views_created_.fetch_add(1, std::memory_order_relaxed); }
  uint64_t render_target_views_created() const { return render_target_views_created_.load(std::memory_order_relaxed); }

  // Host textures and render passes.
  MTL::Texture* CreateDepthTexture(uint32_t width, uint32_t height, xenos::DepthRenderTargetFormat format,
                                   uint32_t sample_count);
  MTL::Texture* CreateColorTexture(uint32_t width, uint32_t height, xenos::ColorRenderTargetFormat format,
                                   uint32_t sample_count, bool for_dummy, bool allow_unpooled);
  MTL::PixelFormat GetColorResourcePixelFormat(xenos::ColorRenderTargetFormat format) const;
  MTL::PixelFormat GetColorDrawPixelFormat(xenos::ColorRenderTargetFormat format) const;
  MTL::PixelFormat GetColorOwnershipTransferPixelFormat(xenos::ColorRenderTargetFormat format,
                                                        bool* is_transfer_view = nullptr) const;
  MTL::PixelFormat GetDepthPixelFormat(xenos::DepthRenderTargetFormat format) const;
  bool IsKey64bpp(RenderTargetKey key) const;
  MTL::Texture* GetStencilTextureView(MetalRenderTarget* target);
  // Cached until the bound targets, the sample count or a pending clear call for a new one.
  MTL::RenderPassDescriptor* GetRenderPassDescriptor(uint32_t sample_count);
  void MarkRenderPassDirty() { render_pass_dirty_ = true; }

  MTL::Texture* GetColorTarget(uint32_t index) const;
  MTL::Texture* GetDepthTarget() const;
  MTL::Texture* GetDummyColorTarget() const;
  MetalRenderTarget* GetColorRenderTarget(uint32_t index) const;
  MetalRenderTarget* GetDepthRenderTarget() const { return bound_depth_target_; }
  MTL::Texture* GetColorTargetForDraw(uint32_t index) const;
  MTL::Texture* GetDepthTargetForDraw() const;
  MTL::Texture* GetDummyColorTargetForDraw() const;
  MTL::Texture* GetLastRealColorTarget(uint32_t index) const;
  MTL::Texture* GetLastRealDepthTarget() const;
  MTL::Texture* GetRenderTargetTexture(RenderTargetKey key) const;
  MTL::Texture* GetColorRenderTargetTexture(uint32_t surface_pitch_pixels, xenos::MsaaSamples msaa_samples,
                                            uint32_t base_tiles, xenos::ColorRenderTargetFormat format) const;

  // EDRAM dumps and loads: the current owners of the tiles are written into the EDRAM buffer; a
  // null command buffer makes, commits and waits for one of its own.
  void DumpRenderTargets(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows, uint32_t pitch_tiles,
                         MTL::CommandBuffer* command_buffer);

  MTL::Library* GetOrCreateEdramLoadLibrary(bool msaa);
  MTL::RenderPipelineState* GetOrCreateEdramLoadPipeline(MTL::PixelFormat pixel_format, uint32_t sample_count);
  static uint32_t GetMetalEdramDumpFormat(RenderTargetKey key);

  // Resolves: the copy that the copy registers describe, from the host render targets through the
  // EDRAM buffer into guest memory (or the scaled resolve buffer) inside the copy's destination
  // extent, then its clear. written_address and written_length get the guest range written, both 0
  // when nothing was; a null command buffer makes, commits and waits for one of its own. False on
  // any failure (logged).
  bool Resolve(memory::Memory& memory, uint32_t& written_address, uint32_t& written_length,
               MTL::CommandBuffer* command_buffer);

  // Interlock investigation probes of the command processor.
  bool SnapshotFsiProbeTargets(MTL::CommandBuffer* command_buffer, MTL::Buffer* destination);
  bool ApplyFsiProbeColor(MTL::CommandBuffer* command_buffer, MTL::Buffer* snapshot);

  // Compares the samples of a transfer's source and destination (forensic capture).
  static void CompareTransferSamples(MTL::CommandBuffer* command_buffer, MTL::Texture* source,
                                     MTL::Texture* destination, bool depth);

  // --- Ownership transfers: the kinds of transfer draw, their shader keys, and the pipelines,
  // depth-stencil states and placeholder resources of transfer passes. Each is made on first use
  // and kept until Shutdown; a failed creation is logged and retried on the next request.
  enum class TransferOutput : uint32_t { kColor = 0, kDepth = 1, kStencilBit = 2 };
  enum class TransferMode : uint32_t {
    kColorToColor = 0,
    kColorToDepth = 1,
    kDepthToColor = 2,
    kDepthToDepth = 3,
    kColorToStencilBit = 4,
    kDepthToStencilBit = 5,
    kColorAndHostDepthToDepth = 6,
    kDepthAndHostDepthToDepth = 7,
  };
  static constexpr uint32_t kTransferModeCount = 8;
  struct TransferModeInfo {
    TransferOutput output;
    uint8_t source_is_color;
    uint8_t uses_host_depth;
  };
  static constexpr std::array<TransferModeInfo, kTransferModeCount> kTransferModeInfos = {{
      {TransferOutput::kColor, 1, 0},
      {TransferOutput::kDepth, 1, 0},
      {TransferOutput::kColor, 0, 0},
      {TransferOutput::kDepth, 0, 0},
      {TransferOutput::kStencilBit, 1, 0},
      {TransferOutput::kStencilBit, 0, 0},
      {TransferOutput::kDepth, 1, 1},
      {TransferOutput::kDepth, 0, 1},
  }};
  // The variant of a transfer draw. MSAA fields hold xenos::MsaaSamples values, the formats the
  // 4-bit colour or depth format of the render-target keys.
  struct TransferShaderKey {
    TransferMode mode = TransferMode::kColorToColor;
    xenos::MsaaSamples source_msaa_samples = xenos::MsaaSamples::k1X;
    xenos::MsaaSamples dest_msaa_samples = xenos::MsaaSamples::k1X;
    xenos::MsaaSamples host_depth_source_msaa_samples = xenos::MsaaSamples::k1X;  // k1X without one
    uint32_t source_resource_format = 0;
    uint32_t dest_resource_format = 0;
    uint32_t dest_sample_id_from_sample = 0;  // [[sample_id]] instead of the constants
    uint32_t host_depth_source_is_copy = 0;   // read from the constants: no pipeline of its own

    bool operator==(const TransferShaderKey&) const = default;
    struct Hasher {
      size_t operator()(const TransferShaderKey& key) const;
    };
  };
  static constexpr uint32_t kTransferStencilBitCount = 8;

  // Null when the program does not compile or the pipeline cannot be made (logged).
  MTL::RenderPipelineState* GetOrCreateTransferPipelines(const TransferShaderKey& key,
                                                         MTL::PixelFormat dest_pixel_format, bool dest_is_uint,
                                                         bool tile_instanced);
  MTL::Library* GetOrCreateTransferLibrary();
  // sample_count is 1, 2 or 4.
  MTL::RenderPipelineState* GetOrCreateTransferClearPipeline(MTL::PixelFormat format, bool is_uint, bool is_depth,
                                                             uint32_t sample_count);
  MTL::DepthStencilState* GetTransferStencilClearState();
  // Made with the depth-write argument of the first request.
  MTL::DepthStencilState* GetTransferDepthStencilState(bool depth_write);
  MTL::DepthStencilState* GetTransferNoDepthStencilState();
  MTL::DepthStencilState* GetTransferDepthClearState();
  // Null for a bit above 7.
  MTL::DepthStencilState* GetTransferStencilBitState(uint32_t bit);
  // A 4-byte buffer holding 0.
  MTL::Buffer* GetTransferDummyBuffer();
  // A new 1 x 1 texture (+1), null without a device.
  MTL::Texture* GetTransferDummyTexture(MTL::PixelFormat format, uint32_t sample_count);
  // Kept per sample-count slot (1, 2, 4).
  MTL::Texture* GetTransferDummyColorFloatTexture(uint32_t sample_count);
  MTL::Texture* GetTransferDummyColorUintTexture(uint32_t sample_count);
  MTL::Texture* GetTransferDummyDepthTexture(uint32_t sample_count);
  // An X32_Stencil8 view of the depth dummy of the same slot.
  MTL::Texture* GetTransferDummyStencilTexture(uint32_t sample_count);
  size_t transfer_pipeline_count() const { return transfer_pipelines_.size(); }
  size_t transfer_tile_pipeline_count() const { return transfer_tile_pipelines_.size(); }
  size_t transfer_clear_pipeline_count() const { return transfer_clear_pipelines_.size(); }
  // --- End of ownership transfers.

  // Ownership transfers and resolve clears. Per slot: the destination (null slots are skipped)
  // and the transfers into it in the base cache's order; with both clear values (per slot: the
  // guest depth clear word, or the 64-bit colour clear value) and a clear rectangle (unscaled
  // destination pixels), the rectangle is cleared after the transfers. A null command buffer is
  // the command processor's current one.
  void PerformTransfersAndResolveClears(uint32_t render_target_count, RenderTarget* const* render_targets,
                                        const std::vector<Transfer>* render_target_transfers,
                                        const uint64_t* render_target_resolve_clear_values = nullptr,
                                        const Transfer::Rectangle* resolve_clear_rectangle = nullptr,
                                        MTL::CommandBuffer* command_buffer = nullptr);
  // One transfer draw: the transfer and its shader variant. Sorted so that equal keys, and
  // within a key equal sources, are adjacent.
  struct TransferInvocation {
    Transfer transfer;
    TransferShaderKey shader_key;
    bool operator<(const TransferInvocation& other) const;
  };
  // Frame slots of the transfer instance buffers, and their limits.
  static constexpr uint32_t kTransferInstanceSlotCount = 3;
  static constexpr uint64_t kTransferInstanceBufferMaxBytes = uint64_t(256) << 20;
  static constexpr uint64_t kTransferInstanceAlignment = 256;
  static constexpr uint64_t kTransferInstanceBufferGranularity = uint64_t(64) << 10;
  // Reserves size bytes of the current frame slot's instance buffer for command_buffer to read.
  // A slot's buffer is reused only once every command buffer that read it has completed; a busy
  // one is set aside until then. Budget failures set *budget_exceeded (when given).
  bool AllocateTransferInstanceSpace(uint64_t size, MTL::CommandBuffer* command_buffer, MTL::Buffer*& buffer_out,
                                     uint64_t& offset_out, bool* budget_exceeded);
  uint64_t transfer_instance_buffer_size(uint32_t slot) const {
    return slot < kTransferInstanceSlotCount ? transfer_instance_slots_[slot].size : 0;
  }
  MTL::Buffer* transfer_instance_buffer(uint32_t slot) const {
    return slot < kTransferInstanceSlotCount ? transfer_instance_slots_[slot].buffer : nullptr;
  }
  size_t retired_transfer_instance_buffer_count() const;
  uint64_t transfer_instance_bytes_used() const { return transfer_instance_bytes_used_; }

  MTL::Buffer* edram_buffer() const { return edram_buffer_; }
  MTL::ComputePipelineState* resolve_pipeline(uint32_t index) const {
    return index < kResolvePipelineCount ? resolve_pipelines_[index] : nullptr;
  }
  MTL::ComputePipelineState* resolve_scaled_pipeline(uint32_t index) const {
    return index < kResolvePipelineCount ? resolve_scaled_pipelines_[index] : nullptr;
  }
  MTL::ComputePipelineState* host_depth_store_pipeline(xenos::MsaaSamples msaa) const {
    return uint32_t(msaa) < kMsaaModeCount ? host_depth_store_pipelines_[uint32_t(msaa)] : nullptr;
  }
  MTL::ComputePipelineState* edram_dump_pipeline(EdramDumpKind kind, xenos::MsaaSamples msaa) const {
    return kind < kEdramDumpKindCount && uint32_t(msaa) < kMsaaModeCount
               ? edram_dump_pipelines_[kind * kMsaaModeCount + uint32_t(msaa)]
               : nullptr;
  }
  MetalHeapPool* heap_pool() const { return heap_pool_.get(); }
  bool supports_2x_msaa_textures() const { return supports_2x_msaa_textures_; }
  bool gamma_render_target_as_unorm16() const { return gamma_render_target_as_unorm16_; }
  uint64_t frame_counter() const { return frame_counter_; }
  size_t dummy_color_target_count() const { return dummy_color_targets_.size(); }
  bool render_pass_dirty() const { return render_pass_dirty_; }

 protected:
  bool IsGammaFormatHostStorageSeparate() const override { return gamma_render_target_as_unorm16_; }
  uint32_t GetMaxRenderTargetWidth() const override { return kMaxRenderTargetDimension; }
  uint32_t GetMaxRenderTargetHeight() const override { return kMaxRenderTargetDimension; }
  RenderTarget* CreateRenderTarget(RenderTargetKey key) override;
  bool IsHostDepthEncodingDifferent(xenos::DepthRenderTargetFormat) const override { return true; }

 private:
  bool InitializeEdramComputeShaders();
  void ShutdownEdramComputeShaders();
  void LogMemoryUsage() const;
  void DestroyDummyColorTargets();
  MetalRenderTarget* GetOrCreateDummyColorTarget(uint32_t width, uint32_t height, uint32_t samples);
  void EvictDummyColorTarget(uint64_t keep_key);
  void ReleaseAndClearDescriptor();
  // Drops the index entries of the targets that the base's ClearCache deleted.
  void PruneRenderTargetIndex();

  MetalCommandProcessor& command_processor_;
  MTL::Device* device_ = nullptr;
  std::unique_ptr<MetalHeapPool> heap_pool_;

  MTL::Buffer* edram_buffer_ = nullptr;
  std::array<MTL::ComputePipelineState*, kResolvePipelineCount> resolve_pipelines_{};
  std::array<MTL::ComputePipelineState*, kResolvePipelineCount> resolve_scaled_pipelines_{};
  std::array<MTL::ComputePipelineState*, kMsaaModeCount> host_depth_store_pipelines_{};
  std::array<MTL::ComputePipelineState*, kEdramDumpKindCount * kMsaaModeCount> edram_dump_pipelines_{};

  // EDRAM loads: libraries without and with MSAA, pipelines by pixel format << 8 | sample count.
  std::array<MTL::Library*, 2> edram_load_libraries_{};
  std::unordered_map<uint64_t, MTL::RenderPipelineState*> edram_load_pipelines_;

  std::array<MetalRenderTarget*, 4> bound_color_targets_{};
  MetalRenderTarget* bound_depth_target_ = nullptr;
  std::array<MetalRenderTarget*, 4> last_real_color_targets_{};
  MetalRenderTarget* last_real_depth_target_ = nullptr;

  MTL::RenderPassDescriptor* render_pass_descriptor_ = nullptr;  // retained
  bool render_pass_dirty_ = true;
  uint32_t render_pass_sample_count_ = 0;

  // By width | height << 16 | samples << 32.
  std::unordered_map<uint64_t, DummyColorTargetEntry> dummy_color_targets_;
  MetalRenderTarget* current_dummy_target_ = nullptr;

  std::unordered_map<RenderTargetKey, MetalRenderTarget*, RenderTargetKey::Hasher> render_target_index_;

  // --- Ownership-transfer objects, all owned.
  static constexpr uint32_t kTransferDummySlotCount = 3;  // 1, 2 and 4 samples
  static uint32_t TransferDummySlot(uint32_t sample_count);
  MTL::DepthStencilState* CreateTransferDepthStencilState(bool depth_write, bool not_equal, bool stencil,
                                                          uint32_t stencil_write_mask);
  MTL::Texture*& CachedTransferDummy(std::array<MTL::Texture*, kTransferDummySlotCount>& slots,
                                     MTL::PixelFormat format, uint32_t sample_count);
  void ShutdownTransferObjects();
  std::unordered_map<TransferShaderKey, MTL::RenderPipelineState*, TransferShaderKey::Hasher> transfer_pipelines_;
  std::unordered_map<TransferShaderKey, MTL::RenderPipelineState*, TransferShaderKey::Hasher>
      transfer_tile_pipelines_;
  MTL::Library* transfer_clear_library_ = nullptr;
  std::unordered_map<uint32_t, MTL::RenderPipelineState*> transfer_clear_pipelines_;
  MTL::DepthStencilState* transfer_stencil_clear_state_ = nullptr;
  MTL::DepthStencilState* transfer_depth_state_ = nullptr;
  MTL::DepthStencilState* transfer_no_depth_state_ = nullptr;
  MTL::DepthStencilState* transfer_depth_clear_state_ = nullptr;
  std::array<MTL::DepthStencilState*, kTransferStencilBitCount> transfer_stencil_bit_states_{};
  MTL::Buffer* transfer_dummy_buffer_ = nullptr;
  std::array<MTL::Texture*, kTransferDummySlotCount> transfer_dummy_color_float_{};
  std::array<MTL::Texture*, kTransferDummySlotCount> transfer_dummy_color_uint_{};
  std::array<MTL::Texture*, kTransferDummySlotCount> transfer_dummy_depth_{};
  std::array<MTL::Texture*, kTransferDummySlotCount> transfer_dummy_stencil_{};
  // --- End of ownership-transfer objects.

  // Transfer execution: the invocation list whose storage is reused, and the instance buffers.
  // A buffer counts the command buffers that read it and have not completed yet.
  struct TransferInstanceBuffer {
    MTL::Buffer* buffer = nullptr;  // owned
    std::shared_ptr<std::atomic<uint32_t>> pending_readers;
    bool IsBusy() const { return pending_readers && pending_readers->load(std::memory_order_acquire) != 0; }
  };
  struct TransferInstanceSlot {
    MTL::Buffer* buffer = nullptr;  // owned
    uint64_t size = 0;
    std::shared_ptr<std::atomic<uint32_t>> pending_readers;
    MTL::CommandBuffer* last_reader = nullptr;  // retained, so that its address is not reused
  };
  void NoteTransferInstanceReader(TransferInstanceSlot& slot, MTL::CommandBuffer* command_buffer);
  void RetireTransferInstanceBuffer(TransferInstanceSlot& slot);
  void ReleaseCompletedTransferInstanceBuffers();
  void ShutdownTransferInstanceBuffers();
  struct TransferDestination;
  void PerformCopyFastPath(const TransferDestination& destination, std::vector<Transfer>& transfers,
                           MTL::CommandBuffer* command_buffer);
  std::vector<TransferInvocation> transfer_invocations_;
  std::array<TransferInstanceSlot, kTransferInstanceSlotCount> transfer_instance_slots_{};
  std::vector<TransferInstanceBuffer> retired_transfer_instance_buffers_;
  uint64_t transfer_instance_frame_ = 0;
  uint64_t transfer_instance_bytes_used_ = 0;

  uint64_t frame_counter_ = 0;
  std::atomic<uint64_t> render_target_views_created_{0};
  bool supports_2x_msaa_textures_ = true;
  bool gamma_render_target_as_unorm16_ = false;
};

}  // namespace orvix::graphics::metal
