/*
 * Passes the record and the mode to the call recorder, nothing more.
 */
#include "game/areas/table_record_refresh_occupants.h"

#include "game/core/least_form_calls.h"

namespace tarn::areas {

void TableRecordRefreshOccupants(uint32_t record, uint32_t mode) {
  core::LeastFormCallRecord("TableRecordRefreshOccupants", record, mode);
}

}  // namespace tarn::areas
