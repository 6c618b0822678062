// How much of the runtime library's heap is in use, for runs that must give back what they took.
#pragma once

#include <cstdint>

namespace orvix::console {

// Bytes of the runtime heap's live blocks (GuestMalloc, GuestOperatorNew).
uint64_t GuestMallocUsedBytes();
// Threads whose error-number word the runtime heap holds: one for each thread that ever set or
// read its error number, kept by thread id past the thread's end.
uint32_t GuestErrnoWordCount();

}  // namespace orvix::console
