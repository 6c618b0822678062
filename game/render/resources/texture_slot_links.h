// The links between TextureSlot records and the slot table's entries: each entry chains the slots
// that use it and counts its links; the last unlink gives the entry back. A refresh acquires an
// entry's texture again and keeps its ready bit clear until the resource registry's next step.
#pragma once

#include <cstdint>

namespace tarn::render {

// Links the slot at the head of the entry's chain, stores the entry's index in it and adds amount
// to the entry's link count; a slot already in the chain changes nothing.
void TextureSlotTableLink(uint32_t entry, uint32_t slot, uint32_t amount);
// Takes the slot out of the entry's chain and drops one link; the last one takes the entry out of
// its list and frees it. 1 when the slot was linked, else 0.
uint8_t TextureSlotTableUnlink(uint32_t entry, uint32_t slot);
// Takes the slot out of the entry's chain but keeps its link counted and its index, so that a slot
// that moves can be linked again at its new address with an amount of 0. 1 when it was linked.
uint8_t TextureSlotTableDetach(uint32_t entry, uint32_t slot);
// Clears the entry's ready bit, acquires its id's texture again into it and has the registry's
// next step set the bit again (at once, logged, when the registry has no deferred call free).
void TextureSlotTableRefresh(uint32_t entry, uint16_t index);
// The deferred call of a refresh: sets the entry's ready bit.
void TextureSlotTableMarkReady(uint32_t index);

}  // namespace tarn::render
