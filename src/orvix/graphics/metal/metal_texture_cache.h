// The Metal half of the texture cache: the host pixel format, swizzle and load kernel of each guest
// format, the null textures bound where a fetch has no texture, the device facts the format choice
// rests on, and sampler states by packed guest sampler state.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <orvix/cvar.h>

#include "Metal/Metal.hpp"
#include "orvix/graphics/pipeline/shader/bit_field.h"
#include "orvix/graphics/pipeline/shader/spirv_shader.h"
#include "orvix/graphics/pipeline/texture/texture_cache.h"
#include "orvix/graphics/metal/metal_command_processor.h"
#include "orvix/graphics/metal/metal_heap_pool.h"

namespace orvix::graphics::metal {

namespace cvars {
extern cvar::Flag<bool> metal_force_bc_decompress;
}  // namespace cvars

class MetalTextureCache : public TextureCache {
 public:
  // Texture-load kernels by index; kLoadShaderIndexUnknown: no kernel converts the format.
  enum LoadShaderIndex : uint32_t {
    kLoadShaderIndex8bpb = 0,
    kLoadShaderIndex16bpb = 1,
    kLoadShaderIndex32bpb = 2,
    kLoadShaderIndex64bpb = 3,
    kLoadShaderIndex128bpb = 4,
    kLoadShaderIndexR5G5B5A1ToB5G5R5A1 = 5,
    kLoadShaderIndexR5G6B5ToB5G6R5 = 6,
    kLoadShaderIndexR5G5B6ToB5G6R5WithRBGASwizzle = 8,
    kLoadShaderIndexRGBA4ToBGRA4 = 9,
    kLoadShaderIndexRGBA4ToARGB4 = 10,
    kLoadShaderIndexGBGR8ToGRGB8 = 12,
    kLoadShaderIndexGBGR8ToRGB8 = 13,
    kLoadShaderIndexBGRG8ToRGBG8 = 14,
    kLoadShaderIndexBGRG8ToRGB8 = 15,
    kLoadShaderIndexR10G11B11ToRGBA16 = 16,
    kLoadShaderIndexR10G11B11ToRGBA16SNorm = 17,
    kLoadShaderIndexR11G11B10ToRGBA16 = 18,
    kLoadShaderIndexR11G11B10ToRGBA16SNorm = 19,
    kLoadShaderIndexR16UNormToFloat = 20,
    kLoadShaderIndexR16SNormToFloat = 21,
    kLoadShaderIndexRG16UNormToFloat = 22,
    kLoadShaderIndexRG16SNormToFloat = 23,
    kLoadShaderIndexRGBA16UNormToFloat = 24,
    kLoadShaderIndexRGBA16SNormToFloat = 25,
    kLoadShaderIndexDXT1ToRGBA8 = 26,
    kLoadShaderIndexDXT3ToRGBA8 = 27,
    kLoadShaderIndexDXT5ToRGBA8 = 28,
    kLoadShaderIndexDXNToRG8 = 29,
    kLoadShaderIndexDXT3A = 30,
    kLoadShaderIndexDXT3AAs1111ToBGRA4 = 31,
    kLoadShaderIndexDXT3AAs1111ToARGB4 = 32,
    kLoadShaderIndexDXT5AToR8 = 33,
    kLoadShaderIndexCTX1 = 34,
    kLoadShaderIndexDepthUnorm = 35,
    kLoadShaderIndexDepthFloat = 36,
    kLoadShaderIndexUnknown = 37,
  };
  static constexpr uint32_t kLoadShaderCount = kLoadShaderIndexUnknown;

  // Host swizzles: four 3-bit selectors, red lowest (0 R, 1 G, 2 B, 3 A, 4 zero, 5 one).
  static constexpr uint32_t kSwizzleRRRR = 0;
  static constexpr uint32_t kSwizzleRGGG = 584;
  static constexpr uint32_t kSwizzleRGBB = 1160;
  static constexpr uint32_t kSwizzleRGBA = 1672;

