// The checks that the natives of paths, outlines, curves and geometry make before they touch a
// record whose address came from a script: every byte of the record committed with the access.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace tarn::natives {

// Image constants of these natives' roles.
inline constexpr float kZero = 0.0f;
inline constexpr float kHalf = 0.5f;

inline bool GuestReadable(uint32_t address, uint32_t size) {
  return address != 0 && orvix::memory::Memory::active()->IsAccessible(address, size, orvix::memory::kProtectRead);
}
inline bool GuestWritable(uint32_t address, uint32_t size) {
  return address != 0 &&
         orvix::memory::Memory::active()->IsAccessible(address, size, orvix::memory::kProtectReadWrite);
}

}  // namespace tarn::natives
