// The occupant refresh of an area record queued in the path-request queue's refresh list.
#pragma once

#include <cstdint>

namespace tarn::areas {

// Least form: records its call (game/core/least_form_calls.h) and changes nothing; the occupant
// entries stay as AreaAgentSetActive left them.
void TableRecordRefreshOccupants(uint32_t record, uint32_t mode);

}  // namespace tarn::areas
