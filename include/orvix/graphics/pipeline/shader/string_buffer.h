// A growing text buffer for listings: reset, append text or one character, append formatted.
#pragma once

#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace orvix::graphics {

class StringBuffer {
 public:
  void Reset() { text_.clear(); }
  void Append(char c) { text_.push_back(c); }
  void Append(std::string_view text) { text_.append(text); }
  template <typename... Args>
  void AppendFormat(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(text_), format, std::forward<Args>(args)...);
  }

  std::string_view to_string_view() const { return text_; }
  std::string to_string() const { return text_; }
  size_t length() const { return text_.size(); }

 private:
  std::string text_;
};

}  // namespace orvix::graphics
