/*
 * Sets up, tracks and tears down the GPU objects that emulate the console's EDRAM with host render
 * targets on Metal. Initialize must succeed before other use: it takes the device from the command
 * processor, creates a zeroed EDRAM buffer, and builds the compute pipelines that store host
 * depth, dump targets and resolve them. Each Update then lets the base cache pick the targets,
 * records which ones are bound, runs the ownership transfers into them and marks the render pass
 * stale if a binding changed. The bound and last-real pointers and the key index do not own their
 * targets, so ClearCache and Shutdown must drop them whenever the targets are deleted.
 */
#include "orvix/graphics/metal/metal_render_target_cache.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_set>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/metal_edram_kernel_sources.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/metal_object_release.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"

namespace orvix::graphics::metal {

namespace cvars {
// Takes effect only together with the general gamma_render_target_as_unorm16 flag; Initialize
// requires both and logs a notice when just the general one is set.
ORVIX_FLAG(bool, metal_allow_gamma_unorm16, false, "Metal",
           "Allow gamma_render_target_as_unorm16 on Metal despite known issues");
ORVIX_FLAG(bool, metal_transfer_fast_divmod, true, "Metal", "Use fast exact div/mod in Metal transfer shaders");
ORVIX_FLAG(bool, metal_transfer_tile_instancing, false, "Metal",
           "Use per-tile instanced draws for Metal transfer shaders");
ORVIX_FLAG(bool, metal_transfer_msaa_sample_id, true, "Metal",
           "Use sample_id in Metal transfer shaders for MSAA (sample-rate shading)");
// Negative values disable logging as well as 0. The same rate is applied to frames in BeginFrame
// and to successful updates in Update.
ORVIX_FLAG(int32_t, metal_memory_log_rate, 0, "Metal",
           "Log Metal render target/pipeline/instance buffer sizes every N frames (0 to disable)");
}  // namespace cvars

namespace {

using ui::metal::AutoreleaseScope;

// The string comes from alloc and init, so the caller owns one reference and must release it.
NS::String* NewUtf8String(const char* text) { return NS::String::alloc()->init(text, NS::UTF8StringEncoding); }

// One EDRAM copy per resolution-scaled pixel.
uint64_t EdramBufferSize(uint32_t scale_x, uint32_t scale_y) {
  // A scale of 0 counts as 1, and the widening to 64 bits comes before the multiplications so that
  // large scales do not overflow. A 2 by 3 scale gives six times the base EDRAM size.
  return uint64_t(edram::kSizeBytes) * std::max(scale_x, 1u) * std::max(scale_y, 1u);
}

// Successful updates of every cache, for the memory line's rate.
uint64_t successful_update_count = 0;

}  // namespace

// The caller owns the one reference on the returned pipeline. Every early return first releases
// what was created up to that point, so a failure leaves nothing behind.
MTL::ComputePipelineState* CreateComputePipelineFromEmbeddedLibrary(MTL::Device* device, const void* source,
                                                                   size_t /*size*/, const char* name,
                                                                   const orvix::metal::SpirvSource* spirv) {
  if (!device || !source) return nullptr;
  NS::String* text = NewUtf8String(static_cast<const char*>(source));
  NS::Error* error = nullptr;
  MTL::Library* library = spirv ? orvix::metal::NewLibraryWithSpirv(device, text, nullptr, *spirv, &error)
                                : device->newLibrary(text, nullptr, &error);
  // The source text is needed only while the library compiles, so it is released before the result
  // is checked, which covers both outcomes.
  text->release();
  if (!library) {
    ORVIX_LOG_ERROR(log::core(), "Metal: failed to create {} library: {}", name, ErrorText(error, "unknown"));
    return nullptr;
  }
  NS::String* entry = NewUtf8String("entry_vn");
  MTL::Function* function = library->newFunction(entry);
  entry->release();
  if (!function) {
    ORVIX_LOG_ERROR(log::core(), "Metal: {} missing entry_vn", name);
    library->release();
    return nullptr;
  }
  MTL::ComputePipelineState* pipeline = device->newComputePipelineState(function, &error);
  // The pipeline state keeps what it needs from the function and library, so both are released
  // here whether or not pipeline creation succeeded.
  function->release();
  library->release();
  if (!pipeline) {
    ORVIX_LOG_ERROR(log::core(), "Metal: failed to create {} pipeline: {}", name, ErrorText(error, "unknown"));
    return nullptr;
  }
  return pipeline;
}

// Creates no Metal objects; the device stays null until Initialize.
MetalRenderTargetCache::MetalRenderTargetCache(const RegisterFile& register_file, const memory::Memory& memory,
                                               uint32_t scale_x, uint32_t scale_y,
                                               MetalCommandProcessor& command_processor)
    : RenderTargetCache(register_file, memory, scale_x, scale_y), command_processor_(command_processor) {}

MetalRenderTargetCache::~MetalRenderTargetCache() { Shutdown(true); }

bool MetalRenderTargetCache::Initialize() {
  // The device is borrowed from the command processor, and Shutdown does not release it.
  device_ = command_processor_.GetMetalDevice();
  if (!device_) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: No Metal device available");
    return false;
  }
  supports_2x_msaa_textures_ = device_->supportsTextureSampleCount(2);

