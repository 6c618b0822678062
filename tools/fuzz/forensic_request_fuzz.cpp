// libFuzzer entry: a forensic request file's text is a value within its range or none, never a
// crash, and a value it gives prints back to the digits the file held.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "orvix/graphics/metal/forensic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using orvix::graphics::metal::forensic::ParseRequestValue;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const uint32_t maximum : {1u, 3u, 0xFFFFFFFFu}) {
    const std::optional<uint32_t> value = ParseRequestValue(text, maximum);
    if (!value) continue;
    if (*value > maximum) std::abort();
    // Only blanks surround the number, and its digits are the value's, after any leading zeros.
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    std::string_view digits = text.substr(first, last - first + 1);
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) std::abort();
    while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
    if (digits != std::to_string(*value)) std::abort();
  }
  return 0;
}
