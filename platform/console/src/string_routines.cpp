#include "orvix/console/string_routines.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "orvix/console/guest_range.h"
#include "orvix/console/memory_routines.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kWideUnit = 2;
constexpr uint64_t kPageMask = memory::kPageSize - 1;

// The units before the terminator of the string at address; nullopt (logged) when readable guest
// memory ends before a terminator does. The range is checked again whenever a unit reaches a page
// the units before it did not; a unit is read byte by byte, so that one across the start of the
// high view is read from both views.
template <typename Unit>
std::optional<uint32_t> UnitsBeforeTerminator(const char* routine, uint32_t address) {
  const memory::Memory& memory = *memory::Memory::active();
  for (uint64_t n = 0;; ++n) {
    const uint64_t at = address + n * sizeof(Unit);
    const uint64_t end = at + sizeof(Unit);
    const bool new_page = n == 0 || ((end - 1) & ~kPageMask) != ((at - 1) & ~kPageMask);
    if (new_page && !GuestRangeInMemory(routine, address, end - address)) return std::nullopt;
    bool terminator = true;
    for (uint32_t i = 0; i < sizeof(Unit); ++i) {
      terminator = terminator && *memory.TranslateVirtual(uint32_t(at + i)) == 0;
    }
    if (terminator) return uint32_t(n);
  }
}

// The first characters of a text, at most kNumberCharsBound, as 8-bit characters for the number
// parsers: a wide unit above 0x7F ends them, as it is no digit, sign or space.
template <typename Unit>
std::string NumberPrefix(const char* routine, uint32_t address) {
  constexpr uint32_t kNumberCharsBound = 512;
  const std::optional<uint32_t> units = UnitsBeforeTerminator<Unit>(routine, address);
  if (!units) return {};
  const memory::Memory& memory = *memory::Memory::active();
  std::string text;
  for (uint32_t i = 0; i < *units && i < kNumberCharsBound; ++i) {
    uint32_t unit = 0;
    for (uint32_t b = 0; b < sizeof(Unit); ++b) unit = unit << 8 | *memory.TranslateVirtual(address + i * sizeof(Unit) + b);
    if (unit > 0x7F) break;
    text.push_back(char(unit));
  }
  return text;
}

int32_t Strtol32(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return int32_t(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

}  // namespace

uint32_t GuestStrlen(uint32_t address) { return UnitsBeforeTerminator<uint8_t>("GuestStrlen", address).value_or(0); }

uint32_t GuestWcslen(uint32_t address) { return UnitsBeforeTerminator<uint16_t>("GuestWcslen", address).value_or(0); }

uint32_t GuestStrncpy(uint32_t dst, uint32_t src, uint32_t count) {
  if (count == 0) return dst;
  if (!GuestRangeInMemory("GuestStrncpy", dst, count, memory::kProtectReadWrite)) return dst;
  memory::Memory& memory = *memory::Memory::active();
  uint32_t n = 0;
  for (; n < count; ++n) {
    if (!GuestRangeInMemory("GuestStrncpy", src + n, 1)) return dst;
    if (*memory.TranslateVirtual(src + n) == 0) break;
  }
  // Through a copy, as every copy here behaves, so that overlapping names stay whole.
  std::vector<uint8_t> text(n);
  for (uint32_t i = 0; i < n; ++i) text[i] = *memory.TranslateVirtual(src + i);
  for (uint32_t i = 0; i < count; ++i) *memory.TranslateVirtual(dst + i) = i < n ? text[i] : 0;
  return dst;
}

uint32_t GuestWcsncpy(uint32_t dst, uint32_t src, uint32_t count) {
  if (count == 0) return dst;
  const uint64_t size = uint64_t(count) * kWideUnit;
  if (!GuestRangeInMemory("GuestWcsncpy", dst, size, memory::kProtectReadWrite)) return dst;
  memory::Memory& memory = *memory::Memory::active();
  std::vector<uint8_t> text;
  for (uint32_t n = 0; n < count; ++n) {
    if (!GuestRangeInMemory("GuestWcsncpy", src + n * kWideUnit, kWideUnit)) return dst;
    const uint8_t hi = *memory.TranslateVirtual(src + n * kWideUnit);
    const uint8_t lo = *memory.TranslateVirtual(src + n * kWideUnit + 1);
    if (hi == 0 && lo == 0) break;
    text.push_back(hi);
    text.push_back(lo);
  }
  for (uint64_t i = 0; i < size; ++i) *memory.TranslateVirtual(uint32_t(dst + i)) = i < text.size() ? text[i] : 0;
  return dst;
}

int32_t GuestAtoi(uint32_t text) { return Strtol32(NumberPrefix<uint8_t>("GuestAtoi", text)); }

int32_t GuestWtoi(uint32_t wide_text) { return Strtol32(NumberPrefix<uint16_t>("GuestWtoi", wide_text)); }

double GuestAtof(uint32_t text) {
  const std::optional<uint32_t> units = UnitsBeforeTerminator<uint8_t>("GuestAtof", text);
  if (!units) return 0.0;
  const memory::Memory& memory = *memory::Memory::active();
  std::string copy(*units, '\0');
  for (uint32_t i = 0; i < *units; ++i) copy[i] = char(*memory.TranslateVirtual(text + i));
  return std::strtod(copy.c_str(), nullptr);
}

uint32_t GuestStrupr(uint32_t address) {
  const std::optional<uint32_t> units = UnitsBeforeTerminator<uint8_t>("GuestStrupr", address);
  if (!units || !GuestRangeInMemory("GuestStrupr", address, *units, memory::kProtectReadWrite)) return address;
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
  if (GuestRangeInMemory("GuestWcscpy", dst, size, memory::kProtectWrite)) GuestMemmove(dst, src, uint32_t(size));
  return dst;
}

int32_t GuestWcscmp(uint32_t a, uint32_t b) {
  const uint32_t a_units = UnitsBeforeTerminator<uint16_t>("GuestWcscmp", a).value_or(0);
  const uint32_t b_units = UnitsBeforeTerminator<uint16_t>("GuestWcscmp", b).value_or(0);
  const memory::Memory& memory = *memory::Memory::active();
  // Byte by byte, as the units are counted: a unit may cross into the high view.
  auto unit = [&](uint32_t s, uint32_t i) {
    return uint16_t(*memory.TranslateVirtual(s + i * kWideUnit) << 8 | *memory.TranslateVirtual(s + i * kWideUnit + 1));
  };
  for (uint32_t i = 0;; ++i) {
    const uint16_t x = i < a_units ? unit(a, i) : 0;
    const uint16_t y = i < b_units ? unit(b, i) : 0;
    if (x != y) return int32_t(x) - int32_t(y);
    if (x == 0) return 0;
  }
}

uint32_t GuestWcscat(uint32_t dst, uint32_t src) {
  const std::optional<uint32_t> head = UnitsBeforeTerminator<uint16_t>("GuestWcscat", dst);
  const std::optional<uint32_t> tail = head ? UnitsBeforeTerminator<uint16_t>("GuestWcscat", src) : std::nullopt;
  if (!tail) return dst;
  const uint64_t end = uint64_t(*head) * kWideUnit;
  const uint64_t size = (uint64_t(*tail) + 1) * kWideUnit;
  if (GuestRangeInMemory("GuestWcscat", dst, end + size, memory::kProtectWrite)) {
    GuestMemmove(dst + uint32_t(end), src, uint32_t(size));
  }
  return dst;
}

}  // namespace orvix::console
