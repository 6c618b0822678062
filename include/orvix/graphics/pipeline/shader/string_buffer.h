// A growing text buffer for listings: reset, append text or one character, append formatted.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvix::graphics {

class StringBuffer {
 public:
  void Reset() { text_.clear(); }
  void Append(char c) { text_.push_back(c); }
  void Append(std::string_view text) { text_.append(text.data(), text.data() + text.size()); }
  template <typename... Args>
  void AppendFormat(fmt::format_string<Args...> format, Args&&... args) {
    // Formats straight into the buffer, without an intermediate copy.
    fmt::format_to(fmt::appender(text_), format, std::forward<Args>(args)...);
  }

  std::string_view to_string_view() const { return std::string_view(text_.data(), text_.size()); }
  std::string to_string() const { return fmt::to_string(text_); }
  size_t length() const { return text_.size(); }

 private:
  fmt::memory_buffer text_;
};

}  // namespace orvix::graphics
