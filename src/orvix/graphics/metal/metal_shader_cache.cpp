/*
 * Serves compiled Metal libraries from a map in memory, backed by checksummed files. Load tries
 * the map, then reads and validates the file and adds the result to the map; Store fills the map
 * first and the file second. File work runs with the mutex released, so each method samples the
 * enabled state and the path under the lock, and Load tests the state again before it keeps what
 * it read. No library is served or written until Initialize has succeeded, and Shutdown returns to
 * that state.
 */
#include "orvix/graphics/metal/metal_shader_cache.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <bit>
#include <cstddef>
#include <cstring>
#include <system_error>

#include "orvix/base/file_io.h"
#include "orvix/graphics/metal/metal_cache_file.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

std::unique_ptr<MetalShaderCache> g_metal_shader_cache = std::make_unique<MetalShaderCache>();

namespace {

// FileHeader is copied to and from the file byte for byte, with no swapping, so the layout holds
// only on such a host.
static_assert(std::endian::native == std::endian::little, "cache files are host-order little-endian");

constexpr char kMagic[4] = {'V', 'C', 'L', 'M'};

struct FileHeader {
  char magic[4];
  uint32_t version;
  uint64_t key;
  uint32_t name_length;
  uint32_t data_length;
  uint64_t compile_options;
  uint64_t checksum;
};
// Padding would become part of the format. In this order there is none: 4 + 4 + 8 + 4 + 4 + 8 + 8
// = 40.
static_assert(sizeof(FileHeader) == MetalShaderCache::kHeaderBytes);
static_assert(offsetof(FileHeader, version) == 4 && offsetof(FileHeader, key) == 8);
static_assert(offsetof(FileHeader, name_length) == 16 && offsetof(FileHeader, data_length) == 20);
static_assert(offsetof(FileHeader, compile_options) == 24 && offsetof(FileHeader, checksum) == 32);
// 32 bytes: all fields before the checksum, which cannot cover itself.
constexpr size_t kChecksummedHeaderBytes = offsetof(FileHeader, checksum);

// 40 + 4096 + 268435456 = 268439592 bytes, the longest file that ParseFile could accept.
constexpr uint64_t kLargestFile =
    MetalShaderCache::kHeaderBytes + MetalShaderCache::kMaxNameBytes + uint64_t(MetalShaderCache::kMaxDataBytes);

// The hash of the header is the seed for the payload's hash, so one value guards both. Every
// header field but checksum must be set before the call.
uint64_t Checksum(const FileHeader& header, std::string_view payload) {
  return XXH3_64bits_withSeed(payload.data(), payload.size(), XXH3_64bits(&header, kChecksummedHeaderBytes));
}

}  // namespace

bool MetalShaderCache::Initialize(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  entries_.clear();
  cache_folder_.clear();
  enabled_ = false;
  // Set before the folder is known to be usable, so after a failure GetDiskPath still gives a path
  // in it while Load and Store do nothing.
  cache_folder_ = folder;
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // create_directories also returns false for a folder that already exists, so the error code is
  // tested and not the result. When is_directory answers no without an error, the message falls
  // back to not_a_directory.
  if (error || !std::filesystem::is_directory(folder, error)) {
    ORVIX_LOG_WARN(log::core(), "MetalShaderCache: Failed to create cache directory {}: {}", folder.string(),
                   error ? error.message() : std::make_error_code(std::errc::not_a_directory).message());
    return false;
  }
  enabled_ = true;
  return true;
}

void MetalShaderCache::Shutdown() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  cache_folder_.clear();
  enabled_ = false;
}

uint64_t MetalShaderCache::GetCacheKey(uint64_t a, uint64_t b, uint32_t c) {
  // Fixed offsets in a zeroed array keep indeterminate padding out of the hash. A change of layout
  // would change the keys, and with them the file names.
  unsigned char bytes[24] = {};
  std::memcpy(bytes, &a, 8);
  std::memcpy(bytes + 8, &b, 8);
  std::memcpy(bytes + 16, &c, 4);
  return XXH3_64bits(bytes, sizeof(bytes));
}

MetalShaderCache::Stats MetalShaderCache::GetStats() const {
  std::lock_guard lock(mutex_);
  Stats stats;
  stats.memory_entries = entries_.size();
  // Names are not counted, only library bytes.
  for (const auto& [key, entry] : entries_) stats.memory_bytes += entry.data.size();
  stats.total_entries = stats.memory_entries;
  stats.total_bytes = stats.memory_bytes;
  return stats;
}

bool MetalShaderCache::Load(uint64_t key, uint64_t compile_options, CachedMetallib* out) {
  if (!out) return false;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    const auto found = entries_.find(key);
    // An entry built with other options counts as a miss and the file is tried instead. The file
    // name depends on the key alone, so ParseFile makes the same comparison there.
    if (found != entries_.end() && found->second.compile_options == compile_options) {
      *out = found->second;
      return true;
    }
  }
  CachedMetallib loaded;
  if (!LoadFromDisk(key, compile_options, &loaded)) return false;
  {
    std::lock_guard lock(mutex_);
    // Shutdown may have run while the file was being read; without this test the entry would land
    // in the cleared map.
    if (!enabled_) return false;
    // An entry stored meanwhile stays; one of other options gives way.
    const auto [entry, inserted] = entries_.try_emplace(key, loaded);
    if (!inserted && entry->second.compile_options != compile_options) entry->second = loaded;
  }
  *out = std::move(loaded);
  return true;
}

