// libFuzzer entry: the Metal library cache's file reader. The input is read as a cache file of the
// key and compile options its header names, so that mutations get past those checks; a file that
// parses must serialise back to the same bytes. The input's first byte also splits the rest into a
// name and data for a written file, which must read back as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvix/graphics/metal/metal_shader_cache.h"

using orvix::graphics::metal::MetalShaderCache;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  uint64_t key = 0, options = 0;
  if (bytes.size() >= MetalShaderCache::kHeaderBytes) {
    std::memcpy(&key, bytes.data() + 8, sizeof(key));
    std::memcpy(&options, bytes.data() + 24, sizeof(options));
  }
  MetalShaderCache::CachedMetallib entry;
  std::string reason;
  if (MetalShaderCache::ParseFile(bytes, key, options, &entry, &reason) &&
      MetalShaderCache::SerializeFile(key, entry) != bytes) {
    std::abort();
  }

  if (size == 0) return 0;
  const size_t name_length = std::min<size_t>(data[0] * 16u, size - 1);
  MetalShaderCache::CachedMetallib written{bytes.substr(1, name_length), {data + 1 + name_length, data + size}, key};
  const std::string file = MetalShaderCache::SerializeFile(key, written);
  MetalShaderCache::CachedMetallib read;
  if (!MetalShaderCache::ParseFile(file, key, key, &read, &reason) || read.name != written.name ||
      read.data != written.data) {
    std::abort();
  }
  return 0;
}
