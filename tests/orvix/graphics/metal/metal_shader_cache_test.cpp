/*
 * Exercises a cache of compiled Metal libraries that has two tiers, a map in memory and a folder
 * with one file per key. Each fixture test works in a folder of its own, and a second cache object
 * over that folder plays the restarted process: its map starts empty, so what it returns must have
 * come from disk. Load demands that key, compile options and checksum all agree, and a file that
 * fails is logged and treated as a miss until Store replaces it. The format tests call
 * SerializeFile and ParseFile directly, without a folder.
 */
#include "orvix/graphics/metal/metal_shader_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xxhash.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvix/base/file_io.h"
#include "tests/support/log_capture.h"
#include "tests/support/source_root.h"

namespace orvix::graphics::metal::test {
namespace {

using orvix::test::LogCapture;

namespace fs = std::filesystem;
using CachedMetallib = MetalShaderCache::CachedMetallib;

// The leading zero byte shows that file names are padded: the key has to appear as all 16 hex
// digits, 00C0FFEE12345678.
constexpr uint64_t kKey = 0x00C0FFEE12345678;
constexpr uint64_t kOptions = 0x1'00020004;  // fast math, MSL 2.4

class MetalShaderCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files. The folder is two levels deep and neither level is made here, so Initialize has to
    // create both.
    folder_ = fs::temp_directory_path() /
              ("orvix_metallib_cache_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name()) /
              "metallib";
    ASSERT_TRUE(cache_.Initialize(folder_));
  }
  // Removes the parent, which is the level that carries the test's name, and the library folder
  // along with it.
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  // Makes bytes that depend on both position and seed: seed 1 gives 1, 8, 15 and so on, wrapping
  // at 256. Data that is shifted, cut or taken from another seed therefore does not compare equal.
  static std::vector<uint8_t> Library(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7);
    return bytes;
  }
  void Store(MetalShaderCache& cache, uint64_t key, const std::string& name, const std::vector<uint8_t>& data,
             uint64_t options = kOptions) {
    cache.Store(key, name, data.data(), data.size(), options);
  }
  // A file that cannot be read, or is larger than 1 MiB, comes back as an empty string, so a
  // comparison with known good bytes fails in that case too.
  std::string FileBytes(uint64_t key) {
    std::string error;
    return ReadRegularFile(cache_.GetDiskPath(key), 1 << 20, &error).value_or("");
  }
  void WriteFile(uint64_t key, const std::string& bytes) {
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // bytes are in the file before the next Load.
    std::ofstream(cache_.GetDiskPath(key), std::ios::binary | std::ios::trunc) << bytes;
  }
  // Lists whatever is in the folder, which also brings to light temporary files left by Store. The
  // order of directory entries is unspecified, so results are compared only where at most one name
  // is expected.
  std::vector<std::string> FolderEntries() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename().string());
    return names;
  }

  fs::path folder_;
  MetalShaderCache cache_;
};

TEST_F(MetalShaderCacheTest, LibrariesSurviveARestart) {
  const std::vector<uint8_t> data = Library(5000);
  Store(cache_, kKey, "vs_main0", data);
  CachedMetallib entry;
  ASSERT_TRUE(cache_.Load(kKey, kOptions, &entry));
  EXPECT_EQ(entry.name, "vs_main0");
  EXPECT_EQ(entry.data, data);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"00C0FFEE12345678.metalshcache"});

  // A new process: another instance over the same folder finds the file and keeps it in memory.
  MetalShaderCache restarted;
  ASSERT_TRUE(restarted.Initialize(folder_));
  // Initialize does not read stored libraries ahead of time. The first Load of a key does, and
  // puts the library into the map.
  EXPECT_EQ(restarted.GetStats().memory_entries, 0u);
  CachedMetallib reloaded;
  ASSERT_TRUE(restarted.Load(kKey, kOptions, &reloaded));
  EXPECT_EQ(reloaded.name, "vs_main0");
  EXPECT_EQ(reloaded.data, data);
  EXPECT_EQ(reloaded.compile_options, kOptions);
  const MetalShaderCache::Stats stats = restarted.GetStats();
  EXPECT_EQ(stats.memory_entries, 1u);
  EXPECT_EQ(stats.memory_bytes, data.size());
  // The library is now held in memory and on disk, yet the totals count it once.
  EXPECT_EQ(stats.total_entries, 1u);
  EXPECT_EQ(stats.total_bytes, data.size());

  // Initialize starts over with an empty map; Shutdown disables.
  ASSERT_TRUE(restarted.Initialize(folder_));
  EXPECT_EQ(restarted.GetStats().memory_entries, 0u);
  restarted.Shutdown();
  // The file is still in the folder, but a cache that was shut down answers from neither tier.
  EXPECT_FALSE(restarted.Load(kKey, kOptions, &reloaded));
}

