/*
 * Printf- and scanf-style text handling for console code, whose strings and destinations lie in
 * guest memory and whose numbers are stored there big-endian. Formatting goes through FormatAll,
 * which builds the entire text from 64-bit argument words before FormatText or GuestVsprintf cuts
 * it to the destination, so a returned length also counts characters that did not fit.
 * PlainIntegerFormat is a shorter route for formats made of literals and bare integer conversions:
 * Parse splits the format into pieces, and Print then writes straight into the caller's buffer.
 * Scanning works on host copies of the guest strings and stores each converted value through
 * WriteGuestBytes.
 */
#include "orvix/console/formatted_text.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "console_log.h"
#include "orvix/console/guest_range.h"
#include "orvix/memory/memory.h"

namespace orvix::console {
namespace {

constexpr uint32_t kPageSize = 0x1000;
// Widths and precisions past this are refused: the console would write past any buffer anyway.
constexpr uint32_t kFieldBound = 1u << 20;

// Bytes from address to the end of its page, from 1 to kPageSize: 0x1FFE gives 2 and 0x2000 gives
// 0x1000. It is never 0, so the loops that step by it always advance.
uint32_t PageRest(uint32_t address) { return kPageSize - (address & (kPageSize - 1)); }

// The whole range is checked before the first byte is copied, so a refused write leaves guest
// memory as it was. A size of 0 succeeds without looking at dst.
bool WriteGuestBytes(uint32_t dst, const void* data, uint32_t size) {
  memory::Memory& memory = *memory::Memory::active();
  if (size == 0) return true;
  if (!GuestRangeInMemory("Console formatted output", dst, size, memory::kProtectWrite)) {
    ORVIX_LOG_ERROR(LogCategory(), "Console: formatted output to {:#010x}+{} is not writable guest memory", dst, size);
    return false;
  }
  const uint8_t* from = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // Each page is translated on its own, so the copy does not depend on neighbouring guest pages
    // being neighbours in host memory.
    const uint32_t n = std::min(size, PageRest(dst));
    std::memcpy(memory.TranslateVirtual(dst), from, n);
    dst += n;
    from += n;
    size -= n;
  }
  return true;
}

// Stores an integer or floating-point value by its bit pattern, most significant byte first,
// whatever the host's byte order. The bytes are filled from the last to the first: 0x12345678 puts
// 0x78 in bytes[3], then 0x56, 0x34 and 0x12 before it.
template <typename T>
bool StoreBigEndian(uint32_t dst, T value) {
  std::array<uint8_t, sizeof(T)> bytes;
  using U = std::conditional_t<sizeof(T) == 1, uint8_t,
                               std::conditional_t<sizeof(T) == 2, uint16_t,
                                                  std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>>;
  U bits = std::bit_cast<U>(value);
  for (size_t i = sizeof(T); i-- > 0;) {
    bytes[i] = uint8_t(bits);
    if constexpr (sizeof(T) > 1) bits = U(bits >> 8);
  }
  return WriteGuestBytes(dst, bytes.data(), uint32_t(bytes.size()));
}

// For integer output kLong behaves as kNone, since the console's long has 32 bits. ScanText does
// tell them apart for floating point, where kLong selects a double.
enum class Length { kNone, kChar, kShort, kLong, kLongLong };

// One parsed format directive. A width or precision of -1 means absent, which differs from a
// precision of 0: "%.0d" prints nothing for the value 0, while "%d" prints "0".
struct Directive {
  std::string flags;
  int width = -1;
  int precision = -1;
  Length length = Length::kNone;
  char conversion = 0;
};

// Reads a decimal field of the format; false when it exceeds kFieldBound.
bool ReadNumber(std::string_view format, size_t& i, int& value) {
  // The bound is tested after each digit, so n stays near ten times kFieldBound at most and cannot
  // overflow however long the digit run is. With no digits the value is 0 and the call still
  // succeeds.
  uint64_t n = 0;
  while (i < format.size() && format[i] >= '0' && format[i] <= '9') {
    n = n * 10 + uint64_t(format[i++] - '0');
    if (n > kFieldBound) return false;
  }
  value = int(n);
  return true;
}

// Rebuilds the directive for the host's snprintf. The length is passed separately because the
// guest's own modifier may mean another size on the host; callers narrow the value first and ask
// for "ll" or nothing.
std::string HostDirective(const Directive& directive, std::string_view length, char conversion) {
  std::string s = "%" + directive.flags;
  if (directive.width >= 0) s += std::to_string(directive.width);
  if (directive.precision >= 0) s += "." + std::to_string(directive.precision);
  s += length;
  s += conversion;
  return s;
}

// One host snprintf into a stack buffer when the piece fits, which all but wide fields do.
template <typename T>
void AppendHost(std::string& out, const std::string& host_spec, T value) {
  char piece[128];
  const int n = std::snprintf(piece, sizeof(piece), host_spec.c_str(), value);
  // Covers both a host failure and a piece that is legitimately empty, such as "%s" of an empty
  // string; neither adds anything.
  if (n <= 0) return;
  if (size_t(n) < sizeof(piece)) {
    out.append(piece, size_t(n));
    return;
  }
  const size_t at = out.size();
  // snprintf writes a NUL after the n characters, so the string grows by one extra byte for it and
  // is then trimmed back.
  out.resize(at + size_t(n) + 1);
  std::snprintf(out.data() + at, size_t(n) + 1, host_spec.c_str(), value);
  out.resize(at + size_t(n));
}

// A directive with no flag, width or precision prints an integer exactly as its digits, so the
// host's format parser is skipped for it (default names print several per object).
bool IsPlain(const Directive& directive) {
  return directive.flags.empty() && directive.width < 0 && directive.precision < 0;
}

template <typename T>
void AppendDigits(std::string& out, T value, char conversion) {
  // The longest results fit in 24 characters: a 64-bit value has up to 22 octal digits, and the
  // smallest signed one takes 20 characters in decimal with its minus sign.
  char digits[24];
  const int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
  char* const end = std::to_chars(digits, digits + sizeof(digits), value, base).ptr;
  // std::to_chars writes hex digits in lower case, so 'X' needs this extra pass.
  if (conversion == 'X') {
    for (char* c = digits; c != end; ++c) {
      if (*c >= 'a' && *c <= 'f') *c = char(*c - 'a' + 'A');
    }
  }
  out.append(digits, end);
}

bool IsFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }

// The whole formatted text, or nullopt for a bad format or missing arguments.
std::optional<std::string> FormatAll(std::string_view format, std::span<const uint64_t> args) {
  std::string out;
  size_t next = 0;
  // Hands out argument words in order. Widths and precisions given by '*' draw from the same
  // sequence as the values, so "%*.*f" takes three words: width, precision, number.
  auto take = [&](uint64_t& word) {
    if (next >= args.size()) return false;
    word = args[next++];
    return true;
  };
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      // The literal run up to the next directive in one piece.
      const size_t end = std::min(format.find('%', i), format.size());
      out.append(format, i, end - i);
      i = end;
      continue;
    }
    ++i;
    Directive directive;
    while (i < format.size() && IsFlag(format[i])) directive.flags += format[i++];
    uint64_t word = 0;
    if (i < format.size() && format[i] == '*') {
      ++i;
      if (!take(word)) return std::nullopt;
      int32_t w = int32_t(uint32_t(word));
      // As in C, a negative '*' width means left alignment with its absolute value: -8 acts as the
      // flag '-' with width 8. The smallest int32_t has no positive counterpart, so it is mapped
      // just past kFieldBound and refused by the next check.
      if (w < 0) {
        directive.flags += '-';
        w = w == std::numeric_limits<int32_t>::min() ? int32_t(kFieldBound) + 1 : -w;
      }
      if (uint32_t(w) > kFieldBound) return std::nullopt;
      directive.width = w;
    } else if (!ReadNumber(format, i, directive.width = 0)) {
      return std::nullopt;
    } else if (directive.width == 0) {
      // ReadNumber also gives 0 when there are no digits. A written zero cannot reach here as a
      // width, since the flag loop has already taken it, so 0 means that no width was given.
      directive.width = -1;
    }
    if (i < format.size() && format[i] == '.') {
      ++i;
      if (i < format.size() && format[i] == '*') {
        ++i;
        if (!take(word)) return std::nullopt;
        const int32_t p = int32_t(uint32_t(word));
        if (p >= 0 && uint32_t(p) > kFieldBound) return std::nullopt;
        // A negative '*' precision counts as no precision at all, whereas a '.' with no digits
        // after it means precision 0.
        directive.precision = p < 0 ? -1 : p;
      } else if (!ReadNumber(format, i, directive.precision = 0)) {
        return std::nullopt;
      }
    }
    if (i < format.size() && format[i] == 'h') {
      ++i;
      directive.length = Length::kShort;
      if (i < format.size() && format[i] == 'h') ++i, directive.length = Length::kChar;
    } else if (i < format.size() && format[i] == 'l') {
      ++i;
      directive.length = Length::kLong;
      if (i < format.size() && format[i] == 'l') ++i, directive.length = Length::kLongLong;
    }
    // A format that ends inside a directive, such as "100%", fails the whole text and discards
    // what was built so far.
    if (i >= format.size()) return std::nullopt;
    directive.conversion = format[i++];
    switch (directive.conversion) {
      case '%':
        out += '%';
        break;
      case 'd':
      case 'i': {
        if (!take(word)) return std::nullopt;
        if (directive.length == Length::kLongLong) {
          if (IsPlain(directive)) {
            AppendDigits(out, static_cast<long long>(int64_t(word)), 'd');
          } else {
            AppendHost(out, HostDirective(directive, "ll", 'd'), static_cast<long long>(int64_t(word)));
          }
          break;
        }
        // The upper half of the word is dropped before any narrowing: 0x100000005 prints as 5. The
        // shorter lengths then sign-extend, so 0xFF prints as 255 with "%d" and as -1 with "%hhd".
        int32_t v = int32_t(uint32_t(word));  // the console's 32-bit wrap
        if (directive.length == Length::kShort) v = int16_t(v);
        if (directive.length == Length::kChar) v = int8_t(v);
        if (IsPlain(directive)) {
          AppendDigits(out, int(v), 'd');
        } else {
          AppendHost(out, HostDirective(directive, "", 'd'), int(v));
        }
        break;
      }
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        if (!take(word)) return std::nullopt;
        if (directive.length == Length::kLongLong) {
          if (IsPlain(directive)) {
            AppendDigits(out, static_cast<unsigned long long>(word), directive.conversion);
          } else {
            AppendHost(out, HostDirective(directive, "ll", directive.conversion),
                       static_cast<unsigned long long>(word));
          }
          break;
        }
        // The unsigned counterpart zero-extends, so a word of 0xFFFFFFFF prints as ffffffff with
        // "%x", ffff with "%hx" and ff with "%hhx".
        uint32_t v = uint32_t(word);
        if (directive.length == Length::kShort) v = uint16_t(v);
        if (directive.length == Length::kChar) v = uint8_t(v);
        if (IsPlain(directive)) {
          AppendDigits(out, unsigned(v), directive.conversion);
        } else {
          AppendHost(out, HostDirective(directive, "", directive.conversion), unsigned(v));
        }
        break;
      }
      case 'c': {
        if (!take(word)) return std::nullopt;
        // The precision is dropped because C gives it no meaning for 'c'. A character of 0 is
        // kept: snprintf counts it, and the piece is appended by length.
        Directive plain = directive;
        plain.precision = -1;
        AppendHost(out, HostDirective(plain, "", 'c'), int(uint8_t(word)));
        break;
      }
      case 'p': {
        if (!take(word)) return std::nullopt;
        Directive plain = directive;
        plain.precision = -1;
        // Pointers print as upper-case hex padded with zeros to at least 8 digits, so 0x1234
        // becomes 00001234. The precision must go, since printf ignores the '0' flag for an
        // integer that has one.
        plain.flags += '0';
        if (plain.width < 8) plain.width = 8;
        AppendHost(out, HostDirective(plain, "", 'X'), unsigned(uint32_t(word)));
        break;
      }
      case 's': {
        if (!take(word)) return std::nullopt;
        const uint32_t address = uint32_t(word);
        // A null argument prints this text instead of failing, and it still obeys width and
        // precision: "%.3s" gives "(nu".
        std::string text = "(null)";
        if (address != 0) {
          // With a precision the guest string needs no NUL, so no more than that many characters
          // are read. "%.4s" of a four-byte tag that ends right before an unreadable page
          // therefore works, and "%.0s" reads nothing.
          const uint32_t bound = directive.precision >= 0 ? uint32_t(directive.precision) : kGuestTextBound;
          std::optional<std::string> read = ReadGuestText(address, bound);
          if (!read) {
            ORVIX_LOG_ERROR(LogCategory(), "Console: %s argument {:#010x} is not readable guest memory", address);
            return std::nullopt;
          }
          text = std::move(*read);
        }
        AppendHost(out, HostDirective(directive, "", 's'), text.c_str());
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        if (!take(word)) return std::nullopt;
        // The argument word carries the bits of a double, so it is reinterpreted here and not
        // converted as an integer.
        AppendHost(out, HostDirective(directive, "", directive.conversion), std::bit_cast<double>(word));
        break;
      }
      default:
        ORVIX_LOG_ERROR(LogCategory(), "Console: format conversion '%{}' is not supported", directive.conversion);
        return std::nullopt;
    }
  }
  return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The value of a digit or letter in bases up to 36. The 99 for other characters lies above every
