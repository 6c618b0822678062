// The natives that set or clear state flag 0x0200 of the current object through the flag setter,
// and those on the list that its reference slot (+24) holds.
#pragma once

#include <cstdint>

namespace tarn::natives {

inline constexpr uint16_t kStateBit9 = 0x0200;
inline constexpr uint32_t kNoListEntry = 255;

// The first bytes of a list entry as NativeRefListFindByte reads them.
struct RefListEntryHead {
  uint8_t bytes0[2];
  uint8_t key;
};

void NativeObjectClearStateBit9();
void NativeObjectSetStateBit9();
uint32_t NativeConstant255();
// 0 unless type bit 0x20 is set and the slot holds a list.
uint32_t NativeRefListCount();
// Selects entry index of the slot's list; an index at or past the count selects nothing.
void NativeRefListSelect(uint32_t index);
// RefSlotSelectedIndex of the current object: -1 when the list lacks the selected entry, 0
// without a slot or a list.
uint32_t NativeRefSlotIndex();
// The index of the first of the first 255 entries whose key byte is value; kNoListEntry for none,
// so that no index of a longer list is mistaken for another.
uint32_t NativeRefListFindByte(uint8_t value);

}  // namespace tarn::natives
