/*
 * Keeps converted shader text on disk by key: Encode puts a header before the text, Decode accepts
 * only bytes that agree with that header, and MslSourceCache moves them between memory and one
 * folder. Load and Store take the folder under mutex_ and do their file work with it released;
 * Store and SetDirectory look at folder_ again before they change stored_bytes_. That sum decides
 * when Trim runs, and Trim counts the folder afresh from disk. The free functions at the end
 * forward to one process-wide cache, which neither loads nor stores until a folder is set.
 */
#include "msl_source_cache.h"

#include <fmt/format.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "orvix/base/file_io.h"
#include "orvix/graphics/metal/metal_cache_file.h"
#include "orvix/log.h"

namespace orvix::graphics::metal {

namespace {

static_assert(std::endian::native == std::endian::little, "the cache file's integers are stored as the host's");

// The fields of the file's header, in order.
struct MslSourceCacheFileHeader {
  char magic[4];
  uint32_t version;
  uint64_t key;
  uint32_t text_length;
  uint64_t text_hash;
} __attribute__((packed));
// 4 + 4 + 8 + 4 + 8 = 28 bytes. Without the packed attribute text_hash would be aligned to offset
// 24 and the struct would grow to 32, so the layout on disk would change.
static_assert(sizeof(MslSourceCacheFileHeader) == kMslSourceCacheHeaderSize);
static_assert(offsetof(MslSourceCacheFileHeader, version) == 4);
static_assert(offsetof(MslSourceCacheFileHeader, key) == 8);
static_assert(offsetof(MslSourceCacheFileHeader, text_length) == 16);
static_assert(offsetof(MslSourceCacheFileHeader, text_hash) == 20);

constexpr std::string_view kCacheFileExtension = ".mslsrcache";
// A temporary file this old was left by a store that never finished (a killed process).
constexpr auto kAbandonedTemporaryAge = std::chrono::hours(1);

struct CacheFile {
  std::filesystem::path path;
  uint64_t size;
  // The time of the last write, not of the last read; Load sets it anew on each hit, which makes
  // it a time of last use.
  std::filesystem::file_time_type used;
};

// The cache files of folder; temporary files of stores that were cut off long ago are removed.
std::vector<CacheFile> ListCacheFiles(const std::filesystem::path& folder) {
  std::vector<CacheFile> files;
  std::error_code ec;
  const auto now = std::filesystem::file_time_type::clock::now();
  // An error on opening or advancing ends the loop rather than throwing, so a folder that cannot
  // be read gives an empty or partial list.
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    std::error_code entry_ec;
    if (!it->is_regular_file(entry_ec)) continue;
    const std::filesystem::path& path = it->path();
    std::filesystem::file_time_type used = it->last_write_time(entry_ec);
    // The file may have vanished since the folder was read, for instance through a store's rename;
    // such an entry is skipped.
    if (entry_ec) continue;
    // Tested before the extension: a name such as X.mslsrcache.tmp.7 has the extension .7 and
    // would be passed over below without its age being looked at. Younger temporary files are left
    // alone because a store may still be writing them.
    if (path.filename().string().find(std::string(kCacheFileExtension) + ".tmp.") != std::string::npos) {
      if (now - used > kAbandonedTemporaryAge) std::filesystem::remove(path, entry_ec);
      continue;
    }
    if (path.extension() != kCacheFileExtension) continue;
    uint64_t size = it->file_size(entry_ec);
    if (entry_ec) continue;
    files.push_back({path, size, used});
  }
  return files;
}

uint64_t TotalSize(const std::vector<CacheFile>& files) {
  uint64_t total = 0;
  for (const CacheFile& file : files) total += file.size;
  return total;
}

}  // namespace

