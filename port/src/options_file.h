// The options file pc-options.toml: one flat TOML table of the options dialog's choices, which
// the settings registry applies at start-up like any settings file.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarn::ui {

struct OptionsFileValues {
  bool fullscreen = false;
  bool mouse = false;
  int32_t language_code = 1;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<std::pair<std::string, std::string>> bindings;  // setting name, keys
};

// The file's text: the keys in ascending byte order, one per line, then a line feed.
std::string OptionsFileText(const OptionsFileValues& values);
// Writes text to path + ".tmp", flushed to the disk, and renames it over path, so that the old
// file stays whole until the new one is; false, logged, when any step failed.
bool WriteOptionsFile(const std::filesystem::path& path, std::string_view text);

// Applies the options file at path to the settings. A file that is refused (unreadable, not a
// regular file, too large, too deep or not TOML) is moved aside to "<name>.refused" (or
// ".refused-2" and on when that is taken), so that the next save cannot overwrite what it holds;
// returns where it went. Nothing for a missing file or one that was applied.
std::optional<std::filesystem::path> LoadOptionsFile(const std::filesystem::path& path);

}  // namespace tarn::ui