TEST_F(MetalShaderCacheTest, StaleTruncatedAndCorruptFilesAreRejectedAndReplaced) {
  const std::vector<uint8_t> data = Library(300);
  Store(cache_, kKey, "ps_main0", data);
  const std::string good = FileBytes(kKey);
  // The file is the header, then the 8 bytes of the name ps_main0, then the 300 bytes of data. The
  // offsets and the 308 in the cases below rest on this layout.
  ASSERT_EQ(good.size(), MetalShaderCache::kHeaderBytes + 8 + 300);
  // Returns a copy of the good file with one range overwritten. The copy is not checked for
  // bounds, so offset plus size has to stay inside the file.
  const auto patched = [&](size_t offset, const void* bytes, size_t size) {
    std::string file = good;
    std::memcpy(file.data() + offset, bytes, size);
    return file;
  };
  const uint32_t version1 = 1;
  const uint64_t other_key = kKey + 1;
  const uint64_t other_options = kOptions | 1ull << 33;
  // One more than the 300 bytes really there: the reader then expects 8 + 301 = 309 bytes after
  // the header and finds 308.
  const uint32_t long_data = 301;
  // The largest 32-bit length. Added to the name's 8 bytes in 32 bits it would wrap round to 7, so
  // a reader must not rely on such a sum.
  const uint32_t huge_data = 0xFFFFFFFF;
  struct Case {
    const char* name;
    std::string file;
    const char* reason;
  } cases[] = {
      {"an older format", patched(4, &version1, 4), "stale: format version 1, not 2"},
      {"another key's file", patched(8, &other_key, 8), "stale: written for key 00C0FFEE12345679"},
      {"other compile options", patched(24, &other_options, 8), "stale: compiled with options"},
      {"wrong magic", patched(0, "VCLX", 4), "not a library cache file"},
      {"cut inside the header", good.substr(0, 39), "39 bytes, shorter than its header"},
      {"cut inside the data", good.substr(0, good.size() - 1), "corrupt: 307 bytes after the header, 308 expected"},
      {"empty", "", "0 bytes, shorter than its header"},
      {"bytes after the data", good + "x", "corrupt: 309 bytes after the header, 308 expected"},
      {"a data length past the file", patched(20, &long_data, 4), "corrupt: 308 bytes after the header, 309 expected"},
      {"a data length past any library", patched(20, &huge_data, 4), "corrupt: name of 8 bytes, data of 4294967295"},
      {"one bit flipped in the data", patched(MetalShaderCache::kHeaderBytes + 100, "\x55", 1),
       "corrupt: checksum mismatch"},
      {"one bit flipped in the name", patched(MetalShaderCache::kHeaderBytes, "q", 1), "corrupt: checksum mismatch"},
  };
  for (const Case& c : cases) {
    WriteFile(kKey, c.file);
    MetalShaderCache restarted;
    ASSERT_TRUE(restarted.Initialize(folder_));
    CachedMetallib entry;
    // A marker for the output argument: a Load that fails must not have written a partly read
    // entry to it.
    entry.name = "untouched";
    // Capturing starts after Initialize, so the lines searched below come from Load.
    LogCapture log;
    EXPECT_FALSE(restarted.Load(kKey, kOptions, &entry)) << c.name;
    EXPECT_EQ(entry.name, "untouched") << c.name;
    EXPECT_EQ(restarted.GetStats().memory_entries, 0u) << c.name;
    bool logged = false;
    for (const std::string& line : log.lines()) {
      // The level, the full path and the reason must all be in the same line. Searching backwards
      // from position 0 for the level tests that the line starts with it.
      logged |= line.rfind("warning", 0) == 0 &&
                line.find("MetalShaderCache: Ignoring cache file " + restarted.GetDiskPath(kKey).string()) !=
                    std::string::npos &&
                line.find(c.reason) != std::string::npos;
    }
    EXPECT_TRUE(logged) << c.name;
    // Built again and stored, the library is served from then on.
    Store(restarted, kKey, "ps_main0", data);
    // The rewritten file matches the first one byte for byte, so the format depends only on key,
    // name, data and options.
    EXPECT_EQ(FileBytes(kKey), good) << c.name;
  }

  // A missing file is a plain miss.
  fs::remove(cache_.GetDiskPath(kKey));
  MetalShaderCache restarted;
  ASSERT_TRUE(restarted.Initialize(folder_));
  LogCapture log;
  CachedMetallib entry;
  EXPECT_FALSE(restarted.Load(kKey, kOptions, &entry));
  // A key that was never stored is the normal first use of a shader, so it must not fill the log
  // with warnings.
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(MetalShaderCacheTest, NameLengthIsBounded) {
  for (size_t length : {size_t(0), size_t(4096), size_t(4097)}) {
    CachedMetallib entry{std::string(length, 'n'), Library(16), kOptions};
    const std::string file = MetalShaderCache::SerializeFile(kKey, entry);
    CachedMetallib read;
    std::string reason;
    // The longest name allowed is 4096 bytes, that length included, and an empty name is valid. At
    // 4097 the reader refuses the file.
    EXPECT_EQ(MetalShaderCache::ParseFile(file, kKey, kOptions, &read, &reason), length <= 4096) << length;
    if (length <= 4096) {
      EXPECT_EQ(read.name, entry.name) << length;
    }
    // Such a name is not stored either.
    Store(cache_, kKey + length, entry.name, entry.data);
    EXPECT_EQ(fs::exists(cache_.GetDiskPath(kKey + length)), length <= 4096) << length;
  }
}

TEST_F(MetalShaderCacheTest, StoresThatChangeNothing) {
  const std::vector<uint8_t> data = Library(8);
  // A null pointer or a size of zero is ignored in both tiers, so an empty library can never be
  // served later.
  cache_.Store(kKey, "x", nullptr, 8, kOptions);
  cache_.Store(kKey, "x", data.data(), 0, kOptions);
  EXPECT_EQ(cache_.GetStats().memory_entries, 0u);
  EXPECT_TRUE(FolderEntries().empty());

  // A folder that cannot be made leaves the cache off.
  const fs::path blocker = folder_ / "file";
  // A regular file stands where a parent directory would be needed, so creating the folder fails
  // whatever rights the user has.
  std::ofstream(blocker) << "x";
  MetalShaderCache broken;
  LogCapture log;
  EXPECT_FALSE(broken.Initialize(blocker / "metallib"));
  bool warned = false;
  for (const std::string& line : log.lines()) {
    warned |= line.find("MetalShaderCache: Failed to create cache directory " + (blocker / "metallib").string()) !=
              std::string::npos;
  }
  EXPECT_TRUE(warned);
  Store(broken, kKey, "x", data);
  CachedMetallib entry;
  EXPECT_FALSE(broken.Load(kKey, kOptions, &entry));
  EXPECT_EQ(broken.GetStats().memory_entries, 0u);
  // With the cache off, Load returns before it touches the output, so even a null pointer is
  // accepted here.
  EXPECT_FALSE(broken.Load(kKey, kOptions, nullptr));
}

TEST_F(MetalShaderCacheTest, StoringAKeyAgainReplacesBothTiers) {
  Store(cache_, kKey, "first", Library(10, 1));
  Store(cache_, kKey, "second", Library(20, 2));
  CachedMetallib entry;
  ASSERT_TRUE(cache_.Load(kKey, kOptions, &entry));
  EXPECT_EQ(entry.name, "second");
  EXPECT_EQ(entry.data, Library(20, 2));
  MetalShaderCache restarted;
  ASSERT_TRUE(restarted.Initialize(folder_));
  // This instance has an empty map, so the name it returns proves that the second Store replaced
  // the file and not just the entry in memory.
  ASSERT_TRUE(restarted.Load(kKey, kOptions, &entry));
  EXPECT_EQ(entry.name, "second");
  // Asked for with other options, the library is not served. Built with them and stored, it takes
  // the place of the other one, in the file and then in memory.
  EXPECT_FALSE(cache_.Load(kKey, kOptions + 1, &entry));
  Store(cache_, kKey, "third", Library(30, 3), kOptions + 1);
  // This instance still holds "second" in memory under the old options. The mismatch there must
  // not end the search: it has to go on to the file, which another instance has since rewritten.
  ASSERT_TRUE(restarted.Load(kKey, kOptions + 1, &entry));
  EXPECT_EQ(entry.name, "third");
  EXPECT_EQ(restarted.GetStats().memory_entries, 1u);
  // One key has room for one set of options, so by now the older library is gone from the map and
  // from the disk.
  EXPECT_FALSE(restarted.Load(kKey, kOptions, &entry));
}

TEST_F(MetalShaderCacheTest, ConcurrentStoresOfOneKeyLeaveOneWholeFile) {
  // Each writer has a temporary file of its own, so no file mixes two writers' bytes.
  std::vector<std::thread> writers;
  // Each writer has its own size, from 4096 to 7680 bytes, and its own seed, so a file put
  // together from two writers could not pass for either.
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([this, w] {
      for (int i = 0; i < 10; ++i)
        Store(cache_, kKey, "writer" + std::to_string(w), Library(4096 + w * 512, uint8_t(w)));
    });
  }
  for (std::thread& t : writers) t.join();
  // A single name means that each temporary file was renamed or removed by the time its Store
  // returned.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"00C0FFEE12345678.metalshcache"});
  MetalShaderCache restarted;
  ASSERT_TRUE(restarted.Initialize(folder_));
  CachedMetallib entry;
  ASSERT_TRUE(restarted.Load(kKey, kOptions, &entry));
  // Any writer may have been the last one. The digit after the six letters of "writer" tells
  // which, and the data must then be that writer's in full.
  const int w = std::stoi(entry.name.substr(6));
  EXPECT_EQ(entry.data, Library(4096 + w * 512, uint8_t(w)));
}

