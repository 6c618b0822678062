// Routines of the node dispatches for the manager's own node types.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The collect routine of a type-6 node: the active word (+24) of each of its stream count (+32)
// entries appended to the collection's words, in entry order. 1, or 0 when the words find no room
// or the entries would run past the end of guest memory (the words gathered so far stay).
uint32_t SoundNodeCollectWords(uint32_t node, uint32_t out);

}  // namespace tarn::sound
