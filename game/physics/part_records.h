// The counted part records of the physics side that a counted area-membership record holds
// (objects::CountedRecord40::parts). Their release is a least form that records its calls
// (game/core/least_form_calls.h); their collector step is GcRelocateLinkRecord (link_records.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

// Drops one reference of the u16 count at +0; the last ends the record (unregistered by address,
// freed).
void RefCounted16ReleaseJ(uint32_t record);

}  // namespace tarn::physics
