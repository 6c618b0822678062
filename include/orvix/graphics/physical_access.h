// The GPU's way into guest physical memory. Packets, index buffers and resolves name physical
// addresses that the guest controls; a range inside the 512 MiB may still be uncommitted or
// read-only. Every GPU reader and writer goes through this check: an inaccessible range gives no
// host pointer (a read gives 0, a write is dropped), with a warning naming what it was for, and the
// caller skips the work that needed it. A range that passes is reached through the GPU's own view
// of physical memory (Memory::physical_membase), which stays mapped read-write whatever the guest
// does afterwards: the hardware ignores the processor's page state, so a page the guest decommits
// between the check and the access reads as stale or zero data, and never faults.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace orvix::graphics {

class PhysicalAccess {
 public:
  explicit PhysicalAccess(const memory::Memory& memory) : memory_(memory) {}

  // The GPU's view of [address, address + size) of guest physical memory when all of it lies below
  // the end of physical memory and is committed readable; else null, logged.
  const uint8_t* Readable(uint32_t address, uint64_t size, const char* what) const;
  // As Readable, without the warning, for a reader that reports its failures itself.
  const uint8_t* ReadableUnlogged(uint32_t address, uint64_t size) const;

  // Whether the range is committed writable (logged when not), for a writer that stores through
  // the GPU's view itself and marks what it wrote in the shared memory (the resolve).
  bool IsWritable(uint32_t address, uint64_t size, const char* what) const;
  // When the range is committed writable, runs store(p) with p the GPU's view of its first byte and
  // then the write watches of its pages, as a guest store to them would: caches that mirror them
  // drop them. False, logged and nothing stored, when it is not.
  template <typename Store>
  bool Write(uint32_t address, uint64_t size, const char* what, Store&& store) const {
    uint8_t* p = Accessible(address, size, memory::kProtectWrite, what);
    if (!p) return false;
    store(p);
    memory_.physical_watches().NotifyWrite(address, uint32_t(size));
    return true;
  }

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
