// Resolves of the Metal render-target cache: the host render targets that hold the copied tiles
// are dumped into the EDRAM buffer, a resolve kernel writes the guest-format texels into the
// shared-memory buffer (or, at a scaled draw resolution, the texture cache's scaled resolve
// buffer), the shared memory and the texture cache learn of the written range, and the copy's
// clear follows. The kernel writes only inside the destination extent that the copy announces, so
// that every byte it changes is in the range the caches are told of.
#include <algorithm>
#include <limits>

#include "orvix/graphics/metal/forensic.h"
#include "orvix/graphics/metal/metal_edram_kernels.h"
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/graphics/metal/metal_texture_cache.h"
#include "orvix/graphics/metal/resolve_diagnostics.h"
#include "orvix/graphics/metal/scanout_probe.h"
#include "orvix/graphics/physical_access.h"
#include "orvix/graphics/shared_memory.h"
#include "orvix/log.h"
#include "orvix/ui/metal/autorelease_scope.h"
#include "orvix/ui/metal/metal_gpu_completion_timeline.h"

namespace orvix::graphics::metal {

namespace {

using draw_util::ResolveCopyShaderIndex;

constexpr uint32_t kResolveGroupWidth = 8;
constexpr uint32_t kResolveGroupHeight = 8;
// Destination pitches are kept in units of this many pixels.
constexpr uint32_t kDestPitchUnitPixels = 32;
constexpr uint32_t kMaxScaledPipelineMissingWarnings = 8;

// Process-wide, on the command processor's thread.
uint32_t scaled_pipeline_missing_warnings = 0;

// The cache keeps its pipelines in ResolvePipeline order, not in copy shader order.
uint32_t PipelineIndexOf(ResolveCopyShaderIndex shader) {
  switch (shader) {
    case ResolveCopyShaderIndex::kFast32bpp1x2xMSAA: return MetalRenderTargetCache::kResolveFast32bpp1x2xMsaa;
    case ResolveCopyShaderIndex::kFast32bpp4xMSAA: return MetalRenderTargetCache::kResolveFast32bpp4xMsaa;
    case ResolveCopyShaderIndex::kFast64bpp1x2xMSAA: return MetalRenderTargetCache::kResolveFast64bpp1x2xMsaa;
    case ResolveCopyShaderIndex::kFast64bpp4xMSAA: return MetalRenderTargetCache::kResolveFast64bpp4xMsaa;
    case ResolveCopyShaderIndex::kFull8bpp: return MetalRenderTargetCache::kResolveFull8bpp;
    case ResolveCopyShaderIndex::kFull16bpp: return MetalRenderTargetCache::kResolveFull16bpp;
    case ResolveCopyShaderIndex::kFull32bpp: return MetalRenderTargetCache::kResolveFull32bpp;
    case ResolveCopyShaderIndex::kFull64bpp: return MetalRenderTargetCache::kResolveFull64bpp;
    case ResolveCopyShaderIndex::kFull128bpp: return MetalRenderTargetCache::kResolveFull128bpp;
    default: return MetalRenderTargetCache::kResolvePipelineCount;
  }
}

// Clear bits of the forensic resolve record.
constexpr uint32_t kForensicDepthClear = 1u << 0;
constexpr uint32_t kForensicColorClear = 1u << 1;

bool ClearsDepth(const draw_util::ResolveInfo& info) { return info.rb_copy_control.depth_clear_enable; }
// A colour clear goes with a colour copy source only.
bool ClearsColor(const draw_util::ResolveInfo& info) {
  return info.rb_copy_control.color_clear_enable && !info.IsCopyingDepth();
}

void WriteForensicResolveRecord(const draw_util::ResolveInfo& info, draw_util::ResolveEdramInfo edram_info,
                                uint32_t base_tiles, uint32_t row_length_tiles, uint32_t rows) {
  const uint32_t clears = (ClearsDepth(info) ? kForensicDepthClear : 0) | (ClearsColor(info) ? kForensicColorClear : 0);
  forensic::WriteRecord(forensic::ownership_log, forensic::resolve_index + 1, "resolve", base_tiles,
                        uint32_t(edram_info.pitch_tiles), 0, row_length_tiles, rows, edram_info.value,
                        uint32_t(edram_info.format), 1u << uint32_t(edram_info.msaa_samples), info.copy_dest_base,
                        clears);
}

// Where the kernel writes, and which of its bytes it may write.
struct ResolveDestination {
  MTL::Buffer* buffer = nullptr;
  size_t offset = 0;
  ResolveDestWindow window{};
};

// Scaled data holds scale x times scale y bytes per guest byte, from the scaled copy of
// copy_dest_base on, where the buffer is bound.
ResolveDestWindow ScaledWindow(const draw_util::ResolveInfo& info, uint32_t scale_x, uint32_t scale_y) {
  const uint64_t area = uint64_t(scale_x) * scale_y;
  const uint64_t base = info.copy_dest_base;
  const uint64_t start = info.copy_dest_extent_start;
  const uint64_t end = start + info.copy_dest_extent_length;
  const uint64_t window_start = start > base ? (start - base) * area : 0;
  const uint64_t window_end = end > base ? (end - base) * area : 0;
  constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
  const uint32_t first = uint32_t(std::min(window_start, kMax));
  return {first, uint32_t(std::min(window_end, kMax) - first)};
}

}  // namespace

bool MetalRenderTargetCache::Resolve(memory::Memory& memory, uint32_t& written_address, uint32_t& written_length,
                                     MTL::CommandBuffer* command_buffer) {
  written_address = 0;
  written_length = 0;

  const uint32_t scale_x = draw_resolution_scale_x();
  const uint32_t scale_y = draw_resolution_scale_y();
  const bool truncated = !graphics::cvars::snorm16_render_target_full_range.get();
  draw_util::ResolveInfo info;
  if (!draw_util::GetResolveInfo(register_file(), memory, scale_x, scale_y, truncated, truncated, info)) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: GetResolveInfo failed");
    return false;
  }
  if (info.coordinate_info.width_div_8 == 0 || info.height_div_8 == 0) return true;
  auto clear = [&] {
    if (!ClearsDepth(info) && !ClearsColor(info)) return true;
    // Slot 0 depth, slot 1 colour.
    Transfer::Rectangle clear_rectangle;
    RenderTarget* targets[2] = {};
    std::vector<Transfer> transfers[2];
    if (PrepareHostRenderTargetsResolveClear(info, clear_rectangle, targets[0], transfers[0], targets[1],
                                             transfers[1])) {
      const uint64_t clear_values[2] = {info.rb_depth_clear,
                                        info.rb_color_clear | uint64_t(info.rb_color_clear_lo) << 32};
      PerformTransfersAndResolveClears(2, targets, transfers, clear_values, &clear_rectangle, command_buffer);
    }
    return true;
  };
  // A copy that only clears reads no EDRAM: nothing is dumped for it, even where nothing was drawn.
  if (info.rb_copy_control.copy_command == xenos::CopyCommand::kNull) return clear();
  if (info.copy_dest_extent_length == 0) return true;

