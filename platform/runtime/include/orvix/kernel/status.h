// Status codes of the kernel's calls, as the console reports them: 0x40000000 and above fail.
#pragma once

#include <cstdint>

namespace orvix::kernel {

inline constexpr uint32_t kStatusSuccess = 0x00000000;
// A wait on any of several objects returns kStatusWait0 plus the index of the object that ended it.
inline constexpr uint32_t kStatusWait0 = 0x00000000;
inline constexpr uint32_t kStatusTimeout = 0x00000102;
inline constexpr uint32_t kStatusUnsuccessful = 0xC0000001;
inline constexpr uint32_t kStatusNotImplemented = 0xC0000002;
inline constexpr uint32_t kStatusInvalidParameter = 0xC000000D;
inline constexpr uint32_t kStatusNoMemory = 0xC0000017;
inline constexpr uint32_t kStatusThreadIsTerminating = 0xC000004B;

constexpr bool StatusFailed(uint32_t status) { return status >= 0x40000000; }

}  // namespace orvix::kernel
