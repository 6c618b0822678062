// The object mask and flag natives, on an object the script names. The 16-bit masks are those that
// the area searches and the object collection test: an object's own mask is the area object's
// query mask (the word agent objects use for their extension); its link mask is the area flags of
// the area record its owner link names. An object that is not readable guest memory, or that has no
// owner link, answers 0.
//
// The two flag words are the scripts' own, kept in the GameObject's extension (+72 and +76), which
// every object that runs scripts has. An object without an extension reads 0; a write to one, or to
// an address that is no GameObject whose extension a script may write, is refused, logged, and
// changes nothing. No native writes the second word: it stays as the extension was made, 0.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeGetLinkMask(uint32_t object);
uint32_t NativeGetObjectMask(uint32_t object);
// 1 when the object's mask shares a bit with the low 16 bits of bits.
uint32_t NativeTestObjectMask(uint32_t object, uint16_t bits);

void NativeSetObjectFlags(uint32_t object, uint32_t flags);
// Clears before it sets: a bit in both ends up set.
void NativeChangeObjectFlags(uint32_t object, uint32_t set, uint32_t clear);
uint32_t NativeGetObjectFlags(uint32_t object);
uint32_t NativeGetObjectFlags2(uint32_t object);
// 1 when the flag word shares a bit with bits.
uint32_t NativeTestObjectFlags(uint32_t object, uint32_t bits);
uint32_t NativeTestObjectFlags2(uint32_t object, uint32_t bits);

}  // namespace tarn::natives
