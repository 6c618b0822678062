// Single fields of the interface for scripts: the element owner's script offset, shake and second
// flag, the flag bit and draw-mode field of an item (a child link named by an item id), a text
// item's font switches, the selected row of a list box item, and the scalar of a value element.
// An id that names no item, or a target of another kind, changes nothing and reads 0 (the list
// box's row reads -1); without an owner the same holds.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The owner's two script offset words, added to the shake offsets when the interface is drawn.
void NativeOwnerSetParams(uint32_t a, uint32_t b);
void NativeShakeEnable(uint32_t flag);       // low byte
void NativeOwnerSetFlag2(uint32_t flag);     // low byte
void NativeShakeSetAmplitude(uint32_t amplitude);  // low 16 bits

// Bit 7 of the item's state byte: bit 0 of value; the other bits stay.
void NativeLinkSetFlag7(uint32_t item_id, uint32_t value);
uint32_t NativeLinkGetFlag7(uint32_t item_id);
// Bits 17 to 19 of the item's step word (its draw mode): value & 7; the other bits stay.
void NativeLinkSetField3(uint32_t item_id, uint32_t value);
uint32_t NativeLinkGetField3(uint32_t item_id);

// A value element's (kind 1) scalar copy: the low 32 bits of count times its node's step length,
// read unsigned, in step units; nothing for id -1, another kind or a value element without a node.
void NativeObjectSetScaledValue(uint32_t item_id, uint32_t count);

// A text item's (kind 8) text flag bits 5, 6 and 7, the switches its drawing hands to the font:
// each takes bit 0 of value, the other bits stay.
void NativeObjectSetOption5(uint32_t item_id, uint32_t value);
void NativeObjectSetOption6(uint32_t item_id, uint32_t value);
void NativeObjectSetOption7(uint32_t item_id, uint32_t value);

// A list box item's selected row, zero-extended from 16 bits; -1 for any other item or none.
uint32_t NativeObjectGetField16(uint32_t item_id);

}  // namespace tarn::natives
