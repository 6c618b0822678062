// The pipelines, depth-stencil states and placeholder resources of ownership-transfer passes.
#include <cstring>
#include <string>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_transfer_shader.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {
namespace {

// The string is autoreleased, so callers need an autorelease scope around its use and must not
// release it.
NS::String* Utf8(const char* text) { return NS::String::string(text, NS::UTF8StringEncoding); }

// Used for attachment formats, so the stencil-only view format is not listed.
bool HasStencil(MTL::PixelFormat format) {
  return format == MTL::PixelFormatDepth32Float_Stencil8 || format == MTL::PixelFormatDepth24Unorm_Stencil8;
}

uint32_t SampleCountOf(xenos::MsaaSamples msaa) {
  return msaa == xenos::MsaaSamples::k4X ? 4 : msaa == xenos::MsaaSamples::k2X ? 2 : 1;
}

// Layout of the clear pipeline key: the pixel format in the low bits, the sample count in bits 24
// to 26, then bit 30 for integer output and bit 31 for depth. Metal's pixel format values are far
// below bit 24, so the parts do not overlap.
constexpr uint32_t kClearKeySampleShift = 24;
constexpr uint32_t kClearKeyUint = 0x40000000;
constexpr uint32_t kClearKeyDepth = 0x80000000;
constexpr uint32_t kDummyBufferBytes = 4;

}  // namespace

// Combines the fields at different shifts; overlaps cost only collisions, as the map still
// compares whole keys. A field added to the key's equality may be left out here, but a field
// ignored by equality must not be hashed.
size_t MetalRenderTargetCache::TransferShaderKey::Hasher::operator()(const TransferShaderKey& key) const {
  uint64_t h = uint64_t(int64_t(int32_t(key.mode)));
  h ^= uint64_t(key.source_msaa_samples) << 4;
  h ^= uint64_t(key.dest_msaa_samples) << 8;
  h ^= uint64_t(key.host_depth_source_msaa_samples) << 12;
  h ^= uint64_t(key.source_resource_format) << 16;
  h ^= uint64_t(key.dest_resource_format) << 24;
  h ^= uint64_t(key.dest_sample_id_from_sample) << 28;
  h ^= uint64_t(key.host_depth_source_is_copy) << 29;
  // Folds the high bits down, because bucket choice may use only low bits. The source format,
  // placed at bit 16, then also reaches bit 0.
  h ^= h >> 16;
  return size_t(h);
}

