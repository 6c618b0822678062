// The GPU's way into guest physical memory. Packets, index buffers and resolves name physical
// addresses that the guest controls; a range inside the 512 MiB may still be uncommitted or
// read-only, and touching it would kill the process. Every GPU reader and writer goes through
// this check: an inaccessible range gives no host pointer (a read gives 0, a write is dropped),
// with a warning naming what it was for, and the caller skips the work that needed it.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace orvix::graphics {

class PhysicalAccess {
 public:
  explicit PhysicalAccess(const memory::Memory& memory) : memory_(memory) {}

  // The host view of [address, address + size) of guest physical memory when all of it lies below
  // the end of physical memory and is committed readable (writable); else null, logged.
  const uint8_t* Readable(uint32_t address, uint64_t size, const char* what) const;
  uint8_t* Writable(uint32_t address, uint64_t size, const char* what) const;
  // As Readable, without the warning, for a reader that reports its failures itself.
  const uint8_t* ReadableUnlogged(uint32_t address, uint64_t size) const;

  // One word in memory's byte order. An unreadable word reads 0 and an unwritable one is dropped;
  // both return false.
  bool ReadWord(uint32_t address, uint32_t& value, const char* what) const;
  bool WriteWord(uint32_t address, uint32_t value, const char* what) const;

 private:
  // what null: no warning.
  uint8_t* Accessible(uint32_t address, uint64_t size, uint32_t protect, const char* what) const;

  const memory::Memory& memory_;
};

}  // namespace orvix::graphics
