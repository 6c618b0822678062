// The console's performance counter: the time base, written as a big-endian 64-bit value (high
// word first) into a guest buffer. Both routines return non-zero.
#pragma once

#include <cstdint>

namespace orvix::console {

uint32_t GuestQueryPerformanceCounter(uint32_t counter);
uint32_t GuestQueryPerformanceFrequency(uint32_t frequency);

}  // namespace orvix::console
