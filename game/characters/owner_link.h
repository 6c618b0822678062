// The owner link record a game object holds at +24: its collector mark until the character update
// builds the record.
#pragma once

#include <cstdint>

namespace tarn::characters {

// The record and its children.
void GcMarkOwnerLink(uint32_t link);

}  // namespace tarn::characters