// base used here, so one comparison with the base both validates a character and ends the number.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// A scanned number before it is fitted to a type. Sign and magnitude stay apart so that each
// Saturate function can apply the limits of its own target; once overflow is set, the magnitude no
// longer matters.
struct ScannedInteger {
  bool negative = false;
  uint64_t magnitude = 0;
  bool overflow = false;
};

// An integer of the given base (0: by its prefix) from text[at, end); false when no digit.
bool ScanInteger(std::string_view text, size_t& at, size_t end, int base, ScannedInteger& out) {
  size_t i = at;
  if (i < end && (text[i] == '+' || text[i] == '-')) out.negative = text[i++] == '-';
  // The prefix is consumed when a hex digit follows it. From "0xg" the scan takes just "0" and
  // leaves "xg" for the rest of the format.
  if ((base == 0 || base == 16) && i + 1 < end && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < end && DigitValue(text[i + 2]) < 16) {
    i += 2;
    base = 16;
  } else if (base == 0) {
    // The leading zero is not skipped: it counts as a digit, which lets a lone "0" succeed. "09"
    // selects base 8, yields 0 and stops before the 9.
    base = (i < end && text[i] == '0') ? 8 : 10;
  }
  const size_t first = i;
  while (i < end && DigitValue(text[i]) < base) {
    const uint64_t d = uint64_t(DigitValue(text[i++]));
    // Tests whether magnitude * base + d would pass 64 bits, without computing it. Digits are
    // still consumed after an overflow, so the position ends behind the whole number.
    if (out.magnitude > (std::numeric_limits<uint64_t>::max() - d) / uint64_t(base)) {
      out.overflow = true;
    } else {
      out.magnitude = out.magnitude * uint64_t(base) + d;
    }
  }
  // On failure the caller's position is unchanged, even if a sign was read.
  if (i == first) return false;
  at = i;
  return true;
}

