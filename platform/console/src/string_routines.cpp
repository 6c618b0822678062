#include "orvix/console/string_routines.h"

#include <optional>

#include "guest_range.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kWideUnit = 2;

// The units before the terminator of the string at address; nullopt (logged) when guest memory
// ends before a terminator does.
template <typename Unit>
std::optional<uint32_t> UnitsBeforeTerminator(const char* routine, uint32_t address) {
  const memory::Memory& memory = *memory::Memory::active();
  for (uint64_t n = 0; GuestRangeInMemory(routine, address, (n + 1) * sizeof(Unit)); ++n) {
    if (*memory.At<Unit>(address + uint32_t(n * sizeof(Unit))) == 0) return uint32_t(n);
  }
  return std::nullopt;
}

}  // namespace

uint32_t GuestStrlen(uint32_t address) { return UnitsBeforeTerminator<uint8_t>("GuestStrlen", address).value_or(0); }

uint32_t GuestWcslen(uint32_t address) { return UnitsBeforeTerminator<uint16_t>("GuestWcslen", address).value_or(0); }

uint32_t GuestStrupr(uint32_t address) {
  const std::optional<uint32_t> units = UnitsBeforeTerminator<uint8_t>("GuestStrupr", address);
  if (!units) return address;
  memory::Memory& memory = *memory::Memory::active();
  for (uint32_t i = 0; i < *units; ++i) {
    uint8_t& c = *memory.At<uint8_t>(address + i);
    if (c >= 'a' && c <= 'z') c = uint8_t(c - 'a' + 'A');
  }
  return address;
}

uint32_t GuestWcscpy(uint32_t dst, uint32_t src) {
  const std::optional<uint32_t> units = UnitsBeforeTerminator<uint16_t>("GuestWcscpy", src);
  if (!units) return dst;
  const uint64_t size = (uint64_t(*units) + 1) * kWideUnit;
  if (GuestRangeInMemory("GuestWcscpy", dst, size)) GuestMemmove(dst, src, uint32_t(size));
  return dst;
}

uint32_t GuestWcscat(uint32_t dst, uint32_t src) {
  const std::optional<uint32_t> head = UnitsBeforeTerminator<uint16_t>("GuestWcscat", dst);
  const std::optional<uint32_t> tail = head ? UnitsBeforeTerminator<uint16_t>("GuestWcscat", src) : std::nullopt;
  if (!tail) return dst;
  const uint64_t end = uint64_t(*head) * kWideUnit;
  const uint64_t size = (uint64_t(*tail) + 1) * kWideUnit;
  if (GuestRangeInMemory("GuestWcscat", dst, end + size)) GuestMemmove(dst + uint32_t(end), src, uint32_t(size));
  return dst;
}

}  // namespace orvix::console
