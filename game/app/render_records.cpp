/*
 * Checks arena handles against the current generation and turns an object's handle into the
 * address of its render record.
 */
#include "game/app/render_records.h"

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/render/render_frame_arena.h"

namespace tarn::app {

bool RenderRecordHandleCurrent(uint32_t handle) {
  const uint32_t arena = *render::g_render_frame_arena;
  // The arena test comes first because the generation below is read through that address.
  if (arena == 0 || handle == render::kNoArenaHandle) return false;
  return (handle & render::kArenaGenerationMask) == core::GuestRef<render::RenderFrameArena>(arena).generation;
}

uint32_t ObjectRenderRecordGet(uint32_t object) {
  const uint32_t handle = core::GuestRef<objects::GameObject>(object).arena_handle;
  // An object without a record ends here, before the arena is asked.
  if (handle == render::kNoArenaHandle) return 0;
  const uint32_t packet = render::RenderFrameArenaResolve(handle);
  return packet != 0 ? packet + kPacketRenderRecordOffset : 0;
}

}  // namespace tarn::app