int32_t SaturateSigned32(const ScannedInteger& n) {
  // The negative limit is one larger than the positive one, so -2147483648 is exact and
  // -2147483649 is clamped. Negating in 64 bits keeps 0x80000000 representable.
  if (n.negative) return (n.overflow || n.magnitude > 0x80000000ull) ? std::numeric_limits<int32_t>::min()
                                                                     : int32_t(-int64_t(n.magnitude));
  return (n.overflow || n.magnitude > 0x7FFFFFFFull) ? std::numeric_limits<int32_t>::max() : int32_t(n.magnitude);
}

// A minus sign wraps the value as strtoul does: "-1" gives 0xFFFFFFFF. A magnitude beyond 32 bits
// gives the maximum with either sign.
uint32_t SaturateUnsigned32(const ScannedInteger& n) {
  if (n.overflow || n.magnitude > 0xFFFFFFFFull) return 0xFFFFFFFFu;
  return n.negative ? uint32_t(0u - uint32_t(n.magnitude)) : uint32_t(n.magnitude);
}

int64_t SaturateSigned64(const ScannedInteger& n) {
  constexpr uint64_t kMin = uint64_t(1) << 63;
  if (n.negative) return (n.overflow || n.magnitude > kMin) ? std::numeric_limits<int64_t>::min()
                                                            : int64_t(0 - n.magnitude);
  return (n.overflow || n.magnitude >= kMin) ? std::numeric_limits<int64_t>::max() : int64_t(n.magnitude);
}

uint64_t SaturateUnsigned64(const ScannedInteger& n) {
  if (n.overflow) return std::numeric_limits<uint64_t>::max();
  return n.negative ? 0 - n.magnitude : n.magnitude;
}

}  // namespace

