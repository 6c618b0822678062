/*
 * Builds and tears down the Metal objects that the texture cache depends on, and sizes and
 * releases the host textures it holds. Initialize takes the device from the command processor,
 * probes what it supports, then creates the upload and heap pools, the null textures and the load
 * pipelines; a missing device, null texture or load pipeline setup makes it fail. Shutdown
 * releases these objects but leaves the cached textures, which the destructor destroys afterwards.
 * Two flags, blit upload and private storage, together decide where texture memory lives, and the
 * helpers at the end turn them into answers for the upload code.
 */
#include "orvix/graphics/metal/metal_texture_cache.h"

#include <algorithm>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/graphics/metal/metal_upload_buffer_pool.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace cvars {
ORVIX_FLAG(bool, metal_force_bc_decompress, false, "Metal", "Force BC1/2/3/5/DXN decompression to RGBA8/RG8 (debug).");
}  // namespace cvars

namespace {

// The command thread has no autorelease pool of its own.
using ui::metal::AutoreleaseScope;

// Opaque black, in R, G, B, A order.
constexpr uint8_t kNullTexel[4] = {0, 0, 0, 255};
constexpr NS::UInteger kNullTexelBytes = sizeof(kNullTexel);
constexpr NS::UInteger kCubeFaces = 6;

}  // namespace

// Finds the answer by creating a 1x1 texture and seeing whether the device returns one; the
// texture is released at once. A null device or the invalid format counts as unsupported without a
// try.
bool MetalTextureCache::SupportsPixelFormat(MTL::Device* device, MTL::PixelFormat format) {
  if (!device || format == MTL::PixelFormatInvalid) return false;
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(MTL::TextureType2D);
  descriptor->setPixelFormat(format);
  descriptor->setWidth(1);
  descriptor->setHeight(1);
  descriptor->setDepth(1);
  descriptor->setArrayLength(1);
  descriptor->setMipmapLevelCount(1);
  descriptor->setSampleCount(1);
  // The answer holds for this usage: the format has to allow shader reads and views in another
  // pixel format.
  descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsagePixelFormatView);
  descriptor->setStorageMode(MTL::StorageModeShared);
  MTL::Texture* texture = device->newTexture(descriptor);
  // The descriptor is owned through alloc and is not needed once newTexture returns, so it is
  // released before the null check and neither path leaks it.
  descriptor->release();
  if (!texture) return false;
  texture->release();
  return true;
}

namespace {

// Returns a reference the caller owns, or null. The texel is not written here; CreateNullTextures
// fills it according to the type.
MTL::Texture* NewNullTexture(MTL::Device* device, MTL::TextureType type) {
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(type);
  descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  descriptor->setWidth(1);
  descriptor->setHeight(1);
  descriptor->setDepth(1);
  descriptor->setArrayLength(1);
  descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsagePixelFormatView);
  // The texel is written by the CPU through replaceRegion, which private storage does not allow.
  descriptor->setStorageMode(MTL::StorageModeShared);
  MTL::Texture* texture = device->newTexture(descriptor);
  descriptor->release();
  return texture;
}

// Bytes per texel of the estimate: the 16-bit and 64-bit formats, and 4 for every other.
uint64_t EstimateBytesPerTexel(MTL::PixelFormat format) {
  switch (format) {
    case MTL::PixelFormatR16Float:
    case MTL::PixelFormatR16Unorm:
    case MTL::PixelFormatR16Snorm: return 2;
    case MTL::PixelFormatRG32Float:
    case MTL::PixelFormatRGBA16Float:
    case MTL::PixelFormatRGBA16Unorm:
    case MTL::PixelFormatRGBA16Snorm:
    case MTL::PixelFormatDepth32Float_Stencil8: return 8;
    default: return 4;
  }
}

}  // namespace

// --- Textures

uint64_t MetalTextureCache::EstimateHostMemoryUsage(const MTL::Texture* texture) {
  if (!texture) return 0;
  // A multisampled texture stores each texel once per sample; the clamp keeps a count of 0 from
  // wiping out the estimate.
  const uint64_t texel = EstimateBytesPerTexel(texture->pixelFormat()) * std::max<uint64_t>(texture->sampleCount(), 1);
  const uint32_t levels = uint32_t(std::max<NS::UInteger>(texture->mipmapLevelCount(), 1));
  uint64_t bytes = 0;
  for (uint32_t level = 0; level < levels; ++level) {
    // Each dimension is clamped to 1, or a narrow texture would lose its small levels. An 8x2
    // texture with 4 levels gives 16 + 4 + 2 + 1 = 23 texels, 92 bytes at 4 bytes each; without
    // the clamp, 2 >> 2 = 0 would drop the last two levels.
    bytes += texel * std::max<uint64_t>(texture->width() >> level, 1) *
             std::max<uint64_t>(texture->height() >> level, 1) * std::max<uint64_t>(texture->depth() >> level, 1);
  }
  // Layers multiply the whole mip chain because, unlike depth, their number does not shrink from
  // level to level.
  return bytes * std::max<uint64_t>(texture->arrayLength(), 1);
}