  gamma_render_target_as_unorm16_ =
      graphics::cvars::gamma_render_target_as_unorm16.get() && cvars::metal_allow_gamma_unorm16.get();
  if (graphics::cvars::gamma_render_target_as_unorm16.get() && !cvars::metal_allow_gamma_unorm16.get()) {
    ORVIX_LOG_INFO(log::core(),
                   "Metal: gamma_render_target_as_unorm16 disabled due to known issues; set "
                   "--metal_allow_gamma_unorm16=true to force");
  }

  if (graphics::cvars::metal_use_heaps.get()) {
    // A negative minimum heap size is clamped to 0 before the conversion to unsigned, where it
    // would otherwise become a huge value. Without the flag the pool pointer stays null.
    heap_pool_ = std::make_unique<MetalHeapPool>(
        device_, MTL::StorageModePrivate, uint64_t(std::max(graphics::cvars::metal_heap_min_bytes.get(), 0)),
        "VantriRT");
  }

  // A repeated Initialize would otherwise leak the previous buffer.
  ReleaseAndClear(edram_buffer_);
  const uint64_t edram_size = EdramBufferSize(draw_resolution_scale_x(), draw_resolution_scale_y());
  // Private storage cannot be written by the CPU, which is why the buffer is zeroed below by a GPU
  // blit.
  edram_buffer_ = device_->newBuffer(edram_size, MTL::ResourceStorageModePrivate);
  if (!edram_buffer_) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: Failed to create EDRAM buffer");
    return false;
  }
  NS::String* label = NewUtf8String("EDRAM Buffer");
  edram_buffer_->setLabel(label);
  label->release();

  {
    // The command buffer and the encoder are autoreleased, so this scope frees them here rather
    // than leaving them to some outer pool.
    AutoreleaseScope autorelease;
    MTL::CommandQueue* queue = command_processor_.GetMetalCommandQueue();
    if (queue) {
      MTL::CommandBuffer* command_buffer = queue->commandBuffer();
      MTL::BlitCommandEncoder* blit = command_buffer ? command_buffer->blitCommandEncoder() : nullptr;
      if (blit) {
        blit->fillBuffer(edram_buffer_, NS::Range::Make(0, edram_size), 0);
        blit->endEncoding();
        // Nothing waits for the fill. Command buffers of one queue execute in commit order, so
        // work committed to this queue later sees the zeroed buffer.
        command_buffer->commit();
      }
    }
  }

  if (!InitializeEdramComputeShaders()) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache: Failed to initialize EDRAM compute shaders");
    return false;
  }
  // Comes after every step that can fail, so a false return means the common part was not
  // initialized.
  InitializeCommon();
  return true;
}

