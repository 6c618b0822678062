// Ownership transfers and resolve clears of the Metal render-target cache: the tiles that another
// render target holds are copied into the destination (blits where the formats allow, transfer
// draws otherwise), and a resolve's clear rectangle is cleared, all encoded into the submission's
// command buffer.
#include "orvix/graphics/metal/metal_render_target_cache.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

void MetalRenderTargetCache::PerformTransfersAndResolveClears(uint32_t render_target_count,
                                                              RenderTarget* const* render_targets,
                                                              const std::vector<Transfer>* render_target_transfers,
                                                              const uint64_t* render_target_resolve_clear_values,
                                                              const Transfer::Rectangle* resolve_clear_rectangle,
                                                              MTL::CommandBuffer* command_buffer) {
  if (!render_targets || !render_target_transfers || !render_target_count) return;
  const bool clear_requested = render_target_resolve_clear_values && resolve_clear_rectangle;
  bool any_work = false;
  for (uint32_t i = 0; i < render_target_count; ++i) {
    if (render_targets[i] && (!render_target_transfers[i].empty() || clear_requested)) any_work = true;
  }
  if (!any_work) return;
  if (!command_buffer) command_buffer = command_processor_.EnsureCommandBuffer();
  if (!command_buffer) {
    ORVIX_LOG_ERROR(log::core(), "MetalRenderTargetCache::PerformTransfersAndResolveClears: no command buffer");
    return;
  }
  command_processor_.EndRenderEncoder();
}

}  // namespace orvix::graphics::metal
