/*
 * Collector steps that keep physics records' references valid when the objects they name are
 * relocated. Each function ignores values below kGcPlainNumberLimit, and the two marks also stop
 * when GcVisitObject returns false, which ends repeat visits. References are followed only after
 * relocation, so nested records are reached at their current address.
 */
#include "game/physics/link_records.h"

#include <algorithm>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/physics/trigger_report.h"
#include "game/core/heap_collector.h"
#include "game/core/vectors.h"
#include "game/physics/physics_rep.h"
#include "game/physics/physics_side_record.h"

namespace tarn::physics {

using core::GuestRef;

uint32_t LinkRecordCreate() { return core::NewLockedZeroed(sizeof(LinkRecord)); }

void GcRelocateLinkRecord(uint32_t record) {
  if (record < core::kGcPlainNumberLimit || !core::GcVisitObject(record)) return;
  LinkRecord& r = GuestRef<LinkRecord>(record);
  core::GcRelocateField(r.first);
  core::GcRelocateField(r.second);
}

void GcRelocateU32VectorRecord(uint32_t record) {
  if (record < core::kGcPlainNumberLimit) return;
  core::U32Vector& v = GuestRef<core::U32Vector>(record);
  // The walk below uses the address returned here, because the events must be updated in the
  // storage's current place.
  const uint32_t data = core::GcRelocateField(v.data);
  if (data < core::kGcPlainNumberLimit) return;
  // Only the events the storage holds: a count past the capacity would read beyond the block.
  const int32_t count = std::min(int32_t(v.count), int32_t(v.capacity));
  // Signed bounds mean that a negative count or capacity walks nothing.
  for (int32_t i = 0; i < count; ++i) {
    core::GcRelocateField(GuestRef<TriggerEvent>(data + uint32_t(i) * uint32_t(sizeof(TriggerEvent))).object);
  }
}

void GcMarkControllerRep(uint32_t representation) {
  if (representation < core::kGcPlainNumberLimit || !core::GcVisitObject(representation)) return;
  PhysicsControllerRep& rep = GuestRef<PhysicsControllerRep>(representation);
  if (rep.source < core::kGcPlainNumberLimit) return;
  // The source is relocated first, and its new address is then used to reach the managed field.
  const uint32_t source = core::GcRelocateField(rep.source);
  core::GcRelocateField(GuestRef<ControllerLinkRecord>(source).managed);
}

}  // namespace tarn::physics
