// Insertions into the engine's SoundList (sound_engine_globals.h) that the path layer makes: at the
// head, and in front of a given node. Each returns the new node; one that cannot be allocated
// leaves the list as it was, and the result is 0.
#pragma once

#include <cstdint>

namespace tarn::sound {

uint32_t SoundListPrepend(uint32_t list, uint32_t payload);
// In front of node, which must be on the list; node 0 prepends.
uint32_t SoundListInsertBefore(uint32_t list, uint32_t node, uint32_t payload);

}  // namespace tarn::sound
