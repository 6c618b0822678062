// Two hooks that keep type-word bits of a game object in step with its extension: the link word
// (extension +44, type bit kContactsEnabled) and the flag that kCarriedBit20 mirrors (bit 0 of byte
// +3 of the physics-side record at extension +16). Every change goes through
// GameObjectApplyTypeWord; each hook reads the type word once, at entry.
#pragma once

#include <cstdint>

namespace tarn::objects {

// A link sets the bit when it is clear, then stores the link; 0 clears the bit when it is set and
// leaves the stored word as it is.
void LinkSetWithTypeBit(uint32_t object, uint32_t link);
// No record: the bit is cleared (applied even when already clear). A record whose flag is set:
// the bit is set (applied even when already set). A record whose flag is clear: nothing.
void LinkFlagSyncTypeBit(uint32_t object);

}  // namespace tarn::objects
