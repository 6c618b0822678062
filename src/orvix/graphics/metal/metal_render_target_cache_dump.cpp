// EDRAM dumps and loads of the Metal render-target cache: the host render targets that own a
// resolve's tiles are written into the EDRAM buffer in the guest's packed formats, and EDRAM can be
// drawn back into a host colour target.
#include <cstdlib>

#include "orvix/graphics/flags.h"
#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_error_text.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

namespace orvix::graphics::metal {

namespace {

// Set to anything, a buffer-scope barrier follows every dump dispatch.
constexpr char kDumpBarrierVariable[] = "QDXN_METAL_EDRAM_DUMP_BARRIER";

}  // namespace

// Picks the packing that the dump kernel is told to write. Depth formats are found by adding the
// guest's format number to the first depth entry, so the dump's depth entries must stay
// consecutive and in the guest's order.
uint32_t MetalRenderTargetCache::GetMetalEdramDumpFormat(RenderTargetKey key) {
  if (key.is_depth) return kEdramDumpDepthD24S8 + uint32_t(key.depth_format());
  using F = xenos::ColorRenderTargetFormat;
  switch (key.color_format()) {
    // The AS variants differ from their plain forms in how they are held outside EDRAM, not in the
    // packed bits, so each pair shares one dump format.
    case F::k_2_10_10_10:
    case F::k_2_10_10_10_AS_10_10_10_10: return kEdramDumpRgb10A2Unorm;
    case F::k_2_10_10_10_FLOAT:
    case F::k_2_10_10_10_FLOAT_AS_16_16_16_16: return kEdramDumpRgb10A2Float;
    case F::k_16_16: return kEdramDumpRg16Snorm;
    case F::k_16_16_FLOAT: return kEdramDumpRg16Float;
    case F::k_32_FLOAT: return kEdramDumpR32Float;
    case F::k_16_16_16_16: return kEdramDumpRgba16Snorm;
    case F::k_16_16_16_16_FLOAT: return kEdramDumpRgba16Float;
    case F::k_32_32_FLOAT: return kEdramDumpRg32Float;
    // Both 8_8_8_8 formats end up here, gamma included. DumpRenderTargets tells gamma apart with a
    // flag, not with the format.
    default: return kEdramDumpRgba8;
  }
}

// Given a command buffer, this only encodes into it, and the caller commits; Resolve then encodes
// its kernel behind the dump in the same buffer. Given null, it makes a buffer of its own, commits
// it and waits. Failures are logged and not returned, so a caller cannot tell from the call
// whether anything was dumped.
void MetalRenderTargetCache::DumpRenderTargets(uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows,
                                               uint32_t pitch_tiles, MTL::CommandBuffer* command_buffer) {
  ORVIX_LOG_DEBUG(log::core(),
                  "MetalRenderTargetCache::DumpRenderTargets: base={} row_length_used={} rows={} pitch={}",
                  base_tiles, row_length_tiles, rows, pitch_tiles);
  std::vector<ResolveCopyDumpRectangle> rectangles;
  std::vector<ResolveCopyDispatch> dispatches;
  // Rectangles name the owning render targets; dispatches hold the tile areas and point back to
  // their owner through rectangle_index. One rectangle may have several dispatches.
  GetResolveCopyDispatchesToDump(base_tiles, row_length_tiles, rows, pitch_tiles, rectangles, dispatches);
  ORVIX_LOG_DEBUG(log::core(), "MetalRenderTargetCache::DumpRenderTargets: {} rectangles to dump", rectangles.size());
  if (rectangles.empty()) {
    ORVIX_LOG_WARN(log::core(),
                   "MetalRenderTargetCache::DumpRenderTargets: no rectangles for base={} row_length_used={} "
                   "rows={} pitch={}",
                   base_tiles, row_length_tiles, rows, pitch_tiles);
    return;
  }
  if (!edram_buffer_) {
    ORVIX_LOG_WARN(log::core(),
                   "MetalRenderTargetCache::DumpRenderTargets: EDRAM buffer not initialized, skipping GPU dump");
    return;
  }
  MTL::CommandQueue* queue = command_processor_.GetMetalCommandQueue();
  if (!queue) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::DumpRenderTargets: no command queue");
    return;
  }

  // Opened before the command buffer and encoder are obtained, as both are autoreleased, and kept
  // until the function returns, past the wait at the end.
  ui::metal::AutoreleaseScope autorelease;
  // Noted before command_buffer is overwritten, since afterwards a buffer made here looks the same
  // as the caller's.
  const bool own_command_buffer = !command_buffer;
  if (own_command_buffer) {
    command_buffer = queue->commandBuffer();
    if (!command_buffer) {
      ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::DumpRenderTargets: no command buffer");
      return;
    }
  }

  // Resolve raises final_resolve around its call to this function only. The probe is handed the
  // command buffer before the compute encoder exists, because no second encoder can be opened
  // while that one is active. Depth targets are passed over.
  if (scanout_probe::final_resolve && scanout_probe::Armed()) {
    for (const ResolveCopyDumpRectangle& rectangle : rectangles) {
      auto* target = static_cast<MetalRenderTarget*>(rectangle.render_target);
      if (!target->key().is_depth) scanout_probe::BeforeDump(command_buffer, target->texture(), base_tiles, pitch_tiles);
    }
  }