  // The guest sampler state that a Metal sampler state is made from.
  union SamplerParameters {
    uint32_t value;
    BitField<0, 3, xenos::ClampMode> clamp_x;  // normalised
    BitField<3, 3, xenos::ClampMode> clamp_y;
    BitField<6, 3, xenos::ClampMode> clamp_z;
    BitField<9, 2> border_color;  // the guest's code; 0 unless an axis clamps to the border
    BitField<11, 1, bool> mag_linear;
    BitField<12, 1, bool> min_linear;
    BitField<13, 1, bool> mip_linear;
    BitField<14, 3, xenos::AnisoFilter> aniso_filter;  // at most 16:1
    BitField<17, 4> mip_min_level;
    BitField<21, 1, bool> mip_base_map;

    SamplerParameters() : value(0) {}
  };
  static_assert(sizeof(SamplerParameters) == sizeof(uint32_t));

  class MetalTexture : public Texture {
   public:
    // Takes ownership of texture, which may be null only for a failed object.
    MetalTexture(MetalTextureCache& texture_cache, const TextureKey& key, MTL::Texture* texture,
                 bool track_usage = true);
    ~MetalTexture() override;

    MTL::Texture* texture() const { return texture_; }

    // The texture itself or a view of it with the guest swizzle, signedness and fetch dimension;
    // owned by this object. Null when neither serves.
    MTL::Texture* GetOrCreateView(uint32_t host_swizzle, xenos::FetchOpDimension dimension, bool is_signed);
    // A view of a 2D wrapper that holds the first slice of this 3D texture, loaded when the wrapper
    // is made; null when the texture is not 3D, the wrapper is not allowed or it cannot be made.
    MTL::Texture* GetOrCreate3DAs2DView(uint32_t host_swizzle, xenos::FetchOpDimension dimension, bool is_signed);
    size_t view_count() const { return views_.size(); }

   private:
    MetalTextureCache& metal_texture_cache_;
    MTL::Texture* texture_;
    std::unique_ptr<MetalTexture> texture_3d_as_2d_;
    // By view key: host swizzle, fetch dimension, signedness and pixel format.
    std::unordered_map<uint64_t, MTL::Texture*> views_;
  };

  // Staging, parameter and repack buffers of texture loads, given back once the command buffers
  // that read them have completed (metal_upload_buffer_pool.h).
  class UploadBufferPool;

  // A private buffer holding scaled resolve data for the scaled bytes [base, base + size).
  struct ScaledResolveBuffer {
    MTL::Buffer* buffer = nullptr;  // owned
    uint64_t base = 0;
    uint64_t size = 0;
  };
  // A replaced buffer that command buffers of `submission` may still read.
  struct RetiredScaledResolveBuffer {
    MTL::Buffer* buffer = nullptr;  // owned
    uint64_t submission = 0;
    uint64_t size = 0;
  };
  // Guest physical memory that scaled resolves mirror, and how many old buffers may wait for the GPU.
  static constexpr uint64_t kScaledResolveGuestBytes = uint64_t(1) << 29;
  static constexpr uint64_t kMaxRetiredScaledResolveBytes = uint64_t(1) << 28;

  // Host memory of a texture of that shape, by the bytes per texel of its format.
  static uint64_t EstimateHostMemoryUsage(const MTL::Texture* texture);

  MetalTextureCache(MetalCommandProcessor* command_processor, const RegisterFile& register_file,
                    SharedMemory& shared_memory, uint32_t draw_resolution_scale_x, uint32_t draw_resolution_scale_y);
  ~MetalTextureCache() override;

  // Creates the Metal-side state; true when the cache is usable.
  bool Initialize();
  // Releases every Metal object the cache owns; may be called again.
  void Shutdown();

  // Drops the sampler states and the scaled-resolve buffers; cached textures stay.
  void ClearCache() override;
  // Frees the retired scaled-resolve buffers that the completed submissions read.
  void CompletedSubmissionUpdated(uint64_t completed_submission) override;

