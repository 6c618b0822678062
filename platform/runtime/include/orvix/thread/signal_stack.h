// An alternate stack for the signal handlers of the calling thread. A fault handler installed with
// SA_ONSTACK runs there, so that a thread whose own stack is exhausted still reaches it: a stack
// overflow is then reported (by a sanitizer's handler, or by the watches' handler as the last one)
// instead of the process being killed before any handler runs.
#pragma once

#include <cstddef>

namespace orvix::thread {

// Room for the page-watch handler and the invalidation callbacks it runs (locks, the GPU's caches'
// bookkeeping, a log line), and for a sanitizer's report of the fault, with a margin for the
// sanitizers' larger frames.
inline constexpr size_t kSignalStackSize = 512 * 1024;

// Gives the calling thread its alternate stack once; later calls on the thread do nothing. The
// stack, with an inaccessible page below it, goes when the thread ends, and the thread's earlier
// alternate stack (a sanitizer's own) comes back. Every thread that can fault calls it: each guest
// thread as it starts, and the thread that makes the guest memory's watches (the main thread).
void EnsureSignalStack();

// In a signal handler: whether address lies just below the calling thread's stack, where a stack
// overflow faults. False on a thread that never called EnsureSignalStack.
bool IsStackOverflowAddress(const void* address);

}  // namespace orvix::thread