MetalTextureCache::MetalTexture::MetalTexture(MetalTextureCache& texture_cache, const TextureKey& key,
                                              MTL::Texture* texture, bool track_usage)
    : Texture(texture_cache, key, track_usage), metal_texture_cache_(texture_cache), texture_(texture) {
  // Without a texture there is nothing to measure, and no usage is reported to the base.
  if (texture_) SetHostMemoryUsage(EstimateHostMemoryUsage(texture_));
}

// The map holds raw Metal pointers, so each view has to be released by hand before the map is
// cleared. The 2D wrapper is a MetalTexture itself and releases its own texture and views the same
// way.
MetalTextureCache::MetalTexture::~MetalTexture() {
  for (auto& [view_key, view] : views_) view->release();
  ReleaseAndClear(texture_);
  views_.clear();
  texture_3d_as_2d_.reset();
}

// --- The cache

MetalTextureCache::MetalTextureCache(MetalCommandProcessor* command_processor, const RegisterFile& register_file,
                                     SharedMemory& shared_memory, uint32_t draw_resolution_scale_x,
                                     uint32_t draw_resolution_scale_y)
    : TextureCache(register_file, shared_memory, draw_resolution_scale_x, draw_resolution_scale_y),
      command_processor_(command_processor) {}

MetalTextureCache::~MetalTextureCache() {
  // Also correct after an earlier explicit Shutdown, because released members are null by then.
  Shutdown();
  // The textures go while this class still stands.
  DestroyAllTextures(true);
}

// A false return does not undo the earlier steps; what was already created stays in the members
// until Shutdown or the destructor releases it.
bool MetalTextureCache::Initialize() {
  AutoreleaseScope autorelease;
  MTL::Device* device = GetDevice();
  if (!device) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to get Metal device from command processor");
    return false;
  }
  bc_texture_compression_supported_ = device->supportsBCTextureCompression();
  if (!bc_texture_compression_supported_) {
    ORVIX_LOG_WARN(log::core(), "Metal: BC texture compression not supported by this device; forcing BCn decompression");
  }
  // This only warns. The fallback itself is in GetCacheTextureStorageMode, which returns shared
  // storage unless both flags are set.
  if (graphics::cvars::metal_texture_cache_use_private.get() && !graphics::cvars::metal_texture_upload_via_blit.get()) {
    ORVIX_LOG_WARN(log::core(),
                   "Metal texture cache: private textures requested but blit uploads disabled; forcing shared textures");
  }
  {
    std::lock_guard lock(upload_buffer_pool_mutex_);
    upload_buffer_pool_ = UploadBufferPool::Create(device);
  }
  if (graphics::cvars::metal_use_heaps.get()) {
    heap_pool_ = std::make_unique<MetalHeapPool>(device, GetCacheTextureStorageMode(),
                                                 uint64_t(std::max(graphics::cvars::metal_heap_min_bytes.get(), 0)),
                                                 "VantriTex");
  }
  InitializeNorm16Selection(device);
  if (!CreateNullTextures()) {
    ORVIX_LOG_ERROR(log::core(), "Failed to create null textures");
    return false;
  }
  if (!InitializeLoadPipelines()) {
    ORVIX_LOG_ERROR(log::core(), "Metal texture cache: Failed to initialize texture_load pipelines");
    return false;
  }
  ORVIX_LOG_DEBUG(log::core(), "Metal texture cache: Initialized successfully (null textures + GPU texture_load pipelines)");
  return true;
}

// Each format is probed on its own, so a device may lack R16Snorm and still use R16Unorm directly.
// The flags are stored in the negative: true means that the probe failed.
void MetalTextureCache::InitializeNorm16Selection(MTL::Device* device) {
  r16_unorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatR16Unorm);
  r16_snorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatR16Snorm);
  rg16_unorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatRG16Unorm);
  rg16_snorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatRG16Snorm);
  rgba16_unorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatRGBA16Unorm);
  rgba16_snorm_unsupported_ = !SupportsPixelFormat(device, MTL::PixelFormatRGBA16Snorm);
}

