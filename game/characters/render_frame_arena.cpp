/*
 * Keeps one value per thread in the thread-local slot that the render frame arena names.
 */
#include "game/characters/render_frame_arena.h"

#include "game/core/guest_ref.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::guest_ptr<RenderFrameArena>> g_render_frame_arena{"characters.render_frame_arena"};
bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_world_copy_reference{"characters.world_copy_reference"};

void RenderFrameArenaSetThreadValue(uint32_t value) {
  const uint32_t arena = *g_render_frame_arena;
  // Without an arena there is no slot, so the value is dropped.
  if (arena == 0) return;
  orvix::console::KeTlsSetValue(core::GuestRef<RenderFrameArena>(arena).thread_slot, value);
}

uint32_t RenderFrameArenaThreadValue() {
  const uint32_t arena = *g_render_frame_arena;
  // A result of 0 can therefore mean either no arena or a stored 0.
  if (arena == 0) return 0;
  return orvix::console::KeTlsGetValue(core::GuestRef<RenderFrameArena>(arena).thread_slot);
}

}  // namespace tarn::characters