  MTL::ComputeCommandEncoder* encoder = command_buffer->computeCommandEncoder();
  if (!encoder) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::DumpRenderTargets: no compute encoder");
    return;
  }
  encoder->setBuffer(edram_buffer_, 0, kEdramDumpEdramBuffer);
  encoder->useResource(edram_buffer_, MTL::ResourceUsageRead | MTL::ResourceUsageWrite);
  const bool barrier_after_dispatch = std::getenv(kDumpBarrierVariable) != nullptr;
  const uint32_t scale_x = draw_resolution_scale_x();
  const uint32_t scale_y = draw_resolution_scale_y();

  // Going target by target binds each pipeline and texture once for all of its dispatches. The
  // index must stay the position in rectangles, as dispatches refer to it; a target skipped below
  // leaves its tiles in the EDRAM buffer as they were.
  for (uint32_t index = 0; index < rectangles.size(); ++index) {
    auto* target = static_cast<MetalRenderTarget*>(rectangles[index].render_target);
    MTL::Texture* texture = target->texture();
    if (!texture) continue;
    const RenderTargetKey key = target->key();
    const bool is_depth = key.is_depth;
    const bool is_64bpp = key.Is64bpp();
    const uint32_t format = GetMetalEdramDumpFormat(key);
    uint32_t flags = 0;
    MTL::Texture* stencil = nullptr;
    if (is_depth) {
      // The round flag needs the pixel shader conversion off and rounding on. With the conversion
      // on, the rounding setting has no effect here.
      if (!graphics::cvars::depth_float24_convert_in_pixel_shader.get() && graphics::cvars::depth_float24_round.get()) {
        flags |= kEdramDumpFlagRoundFloatDepth;
      }
      stencil = GetStencilTextureView(target);
      // A missing stencil view does not stop the dump: the flag stays clear and the kernel is told
      // that there is no stencil to read.
      if (stencil) flags |= kEdramDumpFlagHasStencil;
    } else if (key.color_format() == xenos::ColorRenderTargetFormat::k_8_8_8_8_GAMMA &&
               gamma_render_target_as_unorm16_) {
      // Set only where gamma targets are held as 16-bit unorm. The format passed to the kernel is
      // the plain 8_8_8_8 one either way, so this flag is all that marks the difference.
      flags |= kEdramDumpFlagGamma;
    }

    const uint32_t msaa = uint32_t(key.msaa_samples);
    // Only the kind and the sample count choose the pipeline; the exact format and the flags
    // travel in the constants. Depth is tested first, so it takes the 32bpp kind whatever Is64bpp
    // says.
    const EdramDumpKind kind = is_depth ? kEdramDumpDepth32bpp : (is_64bpp ? kEdramDumpColor64bpp : kEdramDumpColor32bpp);
    MTL::ComputePipelineState* pipeline = edram_dump_pipeline(kind, key.msaa_samples);
    if (!pipeline) {
      ORVIX_LOG_DEBUG(log::core(),
                      "MetalRenderTargetCache::DumpRenderTargets: no dump pipeline for key=0x{:08X} "
                      "(is_depth={}, is_64bpp={}, msaa={})",
                      key.key, is_depth, is_64bpp, msaa);
      continue;
    }
    ORVIX_LOG_DEBUG(log::core(),
                    "MetalRenderTargetCache::DumpRenderTargets: dump RT key=0x{:08X} (is_depth={}, is_64bpp={}, "
                    "msaa={}) tex={}x{} pipeline={:p}",
                    key.key, is_depth, is_64bpp, msaa, texture->width(), texture->height(),
                    static_cast<const void*>(pipeline));

    encoder->setComputePipelineState(pipeline);
    encoder->setTexture(texture, kEdramDumpSourceTexture);
    encoder->useResource(texture, MTL::ResourceUsageRead);
    if (is_depth) {
      // Bound even when null, so that the stencil of an earlier depth target does not stay in the
      // slot.
      encoder->setTexture(stencil, kEdramDumpStencilTexture);
      if (stencil) encoder->useResource(stencil, MTL::ResourceUsageRead);
    }
    for (const ResolveCopyDispatch& dispatch : dispatches) {
      if (dispatch.rectangle_index != index) continue;
      if (forensic::capture_resolves) {
        // Uses the same resolve_index + 1 as the record that Resolve writes before the dump, so
        // owner rows can be matched to their resolve.
        forensic::WriteRecord(forensic::ownership_log, forensic::resolve_index + 1, "owner", base_tiles, pitch_tiles,
                              dispatch.offset_tiles, dispatch.width_tiles, dispatch.height_tiles, key.key, format,
                              texture->sampleCount(), uint32_t(key.base_tiles), 0);
      }
      // Dispatch offsets are relative to the dump's base, so the sum is the EDRAM tile at which
      // this area starts.
      const EdramDumpConstants constants = MakeEdramDumpConstants(
          base_tiles + dispatch.offset_tiles, key, pitch_tiles, scale_x, scale_y, format, flags);
      // setBytes copies the constants into the encoder, so a local that changes with every
      // dispatch is enough.
      encoder->setBytes(&constants, sizeof(constants), kEdramDumpConstantsBuffer);
      // An unscaled tile takes two groups across at 32bpp and one at 64bpp, where it holds half as
      // many samples per row, and one group down. An area of 13x75 tiles is 26x75 groups at 32bpp
      // and 13x75 at 64bpp; at 2x2 scale the 32bpp count becomes 52x150.
      encoder->dispatchThreadgroups(
          MTL::Size{NS::UInteger(dispatch.width_tiles) * scale_x * (is_64bpp ? 1 : 2),
                    NS::UInteger(dispatch.height_tiles) * scale_y, 1},
          MTL::Size{kEdramDumpGroupWidth, kEdramDumpGroupHeight, 1});
      // The encoder runs its dispatches serially by default, so later ones already see earlier
      // writes; this barrier comes on top of that.
      if (barrier_after_dispatch) encoder->memoryBarrier(MTL::BarrierScopeBuffers);
    }
  }
  // Has to happen on the caller's buffer too: Resolve opens its own encoder next, and a buffer
  // with an open encoder cannot be committed.
  encoder->endEncoding();
  // Work queued after a dump that has not completed still runs after it.
  if (own_command_buffer) {
    ui::metal::CommitAndAwaitCompletion(command_buffer, "MetalRenderTargetCache::DumpRenderTargets");
  }
}

