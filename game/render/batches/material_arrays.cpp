#include "game/render/batches/material_arrays.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/least_form_calls.h"
#include "game/render/material_param_block.h"
#include "game/render/material_record.h"
#include "game/render/resources/texture_slot_services.h"
#include "game/render/resources/texture.h"
#include "orvix/console/memory_routines.h"

namespace tarn::render {

using core::GuestRef;

namespace {

inline constexpr uint32_t kParamBlockLimit = 0xFFFF;  // the byte size is 16 bits

}  // namespace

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
