/*
 * Writes an integer as text into guest memory: the digits are gathered lowest first in a host
 * buffer, reversed, and copied once the exact length is known and checked. The buffer address
 * comes back even when nothing was written.
 */
#include "orvix/console/number_text.h"

#include <algorithm>
#include <cstring>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {

uint32_t GuestItoa(int32_t value, uint32_t buffer, uint32_t radix) {
  memory::Memory* memory = memory::Memory::active();
  if (radix < 2 || radix > 36 || !memory) {
    ORVIX_LOG_WARN(LogCategory(), "GuestItoa: radix {} refused", radix);
    return buffer;
  }
  // Radix 2 needs the most room: 32 digits and the ending zero.
  char text[kItoaTextBound];
  uint32_t n = 0;
  // Only radix 10 has a sign: -1 in radix 16 becomes ffffffff.
  const bool negative = radix == 10 && value < 0;
  // Unsigned negation also holds for the lowest value: 0 - 0x80000000 is 0x80000000, printed as
  // 2147483648.
  uint32_t magnitude = negative ? 0u - uint32_t(value) : uint32_t(value);
  // The body runs once even for 0, which gives the digit 0.
  do {
    const uint32_t digit = magnitude % radix;
    text[n++] = char(digit < 10 ? '0' + digit : 'a' + (digit - 10));
    magnitude /= radix;
  } while (magnitude != 0);
  if (negative) text[n++] = '-';
  std::reverse(text, text + n);
  text[n++] = 0;
  if (!GuestRangeOk(*memory, buffer, n, memory::kProtectReadWrite)) {
    ORVIX_LOG_WARN(LogCategory(), "GuestItoa: {} bytes at {:#010x} are not writable", n, buffer);
    return buffer;
  }
  std::memcpy(memory->TranslateVirtual(buffer), text, n);
  return buffer;
}

}  // namespace orvix::console
