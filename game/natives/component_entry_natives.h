// The natives on the entries of the current object's ComponentSet: their in-use and enabled bits,
// their state and flag bytes, the set's level and resets. Without a set, or for an entry index at
// or past the set's entry count, a reading native gives 0 and a changing one changes nothing.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The ComponentSet of the current object, 0 when there is no current object or it has no set.
uint32_t CurrentComponentSet();
// The bit of entry n in a 32-bit mask: 1 << (n mod 64), which is 0 for n mod 64 of 32 or more.
uint32_t EntryBit(uint32_t n);

void NativeEntrySetEnabled(uint8_t n, uint8_t on);
void NativeCurrentEntrySetEnabled(uint8_t on);
void NativeEntrySetAllEnabled(uint8_t on);
void NativeEntrySetEnabledAfterCurrent(uint8_t on);
void NativeEntrySetEnabledExceptCurrent(uint8_t on);
uint32_t NativeEntryIsEnabled(uint8_t n);
uint32_t NativeEntryIsInUse(uint8_t n);
uint32_t NativeEntryCountInUse();
uint32_t NativeEntryCountEnabled();
// Drops the entry's wait (marking its flag byte) and stops the watched entry when it is n.
void NativeEntrySetState(uint8_t n, uint8_t state);
uint32_t NativeEntryGetState(uint8_t n);
uint32_t NativeEntryGetInitialState(uint8_t n);
// The class k of a count is the least k with 2^k >= count (0 below 2); the reader gives 2^k for k
// up to 7 and 0 for 8 to 15.
void NativeEntrySetCapacityClass(uint8_t n, uint8_t count);
uint32_t NativeEntryGetCapacityClass(uint8_t n);
uint32_t NativeCurrentEntryIndex();
void NativeComponentSetSetLevel(uint8_t level);
uint32_t NativeComponentSetGetLevel();
uint32_t NativeComponentCount();
void NativeComponentSetResetCurrent(uint8_t header_only, uint8_t keep_data);
uint32_t NativeScriptContextFlag();

}  // namespace tarn::natives
