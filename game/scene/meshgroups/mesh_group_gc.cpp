/*
 * Carries the collector through a world's mesh group list, from the slot that points at it down to
 * the groups and the mesh sets queued for release. Nothing below the list is relocated or marked
 * unless GcVisitObject answers true for it.
 */
#include "game/scene/meshgroups/mesh_group_gc.h"

#include <algorithm>
#include <cstddef>

#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/render/mesh_set.h"
#include "game/render/ptr_array_gc.h"
#include "game/scene/meshgroups/mesh_group.h"

namespace tarn::scene {

using core::GuestRef;

void GcRelocateMarkGroupListSlot(uint32_t slot) {
  auto& field = GuestRef<orvix::be<uint32_t>>(slot);
  if (field < core::kGcPlainNumberLimit) return;
  GcMarkMeshGroupList(core::GcRelocateField(field));
}

void GcMarkMeshGroupList(uint32_t list) {
  if (list < core::kGcPlainNumberLimit || !core::GcVisitObject(list)) return;
  render::GcRelocateMarkPtrArray(list + uint32_t(offsetof(MeshGroupList, groups)));
  core::U32Vector& deferred = GuestRef<MeshGroupList>(list).deferred;
  const uint32_t data = core::GcRelocateField(deferred.data);
  if (data < core::kGcPlainNumberLimit) return;
  // The smaller of the two bounds the walk: a count of 6 over a capacity of 4 reads 4 entries.
  const int32_t n = std::min<int32_t>(deferred.count, deferred.capacity);
  for (int32_t i = 0; i < n; ++i) {
    auto& set = GuestRef<DeferredSetRelease>(data + uint32_t(sizeof(DeferredSetRelease)) * uint32_t(i)).mesh_set;
    if (set < core::kGcPlainNumberLimit) continue;
    render::GcMarkMeshSet(core::GcRelocateField(set));
  }
}

}  // namespace tarn::scene
