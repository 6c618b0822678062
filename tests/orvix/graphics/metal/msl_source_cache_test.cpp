// The MSL source cache: texts survive a restart (a new cache on the same folder), files that are
// stale, cut short or altered are rejected with a warning and replaced by the next store, the
// folder stays within its bound by dropping the least recently used files, and the log says where
// the cache lies.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orvix/graphics/metal/msl_source_cache.h"
#include "tests/support/log_capture.h"

namespace orvix::graphics::metal {
namespace {

// The file name is the key in 16 hex digits. The leading zero shows that short keys are padded.
constexpr uint64_t kKey = 0x0123456789ABCDEFull;
const std::string kText = "#include <metal_stdlib>\nusing namespace metal;\nfragment void main0() {}\n";

// Each test gets a root of its own, removed afterwards. folder_ lies two levels below it and is
// not made here, so SetDirectory has to create the missing parents too.
class MslSourceCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "orvix-msl-cache-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "shaders" / "msl_source";
  }
  void TearDown() override {
    // The overload with an error code does not throw, so a failed removal cannot turn into a test
    // failure.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    // The stream is a temporary and closes at the end of the statement, so the bytes are in the
    // file before the next line reads it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  static bool AnyLineHas(const test::LogCapture& log, const std::string& part) {
    for (const std::string& line : log.lines()) {
      if (line.find(part) != std::string::npos) return true;
    }
    return false;
  }
  // Counts each regular file, temporaries included, so a leftover of a store shows up. The
  // iterator throws if folder_ does not exist, so SetDirectory has to come first.
  size_t FileCount() const {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) count += entry.is_regular_file();
    return count;
  }

  std::filesystem::path root_;
  std::filesystem::path folder_;
};

TEST_F(MslSourceCacheTest, TextSurvivesARestartAndTheLogSaysWhereTheCacheIs) {
  {
    MslSourceCache cache;
    test::LogCapture log;
    cache.SetDirectory(folder_);
    EXPECT_TRUE(AnyLineHas(log, "MSL source cache at " + folder_.string()));
    cache.Store(kKey, kText);
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(folder_ / "0123456789ABCDEF.mslsrcache"));
  MslSourceCache restarted;
  restarted.SetDirectory(folder_);
  std::string text;
  ASSERT_TRUE(restarted.Load(kKey, &text));
  EXPECT_EQ(text, kText);
  EXPECT_FALSE(restarted.Load(kKey + 1, &text));
  // The key is stored, so the null text alone makes this load fail.
  EXPECT_FALSE(restarted.Load(kKey, nullptr));
}

TEST_F(MslSourceCacheTest, NothingIsReadOrWrittenWithoutAFolder) {
  MslSourceCache cache;
  std::string text;
  // Without a folder a store is dropped, not kept for later: the key is still missing once a
  // folder has been set.
  cache.Store(kKey, kText);
  EXPECT_FALSE(cache.Load(kKey, &text));
  cache.SetDirectory(folder_);
  cache.ClearDirectory();
  cache.Store(kKey, kText);
  EXPECT_FALSE(cache.Load(kKey, &text));
  // Clearing the directory turns the cache off but leaves the folder on disk; otherwise the count
  // would throw.
  EXPECT_EQ(FileCount(), 0u);
  // Empty texts are never stored.
  cache.SetDirectory(folder_);
  cache.Store(kKey, "");
  EXPECT_EQ(FileCount(), 0u);
}

TEST_F(MslSourceCacheTest, AFolderThatCannotBeCreatedTurnsTheCacheOff) {
  // A regular file stands where a parent folder is needed, so the path below it cannot be created.
  WriteFile(root_ / "file", "not a folder");
  MslSourceCache cache;
  test::LogCapture log;
  cache.SetDirectory(root_ / "file" / "msl_source");
  EXPECT_TRUE(AnyLineHas(log, "MslShader: Failed to create source cache directory"));
  // An empty directory is how the cache shows that it is off; stores and loads then do nothing.
  EXPECT_TRUE(cache.directory().empty());
  cache.Store(kKey, kText);
  std::string text;
  EXPECT_FALSE(cache.Load(kKey, &text));
}