MTL::Library* MetalRenderTargetCache::GetOrCreateEdramLoadLibrary(bool msaa) {
  // A reference to the cache slot, so the assignment below fills the cache. A failed compile
  // leaves it null, and the next call tries again.
  MTL::Library*& library = edram_load_libraries_[msaa ? 1 : 0];
  if (library) return library;
  if (!device_) return nullptr;
  ui::metal::AutoreleaseScope autorelease;
  const std::string source = GetEdramLoadSource(msaa);
  NS::Error* error = nullptr;
  library = device_->newLibrary(NS::String::string(source.c_str(), NS::UTF8StringEncoding), nullptr, &error);
  if (!library) ORVIX_LOG_ERROR(log::core(), "Metal: failed to compile edram load shader: {}", ErrorText(error, "unknown error"));
  return library;
}

// Returns the cached pipeline for a format and sample count, or builds it. The cache keeps the
// reference that creation returned and callers get a plain pointer, so they must not release it.
// Null means that the library, an entry point or the pipeline failed.
MTL::RenderPipelineState* MetalRenderTargetCache::GetOrCreateEdramLoadPipeline(MTL::PixelFormat pixel_format,
                                                                               uint32_t sample_count) {
  // The sample count sits above the low 32 bits that hold the format. BGRA8Unorm, which is 80,
  // with 4 samples gives 0x0000000400000050.
  const uint64_t key = uint64_t(pixel_format) | uint64_t(sample_count) << 32;
  if (auto it = edram_load_pipelines_.find(key); it != edram_load_pipelines_.end()) return it->second;
  // There is one library for single-sampled targets and one for all multisampled ones; 2x and 4x
  // differ only in the pipeline.
  MTL::Library* library = GetOrCreateEdramLoadLibrary(sample_count > 1);
  if (!library) return nullptr;
  ui::metal::AutoreleaseScope autorelease;
  MTL::Function* vertex =
      library->newFunction(NS::String::string(kEdramLoadVertexFunction, NS::UTF8StringEncoding));
  MTL::Function* fragment =
      library->newFunction(NS::String::string(kEdramLoadFragmentFunction, NS::UTF8StringEncoding));
  MTL::RenderPipelineState* pipeline = nullptr;
  // Either function may be missing on its own. This path falls through to the releases below, so
  // the one that was found is not leaked.
  if (!vertex || !fragment) {
    ORVIX_LOG_ERROR(log::core(), "Metal: edram load missing shader entrypoints");
  } else {
    MTL::RenderPipelineDescriptor* descriptor = MTL::RenderPipelineDescriptor::alloc()->init();
    descriptor->setVertexFunction(vertex);
    descriptor->setFragmentFunction(fragment);
    descriptor->colorAttachments()->object(0)->setPixelFormat(pixel_format);
    // The pipeline draws to colour attachment 0 alone. The render pass that uses it must have no
    // depth attachment, and its format and sample count must match those given here.
    descriptor->setDepthAttachmentPixelFormat(MTL::PixelFormatInvalid);
    descriptor->setSampleCount(sample_count);
    NS::Error* error = nullptr;
    pipeline = device_->newRenderPipelineState(descriptor, &error);
    descriptor->release();
    if (!pipeline) ORVIX_LOG_ERROR(log::core(), "Metal: failed to create edram load pipeline: {}", ErrorText(error, "unknown error"));
  }
  if (vertex) vertex->release();
  if (fragment) fragment->release();
  // Only a success is stored, so a failed build is attempted, and logged, again on the next
  // request.
  if (pipeline) edram_load_pipelines_.emplace(key, pipeline);
  return pipeline;
}

}  // namespace orvix::graphics::metal
