// The host floating-point control register of the calling thread.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace orvix::ppc {

// Writes of the control register on this thread, so that mode switching can be checked.
inline thread_local uint64_t host_fp_control_writes = 0;

inline uint32_t ReadHostFpControl() { return _mm_getcsr(); }
inline void WriteHostFpControl(uint32_t value) {
  _mm_setcsr(value);
  ++host_fp_control_writes;
}

}  // namespace orvix::ppc