// Returns a pipeline owned by the cache, compiling its shader from generated source at the first
// request for a key. That compilation blocks the caller. Returns null on failure, so the caller
// has to be ready to skip the transfer.
MTL::RenderPipelineState* MetalRenderTargetCache::GetOrCreateTransferPipelines(const TransferShaderKey& key,
                                                                             MTL::PixelFormat dest_pixel_format,
                                                                             bool dest_is_uint,
                                                                             bool tile_instanced) {
  // Keys that differ only in host_depth_source_is_copy share one pipeline. The shader definitions
  // are built from the same reduced key, so the shared shader does not depend on which variant
  // came first.
  TransferShaderKey lookup = key;
  lookup.host_depth_source_is_copy = 0;
  // Tile and rectangle drawing use different vertex functions but equal keys, so each needs a map
  // of its own.
  auto& pipelines = tile_instanced ? transfer_tile_pipelines_ : transfer_pipelines_;
  // The map key holds neither dest_pixel_format nor dest_is_uint, so a given key has to come with
  // the same values for both each time.
  if (auto it = pipelines.find(lookup); it != pipelines.end()) return it->second;
  // The mode is used below as an index into kTransferModeInfos. The unsigned cast lets one
  // comparison reject negative values too.
  if (!device_ || uint32_t(key.mode) >= kTransferModeCount) return nullptr;
  RegisterTransferHostFunctions();

  const TransferShaderDefinitions definitions = MakeTransferShaderDefinitions(
      lookup, dest_is_uint, tile_instanced, cvars::metal_transfer_fast_divmod.get(), gamma_render_target_as_unorm16_);
  const std::string source = ComposeTransferShaderSource(definitions);

  // Catches the autoreleased strings and error objects made below. The error text has to be read
  // before this scope ends.
  ui::metal::AutoreleaseScope autorelease;
  NS::Error* error = nullptr;
  MTL::Library* library = device_->newLibrary(Utf8(source.c_str()), nullptr, &error);
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferPipelines: failed to compile transfer MSL (mode={}): {}",
                    uint32_t(key.mode), ErrorText(error, "unknown error"));
    return nullptr;
  }
  MTL::Function* vertex =
      library->newFunction(Utf8(tile_instanced ? kTransferTileVertexFunction : kTransferRectVertexFunction));
  MTL::Function* fragment = library->newFunction(Utf8(kTransferFragmentFunction));
  // Stays null on each failure path, so all of them meet at the common releases below.
  MTL::RenderPipelineState* pipeline = nullptr;
  if (!vertex || !fragment) {
    ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferPipelines: failed to get transfer shader entry");
  } else {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex);
    descriptor->setFragmentFunction(fragment);
    if (kTransferModeInfos[uint32_t(key.mode)].output == TransferOutput::kColor) {
      descriptor->colorAttachments()->object(0)->setPixelFormat(dest_pixel_format);
    } else {
      // A depth output has no color attachment. Pipeline formats have to match the render pass, so
      // attachment 0 is declared invalid.
      descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatInvalid);
      descriptor->setDepthAttachmentPixelFormat(dest_pixel_format);
      // A combined depth and stencil texture is attached as both, and the pipeline has to name its
      // format in both places.
      if (HasStencil(dest_pixel_format)) descriptor->setStencilAttachmentPixelFormat(dest_pixel_format);
    }
    descriptor->setSampleCount(SampleCountOf(key.dest_msaa_samples));
    pipeline = device_->newRenderPipelineState(descriptor, &error);
    descriptor->release();
    if (!pipeline) {
      ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferPipelines: failed to create pipeline (mode={}): {}",
                      uint32_t(key.mode), ErrorText(error, "unknown error"));
    }
  }
  // The pipeline keeps what it needs from the functions and the library, so the local references
  // can go even on success.
  if (vertex) vertex->release();
  if (fragment) fragment->release();
  library->release();
  // Only successes are stored. A failed key is compiled, and its error logged, again at the next
  // request.
  if (pipeline) pipelines.emplace(lookup, pipeline);
  return pipeline;
}

// Compiles the library shared by all clear pipelines once and keeps it until
// ShutdownTransferObjects. After a failure the pointer stays null, so the next call tries again.
MTL::Library* MetalRenderTargetCache::GetOrCreateTransferLibrary() {
  if (transfer_clear_library_) return transfer_clear_library_;
  if (!device_) return nullptr;
  RegisterTransferHostFunctions();
  ui::metal::AutoreleaseScope autorelease;
  NS::Error* error = nullptr;
  transfer_clear_library_ = device_->newLibrary(Utf8(GetTransferClearProgram().c_str()), nullptr, &error);
  if (!transfer_clear_library_) {
    ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferLibrary: failed to compile transfer library: {}",
                    ErrorText(error, "unknown error"));
  }
  return transfer_clear_library_;
}

