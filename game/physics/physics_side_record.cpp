#include "game/physics/physics_side_record.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

void PhysicsSideRecordReset(uint32_t record, uint32_t extension) {
  core::LeastFormCallRecord("PhysicsSideRecordReset", record, extension);
}

void GcMarkPhysicsSideRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkPhysicsSideRecord", record);
  core::GcVisitRecordBlock(record);
}

}  // namespace tarn::physics