// Resolve and host depth store pipelines are mandatory, and a missing one fails initialization.
// Dump pipelines are optional: a failure is logged as a warning and leaves a null slot, so users
// of edram_dump_pipeline must handle null.
bool MetalRenderTargetCache::InitializeEdramComputeShaders() {
  // One scaled axis is enough: 1 by 2 needs the scaled kernels, 1 by 1 does not, and then
  // resolve_scaled_pipelines_ stays all null.
  const bool scaled = draw_resolution_scale_x() >= 2 || draw_resolution_scale_y() > 1;
  // Releases the pipelines of an earlier run before their slots are overwritten.
  ShutdownEdramComputeShaders();
  RegisterEdramHostFunctions();

  auto create_all = [this](const auto& sources, auto& pipelines) {
    bool all = true;
    // Goes on after a failure so that one run logs each broken kernel. Source i fills pipeline
    // slot i, so the source tables must keep the order of the ResolvePipeline enum or, for host
    // depth stores, of the MSAA modes.
    for (size_t i = 0; i < sources.size(); ++i) {
      pipelines[i] =
          CreateComputePipelineFromEmbeddedLibrary(device_, sources[i].source, 0, sources[i].name, sources[i].spirv);
      all = all && pipelines[i];
    }
    return all;
  };
  if (!create_all(edram_kernels::kResolveSources, resolve_pipelines_)) {
    ORVIX_LOG_ERROR(log::core(), "Metal: failed to initialize resolve compute pipelines");
    return false;
  }
  if (scaled && !create_all(edram_kernels::kResolveScaledSources, resolve_scaled_pipelines_)) {
    ORVIX_LOG_ERROR(log::core(), "Metal: failed to initialize scaled resolve compute pipelines");
    return false;
  }
  if (!create_all(edram_kernels::kHostDepthStoreSources, host_depth_store_pipelines_)) {
    ORVIX_LOG_ERROR(log::core(), "Metal: failed to initialize host depth store pipelines");
    return false;
  }

  // Colour 32-bit, then depth from 4x down, then colour 64-bit.
  static constexpr uint32_t kDumpOrder[] = {
      kEdramDumpColor32bpp * kMsaaModeCount + 0, kEdramDumpColor32bpp * kMsaaModeCount + 1,
      kEdramDumpColor32bpp * kMsaaModeCount + 2, kEdramDumpDepth32bpp * kMsaaModeCount + 2,
      kEdramDumpDepth32bpp * kMsaaModeCount + 1, kEdramDumpDepth32bpp * kMsaaModeCount + 0,
      kEdramDumpColor64bpp * kMsaaModeCount + 0, kEdramDumpColor64bpp * kMsaaModeCount + 1,
      kEdramDumpColor64bpp * kMsaaModeCount + 2,
  };
  // The index is kind times 3 plus MSAA mode, the same formula edram_dump_pipeline uses. With
  // depth as kind 2 and 64-bit colour as kind 1, the slots are visited as 0, 1, 2, 8, 7, 6, 3, 4,
  // 5. The order affects creation only, not where a pipeline is stored.
  for (uint32_t index : kDumpOrder) {
    const edram_kernels::KernelSource& kernel = edram_kernels::kEdramDumpSources[index];
    NS::String* text = NewUtf8String(kernel.source);
    NS::Error* error = nullptr;
    MTL::Library* library = kernel.spirv ? orvix::metal::NewLibraryWithSpirv(device_, text, nullptr, *kernel.spirv, &error)
                                         : device_->newLibrary(text, nullptr, &error);
    text->release();
    if (!library) {
      ORVIX_LOG_WARN(log::core(), "Metal: failed to compile {} shader: {}", kernel.name, ErrorText(error, "unknown"));
      continue;
    }
    // Dump kernels use their own name as the entry point, unlike the resolve and depth store
    // kernels, which share entry_vn.
    NS::String* entry = NewUtf8String(kernel.name);
    MTL::Function* function = library->newFunction(entry);
    entry->release();
    if (!function) {
      ORVIX_LOG_WARN(log::core(), "Metal: {} missing entrypoint", kernel.name);
      library->release();
      continue;
    }
    edram_dump_pipelines_[index] = device_->newComputePipelineState(function, &error);
    if (!edram_dump_pipelines_[index]) {
      ORVIX_LOG_WARN(log::core(), "Metal: failed to create {} pipeline: {}", kernel.name, ErrorText(error, "unknown"));
    }
    function->release();
    library->release();
  }
  return true;
}

