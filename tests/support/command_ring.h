// A device of the console graphics library given its command ring: a primary ring of ring_bytes
// and a secondary (write-combined) ring of secondary_bytes, allocated in physical memory and
// described in the 24-byte parameters block at parameters. The library's answer.
#pragma once

#include <cstdint>

#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace orvix::test {

inline uint32_t ConfigureCommandRing(memory::Memory& memory, uint32_t device, uint32_t parameters, uint32_t ring_bytes,
                                     uint32_t secondary_bytes) {
  constexpr uint32_t kAnyAddress = 0xFFFFFFFF, kPrimaryProtect = 0x404, kSecondaryProtect = 0x20000404;
  auto& p = *memory.At<console::CommandRingParameters>(parameters);
  p = {};
  p.primary_size = ring_bytes;
  p.primary = console::GuestPhysicalAlloc(ring_bytes, kAnyAddress, 0, kPrimaryProtect);
  p.secondary_size = secondary_bytes;
  p.secondary = console::GuestPhysicalAlloc(secondary_bytes, kAnyAddress, 0, kSecondaryProtect);
  if (p.primary == 0u || p.secondary == 0u) return console::kGpuInvalidCall;
  return console::GpuConfigureCommandRing(device, parameters);
}

}  // namespace orvix::test
