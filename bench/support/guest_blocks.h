// Zeroed guest blocks for a bench's set-up: a bench that cannot have its memory has nothing to
// time, so it ends there, saying what it was making.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/core/heap.h"
#include "tests/support/guest_program.h"

namespace orvix::bench {

// For benches without a guest program: names the bench and what its set-up could not have.
[[noreturn]] inline void SetupFail(const char* bench, const char* what) {
  std::fprintf(stderr, "%s: %s\n", bench, what);
  std::abort();
}

inline uint32_t GuestZeroed(uint32_t size, const char* bench) {
  const uint32_t block = tarn::core::NewLockedZeroed(size);
  if (block == 0) SetupFail(bench, "no room in the game heap");
  return block;
}

inline uint32_t GuestZeroed(const tarn::test::GuestProgram& program, uint32_t size, const char* what) {
  const uint32_t block = tarn::core::NewLockedZeroed(size);
  if (block == 0) program.Fail((std::string("no heap for ") + what).c_str());
  return block;
}

}  // namespace orvix::bench