  // Texture objects and bindings. The Create functions return a texture the caller owns, or null.
  MTL::Texture* CreateTexture2D(uint32_t width, uint32_t height, uint32_t array_layers, MTL::PixelFormat format,
                                MTL::TextureSwizzleChannels swizzle, uint32_t mip_levels);
  MTL::Texture* CreateTexture3D(uint32_t width, uint32_t height, uint32_t depth, MTL::PixelFormat format,
                                MTL::TextureSwizzleChannels swizzle, uint32_t mip_levels);
  MTL::Texture* CreateTextureCube(uint32_t edge, MTL::PixelFormat format, MTL::TextureSwizzleChannels swizzle,
                                  uint32_t mip_levels, uint32_t cube_count);
  // What a draw binds to the fetch slot: never null after a successful Initialize, because the null
  // textures stand in. Owned by the cache.
  MTL::Texture* GetTextureForBinding(uint32_t fetch_constant_index, xenos::FetchOpDimension dimension,
                                     bool is_signed);
  // The loads of one request share the upload batch.
  void RequestTextures(uint32_t used_texture_mask) override;

  // Upload batches: nestable; the outermost begin may open a command buffer that the outermost end
  // commits when something was encoded into it.
  void BeginUploadCommandBufferBatch();
  void EndUploadCommandBufferBatch();
  // Ends the batch's command buffer early (committing it only when asked and when it holds work);
  // the batch itself stays open.
  void AbortUploadCommandBufferBatch(bool commit_pending_work);
  MTL::CommandBuffer* upload_batch_command_buffer() const { return upload_batch_command_buffer_; }
  uint32_t upload_batch_depth() const { return upload_batch_depth_; }
  // The pool, or none before Initialize and after Shutdown; the reference keeps it alive.
  std::shared_ptr<UploadBufferPool> upload_buffer_pool() const;

  // Scaled-resolve buffers. Guest ranges are physical; alignment_log2 rounds the last scaled byte up.
  bool EnsureScaledResolveMemoryCommitted(uint32_t address, uint32_t length, uint32_t alignment_log2) override;
  // Makes one buffer cover the scaled range, merging the buffers it overlaps.
  bool EnsureScaledResolveBufferRange(uint64_t scaled_start, uint64_t scaled_length);
  bool GetScaledResolveRange(uint32_t address, uint32_t length, uint32_t alignment_log2, uint64_t& scaled_start_out,
                             uint64_t& scaled_length_out) const;
  bool IsScaledResolveRangeResident(uint32_t address, uint32_t length, uint32_t alignment_log2) const;
  bool MakeScaledResolveRangeCurrent(uint32_t address, uint32_t length, uint32_t alignment_log2);
  // The buffer and offset of the current range; a caller binds only what this returned after its
  // own MakeScaledResolveRangeCurrent, since committing a range can replace buffers.
  bool GetCurrentScaledResolveBuffer(MTL::Buffer*& buffer_out, size_t& offset_out, size_t& length_out) const;
  void ClearScaledResolveBuffers();
  const std::vector<ScaledResolveBuffer>& scaled_resolve_buffers() const { return scaled_resolve_buffers_; }
  const std::vector<RetiredScaledResolveBuffer>& retired_scaled_resolve_buffers() const {
    return retired_scaled_resolve_buffers_;
  }
  uint64_t retired_scaled_resolve_bytes() const { return retired_scaled_resolve_bytes_; }

  // Why a swap request gave nothing.
  enum class SwapFailure : uint32_t {
    kCreateTexture = 0,
    kCreateView = 1,
    kLoadTextureData = 2,
    kScaledResolveUnsupported = 3,
    kInvalidPixelFormat = 4,
    kUnsupportedPixelFormat = 5,
    kMissingLoadShader = 6,
    kMissingLoadPipeline = 7,
  };
  // The front buffer of fetch constant 0 as a 2D view owned by the cache, with its host size and
  // guest format; null (outputs untouched) when nothing is presentable.
  MTL::Texture* RequestSwapTexture(uint32_t& width_out, uint32_t& height_out, xenos::TextureFormat& format_out);