// Copies a guest string up to its NUL, or its first bound characters if no NUL comes before that;
// such a cut is not reported. Null addresses and unreadable memory give nullopt. Any bytes
// gathered before the failure are dropped.
std::optional<std::string> ReadGuestText(uint32_t address, uint32_t bound) {
  if (address == 0) return std::nullopt;
  memory::Memory& memory = *memory::Memory::active();
  std::string text;
  while (text.size() < bound) {
    // Checking one page at a time means a string may end just before an unreadable page: the next
    // page is looked at only if no NUL was found in this one.
    const uint32_t n = std::min<uint32_t>(PageRest(address), bound - uint32_t(text.size()));
    if (!GuestRangeOk(memory, address, n)) {
      return std::nullopt;
    }
    const char* host = reinterpret_cast<const char*>(memory.TranslateVirtual(address));
    const void* nul = std::memchr(host, 0, n);
    if (nul != nullptr) {
      text.append(host, static_cast<const char*>(nul));
      return text;
    }
    text.append(host, n);
    address += n;
    if (address == 0) return std::nullopt;  // ran off the top of the address space
  }
  return text;
}

// Splits the format into literal and conversion pieces. Anything beyond a bare integer conversion,
// such as "%5d" or "%s", gives nullopt, as does a format with more than kPieceCapacity pieces, so
// the caller needs another route such as FormatText. Literal pieces are views into format, whose
// characters must outlive the result.
std::optional<PlainIntegerFormat> PlainIntegerFormat::Parse(std::string_view format) {
  PlainIntegerFormat plain;
  auto add = [&plain](Piece piece) {
    if (plain.count_ == kPieceCapacity) return false;
    plain.pieces_[plain.count_++] = piece;
    return true;
  };
  for (size_t i = 0; i < format.size();) {
    if (format[i] != '%') {
      const size_t end = std::min(format.find('%', i), format.size());
      if (!add({format.substr(i, end - i)})) return std::nullopt;
      i = end;
      continue;
    }
    ++i;
    if (i < format.size() && format[i] == '%') {
      // The literal is the second '%' of the format itself, so no separate storage is needed.
      if (!add({format.substr(i, 1)})) return std::nullopt;
      ++i;
      continue;
    }
    Width width = Width::kWord;
    if (i < format.size() && format[i] == 'h') {
      ++i;
      width = Width::kShort;
      if (i < format.size() && format[i] == 'h') ++i, width = Width::kChar;
    } else if (i < format.size() && format[i] == 'l') {
      ++i;  // the console's long is 32-bit
      if (i < format.size() && format[i] == 'l') ++i, width = Width::kLongLong;
    }
    if (i >= format.size()) return std::nullopt;
    const char conversion = format[i++];
    if (std::string_view("diuoxX").find(conversion) == std::string_view::npos) return std::nullopt;
    if (!add({{}, conversion, width})) return std::nullopt;
    // Print compares this count with its arguments once, before it writes any piece.
    ++plain.conversions_;
  }
  return plain;
}

namespace {

// The digits of value in base 10, 8 or 16 (upper case when upper), right-aligned at end; their
// start.
// "00" to "99": decimal digits two at a time halve the chain of divisions.
constexpr std::array<char, 200> kDigitPairs = [] {
  // The number i sits at index 2 * i: for 42, entries 84 and 85 hold '4' and '2'.
  std::array<char, 200> pairs{};
  for (int i = 0; i < 100; ++i) pairs[2 * i] = char('0' + i / 10), pairs[2 * i + 1] = char('0' + i % 10);
  return pairs;
}();

// Writes the digits backwards so that they finish at end, and returns the first one; the caller
// must leave room in front of end. In base 10, 12345 gives the pair 45, then 23, and the remaining
// 1 comes from the last loop.
template <unsigned kBase, typename T>
char* DigitsInBase(char* end, T value, const char* table) {
  if constexpr (kBase == 10) {
    while (value >= 100) {
      const unsigned pair = unsigned(value % 100);
      value = T(value / 100);
      end -= 2;
      end[0] = kDigitPairs[2 * pair];
      end[1] = kDigitPairs[2 * pair + 1];
    }
    if (value >= 10) {
      end -= 2;
      end[0] = kDigitPairs[2 * unsigned(value)];
      end[1] = kDigitPairs[2 * unsigned(value) + 1];
      return end;
    }
  }
  // The body runs once even for 0, which therefore prints as "0" and not as an empty text.
  do {
    *--end = table[value % kBase];
    value = T(value / kBase);
  } while (value != 0);
  return end;
}

// Turns the run-time base into a template constant, so that each instance divides by a fixed
// number. A base other than 10 or 16 is treated as 8.
template <typename T>
char* DigitsBefore(char* end, T value, unsigned base, bool upper) {
  const char* const table = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  if (base == 10) return DigitsInBase<10>(end, value, table);
  if (base == 16) return DigitsInBase<16>(end, value, table);
  return DigitsInBase<8>(end, value, table);
}

// Small pieces: a loop beats a call.
void CopyShort(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; ++i) to[i] = from[i];
}

}  // namespace