// Patches a copy, as the file comes in by value. The offset is not checked: offset + 4 must lie
// within the string. The tests use 4 for the version and 16 for the text length.
std::string WithU32(std::string file, size_t offset, uint32_t value) {
  std::memcpy(file.data() + offset, &value, sizeof(value));
  return file;
}

TEST_F(MslSourceCacheTest, BadFilesAreRejectedLoggedAndReplaced) {
  const std::string good = EncodeMslSourceCacheFile(kKey, kText);
  std::string version1 = WithU32(good, 4, 1);
  // A well-formed file for another key, as if it had been renamed: only the key in the header
  // gives it away.
  std::string other_key = EncodeMslSourceCacheFile(kKey ^ 1, kText);
  std::string altered = good;
  // Turns the 'c' of "#include" into 'C'. The length stays the same, so only the hash of the text
  // can tell.
  altered[kMslSourceCacheHeaderSize + 3] ^= 0x20;
  std::string bad_magic = good;
  bad_magic[0] = 'X';
  // The header cut keeps 19 bytes, one short of the end of the length field at offsets 16 to 19.
  // The length cases sit just outside the valid range: 0 and one above the maximum.
  struct Case {
    const char* name;
    std::string bytes;
    MslSourceCacheFileError error;
  } cases[] = {
      {"stale version", version1, MslSourceCacheFileError::kStaleVersion},
      {"other key", other_key, MslSourceCacheFileError::kKeyMismatch},
      {"cut in the text", good.substr(0, good.size() - 5), MslSourceCacheFileError::kTruncatedText},
      {"cut in the header", good.substr(0, 19), MslSourceCacheFileError::kTruncatedHeader},
      {"altered text", altered, MslSourceCacheFileError::kHashMismatch},
      {"bad magic", bad_magic, MslSourceCacheFileError::kBadMagic},
      {"length above 16 MiB", WithU32(good, 16, kMslSourceCacheMaxTextBytes + 1), MslSourceCacheFileError::kBadLength},
      {"length 0", WithU32(good, 16, 0), MslSourceCacheFileError::kBadLength},
  };
  MslSourceCache cache;
  cache.SetDirectory(folder_);
  const std::filesystem::path path = cache.PathOf(kKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text;
    EXPECT_EQ(DecodeMslSourceCacheFile(c.bytes, kKey, &text), c.error);
    // A rejected file must not hand out part of its text.
    EXPECT_TRUE(text.empty());
    WriteFile(path, c.bytes);
    test::LogCapture log;
    EXPECT_FALSE(cache.Load(kKey, &text));
    EXPECT_TRUE(AnyLineHas(log, "Rejected MSL source cache file " + path.string()));
    // The bad file is still at the key's path, so this store has to replace it and not skip a key
    // that seems to be present.
    cache.Store(kKey, kText);
    ASSERT_TRUE(cache.Load(kKey, &text));
    EXPECT_EQ(text, kText);
  }
  // Bytes after the text do not matter.
  std::string text;
  EXPECT_EQ(DecodeMslSourceCacheFile(good + "tail", kKey, &text), MslSourceCacheFileError::kOk);
  EXPECT_EQ(text, kText);
}

TEST_F(MslSourceCacheTest, TheLargestTextRoundTrips) {
  MslSourceCache cache;
  cache.SetDirectory(folder_);
  std::string largest(kMslSourceCacheMaxTextBytes, 'x');
  cache.Store(kKey, largest);
  std::string text;
  ASSERT_TRUE(cache.Load(kKey, &text));
  EXPECT_EQ(text.size(), largest.size());
  // The bound includes the maximum itself: one byte more is not stored. A key of its own keeps the
  // file stored above from hiding the result.
  cache.Store(kKey + 1, largest + "y");
  EXPECT_FALSE(std::filesystem::exists(cache.PathOf(kKey + 1)));
}

// 160 stores of one key race for the same final path. Whichever ends last, the file has to be
// whole.
TEST_F(MslSourceCacheTest, StoresOfOneKeyAtOnceLeaveOneValidFile) {
  MslSourceCache cache;
  cache.SetDirectory(folder_);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      for (int j = 0; j < 20; ++j) cache.Store(kKey, kText);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(FileCount(), 1u);  // no temporary file left behind
  std::string text;
  ASSERT_TRUE(cache.Load(kKey, &text));
  EXPECT_EQ(text, kText);
}

