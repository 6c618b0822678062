// The manager-list record an object's extension holds at +52: its collector mark until the class
// registry builds the record.
#pragma once

#include <cstdint>

namespace tarn::types {

// Rewrites the slot holding the record and marks the record.
void GcMarkManagerListSlot(uint32_t slot);

}  // namespace tarn::types
