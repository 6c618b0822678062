// Zeroed guest blocks for a bench's set-up: a bench that cannot have its memory has nothing to
// time, so it ends there, saying what it was making.
#pragma once

#include <cstdint>
#include <string>

#include "game/core/heap.h"
#include "tests/support/guest_program.h"

namespace orvix::bench {

inline uint32_t GuestZeroed(const tarn::test::GuestProgram& program, uint32_t size, const char* what) {
  const uint32_t block = tarn::core::NewLockedZeroed(size);
  if (block == 0) program.Fail((std::string("no heap for ") + what).c_str());
  return block;
}

}  // namespace orvix::bench
