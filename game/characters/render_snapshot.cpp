#include "game/characters/render_snapshot.h"

#include <algorithm>
#include <optional>

#include "bridge/guest_function.h"
#include "game/app/frame_job_hooks.h"
#include "game/app/hud_passes.h"
#include "game/app/render_records.h"
#include "game/app/world_list_entries.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/objects/frame_arena.h"
#include "game/objects/frame_arena_block.h"
#include "game/objects/game_object.h"
#include "game/objects/object_snapshot.h"
#include "game/render/lights/arena_table.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_frame_arena.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/types/render_record_index.h"
#include "orvix/console/memory_routines.h"
#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace tarn::characters {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_group_frame_counter{"characters.group_frame_counter"};

namespace {

using app::WorldRecord;
using core::GuestRef;
using orvix::be;

inline constexpr uint32_t kArenaPageBytes = render::kArenaOffsetMask + 1;
inline constexpr uint32_t kLargestCopy = ~3u;  // rounds up to 4 without wrapping

// The lists whose objects get render records, in this order.
inline constexpr uint32_t kRenderRecordLists[] = {app::kKindListLights, app::kKindListRenderNodes,
                                                  app::kKindListEffects, app::kKindListParts};

// The bytes of count elements of size bytes; none when they could not lie in one page.
std::optional<uint32_t> ArrayBytes(uint32_t count, uint32_t size) {
  const uint64_t bytes = uint64_t(count) * size;
  if (bytes > kArenaPageBytes) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "RenderSnapshotBuild: {} records of {} bytes cannot lie in the arena page", count, size);
    return std::nullopt;
  }
  return uint32_t(bytes);
}

// Replaces the array pointer in field by a copy of count elements in the arena; an array that is
// not there stays 0. False when the copy does not fit.
bool CopyArrayInto(uint32_t arena, be<uint32_t>& field, uint32_t count, uint32_t size) {
  if (field == 0u) return true;
  const auto bytes = ArrayBytes(count, size);
  if (!bytes) return false;
  const uint32_t copy = ArenaCopy(arena, field, *bytes);
  if (copy == 0) return false;
  field = copy;
  return true;
}

// The object keeps a render record of this frame; one it lacks (or has of an older frame) is made.
// A record the arena cannot take leaves the object without one (logged by its writer).
void EnsureRenderRecord(uint32_t arena, uint32_t object) {
  objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if (app::RenderRecordHandleCurrent(o.arena_handle)) return;
  if (const uint32_t handle = objects::ObjectSnapshotWrite(arena, object); handle != 0) o.arena_handle = handle;
}

// A light's copy names the render records of this frame of the objects it reaches, in an array of
// the arena, instead of the live render objects.
void PointLightAtRenderRecords(uint32_t arena, uint32_t object) {
  const uint32_t copy = app::ObjectRenderRecordGet(object);
  if (copy == 0) return;
  render::LoadedRecord& light = GuestRef<render::LoadedRecord>(copy);
  if ((light.flags & render::LightFlags::kOwnsLists) == 0 || light.first_list.data == 0u) return;
  const uint32_t count = std::min<uint32_t>(light.first_list.count, light.first_list.capacity);
  const uint32_t records = ArenaCopy(arena, light.first_list.data, 4 * count);
  if (records == 0) return;  // the copy keeps the live render objects
  light.first_list.data = records;
  light.first_list.capacity = uint16_t(count);  // the arena array holds no more
  const uint32_t objects = light.second_list.data;
  const uint32_t reached =
      objects != 0 ? std::min<uint32_t>({count, light.second_list.count, light.second_list.capacity}) : 0;
  for (uint32_t i = 0; i < reached; ++i) {
    const uint32_t target = GuestRef<be<uint32_t>>(objects + 4 * i);
    if (target != 0) EnsureRenderRecord(arena, target);
    GuestRef<be<uint32_t>>(records + 4 * i) = target != 0 ? app::ObjectRenderRecordGet(target) : 0u;
  }
}

