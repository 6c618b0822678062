#include "game/areas/area_agent.h"

#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::areas {

uint32_t AreaRecordCreate(uint32_t object) {
  core::LeastFormCallRecord("AreaRecordCreate", object);
  return core::NewLockedZeroed(sizeof(AreaAgent));
}

void AreaRecordDetach(uint32_t record, uint32_t object) {
  core::LeastFormCallRecord("AreaRecordDetach", record, object);
}

void GcMarkAreaRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAreaRecord", record);
  core::GcVisitObject(record);
}

}  // namespace tarn::areas
