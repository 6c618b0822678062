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

// The record of T at an address that came from outside (a payload, a record's field), or null for
// 0 and for a record that would run past the end of guest memory.
template <typename T>
inline T* GuestRecordOrNull(uint32_t address) {
  if (address == 0 || address > UINT32_MAX - (sizeof(T) - 1)) return nullptr;
  return &GuestRef<T>(address);
}

// The guest address of a field of the Record at record, the field reached through GuestRef.
template <typename Record, typename Field>
inline uint32_t GuestFieldAddress(uint32_t record, const Field& field) {
  return record + uint32_t(reinterpret_cast<const uint8_t*>(&field) -
                           reinterpret_cast<const uint8_t*>(&GuestRef<Record>(record)));
}

}  // namespace tarn::core
