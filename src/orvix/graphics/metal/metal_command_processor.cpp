/*
 * Builds and tears down the Metal side of the command processor and picks the folders of its
 * shader storage. SetupContext borrows the device and queue, resets the draw path's tracking
 * state, then creates the subsystems in dependency order: shared memory, the primitive processor
 * and caches that use it, shader translation, and finally default targets, null resources and the
 * uniforms pool. ShutdownContext first waits for the GPU and its completion handlers, then frees
 * what they could touch. The destructor repeats much of that for whatever is left, which works
 * because released pointers are nulled and containers emptied.
 */
#include "orvix/graphics/metal/metal_command_processor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_command_processor_log.h"
#include "orvix/graphics/metal/metal_graphics_system.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/graphics/metal/metal_primitive_processor.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_shader_cache.h"
#include "orvix/graphics/metal/metal_shared_memory.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/msl_source_cache.h"
#include "orvix/graphics/pipeline/shader/spirv_shader_translator.h"
#include "orvix/log.h"
#include "orvix/ui/metal/metal_provider.h"

namespace orvix::graphics::metal {

namespace cvars {
ORVIX_FLAG(int32_t, metal_pipeline_creation_threads, -1, "Metal",
           "Number of threads used for SPIRV-Cross shader and render pipeline compilation in the Metal backend. -1 "
           "to calculate automatically (75% of logical CPU cores), a positive number to specify the number of threads "
           "explicitly (up to the number of logical CPU cores), 0 to disable multithreaded compilation.");
}  // namespace cvars

namespace {

// The null texture's one texel: opaque white.
constexpr uint32_t kNullTexel = 0xFFFFFFFF;
constexpr NS::UInteger kNullBufferBytes = 4096;

// Plain ASCII ranges keep the result independent of the locale. Each byte of a multi-byte UTF-8
// character fails the test, so a two-byte letter becomes two underscores.
bool IsAsciiLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

}  // namespace

// The match is exact: an unset variable, "064" or "128" all give the default of 8.
uint64_t UniformPageLimitFromEnvironment(const char* value) {
  return value && std::strcmp(value, "64") == 0 ? kUniformPagesUnlocked : kUniformPagesDefault;
}

std::string ShaderStorageDeviceName(MTL::Device* device) {
  NS::String* name = device ? device->name() : nullptr;
  // A missing device, a missing name and an empty name all end as "unknown", so the path component
  // is not empty. The copy also detaches the text from the NS::String before it is edited.
  std::string text = name && name->utf8String() && *name->utf8String() ? name->utf8String() : "unknown";
  for (char& c : text) {
    if (!IsAsciiLetterOrDigit(c)) c = '_';
  }
  return text;
}

std::filesystem::path ShaderStorageFolder(const std::filesystem::path& root, MTL::Device* device,
                                          uint32_t title_id) {
  // Device and title each get a folder level, which keeps one GPU's cached output apart from
  // another's. Title 0x1A2B becomes "00001A2B".
  return root / "shaders" / "metal" / "local" / ShaderStorageDeviceName(device) / fmt::format("{:08X}", title_id);
}

// Multiplying before each field is mixed in makes the order of the fields count, so swapping the
// two stencil masks normally changes the hash. Multiplication carries bits only upwards, hence the
// final shift that folds high bits into the low ones. A new key field belongs here too.
size_t MetalCommandProcessor::DepthStencilStateKeyHash::operator()(const DepthStencilStateKey& key) const {
  uint64_t h = key.depth_control;
  h = h * 0x9E3779B97F4A7C15ull ^ key.stencil_ref_mask;
  h = h * 0x9E3779B97F4A7C15ull ^ key.stencil_ref_mask_bf;
  h = h * 0x9E3779B97F4A7C15ull ^ key.flags;
  return size_t(h ^ (h >> 29));
}

MetalCommandProcessor::MetalCommandProcessor(MetalGraphicsSystem* graphics_system, kernel::KernelState* kernel_state)
    : CommandProcessor(graphics_system, kernel_state), constant_staging_(kConstantStagingBytes, 0) {
  MarkTrackedConstantRegisters();
}

MetalCommandProcessor::~MetalCommandProcessor() {
  // A command buffer still open holds a completion handler that only runs once it is committed:
  // commit it, so that the wait below ends when the GPU is done instead of at its time-out.
  if (render_encoder_) render_encoder_->endEncoding();
  ReleaseAndClear(render_encoder_);
  if (command_buffer_) {
    // Both hand-backs are tied to the command buffer before the commit, because Metal accepts
    // completion handlers only until then.
    ScheduleSpirvUniformBufferRelease(command_buffer_);
    ScheduleSpirvArgumentBufferRelease(command_buffer_);
    command_buffer_->commit();
  }
  ReleaseAndClear(command_buffer_);
  ReleaseAndClear(render_encoder_pass_copy_);
  render_encoder_pass_ = nullptr;
  // Has to come before the pools and null objects are freed, since handlers still running may
  // return memory to those pools.
  WaitForPendingCompletionHandlers();
  ShutdownMslAsyncCompilation();
  // Empty after ShutdownContext; without it, what the workers and the draw path built is released
  // here, now that no worker can add to it.
  for (auto& [key, pipeline] : msl_pipelines_) pipeline->release();
  msl_pipelines_.clear();
  ShutdownMslTessellation();

  for (auto& [key, state] : depth_stencil_states_) state->release();
  depth_stencil_states_.clear();
  ReleaseAndClear(default_render_pass_);
  ReleaseAndClear(default_render_target_);
  ReleaseAndClear(default_depth_stencil_);
  ReleaseAndClear(null_buffer_);
  ReleaseAndClear(null_texture_);
  ReleaseAndClear(null_sampler_);

  DropUniformsPool();
  ReleaseAndClear(command_buffer_pool_);
  ReleaseAndClear(wait_event_);
  // The rest go in reverse order of declaration: the render-target cache before the texture cache
  // and the shared memory whose buffer it reads.
}

// Only uniforms_pool_ owns references. The current buffer, the submission list and the available
// list borrow from it, so they are cleared without a release.
void MetalCommandProcessor::DropUniformsPool() {
  uniforms_buffer_ = nullptr;
  uniforms_buffers_in_submission_.clear();
  {
    std::lock_guard lock(uniforms_mutex_);
    uniforms_available_.clear();
    for (MTL::Buffer* buffer : uniforms_pool_) buffer->release();
    uniforms_pool_.clear();
    uniforms_pool_ready_ = false;
  }
  // The semaphore counts the available list and so goes with it. No thread may be waiting on it at
  // this point.
  uniforms_semaphore_.reset();
}

ui::metal::MetalProvider* MetalCommandProcessor::GetMetalProvider() const {
  return static_cast<MetalGraphicsSystem*>(graphics_system())->metal_provider();
}

// Adds nothing to the base class: msl_pipelines_ and shaders_ are not emptied here.
void MetalCommandProcessor::ClearCaches() { CommandProcessor::ClearCaches(); }

void MetalCommandProcessor::InvalidateGpuMemory() {
  // Without a mirror, before SetupContext or after ShutdownContext, there is nothing to forget.
  if (shared_memory_) shared_memory_->InvalidateAllPages();
}

// Stops at the first required step that fails and does not undo the earlier ones; what they made
// stays in the members for shutdown or the destructor. A missing wait event or failed tessellation
// set-up merely degrades and does not end set-up.
bool MetalCommandProcessor::SetupContext() {
  swap_issued_ = false;
  gamma_ramp_256_uploaded_ = false;
  gamma_ramp_pwl_uploaded_ = false;

  ui::metal::MetalProvider* provider = GetMetalProvider();
  device_ = provider ? provider->device() : nullptr;
  command_queue_ = provider ? provider->command_queue() : nullptr;
  if (!device_ || !command_queue_) {
    MCP_LOG_ERROR_AT("MetalCommandProcessor: No Metal device or command queue available");
    return false;
  }
  // A repeated set-up replaces the event. The counter restarts with it, because a new shared event
  // begins at value 0 and waits compare against rising values.
  ReleaseAndClear(wait_event_);
  wait_event_ = device_->newSharedEvent();
  wait_event_value_ = 0;
  if (wait_event_) {
    wait_event_->setLabel(MTLSTR("VantriWaitEvent"));
  } else {
    MCP_LOG_AT(::spdlog::level::warn,
               "MetalCommandProcessor: SharedEvent unavailable; falling back to waitUntilCompleted");
  }

  // The graphics:: prefix is needed, as plain cvars would find the namespace nested in metal. The
  // lower bound is applied before the conversion to unsigned, so a setting of -3 becomes 1 and not
  // a huge count. A setting of 32 is then cut to 8, or kept when the environment unlocks 64.
  uniforms_ring_pages_ = uint64_t(std::max<int32_t>(graphics::cvars::metal_draw_ring_count.get(), 1));
  const uint64_t page_limit = UniformPageLimitFromEnvironment(std::getenv(kUniformPagesVariable));
  if (uniforms_ring_pages_ > page_limit) {
    MCP_LOG_AT(::spdlog::level::info,
               "SPIRV-Cross: clamping per-command-buffer ring pages from {} to {} for correctness",
               uniforms_ring_pages_, page_limit);
    uniforms_ring_pages_ = page_limit;
  }

  // Generations start at 1 and slot stamps at 0, so no slot looks up to date and the first draw in
  // each one copies its blocks.
  system_constants_generation_ = 1;
  clip_planes_generation_ = 1;
  tessellation_constants_generation_ = 1;
  slot_stamps_buffer_ = nullptr;
  for (std::vector<uint64_t>& stamps : slot_stamps_) stamps.assign(uniforms_ring_pages_, 0);
  float_constant_map_vs_.fill(0);
  float_constant_map_ps_.fill(0);
  // The staging copies count as stale at the start of a context, so the first draw packs the
  // constants again from the registers.
  float_constants_dirty_vs_ = true;
  float_constants_dirty_ps_ = true;
  bool_loop_constants_dirty_ = true;
  fetch_constants_dirty_ = true;
  ResetMslRenderEncoderStateCache();
  ResetMslCrossEncoderReuseCaches();

  auto shared_memory = std::make_unique<MetalSharedMemory>(*this, *memory());
  // The member holds the base type, so this reference keeps access to the Metal class. It stays
  // valid after the move, which transfers ownership without relocating the object.
  MetalSharedMemory& metal_shared_memory = *shared_memory;
  shared_memory_ = std::move(shared_memory);
  if (!metal_shared_memory.Initialize()) {
    MCP_LOG_ERROR_AT("Failed to initialize shared memory");
    return false;
  }
  // Borrowed from the shared memory and valid only as long as that object; ShutdownContext nulls
  // it just before destroying the owner.
  shared_memory_buffer_ = metal_shared_memory.buffer();

  primitive_processor_ = std::make_unique<MetalPrimitiveProcessor>(*this, *register_file(), *memory(), *shared_memory_);
  if (!primitive_processor_->Initialize()) {
    MCP_LOG_ERROR_AT("Failed to initialize Metal primitive processor");
    return false;
  }

  texture_cache_ = std::make_unique<MetalTextureCache>(this, *register_file(), *shared_memory_, 1, 1);
  if (!texture_cache_->Initialize()) {
    MCP_LOG_ERROR_AT("Failed to initialize Metal texture cache");
    return false;
  }
  render_target_cache_ = std::make_unique<MetalRenderTargetCache>(*register_file(), *memory(), 1, 1, *this);
  if (!render_target_cache_->Initialize()) {
    MCP_LOG_ERROR_AT("Failed to initialize Metal render target cache");
    return false;
  }

  // Must follow the render-target cache, which supplies the resolution scale and 2x MSAA support
  // that the translator is built with.
  InitializeShaderTranslation();
  InitializeMslAsyncCompilation();

  if (!CreateDefaultTargets() || !CreateNullResources()) return false;
  // The uniforms pool is made now: a device that cannot give it fails set-up.
  return EnsureSpirvUniformBuffer();
}

bool MetalCommandProcessor::CreateDefaultTargets() {
  // ShutdownContext leaves these three alive, so a second set-up has to release them before making
  // new ones.
  ReleaseAndClear(default_render_target_);
  ReleaseAndClear(default_depth_stencil_);
  ReleaseAndClear(default_render_pass_);

  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(MTL::TextureType2D);
  descriptor->setWidth(default_width_);
  descriptor->setHeight(default_height_);
  descriptor->setStorageMode(MTL::StorageModePrivate);
  descriptor->setPixelFormat(MTL::PixelFormatBGRA8Unorm);
  descriptor->setUsage(MTL::TextureUsageShaderRead | MTL::TextureUsageRenderTarget);
  default_render_target_ = device_->newTexture(descriptor);
  // The same descriptor is altered and reused for the depth texture, keeping its size and private
  // storage. It is released once below, ahead of the failure returns, so neither of them leaks it.
  if (default_render_target_) {
    default_render_target_->setLabel(MTLSTR("VantriRenderTarget"));
    descriptor->setPixelFormat(MTL::PixelFormatDepth32Float_Stencil8);
    descriptor->setUsage(MTL::TextureUsageRenderTarget);
    default_depth_stencil_ = device_->newTexture(descriptor);
  }
  descriptor->release();
  if (!default_render_target_) {
    MCP_LOG_ERROR_AT("Failed to create render target texture");
    return false;
  }
  if (!default_depth_stencil_) {
    MCP_LOG_ERROR_AT("Failed to create depth/stencil texture");
    return false;
  }
  default_depth_stencil_->setLabel(MTLSTR("VantriDepthStencil"));

  default_render_pass_ = MTL::RenderPassDescriptor::alloc()->init();
  MTL::RenderPassColorAttachmentDescriptor* color = default_render_pass_->colorAttachments()->object(0);
  color->setTexture(default_render_target_);
  // An encoder begun from this descriptor starts by clearing its attachments, so ending and
  // reopening the pass discards the colour drawn before.
  color->setLoadAction(MTL::LoadActionClear);
  color->setStoreAction(MTL::StoreActionStore);
  color->setClearColor(MTL::ClearColor{0.0, 0.0, 0.0, 1.0});
  MTL::RenderPassDepthAttachmentDescriptor* depth = default_render_pass_->depthAttachment();
  depth->setTexture(default_depth_stencil_);
  depth->setLoadAction(MTL::LoadActionClear);
  // Depth and stencil need not survive the end of the pass, unlike colour, which is stored.
  depth->setStoreAction(MTL::StoreActionDontCare);
  depth->setClearDepth(1.0);
  MTL::RenderPassStencilAttachmentDescriptor* stencil = default_render_pass_->stencilAttachment();
  stencil->setTexture(default_depth_stencil_);
  stencil->setLoadAction(MTL::LoadActionClear);
  stencil->setStoreAction(MTL::StoreActionDontCare);
  stencil->setClearStencil(0);
  return true;
}

bool MetalCommandProcessor::CreateNullResources() {
  ReleaseAndClear(null_buffer_);
  ReleaseAndClear(null_texture_);
  ReleaseAndClear(null_sampler_);

  // Shared storage lets the CPU clear the buffer directly, without a blit.
  null_buffer_ = device_->newBuffer(kNullBufferBytes, MTL::ResourceStorageModeShared);
  if (!null_buffer_) {
    MCP_LOG_ERROR_AT("Failed to create null buffer");
    return false;
  }
  std::memset(null_buffer_->contents(), 0, kNullBufferBytes);
  null_buffer_->setLabel(MTLSTR("NullBuffer"));

  MTL::TextureDescriptor* descriptor = MTL::TextureDescriptor::alloc()->init();
  descriptor->setTextureType(MTL::TextureType2DArray);
  descriptor->setPixelFormat(MTL::PixelFormatRGBA8Unorm);
  descriptor->setWidth(1);
  descriptor->setHeight(1);
  descriptor->setArrayLength(1);
  descriptor->setStorageMode(MTL::StorageModeShared);
  descriptor->setUsage(MTL::TextureUsageShaderRead);
  null_texture_ = device_->newTexture(descriptor);
  descriptor->release();
  if (!null_texture_) {
    MCP_LOG_ERROR_AT("Failed to create null texture");
    return false;
  }
  null_texture_->setLabel(MTLSTR("NullTexture2DArray"));
  // Writes level 0 of slice 0 with a row of 4 bytes; the image stride may be 0 because there is a
  // single 2D layer. With all bits set, each channel reads as 1.0.
  null_texture_->replaceRegion(MTL::Region::Make2D(0, 0, 1, 1), 0, 0, &kNullTexel, sizeof(kNullTexel), 0);

  MTL::SamplerDescriptor* sampler = MTL::SamplerDescriptor::alloc()->init();
  sampler->setMinFilter(MTL::SamplerMinMagFilterLinear);
  sampler->setMagFilter(MTL::SamplerMinMagFilterLinear);
  sampler->setMipFilter(MTL::SamplerMipFilterLinear);
  sampler->setSAddressMode(MTL::SamplerAddressModeClampToEdge);
  sampler->setTAddressMode(MTL::SamplerAddressModeClampToEdge);
  sampler->setRAddressMode(MTL::SamplerAddressModeClampToEdge);
  // Metal requires this for a sampler that is encoded into an argument buffer, which is one of the
  // two ways the draw path binds samplers.
  sampler->setSupportArgumentBuffers(true);
  null_sampler_ = device_->newSamplerState(sampler);
  sampler->release();
  if (!null_sampler_) {
    MCP_LOG_ERROR_AT("Failed to create null sampler");
    return false;
  }
  return true;
}

bool MetalCommandProcessor::InitializeShaderTranslation() {
  // The lower bound of 1 keeps a scale of 0 from reaching the translator.
  const uint32_t scale_x = std::max<uint32_t>(render_target_cache_->draw_resolution_scale_x(), 1);
  const uint32_t scale_y = std::max<uint32_t>(render_target_cache_->draw_resolution_scale_y(), 1);
  const bool msaa_2x = render_target_cache_->supports_2x_msaa_textures();
  MCP_LOG_INFO_AT("ShaderTranslator init: gamma_as_unorm8={}, msaa_2x={}, scale={}x{}",
               !render_target_cache_->gamma_render_target_as_unorm16(), msaa_2x, scale_x, scale_y);

  // Metal gives no SignedZeroInfNanPreserve; flushing denormals and rounding to even stay.
  SpirvShaderTranslator::Features features(true);
  features.float32_signed_zero_inf_nan_preserve = false;
  shader_translator_ = std::make_unique<SpirvShaderTranslator>(features, msaa_2x, false, false, scale_x, scale_y);
  MCP_LOG_INFO_AT("SpirvShaderTranslator init (SPIRV-Cross MSL path): msaa_2x={}, scale={}x{}", msaa_2x, scale_x,
               scale_y);

  // A failure here costs only the tessellated draws, so the function still returns true.
  if (!InitializeMslTessellation()) {
    MCP_LOG_AT(::spdlog::level::warn,
               "SPIRV-Cross: Tessellation factor pipelines failed to init; tessellated draws will be skipped");
  }
  return true;
}

// Disk storage is optional: without a device or a folder this logs a warning and returns, and
// rendering goes on without these directories set.
void MetalCommandProcessor::InitializeShaderStorage(const std::filesystem::path& root, uint32_t title_id,
                                                    bool blocking) {
  CommandProcessor::InitializeShaderStorage(root, title_id, blocking);
  if (!device_) {
    MCP_LOG_AT(::spdlog::level::warn, "Metal shader storage init skipped (no device)");
    return;
  }
  const std::filesystem::path folder = ShaderStorageFolder(root, device_, title_id);
  std::error_code error;
  // The error-code overload reports failure without throwing, and a folder that already exists is
  // not an error.
  std::filesystem::create_directories(folder, error);
  if (error) {
    MCP_LOG_AT(::spdlog::level::warn, "Metal shader storage: Failed to create {}: {}", folder.string(),
               error.message());
    return;
  }
  // The metallib cache needs both the flag and the global cache object, whereas the MSL source
  // directory below is set regardless of them.
  if (graphics::cvars::metal_shader_disk_cache.get() && g_metal_shader_cache) {
    g_metal_shader_cache->Initialize(folder / "metallib");
  }
  SetMslShaderSourceCacheDirectory(folder / "msl_source");
}

void MetalCommandProcessor::ShutdownContext() {
  // Every earlier submission finishes, and the handlers that return memory to the pools run,
  // before anything they touch is freed.
  SubmitAndWaitForIdle();
  WaitForPendingCompletionHandlers();
  ReleaseAndClear(render_encoder_);
  ReleaseAndClear(render_encoder_pass_copy_);
  render_encoder_pass_ = nullptr;
  ReleaseAndClear(command_buffer_);
  DrainCommandBufferAutoreleasePool();

  {
    // Pages are shared pointers whose destructor releases the Metal buffer, so dropping the last
    // reference frees it. The lock covers only the two lists that argument_mutex_ guards; the
    // submission list is cleared outside it.
    std::lock_guard lock(argument_mutex_);
    argument_pages_free_.clear();
    argument_pages_in_flight_.clear();
  }
  argument_pages_in_submission_.clear();

  // The texture cache and the primitive processor were built on the shared memory, so both go
  // while it still exists.
  if (texture_cache_) {
    texture_cache_->Shutdown();
    texture_cache_.reset();
  }
  if (primitive_processor_) {
    primitive_processor_->Shutdown(false);
    primitive_processor_.reset();
  }
  frame_open_ = false;

  // Workers stop before the pipelines and shaders are freed, because queued requests hold raw
  // pointers to translations owned by shaders_.
  ShutdownMslAsyncCompilation();
  ShutdownMslTessellation();

  for (auto& [key, pipeline] : msl_pipelines_) pipeline->release();
  msl_pipelines_.clear();
  shaders_.clear();
  shader_translator_.reset();

  // Relies on the waits at the top: no command buffer may still be reading these buffers.
  DropUniformsPool();

  shared_memory_buffer_ = nullptr;
  shared_memory_.reset();
  ReleaseAndClear(wait_event_);

  ClearMslShaderSourceCacheDirectory();
}

}  // namespace orvix::graphics::metal
