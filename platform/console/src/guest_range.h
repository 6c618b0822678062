// The one check of the guest ranges that the console's routines take: a range must lie in the
// 4 GiB of guest addresses, or it would run past the end of the host's guest reservation.
#pragma once

#include <cstdint>

namespace orvix::console {

inline constexpr uint64_t kGuestAddressSpace = uint64_t{1} << 32;

// Logs routine's refusal of [address, address + size) as an error.
void LogGuestRangeRefused(const char* routine, uint32_t address, uint64_t size);

// True when the size bytes from address lie in guest memory (the sum cannot wrap); otherwise
// false, with the refusal logged.
inline bool GuestRangeInMemory(const char* routine, uint32_t address, uint64_t size) {
  if (size <= kGuestAddressSpace - address) return true;
  LogGuestRangeRefused(routine, address, size);
  return false;
}

}  // namespace orvix::console
