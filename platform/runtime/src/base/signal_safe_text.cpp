/*
 * Writes text and numbers to standard error using only write and stack buffers, without heap,
 * locks or stdio.
 */
#include "orvix/base/signal_safe_text.h"

#include <unistd.h>

#include <cstddef>

namespace orvix::base {
namespace {

void WriteBytes(const char* text, size_t length) {
  while (length > 0) {
    const ssize_t written = write(STDERR_FILENO, text, length);
    if (written <= 0) return;
    text += written;
    length -= size_t(written);
  }
}

}  // namespace

void WriteToStandardError(const char* text) {
  size_t length = 0;
  while (text[length] != '\0') ++length;
  WriteBytes(text, length);
}

void WriteHexToStandardError(uint64_t value, int digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (digits < 1) digits = 1;
  if (digits > 16) digits = 16;
  char out[18] = {'0', 'x'};
  // Highest digit first: 0x1A with 4 digits shifts by 12, 8, 4, 0 and gives 0x001a.
  for (int i = 0; i < digits; ++i) out[2 + i] = kDigits[(value >> (4 * (digits - 1 - i))) & 0xF];
  WriteBytes(out, size_t(2 + digits));
}

void WriteDecimalToStandardError(uint32_t value) {
  char out[10];
  size_t at = sizeof(out);
  // Digits come lowest first, so they fill the buffer from its end; testing afterwards lets 0
  // print as one digit.
  do {
    out[--at] = char('0' + value % 10);
    value /= 10;
  } while (value != 0);
  WriteBytes(out + at, sizeof(out) - at);
}

}  // namespace orvix::base
