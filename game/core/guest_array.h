// A guest array reached once for a walk over it.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"

namespace tarn::core {

// The host address of count records of T from address when they lie in one host span (no wrap
// past the top of guest memory, no seam of the high view between them), else null: a walk over a
// guest array translates once, not once a record.
template <typename T>
inline T* GuestArrayInOneSpan(uint32_t address, uint32_t count) {
  constexpr uint64_t kGuestSpace = uint64_t(1) << 32;
  const uint64_t end = uint64_t(address) + uint64_t(count) * sizeof(T);
  if (count == 0 || end > kGuestSpace) return nullptr;
  T* const first = &GuestRef<T>(address);
  T* const last = &GuestRef<T>(uint32_t(end - sizeof(T)));
  return last == first + (count - 1) ? first : nullptr;
}

}  // namespace tarn::core
