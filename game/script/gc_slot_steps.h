// The script runtime's collector step for a slot whose target carries one pointer at +12.
#pragma once

#include <cstdint>

namespace tarn::script {

// Relocates the slot (values of 0x2000 and above), visits its target once and relocates the
// target's pointer at +12. The two further words of the guest routine are not read.
void GcRelocateMarkSlotB(uint32_t slot, uint32_t interior, uint32_t reserved);

}  // namespace tarn::script
