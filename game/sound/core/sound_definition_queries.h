// Queries on a sound definition that the front end asks of the engine's data.
#pragma once

#include <cstdint>

namespace tarn::sound {

// The words the definition's node collects (types 1, 4, 5, 6, 7 and 9; type 4 has no node and
// collects none): the first max of them copied to out_words, their total stored at out_count.
// Returns the collection's result; 0 and nothing stored for the other types, for a slot or
// definition that is not in memory (reported) and for a type above 12 (reported).
uint32_t SoundDefEnumerate(uint32_t definition_slot, uint32_t max, uint32_t out_words, uint32_t out_count);

}  // namespace tarn::sound
