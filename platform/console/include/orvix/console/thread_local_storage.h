// The kernel's thread-local storage: a process allocates slots, and every thread has its own
// 32-bit value in each slot, 0 until the thread sets it.
#pragma once

#include <cstdint>

namespace orvix::console {

inline constexpr uint32_t kTlsSlotCount = 64;
inline constexpr uint32_t kTlsOutOfIndexes = 0xFFFFFFFF;

// A free slot, or kTlsOutOfIndexes (logged) when all are taken.
uint32_t KeTlsAlloc();
// The calling thread's value; 0 for a slot it never set, and for a slot that is not allocated.
uint32_t KeTlsGetValue(uint32_t slot);
// Non-zero on success; a slot that is not allocated is refused (error 87) and changes nothing.
uint32_t KeTlsSetValue(uint32_t slot, uint32_t value);
// Gives the slot back: non-zero on success. Every thread's value of it is gone, so that the next
// KeTlsAlloc of the slot reads 0 on every thread. A slot that is not allocated is refused (error 87).
uint32_t KeTlsFree(uint32_t slot);

}  // namespace orvix::console
