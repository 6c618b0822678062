// Text conversions of typed settings.
#include <fmt/format.h>

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>

#include "orvix/cvar.h"

namespace orvix::cvar {
namespace {

std::string_view SkipLeadingSpace(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  return text;
}

// Digits of an unsigned number, decimal or "0x" hexadecimal, covering all of text.
bool ParseMagnitude(std::string_view text, uint64_t* out) {
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, *out, base);
  return error == std::errc() && stop == end;
}

}  // namespace

bool ParseBool(std::string_view text) { return text == "1" || text == "yes" || text == "true"; }
bool IsBoolText(std::string_view text) { return ParseBool(text) || text == "0" || text == "no" || text == "false"; }

bool ParseInt64(std::string_view text, int64_t* out) {
  text = SkipLeadingSpace(text);
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  uint64_t magnitude = 0;
  if (!ParseMagnitude(text, &magnitude)) return false;
  constexpr uint64_t kMaxPositive = std::numeric_limits<int64_t>::max();
  if (magnitude > kMaxPositive + (negative ? 1 : 0)) return false;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool ParseUint64(std::string_view text, uint64_t* out) {
  text = SkipLeadingSpace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return ParseMagnitude(text, out);
}

bool ParseDouble(std::string_view text, double* out) {
  if (text.empty()) return false;
  const std::string copy(text);  // strtod needs the terminator
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  if (end == copy.c_str() || end != copy.c_str() + copy.size()) return false;
  *out = value;
  return true;
}

namespace detail {

bool ParseValue(std::string_view text, bool* out) {
  *out = ParseBool(text);
  return true;
}

bool ParseValue(std::string_view text, int32_t* out) {
  int64_t value = 0;
  if (!ParseInt64(text, &value) || value < std::numeric_limits<int32_t>::min() ||
      value > std::numeric_limits<int32_t>::max()) {
    return false;
  }
  *out = static_cast<int32_t>(value);
  return true;
}

bool ParseValue(std::string_view text, uint32_t* out) {
  uint64_t value = 0;
  if (!ParseUint64(text, &value) || value > std::numeric_limits<uint32_t>::max()) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool ParseValue(std::string_view text, int64_t* out) { return ParseInt64(text, out); }
bool ParseValue(std::string_view text, uint64_t* out) { return ParseUint64(text, out); }
bool ParseValue(std::string_view text, double* out) { return ParseDouble(text, out); }

bool ParseValue(std::string_view text, std::string* out) {
  out->assign(text);
  return true;
}

std::string PrintValue(bool value) { return value ? "true" : "false"; }
std::string PrintValue(int64_t value) { return fmt::format("{}", value); }
std::string PrintValue(uint64_t value) { return fmt::format("{}", value); }
std::string PrintValue(double value) { return fmt::format("{:.6f}", value); }
// Hexadecimal: strtod reads it back exactly whatever the thread's rounding mode.
std::string ExactText(double value) { return fmt::format("{:a}", value); }

}  // namespace detail
}  // namespace orvix::cvar
