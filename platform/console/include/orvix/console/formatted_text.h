// The runtime library's formatted text routines over guest memory: one formatting engine behind
// GuestSprintf (and every other formatted print of the game), one scanning engine behind
// GuestSscanf, and GuestStrstr.
//
// Arguments are 64-bit words, one per position, as the console passes variadic arguments: an
// integer conversion takes the low 32 bits (the console's int and long are 32-bit), a floating
// conversion the bits of a double, %s and %p a guest address. Every write is bounded by the size
// that the caller gives; %s reads the guest text through a checked accessor up to a bound. There
// is no %n.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>

namespace orvix::console {

// The longest guest text that one %s, a format or a GuestStrstr operand is read to.
inline constexpr uint32_t kGuestTextBound = 1u << 20;

// The guest text at address, up to its NUL or bound characters; nullopt when a byte of it is not
// readable guest memory (address 0 included).
std::optional<std::string> ReadGuestText(uint32_t address, uint32_t bound = kGuestTextBound);

// The argument word of one value: integers sign- or zero-extended, floats widened to double.
template <typename T>
constexpr uint64_t FormatWord(T value) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::bit_cast<uint64_t>(double(value));
  } else if constexpr (std::is_signed_v<T>) {
    return uint64_t(int64_t(value));
  } else {
    return uint64_t(value);
  }
}

// Formats into the host buffer out of out_size bytes (truncated, always NUL-terminated when
// out_size > 0). Returns the length the whole text has, as snprintf does, or -1 for a format
// that names an unknown conversion or wants more arguments than given.
int32_t FormatText(char* out, size_t out_size, std::string_view format, std::span<const uint64_t> args);

// A format of literal text and integer conversions (d i u o x X, with or without h hh l ll) that
// name no flag, width or precision, read once for many prints: the game's default names print
// four texts per object with one such format. Refers to the format text, which must outlive it.
class PlainIntegerFormat {
 public:
  static constexpr size_t kPieceCapacity = 8;

  // nullopt for a format with anything else (or more than kPieceCapacity pieces): FormatText
  // handles those.
  static std::optional<PlainIntegerFormat> Parse(std::string_view format);
  // What FormatText(out, out_size, format, args) does with the parsed format.
  int32_t Print(char* out, size_t out_size, std::span<const uint64_t> args) const;

 private:
  enum class Width : uint8_t { kChar, kShort, kWord, kLongLong };
  struct Piece {
    std::string_view literal;  // empty for a conversion
    char conversion = 0;
    Width width = Width::kWord;
  };
  std::array<Piece, kPieceCapacity> pieces_{};
  size_t count_ = 0;
  size_t conversions_ = 0;  // the arguments a print takes
};

// Formats into the guest buffer dst of dst_size bytes. The result as FormatText's; -1 as well
// when dst is not writable or the format not readable.
int32_t GuestVsprintf(uint32_t dst, uint32_t dst_size, uint32_t format, std::span<const uint64_t> args);

template <typename... Args>
int32_t GuestSprintf(uint32_t dst, uint32_t dst_size, uint32_t format, Args... args) {
  const std::array<uint64_t, sizeof...(Args)> words{FormatWord(args)...};
  return GuestVsprintf(dst, dst_size, format, words);
}

// Scans text by format; outputs are guest addresses, written big-endian at the width the
// conversion names (%hhd 1, %hd 2, %d 4, %f 4, %lf 8 bytes). %s, %c and %[ need a width, which
// bounds what they store. Integers out of the 32-bit range saturate as the console's strtol and
// strtoul do. The result: the number of assignments, or -1 when the input ended before the first
// conversion.
int32_t ScanText(std::string_view text, std::string_view format, std::span<const uint32_t> outs);
int32_t GuestVsscanf(uint32_t text, uint32_t format, std::span<const uint32_t> outs);

template <typename... Outs>
int32_t GuestSscanf(uint32_t text, uint32_t format, Outs... outs) {
  const std::array<uint32_t, sizeof...(Outs)> words{uint32_t(outs)...};
  return GuestVsscanf(text, format, words);
}

// The first occurrence of needle in haystack, or 0; haystack itself for an empty needle.
uint32_t GuestStrstr(uint32_t haystack, uint32_t needle);

}  // namespace orvix::console
