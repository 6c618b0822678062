/*
 * Maps probe names to files under forensic::root and tests, removes, reads or replaces them. Path
 * is the gate: it is empty while the root is, and the functions that take a name then return
 * before any file access. WriteWhole takes a finished path instead.
 */
#include "orvix/graphics/metal/probe_files.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "orvix/graphics/metal/forensic.h"

namespace orvix::graphics::metal::probe_files {

std::string Path(std::string_view name) {
  if (forensic::root.empty()) return {};
  // No separator is added, so root /tmp/x and name /a give /tmp/x/a.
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
  // An absent file gives false as well.
  return !path.empty() && std::remove(path.c_str()) == 0;
}

std::optional<uint32_t> ReadUnsigned(std::string_view name) {
  const std::string path = Path(name);
  if (path.empty()) return std::nullopt;
  const std::optional<std::string> text = forensic::ReadRequest(path);
  // A longer file holds no number the probes take.
  if (!text || text->size() > forensic::kRequestFileLimit) return std::nullopt;
  return forensic::ParseRequestValue(*text, UINT32_MAX);
}

bool WriteWhole(const std::string& path, const void* data, size_t size) {
  // A failed open sets the stream's fail bit; the write then does nothing and the result is false.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(static_cast<const char*>(data), std::streamsize(size));
  return bool(file);
}

}  // namespace orvix::graphics::metal::probe_files
