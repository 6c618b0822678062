/*
 * Decides whether a span of guest addresses may be used with the given access, first against the 4
 * GiB limit and then by asking the memory itself. GuestRangeOk answers silently for one unbroken
 * run; GuestRangeInMemory works on the active memory, splits a span at the high view's start, asks
 * about both halves and logs a refusal.
 */
#include "orvix/console/guest_range.h"

#include "console_log.h"

namespace orvix::console {

bool GuestRangeOk(const memory::Memory& memory, uint32_t address, uint64_t size, uint32_t protect) {
  if (size == 0) return true;
  // Subtracting instead of adding keeps the test from wrapping: 0x20 bytes from 0xFFFFFFF0 exceed
  // the 0x10 left, so they are refused.
  if (size > kGuestAddressSpace - address) return false;
  return memory.IsAccessible(address, uint32_t(size), protect);  // which refuses a range across the seam
}

bool GuestRangeInMemory(const char* routine, uint32_t address, uint64_t size, uint32_t protect) {
  const memory::Memory* memory = memory::Memory::active();
  bool ok = memory != nullptr && size <= kGuestAddressSpace - address;
  if (ok && memory::CrossesHighViewStart(address, size)) {
    const uint32_t below = memory::kHighViewStart - address;
    ok = GuestRangeOk(*memory, address, below, protect) &&
         GuestRangeOk(*memory, memory::kHighViewStart, size - below, protect);
  } else if (ok) {
    ok = GuestRangeOk(*memory, address, size, protect);
  }
  if (!ok) {
    ORVIX_LOG_ERROR(LogCategory(), "{}: {:#x} bytes from {:#010x} are not {} guest memory; refused", routine, size,
                    address, protect & memory::kProtectWrite ? "writable" : "readable");
  }
  return ok;
}

}  // namespace orvix::console