  const uint32_t resolve_width = uint32_t(info.coordinate_info.width_div_8) * draw_util::kResolveAlignmentPixels;
  const draw_util::ResolveEdramInfo edram_info = info.IsCopyingDepth() ? info.depth_edram_info : info.color_edram_info;
  uint32_t base_tiles, row_length_tiles, rows;
  draw_util::GetResolveEdramTileSpan(edram_info, info.coordinate_info, info.height_div_8, base_tiles,
                                     row_length_tiles, rows);
  if (forensic::capture_resolves) WriteForensicResolveRecord(info, edram_info, base_tiles, row_length_tiles, rows);

  scanout_probe::final_resolve = info.copy_dest_base == scanout_probe::layout.base && scanout_probe::layout.valid;
  DumpRenderTargets(base_tiles, row_length_tiles, rows, edram_info.pitch_tiles, command_buffer);
  scanout_probe::final_resolve = false;

  auto no_shader = [] {
    ORVIX_LOG_ERROR(log::core(),
                    "MetalRenderTargetCache::Resolve: no valid GPU resolve shader / pipeline for this configuration");
    return false;
  };
  if (!edram_buffer_) return no_shader();

  const bool scaled = scale_x >= 2 || scale_y >= 2;
  draw_util::ResolveCopyShaderConstants constants;
  uint32_t group_count_x = 0, group_count_y = 0;
  const ResolveCopyShaderIndex shader =
      info.GetCopyShader(scale_x, scale_y, constants, group_count_x, group_count_y);
  const uint32_t pipeline_index = PipelineIndexOf(shader);
  MTL::ComputePipelineState* pipeline =
      scaled ? resolve_scaled_pipeline(pipeline_index) : resolve_pipeline(pipeline_index);
  if (scaled && !pipeline && scaled_pipeline_missing_warnings < kMaxScaledPipelineMissingWarnings) {
    ++scaled_pipeline_missing_warnings;
    ORVIX_LOG_WARN(log::core(), "MetalResolve: scaled resolve pipeline missing for shader {}", uint32_t(shader));
  }
  if (!pipeline || group_count_x == 0 || group_count_y == 0) return no_shader();

  const uint32_t dest_pitch = uint32_t(constants.dest_coordinate_info.pitch_aligned_div_32) * kDestPitchUnitPixels;
  if (dest_pitch < resolve_width) {
    const uint32_t new_pitch = (resolve_width + kDestPitchUnitPixels - 1) / kDestPitchUnitPixels * kDestPitchUnitPixels;
    ORVIX_LOG_WARN(log::core(), "MetalResolve: overriding dest pitch {} -> {} (resolve_width={})", dest_pitch,
                   new_pitch, resolve_width);
    constants.dest_coordinate_info.pitch_aligned_div_32 = new_pitch / kDestPitchUnitPixels;
  }

