// Flags that scripts read on the acting object's or the owner's records: the binding's state bit
// (bit 0 of the first byte of the acting object's ObjectRecord216), the two latch bytes of the
// owner's sound emitter (read and cleared), and three tests on the current variant of the body
// linked to the owner: whether its report list A holds a contact, and whether one of the
// variant's actors slept through the last drive only (0x04) or the one before only (0x08). A
// missing record, a busy body or a variant index past the definition's count answers 0 and
// changes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

uint32_t NativeBindingFlag();
uint32_t NativeTakeLatchA();
uint32_t NativeTakeLatchB();
uint32_t NativeLinkedStateFlag();
uint32_t NativeLinkedStateAny8();
uint32_t NativeLinkedStateAny4();

}  // namespace tarn::natives