bool MetalTextureCache::CreateNullTextures() {
  struct NullTexture {
    // A reference to the cache's own pointer, so the assignment at the end of the loop sets the
    // member itself.
    MTL::Texture*& member;
    MTL::TextureType type;
    const char* no_device;
    const char* not_created;
  };
  const NullTexture null_textures[] = {
      {null_texture_2d_, MTL::TextureType2DArray, "Metal texture cache: Failed to get Metal device for null texture",
       "Failed to create null 2D texture"},
      {null_texture_3d_, MTL::TextureType3D, "Metal texture cache: Failed to get Metal device for null 3D texture",
       "Failed to create null 3D texture"},
      {null_texture_cube_, MTL::TextureTypeCube,
       "Metal texture cache: Failed to get Metal device for null cube texture", "Failed to create null cube texture"},
  };
  MTL::Device* device = GetDevice();
  for (const NullTexture& null_texture : null_textures) {
    // Releasing first lets the function run again without leaking the old texture. It also leaves
    // the member null if creation fails, which the final return relies on.
    ReleaseAndClear(null_texture.member);
    if (!device) {
      ORVIX_LOG_ERROR(log::core(), "{}", null_texture.no_device);
      // Goes on to the next entry, so one run logs each texture that failed and not just the
      // first.
      continue;
    }
    MTL::Texture* texture = NewNullTexture(device, null_texture.type);
    if (!texture) {
      ORVIX_LOG_ERROR(log::core(), "{}", null_texture.not_created);
      continue;
    }
    const MTL::Region texel = MTL::Region::Make3D(0, 0, 0, 1, 1, 1);
    switch (null_texture.type) {
      case MTL::TextureTypeCube:
        // A cube's faces are separate slices, 0 to 5, and one replaceRegion call writes a single
        // slice.
        for (NS::UInteger face = 0; face < kCubeFaces; ++face) {
          texture->replaceRegion(texel, 0, face, kNullTexel, kNullTexelBytes, 0);
        }
        break;
      case MTL::TextureType3D:
        // A 3D upload also needs the bytes per depth slice; for one texel that equals the row
        // size, 4.
        texture->replaceRegion(texel, 0, 0, kNullTexel, kNullTexelBytes, kNullTexelBytes);
        break;
      default:
        texture->replaceRegion(texel, 0, kNullTexel, kNullTexelBytes);
        break;
    }
    null_texture.member = texture;
  }
  return null_texture_2d_ && null_texture_3d_ && null_texture_cube_;
}

void MetalTextureCache::Shutdown() {
  // An unfinished batch is dropped, not submitted.
  FinishUploadBatchCommandBuffer(false);
  ClearCache();
  for (MTL::ComputePipelineState*& pipeline : load_pipelines_) ReleaseAndClear(pipeline);
  for (MTL::ComputePipelineState*& pipeline : scaled_load_pipelines_) ReleaseAndClear(pipeline);
  for (MTL::ComputePipelineState*& pipeline : load_into_texture_pipelines_) ReleaseAndClear(pipeline);
  for (MTL::ComputePipelineState*& pipeline : scaled_load_into_texture_pipelines_) ReleaseAndClear(pipeline);
  ReleaseAndClear(null_texture_2d_);
  ReleaseAndClear(null_texture_3d_);
  ReleaseAndClear(null_texture_cube_);
  std::shared_ptr<UploadBufferPool> pool;
  {
    // The reference is moved out under the lock, and the pool is emptied after the lock is
    // dropped, so a thread asking for the pool does not wait for that work.
    std::lock_guard lock(upload_buffer_pool_mutex_);
    pool = std::move(upload_buffer_pool_);
  }
  // Pending releases keep the pool alive; what they hold is released when its command buffer completes.
  if (pool) pool->Empty();
  if (heap_pool_) {
    heap_pool_->Shutdown();
    heap_pool_.reset();
  }
  ORVIX_LOG_DEBUG(log::core(), "Metal texture cache: Shutdown complete");
}

// Shutdown calls this too, so what is added here also runs during destruction.
void MetalTextureCache::ClearCache() {
  ReleaseSamplers();
  ClearScaledResolveBuffers();
  ORVIX_LOG_DEBUG(log::core(), "Metal texture cache: Cache cleared");
}

// Sampler pointers handed out earlier lose the cache's reference here; callers have to get them
// again through GetOrCreateSampler.
void MetalTextureCache::ReleaseSamplers() {
  for (auto& [parameters, sampler] : samplers_) sampler->release();
  samplers_.clear();
}

MTL::StorageMode MetalTextureCache::GetCacheTextureStorageMode() const {
  // Private textures are filled only by GPU copies.
  return graphics::cvars::metal_texture_upload_via_blit.get() && graphics::cvars::metal_texture_cache_use_private.get()
             ? MTL::StorageModePrivate
             : MTL::StorageModeShared;
}

bool MetalTextureCache::ShouldUploadViaBlit() const { return graphics::cvars::metal_texture_upload_via_blit.get(); }

bool MetalTextureCache::CanUseCurrentCommandBufferForTextureUploads() const {
  // Metal allows one open encoder per command buffer, so an upload cannot be encoded while a
  // render encoder is active. The null test on the command processor has to come before the two
  // calls through it.
  return ShouldUploadViaBlit() && command_processor_ && command_processor_->GetCurrentCommandBuffer() &&
         !command_processor_->GetCurrentRenderEncoder();
}

}  // namespace orvix::graphics::metal
