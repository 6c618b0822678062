#include "game/characters/anim_part_services.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::characters {

void GcMarkAnimRecord(uint32_t record) {
  core::LeastFormCallRecord("GcMarkAnimRecord", record);
  core::GcVisitObject(record);
}

}  // namespace tarn::characters
