// The natives that test and set the current object's type word, flag byte and state flags, and
// the one that gives the current object itself.
#pragma once

#include <cstdint>

namespace tarn::natives {

// type := (type & ~clear) | set, applied through the object services.
void NativeObjectApplyTypeBits(uint32_t set, uint32_t clear);
uint32_t NativeObjectTestTypeBits(uint32_t mask);
// flag byte := (byte & ~clear) | set, where a set with bit 0x08 also sets 0x10.
void NativeObjectSetFlagByte(uint8_t set, uint8_t clear);
uint32_t NativeObjectTestFlagByte(uint8_t mask);
// state := (state & ~clear) | set through the state-flag setter; the world hears of the change.
void NativeObjectSetStateFlags(uint16_t set, uint16_t clear);
uint32_t NativeObjectTestStateFlags(uint16_t mask);
uint32_t NativeGetCurrentObject();

}  // namespace tarn::natives
