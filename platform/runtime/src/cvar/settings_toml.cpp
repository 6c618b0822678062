#include "cvar/settings_toml.h"

#include <fmt/format.h>

#include <vector>

#include "orvix/base/file_io.h"

namespace orvix::cvar::detail {
namespace {

// Skips a string starting at text[i] (a quote); returns the index after it, or text.size().
size_t SkipString(std::string_view text, size_t i) {
  const char quote = text[i];
  const bool multiline = text.substr(i, 3) == std::string(3, quote);
  size_t at = i + (multiline ? 3 : 1);
  while (at < text.size()) {
    const char c = text[at];
    if (quote == '"' && c == '\\') {
      at += 2;
      continue;
    }
    if (!multiline && c == '\n') return at;  // unterminated: the parser reports it
    if (c == quote && !multiline) return at + 1;
    if (c == quote && text.substr(at, 3) == std::string(3, quote)) {
      // One or two quotes right before the closing three are the text's own: the string ends
      // after the whole run, or what follows on the line would be taken for a string.
      size_t end = at + 3;
      while (end < text.size() && end < at + 5 && text[end] == quote) ++end;
      return end;
    }
    ++at;
  }
  return text.size();
}

}  // namespace

size_t TomlNestingDepth(std::string_view text) {
  // Open '[' and '{' of values; keys are read at the top and inside inline tables.
  std::vector<char> open;
  bool in_key = true;
  bool in_header = false;
  size_t header_depth = 0;  // levels of the current [table] header
  size_t key_depth = 0;     // dotted parts of the key being read, past its first
  size_t deepest = 0;
  const auto note = [&](size_t depth) { deepest = std::max(deepest, depth); };
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
      --i;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = SkipString(text, i) - 1;
      continue;
    }
    const size_t base = (open.empty() ? header_depth : 0) + open.size();
    if (c == '\n' && open.empty()) {
      in_key = true;
      if (in_header) header_depth = key_depth + 1;
      in_header = false;
      key_depth = 0;
      continue;
    }
    if (in_key && open.empty() && !in_header && c == '[') {
      in_header = true;
      header_depth = 0;
      key_depth = 0;
      continue;
    }
    if (in_header) {
      if (c == '.') note(++key_depth + 1);
      continue;
    }
    switch (c) {
      case '.':
        if (in_key) note(base + ++key_depth + 1);
        break;
      case '=':
        in_key = false;
        key_depth = 0;
        break;
      case '{':
      case '[':
        open.push_back(c);
        note(base + 1);
        in_key = c == '{';
        key_depth = 0;
        break;
      case '}':
      case ']':
        if (!open.empty()) open.pop_back();
        in_key = false;
        break;
      case ',':
        in_key = !open.empty() && open.back() == '{';
        key_depth = 0;
        break;
      default: break;
    }
  }
  return deepest;
}

std::optional<toml::table> ParseSettingsToml(std::string_view text, std::string_view source_name, std::string* error) {
  if (text.size() > kMaxSettingsFileBytes) {
    *error = fmt::format("{}: larger than {} bytes", source_name, kMaxSettingsFileBytes);
    return std::nullopt;
  }
  if (TomlNestingDepth(text) > kMaxSettingsNesting) {
    *error = fmt::format("{}: nests deeper than {} levels", source_name, kMaxSettingsNesting);
    return std::nullopt;
  }
  try {
    return toml::parse(text, source_name);
  } catch (const toml::parse_error& e) {
    *error = fmt::format("{}:{}:{}: {}", source_name, e.source().begin.line, e.source().begin.column, e.description());
    return std::nullopt;
  }
}

std::optional<toml::table> ReadSettingsToml(const std::filesystem::path& path, std::string* error, std::string* text) {
  std::optional<std::string> read = ReadRegularFile(path, kMaxSettingsFileBytes, error);
  if (!read) {
    *error = "cannot read " + *error;
    return std::nullopt;
  }
  std::optional<toml::table> table = ParseSettingsToml(*read, path.string(), error);
  if (text) *text = std::move(*read);
  return table;
}

}  // namespace orvix::cvar::detail
