#include "orvix/console/string_routines.h"

#include "orvix/console/memory_routines.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kWideUnit = 2;

template <typename Unit>
uint32_t UnitsBeforeTerminator(uint32_t address) {
  const memory::Memory& memory = *memory::Memory::active();
  uint32_t n = 0;
  while (*memory.At<Unit>(address + n * uint32_t(sizeof(Unit))) != 0) ++n;
  return n;
}

}  // namespace

uint32_t GuestStrlen(uint32_t address) { return UnitsBeforeTerminator<uint8_t>(address); }

uint32_t GuestWcslen(uint32_t address) { return UnitsBeforeTerminator<uint16_t>(address); }

uint32_t GuestStrupr(uint32_t address) {
  memory::Memory& memory = *memory::Memory::active();
  for (uint32_t a = address;; ++a) {
    uint8_t& c = *memory.At<uint8_t>(a);
    if (c == 0) return address;
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
  }
}

uint32_t GuestWcscpy(uint32_t dst, uint32_t src) { return GuestMemmove(dst, src, (GuestWcslen(src) + 1) * kWideUnit); }

uint32_t GuestWcscat(uint32_t dst, uint32_t src) {
  const uint32_t end = dst + GuestWcslen(dst) * kWideUnit;
  GuestMemmove(end, src, (GuestWcslen(src) + 1) * kWideUnit);
  return dst;
}

}  // namespace orvix::console
