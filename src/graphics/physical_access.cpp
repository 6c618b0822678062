/*
 * Checks guest physical ranges before handing out host pointers to them. Reads and the write test
 * go through Accessible, which returns null for a refused range and logs a warning only when the
 * caller passes a description. Single words use shared loads and stores.
 */
#include "orvix/graphics/physical_access.h"

#include "orvix/log.h"
#include "orvix/memory/byte_order.h"

namespace orvix::graphics {

uint8_t* PhysicalAccess::Accessible(uint32_t address, uint64_t size, uint32_t protect, const char* what) const {
  // The address is tested first so that the subtraction cannot wrap, and comparing the size with
  // the remaining space avoids a sum that could overflow.
  if (address > memory::kPhysicalSize || size > memory::kPhysicalSize - address) {
    if (what) {
      ORVIX_LOG_WARN(log::gpu(), "{} at {:08X}+{:X} runs past guest physical memory; skipped", what, address, size);
    }
    return nullptr;
  }
  if (!memory_.IsAccessible(memory::kFirstPhysicalView + address, uint32_t(size), protect)) {
    if (what) {
      ORVIX_LOG_WARN(log::gpu(), "{} at {:08X}+{:X} is not {} guest memory; skipped", what, address, size,
                     protect & memory::kProtectWrite ? "writable" : "readable");
    }
    return nullptr;
  }
  // The guest's views may lose the pages before the caller is done; the GPU's view keeps them.
  return memory_.physical_membase() + address;
}

const uint8_t* PhysicalAccess::Readable(uint32_t address, uint64_t size, const char* what) const {
  return Accessible(address, size, memory::kProtectRead, what);
}

const uint8_t* PhysicalAccess::ReadableUnlogged(uint32_t address, uint64_t size) const {
  return Accessible(address, size, memory::kProtectRead, nullptr);
}

bool PhysicalAccess::IsWritable(uint32_t address, uint64_t size, const char* what) const {
  return Accessible(address, size, memory::kProtectWrite, what) != nullptr;
}

bool PhysicalAccess::ReadWord(uint32_t address, uint32_t& value, const char* what) const {
  // Cleared before the check, so a caller that ignores the result sees zero rather than a stale
  // value.
  value = 0;
  const uint8_t* p = Readable(address, sizeof(value), what);
  if (!p) return false;
  value = load_shared<uint32_t>(p);  // the guest may poll or write it meanwhile
  return true;
}

bool PhysicalAccess::WriteWord(uint32_t address, uint32_t value, const char* what) const {
  return Write(address, sizeof(value), what, [value](uint8_t* p) { store_shared<uint32_t>(p, value); });
}

}  // namespace orvix::graphics
