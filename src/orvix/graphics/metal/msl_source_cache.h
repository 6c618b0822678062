// The MSL source cache: the shading-language text that SPIRV-Cross made for a SPIR-V module, one
// small file per key in one folder, so that a later run reads the text instead of converting again.
//
// File "<key as %016llX>.mslsrcache", all integers little-endian:
//   +0 "MSCV", +4 format version, +8 key, +16 text length n (1 to 16 MiB), +20 XXH3-64 of the text,
//   +28 the text. Bytes after the text are ignored.
// A file that is not of this format, of another key or whose text is cut short or altered is
// rejected with a warning and replaced by the next store. The folder is bounded in bytes: a store
// that takes it past the bound removes the files used least recently until it is well below.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

namespace orvix::graphics::metal {

inline constexpr char kMslSourceCacheMagic[4] = {'M', 'S', 'C', 'V'};
// 2 added the text hash; files of version 1 are rejected as stale.
inline constexpr uint32_t kMslSourceCacheFormatVersion = 2;
inline constexpr size_t kMslSourceCacheHeaderSize = 28;
inline constexpr uint32_t kMslSourceCacheMaxTextBytes = 16 * 1024 * 1024;
inline constexpr uint64_t kMslSourceCacheDefaultMaxBytes = uint64_t(512) * 1024 * 1024;

// Why a file was not served; kOk when it was.
enum class MslSourceCacheFileError {
  kOk,
  kTruncatedHeader,
  kBadMagic,
  kStaleVersion,
  kKeyMismatch,
  kBadLength,
  kTruncatedText,
  kHashMismatch,
};
const char* MslSourceCacheFileErrorText(MslSourceCacheFileError error);

// The file's bytes for key and text (1 to kMslSourceCacheMaxTextBytes bytes).
std::string EncodeMslSourceCacheFile(uint64_t key, std::string_view text);
// Checks a whole file read for key; on kOk *text holds the text, else it is left empty.
MslSourceCacheFileError DecodeMslSourceCacheFile(std::string_view bytes, uint64_t key, std::string* text);

class MslSourceCache {
 public:
  explicit MslSourceCache(uint64_t max_bytes = kMslSourceCacheDefaultMaxBytes) : max_bytes_(max_bytes) {}
  MslSourceCache(const MslSourceCache&) = delete;
  MslSourceCache& operator=(const MslSourceCache&) = delete;

  // Takes folder (created with its parents) as the cache's; empty turns the cache off, and so
  // does a folder that cannot be created (with a warning). Logs where the cache lies and how much
  // it holds, and trims it to the bound.
  void SetDirectory(const std::filesystem::path& folder);
  void ClearDirectory();
  std::filesystem::path directory() const;

  // True and *text filled when a valid file for key exists. A file that exists but is not valid is
  // logged and not served.
  bool Load(uint64_t key, std::string* text);
  // Writes the file for key through a temporary file of a name no other store uses and a rename;
  // an empty text or one above kMslSourceCacheMaxTextBytes is not stored. Failures are logged.
  void Store(uint64_t key, std::string_view text);

  std::filesystem::path PathOf(uint64_t key) const;

 private:
  std::filesystem::path PathLocked(uint64_t key) const;
  // Removes the least recently used files until the folder holds at most 7/8 of the bound.
  void Trim(const std::filesystem::path& folder);

  const uint64_t max_bytes_;
  mutable std::mutex mutex_;
  std::filesystem::path folder_;
  // Bytes of cache files in folder_ as last counted plus what was stored since.
  uint64_t stored_bytes_ = 0;
  std::mutex trim_mutex_;
};

// The process-wide cache that the conversion reads and writes.
MslSourceCache& GetMslSourceCache();
void SetMslShaderSourceCacheDirectory(const std::filesystem::path& folder);
void ClearMslShaderSourceCacheDirectory();
bool LoadCachedMslSource(uint64_t key, std::string* text);
void StoreCachedMslSource(uint64_t key, std::string_view text);

}  // namespace orvix::graphics::metal
