// Outside text (guest strings, script lines) as it may enter a log line: it can neither forge a
// line, nor reach the terminal as an escape sequence, nor fill the log.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarn {

// `text` with backslashes doubled and every byte outside printable ASCII written as \xHH; past
// `limit` bytes of `text`, the rest is left out and "..." closes the result.
std::string EscapedForLog(std::string_view text, size_t limit = std::string_view::npos);

}  // namespace tarn
