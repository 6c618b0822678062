/*
 * Stores the guest clock's tick count, or its frequency, as a big-endian 64-bit value at the
 * guest's address; a difference of two counts divided by the frequency gives seconds.
 */
#include "orvix/console/performance_counter.h"

#include "orvix/chrono/clock.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

uint32_t GuestQueryPerformanceCounter(uint32_t counter) {
  *memory::Memory::active()->At<be<uint64_t>>(counter) = chrono::Clock::QueryGuestTickCount();
  return 1;
}

uint32_t GuestQueryPerformanceFrequency(uint32_t frequency) {
  *memory::Memory::active()->At<be<uint64_t>>(frequency) = chrono::Clock::guest_tick_frequency();
  return 1;
}

}  // namespace orvix::console