int32_t PlainIntegerFormat::Print(char* out, size_t out_size, std::span<const uint64_t> args) const {
  // This check covers every later read of args, which the loop below leaves unchecked. Surplus
  // arguments are ignored.
  if (args.size() < conversions_) {
    if (out_size > 0) out[0] = 0;
    return -1;
  }
  // The whole text is counted, as snprintf counts it; what fits is stored.
  size_t length = 0;
  auto put = [&](const char* text, size_t n) {
    // The condition keeps the subtraction from wrapping, also when out_size is 0, and one byte
    // stays free for the NUL. With out_size 8 and 5 characters already counted, a piece of 6
    // stores 2 and raises the count to 11.
    if (length + 1 < out_size) CopyShort(out + length, text, std::min(n, out_size - 1 - length));
    length += n;
  };
  size_t next = 0;
  for (size_t k = 0; k < count_; ++k) {
    const Piece& piece = pieces_[k];
    if (piece.conversion == 0) {
      put(piece.literal.data(), piece.literal.size());
      continue;
    }
    const uint64_t word = args[next++];
    const bool is_signed = piece.conversion == 'd' || piece.conversion == 'i';
    const unsigned base = piece.conversion == 'o' ? 8 : (piece.conversion == 'x' || piece.conversion == 'X') ? 16 : 10;
    const bool upper = piece.conversion == 'X';
    char digits[24];
    char* const end = digits + sizeof(digits);
    char* first = end;
    if (is_signed) {
      int64_t v = int64_t(word);
      if (piece.width != Width::kLongLong) {
        int32_t w = int32_t(uint32_t(word));  // the console's 32-bit wrap
        if (piece.width == Width::kShort) w = int16_t(w);
        if (piece.width == Width::kChar) w = int8_t(w);
        v = w;
      }
      // Negating as unsigned is defined even for the smallest int64_t, whose magnitude 2^63 does
      // not fit the signed type.
      const uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
      first = DigitsBefore(end, magnitude, base, upper);
      if (v < 0) *--first = '-';
    } else if (piece.width == Width::kLongLong) {
      first = DigitsBefore(end, word, base, upper);
    } else {
      uint32_t v = uint32_t(word);
      if (piece.width == Width::kShort) v = uint16_t(v);
      if (piece.width == Width::kChar) v = uint8_t(v);
      first = DigitsBefore(end, v, base, upper);
    }
    put(first, size_t(end - first));
  }
  // The NUL follows the text if it fitted, otherwise it takes the last byte of the buffer.
  if (out_size > 0) out[std::min(length, out_size - 1)] = 0;
  return int32_t(std::min<size_t>(length, std::numeric_limits<int32_t>::max()));
}

// Follows snprintf: the result is the full length even when the output is cut, and an out_size of
// 0 just measures. A bad format or a missing argument returns -1 and leaves an empty string.
int32_t FormatText(char* out, size_t out_size, std::string_view format, std::span<const uint64_t> args) {
  const std::optional<std::string> text = FormatAll(format, args);
  if (!text) {
    if (out_size > 0) out[0] = 0;
    return -1;
  }
  if (out_size > 0) {
    const size_t n = std::min(text->size(), out_size - 1);
    std::memcpy(out, text->data(), n);
    out[n] = 0;
  }
  return int32_t(std::min<size_t>(text->size(), std::numeric_limits<int32_t>::max()));
}

