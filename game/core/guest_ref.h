// Typed access to guest memory for the game's routines: the record at a guest address of the
// process's guest memory.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace tarn::core {

template <typename T>
inline T& GuestRef(uint32_t address) {
  return *orvix::memory::Memory::active()->At<T>(address);
}

}  // namespace tarn::core