// Same caching scheme as GetOrCreateTransferPipelines, but the shader text is fixed: only the
// choice of fragment function and the attachment formats vary.
MTL::RenderPipelineState* MetalRenderTargetCache::GetOrCreateTransferClearPipeline(MTL::PixelFormat format,
                                                                                 bool is_uint, bool is_depth,
                                                                                 uint32_t sample_count) {
  // An integer color clear with 4 samples gives 0x44000000 plus the format value; the same clear
  // with 1 sample gives 0x41000000 plus it. Each combination thus gets a separate pipeline.
  const uint32_t key = uint32_t(format) ^ ((sample_count & 7) << kClearKeySampleShift) ^
                       (is_uint ? kClearKeyUint : 0) ^ (is_depth ? kClearKeyDepth : 0);
  if (auto it = transfer_clear_pipelines_.find(key); it != transfer_clear_pipelines_.end()) return it->second;
  MTL::Library* library = GetOrCreateTransferLibrary();
  if (!library) return nullptr;
  ui::metal::AutoreleaseScope autorelease;
  MTL::Function* vertex = library->newFunction(Utf8(kTransferClearVertexFunction));
  // is_depth takes precedence over is_uint. Color needs two functions because the output type of a
  // fragment shader has to match the attachment: integer formats do not accept float output.
  MTL::Function* fragment = library->newFunction(Utf8(is_depth  ? kTransferClearDepthFunction
                                                      : is_uint ? kTransferClearColorUintFunction
                                                                : kTransferClearColorFloatFunction));
  MTL::RenderPipelineState* pipeline = nullptr;
  if (!vertex || !fragment) {
    ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferClearPipeline: missing transfer clear functions");
  } else {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex);
    descriptor->setFragmentFunction(fragment);
    // Metal does not accept a sample count of 0, so 0 and 1 both mean a single sample.
    descriptor->setSampleCount(sample_count >= 2 ? sample_count : 1);
    if (is_depth) {
      descriptor->colorAttachments()->object(0)->setPixelFormat(MTL::PixelFormatInvalid);
      descriptor->setDepthAttachmentPixelFormat(format);
      if (HasStencil(format)) descriptor->setStencilAttachmentPixelFormat(format);
    } else {
      descriptor->colorAttachments()->object(0)->setPixelFormat(format);
    }
    NS::Error* error = nullptr;
    pipeline = device_->newRenderPipelineState(descriptor, &error);
    descriptor->release();
    if (!pipeline) {
      ORVIX_LOG_ERROR(log::core(), "GetOrCreateTransferClearPipeline: failed to create pipeline: {}",
                      ErrorText(error, "unknown error"));
    }
  }
  if (vertex) vertex->release();
  if (fragment) fragment->release();
  // The map takes over the only reference, so callers must not release the result.
  if (pipeline) transfer_clear_pipelines_.emplace(key, pipeline);
  return pipeline;
}

// Builds a new state that the caller owns; the getters below each store theirs in a member. The
// write mask has an effect only if stencil is true.
MTL::DepthStencilState* MetalRenderTargetCache::CreateTransferDepthStencilState(bool depth_write, bool not_equal,
                                                                               bool stencil,
                                                                               uint32_t stencil_write_mask) {
  if (!device_) return nullptr;
  MTL::DepthStencilDescriptor* descriptor = MTL::DepthStencilDescriptor::alloc()->init();
  // NotEqual drops fragments whose depth is already in the target; Always lets each one through.
  descriptor->setDepthCompareFunction(not_equal ? MTL::CompareFunctionNotEqual : MTL::CompareFunctionAlways);
  descriptor->setDepthWriteEnabled(depth_write);
  // Without face descriptors Metal leaves the stencil test off and the stencil contents unchanged.
  if (stencil) {
    MTL::StencilDescriptor* face = MTL::StencilDescriptor::alloc()->init();
    face->setStencilCompareFunction(MTL::CompareFunctionAlways);
    face->setStencilFailureOperation(MTL::StencilOperationKeep);
    face->setDepthFailureOperation(MTL::StencilOperationKeep);
    // Replace writes the encoder's stencil reference value through the write mask, so the draw has
    // to set that reference first.
    face->setDepthStencilPassOperation(MTL::StencilOperationReplace);
    face->setReadMask(0xFF);
    face->setWriteMask(stencil_write_mask);
    descriptor->setFrontFaceStencil(face);
    // Both faces get the same settings, so the winding of the transfer geometry does not matter.
    descriptor->setBackFaceStencil(face);
    face->release();
  }
  MTL::DepthStencilState* state = device_->newDepthStencilState(descriptor);
  descriptor->release();
  return state;
}

