// Guest physical memory seen as a heap of pages: what the GPU side asks of a page before it trusts
// the page's contents.
#pragma once

#include <cstdint>

#include "orvix/memory/memory.h"

namespace orvix::memory {

class PhysicalHeap {
 public:
  explicit PhysicalHeap(const Memory& memory) : memory_(memory) {}

  // The guest protection (kProtect* bits; kProtectNone unless committed) of the page holding the
  // physical address. False when the address lies beyond physical memory.
  bool QueryProtect(uint32_t address, uint32_t* protect) const {
    if (address >= kPhysicalSize) return false;
    // One page each, where Query would measure the whole run around it.
    const uint32_t view_address = kFirstPhysicalView + address;
    *protect = (memory_.IsAccessible(view_address, 1, kProtectRead) ? uint32_t(kProtectRead) : 0u) |
               (memory_.IsAccessible(view_address, 1, kProtectWrite) ? uint32_t(kProtectWrite) : 0u);
    return true;
  }

 private:
  const Memory& memory_;
};

}  // namespace orvix::memory
