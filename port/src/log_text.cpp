/*
 * Copies text byte by byte into printable ASCII, cutting the input to its limit before escaping
 * it.
 */
#include "log_text.h"

namespace tarn {

std::string EscapedForLog(std::string_view text, size_t limit) {
  const std::string_view kept = text.substr(0, limit);
  std::string out;
  out.reserve(kept.size());
  for (const char byte : kept) {
    // Unsigned, since a negative char would index kHex below its start: byte 0xE9 gives \xe9.
    const auto c = static_cast<unsigned char>(byte);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c >= 0x7F) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += byte;
    }
  }
  if (kept.size() < text.size()) out += "...";
  return out;
}

}  // namespace tarn
