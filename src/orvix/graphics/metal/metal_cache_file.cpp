/*
 * Gives each write its own temporary suffix, such as ".tmp.4242.0", and leaves the replacement to
 * ReplaceFile; the atomic counter separates threads, the process id separates processes.
 */
#include "orvix/graphics/metal/metal_cache_file.h"

#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>

#include "orvix/base/file_io.h"

namespace orvix::graphics::metal {

bool WriteCacheFile(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  static std::atomic<uint64_t> next_temporary{0};
  const std::string suffix = fmt::format(".tmp.{}.{}", ::getpid(), next_temporary.fetch_add(1));
  return ReplaceFile(path, bytes, error, suffix);
}

}  // namespace orvix::graphics::metal
