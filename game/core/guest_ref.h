// Typed access to guest memory for the game's routines: the record at a guest address of the
// process's guest memory.
#pragma once

#include <cstdint>
#include <type_traits>

#include "game/core/heap_block_index.h"
#include "orvix/memory/memory.h"

namespace tarn::core {

template <typename T>
inline T& GuestRef(uint32_t address) {
  return *orvix::memory::Memory::active()->At<T>(address);
}

// The one check of an address that came from outside (a script's argument, a payload, a record's
// field): not 0, every byte of [address, address + size) guest memory as mapped with the access
// (readable, or readable and writable), in one host span (a range across the high view's seam is
// refused; Memory::IsAccessible), and, where it meets the game heap, inside one block that the
// heap handed out: mapped memory is no proof that a block is large enough for a record.
inline bool GuestRangeAccessible(uint32_t address, uint32_t size, uint32_t protect) {
  const orvix::memory::Memory* memory = orvix::memory::Memory::active();
  return address != 0 && memory != nullptr && memory->IsAccessible(address, size, protect) &&
         HeapRangeInOneBlockOrOutside(address, size);
}
inline bool GuestReadable(uint32_t address, uint32_t size) {
  return GuestRangeAccessible(address, size, orvix::memory::kProtectRead);
}
inline bool GuestWritable(uint32_t address, uint32_t size) {
  return GuestRangeAccessible(address, size, orvix::memory::kProtectReadWrite);
}

// The record of T at an address that came from outside, or null unless the whole record is
// readable (const T) or writable (T) guest memory: GuestReadable and GuestWritable.
template <typename T>
inline T* GuestRecordOrNull(uint32_t address) {
  constexpr uint32_t kSize = uint32_t(sizeof(T));
  const bool ok = std::is_const_v<T> ? GuestReadable(address, kSize) : GuestWritable(address, kSize);
  return ok ? &GuestRef<T>(address) : nullptr;
}

// The guest address of a field of the Record at record, the field reached through GuestRef.
template <typename Record, typename Field>
inline uint32_t GuestFieldAddress(uint32_t record, const Field& field) {
  return record + uint32_t(reinterpret_cast<const uint8_t*>(&field) -
                           reinterpret_cast<const uint8_t*>(&GuestRef<Record>(record)));
}

}  // namespace tarn::core
