/*
 * Turns arena handles into addresses and keeps a per-thread value in the arena's thread-local
 * slot. All three functions read the arena's global first and do nothing, or return 0, before
 * start-up has set it.
 */
#include "game/render/render_frame_arena.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "orvix/console/debug_break.h"
#include "orvix/log.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::guest_ptr<RenderFrameArena>> g_render_frame_arena{"render.render_frame_arena"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_copy_reference{"render.world_copy_reference"};

uint32_t RenderFrameArenaResolve(uint32_t handle) {
  const uint32_t arena_address = *g_render_frame_arena;
  if (arena_address == 0) return 0;
  const RenderFrameArena& arena = core::GuestRef<RenderFrameArena>(arena_address);
  // With generation 0x00300000, handle 0x00300040 matches and gives page + 0x40. Handle 0x00200040
  // belongs to another generation and gives 0, since its bytes may hold other data by now. Bit 31
  // is in neither mask and is ignored.
  if ((handle & kArenaGenerationMask) != arena.generation) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "arena handle {:#010x} is stale (generation {:#010x})", handle,
                            uint32_t(arena.generation));
    orvix::console::GuestDebugBreak();
    return 0;
  }
  return arena.page + (handle & kArenaOffsetMask);
}

void RenderFrameArenaSetThreadValue(uint32_t value) {
  const uint32_t arena = *g_render_frame_arena;
  if (arena == 0) return;
  orvix::console::KeTlsSetValue(core::GuestRef<RenderFrameArena>(arena).thread_slot, value);
}

uint32_t RenderFrameArenaThreadValue() {
  const uint32_t arena = *g_render_frame_arena;
  if (arena == 0) return 0;
  return orvix::console::KeTlsGetValue(core::GuestRef<RenderFrameArena>(arena).thread_slot);
}

}  // namespace tarn::render
