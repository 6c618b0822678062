// The checks that the natives of paths, outlines, curves and geometry make before they touch a
// record whose address came from a script: every byte of the record committed with the access.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace tarn::natives {

// The image constant of the zero role (kOne is in current_object.h, kHalf and kTwo in
// float_function_natives.h).
inline constexpr float kZero = 0.0f;

inline bool GuestReadable(uint32_t address, uint32_t size) {
  return address != 0 && orvix::memory::Memory::active()->IsAccessible(address, size, orvix::memory::kProtectRead);
}
inline bool GuestWritable(uint32_t address, uint32_t size) {
  return address != 0 &&
         orvix::memory::Memory::active()->IsAccessible(address, size, orvix::memory::kProtectReadWrite);
}

}  // namespace tarn::natives
