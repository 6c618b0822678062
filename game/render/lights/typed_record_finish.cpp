#include "game/render/lights/typed_record_finish.h"

#include "game/core/least_form_calls.h"

namespace tarn::render {

void TypedRecordFinish(uint32_t record) { core::LeastFormCallRecord("TypedRecordFinish", record); }

}  // namespace tarn::render
