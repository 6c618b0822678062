// The search for free guest address space behind GuestVirtualAlloc.
#pragma once

#include <cstdint>

namespace orvix::memory {
class Memory;
}

namespace orvix::console {

// Reserves size bytes (a multiple of 64 KiB) at the lowest, or with top_down the highest, free
// 64 KiB-aligned place of the allocation range; 0 when there is none. The caller serialises.
uint32_t ReserveFreeRange(memory::Memory& memory, uint32_t size, bool top_down);

}  // namespace orvix::console
