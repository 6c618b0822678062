// The keyed value natives: the shared table of non-zero values under 16-bit keys, and a bit of the
// current object's locked vector.
#pragma once

#include <cstdint>

namespace tarn::natives {

// Stores value under the key's low 16 bits; 0 removes the key.
void NativeKeyedValueSet(uint32_t key, uint32_t value);
// The value under the key's low 16 bits, 0 when there is none.
uint32_t NativeKeyedValueGet(uint32_t key);
// Bit n (the low byte, below 32) of the current object's locked vector's pending word; 0 without
// such a vector.
uint32_t NativeObjectVectorBit(uint32_t n);

}  // namespace tarn::natives
