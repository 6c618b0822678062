// Base priorities of guest threads. The console schedules by them; here they are kept per thread
// and reported back, and the host scheduler is not asked to follow them.
#pragma once

#include <cstdint>

namespace orvix::console {

// The handle by which a thread names itself.
inline constexpr uint32_t kCurrentThreadHandle = 0xFFFFFFFE;

inline constexpr int32_t kThreadPriorityIdle = -15;
inline constexpr int32_t kThreadPriorityLowest = -2;
inline constexpr int32_t kThreadPriorityNormal = 0;
inline constexpr int32_t kThreadPriorityHighest = 2;
inline constexpr int32_t kThreadPriorityTimeCritical = 15;
// What GuestGetThreadPriority returns on failure.
inline constexpr int32_t kThreadPriorityErrorReturn = 0x7FFFFFFF;

// Non-zero on success. Priorities -2 to 2, idle and time-critical are accepted (else error 87);
// the handles known are kCurrentThreadHandle and those of GuestCreateThread (else error 6).
uint32_t GuestSetThreadPriority(uint32_t thread, int32_t priority);
// The thread's priority, kThreadPriorityNormal until one is set; kThreadPriorityErrorReturn for
// an unknown handle.
int32_t GuestGetThreadPriority(uint32_t thread);

}  // namespace orvix::console