  SharedMemory* shared_memory = command_processor_.GetSharedMemory();
  MetalTextureCache* texture_cache = command_processor_.GetTextureCache();
  ResolveDestination destination;
  if (!scaled) {
    destination.buffer = command_processor_.GetSharedMemoryBuffer();
    if (!shared_memory || !destination.buffer) {
      ORVIX_LOG_ERROR(log::core(), "MetalResolve: missing shared memory buffer");
      return false;
    }
    // The buffer mirrors guest memory: the kernel's stores land in these pages.
    if (!PhysicalAccess(memory).IsWritable(info.copy_dest_extent_start, info.copy_dest_extent_length,
                                           "Resolve destination")) {
      return false;
    }
    if (!shared_memory->RequestRange(info.copy_dest_extent_start, info.copy_dest_extent_length)) {
      ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: RequestRange failed for 0x{:08X} len {}",
                      info.copy_dest_extent_start, info.copy_dest_extent_length);
      return false;
    }
    // Bound from the extent's page on, so that the binding spans the copy's bytes and not all of
    // guest memory (a device binds a bounded range of a buffer): addresses wrap like the guest's.
    const uint32_t bound = info.copy_dest_extent_start & ~uint32_t(0xFFF);
    destination.offset = bound;
    destination.window = {info.copy_dest_extent_start - bound, info.copy_dest_extent_length};
    constants.dest_base -= bound;
  } else {
    if (!texture_cache) {
      ORVIX_LOG_ERROR(log::core(), "MetalResolve: missing MetalTextureCache for scaled resolve");
      return false;
    }
    // The buffer is bound at the scaled copy of copy_dest_base, which lies below the extent when
    // the copy starts inside its first block group: the committed range starts there too.
    const uint32_t extent_end = info.copy_dest_extent_start + info.copy_dest_extent_length;
    const uint32_t bound_length = extent_end - info.copy_dest_base;
    size_t current_length = 0;
    if (!texture_cache->EnsureScaledResolveMemoryCommitted(info.copy_dest_base, bound_length, 0) ||
        !texture_cache->MakeScaledResolveRangeCurrent(info.copy_dest_base, bound_length, 0) ||
        !texture_cache->GetCurrentScaledResolveBuffer(destination.buffer, destination.offset, current_length)) {
      ORVIX_LOG_ERROR(log::core(), "MetalResolve: failed to select scaled resolve buffer");
      return false;
    }
    destination.window = ScaledWindow(info, scale_x, scale_y);
  }

  MTL::CommandQueue* queue = command_processor_.GetMetalCommandQueue();
  if (!queue) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: no command queue for GPU path");
    return no_shader();
  }
  {
    ui::metal::AutoreleaseScope autorelease;
    MTL::CommandBuffer* resolve_command_buffer = command_buffer ? command_buffer : queue->commandBuffer();
    if (!resolve_command_buffer) {
      ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: failed to get command buffer for GPU path");
      return no_shader();
    }
    MTL::ComputeCommandEncoder* encoder = resolve_command_buffer->computeCommandEncoder();
    if (!encoder) {
      ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: failed to get compute encoder for GPU path");
      return no_shader();
    }
    encoder->setComputePipelineState(pipeline);
    encoder->setBytes(&constants, scaled ? kResolveScaledConstantsBytes : kResolveConstantsBytes,
                      kResolveConstantsBuffer);
    encoder->setBuffer(destination.buffer, destination.offset, kResolveDestBuffer);
    encoder->setBuffer(edram_buffer_, 0, kResolveEdramBuffer);
    encoder->setBytes(&destination.window, sizeof(destination.window), kResolveDestWindowBuffer);
    encoder->useResource(destination.buffer, MTL::ResourceUsageWrite);
    encoder->useResource(edram_buffer_, MTL::ResourceUsageRead);
    encoder->dispatchThreadgroups(MTL::Size{group_count_x, group_count_y, 1},
                                  MTL::Size{kResolveGroupWidth, kResolveGroupHeight, 1});
    encoder->endEncoding();

    if (!scaled) {
      scanout_probe::AfterResolve(resolve_command_buffer, destination.buffer, info.copy_dest_extent_start,
                                  info.copy_dest_extent_length);
      forensic::SnapshotResolve(resolve_command_buffer, destination.buffer, info);
    }
    if (!command_buffer) {
      // Nothing is known to be written by a command buffer that has not completed, or that failed.
      if (!ui::metal::CommitAndAwaitCompletion(resolve_command_buffer, "MetalRenderTargetCache::Resolve")) {
        return false;
      }
      if (resolve_command_buffer->status() != MTL::CommandBufferStatusCompleted) {
        ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::Resolve: resolve command buffer failed (status {})",
                        uint32_t(resolve_command_buffer->status()));
        return false;
      }
    }
  }

  written_address = info.copy_dest_extent_start;
  written_length = info.copy_dest_extent_length;
  if (!scaled && shared_memory) shared_memory->RangeWrittenByGpu(written_address, written_length);
  if (texture_cache) texture_cache->MarkRangeAsResolved(written_address, written_length);

  return clear();
}

}  // namespace orvix::graphics::metal
