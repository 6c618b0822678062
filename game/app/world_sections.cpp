/*
 * Gathers the contents of a world's sections into the world's own lists, then groups its placed
 * objects into merged meshes. An attach appends a section's placed and area objects, with a
 * reference for each accepted entry; the reattach repeats this over the whole table and leaves the
 * surviving sections' counts as they were. The mesh rebuild reads the placed list that those
 * copies extend, so attaches have to come first.
 */
#include "game/app/world_sections.h"

#include <algorithm>
#include <cstddef>

#include "bridge/guest_stack_frame.h"
#include "game/app/grow_vector.h"
#include "game/app/world_list_entries.h"
#include "game/app/world_record.h"
#include "game/characters/world_object_lists.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/resource_registry.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_builder.h"
#include "game/scene/meshgroups/mesh_group_list.h"
#include "game/scene/meshgroups/mesh_group_merge.h"

namespace tarn::app {

using core::GuestRef;
using orvix::be;

namespace {

constexpr uint32_t kPlacedList = offsetof(WorldRecord, placed_list);
constexpr uint32_t kAreaList = offsetof(WorldRecord, area_list);
constexpr uint32_t kWorldBounds = offsetof(WorldRecord, saved_view);

// The section's placed objects into the world's placed list. The entries are read one by one at
// the section list's current storage: appending may grow it when a world is its own section.
void CopyPlacedObjects(uint32_t world, uint32_t section) {
  const uint32_t list = section + kPlacedList;
  // Taken once before the loop, so a world copied into itself does not chase its own appends: with
  // 3 live entries the loop still ends after 3.
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const WorldListPair& entry = GuestRef<WorldListPair>(GuestRef<WorldListRecord>(list).data + i * kPairEntry);
    const uint32_t object = entry.object;
    // Tested before the null case: a null entry already tagged has bit 0 set, reads as 1 and is
    // passed over instead of being tagged twice.
    if (object & kWorldListTag) continue;
    if (object == 0) {
      characters::TaggedListRemove(list, i, kPairEntry);
      continue;
    }
    if (GrowVectorPushPair(world + kPlacedList, object, entry.type_word)) core::RefCounted16Add(object);
  }
}

void CopyAreaObjects(uint32_t world, uint32_t section) {
  const uint32_t list = section + kAreaList;
  const uint32_t count = WorldListReadableCount(list);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t object = GuestRef<be<uint32_t>>(GuestRef<WorldListRecord>(list).data + i * kWordEntry);
    if (object == 0 || (object & kWorldListTag)) continue;
    if (GrowVectorPush(world + kAreaList, object)) core::RefCounted16Add(object);
  }
}

}  // namespace

void WorldSectionAttach(uint32_t world, uint32_t section, uint32_t) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t n = w.section_count;
  // Checked before any change, so a refused section gains neither a reference nor copied objects.
  if (n >= kWorldSectionCount) {
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x} holds {} sections: section {:#010x} is not attached", world, n,
                   section);
    return;
  }
  w.sections[n] = section;
  w.section_count = n + 1;
  core::RefCounted16Add(section);
  CopyPlacedObjects(world, section);
  CopyAreaObjects(world, section);
}

void WorldSectionsReattach(uint32_t world, const std::function<void(uint32_t section)>& destroy) {
  WorldRecord& w = GuestRef<WorldRecord>(world);
  uint32_t n = w.section_count;
  if (n > kWorldSectionCount) {
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x} counts {} sections: only {} fit its table", world, n,
                   kWorldSectionCount);
    n = kWorldSectionCount;
  }
  // The attaches refill the table in order, so the sections are read from a copy.
  uint32_t held[kWorldSectionCount];
  for (uint32_t i = 0; i < n; ++i) held[i] = w.sections[i];
  // The attach writes at section_count, so without this reset a full table of 64 would refuse
  // every section. From 0 all of them fit, and each decrement below matches a reference just
  // taken.
  w.section_count = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t section = held[i];
    if (section == 0) continue;
    WorldSectionAttach(world, section, 0);
    // The reference count is the record's first field, so the section's address is also the
    // count's. A section that enters with 1 goes to 2 and back to 1; one that enters with 0 ends
    // at 0 and is destroyed.
    be<uint16_t>& count = GuestRef<be<uint16_t>>(section);
    count = uint16_t(count - 1);
    if (count != 0) continue;
    // The table must not keep a destroyed section: the attach put it last, and a second entry of
    // it further on would attach freed memory.
    w.section_count = w.section_count - 1;
    w.sections[w.section_count] = 0;
    // With held {A, B, A}, A ending at 0 and B surviving, the third entry is nulled and the table
    // finishes as {B}.
    for (uint32_t j = i + 1; j < n; ++j) {
      if (held[j] == section) held[j] = 0;
    }
    destroy(section);
  }
}

void WorldSectionAreasCopy(uint32_t world) {
  const WorldRecord& w = GuestRef<WorldRecord>(world);
  const uint32_t n = std::min<uint32_t>(w.section_count, kWorldSectionCount);
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint32_t section = GuestRef<WorldRecord>(world).sections[i]; section != 0) CopyAreaObjects(world, section);
  }
}

void WorldBatchMeshRebuild(uint32_t world, uint32_t) {
  if (const uint32_t existing = GuestRef<WorldRecord>(world).batch_mesh; existing != 0) {
    scene::MeshGroupListClear(existing);
  }

  const uint32_t builder = core::NewLockedZeroed(sizeof(scene::MeshGroupBuilder));
  // Requested only once the builder exists, so a zero grid covers both failures and at most the
  // builder is left to free.
  const uint32_t grid = builder != 0 ? core::NewLockedZeroed(sizeof(scene::MeshGroupGrid)) : 0;
  if (grid == 0) {
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x}: no room for a mesh group builder, its objects stay apart", world);
    if (builder != 0) core::HeapFreeLocked(builder);
    return;
  }
  scene::MeshGroupGridInit(grid, world + kWorldBounds);
  GuestRef<scene::MeshGroupBuilder>(builder).grid = grid;

  WorldListForEachPair(world + kPlacedList,
                       [&](uint32_t object, uint32_t) { scene::MeshGroupConsiderObject(builder, object); });

  if (GuestRef<WorldRecord>(world).batch_mesh == 0) {
    GuestRef<WorldRecord>(world).batch_mesh = core::NewLockedZeroed(sizeof(scene::MeshGroupList));
  }
  if (const uint32_t list = GuestRef<WorldRecord>(world).batch_mesh; list != 0) {
    scene::MeshGroupsBuild(builder, list);
    // The two counts are written through guest addresses, so they need guest stack storage and are
    // read before the frame ends.
    bridge::GuestStackFrame frame;
    const bridge::GuestLocal<be<uint32_t>> built = frame.Local<be<uint32_t>>();
    const bridge::GuestLocal<be<uint32_t>> members = frame.Local<be<uint32_t>>();
    const uint32_t bytes = scene::MeshGroupListBuild(list, built.address(), members.address());
    ORVIX_LOG_INFO(WorldLog(), "world {:#010x}: {} mesh groups of {} objects merged, {} bytes", world,
                   uint32_t(*built), uint32_t(*members), bytes);
  } else {
    ORVIX_LOG_WARN(WorldLog(), "world {:#010x}: no room for its mesh group list", world);
  }
  // Releases what the builder holds, the grid included, so it must run before the builder's own
  // block is freed.
  scene::MeshGroupBuilderFree(builder);
  core::HeapFreeLocked(builder);
}

}  // namespace tarn::app
