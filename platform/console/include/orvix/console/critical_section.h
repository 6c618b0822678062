// The system library's critical section: a record in guest memory that one guest thread owns at a
// time, recursively. A contended entry waits in the kernel, so that a terminated title's threads
// leave such waits as they leave any other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace orvix::console {

struct GuestCriticalSection {
  be<uint32_t> synchronization[4];  // the console's wait header; unused here, cleared at set-up
  be<int32_t> lock_count;           // -1 while free; else entries (the owner's and waiters') - 1
  be<int32_t> recursion_count;      // the owner's entries
  be<uint32_t> owning_thread;       // thread id of the owner, 0 while free
};
static_assert(sizeof(GuestCriticalSection) == 28);
static_assert(offsetof(GuestCriticalSection, lock_count) == 16);
static_assert(offsetof(GuestCriticalSection, recursion_count) == 20);
static_assert(offsetof(GuestCriticalSection, owning_thread) == 24);

// How long an entry waits for a hand-over before it logs and looks at the owner again (ms).
inline constexpr uint32_t kEnterWaitBound = 1000;

// Each takes the guest address of the record (4-byte aligned).
void RtlInitializeCriticalSection(uint32_t critical_section);
// Waits for a held section in bounds, each logged; a record that no thread has owned for two
// bounds (one never set up) is entered as free, one that a thread holds only after its hand-over.
void RtlEnterCriticalSection(uint32_t critical_section);
// Leaving a section that the calling thread does not own is logged and changes nothing.
void RtlLeaveCriticalSection(uint32_t critical_section);
// Enters the section when it is free or the calling thread owns it already, without waiting:
// non-zero when it did.
uint32_t RtlTryEnterCriticalSection(uint32_t critical_section);

// The id that owning_thread holds for the calling thread: its kernel thread id, or a fixed id of
// its own for a host thread without a guest context.
uint32_t CurrentGuestThreadId();

}  // namespace orvix::console
