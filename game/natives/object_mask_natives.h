// The object mask natives: the 16-bit masks that the area searches and the object collection test,
// read from an object the script names. An object's own mask is the area object's query mask (the
// word agent objects use for their extension); its link mask is the area flags of the area record
// its owner link names. An object that is not readable guest memory, or that has no owner link,
// answers 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeGetLinkMask(uint32_t object);
uint32_t NativeGetObjectMask(uint32_t object);
// 1 when the object's mask shares a bit with the low 16 bits of bits.
uint32_t NativeTestObjectMask(uint32_t object, uint16_t bits);

}  // namespace tarn::natives
