#include "game/types/render_shared_records.h"

#include "game/core/least_form_calls.h"

namespace tarn::types {

void SharedResourceRecordClear(uint32_t record) { core::LeastFormCallRecord("SharedResourceRecordClear", record); }

}  // namespace tarn::types
