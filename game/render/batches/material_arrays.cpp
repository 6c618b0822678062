/*
 * Records the call, then refuses a record that counts samplers but has no stage array: stage_count
 * 3 with stages 0 is logged and answers 0, while stage_count 0 passes whatever stages holds.
 */
#include "game/render/batches/material_arrays.h"

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/render/material_record.h"

namespace tarn::render {

using core::GuestRef;

uint8_t BatchApplyBindings(uint32_t record, uint32_t object, uint32_t lights, float) {
  core::LeastFormCallRecord("BatchApplyBindings", record, object, lights);
  const MaterialRecord& r = GuestRef<MaterialRecord>(record);
  if (r.stage_count != 0 && r.stages == 0u) {
    ORVIX_LOG_ERROR(core::CoreLog(), "BatchApplyBindings: record {:#010x} counts {} samplers but holds none", record,
                    r.stage_count);
    return 0;
  }
  return 1;
}

}  // namespace tarn::render