// Also run at the start of initialization, so it has to cope with slots that are still null.
void MetalRenderTargetCache::ShutdownEdramComputeShaders() {
  for (auto& pipeline : resolve_pipelines_) ReleaseAndClear(pipeline);
  for (auto& pipeline : resolve_scaled_pipelines_) ReleaseAndClear(pipeline);
  for (auto& pipeline : host_depth_store_pipelines_) ReleaseAndClear(pipeline);
  for (auto& pipeline : edram_dump_pipelines_) ReleaseAndClear(pipeline);
}

void MetalRenderTargetCache::LogMemoryUsage() const {
  ORVIX_LOG_INFO(log::core(),
                 "Metal mem: frame={} rt={} map={} dummy={} pipelines={} tile_pipelines={} "
                 "inst_buf_sizes=[{}, {}, {}]",
                 frame_counter_, render_target_index_.size(), render_target_index_.size(),
                 dummy_color_targets_.size(), transfer_pipeline_count(), transfer_tile_pipeline_count(),
                 transfer_instance_buffer_size(0), transfer_instance_buffer_size(1), transfer_instance_buffer_size(2));
}

// The counter advances before the base class call and the log check, so the first frame is number
// 1. With a rate of 60 the line appears at frames 60, 120 and so on.
void MetalRenderTargetCache::BeginFrame() {
  ++frame_counter_;
  RenderTargetCache::BeginFrame();
  const int32_t rate = cvars::metal_memory_log_rate.get();
  // The rate test comes first and so also guards the modulo against a zero divisor.
  if (rate >= 1 && frame_counter_ % uint64_t(rate) == 0) LogMemoryUsage();
}

// Slot 0 of the accumulated targets is depth and slots 1 to 4 are the colour targets. Bindings are
// compared by pointer, and a null entry means that nothing is bound there.
bool MetalRenderTargetCache::Update(bool rasterizes, reg::RB_DEPTHCONTROL depth_control, uint32_t color_mask,
                                    const Shader& vertex_shader) {
  if (!RenderTargetCache::Update(rasterizes, depth_control, color_mask, vertex_shader)) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Update - Base class Update failed");
    return false;
  }
  const int32_t rate = cvars::metal_memory_log_rate.get();
  // The counter is shared by all caches and advances only while the rate is positive, because the
  // increment is skipped when the first test fails.
  if (rate > 0 && ++successful_update_count % uint64_t(rate) == 0) LogMemoryUsage();

  RenderTarget* const* accumulated = last_update_accumulated_render_targets();
  bool changed = false;
  auto* depth = static_cast<MetalRenderTarget*>(accumulated[kDepthSlot]);
  if (depth != bound_depth_target_) {
    bound_depth_target_ = depth;
    if (depth) {
      ORVIX_LOG_DEBUG(log::core(), "MetalRenderTargetCache::Update - Depth target changed: key={:08X}",
                      depth->key().key);
    }
    changed = true;
  }
  for (uint32_t i = 0; i < bound_color_targets_.size(); ++i) {
    auto* color = static_cast<MetalRenderTarget*>(accumulated[1 + i]);
    if (color == bound_color_targets_[i]) continue;
    bound_color_targets_[i] = color;
    if (color) {
      ORVIX_LOG_DEBUG(log::core(), "MetalRenderTargetCache::Update - Color target {} changed: key={:08X}", i,
                      color->key().key);
    }
    changed = true;
  }
  // Runs even when no binding changed, since tile ownership can move between targets that stay
  // bound. No clear values or rectangle are passed, so this does transfers only, on the command
  // processor's current command buffer.
  PerformTransfersAndResolveClears(kSlotCount, accumulated, last_update_transfers());
  // An unchanged set of targets keeps the cached render pass descriptor usable. The flag is only
  // ever raised here, so a rebuild that is already pending is not lost.
  if (changed) render_pass_dirty_ = true;
  return true;
}

