// The counted part records of the physics side that a counted area-membership record holds
// (objects::CountedRecord40::parts). Their collector step is GcRelocateLinkRecord (link_records.h).
#pragma once

#include <cstdint>

namespace tarn::physics {

// Drops one reference of the u16 count at +0; the last ends the record (unregistered by address,
// freed).
void RefCounted16ReleaseJ(uint32_t record);

}  // namespace tarn::physics
