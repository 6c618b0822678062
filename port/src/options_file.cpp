/*
 * Turns the options dialog's choices into TOML text, replaces the options file on disk, and
 * applies that file to the settings. Saving and loading share no state beyond the file itself. A
 * file the settings refuse is renamed to the first free ".refused" name, and failures are logged
 * rather than thrown to the caller by way of error codes.
 */
#include "options_file.h"

#include <sstream>
#include <toml++/toml.h>

#include "orvix/base/file_io.h"
#include "orvix/cvar.h"
#include "orvix/log.h"

namespace tarn::ui {

std::string OptionsFileText(const OptionsFileValues& values) {
  toml::table table;
  table.insert_or_assign("fullscreen", values.fullscreen);
  // A later insert with the same name replaces an earlier one: the last of two equal binding names
  // wins, and a binding named like a key below loses to it.
  for (const auto& [name, keys] : values.bindings) table.insert_or_assign(name, keys);
  table.insert_or_assign("mnk_mouse", values.mouse);
  table.insert_or_assign("user_language", int64_t{values.language_code});
  table.insert_or_assign("video_mode_height", int64_t{values.height});
  table.insert_or_assign("video_mode_width", int64_t{values.width});
  table.insert_or_assign("window_height", int64_t{values.height});
  table.insert_or_assign("window_width", int64_t{values.width});
  std::ostringstream text;
  text << toml::toml_formatter(table) << '\n';
  return text.str();
}

bool WriteOptionsFile(const std::filesystem::path& path, std::string_view text) {
  std::error_code ignored;
  // A folder that could not be made is not reported here; ReplaceFile then fails and its error is
  // logged.
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::string error;
  if (!orvix::ReplaceFile(path, text, &error)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: can't write {}", error);
    return false;
  }
  return true;
}

namespace {

// Enough names for every refusal a user could leave behind; past them the file stays in place.
constexpr int kMaxRefusedNames = 100;

std::optional<std::filesystem::path> FreeRefusedName(const std::filesystem::path& path) {
  for (int n = 1; n <= kMaxRefusedNames; ++n) {
    std::filesystem::path candidate = path;
    candidate += n == 1 ? std::string(".refused") : ".refused-" + std::to_string(n);
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as a taken name.
    if (!std::filesystem::exists(std::filesystem::symlink_status(candidate, error))) return candidate;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> LoadOptionsFile(const std::filesystem::path& path) {
  std::error_code error;
  if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return std::nullopt;
  if (orvix::cvar::LoadConfig(path)) return std::nullopt;
  const std::optional<std::filesystem::path> aside = FreeRefusedName(path);
  if (!aside) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: {} was refused and no free name is left to move it aside",
                    path.string());
    return std::nullopt;
  }
  // The new name only extends the old one, so the file stays in its folder.
  std::filesystem::rename(path, *aside, error);
  if (error) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: {} was refused and cannot be moved aside: {}", path.string(),
                    error.message());
    return std::nullopt;
  }
  return aside;
}

}  // namespace tarn::ui
