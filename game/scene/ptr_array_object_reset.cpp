/*
 * Empties a mesh group and moves its merged set's reference to the owner list's deferred queue,
 * stamped with the list's current step; for the collector, it relocates and marks the fields of
 * the same record. A reset zeroes the fields it has dealt with, and a repeated reset relies on
 * those zeros.
 */
#include "game/scene/ptr_array_object_reset.h"

#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/core_log.h"
#include "game/core/vectors.h"
#include "game/render/mesh_set.h"
#include "game/render/object_mesh_set.h"
#include "game/render/ptr_array_gc.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_gc.h"
#include "game/scene/meshgroups/mesh_group_list.h"

namespace tarn::scene {

using core::GuestRef;

void PtrArrayObjectReset(uint32_t group) {
  // Comes before the free below, while the group still has its member array to find the members
  // by.
  MeshGroupForgetMembers(group);
  core::ShortArray& members = GuestRef<MeshGroup>(group).members;
  if (members.data != 0) core::HeapFreeLocked(members.data);
  // Data becomes 0, so a second reset skips the free above.
  members = core::ShortArray{};

  const uint32_t set = GuestRef<MeshGroup>(group).mesh_set;
  if (set == 0) return;
  const uint32_t owner = GuestRef<MeshGroup>(group).owner;
  // Cleared before the reference is handed on, so a later reset returns at the zero check and the
  // reference is given up once.
  GuestRef<MeshGroup>(group).mesh_set = 0;
  const uint32_t entry =
      owner != 0 ? core::Vector8Emplace(owner + uint32_t(offsetof(MeshGroupList, deferred))) : 0;
  if (entry == 0) {
    // Nothing left to hold the reference for a later frame: give it back now rather than lose it.
    ORVIX_LOG_WARN(core::CoreLog(), "mesh group {:#010x}: its mesh set {:#010x} cannot wait, released at once",
                   group, set);
    render::MeshSetRelease(set);
    return;
  }
  DeferredSetRelease& d = GuestRef<DeferredSetRelease>(entry);
  d.stamp = GuestRef<MeshGroupList>(owner).step;
  d.mesh_set = set;
}

void GcMarkPtrArrayObject(uint32_t group) {
  // Values below the limit count as plain numbers, not addresses; a group already visited stops
  // here, so its fields are not relocated twice.
  if (group < core::kGcPlainNumberLimit || !core::GcVisitObject(group)) return;
  render::GcRelocatePtrArray(group + uint32_t(offsetof(MeshGroup, members)));
  MeshGroup& g = GuestRef<MeshGroup>(group);
  core::GcRelocateField(g.ref_a);
  render::GcMarkMeshSetSlot(group + uint32_t(offsetof(MeshGroup, mesh_set)));
  render::GcMarkMeshSetSlot(group + uint32_t(offsetof(MeshGroup, mesh_set_b)));
  core::GcRelocateField(GuestRef<MeshGroup>(group).ref_b);
  GcRelocateMarkGroupListSlot(group + uint32_t(offsetof(MeshGroup, owner)));
  core::GcRelocateField(GuestRef<MeshGroup>(group).ref_c);
}

}  // namespace tarn::scene