  // Level 0, slice 0 of a 4-byte-per-texel texture as an RGBA PNG; waits for the GPU. Failures
  // are logged.
  void DumpTextureToFile(MTL::Texture* texture, const std::string& path, uint32_t width, uint32_t height);

  MTL::StorageMode GetCacheTextureStorageMode() const;
  // Where private cache textures are placed when heaps are enabled; none otherwise, and outside
  // Initialize to Shutdown.
  MetalHeapPool* heap_pool() const { return heap_pool_.get(); }
  bool ShouldUploadViaBlit() const;
  bool CanUseCurrentCommandBufferForTextureUploads() const;
  void InitializeNorm16Selection(MTL::Device* device);

  // The format choice for a key.
  bool IsDecompressionNeededForKey(TextureKey key) const;
  MTL::PixelFormat GetPixelFormatForKey(TextureKey key) const;
  uint32_t GetLoadShaderIndexForKey(TextureKey key) const;
  uint32_t GetHostFormatSwizzle(TextureKey key) const override;
  bool IsSignedVersionSeparateForFormat(TextureKey key) const override;
  bool IsScaledResolveSupportedForFormat(TextureKey key) const override;
  uint32_t GetMaxHostTextureWidthHeight(xenos::DataDimension dimension) const override;
  uint32_t GetMaxHostTextureDepthOrArraySize(xenos::DataDimension dimension) const override;
  static bool SupportsPixelFormat(MTL::Device* device, MTL::PixelFormat format);

  // Samplers.
  SamplerParameters GetSamplerParameters(const SpirvShader::SamplerBinding& binding) const;
  // Owned by the cache until ClearCache or Shutdown; null when it cannot be made.
  MTL::SamplerState* GetOrCreateSampler(SamplerParameters parameters);
  xenos::ClampMode NormalizeClampMode(xenos::ClampMode mode) const;

  // One stored level (or packed tail) of a GPU load, in the staging buffer's layout.
  struct StoredLevelHostLayout {
    bool is_base;            // the base level or the base's packed tail, not the mips
    uint32_t level;          // the mip level, or 0 for a tail that starts at level 0
    uint32_t host_offset;    // of its first array slice in the staging buffer
    uint32_t host_slice_size;
    uint32_t host_row_pitch;  // bytes per row of host blocks
    uint32_t host_height_blocks;  // rows of host blocks per depth slice
    uint32_t depth;
    uint32_t width;   // guest texels, unscaled
    uint32_t height;
  };

  // Converts the base level (load_base) and mips 1 to the key's last (load_mips) of texture, a
  // MetalTexture, from the resident shared memory into its host texture on the GPU. True when the
  // work is encoded (the CPU copy path: done); false when nothing or only part could be.
  bool TryGpuLoadTexture(Texture& texture, bool load_base, bool load_mips);

  // The texture-load kernel of a load-shader index; null when it could not be built.
  MTL::ComputePipelineState* GetLoadPipeline(uint32_t load_shader_index, bool scaled) const {
    if (load_shader_index >= kLoadShaderCount) return nullptr;
    return (scaled ? scaled_load_pipelines_ : load_pipelines_)[load_shader_index];
  }
  // The same kernel for a dispatch that writes a texture in place: without the device module,
  // which writes buffers alone. Built with the other, so present wherever that is.
  MTL::ComputePipelineState* GetLoadIntoTexturePipeline(uint32_t load_shader_index, bool scaled) const {
    if (load_shader_index >= kLoadShaderCount) return nullptr;
    return (scaled ? scaled_load_into_texture_pipelines_ : load_into_texture_pipelines_)[load_shader_index];
  }

