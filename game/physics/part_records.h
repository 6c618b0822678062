// The counted part records of the physics side that a counted area-membership record holds
// (objects::CountedRecord40::parts). Their own routines are not built yet: the release and the
// collector step are least forms that record their calls (game/core/least_form_calls.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

// Drops one reference of the u16 count at +0; the last ends the record (unregistered by address,
// freed).
void RefCounted16ReleaseJ(uint32_t record);
// The collector's step that relocates the record's pointer fields; the least form relocates none.
void GcRelocateLinkRecord(uint32_t record);

}  // namespace tarn::physics
