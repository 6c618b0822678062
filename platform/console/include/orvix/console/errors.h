// The two per-thread error reports of the console's libraries: the system library's last error
// (GuestGetLastError) and the runtime library's error number (GuestErrno), which lives in guest
// memory so that game code can read and write it through the address it gets.
#pragma once

#include <cstdint>

namespace orvix::console {

// System error codes that the library routines set.
inline constexpr uint32_t kErrorSuccess = 0;
inline constexpr uint32_t kErrorInvalidHandle = 6;
inline constexpr uint32_t kErrorNotEnoughMemory = 8;
inline constexpr uint32_t kErrorHandleEof = 38;
inline constexpr uint32_t kErrorCallNotImplemented = 120;
inline constexpr uint32_t kErrorInvalidParameter = 87;
inline constexpr uint32_t kErrorNotOwner = 288;
inline constexpr uint32_t kErrorInvalidAddress = 487;

// Runtime-library error numbers.
inline constexpr uint32_t kErrnoOutOfMemory = 12;  // ENOMEM
inline constexpr uint32_t kErrnoInvalidArgument = 22;  // EINVAL

// The calling thread's last error; 0 until a routine sets one.
uint32_t GuestGetLastError();
void GuestSetLastError(uint32_t error);
// The system's stub for calls it does not provide: sets kErrorCallNotImplemented and fails (0).
uint32_t GuestNotImplemented(uint32_t argument);

// Guest address of the calling thread's error number (a big-endian 32-bit word, 0 at first).
// Every call on one thread returns the same address; 0 only when guest memory has no room for it.
uint32_t GuestErrno();
// Stores value into the calling thread's error number.
void SetGuestErrno(uint32_t value);

}  // namespace orvix::console
