#include "orvix/system/filesystem.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

namespace orvix::filesystem {
namespace {

bool SameIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

}  // namespace

std::filesystem::path GetExecutablePath() {
  std::error_code error;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : exe;
}

std::filesystem::path GetExecutableFolder() {
  const std::filesystem::path exe = GetExecutablePath();
  if (exe.empty()) {
    std::error_code error;
    return std::filesystem::current_path(error);
  }
  return exe.parent_path();
}

std::filesystem::path GetUserFolder() {
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home == '/') return data_home;
  if (const char* home = std::getenv("HOME"); home && *home) return std::filesystem::path(home) / ".local" / "share";
  return std::filesystem::path("/tmp");
}

std::optional<std::filesystem::path> ResolveCaseInsensitive(const std::filesystem::path& root,
                                                            std::string_view relative) {
  if (!relative.empty() && (relative.front() == '/' || relative.front() == '\\')) return std::nullopt;
  std::vector<std::string> components;
  std::string component;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i == relative.size() || relative[i] == '/' || relative[i] == '\\') {
      if (component == "..") return std::nullopt;
      if (!component.empty() && component != ".") components.push_back(component);
      component.clear();
    } else {
      component += relative[i];
    }
  }
  std::filesystem::path path = root;
  bool exists = true;
  for (const std::string& name : components) {
    std::error_code error;
    if (exists && !std::filesystem::exists(path / name, error)) {
      exists = false;
      for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
        const std::string entry_name = entry.path().filename().string();
        if (SameIgnoringAsciiCase(entry_name, name)) {
          path /= entry_name;
          exists = true;
          break;
        }
      }
      if (exists) continue;
    }
    path /= name;
  }
  return path;
}

}  // namespace orvix::filesystem