// Reads the file without touching the map. The mutex is not recursive, so a caller must not hold
// it.
bool MetalShaderCache::LoadFromDisk(uint64_t key, uint64_t compile_options, CachedMetallib* out) {
  if (!out) return false;
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    path = DiskPathLocked(key);
  }
  std::error_code exists_error;
  // A file that does not exist is an ordinary miss and is not logged.
  if (!std::filesystem::exists(path, exists_error)) return false;
  std::string error;
  const std::optional<std::string> bytes = ReadRegularFile(path, kLargestFile, &error);
  std::string reason;
  if (!bytes) {
    reason = error;
  } else if (ParseFile(*bytes, key, compile_options, out, &reason)) {
    return true;
  }
  ORVIX_LOG_WARN(log::core(), "MetalShaderCache: Ignoring cache file {}: {}; the library is built again", path.string(),
                 reason);
  return false;
}

void MetalShaderCache::Store(uint64_t key, std::string_view name, const void* data, size_t size,
                             uint64_t compile_options) {
  // The same limits that ParseFile enforces, so that what is stored can be read back.
  if (!data || size == 0 || size > kMaxDataBytes || name.size() > kMaxNameBytes) return;
  CachedMetallib entry;
  entry.name = name;
  entry.data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
  entry.compile_options = compile_options;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return;
    // The map gets a copy, which leaves the local entry for the file write after the lock is
    // released.
    entries_.insert_or_assign(key, entry);
  }
  // The result is ignored: after a failed write, which is logged, the library is still served from
  // memory.
  StoreToDisk(key, entry);
}

bool MetalShaderCache::StoreToDisk(uint64_t key, const CachedMetallib& entry) {
  if (entry.data.size() > kMaxDataBytes || entry.name.size() > kMaxNameBytes) return false;
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    if (!enabled_) return false;
    path = DiskPathLocked(key);
  }
  std::string error;
  if (!WriteCacheFile(path, SerializeFile(key, entry), &error)) {
    ORVIX_LOG_WARN(log::core(), "MetalShaderCache: Failed to write cache file: {}", error);
    return false;
  }
  return true;
}

std::filesystem::path MetalShaderCache::GetDiskPath(uint64_t key) const {
  std::lock_guard lock(mutex_);
  return DiskPathLocked(key);
}

// The caller holds mutex_, which guards cache_folder_. Key 0x1F gives
// 000000000000001F.metalshcache.
std::filesystem::path MetalShaderCache::DiskPathLocked(uint64_t key) const {
  return cache_folder_ / fmt::format("{:016X}.metalshcache", key);
}

std::string MetalShaderCache::SerializeFile(uint64_t key, const CachedMetallib& entry) {
  FileHeader header{};
  std::memcpy(header.magic, kMagic, sizeof(kMagic));
  header.version = kFormatVersion;
  header.key = key;
  // The narrowing loses nothing as long as the sizes are within the limits, which StoreToDisk
  // checks before it calls.
  header.name_length = uint32_t(entry.name.size());
  header.data_length = uint32_t(entry.data.size());
  header.compile_options = entry.compile_options;
  std::string bytes(sizeof(header), '\0');
  bytes += entry.name;
  bytes.append(reinterpret_cast<const char*>(entry.data.data()), entry.data.size());
  // Comes after all other fields are set, and the finished header then overwrites the 40 zero
  // bytes reserved for it. With a name of 5 bytes and 100 of data, the data starts at 45 and the
  // file has 145 bytes.
  header.checksum = Checksum(header, std::string_view(bytes).substr(sizeof(header)));
  std::memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

// Checks run from identity to lengths to checksum, and out is written only after the last one, so
// a refused file leaves it unchanged. Both out and reason must be non-null.
bool MetalShaderCache::ParseFile(std::string_view bytes, uint64_t key, uint64_t compile_options, CachedMetallib* out,
                                 std::string* reason) {
  FileHeader header;
  if (bytes.size() < sizeof(header)) {
    *reason = fmt::format("{} bytes, shorter than its header", bytes.size());
    return false;
  }
  // Copied and not cast, since the view promises no alignment for a FileHeader.
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.magic, kMagic, sizeof(kMagic)) != 0) {
    *reason = "not a library cache file";
    return false;
  }
  if (header.version != kFormatVersion) {
    *reason = fmt::format("stale: format version {}, not {}", header.version, kFormatVersion);
    return false;
  }
  if (header.key != key) {
    *reason = fmt::format("stale: written for key {:016X}", header.key);
    return false;
  }
  if (header.compile_options != compile_options) {
    *reason = fmt::format("stale: compiled with options {:X}, not {:X}", header.compile_options, compile_options);
    return false;
  }
  if (header.name_length > kMaxNameBytes || header.data_length > kMaxDataBytes) {
    *reason = fmt::format("corrupt: name of {} bytes, data of {} bytes", header.name_length, header.data_length);
    return false;
  }
  const std::string_view payload = bytes.substr(sizeof(header));
  const uint64_t expected = uint64_t(header.name_length) + header.data_length;
  // An exact match, so the substr calls below stay in range and trailing bytes are refused too.
  if (payload.size() != expected) {
    *reason = fmt::format("corrupt: {} bytes after the header, {} expected", payload.size(), expected);
    return false;
  }
  if (Checksum(header, payload) != header.checksum) {
    *reason = "corrupt: checksum mismatch";
    return false;
  }
  out->name.assign(payload.substr(0, header.name_length));
  const std::string_view data = payload.substr(header.name_length);
  out->data.assign(reinterpret_cast<const uint8_t*>(data.data()),
                   reinterpret_cast<const uint8_t*>(data.data()) + data.size());
  out->compile_options = header.compile_options;
  return true;
}

}  // namespace orvix::graphics::metal
