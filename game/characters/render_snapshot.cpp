#include "game/characters/render_snapshot.h"

#include "bridge/guest_function.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/world_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/objects/frame_arena_block.h"
#include "game/render/render_frame_arena.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

void RenderSnapshotBuild(uint32_t world) {
  core::LeastFormCallRecord("RenderSnapshotBuild", world);
  const uint32_t arena = *render::g_render_frame_arena;
  if (world == 0 || arena == 0) return;
  render::FrameArena& a = core::GuestRef<render::FrameArena>(arena);
  const auto block = objects::ArenaBlockAt(a, a.cursor, sizeof(app::WorldRecord), "RenderSnapshotBuild");
  if (!block) return;  // the previous reference stays; CurrentWorld finds it stale
  a.cursor = block->end;
  orvix::console::GuestMemcpy(objects::ArenaBlockAddress(a, block->start), world, sizeof(app::WorldRecord));
  // The render-side jobs of other threads read it after this job's mutex.
  orvix::store_shared_be(*render::g_world_copy_reference, block->start);
}
TARN_GUEST_FUNCTION(RenderSnapshotBuild);

namespace {
// The character side sits above the job code: it binds the snapshot where the render job calls it.
[[maybe_unused]] const bool kSnapshotBound = [] {
  app::g_frame_job_hooks.world_render_snapshot = RenderSnapshotBuild;
  return true;
}();
}  // namespace

}  // namespace tarn::characters
