/*
 * Checks the guest file calls on real files in a temporary game folder, through both handles and
 * descriptors. Names and requests are written into guest memory, the guest call runs, and the
 * result, the last error or errno, the request's fields and the buffer are compared with a byte
 * pattern that depends only on the file offset. Overlapped reads run on another thread, so several
 * tests swap in their own host read call to hold, slow or fail a read, and put the former call
 * back before they end.
 */
#include "orvix/console/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "orvix/console/errors.h"
#include "orvix/console/files_testing.h"
#include "orvix/console/threads.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"

namespace orvix::console {
namespace {

// Handles opened with these flags take sector-aligned offsets, lengths and buffers, and their
// reads report through a request record.
constexpr uint32_t kOverlappedFlags = kFileFlagOverlapped | kFileFlagNoBuffering;

class FilesTest : public test::GuestMemoryTest {
 protected:
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kArenaSize = 0x200000;
  static constexpr uint32_t kName = kArena;
  // Tests with several requests place them 32 bytes apart. Eight of them fill 0x400 to 0x500
  // exactly and end where kCount begins, so a ninth would overlap it.
  static constexpr uint32_t kRequest = kArena + 0x400;
  static constexpr uint32_t kCount = kArena + 0x500;
  static constexpr uint32_t kBuffer = kArena + 0x10000;  // sector-aligned
  // The first address after the committed arena; a range that reaches it leaves committed memory.
  static constexpr uint32_t kUnmapped = kArena + kArenaSize;

  void SetUp() override {
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, kArenaSize);
  }
  void TearDown() override {
    // Covers the handles that Create recorded. A test that closes one of them itself clears the
    // list, so that it is not closed a second time here.
    for (uint32_t handle : handles_) GuestCloseHandle(handle);
  }

  // Writes the name to kName, replacing the one before it, and opens an existing file for shared
  // reading. Only valid handles are recorded, so a refused open leaves nothing to close.
  uint32_t Create(std::string_view name, uint32_t flags = kOverlappedFlags) {
    test::WriteGuestName(memory(), kName, name);
    const uint32_t handle = GuestCreateFile(kName, kGenericRead, kFileShareRead, 0, kOpenExisting, flags, 0);
    if (handle != kInvalidHandleValue) handles_.push_back(handle);
    return handle;
  }
  // Descriptor counterpart of Create, sharing the same name slot. A refusal gives a negative
  // number, and its reason is read from guest errno and not from the last error.
  int32_t Open(std::string_view name, uint32_t flags = kOpenBinary) {
    test::WriteGuestName(memory(), kName, name);
    return GuestOpen(kName, flags, 0x180);
  }
  GuestOverlapped& Request() { return *memory().At<GuestOverlapped>(kRequest); }
  uint32_t Word(uint32_t address) { return *memory().At<be<uint32_t>>(address); }
  // Starts an overlapped read and waits for its outcome.
  uint32_t ReadAndWait(uint32_t handle, uint64_t offset, uint32_t length, uint32_t buffer = kBuffer) {
    Request().offset_low = uint32_t(offset);
    Request().offset_high = uint32_t(offset >> 32);
    EXPECT_EQ(GuestReadFile(handle, buffer, length, kCount, kRequest), 0u);
    EXPECT_EQ(GuestGetLastError(), kErrorIoPending);
    return GuestGetOverlappedResultHandle(handle, kRequest, kCount, 1);
  }
  // Translates only the first address and then walks the host pointer, so the range must be
  // contiguous on the host. A length of 0 holds trivially.
  bool BufferHolds(uint32_t buffer, uint64_t file_offset, uint32_t length) {
    const uint8_t* host = memory().TranslateVirtual(buffer);
    for (uint32_t i = 0; i < length; ++i) {
      if (host[i] != test::PatternByte(file_offset + i)) return false;
    }
    return true;
  }