// The view copy that stands for the member's view on the render side; 0 for a member without a
// view or whose view has no render record to copy; none when the page has no room for it.
std::optional<uint32_t> MemberRenderRecord(uint32_t view) {
  if (view == 0) return 0u;
  const uint32_t handle = objects::ViewSnapshotCreate(0, view);
  if (handle == render::kNoArenaHandle) {
    if (GuestRef<render::ViewRecord>(view).render_record != 0u) return std::nullopt;
    return 0u;
  }
  const uint32_t snapshot = render::RenderFrameArenaResolve(handle);
  return snapshot != 0 ? snapshot + uint32_t(offsetof(objects::ViewSnapshot, view)) : 0u;
}

// The copy's view slots and the views they name, then its pass entries, whose panel words name the
// copied views where they named the live ones.
bool CopyMembersAndLinks(uint32_t arena, uint32_t world, WorldRecord& c) {
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t members =
      w.view_slots.data != 0u ? std::min<uint32_t>(w.view_slots.count, w.view_slots.capacity) : 0u;
  if (!CopyArrayInto(arena, c.view_slots.data, members, sizeof(app::ViewSlotRecord))) return false;
  const auto member = [](uint32_t data, uint32_t i) -> app::ViewSlotRecord& {
    return GuestRef<app::ViewSlotRecord>(data + i * uint32_t(sizeof(app::ViewSlotRecord)));
  };
  for (uint32_t i = 0; i < members; ++i) {
    const auto record = MemberRenderRecord(member(c.view_slots.data, i).view);
    if (!record) return false;
    member(c.view_slots.data, i).view = *record;
  }
  // The render side rebuilds its pass list in place, within the list's capacity: the copy has
  // room for all of it.
  const uint32_t links =
      c.hud_passes.data != 0u ? std::min<uint32_t>(c.hud_passes.count, c.hud_passes.capacity) : 0u;
  if (!CopyArrayInto(arena, c.hud_passes.data, c.hud_passes.capacity, sizeof(app::HudPassEntry))) return false;
  const auto remap = [&](be<uint32_t>& reference) {
    for (uint32_t i = 0; i < members; ++i) {
      if (member(w.view_slots.data, i).view == reference) {
        reference = member(c.view_slots.data, i).view;
        return;
      }
    }
  };
  for (uint32_t i = 0; i < links; ++i) {
    app::HudPassEntry& link = GuestRef<app::HudPassEntry>(c.hud_passes.data + i * uint32_t(sizeof(app::HudPassEntry)));
    remap(link.panel);
    remap(link.word_a);
  }
  return true;
}

// Copies the leading part of the world record and the arrays the render side walks; the copy's
// handle, or kNoArenaHandle when any of it does not fit in the page.
uint32_t WorldCopyBuild(uint32_t arena, uint32_t world) {
  render::FrameArena& a = GuestRef<render::FrameArena>(arena);
  const auto block = objects::ArenaBlockAt(a, a.cursor, kWorldSnapshotBytes, "RenderSnapshotBuild");
  if (!block) return render::kNoArenaHandle;
  a.cursor = block->end;
  const uint32_t copy = objects::ArenaBlockAddress(a, block->start);
  orvix::console::GuestMemcpy(copy, world, kWorldSnapshotBytes);
  WorldRecord& c = GuestRef<WorldRecord>(copy);
  app::WorldListRecord& lights = c.kind_lists[app::kKindListLights];
  if (!CopyArrayInto(arena, lights.data, lights.capacity, app::kWordEntry) ||
      !CopyArrayInto(arena, c.lighting.colour, 1, sizeof(app::WorldColourRecord)) ||
      !CopyMembersAndLinks(arena, world, c)) {
    return render::kNoArenaHandle;
  }
  return block->start;
}

}  // namespace

