/*
 * Builds a counted table in the frame arena from that arena's object list: word 0 is the count,
 * word i + 1 the handle for entry i.
 */
#include "game/types/render_record_index.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/objects/frame_arena.h"
#include "game/objects/game_object.h"
#include "game/render/render_frame_arena.h"

namespace tarn::types {

using core::GuestRef;
using orvix::be;

uint32_t RenderRecordIndexBuild(uint32_t arena) {
  if (arena == 0) return 0;
  const render::FrameArenaList& made = GuestRef<render::FrameArena>(arena).object_list;
  // A list without storage counts as empty and still gets a one-word table holding 0.
  const uint32_t count = made.data != 0 ? std::min<uint32_t>(made.count, made.capacity) : 0;
  const uint32_t index = objects::ArenaAlloc(arena, 4 * (count + 1));
  if (index == 0) return 0;
  GuestRef<be<uint32_t>>(index) = count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(made.data + 4 * i);
    // A null entry keeps its place, so table positions match list positions.
    GuestRef<be<uint32_t>>(index + 4 * (i + 1)) =
        object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).arena_handle) : render::kNoArenaHandle;
  }
  return index;
}

}  // namespace tarn::types
