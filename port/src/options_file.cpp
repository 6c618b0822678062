#include "options_file.h"

#include <sstream>
#include <toml++/toml.h>

#include "orvix/base/file_io.h"
#include "orvix/log.h"

namespace tarn::ui {

std::string OptionsFileText(const OptionsFileValues& values) {
  toml::table table;
  table.insert_or_assign("fullscreen", values.fullscreen);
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
  std::filesystem::create_directories(path.parent_path(), ignored);
  std::string error;
  if (!orvix::ReplaceFile(path, text, &error)) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: can't write {}", error);
    return false;
  }
  return true;
}

}  // namespace tarn::ui
