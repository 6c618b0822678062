// The sound front end's unordered word lists: a ShortArray of 32-bit words from which a word is
// taken out by moving the last one into its place.
#pragma once

#include <cstdint>

namespace tarn::sound {

// Removes the first element equal to the word at value (a guest address): the last element takes
// its place and the count drops by one. False, the list unchanged, when no element equals it. Only
// the elements within both the count and the capacity are looked at.
bool SmallVectorRemoveSwap16(uint32_t list, uint32_t value);

}  // namespace tarn::sound
