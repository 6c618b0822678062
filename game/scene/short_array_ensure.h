// The scene renderer's growth of compact arrays of 4-byte elements (its object and draw lists).
#pragma once

#include <cstdint>

namespace tarn::scene {

// Makes room for n 4-byte elements in the ShortArray by the shared growth rule; false when the
// heap cannot supply it (the array then stays as it was).
bool ShortArrayEnsure32(uint32_t array, uint16_t n);

}  // namespace tarn::scene
