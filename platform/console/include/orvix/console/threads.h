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
// The run-time library's thread start over GuestCreateThread: the same arguments (security
// attributes, stack size, entry, parameter, creation flags, thread id word) and the same handle.
uint32_t GuestBeginThread(uint32_t security, uint32_t stack_size, uint32_t entry, uint32_t parameter,
                          uint32_t flags, uint32_t thread_id_address);
// The previous suspend count, or 0xFFFFFFFF.
uint32_t GuestResumeThread(uint32_t thread);
// The previous processor, or 0xFFFFFFFF.
uint32_t GuestSetThreadProcessor(uint32_t thread, uint32_t processor);

// The exit code that GuestGetExitCodeThread reports while the thread runs.
inline constexpr uint32_t kStillActive = 0x103;
// Writes the thread's exit code (kStillActive while it runs) to the guest word at exit_code;
// non-zero on success, 0 (error 6) for a handle that names no thread.
uint32_t GuestGetExitCodeThread(uint32_t thread, uint32_t exit_code);

// An event: manual_reset non-zero keeps it set until it is reset; its handle, or 0.
uint32_t GuestCreateEvent(uint32_t attributes, uint32_t manual_reset, uint32_t initial_state, uint32_t name);
// Sets the event; non-zero on success, 0 (error 6) for a handle that names no event.
uint32_t GuestSetEvent(uint32_t event);

uint32_t GuestCreateSemaphore(uint32_t attributes, int32_t initial, int32_t maximum, uint32_t name);
// Non-zero on success; fails (error 298) when the count would pass the maximum.
uint32_t GuestReleaseSemaphore(uint32_t semaphore, int32_t count, uint32_t previous_address);
uint32_t GuestWaitForSingleObject(uint32_t handle, uint32_t milliseconds);
void GuestSleep(uint32_t milliseconds);

inline constexpr uint32_t kMaximumWaitObjects = 64;
// Waits on count handles (1 to kMaximumWaitObjects) read from the guest array at handles. With
// wait_all non-zero it takes every object at one instant or none of them, and answers
// kWaitObject0; otherwise kWaitObject0 plus the index of the lowest signalled object, which alone
// is taken. kWaitTimeout when the time-out passes first; kWaitFailed (last error 87 or 6) for a bad
// count, an unreadable array, a handle twice in a wait on all, or an unknown handle.
uint32_t GuestWaitForMultipleObjectsThunk(uint32_t count, uint32_t handles, uint32_t wait_all, uint32_t milliseconds);

// The pseudo-handle by which the process names itself.
inline constexpr uint32_t kCurrentProcessHandle = 0xFFFFFFFF;
// A new handle to the object of source (a handle of this process, or kCurrentThreadHandle for
// the calling thread's own object), written to the guest word at target; non-zero on success.
// Both processes must be kCurrentProcessHandle (else error 87); an unknown handle, or the
// current-thread pseudo-handle on a thread that is no kernel thread, fails with error 6. The
// access rights and inheritance are kept as the source's (they mean nothing here).
uint32_t GuestDuplicateHandle(uint32_t source_process, uint32_t source, uint32_t target_process, uint32_t target,
                              uint32_t access, uint32_t inherit, uint32_t options);

// The kernel handles open now (threads, events, semaphores, mutexes), for diagnostics: a close
// takes one away.
uint32_t OpenKernelHandleCount();

}  // namespace orvix::console
