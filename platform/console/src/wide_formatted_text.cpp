/*
 * Formats guest wide text in the manner of printf. The format is copied out of guest memory and
 * walked once: plain units are copied, numeric directives are narrowed and handed to FormatText,
 * and %s and %c are built here from 16-bit units. An unreadable string, a refused directive or a
 * lacking argument fails the whole call. The result is complete in host memory before
 * GuestVswprintf writes any of it, so such a failure leaves the destination untouched.
 */
#include "orvix/console/wide_formatted_text.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/byte_order.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

using WideText = std::u16string;

// The guest wide text at address up to its terminator or bound units; nullopt when a unit of it
// cannot be read.
std::optional<WideText> ReadGuestWideText(const memory::Memory& memory, uint32_t address, uint32_t bound) {
  WideText text;
  for (uint32_t i = 0; i < bound; ++i) {
    const uint32_t at = address + i * 2;
    // Each unit is checked just before it is read, so text that ends right before an unreadable
    // page still works. The at < address test catches a wrap past 4 GiB. With a bound of 0 this is
    // not reached, so "%.0s" gives empty text even for a null address.
    if (address == 0 || at < address || !GuestRangeOk(memory, at, 2)) return std::nullopt;
    const char16_t unit = *memory.At<be<uint16_t>>(at);
    if (unit == 0) return text;
    text.push_back(unit);
  }
  return text;
}

// The flags, width and precision of a %s or %c directive ("%-5.2l" and the like, without its letter).
struct TextField {
  bool left = false;
  size_t width = 0;
  // Absent means the read is limited by kGuestTextBound alone, while 0 means empty text.
  std::optional<uint32_t> precision;
};

// Takes flags, width and precision in that order and ignores what follows, such as a length
// letter. "%-5.2l" gives left, width 5 and precision 2, so "abcd" comes out as "ab" and three
// spaces. Flags other than '-' have no effect, so "%05s" still pads with spaces.
std::optional<TextField> ParseTextField(std::string_view directive) {
  TextField field;
  size_t i = 1;  // after the '%'
  for (; i < directive.size() && std::string_view("-+ #0").find(directive[i]) != std::string_view::npos; ++i) {
    field.left |= directive[i] == '-';
  }
  // Leaves n at 0 when no digit stands at i, so "%s" has width 0 and "%.s" has precision 0.
  // Testing the limit after each digit keeps n from overflowing and bounds the padding.
  const auto number = [&](uint64_t& n) {
    for (n = 0; i < directive.size() && directive[i] >= '0' && directive[i] <= '9'; ++i) {
      n = n * 10 + uint64_t(directive[i] - '0');
      if (n > kGuestTextBound) return false;
    }
    return true;
  };
  uint64_t n = 0;
  if (!number(n)) return std::nullopt;
  field.width = size_t(n);
  if (i < directive.size() && directive[i] == '.') {
    ++i;
    if (!number(n)) return std::nullopt;
    field.precision = uint32_t(n);
  }
  return field;
}

WideText Padded(WideText text, const TextField& field) {
  if (text.size() >= field.width) return text;
  const WideText pad(field.width - text.size(), u' ');
  return field.left ? text + pad : pad + text;
}

bool IsConversionLetter(char16_t c) { return std::u16string_view(u"diouxXeEfFgGaAcspn").find(c) != WideText::npos; }

// Formats the format's conversions one at a time: each directive with its one argument through
// FormatText, the wide %s and %c here.
std::optional<WideText> Format(const memory::Memory& memory, const WideText& format, std::span<const uint64_t> args) {
  WideText out;
  size_t next_arg = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] != u'%') {
      out.push_back(format[i]);
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == u'%') {
      out.push_back(u'%');
      ++i;
      continue;
    }
    // Collects everything up to the conversion letter. A '*' is refused because it would take an
    // argument of its own, and each directive here gets exactly one. An 'n' is refused because it
    // stores a count through its argument instead of producing text.
    std::string directive = "%";
    size_t j = i + 1;
    while (j < format.size() && format[j] < 0x80 && !IsConversionLetter(format[j])) directive.push_back(char(format[j++]));
    // A unit outside ASCII names no conversion; narrowed, it would read as one ('d' from U+0164).
    if (j == format.size() || format[j] >= 0x80 || directive.find('*') != std::string::npos || format[j] == u'n') {
      return std::nullopt;
    }
    const char16_t conversion = format[j];
    if (next_arg == args.size()) return std::nullopt;
    const uint64_t arg = args[next_arg++];
    if (conversion == u's' || conversion == u'c') {
      const std::optional<TextField> field = ParseTextField(directive);
      if (!field) return std::nullopt;
      WideText text(1, char16_t(arg));
      if (conversion == u's') {
        // A precision bounds the read as well as the text.
        std::optional<WideText> read =
            ReadGuestWideText(memory, uint32_t(arg), field->precision.value_or(kGuestTextBound));
        if (!read) return std::nullopt;
        text = std::move(*read);
      }
      out += Padded(std::move(text), *field);
    } else {
      directive.push_back(char(conversion));
      char piece[512];
      const uint64_t one[] = {arg};
      const int32_t n = FormatText(piece, sizeof piece, directive, one);
      // A piece that does not fit fails the call instead of being cut short.
      if (n < 0 || size_t(n) >= sizeof piece) return std::nullopt;
      // Going through uint8_t widens byte 0xE9 to 0x00E9; a signed char would give 0xFFE9.
      for (int32_t k = 0; k < n; ++k) out.push_back(char16_t(uint8_t(piece[k])));
    }
    i = j;
  }
  return out;
}

}  // namespace

// Returns the full length even when the text is cut: with dst_units 4 and a text of six units,
// three units and a terminator are written and 6 is returned. With dst_units 0 nothing is written
// and the call only measures. The unit count is limited before it is doubled for the range check.
int32_t GuestVswprintf(uint32_t dst, uint32_t dst_units, uint32_t format, std::span<const uint64_t> args) {
  const memory::Memory* memory = memory::Memory::active();
  if (!memory || dst_units > kGuestTextBound ||
      (dst_units > 0 && !GuestRangeOk(*memory, dst, dst_units * 2, memory::kProtectReadWrite))) {
    ORVIX_LOG_WARN(LogCategory(), "GuestVswprintf: {} units at {:#010x} are not writable", dst_units, dst);
    return -1;
  }
  const std::optional<WideText> format_text = ReadGuestWideText(*memory, format, kGuestTextBound);
  const std::optional<WideText> text = format_text ? Format(*memory, *format_text, args) : std::nullopt;
  if (!text) {
    ORVIX_LOG_WARN(LogCategory(), "GuestVswprintf: format {:#010x} cannot be formatted", format);
    return -1;
  }
  if (dst_units > 0) {
    const size_t n = std::min<size_t>(text->size(), dst_units - 1);
    for (size_t i = 0; i < n; ++i) *memory->At<be<uint16_t>>(dst + uint32_t(i) * 2) = (*text)[i];
    *memory->At<be<uint16_t>>(dst + uint32_t(n) * 2) = 0;
  }
  return int32_t(text->size());
}

}  // namespace orvix::console
