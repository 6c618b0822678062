#include "game/areas/area_record_loader.h"

#include "bridge/guest_function.h"
#include "game/core/least_form_calls.h"

namespace tarn::areas {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_area_engine_table{"areas.engine_table"};

uint32_t AreaRecordLoader(uint32_t entry, uint32_t request_word) {
  core::LeastFormCallRecord("AreaRecordLoader", entry, request_word);
  return 0;
}
TARN_GUEST_FUNCTION(AreaRecordLoader);

}  // namespace tarn::areas
