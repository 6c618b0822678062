/*
 * Keeps the process-wide list of device-register ranges and their callbacks, under one lock.
 * Registered ranges lie inside the window and never overlap, so an address belongs to at most one.
 */
#include "orvix/runtime/mmio_handler.h"

#include <algorithm>
#include <mutex>

#include "orvix/log.h"

namespace orvix::runtime {

MMIOHandler* MMIOHandler::global_handler() {
  static MMIOHandler handler;
  return &handler;
}

bool MMIOHandler::RegisterRange(uint32_t base, uint32_t size, void* context, MMIOReadCallback read,
                                MMIOWriteCallback write) {
  // In 64 bits, so that 0xFFFFF000 + 0x2000 is 0x100001000 and does not wrap to 0x1000.
  const uint64_t end = uint64_t(base) + size;
  if (size == 0 || base < kWindowStart || end > kWindowEnd) {
    ORVIX_LOG_ERROR(log::core(), "MMIOHandler: range {:#010x}+{:#x} lies outside the register window", base, size);
    return false;
  }
  std::lock_guard lock(lock_);
  for (const Range& r : ranges_) {
    // Both ranges are half-open, so neighbours that merely touch are accepted.
    if (base < uint64_t(r.base) + r.size && r.base < end) {
      ORVIX_LOG_ERROR(log::core(), "MMIOHandler: range {:#010x}+{:#x} overlaps {:#010x}+{:#x}", base, size, r.base,
                      r.size);
      return false;
    }
  }
  ranges_.push_back(Range{base, size, context, read, write});
  return true;
}

void MMIOHandler::UnregisterRange(uint32_t base) {
  std::lock_guard lock(lock_);
  // An unknown base removes nothing.
  std::erase_if(ranges_, [base](const Range& r) { return r.base == base; });
}

}  // namespace orvix::runtime