TEST(MetalShaderCacheKeyTest, KeyHashesExactlyTwentyFourBytes) {
  const uint64_t a = 0x1122334455667788, b = 0x99AABBCCDDEEFF00;
  const uint32_t c = 0xCAFEF00D;
  // The three values fill 20 bytes and the last four stay zero, but they are hashed as well.
  // Hashing 20 bytes would give other keys, and the files already stored would no longer be found.
  unsigned char bytes[24] = {};
  std::memcpy(bytes, &a, 8);
  std::memcpy(bytes + 8, &b, 8);
  std::memcpy(bytes + 16, &c, 4);
  EXPECT_EQ(MetalShaderCache::GetCacheKey(a, b, c), XXH3_64bits(bytes, 24));
  EXPECT_NE(MetalShaderCache::GetCacheKey(a, b, c), XXH3_64bits(bytes, 20));
  EXPECT_NE(MetalShaderCache::GetCacheKey(a, b, c), MetalShaderCache::GetCacheKey(a, b, c + 1));
}

// Files of the current format as an earlier build wrote them (the fuzz seeds) still read: the
// format is what stored files rely on.
TEST(MetalShaderCacheFormatTest, StoredFilesOfThisFormatStillRead) {
  const fs::path seeds = fs::path(ORVIX_SOURCE_ROOT) / "tools/fuzz/corpus/metal_shader_cache_fuzz";
  std::string library;
  // Holds each byte value once, zero included, so a reader that treats the data as text would cut
  // it short.
  for (int i = 0; i < 256; ++i) library += char(i);
  struct Case {
    const char* file;
    uint64_t key;
    uint64_t options;
    std::string name;
    std::string data;
  } cases[] = {
      {"library.metalshcache", kKey, kOptions, "ps_main0", library},
      {"empty_name.metalshcache", 1, 0x3'00030002, "", "MTLB"},
      {"long_name.metalshcache", 2, kOptions, std::string(4096, 'n'), "x"},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<std::string> bytes = ReadRegularFile(seeds / c.file, 1 << 20, &error);
    ASSERT_TRUE(bytes) << error;
    CachedMetallib entry;
    std::string reason;
    ASSERT_TRUE(MetalShaderCache::ParseFile(*bytes, c.key, c.options, &entry, &reason)) << c.file << ": " << reason;
    EXPECT_EQ(entry.name, c.name) << c.file;
    EXPECT_EQ(std::string(entry.data.begin(), entry.data.end()), c.data) << c.file;
    // Writing the parsed entry again must reproduce the stored bytes. This catches a change to the
    // writer that the reader alone would tolerate.
    EXPECT_EQ(MetalShaderCache::SerializeFile(c.key, entry), *bytes) << c.file;
  }
}

TEST(MetalShaderCacheKeyTest, TheProcessWideCacheStartsDisabled) {
  // The shared cache object exists from the start, so code may call it without a null check, but
  // it misses until somebody initializes it with a folder.
  ASSERT_TRUE(g_metal_shader_cache);
  CachedMetallib entry;
  EXPECT_FALSE(g_metal_shader_cache->Load(kKey, kOptions, &entry));
}

}  // namespace
}  // namespace orvix::graphics::metal::test
