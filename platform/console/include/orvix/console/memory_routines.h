// The runtime library's block routines over guest memory. Each returns dst. A range that runs past
// the end of guest memory is refused, logged, and nothing is written.
#pragma once

#include <cstdint>

namespace orvix::console {

// The ranges must not overlap (use GuestMemmove for that).
uint32_t GuestMemcpy(uint32_t dst, uint32_t src, uint32_t size);
uint32_t GuestMemmove(uint32_t dst, uint32_t src, uint32_t size);
// Fills with the low byte of value.
uint32_t GuestMemset(uint32_t dst, uint32_t value, uint32_t size);

}  // namespace orvix::console
