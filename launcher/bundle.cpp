/*
 * Loads the bundle's info file into a key-value map and answers queries for the build number, the
 * program and other values from it. The running program's own link gives the root when none is
 * passed in. Resource lookups go to the disk on each call, and a missing or malformed item comes
 * back as none, or as 0 for the build.
 */
#include "launcher/bundle.h"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <system_error>

namespace tarn::launcher {

namespace fs = std::filesystem;

std::optional<Bundle> Bundle::open(const fs::path& root) {
  const fs::path info = root / kResourcesFolder / kInfoFile;
  std::error_code error;
  // file_size reports a failure as the largest uintmax_t, so the size limit refuses that case too.
  if (!fs::is_regular_file(info, error) || fs::file_size(info, error) > kMaxInfoSize || error) return std::nullopt;
  std::ifstream in(info);
  if (!in) return std::nullopt;
  std::map<std::string, std::string, std::less<>> values;
  for (std::string line; std::getline(in, line);) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos || line.starts_with('#')) continue;
    // Only the first "=" splits, so "a=b=c" stores "b=c" under "a". emplace keeps the first of two
    // lines with the same key.
    values.emplace(line.substr(0, equals), line.substr(equals + 1));
  }
  return Bundle(root, std::move(values));
}

std::optional<Bundle> Bundle::running() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return open(program.parent_path());
}

std::optional<std::string> Bundle::value(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

int64_t Bundle::build() const {
  const std::optional<std::string> text = value(kBuildKey);
  return text ? parseDecimal(*text).value_or(0) : 0;
}

std::optional<fs::path> Bundle::executable() const {
  const std::optional<std::string> name = value(kExecutableKey);
  // Joining an absolute path would replace root_, so a name with a slash is refused. Whether the
  // program exists is not checked here.
  if (!name || name->empty() || name->find('/') != std::string::npos || *name == "..") return std::nullopt;
  return root_ / *name;
}

std::optional<fs::path> Bundle::resource(std::string_view name, std::string_view type) const {
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  const fs::path path = root_ / kResourcesFolder / file;
  std::error_code error;
  if (!fs::is_regular_file(path, error)) return std::nullopt;
  return path;
}

std::optional<int64_t> parseDecimal(std::string_view text) {
  const bool plus = text.starts_with('+');
  if (plus) text.remove_prefix(1);
  // from_chars accepts "-" but not "+", hence the strip above; without this test "+-5" would pass
  // as -5.
  if (text.empty() || (plus && text.starts_with('-'))) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isExecutableFile(const fs::path& file) {
  std::error_code error;
  return fs::is_regular_file(file, error) && ::access(file.c_str(), X_OK) == 0;
}

}  // namespace tarn::launcher