// An unreadable format returns -1 with the destination untouched, while a format that fails to
// expand leaves an empty string there if dst_size allows one. With dst_size 0 nothing is written
// and the length is returned.
int32_t GuestVsprintf(uint32_t dst, uint32_t dst_size, uint32_t format, std::span<const uint64_t> args) {
  const std::optional<std::string> format_text = ReadGuestText(format);
  if (!format_text) {
    ORVIX_LOG_ERROR(LogCategory(), "Console: format {:#010x} is not readable guest memory", format);
    return -1;
  }
  std::optional<std::string> text = FormatAll(*format_text, args);
  if (!text) {
    if (dst_size > 0) StoreBigEndian<uint8_t>(dst, 0);
    return -1;
  }
  const size_t length = text->size();
  if (dst_size == 0) return int32_t(length);
  // A text of 20 characters for a 16-byte destination stores 15 and the NUL, and the call still
  // returns 20.
  const uint32_t n = uint32_t(std::min<size_t>(length, dst_size - 1));
  if (n < length) {
    ORVIX_LOG_WARN(LogCategory(), "Console: formatted text of {} characters cut to the {}-byte destination {:#010x}",
                   length, dst_size, dst);
  }
  // The stored part and its NUL in one write.
  text->resize(n);
  text->push_back(0);
  if (!WriteGuestBytes(dst, text->data(), n + 1)) return -1;
  return int32_t(std::min<size_t>(length, std::numeric_limits<int32_t>::max()));
}

// Returns the number of values stored, or -1 if the input ends before anything was converted. Each
// entry of outs is a guest address, used in order by the conversions that are not suppressed. A
// mismatch ends the scan and keeps what was stored before it.
int32_t ScanText(std::string_view text, std::string_view format, std::span<const uint32_t> outs) {
  size_t at = 0;
  size_t next_out = 0;
  int32_t assigned = 0;
  bool converted_any = false;
  // Suppressed conversions count as converted here, so input that ends after a successful "%*d"
  // returns 0 and not -1.
  auto input_failure = [&] { return converted_any ? assigned : -1; };
  for (size_t i = 0; i < format.size();) {
    const char f = format[i];
    // White space in the format matches any run of it in the text, including none.
    if (IsSpace(f)) {
      while (at < text.size() && IsSpace(text[at])) ++at;
      ++i;
      continue;
    }
    if (f != '%') {
      if (at >= text.size()) return input_failure();
      if (text[at] != f) return assigned;
      ++at;
      ++i;
      continue;
    }
    ++i;
    if (i < format.size() && format[i] == '%') {
      while (at < text.size() && IsSpace(text[at])) ++at;
      if (at >= text.size()) return input_failure();
      if (text[at] != '%') return assigned;
      ++at;
      ++i;
      continue;
    }
    bool suppress = false;
    if (i < format.size() && format[i] == '*') suppress = true, ++i;
    int width = 0;
    if (!ReadNumber(format, i, width)) return assigned;
    Length length = Length::kNone;
    if (i < format.size() && format[i] == 'h') {
      ++i;
      length = Length::kShort;
      if (i < format.size() && format[i] == 'h') ++i, length = Length::kChar;
    } else if (i < format.size() && (format[i] == 'l' || format[i] == 'L')) {
      ++i;
      length = Length::kLong;
      if (i < format.size() && format[i] == 'l') ++i, length = Length::kLongLong;
    }
    if (i >= format.size()) return assigned;
    const char conversion = format[i++];
    // Every conversion but 'c' skips leading white space, and the skipped characters do not count
    // towards the width.
    if (conversion != 'c') {
      while (at < text.size() && IsSpace(text[at])) ++at;
    }
    if (at >= text.size()) return input_failure();
    // A width of 0 means none was given. The field includes a sign or prefix: "%3d" on "-1234"
    // reads -12.
    const size_t end = width > 0 ? std::min(text.size(), at + size_t(width)) : text.size();
    uint32_t out = 0;
    if (!suppress) {
      if (next_out >= outs.size()) return assigned;
      out = outs[next_out++];
    }
    bool stored = true;
    switch (conversion) {
      case 'd':
      case 'i':
      case 'u':
      case 'o':
      case 'x':
      case 'X': {
        // For 'i' base 0 lets the prefix decide: "0x1F" gives 31, "017" gives 15 and "17" gives
        // 17.
        const int base = conversion == 'd' || conversion == 'u' ? 10 : conversion == 'i' ? 0 : conversion == 'o' ? 8 : 16;
        ScannedInteger n;
        if (!ScanInteger(text, at, end, base, n)) return assigned;
        converted_any = true;
        if (suppress) break;
        const bool is_signed = conversion == 'd' || conversion == 'i';
        if (length == Length::kLongLong) {
          stored = is_signed ? StoreBigEndian(out, SaturateSigned64(n)) : StoreBigEndian(out, SaturateUnsigned64(n));
          break;
        }
        // The value is clamped to 32 bits first, and shorter lengths then keep its low bits:
        // "70000" read by "%hd" is 0x11170 and stores 0x1170, or 4464.
        const uint32_t v = is_signed ? uint32_t(SaturateSigned32(n)) : SaturateUnsigned32(n);
        if (length == Length::kChar) {
          stored = StoreBigEndian(out, uint8_t(v));
        } else if (length == Length::kShort) {
          stored = StoreBigEndian(out, uint16_t(v));
        } else {
          stored = StoreBigEndian(out, v);
        }
        break;
      }
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
      case 'a':
      case 'A': {
        // The copy ends where the field ends, which keeps strtod and strtof from reading past the
        // width: "%3f" on "12345" converts 123 and leaves "45".
        const std::string token(text.substr(at, end - at));
        char* stop = nullptr;
        errno = 0;
        // The length decides how many guest bytes are written: "%lf" stores an 8-byte double,
        // plain "%f" a 4-byte float.
        if (length == Length::kLong || length == Length::kLongLong) {
          const double v = std::strtod(token.c_str(), &stop);
          if (stop == token.c_str()) return assigned;
          if (!suppress) stored = StoreBigEndian(out, v);
        } else {
          const float v = std::strtof(token.c_str(), &stop);
          if (stop == token.c_str()) return assigned;
          if (!suppress) stored = StoreBigEndian(out, v);
        }
        at += size_t(stop - token.c_str());
        converted_any = true;
        break;
      }
      case 's':
      case 'c': {
        // Without a width nothing bounds how many bytes the conversion would write to the guest's
        // buffer.
        if (width == 0 && conversion == 's') {
          ORVIX_LOG_ERROR(LogCategory(), "Console: scan conversion %s without a width is refused");
          return assigned;
        }
        const size_t limit = conversion == 'c' ? std::min(text.size(), at + size_t(width > 0 ? width : 1)) : end;
        const size_t first = at;
        if (conversion == 's') {
          while (at < limit && !IsSpace(text[at])) ++at;
        } else {
          at = limit;
        }
        converted_any = true;
        if (suppress) break;
        std::string bytes(text.substr(first, at - first));
        // The NUL comes on top of the width, so "%5s" can write 6 bytes. 'c' stores its characters
        // without one.
        if (conversion == 's') bytes.push_back(0);
        stored = WriteGuestBytes(out, bytes.data(), uint32_t(bytes.size()));
        break;
      }
      default:
        ORVIX_LOG_ERROR(LogCategory(), "Console: scan conversion '%{}' is not supported", conversion);
        return assigned;
    }
    // A refused guest write ends the scan, and its conversion is not counted.
    if (!stored) return assigned;
    if (!suppress) ++assigned;
  }
  return assigned;
}