const char* MslSourceCacheFileErrorText(MslSourceCacheFileError error) {
  switch (error) {
    case MslSourceCacheFileError::kOk: return "valid";
    case MslSourceCacheFileError::kTruncatedHeader: return "header cut short";
    case MslSourceCacheFileError::kBadMagic: return "not a cache file";
    case MslSourceCacheFileError::kStaleVersion: return "stale format version";
    case MslSourceCacheFileError::kKeyMismatch: return "written for another key";
    case MslSourceCacheFileError::kBadLength: return "text length out of range";
    case MslSourceCacheFileError::kTruncatedText: return "text cut short";
    case MslSourceCacheFileError::kHashMismatch: return "text does not match its hash";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler that
  // checks enum switches can point out a new error without a text.
  return "unknown";
}

// Does not check the size itself: Store has already turned away empty texts and those above the
// limit, which also keeps the narrowing to 32 bits exact.
std::string EncodeMslSourceCacheFile(uint64_t key, std::string_view text) {
  MslSourceCacheFileHeader header{};
  std::memcpy(header.magic, kMslSourceCacheMagic, sizeof(header.magic));
  header.version = kMslSourceCacheFormatVersion;
  header.key = key;
  header.text_length = uint32_t(text.size());
  header.text_hash = XXH3_64bits(text.data(), text.size());
  std::string bytes(sizeof(header) + text.size(), '\0');
  std::memcpy(bytes.data(), &header, sizeof(header));
  std::memcpy(bytes.data() + sizeof(header), text.data(), text.size());
  return bytes;
}

MslSourceCacheFileError DecodeMslSourceCacheFile(std::string_view bytes, uint64_t key, std::string* text) {
  // Cleared before any check, so no failure leaves a caller with text from an earlier call.
  text->clear();
  MslSourceCacheFileHeader header;
  if (bytes.size() < sizeof(header)) return MslSourceCacheFileError::kTruncatedHeader;
  // Copied out because the string's bytes are not a header object; this is read only after the
  // size check has shown that all 28 bytes are there.
  std::memcpy(&header, bytes.data(), sizeof(header));
  if (std::memcmp(header.magic, kMslSourceCacheMagic, sizeof(header.magic)) != 0) {
    return MslSourceCacheFileError::kBadMagic;
  }
  // Checked before the fields that follow, since another version may lay them out differently;
  // version 1, for one, had no text hash.
  if (header.version != kMslSourceCacheFormatVersion) return MslSourceCacheFileError::kStaleVersion;
  if (header.key != key) return MslSourceCacheFileError::kKeyMismatch;
  // No store writes an empty text: a length of 0 is a damaged file, not a cached conversion.
  if (header.text_length == 0 || header.text_length > kMslSourceCacheMaxTextBytes) {
    return MslSourceCacheFileError::kBadLength;
  }
  std::string_view body = bytes.substr(sizeof(header));
  if (body.size() < header.text_length) return MslSourceCacheFileError::kTruncatedText;
  // Cut to the stated length before hashing, so trailing bytes do not count. A 133-byte file with
  // text_length 100 has a 105-byte body, of which the first 100 are hashed and returned.
  body = body.substr(0, header.text_length);
  if (XXH3_64bits(body.data(), body.size()) != header.text_hash) return MslSourceCacheFileError::kHashMismatch;
  text->assign(body);
  return MslSourceCacheFileError::kOk;
}

void MslSourceCache::SetDirectory(const std::filesystem::path& folder) {
  {
    std::lock_guard lock(mutex_);
    folder_ = folder;
    // The old folder's sum must not carry over; the new one starts at 0 until the files have been
    // counted below.
    stored_bytes_ = 0;
    if (folder_.empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) {
      ORVIX_LOG_WARN(log::core(), "MslShader: Failed to create source cache directory {}: {}", folder_.string(), ec.message());
      folder_.clear();
      return;
    }
  }
  // Listing can take long in a large folder, so it runs without mutex_ and other threads can go on
  // loading and storing.
  std::vector<CacheFile> files = ListCacheFiles(folder);
  uint64_t total = TotalSize(files);
  ORVIX_LOG_INFO(log::core(), "MslShader: MSL source cache at {} ({} files, {} bytes, bound {} bytes)", folder.string(),
                 files.size(), total, max_bytes_);
  bool over = false;
  {
    std::lock_guard lock(mutex_);
    // Another thread may have switched or cleared the folder during the count; this total then
    // belongs to a folder no longer in use and is dropped.
    if (folder_ != folder) return;
    stored_bytes_ = total;
    over = total > max_bytes_;
  }
  if (over) Trim(folder);
}

void MslSourceCache::ClearDirectory() {
  std::lock_guard lock(mutex_);
  folder_.clear();
  stored_bytes_ = 0;
}

std::filesystem::path MslSourceCache::directory() const {
  std::lock_guard lock(mutex_);
  return folder_;
}

// The caller holds mutex_ and has checked that folder_ is not empty; with an empty one the result
// would be a bare file name relative to the working directory. Key 0x1F gives
// 000000000000001F.mslsrcache.
std::filesystem::path MslSourceCache::PathLocked(uint64_t key) const {
  return folder_ / fmt::format("{:016X}{}", key, kCacheFileExtension);
}

std::filesystem::path MslSourceCache::PathOf(uint64_t key) const {
  std::lock_guard lock(mutex_);
  if (folder_.empty()) return {};
  return PathLocked(key);
}

bool MslSourceCache::Load(uint64_t key, std::string* text) {
  // Decode writes through the pointer without a check of its own.
  if (!text) return false;
  std::filesystem::path path = PathOf(key);
  if (path.empty()) return false;
  std::error_code ec;
  // A missing file is the ordinary miss and returns without a warning; the warnings below are for
  // files that exist but cannot be used.
  if (!std::filesystem::exists(path, ec)) return false;
  std::string error;
  // The limit is the largest file Store can write, 28 + 16777216 = 16777244 bytes.
  std::optional<std::string> bytes = ReadRegularFile(path, kMslSourceCacheHeaderSize + kMslSourceCacheMaxTextBytes,
                                                     &error);
  if (!bytes) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Rejected MSL source cache file: {}", error);
    return false;
  }
  MslSourceCacheFileError result = DecodeMslSourceCacheFile(*bytes, key, text);
  if (result != MslSourceCacheFileError::kOk) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Rejected MSL source cache file {}: {}", path.string(),
                   MslSourceCacheFileErrorText(result));
    return false;
  }
  // Files in use are the last to be trimmed.
  std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now(), ec);
  return true;
}

