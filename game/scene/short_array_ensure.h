// The scene renderer's growth of compact arrays of 4- and 8-byte elements (its object and draw
// lists).
#pragma once

#include <cstdint>

namespace tarn::scene {

// Makes room for n 4-byte elements in the ShortArray by the shared growth rule; false when the
// heap cannot supply it (the array then stays as it was).
bool ShortArrayEnsure32(uint32_t array, uint16_t n);

// Appends one 8-byte element (contents not set), growing by the shared rule when full; the new
// element, or 0 when the array is at its limit or the heap cannot grow it (nothing changes).
uint32_t ShortArrayPush64(uint32_t array);

}  // namespace tarn::scene