uint32_t ArenaCopy(uint32_t arena, uint32_t source, uint32_t size) {
  if (arena == 0) return 0;
  render::FrameArena& a = GuestRef<render::FrameArena>(arena);
  if (size > kLargestCopy) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "ArenaCopy: {} bytes cannot lie in the arena page", size);
    return 0;
  }
  const uint32_t rounded = (size + 3) & ~3u;
  const auto block = objects::ArenaBlockAt(a, a.cursor, rounded, "ArenaCopy");
  if (!block) return 0;
  a.cursor = block->end;
  const uint32_t at = objects::ArenaBlockAddress(a, block->start);
  objects::ArenaCopyIn(at, source, size, "ArenaCopy");
  if (rounded != size) orvix::console::GuestMemset(at + size, 0, rounded - size);
  return at;
}
TARN_GUEST_FUNCTION(ArenaCopy);

void GroupActiveFlagUpdate(uint32_t world) {
  const uint32_t stamp = *g_group_frame_counter + 1u;
  *g_group_frame_counter = stamp;
  if (world == 0) return;
  app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListRenderNodes), [stamp](uint32_t object) {
    const uint32_t render = GuestRef<objects::GameObject>(object).render;
    const uint32_t group = render != 0 ? uint32_t(GuestRef<render::RenderObject>(render).pointer_array) : 0u;
    if (group == 0) return;
    scene::MeshGroup& g = GuestRef<scene::MeshGroup>(group);
    if (g.value == stamp) return;
    g.value = stamp;
    const uint32_t members = g.members.data != 0u ? std::min<uint32_t>(g.members.count, g.members.capacity) : 0u;
    bool active = false;
    for (uint32_t i = 0; i < members && !active; ++i) {
      const uint32_t member = GuestRef<be<uint32_t>>(g.members.data + 4 * i);
      const uint32_t member_render = member != 0 ? uint32_t(GuestRef<objects::GameObject>(member).render) : 0u;
      active = member_render != 0 && (GuestRef<render::RenderObject>(member_render).flags & kGroupMemberActive) != 0;
    }
    g.flags = uint8_t(active ? g.flags | kGroupSomeMemberActive : g.flags & ~kGroupSomeMemberActive);
  });
}
TARN_GUEST_FUNCTION(GroupActiveFlagUpdate);

void RenderSnapshotBuild(uint32_t world) {
  const uint32_t arena = *render::g_render_frame_arena;
  if (world == 0 || arena == 0) return;
  for (const uint32_t list : kRenderRecordLists) {
    app::WorldListForEachWord(app::WorldKindListAddress(world, list),
                              [arena](uint32_t object) { EnsureRenderRecord(arena, object); });
  }
  // Outside a snapshot job the lights keep their live lists: the records live in the arena only.
  if (render::RenderFrameArenaThreadValue() != 0) {
    app::WorldListForEachWord(app::WorldKindListAddress(world, app::kKindListLights),
                              [arena](uint32_t object) { PointLightAtRenderRecords(arena, object); });
  }
  types::RenderRecordIndexBuild(arena);
  // The lights' copies are indexed: the render side's light code walks them from the published
  // table, not from the live slot table.
  render::ArenaPublishPointerTable();
  const uint32_t copy = WorldCopyBuild(arena, world);
  if (copy == render::kNoArenaHandle) {
    ORVIX_LOG_WARN(core::CoreLog(), "RenderSnapshotBuild: no room for the world's copy; the render side works on "
                   "the live world {:#010x} this frame", world);
  }
  // The render-side jobs of other threads read it after this job's mutex.
  orvix::store_shared_be(*render::g_world_copy_reference, copy);
}
TARN_GUEST_FUNCTION(RenderSnapshotBuild);

namespace {
// The character side sits above the job code: it binds its bodies where the render jobs call them.
[[maybe_unused]] const bool kSnapshotBound = [] {
  app::g_frame_job_hooks.node_pool_rebuild = objects::NodePoolRebuild;
  app::g_frame_job_hooks.world_node_pass = GroupActiveFlagUpdate;
  app::g_frame_job_hooks.world_render_snapshot = RenderSnapshotBuild;
  return true;
}();
}  // namespace

}  // namespace tarn::characters