  test::GameFolder game_;
  std::vector<uint32_t> handles_;
};

TEST_F(FilesTest, TheSizeQueryWritesSixtyFourBitsOrNothing) {
  game_.Write("sized.bin", test::PatternBytes(5000));
  const uint32_t handle = Create("game:\\sized.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  *memory().At<be<uint64_t>>(kBuffer) = 0x1111111111111111ull;
  // The destination was filled with ones beforehand, so a call that wrote only 32 bits would leave
  // 0x11111111 in the other half and fail the comparison with 5000.
  EXPECT_NE(GuestGetFileSizeEx(handle, kBuffer), 0u);
  EXPECT_EQ(uint64_t(*memory().At<be<uint64_t>>(kBuffer)), 5000u);
  *memory().At<be<uint64_t>>(kBuffer) = 7;
  EXPECT_EQ(GuestGetFileSizeEx(0x0BAD0000, kBuffer), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(uint64_t(*memory().At<be<uint64_t>>(kBuffer)), 7u) << "untouched on failure";
  // Only four bytes remain below 4 GiB at this address, too few for the eight-byte size.
  EXPECT_EQ(GuestGetFileSizeEx(handle, 0xFFFFFFFC), 0u) << "a destination past guest memory";
  EXPECT_EQ(GuestNotImplemented(handle), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorCallNotImplemented);
}

TEST_F(FilesTest, NamesResolveInsideTheGameFolderWithoutRegardToCase) {
  game_.Write("Data/Archive.BIN", test::PatternBytes(4096));
  ::mkdir((game_.path() / "folder").c_str(), 0700);
  struct Case {
    const char* name;
    bool opens;
    uint32_t error;
  };
  // The folder exists and is refused with access denied, whereas a path that climbs out of the
  // game folder or names another device is reported as not found.
  const Case cases[] = {
      {"game:\\data\\archive.bin", true, kErrorSuccess},
      {"GAME:/DATA/ARCHIVE.BIN", true, kErrorSuccess},
      {"d:\\Data\\Archive.BIN", true, kErrorSuccess},
      {"game:\\data\\missing.bin", false, kErrorFileNotFound},
      {"game:\\..\\escape.bin", false, kErrorFileNotFound},
      {"cache:\\archive.bin", false, kErrorFileNotFound},
      {"game:\\folder", false, kErrorAccessDenied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t handle = Create(c.name);
    EXPECT_EQ(handle != kInvalidHandleValue, c.opens);
    // Read before Open runs, so that the value belongs to Create alone. The opening cases expect
    // it to be kErrorSuccess.
    EXPECT_EQ(GuestGetLastError(), c.error);
    const int32_t descriptor = Open(c.name);
    EXPECT_EQ(descriptor >= 0, c.opens);
  }
}

TEST_F(FilesTest, SymbolicLinksOpenOnlyWhatLiesInsideTheGameFolder) {
  // mkdtemp replaces the X characters in place, so the pattern has to be a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tarn-outside-XXXXXX").string();
  const std::filesystem::path outside = ::mkdtemp(pattern.data());
  {
    std::ofstream secret(outside / "secret.bin", std::ios::binary);
    secret << "not the game's";
  }
  game_.Write("Data/inside.bin", test::PatternBytes(64));
  // Two ways out of the folder: a link that is the file itself, and a linked directory in the
  // middle of a path. The two links after them, one relative and one absolute, end inside and must
  // still open.
  std::filesystem::create_symlink(outside / "secret.bin", game_.path() / "up.bin");
  std::filesystem::create_symlink(outside, game_.path() / "Elsewhere");
  std::filesystem::create_symlink("Data/inside.bin", game_.path() / "alias.bin");
  std::filesystem::create_symlink(game_.path() / "Data", game_.path() / "DataLink");
  struct Case {
    const char* name;
    bool opens;
  };
  const Case cases[] = {
      {"game:\\up.bin", false},
      {"game:\\elsewhere\\secret.bin", false},
      {"game:\\alias.bin", true},
      {"game:\\datalink\\inside.bin", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Create(c.name) != kInvalidHandleValue, c.opens);
    if (!c.opens) {
      EXPECT_EQ(GuestGetLastError(), kErrorAccessDenied);
    }
    EXPECT_EQ(Open(c.name) >= 0, c.opens);
  }
  // The error code overload keeps a failed cleanup from throwing out of the test.
  std::error_code ignored;
  std::filesystem::remove_all(outside, ignored);
}

TEST_F(FilesTest, OnlyReadingOpens) {
  game_.Write("a.bin", test::PatternBytes(16));
  test::WriteGuestName(memory(), kName, "game:\\a.bin");
  // The file exists and opens for plain reading elsewhere in these tests, so it is the added
  // access bit that causes the refusal.
  EXPECT_EQ(GuestCreateFile(kName, kGenericRead | 0x40000000, kFileShareRead, 0, kOpenExisting, 0, 0),
            kInvalidHandleValue);
  EXPECT_EQ(GuestGetLastError(), kErrorAccessDenied);
  EXPECT_EQ(GuestCreateFile(kName, kGenericRead, kFileShareRead, 0, /*create always*/ 2, 0, 0), kInvalidHandleValue);
  EXPECT_EQ(Open("game:\\a.bin", kOpenBinary | 1), -1);
  // GuestErrno returns a guest address, and Word fetches the value stored there.
  EXPECT_EQ(Word(GuestErrno()), kErrnoAccess);
}

TEST_F(FilesTest, ANameOutsideGuestMemoryOrWithoutItsEndIsRefused) {
  EXPECT_EQ(GuestCreateFile(kUnmapped, kGenericRead, kFileShareRead, 0, kOpenExisting, 0, 0), kInvalidHandleValue);
  std::memset(memory().TranslateVirtual(kName), 'a', 300);
  EXPECT_EQ(GuestCreateFile(kName, kGenericRead, kFileShareRead, 0, kOpenExisting, 0, 0), kInvalidHandleValue);
  EXPECT_EQ(GuestOpen(kUnmapped, kOpenBinary, 0), -1);
}

TEST_F(FilesTest, OverlappedReadsLandAndReportTheirOutcome) {
  // Two reads of 0x28000 cover 0x50000 bytes and leave a tail of 100, which the third case gets as
  // a short but successful read.
  constexpr uint32_t kFileSize = 0x50000 + 100;
  game_.Write("arc.bin", test::PatternBytes(kFileSize));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  struct Case {
    uint64_t offset;
    uint32_t length;
    uint32_t result;
    uint32_t error;
    uint32_t transferred;
  };
  // A read starting at 0x78000 gets nothing and ends with an end-of-file error, unlike the short
  // one. In the last case the low word is 0, so ignoring the high word would wrongly return the
  // start of the file.
  const Case cases[] = {
      {0, 0x28000, 1, kErrorSuccess, 0x28000},
      {0x28000, 0x28000, 1, kErrorSuccess, 0x28000},
      {0x50000, 0x28000, 1, kErrorSuccess, 100},        // runs past the end: short
      {0x78000, 0x28000, 0, kErrorHandleEof, 0},        // begins past the end
      {0x100000000ull, 0x800, 0, kErrorHandleEof, 0},  // the high word counts
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(ReadAndWait(handle, c.offset, c.length), c.result);
    EXPECT_EQ(GuestGetLastError(), c.error);
    EXPECT_EQ(Request().status != kStatusPending, true);
    EXPECT_EQ(uint32_t(Request().information), c.transferred);
    // The count word is compared only after success; for a failed read the request's information
    // field carries the 0.
    if (c.result) {
      EXPECT_EQ(Word(kCount), c.transferred);
      EXPECT_TRUE(BufferHolds(kBuffer, c.offset, c.transferred));
    }
  }
}

TEST_F(FilesTest, ReadsThatCannotStartLeaveTheRequestAlone) {
  game_.Write("arc.bin", test::PatternBytes(0x10000));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  struct Case {
    const char* what;
    uint32_t handle;
    uint32_t buffer;
    uint32_t length;
    uint32_t offset;
    uint32_t error;
  };
  // Each row breaks one rule and keeps the others. The last two are sector-aligned: one has 0x800
  // bytes committed and 0x800 beyond, the other ends at 0x100000800, which wraps to 0x800 in 32
  // bits.
  const Case cases[] = {
      {"unknown handle", 0x1234, kBuffer, 0x800, 0, kErrorInvalidHandle},
      {"unaligned length", handle, kBuffer, 100, 0, kErrorInvalidParameter},
      {"unaligned offset", handle, kBuffer, 0x800, 4, kErrorInvalidParameter},
      {"unaligned buffer", handle, kBuffer + 8, 0x800, 0, kErrorInvalidParameter},
      {"buffer past committed memory", handle, kUnmapped - 0x800, 0x1000, 0, kErrorNoAccess},
      {"buffer wrapping 4 GiB", handle, 0xFFFFF800, 0x1000, 0, kErrorNoAccess},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A marker that is no outcome of a read. If it survives, the refused call never wrote to the
    // request, not even a pending status.
    Request().status = 0x5A5A5A5A;
    Request().offset_low = c.offset;
    Request().offset_high = 0;
    EXPECT_EQ(GuestReadFile(c.handle, c.buffer, c.length, kCount, kRequest), 0u);
    EXPECT_EQ(GuestGetLastError(), c.error);
    EXPECT_EQ(uint32_t(Request().status), 0x5A5A5A5Au);
  }
}

TEST_F(FilesTest, CancelAndCloseEndEveryReadOfTheHandle) {
  game_.Write("arc.bin", test::PatternBytes(0x100000));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  // Several reads at once: the ones still queued end cancelled without writing.
  constexpr uint32_t kReads = 8;
  for (uint32_t i = 0; i < kReads; ++i) {
    auto& request = *memory().At<GuestOverlapped>(kRequest + i * 32);
    request.offset_low = 0;
    request.offset_high = 0;
    // Each read has its own 0x20000-byte piece of the buffer; the eight end at arena offset
    // 0x110000, inside the 0x200000 committed.
    GuestReadFile(handle, kBuffer + i * 0x20000, 0x20000, 0, kRequest + i * 32);
  }
  EXPECT_EQ(GuestCancelIo(handle), 1u);
  for (uint32_t i = 0; i < kReads; ++i) {
    SCOPED_TRACE(i);
    // Read straight after the cancel without a wait, so the cancel may return only when no read is
    // pending any more. Which reads finished and which were cancelled depends on timing, hence the
    // two accepted values.
    const uint32_t status = memory().At<GuestOverlapped>(kRequest + i * 32)->status;
    EXPECT_TRUE(status == kStatusSuccess || status == kStatusCancelled) << std::hex << status;
    if (status == kStatusCancelled) {
      EXPECT_EQ(GuestGetOverlappedResultHandle(handle, kRequest + i * 32, kCount, 0), 0u);
      EXPECT_EQ(GuestGetLastError(), kErrorOperationAborted);
    }
  }
  EXPECT_EQ(GuestCloseHandle(handle), 1u);
  handles_.clear();
  // The closed handle is now unknown, both to a second close and to a query about one of its
  // former requests.
  EXPECT_EQ(GuestCloseHandle(handle), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
  EXPECT_EQ(GuestGetOverlappedResultHandle(handle, kRequest, kCount, 0), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);
}

// A read source held at a gate until the test opens it, so that a read is surely running.
std::atomic<bool> g_read_gate_open{false};

ssize_t GatedRead(int fd, void* buffer, size_t count, off_t offset) {
  // Polls for at most 10000 sleeps of a millisecond or more, so a gate left shut delays the read
  // by some ten seconds and does not block it forever.
  for (int i = 0; i < 10000 && !g_read_gate_open; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return ::pread(fd, buffer, count, offset);
}

// A request's event is reset when its read is queued and set once the read has ended, its status
// stored first: a waiter on it wakes at the read's end. A read cancelled while queued sets it too.
TEST_F(FilesTest, AnOverlappedReadsEventIsSetOnceTheReadHasEnded) {
  game_.Write("arc.bin", test::PatternBytes(0x40000));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  // Both events start out set. A wait that times out after queueing therefore proves that the read
  // reset the event, which an initially clear event could not show.
  const uint32_t running = GuestCreateEvent(0, 1, 1, 0);  // manual reset, set
  const uint32_t queued = GuestCreateEvent(0, 1, 1, 0);
  ASSERT_NE(running, 0u);
  ASSERT_NE(queued, 0u);
  g_read_gate_open = false;
  // The gate is shut before the gated call is installed, and both happen before the first read, so
  // that read cannot slip through.
  const FileReadCall before = SetFileReadCallForTesting(&GatedRead);
  auto& first = *memory().At<GuestOverlapped>(kRequest);
  auto& second = *memory().At<GuestOverlapped>(kRequest + 32);
  first = {};
  first.event = running;
  EXPECT_EQ(GuestReadFile(handle, kBuffer, 0x20000, 0, kRequest), 0u);
  EXPECT_EQ(GuestGetLastError(), kErrorIoPending);
  EXPECT_EQ(GuestWaitForSingleObject(running, 0), kWaitTimeout) << "reset while its read runs";
  g_read_gate_open = true;
  // Waking on the event is the only synchronization here; the status and the byte count are read
  // right after it without asking for the result.
  EXPECT_EQ(GuestWaitForSingleObject(running, 10000), kWaitObject0);
  EXPECT_EQ(uint32_t(first.status), kStatusSuccess) << "stored before the event was set";
  EXPECT_EQ(uint32_t(first.information), 0x20000u);

  // The first read held at the gate, the second queued behind it, then both cancelled.
  g_read_gate_open = false;
  // The repeated read carries no event, so the checks that follow concern only the queued request.
  first.event = 0;
  EXPECT_EQ(GuestReadFile(handle, kBuffer, 0x20000, 0, kRequest), 0u);
  second = {};
  second.event = queued;
  EXPECT_EQ(GuestReadFile(handle, kBuffer + 0x20000, 0x20000, 0, kRequest + 32), 0u);
  EXPECT_EQ(GuestWaitForSingleObject(queued, 0), kWaitTimeout);
  // The cancel waits for the running read, which is itself stuck at the gate, so another thread
  // has to open it meanwhile. The short delay lets the cancel begin while the first read is still
  // held and the second still queued.
  std::thread opener([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    g_read_gate_open = true;
  });
  EXPECT_EQ(GuestCancelIo(handle), 1u);
  opener.join();
  // A timeout of 0 only polls: the event must already be set when the cancel returns.
  EXPECT_EQ(GuestWaitForSingleObject(queued, 0), kWaitObject0);
  EXPECT_EQ(uint32_t(second.status), kStatusCancelled);
  SetFileReadCallForTesting(before);
  GuestCloseHandle(running);
  GuestCloseHandle(queued);
}

// A read source that takes a while per piece, so that a read is still running when its memory goes.
std::atomic<int> g_slow_reads_running{0};
std::atomic<bool> g_slow_memory_gone{false};
std::atomic<int> g_slow_reads_after_teardown{0};

// Counts calls that begin after the memory is gone, and keeps the number of calls in progress, so
// the test can see both a late start and an unfinished read.
ssize_t SlowRead(int fd, void* buffer, size_t count, off_t offset) {
  if (g_slow_memory_gone) ++g_slow_reads_after_teardown;
  ++g_slow_reads_running;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const ssize_t got = ::pread(fd, buffer, count, offset);
  --g_slow_reads_running;
  return got;
}

// The memory a running read and a queued one write into is destroyed: its destruction waits until
// the running read has stopped and drops the queued one, so nothing reads (and stores) any more
// once it is gone; the handle then reads into the next memory as before.
TEST_F(FilesTest, AMemoryTornDownWithReadsInFlightOutlivesThem) {
  // The counters are globals and outlive a test, so they are cleared before each use, for instance
  // when the test is repeated in one process.
  g_slow_memory_gone = false;
  g_slow_reads_after_teardown = 0;
  game_.Write("arc.bin", test::PatternBytes(0x100000));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  const FileReadCall before = SetFileReadCallForTesting(&SlowRead);
  for (uint32_t i = 0; i < 2; ++i) {
    auto& request = *memory().At<GuestOverlapped>(kRequest + i * 32);
    request.offset_low = 0;
    request.offset_high = 0;
    EXPECT_EQ(GuestReadFile(handle, kBuffer + i * 0x80000, 0x80000, 0, kRequest + i * 32), 0u);
    EXPECT_EQ(GuestGetLastError(), kErrorIoPending);
  }
  // Waits up to about a second for the first read to begin. Destroying the memory earlier might
  // find both reads still queued and would not exercise the wait for a running one.
  for (int i = 0; i < 500 && g_slow_reads_running == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_EQ(g_slow_reads_running, 1) << "the first read runs";
  memory_.reset();
  // Raised only after the destruction has returned, so pieces read while it was waiting are not
  // counted as late.
  g_slow_memory_gone = true;
  EXPECT_EQ(g_slow_reads_running, 0) << "the running read stopped before its memory went";
  // Five times the delay of one piece, which gives a read that wrongly went on the time to show
  // itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(g_slow_reads_after_teardown, 0) << "neither read went on";
  SetFileReadCallForTesting(before);

  // Builds a new guest memory in place of the destroyed one. The arena must be committed again
  // before the old handle can read into it.
  GuestMemoryTest::SetUp();
  CommitOrFail(kArena, kArenaSize);
  EXPECT_EQ(ReadAndWait(handle, 0x800, 0x800), 1u);
  EXPECT_TRUE(BufferHolds(kBuffer, 0x800, 0x800));
}

// Reads of the file fail from this offset on; what lies before it reads as usual.
std::atomic<uint64_t> g_failing_from{0};

ssize_t ReadFailingFrom(int fd, void* buffer, size_t count, off_t offset) {
  const uint64_t from = g_failing_from.load();
  if (uint64_t(offset) >= from) {
    errno = EIO;
    return -1;
  }
  // Shortens a read that would cross the limit. With the limit at 0x40000, a call for 0x20000
  // bytes at 0x30000 returns 0x10000, and the next call, at 0x40000, fails with EIO.
  return ::pread(fd, buffer, std::min<uint64_t>(count, from - uint64_t(offset)), offset);
}

TEST_F(FilesTest, AReadErrorEndsTheOverlappedReadFailedWithWhatArrived) {
  game_.Write("arc.bin", test::PatternBytes(0x100000));
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  struct Case {
    const char* what;
    uint64_t failing_from;
    uint32_t length;
    uint32_t result;
    uint32_t error;
    uint32_t transferred;
  };
  // The first read gets 0x40000 of its 0xC0000 bytes before the error and reports that partial
  // count although it failed. The third ends at 0x40000, before the limit of 0x80000, and never
  // meets the error.
  const Case cases[] = {
      {"fails part of the way", 0x40000, 0xC0000, 0, kErrorIoDevice, 0x40000},
      {"fails at once", 0, 0xC0000, 0, kErrorIoDevice, 0},
      {"ends before the failure", 0x80000, 0x40000, 1, kErrorSuccess, 0x40000},
  };
  const FileReadCall before = SetFileReadCallForTesting(&ReadFailingFrom);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_failing_from = c.failing_from;
    // The cases read the same file offsets into the same buffer, so bytes left from an earlier
    // case would otherwise pass as freshly read ones.
    std::memset(memory().TranslateVirtual(kBuffer), 0, c.length);
    EXPECT_EQ(ReadAndWait(handle, 0, c.length), c.result);
    EXPECT_EQ(GuestGetLastError(), c.error);
    EXPECT_EQ(uint32_t(Request().status), c.result ? kStatusSuccess : kStatusDeviceError);
    EXPECT_EQ(uint32_t(Request().information), c.transferred);
    EXPECT_TRUE(BufferHolds(kBuffer, 0, c.transferred));
  }
  SetFileReadCallForTesting(before);
}

TEST_F(FilesTest, SynchronousHandlesReadAtTheirPosition) {
  game_.Write("plain.bin", test::PatternBytes(5000));
  // Without the overlapped flags the handle keeps its own position, and lengths and buffers need
  // no sector alignment: 3000 bytes, then the 2000 left of 5000, then 0. The read at the end
  // succeeds with a count of 0, where an overlapped one reports an end-of-file error.
  const uint32_t handle = Create("game:\\plain.bin", 0);
  ASSERT_NE(handle, kInvalidHandleValue);
  EXPECT_EQ(GuestReadFile(handle, kBuffer, 3000, kCount, 0), 1u);
  EXPECT_EQ(Word(kCount), 3000u);
  EXPECT_EQ(GuestReadFile(handle, kBuffer + 3000, 3000, kCount, 0), 1u);
  EXPECT_EQ(Word(kCount), 2000u);
  EXPECT_TRUE(BufferHolds(kBuffer, 0, 5000));
  EXPECT_EQ(GuestReadFile(handle, kBuffer, 3000, kCount, 0), 1u);
  EXPECT_EQ(Word(kCount), 0u) << "at the end";
}

TEST_F(FilesTest, DescriptorsReadSeekAndTellTheLength) {
  game_.Write("Table.dat", test::PatternBytes(1000));
  const int32_t d = Open("game:\\table.dat");
  ASSERT_GE(d, 0);
  EXPECT_EQ(GuestFilelength(d), 1000);
  struct Step {
    int32_t offset;
    uint32_t origin;
    int32_t position;  // -1: refused
  };
  // The steps build on each other: 10 and then 5 more give 15, and 100 back from the end of 1000
  // gives 900. A position beyond the end is accepted, but one before the start is refused, as with
  // 1000 - 3000 = -2000, and so is an unknown origin.
  const Step steps[] = {
      {10, kSeekSet, 10}, {5, kSeekCur, 15}, {-100, kSeekEnd, 900}, {2000, kSeekSet, 2000},
      {-1, kSeekSet, -1}, {0, 7, -1},        {-3000, kSeekEnd, -1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.offset);
    EXPECT_EQ(GuestSeek(d, s.offset, s.origin), s.position);
  }
  ASSERT_EQ(GuestSeek(d, 900, kSeekSet), 900);
  EXPECT_EQ(GuestRead(d, kBuffer, 500), 100);
  EXPECT_TRUE(BufferHolds(kBuffer, 900, 100));
  EXPECT_EQ(GuestRead(d, kBuffer, 500), 0);
  // Ten bytes of this range are committed and ninety are not. The position is already at the end
  // of the file, so the buffer is refused even though no byte would be stored.
  EXPECT_EQ(GuestRead(d, kUnmapped - 10, 100), -1) << "a buffer past committed memory";
  EXPECT_EQ(Word(GuestErrno()), kErrnoInvalidArgument);
  EXPECT_EQ(GuestFilelength(d + 50), -1);
  EXPECT_EQ(Word(GuestErrno()), kErrnoBadDescriptor);
  EXPECT_EQ(GuestRead(-1, kBuffer, 1), -1);
  EXPECT_EQ(GuestClose(d), 0);
  EXPECT_EQ(GuestRead(d, kBuffer, 1), -1) << "closed";
  EXPECT_EQ(GuestClose(d), -1);
  EXPECT_EQ(Word(GuestErrno()), kErrnoBadDescriptor);
  // Since the number is reused, a descriptor kept after its close may later refer to a newly
  // opened file.
  EXPECT_EQ(Open("game:\\table.dat"), d) << "the number is handed out again";
}

// The last page below 0xE0000000 and the first of the high view are neighbours in guest memory but
// not on the host, where the high view sits one page further: a read lands on both as the guest
// sees them.
TEST_F(FilesTest, AReadFillsABufferAcrossTheStartOfTheHighView) {
  CommitOrFail(0xDFFFF000, 0x1000);
  CommitOrFail(0xE0000000, 0x1000);
  game_.Write("arc.bin", test::PatternBytes(0x1000));
  const int32_t d = Open("game:\\arc.bin");
  ASSERT_GE(d, 0);
  // The read puts 0x800 bytes on either side of 0xE0000000, so a single host pointer for the whole
  // buffer would misplace the second half.
  EXPECT_EQ(GuestRead(d, 0xDFFFF800, 0x1000), 0x1000);
  for (uint32_t i = 0; i < 0x1000; ++i) {
    // Every byte is translated on its own. BufferHolds would step on from the first host address
    // and look in the wrong place after the boundary.
    ASSERT_EQ(*memory().At<uint8_t>(0xDFFFF800 + i), test::PatternByte(i)) << i;
  }
}

// A watched physical page makes a kernel read into it fail; the file calls still fill it, and the
// page's watchers hear of it.
TEST_F(FilesTest, ReadsIntoWatchedPhysicalPagesLandAndRunTheWatches) {
  constexpr uint32_t kPhysical = 0xA0200000;
  CommitOrFail(kPhysical, 0x40000);
  struct Counter {
    int calls = 0;
    // Gets the counter back through the context pointer and returns the range it was given
    // unchanged. The counter is a local, so the callback is unregistered before the test ends.
    static std::pair<uint32_t, uint32_t> Thunk(void* context, uint32_t start, uint32_t length, bool) {
      ++static_cast<Counter*>(context)->calls;
      return {start, length};
    }
  } counter;
  void* registration =
      memory().physical_watches().RegisterPhysicalMemoryInvalidationCallback(&Counter::Thunk, &counter);
  game_.Write("arc.bin", test::PatternBytes(0x40000));

  // Watches take physical addresses, hence the mask. Only the first half of the region is armed
  // here; the second is armed later, so the overlapped read meets watched pages of its own.
  memory().physical_watches().EnablePhysicalMemoryAccessCallbacks(kPhysical & memory::kPhysicalMask, 0x20000, true,
                                                                  false);
  const int32_t d = Open("game:\\arc.bin");
  ASSERT_GE(d, 0);
  EXPECT_EQ(GuestRead(d, kPhysical, 0x20000), 0x20000);
  EXPECT_TRUE(BufferHolds(kPhysical, 0, 0x20000));
  // Checks only that the watch ran, since one read may report its pages in several calls.
  EXPECT_GT(counter.calls, 0);

  const int before = counter.calls;
  memory().physical_watches().EnablePhysicalMemoryAccessCallbacks((kPhysical + 0x20000) & memory::kPhysicalMask,
                                                                  0x20000, true, false);
  const uint32_t handle = Create("game:\\arc.bin");
  ASSERT_NE(handle, kInvalidHandleValue);
  // File offset and buffer offset both move on by 0x20000, so this read lands in the newly watched
  // half and the data there is compared with the matching part of the pattern.
  EXPECT_EQ(ReadAndWait(handle, 0x20000, 0x20000, kPhysical + 0x20000), 1u);
  EXPECT_TRUE(BufferHolds(kPhysical + 0x20000, 0x20000, 0x20000));
  EXPECT_GT(counter.calls, before);
  memory().physical_watches().UnregisterPhysicalMemoryInvalidationCallback(registration);
}

}  // namespace
}  // namespace orvix::console
