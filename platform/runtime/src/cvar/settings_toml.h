// Settings files as TOML, within bounds: toml++ recurses once per level of a dotted key or a
// nested value, so a deep file would exhaust the stack before it could be refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <toml++/toml.h>

namespace orvix::cvar::detail {

// Deeper than any real settings file (two levels: a table and its keys).
inline constexpr size_t kMaxSettingsNesting = 32;

// The deepest nesting of tables, arrays and dotted-key parts in TOML text, counted without
// parsing; strings and comments do not count.
size_t TomlNestingDepth(std::string_view text);

// The parsed table of a settings file's text; null with *error set (the source's name, the line
// where it applies, and why) for text over the size or nesting bound or that is not TOML.
std::optional<toml::table> ParseSettingsToml(std::string_view text, std::string_view source_name, std::string* error);

// The same for a file, read through ReadRegularFile within kMaxSettingsFileBytes; text (when not
// null) receives what was read.
std::optional<toml::table> ReadSettingsToml(const std::filesystem::path& path, std::string* error,
                                            std::string* text = nullptr);

}  // namespace orvix::cvar::detail
