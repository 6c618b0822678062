// The runtime library's formatted print into 16-bit (big-endian unit) text. The format is a guest
// wide text; its literal units are copied as they are, so texts of any language pass through.
// Conversions are those of FormatText (formatted_text.h), one argument word each, with the wide
// meanings of the console's library: %s takes a guest wide text, %c one 16-bit unit, each padded
// to its width (on the right with '-') and %s cut at its precision, past which it is not read.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "orvix/console/formatted_text.h"

namespace orvix::console {

// Formats into dst, a guest buffer of dst_units 16-bit units: truncated and always terminated when
// dst_units > 0. Returns the number of units the whole text has, or -1 when dst is not writable,
// the format is not readable or names an unknown conversion, or the arguments run out.
int32_t GuestVswprintf(uint32_t dst, uint32_t dst_units, uint32_t format, std::span<const uint64_t> args);

template <typename... Args>
int32_t GuestSwprintf(uint32_t dst, uint32_t dst_units, uint32_t format, Args... args) {
  const std::array<uint64_t, sizeof...(Args)> words{FormatWord(args)...};
  return GuestVswprintf(dst, dst_units, format, words);
}

}  // namespace orvix::console
