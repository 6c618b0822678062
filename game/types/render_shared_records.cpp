/*
 * Does nothing with the record address, not even read it.
 */
#include "game/types/render_shared_records.h"


namespace tarn::types {

void SharedResourceRecordClear(uint32_t) {}

}  // namespace tarn::types
