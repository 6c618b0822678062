// Guest memory as the diagnostic probes read it: never touched before the host confirms that the
// pages can be read, so that a wrong pointer in a register only shortens a log line.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host_readable.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace tarn::probe {

// The probes read guest addresses in [kFirstAddress, kAddressEnd): the null guard and the upper
// physical views are left alone.
inline constexpr uint32_t kFirstAddress = 0x10000;
inline constexpr uint32_t kAddressEnd = 0xC0000000;

inline bool InProbedRange(uint32_t address) { return address >= kFirstAddress && address < kAddressEnd; }

// True when the address is in the probed range and every host page of the length bytes from it can
// be read. False without active guest memory.
bool Readable(uint32_t address, uint32_t length);
// Readable, and committed writable in the guest's page table.
bool Writable(uint32_t address, uint32_t length);

// The record at a guest address, or null outside the probed range. Nothing is read: test the
// record or its fields with Readable before reading them.
template <typename T>
const T* RecordAt(uint32_t address) {
  orvix::memory::Memory* memory = orvix::memory::Memory::active();
  if (!memory || !InProbedRange(address)) return nullptr;
  return memory->At<const T>(address);
}
template <typename T>
bool Readable(const T* record) {
  return record && HostReadable(record, sizeof(T));
}
// One field or member array of a record from RecordAt.
template <typename T>
bool ReadableField(const T& field) {
  return HostReadable(&field, sizeof(T));
}

// A field of a record from RecordAt, or 0 when the record is null or the field unreadable.
template <typename T, typename V>
V FieldOr0(const T* record, const orvix::be<V> T::*field) {
  if (!record || !HostReadable(&(record->*field), sizeof(V))) return V{};
  return (record->*field).get();
}
template <typename T>
uint8_t FieldOr0(const T* record, const uint8_t T::*field) {
  if (!record || !HostReadable(&(record->*field), 1)) return 0;
  return record->*field;
}

// Guest values at an address the caller has tested with Readable.
template <typename T>
T Load(uint32_t address) {
  return orvix::load_be<T>(orvix::memory::Memory::active()->TranslateVirtual(address));
}
// The word at address, or 0 when it cannot be read.
uint32_t LoadWordOr0(uint32_t address);

// The caller chain from a guest stack pointer: at most steps times, follow the back-chain word to
// the next (higher) frame and append " {:08X}" of the return address saved 8 bytes below it. Stops
// at the first unreadable or non-ascending link.
std::string CallerChain(uint32_t stack_pointer, int steps);
// The return addresses saved 1, 2, ... frames up from a guest stack pointer, into out; a 0 or
// unreadable link leaves the rest 0.
void ReturnAddresses(uint32_t stack_pointer, std::span<uint32_t> out);

}  // namespace tarn::probe
