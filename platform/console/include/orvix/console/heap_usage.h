// How much of the runtime library's heap is in use, for runs that must give back what they took.
#pragma once

#include <cstdint>

namespace orvix::console {

// Bytes of the runtime heap's live blocks (GuestMalloc, GuestOperatorNew).
uint64_t GuestMallocUsedBytes();

}  // namespace orvix::console