void MetalRenderTargetCache::DestroyDummyColorTargets() {
  // The map entries own their targets, and current_dummy_target_ merely points at one of them, so
  // it has to be reset along with the map.
  for (auto& [key, entry] : dummy_color_targets_) delete entry.target;
  dummy_color_targets_.clear();
  current_dummy_target_ = nullptr;
}

void MetalRenderTargetCache::ClearCache() {
  // Bindings are dropped before the base class deletes targets. This also makes the next Update
  // see a change even if a new target is allocated at the address of a deleted one.
  bound_color_targets_.fill(nullptr);
  bound_depth_target_ = nullptr;
  render_pass_dirty_ = true;
  DestroyDummyColorTargets();
  RenderTargetCache::ClearCache();
  // Must follow the base call, because the surviving targets are worked out from the ownership
  // ranges it leaves behind.
  PruneRenderTargetIndex();
  // The last real targets may be among those the base deleted.
  last_real_color_targets_.fill(nullptr);
  last_real_depth_target_ = nullptr;
}

void MetalRenderTargetCache::PruneRenderTargetIndex() {
  // The base keeps exactly the targets that own EDRAM tiles; the others were deleted.
  std::unordered_set<uint32_t> owning_keys;
  // A range can name up to three targets: its current owner and the holders of host depth in the
  // two 24-bit formats. All three count as alive, so a target that is kept only for its host depth
  // stays in the index.
  for (const auto& [first_tile, range] : ownership_ranges()) {
    for (RenderTargetKey key : {range.owner, range.depth_unorm24_owner, range.depth_float24_owner}) {
      if (!key.IsEmpty()) owning_keys.insert(key.key);
    }
  }
  // Only keys are examined, because the pointers of the entries being dropped already refer to
  // deleted targets. Erasing an entry deletes no target.
  std::erase_if(render_target_index_, [&](const auto& entry) { return !owning_keys.count(entry.first.key); });
}

// An explicit call can be followed by the destructor, so this may run twice, and each pointer or
// map must be left null or empty once released. In the destructor the ClearCache and
// ShutdownCommon steps are left out.
void MetalRenderTargetCache::Shutdown(bool in_destructor) {
  if (!in_destructor) ClearCache();
  DestroyDummyColorTargets();
  ShutdownTransferInstanceBuffers();
  ReleaseAndClear(render_pass_descriptor_);
  for (auto& [key, pipeline] : edram_load_pipelines_) pipeline->release();
  edram_load_pipelines_.clear();
  for (auto& library : edram_load_libraries_) ReleaseAndClear(library);
  ShutdownEdramComputeShaders();
  ShutdownTransferObjects();
  ReleaseAndClear(edram_buffer_);
  // These pointers do not own their targets, so they are reset before DestroyAllRenderTargets
  // deletes the objects behind them.
  bound_color_targets_.fill(nullptr);
  bound_depth_target_ = nullptr;
  last_real_color_targets_.fill(nullptr);
  last_real_depth_target_ = nullptr;
  DestroyAllRenderTargets(true);
  render_target_index_.clear();
  if (heap_pool_) {
    // The pool goes after the render targets, whose textures may have been allocated from its
    // heaps.
    heap_pool_->Shutdown();
    heap_pool_.reset();
  }
  if (!in_destructor) ShutdownCommon();
}

void MetalRenderTargetCache::RestoreEdramSnapshot(const void* /*snapshot*/) {
  throw std::runtime_error("Metal trace EDRAM snapshot restoration is not implemented");
}

}  // namespace orvix::graphics::metal
