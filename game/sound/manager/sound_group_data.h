// The group data of the package banks: the sample data of the type-1 and type-6 nodes that a
// bank half does not hold itself, read from the package file by a group's chunk list into
// buffers of the chunks' memory kinds. Each half holds its resident group (-1) and one current
// group; the switch replaces the current group. The callers hold lock A, except for the switch,
// which takes it.
#pragma once

#include <cstdint>

namespace tarn::sound {

// globalSlot non-zero: the global slot, else the level slot; half 0 the primary package's, else
// the secondary's. 1 or 0; a refused or failed load leaves the half's group state as it was and
// keeps no buffer of its own.
uint32_t SoundGroupHalfLoad(int32_t group, uint32_t globalSlot, uint32_t half);
uint32_t SoundGroupHalfUnload(int32_t group, uint32_t globalSlot, uint32_t half);
// Both halves (half 1 only with the secondary package); the second failing unloads the first.
uint32_t SoundGroupLoad(int32_t group, uint32_t globalSlot);
// Stops every playing instance of the nodes in the group's node list.
void SoundGroupStop(int32_t group, uint32_t globalSlot, uint32_t half);
// Stops the group's sounds, retires them with one processing pass and unloads both halves.
uint32_t SoundGroupUnload(int32_t group, uint32_t globalSlot);
// Under lock A: makes group the current group of the level slot, else of the global slot.
uint32_t SoundGroupSwitch(int32_t group);
void SoundBankHalfStopAll(uint32_t globalSlot, uint32_t half);
void SoundBankStopAll(uint32_t globalSlot);

}  // namespace tarn::sound
