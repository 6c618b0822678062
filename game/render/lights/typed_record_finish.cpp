#include "game/render/lights/typed_record_finish.h"


namespace tarn::render {

// Leaves the typed record as loaded: callers may not rely on its reference being looked up.
void TypedRecordFinish(uint32_t /*record*/) {}

}  // namespace tarn::render
