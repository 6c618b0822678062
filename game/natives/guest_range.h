// The checks that the natives make before they touch a record whose address came from a script:
// the one rule of game/core/guest_ref.h.
#pragma once

#include <cstdint>

#include "game/core/guest_ref.h"

namespace tarn::natives {

// The image constant of the zero role (kOne is in current_object.h, kHalf and kTwo in
// float_function_natives.h).
inline constexpr float kZero = 0.0f;

using core::GuestReadable;
using core::GuestWritable;

// Whether count elements of size bytes from data are readable (no elements always are); a size
// past 32 bits of bytes is not.
inline bool GuestElementsReadable(uint32_t data, uint32_t count, uint32_t size) {
  const uint64_t bytes = uint64_t(count) * size;
  return count == 0 || (bytes <= 0xFFFFFFFFu && GuestReadable(data, uint32_t(bytes)));
}

// Logs that a native refused an address a script handed it (not guest memory it may use, or a
// record of another kind) and answers false: the first refusal and then each power-of-two count of
// them, every line with the count, so that a script repeating one does not flood the log.
bool RefuseScriptAddress(const char* native, uint32_t address);

// The record of T at an address a script reached (an argument, a record's field, a part of the
// current object): core::GuestRecordOrNull, a refusal logged for any word but 0.
template <typename T>
T* ScriptRecordOrRefused(const char* native, uint32_t address) {
  T* record = core::GuestRecordOrNull<T>(address);
  if (record == nullptr && address != 0) RefuseScriptAddress(native, address);
  return record;
}

}  // namespace tarn::natives