// Replaces all eight stencil bits with the reference value and leaves depth as it is.
MTL::DepthStencilState* MetalRenderTargetCache::GetTransferStencilClearState() {
  if (!transfer_stencil_clear_state_) transfer_stencil_clear_state_ = CreateTransferDepthStencilState(false, false, true, 0xFF);
  return transfer_stencil_clear_state_;
}

MTL::DepthStencilState* MetalRenderTargetCache::GetTransferDepthStencilState(bool depth_write) {
  if (!transfer_depth_state_) {
    transfer_depth_state_ = CreateTransferDepthStencilState(
        depth_write, graphics::cvars::depth_transfer_not_equal_test.get(), false, 0);
  }
  return transfer_depth_state_;
}

// Neither tests nor writes depth or stencil, as color output needs.
MTL::DepthStencilState* MetalRenderTargetCache::GetTransferNoDepthStencilState() {
  if (!transfer_no_depth_state_) transfer_no_depth_state_ = CreateTransferDepthStencilState(false, false, false, 0);
  return transfer_no_depth_state_;
}

// Overwrites depth with the fragment's value and all eight stencil bits with the reference value
// in a single draw.
MTL::DepthStencilState* MetalRenderTargetCache::GetTransferDepthClearState() {
  if (!transfer_depth_clear_state_) transfer_depth_clear_state_ = CreateTransferDepthStencilState(true, false, true, 0xFF);
  return transfer_depth_clear_state_;
}

// State 3 has the write mask 0x08, so a draw with it changes only that bit and keeps the other
// seven. A stencil value can thus be put together bit by bit over several draws. States are made
// at first use, and a bit out of range gives null.
MTL::DepthStencilState* MetalRenderTargetCache::GetTransferStencilBitState(uint32_t bit) {
  if (bit >= kTransferStencilBitCount) return nullptr;
  // A reference to the array slot, so that the assignment below stores the state in the cache.
  MTL::DepthStencilState*& state = transfer_stencil_bit_states_[bit];
  if (!state) state = CreateTransferDepthStencilState(false, false, true, 1u << bit);
  return state;
}

// Fills a buffer binding that a shader declares but has no real data for. Without a device it
// returns null.
MTL::Buffer* MetalRenderTargetCache::GetTransferDummyBuffer() {
  if (transfer_dummy_buffer_ || !device_) return transfer_dummy_buffer_;
  // Shared storage lets the CPU zero the contents directly, without a blit.
  transfer_dummy_buffer_ = device_->newBuffer(kDummyBufferBytes, MTL::ResourceStorageModeShared);
  if (transfer_dummy_buffer_) std::memset(transfer_dummy_buffer_->contents(), 0, kDummyBufferBytes);
  return transfer_dummy_buffer_;
}

// Despite the name, each call makes a new 1x1 texture that the caller owns; CachedTransferDummy
// does the caching. The contents are not initialized, so shaders must not depend on what they read
// from it.
MTL::Texture* MetalRenderTargetCache::GetTransferDummyTexture(MTL::PixelFormat format, uint32_t sample_count) {
  if (!device_) return nullptr;
  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setPixelFormat(format);
  descriptor->setWidth(1);
  descriptor->setHeight(1);
  if (sample_count < 2) {
    descriptor->setTextureType(MTL::TextureType2D);
    descriptor->setSampleCount(1);
  } else {
    descriptor->setTextureType(MTL::TextureType2DMultisample);
    descriptor->setSampleCount(sample_count);
  }
  // The view usage is needed for the X32_Stencil8 view that GetTransferDummyStencilTexture makes
  // of the depth dummy.
  descriptor->setUsage(HasStencil(format) ? MTL::TextureUsageShaderRead | MTL::TextureUsagePixelFormatView
                                          : MTL::TextureUsageShaderRead);
  descriptor->setStorageMode(MTL::StorageModePrivate);
  // If there is a pool, it is the only source: its failure gives null and the device is not asked.
  MTL::Texture* texture = heap_pool_ ? heap_pool_->CreateTexture(descriptor) : device_->newTexture(descriptor);
  descriptor->release();
  return texture;
}

