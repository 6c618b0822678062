#include "options_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdio>
#include <sstream>
#include <toml++/toml.h>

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
  const std::string temporary = path.string() + ".tmp";
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: can't write {}: {}", temporary, std::strerror(errno));
    return false;
  }
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    written = n > 0;
    if (written) done += size_t(n);
  }
  // On the disk before the rename, so that the name never points at a file that a crash cut short.
  written = written && fsync(fd) == 0;
  const int error = errno;
  written = close(fd) == 0 && written;
  if (!written) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: can't write {}: {}", temporary, std::strerror(error));
    return false;
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    ORVIX_LOG_ERROR(orvix::log::core(), "TARN: can't replace {}: {}", path.string(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace tarn::ui