  bool bc_texture_compression_supported() const { return bc_texture_compression_supported_; }
  MTL::Texture* null_texture_2d() const { return null_texture_2d_; }
  MTL::Texture* null_texture_3d() const { return null_texture_3d_; }
  MTL::Texture* null_texture_cube() const { return null_texture_cube_; }

 protected:
  std::unique_ptr<Texture> CreateTexture(TextureKey key) override;
  // The GPU load of the parts the base found outdated, once their guest memory is resident.
  bool LoadTextureDataFromResidentMemoryImpl(Texture& texture, bool load_base, bool load_mips) override;

 private:
  MTL::Device* GetDevice() const { return command_processor_ ? command_processor_->GetMetalDevice() : nullptr; }
  bool CreateNullTextures();
  // Builds every texture-load kernel; true when the 8-, 16- and 32-bit copies exist.
  bool InitializeLoadPipelines();
  // Whether the key's 16-bit normalised data goes to a float texture through a conversion kernel.
  bool IsNorm16UnsupportedForKey(TextureKey key) const;
  void ReleaseSamplers();
  // Takes the batch command buffer out and commits it (releasing it once completed) when asked and
  // when it holds work, or releases it uncommitted.
  void FinishUploadBatchCommandBuffer(bool commit);
  // The two warnings about a fetch constant that has no valid binding.
  void LogInvalidBinding(uint32_t fetch_constant_index) const;
  // Reports a failed swap request once per failure signature.
  void ReportSwapFailure(SwapFailure failure, const TextureKey& key);
  // Why LoadTextureData failed for the swap texture, each reason reported.
  void ReportSwapLoadFailure(const TextureKey& key);
  // Copies sampled front-buffer words and the texels the view holds at them into a probe buffer
  // and logs them once the GPU has run the copy.
  void ProbeScanoutMemory(const TextureKey& key, MTL::Texture* view);

  std::array<MTL::ComputePipelineState*, kLoadShaderCount> load_pipelines_{};
  std::array<MTL::ComputePipelineState*, kLoadShaderCount> scaled_load_pipelines_{};
  std::array<MTL::ComputePipelineState*, kLoadShaderCount> load_into_texture_pipelines_{};
  std::array<MTL::ComputePipelineState*, kLoadShaderCount> scaled_load_into_texture_pipelines_{};
  MetalCommandProcessor* command_processor_;
  MTL::Texture* null_texture_2d_ = nullptr;
  MTL::Texture* null_texture_3d_ = nullptr;
  MTL::Texture* null_texture_cube_ = nullptr;
  bool r16_unorm_unsupported_ = false;
  bool r16_snorm_unsupported_ = false;
  bool rg16_unorm_unsupported_ = false;
  bool rg16_snorm_unsupported_ = false;
  bool rgba16_unorm_unsupported_ = false;
  bool rgba16_snorm_unsupported_ = false;
  std::unordered_map<uint32_t, MTL::SamplerState*> samplers_;
  // Guards the replacement and removal of the pool reference, not the pool.
  mutable std::mutex upload_buffer_pool_mutex_;
  std::shared_ptr<UploadBufferPool> upload_buffer_pool_;
  MTL::CommandBuffer* upload_batch_command_buffer_ = nullptr;  // retained
  bool upload_batch_has_work_ = false;
  uint32_t upload_batch_depth_ = 0;
  std::unique_ptr<MetalHeapPool> heap_pool_;
  bool bc_texture_compression_supported_ = false;
  std::vector<ScaledResolveBuffer> scaled_resolve_buffers_;
  std::vector<RetiredScaledResolveBuffer> retired_scaled_resolve_buffers_;
  uint64_t retired_scaled_resolve_bytes_ = 0;
  size_t current_scaled_resolve_buffer_index_ = SIZE_MAX;
  uint64_t current_scaled_resolve_range_start_ = 0;
  uint64_t current_scaled_resolve_range_length_ = 0;
};

}  // namespace orvix::graphics::metal