// 1, 2 and 4 samples map to slots 0, 1 and 2. A texture's sample count has to match the type the
// shader declares, hence one dummy per count.
uint32_t MetalRenderTargetCache::TransferDummySlot(uint32_t sample_count) {
  return sample_count >= 4 ? 2 : sample_count == 2 ? 1 : 0;
}

// Returns a reference to the slot itself. A failed creation leaves null in it, so the next request
// tries again.
MTL::Texture*& MetalRenderTargetCache::CachedTransferDummy(std::array<MTL::Texture*, kTransferDummySlotCount>& slots,
                                                           MTL::PixelFormat format, uint32_t sample_count) {
  MTL::Texture*& texture = slots[TransferDummySlot(sample_count)];
  if (!texture) texture = GetTransferDummyTexture(format, sample_count);
  return texture;
}

MTL::Texture* MetalRenderTargetCache::GetTransferDummyColorFloatTexture(uint32_t sample_count) {
  return CachedTransferDummy(transfer_dummy_color_float_, MTL::PixelFormatRGBA8Unorm, sample_count);
}

MTL::Texture* MetalRenderTargetCache::GetTransferDummyColorUintTexture(uint32_t sample_count) {
  return CachedTransferDummy(transfer_dummy_color_uint_, MTL::PixelFormatRGBA8Uint, sample_count);
}

MTL::Texture* MetalRenderTargetCache::GetTransferDummyDepthTexture(uint32_t sample_count) {
  return CachedTransferDummy(transfer_dummy_depth_, MTL::PixelFormatDepth32Float_Stencil8, sample_count);
}

// The view has a cache of its own, with the same slot numbers as the depth dummies it is made
// from. The cache holds one reference to the view, separate from that of the depth texture.
MTL::Texture* MetalRenderTargetCache::GetTransferDummyStencilTexture(uint32_t sample_count) {
  MTL::Texture*& view = transfer_dummy_stencil_[TransferDummySlot(sample_count)];
  if (view) return view;
  MTL::Texture* depth = GetTransferDummyDepthTexture(sample_count);
  if (depth) view = depth->newTextureView(MTL::PixelFormatX32_Stencil8);
  return view;
}

// Gives up each reference the transfer getters have stored. Pointers obtained from them earlier
// must not be used after this.
void MetalRenderTargetCache::ShutdownTransferObjects() {
  for (auto* map : {&transfer_pipelines_, &transfer_tile_pipelines_}) {
    // The maps hold raw pointers, so clearing them without this loop would leak each pipeline.
    for (auto& [key, pipeline] : *map) pipeline->release();
    map->clear();
  }
  for (auto& [key, pipeline] : transfer_clear_pipelines_) pipeline->release();
  transfer_clear_pipelines_.clear();
  ReleaseAndClear(transfer_clear_library_);
  ReleaseAndClear(transfer_stencil_clear_state_);
  ReleaseAndClear(transfer_depth_state_);
  ReleaseAndClear(transfer_no_depth_state_);
  ReleaseAndClear(transfer_depth_clear_state_);
  for (auto& state : transfer_stencil_bit_states_) ReleaseAndClear(state);
  ReleaseAndClear(transfer_dummy_buffer_);
  // Views before the textures they look at.
  for (auto& view : transfer_dummy_stencil_) ReleaseAndClear(view);
  // The stencil dummies are missing here because they are views, already dealt with in the loop
  // above.
  for (auto* slots : {&transfer_dummy_color_float_, &transfer_dummy_color_uint_, &transfer_dummy_depth_}) {
    for (auto& texture : *slots) ReleaseAndClear(texture);
  }
}

}  // namespace orvix::graphics::metal