// Both strings are copied before the scan starts, so a destination that overlaps the input or the
// format cannot change what is being scanned.
int32_t GuestVsscanf(uint32_t text, uint32_t format, std::span<const uint32_t> outs) {
  const std::optional<std::string> input = ReadGuestText(text);
  const std::optional<std::string> format_text = ReadGuestText(format);
  if (!input || !format_text) {
    ORVIX_LOG_ERROR(LogCategory(), "Console: sscanf of {:#010x} by {:#010x}: not readable guest memory", text, format);
    return -1;
  }
  return ScanText(*input, *format_text, outs);
}

// Returns a guest address, or 0 when the needle is absent or either string is unreadable. An empty
// needle matches at once and gives haystack itself.
uint32_t GuestStrstr(uint32_t haystack, uint32_t needle) {
  const std::optional<std::string> h = ReadGuestText(haystack);
  const std::optional<std::string> n = ReadGuestText(needle);
  if (!h || !n) {
    ORVIX_LOG_ERROR(LogCategory(), "Console: strstr of {:#010x} and {:#010x}: not readable guest memory", haystack,
                    needle);
    return 0;
  }
  const size_t at = h->find(*n);
  // The copy holds one character per guest byte from haystack on, so the index found is also the
  // guest offset.
  return at == std::string::npos ? 0 : haystack + uint32_t(at);
}

}  // namespace orvix::console
