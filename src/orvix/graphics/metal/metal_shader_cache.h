// A two-tier cache of compiled Metal libraries (metallib bytes) by 64-bit key: a map in memory in
// front of one file per key in a cache folder. One process-wide instance, g_metal_shader_cache.
//
// File "<key as 16 upper-case hex digits>.metalshcache", little-endian:
//    0  "VCLM"
//    4  u32 format version (kFormatVersion)
//    8  u64 key
//   16  u32 name length (at most kMaxNameBytes), u32 data length (at most kMaxDataBytes)
//   24  u64 compile options the library was built with (MslCompileOptions::Packed)
//   32  u64 checksum: XXH3-64 of the name and data, seeded with XXH3-64 of bytes 0 to 31
//   40  name, then data; nothing follows
// A file of another version, key or compile options is stale; one cut short, padded or with a
// wrong checksum is corrupt. Either is logged and not used, and the next store replaces it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace orvix::graphics::metal {

class MetalShaderCache {
 public:
  static constexpr uint32_t kFormatVersion = 2;
  static constexpr size_t kHeaderBytes = 40;
  static constexpr uint32_t kMaxNameBytes = 4096;
  // Far above any library of one shader; a larger length is taken as a broken file.
  static constexpr uint32_t kMaxDataBytes = 256u << 20;

  struct CachedMetallib {
    std::string name;
    std::vector<uint8_t> data;
    uint64_t compile_options = 0;
  };

  // Every library loaded or stored stays in memory, so the totals are those of the map.
  struct Stats {
    uint64_t memory_entries = 0;
    uint64_t memory_bytes = 0;
    uint64_t total_entries = 0;
    uint64_t total_bytes = 0;
  };

  MetalShaderCache() = default;
  MetalShaderCache(const MetalShaderCache&) = delete;
  MetalShaderCache& operator=(const MetalShaderCache&) = delete;

  // Starts over, empty, on folder (created with its parents). False, with a warning, and the cache
  // disabled, when the folder cannot be made.
  bool Initialize(const std::filesystem::path& folder);
  // Back to disabled and empty.
  void Shutdown();

  // XXH3-64 of a, b, c and four zero bytes, little-endian.
  static uint64_t GetCacheKey(uint64_t a, uint64_t b, uint32_t c);
  Stats GetStats() const;

  // The library of key built with compile_options, from memory or else from its file (then kept in
  // memory). False when disabled or missing; also for a file that is stale or corrupt (logged).
  bool Load(uint64_t key, uint64_t compile_options, CachedMetallib* out);
  bool LoadFromDisk(uint64_t key, uint64_t compile_options, CachedMetallib* out);
  // Keeps the library in memory, replacing any of key, and writes its file. Nothing when disabled,
  // without data or with more than kMaxDataBytes or a name over kMaxNameBytes.
  void Store(uint64_t key, std::string_view name, const void* data, size_t size, uint64_t compile_options);
  // True when the file is in place under its final name.
  bool StoreToDisk(uint64_t key, const CachedMetallib& entry);
  std::filesystem::path GetDiskPath(uint64_t key) const;

  // The file's bytes, and back: ParseFile is false, with *reason, for a file that is not the
  // library of key built with compile_options.
  static std::string SerializeFile(uint64_t key, const CachedMetallib& entry);
  static bool ParseFile(std::string_view bytes, uint64_t key, uint64_t compile_options, CachedMetallib* out,
                        std::string* reason);

 private:
  std::filesystem::path DiskPathLocked(uint64_t key) const;

  mutable std::mutex mutex_;
  bool enabled_ = false;
  std::filesystem::path cache_folder_;
  std::unordered_map<uint64_t, CachedMetallib> entries_;
};

// Made, disabled and empty, when the plug-in is loaded.
extern std::unique_ptr<MetalShaderCache> g_metal_shader_cache;

}  // namespace orvix::graphics::metal
