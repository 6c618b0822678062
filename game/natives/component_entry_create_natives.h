// The natives that give the current object new component entries, find them, run one at once and
// post a value to one.
#pragma once

#include <cstdint>

namespace tarn::natives {

// The set that new objects get from the first entry added to them.
inline constexpr uint8_t kNewSetEntries = 14;
inline constexpr uint8_t kNoEntryPreference = 255;
inline constexpr uint8_t kNoEntry = 255;

// Adds an entry of descriptor (its component added when the set lacks it) at the free entry nearest
// to preferred, upward first, growing the set by one entry when none is free; its index. kNoEntry,
// with nothing added, when the descriptor finds the set's eight components taken by others, when
// the set cannot grow, or without a current object.
uint32_t NativeEntryAdd(uint32_t descriptor, uint8_t preferred);
uint32_t NativeEntryCanAdd(uint32_t descriptor);
// The first in-use entry after start (a signed byte, so 255 means from 0) whose component is the
// one that ByteListIndexOf finds for the descriptor; kNoEntry for none.
uint32_t NativeEntryFindNext(uint32_t descriptor, uint8_t start);
// Runs entry index of the current object at once in state word (its low byte), nested in the
// running script; refused past the VM's nesting bound (logged).
void NativeEntryRunNow(uint32_t word, uint8_t index);
void NativeEntryPost(uint8_t value);

}  // namespace tarn::natives
