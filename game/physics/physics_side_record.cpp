#include "game/physics/physics_side_record.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"
#include "game/core/ref_counted16.h"
#include "game/physics/part_records.h"

namespace tarn::physics {

void PhysicsSideRecordReset(uint32_t record, uint32_t extension) {
  core::LeastFormCallRecord("PhysicsSideRecordReset", record, extension);
}

void GcMarkPhysicsSideRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkPhysicsSideRecord", record);
  core::GcVisitRecordBlock(record);
}

void PhysicsSideRecordRelease(uint32_t record) {
  core::LeastFormCallRecord("PhysicsSideRecordRelease", record);
  if (!core::RefCounted16Drop(record)) return;
  const PhysicsSideRecord& r = core::GuestRef<PhysicsSideRecord>(record);
  const uint32_t entries = r.entries;
  if (entries != 0) {
    for (uint32_t i = 0; i < r.entry_count; ++i) {
      const uint32_t piece = core::GuestRef<orvix::be<uint32_t>>(entries + 4 * i);
      if (piece != 0) RefCounted16ReleaseJ(piece);
    }
    core::HeapFreeLocked(entries);
  }
  core::RefCounted16End(record);
}

}  // namespace tarn::physics