TEST_F(MslSourceCacheTest, TemporariesLeftByAnInterruptedStoreGoOnceTheyAreOld) {
  // The folder and its files are there before the cache is, so SetDirectory is what finds them.
  std::filesystem::create_directories(folder_);
  const std::filesystem::path old_temporary = folder_ / "0123456789ABCDEF.mslsrcache.tmp.17.3";
  const std::filesystem::path fresh_temporary = folder_ / "0123456789ABCDEF.mslsrcache.tmp.17.4";
  WriteFile(old_temporary, "half a file");
  WriteFile(fresh_temporary, "a store under way");
  // The age tells the two apart: a fresh temporary may belong to a store still running elsewhere,
  // so only the old one may go.
  std::filesystem::last_write_time(old_temporary,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  MslSourceCache cache;
  cache.SetDirectory(folder_);
  EXPECT_FALSE(std::filesystem::exists(old_temporary));
  EXPECT_TRUE(std::filesystem::exists(fresh_temporary));
}

TEST_F(MslSourceCacheTest, TheLeastRecentlyUsedFilesGoWhenTheBoundIsPassed) {
  const std::string text(1000, 'm');
  // The header has a fixed size, so any key with a text of this length gives a file of the same
  // size.
  const uint64_t file_bytes = EncodeMslSourceCacheFile(0, text).size();
  // Room for ten files.
  MslSourceCache cache(file_bytes * 10);
  cache.SetDirectory(folder_);
  const auto now = std::filesystem::file_time_type::clock::now();
  for (uint64_t key = 0; key < 10; ++key) {
    cache.Store(key, text);
    // Files stored in a quick loop would have nearly equal times, so the ages are set by hand:
    // file 0 is 20 minutes old, file 9 is 11.
    std::filesystem::last_write_time(cache.PathOf(key), now - std::chrono::minutes(20 - key));
  }
  EXPECT_EQ(FileCount(), 10u);
  // Reading file 0 makes it the most recently used.
  std::string loaded;
  // Without this read file 0, the oldest, would be the first to go.
  ASSERT_TRUE(cache.Load(0, &loaded));
  test::LogCapture log;
  // The eleventh file passes the bound of ten. 7/8 of ten files is 8.75, so whole files are
  // dropped until eight remain.
  cache.Store(10, text);
  EXPECT_TRUE(AnyLineHas(log, "Trimmed MSL source cache " + folder_.string()));
  // Down to 7/8 of the bound: eight files stay, the three oldest unused (1 to 3) went.
  EXPECT_EQ(FileCount(), 8u);
  for (uint64_t key : {1, 2, 3}) EXPECT_FALSE(std::filesystem::exists(cache.PathOf(key))) << key;
  for (uint64_t key : {0, 4, 9, 10}) EXPECT_TRUE(cache.Load(key, &loaded)) << key;

  // A restart on a folder over the bound trims it at once.
  MslSourceCache smaller(file_bytes * 4);
  smaller.SetDirectory(folder_);
  // 7/8 of four files is 3.5, so three stay.
  EXPECT_EQ(FileCount(), 3u);
}

// A folder given with a trailing separator is the same folder: stores still count towards the
// bound and trim it.
TEST_F(MslSourceCacheTest, TheBoundHoldsForAFolderGivenWithATrailingSeparator) {
  const std::string text(1000, 'm');
  const uint64_t file_bytes = EncodeMslSourceCacheFile(0, text).size();
  MslSourceCache cache(file_bytes * 4);
  // Appending an empty component adds the trailing separator.
  cache.SetDirectory(folder_ / "");
  for (uint64_t key = 0; key < 12; ++key) cache.Store(key, text);
  // The count depends on when the last trim ran: the fifth file brings the folder down to three,
  // the next makes four, and so on. Only the bound is certain.
  EXPECT_LE(FileCount(), 4u);
}

}  // namespace
}  // namespace orvix::graphics::metal
