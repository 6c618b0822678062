// The one check of the guest ranges that the console's routines and the game's readers take.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace orvix::console {

inline constexpr uint64_t kGuestAddressSpace = uint64_t{1} << 32;

// True when the size bytes from address can be reached through one host pointer: they lie in the
// 4 GiB of guest addresses (the sum cannot wrap), do not run from below the high view into it (it
// lies one page further on in host memory), and are committed with the access protect. An empty
// range touches nothing and passes.
bool GuestRangeOk(const memory::Memory& memory, uint32_t address, uint64_t size,
                  uint32_t protect = memory::kProtectRead);

// The same check for a routine that reaches the range piece by piece, in host pieces that end at
// the start of the high view: true when the part below it and the part from it on pass
// GuestRangeOk in the active memory; otherwise false, with routine's refusal logged as an error.
bool GuestRangeInMemory(const char* routine, uint32_t address, uint64_t size,
                        uint32_t protect = memory::kProtectRead);

}  // namespace orvix::console