void MslSourceCache::Store(uint64_t key, std::string_view text) {
  if (text.empty() || text.size() > kMslSourceCacheMaxTextBytes) return;
  // The folder as it was set, not the file's parent: the two differ by a trailing separator.
  std::filesystem::path folder;
  std::filesystem::path path;
  {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) return;
    folder = folder_;
    // Built under the same lock as the copy of the folder, so that both name the same folder even
    // if SetDirectory runs right after.
    path = PathLocked(key);
  }
  std::string bytes = EncodeMslSourceCacheFile(key, text);
  std::string error;
  if (!WriteCacheFile(path, bytes, &error)) {
    ORVIX_LOG_WARN(log::core(), "MslShader: Failed to store MSL source cache file: {}", error);
    return;
  }
  {
    std::lock_guard lock(mutex_);
    // The file went to the folder that was set when the store began; if that has changed, its
    // bytes must not be added to the new folder's sum.
    if (folder_ != folder) return;
    // Header included, as in the file sizes ListCacheFiles reports: a 100-byte text adds 128.
    // Replacing a file adds its full size again, so the sum can run ahead of the folder until the
    // next count.
    stored_bytes_ += bytes.size();
    if (stored_bytes_ <= max_bytes_) return;
  }
  Trim(folder);
}

// Call without mutex_ held: it is locked at the end here, and a std::mutex cannot be taken twice
// by one thread. Where both are held, trim_mutex_ comes first.
void MslSourceCache::Trim(const std::filesystem::path& folder) {
  // One trim at a time; a store that finds one running leaves the work to it.
  std::unique_lock trim_lock(trim_mutex_, std::try_to_lock);
  if (!trim_lock.owns_lock()) return;
  std::vector<CacheFile> files = ListCacheFiles(folder);
  // Oldest use first, so the loop below removes from the front.
  std::sort(files.begin(), files.end(), [](const CacheFile& a, const CacheFile& b) { return a.used < b.used; });
  uint64_t total = TotalSize(files);
  // Going an eighth below the bound keeps the next store from starting another trim at once. With
  // the default 512 MiB the target is 448 MiB.
  const uint64_t target = max_bytes_ - max_bytes_ / 8;
  uint64_t removed_bytes = 0;
  size_t removed_files = 0;
  for (const CacheFile& file : files) {
    if (total <= target) break;
    std::error_code ec;
    // A file that was not removed keeps its size in total, and the loop goes on to the next
    // oldest.
    if (!std::filesystem::remove(file.path, ec)) continue;
    total -= file.size;
    removed_bytes += file.size;
    ++removed_files;
  }
  ORVIX_LOG_INFO(log::core(), "MslShader: Trimmed MSL source cache {}: removed {} files ({} bytes), {} bytes kept",
                 folder.string(), removed_files, removed_bytes, total);
  std::lock_guard lock(mutex_);
  // Replaces the running sum with the counted one, unless the cache has moved to another folder
  // meanwhile.
  if (folder_ == folder) stored_bytes_ = total;
}

// The function-local static is initialised once even when several threads make the first call
// together.
MslSourceCache& GetMslSourceCache() {
  // Never destroyed: compile workers may still store while the process exits.
  static MslSourceCache* cache = new MslSourceCache();
  return *cache;
}

void SetMslShaderSourceCacheDirectory(const std::filesystem::path& folder) { GetMslSourceCache().SetDirectory(folder); }

void ClearMslShaderSourceCacheDirectory() { GetMslSourceCache().ClearDirectory(); }

bool LoadCachedMslSource(uint64_t key, std::string* text) { return GetMslSourceCache().Load(key, text); }

void StoreCachedMslSource(uint64_t key, std::string_view text) { GetMslSourceCache().Store(key, text); }

}  // namespace orvix::graphics::metal
