#include "orvix/graphics/metal/probe_files.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "orvix/graphics/metal/forensic.h"

namespace orvix::graphics::metal::probe_files {

namespace {
// Longer than any number the probes read.
constexpr size_t kMaxNumberBytes = 32;
}  // namespace

std::string Path(std::string_view name) {
  if (forensic::root.empty()) return {};
  std::string path = forensic::root;
  path.append(name);
  return path;
}

bool Exists(std::string_view name) {
  const std::string path = Path(name);
  if (path.empty()) return false;
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

bool Remove(std::string_view name) {
  const std::string path = Path(name);
  return !path.empty() && std::remove(path.c_str()) == 0;
}

std::optional<uint64_t> ReadUnsigned(std::string_view name) {
  const std::string path = Path(name);
  if (path.empty()) return std::nullopt;
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  char text[kMaxNumberBytes];
  file.read(text, sizeof(text));
  const size_t length = size_t(file.gcount());
  size_t i = 0;
  while (i < length && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  if (i == length || !std::isdigit(static_cast<unsigned char>(text[i]))) return std::nullopt;
  uint64_t value = 0;
  for (; i < length && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    const uint64_t digit = uint64_t(text[i] - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(file);
}

}  // namespace orvix::graphics::metal::probe_files
