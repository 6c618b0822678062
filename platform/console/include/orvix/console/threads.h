// Threads, semaphores and waits of the system library, over the runtime's kernel. Handles are
// the console's: small words that name a kernel object of this process.
#pragma once

#include <cstdint>

namespace orvix::console {

inline constexpr uint32_t kCreateSuspended = 4;
inline constexpr uint32_t kInfinite = 0xFFFFFFFF;
inline constexpr uint32_t kWaitObject0 = 0;
inline constexpr uint32_t kWaitTimeout = 0x102;
inline constexpr uint32_t kWaitFailed = 0xFFFFFFFF;

// A guest thread at entry(parameter); its handle, or 0 with the last error set. thread_id_address
// may be 0.
uint32_t GuestCreateThread(uint32_t attributes, uint32_t stack_size, uint32_t entry, uint32_t parameter,
                           uint32_t flags, uint32_t thread_id_address);
// The previous suspend count, or 0xFFFFFFFF.
uint32_t GuestResumeThread(uint32_t thread);
// The previous processor, or 0xFFFFFFFF.
uint32_t GuestSetThreadProcessor(uint32_t thread, uint32_t processor);

uint32_t GuestCreateSemaphore(uint32_t attributes, int32_t initial, int32_t maximum, uint32_t name);
// Non-zero on success; fails (error 298) when the count would pass the maximum.
uint32_t GuestReleaseSemaphore(uint32_t semaphore, int32_t count, uint32_t previous_address);
uint32_t GuestWaitForSingleObject(uint32_t handle, uint32_t milliseconds);
void GuestSleep(uint32_t milliseconds);

}  // namespace orvix::console
