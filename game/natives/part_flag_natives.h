// The natives on the current object's second flag byte, the flag words of its level record and
// parts object, and the two bytes at +56 and +57 of its component record. Set operations clear
// first and set after, so a bit named in both ends up set.
#pragma once

#include <cstdint>

namespace tarn::natives {

void NativeObjectSetFlagByte11(uint8_t set, uint8_t clear);
uint32_t NativeObjectTestFlagByte11(uint8_t mask);
// The level record's flag word (type bit 0x8), resetting its scene list when the word changes, and
// the parts object's flag word (type bit 0x10000000).
void NativeObjectSetPartFlags(uint16_t set, uint16_t clear);
uint32_t NativeComponentGetByte56Low();
uint32_t NativeComponentGetByte57();
// Apply type bit 0x80000000, keeping bytes +56 (its low 7 bits) and +57, with bit 7 of +56 set or
// clear.
void NativeComponentSetByte56Flag();
void NativeComponentClearByte56Flag();

}  // namespace tarn::natives
