// The content storage stand-in: packages as folders, files replaced whole at close, requests that
// complete on a later query, the selector, and the calls beside it (events, thread exit codes,
// file times and sizes, wide comparison).
#include "orvix/console/content.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "orvix/console/errors.h"
#include "orvix/console/files.h"
#include "orvix/console/files_testing.h"
#include "orvix/console/string_routines.h"
#include "orvix/console/system_time.h"
#include "orvix/console/threads.h"
#include "tests/support/game_folder.h"
#include "tests/support/guest_memory_fixture.h"
#include "tests/support/log_capture.h"

namespace orvix::console {
namespace {

namespace fs = std::filesystem;

// Runs the guest content calls against a temporary game folder and checks each step twice: by the
// code the guest gets back and by what lies in the host folder. A test describes a package in a
// record at a fixed guest address, opens it under the root name "save", works on files through
// "save:\" paths and closes the root again. The helpers share those fixed addresses, so a later
// Describe or WriteFile overwrites what an earlier one put there. Content state and the write hook
// outlive a single test object, which is why they are reset around each test.
class ContentStorageTest : public test::GuestMemoryTest {
 protected:
  // One committed block of 0x20000 bytes holds all guest data. The slots must not overlap: the
  // path has 0x1C0 bytes before the record, and the request 0x40 bytes before kWord.
  static constexpr uint32_t kArena = 0x40000000;
  static constexpr uint32_t kRoot = kArena;
  static constexpr uint32_t kPath = kArena + 0x40;
  static constexpr uint32_t kRecord = kArena + 0x200;
  static constexpr uint32_t kRequest = kArena + 0x400;
  static constexpr uint32_t kWord = kArena + 0x440;
  static constexpr uint32_t kWord2 = kArena + 0x444;
  static constexpr uint32_t kData = kArena + 0x1000;
  // The last slot has 0x10000 bytes up to the end of the block, enough for the largest listing
  // here, 100 records of 308 bytes or 30800 bytes.
  static constexpr uint32_t kBuffer = kArena + 0x10000;

  void SetUp() override {
    // The base must come first, because the commit and the root name below need its guest memory.
    GuestMemoryTest::SetUp();
    CommitOrFail(kArena, 0x20000);
    ContentResetForTesting();
    test::WriteGuestName(memory(), kRoot, "save");
  }
  // An ASSERT that fails leaves the test body early, but TearDown still runs, so a failing write
  // hook cannot leak into the next test.
  void TearDown() override {
    ContentResetForTesting();
    SetFileWriteCallForTesting(nullptr);
  }

  uint32_t Word(uint32_t address) { return *memory().At<be<uint32_t>>(address); }
  ContentDataRecord& Record() { return *memory().At<ContentDataRecord>(kRecord); }
  ContentOverlapped& Request() { return *memory().At<ContentOverlapped>(kRequest); }
  // Fills the one shared record. Calls that take kRecord act on the package described last, so a
  // test must describe a package again before it turns back to it.
  void Describe(std::string_view file, uint32_t device = kContentDeviceHardDrive) {
    // Clearing first gives a short file name its terminator and removes the rest of a longer name
    // from an earlier call.
    std::memset(&Record(), 0, sizeof(ContentDataRecord));
    Record().device_id = device;
    Record().content_type = kContentTypeSavedGame;
    // A name as long as the field or longer is cut there and has no terminator.
    std::memcpy(Record().file_name, file.data(), std::min<size_t>(file.size(), sizeof(Record().file_name)));
    for (size_t i = 0; i < file.size() && i < 127; ++i) Record().display_name[i] = uint16_t(file[i]);
  }
  // Builds the host folder where a package is expected, with the device as eight hex digits:
  // "slot1" on device 7 for user 0 gives user/content/user0/00000007/slot1 under the game folder.
  fs::path Package(std::string_view file, uint32_t device = kContentDeviceHardDrive, uint32_t user = 0) {
    char id[16];
    std::snprintf(id, sizeof(id), "%08X", device);
    return game_.path() / "user" / "content" / ("user" + std::to_string(user)) / id / std::string(file);
  }
  // Opens the described package at once (no record).
  uint32_t Open(uint32_t disposition) { return GuestContentCreate(0, kRoot, kRecord, disposition, 0, 0, 0); }
  // Returns the handle still open, since the caller decides when, or whether, the close puts the
  // file in place. On a refused create it returns the invalid handle and writes nothing.
  uint32_t WriteFile(std::string_view path, std::string_view text) {
    test::WriteGuestName(memory(), kPath, path);
    const uint32_t h = GuestCreateFile(kPath, kGenericWrite, 7, 0, kCreateAlways, kFileAttributeNormal, 0);
    if (h == kInvalidHandleValue) return h;
    // The text passes through kData and replaces what was there. More than 0xF000 bytes would run
    // on into kBuffer.
    std::memcpy(memory().TranslateVirtual(kData), text.data(), text.size());
    // EXPECT does not stop the helper, so the caller gets the handle even if the write failed.
    // Empty text makes this a write of zero bytes, which must succeed too.
    EXPECT_NE(GuestWriteFile(h, kData, uint32_t(text.size()), 0, 0), 0u);
    return h;
  }
  // A missing file reads as an empty string, so a match with non-empty text also proves that the
  // file exists.
  std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // TearDown runs before members are destroyed, so the content state is reset while this folder
  // object still lives.
  test::GameFolder game_;
};

// Takes one file through a first save, a replacement and a failed replacement, and looks at the
// host file before and after each close.
TEST_F(ContentStorageTest, APackageFileReplacesTheOldOneOnlyWhenItsHandleCloses) {
  Describe("slot1");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  uint32_t h = WriteFile("save:\\slot1.sav", "first");
  ASSERT_NE(h, kInvalidHandleValue);
  EXPECT_FALSE(fs::exists(Package("slot1") / "slot1.sav")) << "nothing is visible before the close";
  EXPECT_NE(GuestCloseHandle(h), 0u);
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "first");

  h = WriteFile("save:\\slot1.sav", "second, longer");
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "first") << "the old file stays whole while writing";
  EXPECT_NE(GuestCloseHandle(h), 0u);
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "second, longer");

  // A short write (a full disk) fails the write and the close; the old file stays.
  h = WriteFile("save:\\slot1.sav", "x");
  // Stands in for the host's write and fails as that does, with -1 and errno. The "x" has already
  // been written by then, so the new file is part done when the disk fills.
  SetFileWriteCallForTesting([](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  EXPECT_EQ(GuestWriteFile(h, kData, 4, 0, 0), 0u);
  // Real writes are back before the close, so the close below fails only because the handle
  // remembers its failed write. If it forgot, the lone "x" would replace the good save.
  SetFileWriteCallForTesting(nullptr);
  EXPECT_EQ(GuestCloseHandle(h), 0u);
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "second, longer");
  // A failed save must also remove its temporary file from the package.
  for (const auto& entry : fs::directory_iterator(Package("slot1"))) {
    EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
  }

  // Reading back through the root, with its size and write time.
  test::WriteGuestName(memory(), kPath, "save:\\slot1.sav");
  h = GuestCreateFile(kPath, kGenericRead, 7, 0, kOpenExisting, kFileAttributeNormal, 0);
  ASSERT_NE(h, kInvalidHandleValue);
  // "second, longer" is 14 bytes. The return value is the low half of the size and kWord receives
  // the high half.
  EXPECT_EQ(GuestQueryFileSize(h, kWord), 14u);
  EXPECT_EQ(Word(kWord), 0u);
  ASSERT_NE(GuestGetFileTime(h, 0, 0, kData), 0u);
  const GuestFileTime& t = *memory().At<GuestFileTime>(kData);
  // The cast comes before the shift because shifting a 32-bit value by 32 is undefined.
  const uint64_t time = uint64_t(t.high) << 32 | t.low;
  EXPECT_GT(time, 132000000000000000ull) << "after 2019 in 100 ns units from 1601";
  EXPECT_NE(GuestCloseHandle(h), 0u);
  EXPECT_EQ(GuestContentClose(kRoot, 0), 0u);
  // kPath still holds the name that opened a moment ago, so only the closed root can be the cause
  // of the refusal.
  EXPECT_EQ(GuestCreateFile(kPath, kGenericRead, 7, 0, kOpenExisting, 0x80, 0), kInvalidHandleValue)
      << "a closed package's files are out of reach";
}

// A wholly full disk: whichever write it meets first (the package's display name, new or rewritten,
// its thumbnail, a save file's write or close), the title is told the disk is full, the log names
// the host's cause, and what was saved before stays.
TEST_F(ContentStorageTest, AWhollyFullDiskAnswersDiskFullWhateverWriteItMeetsFirst) {
  Describe("kept");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  ASSERT_NE(GuestCloseHandle(WriteFile("save:\\kept.sav", "old save")), 0u);
  ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);
  // Kept from before the disk fills, to compare with at the end.
  const std::string display = Slurp(Package("kept") / ".display");
  const auto full = [](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  };
  test::LogCapture log;

  SetFileWriteCallForTesting(full);
  Describe("fresh");
  // Creating a package writes its display name, so a full disk is met here before any save file
  // exists.
  EXPECT_EQ(Open(kContentCreateAlways), kErrorDiskFull) << "a new package";
  EXPECT_FALSE(fs::exists(Package("fresh"))) << "a new package that could not be made leaves nothing";
  Describe("kept");
  EXPECT_EQ(Open(kContentCreateAlways), kErrorDiskFull) << "an existing package's display name";
  // The record still describes "kept", and the four bytes are whatever kData holds, since only the
  // failure matters.
  EXPECT_EQ(GuestContentSetThumbnail(0, kRecord, kData, 4, 0), kErrorDiskFull) << "its thumbnail";
  SetFileWriteCallForTesting(nullptr);

  // The package is opened with real writes, so that the next failure belongs to the save file and
  // not to the opening.
  ASSERT_EQ(Open(kContentOpenExisting), 0u);
  SetFileWriteCallForTesting(full);
  // With empty text the helper's write carries no bytes and passes even on the full disk. The
  // three-byte write below is then the first to fail.
  const uint32_t h = WriteFile("save:\\kept.sav", "");
  ASSERT_NE(h, kInvalidHandleValue);
  std::memcpy(memory().TranslateVirtual(kData), "new", 3);
  EXPECT_EQ(GuestWriteFile(h, kData, 3, 0, 0), 0u);
  // Read before the close, which may set the last error itself.
  EXPECT_EQ(GuestGetLastError(), kErrorDiskFull) << "a save file's write";
  EXPECT_EQ(GuestCloseHandle(h), 0u);
  SetFileWriteCallForTesting(nullptr);

  EXPECT_EQ(Slurp(Package("kept") / "kept.sav"), "old save");
  EXPECT_EQ(Slurp(Package("kept") / ".display"), display);
  // Four calls met the full disk: the new package, the existing one's display name, the thumbnail
  // and the file write. The close may log once more, hence at least four.
  EXPECT_GE(log.Count(std::strerror(ENOSPC)), 4u);
}

TEST_F(ContentStorageTest, AWriterKilledPartWayLeavesTheOldFileWhole) {
  Describe("slot1");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  ASSERT_NE(GuestCloseHandle(WriteFile("save:\\slot1.sav", "old save")), 0u);
  // The child inherits the open package, so it can write through the same root without opening it
  // again.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteFile("save:\\slot1.sav", "new save that never finishes");
    // Unlike exit, this runs no exit handlers or static destructors, so nothing gets a chance to
    // finish the file.
    _exit(0);  // without closing the handle: as a process killed mid-write
  }
  int status = 0;
  // The parent must wait for the child to end, or it could read the old file before the child had
  // written anything.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "old save");
}

TEST_F(ContentStorageTest, NamesOutsideAnOpenPackageAreRefused) {
  Describe("slot1");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  // The package is open, so the "save:" names fail on their own account: parent steps, the
  // package's own .display file, a nested path and an empty name. The other two use roots that no
  // package was opened under.
  for (const char* name : {"save:\\..", "save:\\.display", "save:\\a\\b", "save:\\", "other:\\slot1.sav",
                           "save:/../../x", "cache:\\slot1.sav"}) {
    test::WriteGuestName(memory(), kPath, name);
    EXPECT_EQ(GuestCreateFile(kPath, kGenericWrite, 7, 0, kCreateAlways, 0x80, 0), kInvalidHandleValue) << name;
  }
  // Package names that are no plain name of 1 to 41 characters.
  for (const std::string& file : {std::string(".."), std::string("a/b"), std::string(42, 'x'), std::string()}) {
    Describe(file);
    EXPECT_EQ(GuestContentCreate(0, kWord, kRecord, kContentCreateAlways, 0, 0, 0), kErrorInvalidParameter) << file;
  }
  Describe("slot1", 7);
  EXPECT_EQ(Open(kContentOpenExisting), kErrorInvalidParameter) << "no such device";
  Describe("slot2");
  EXPECT_EQ(GuestContentCreate(4, kRoot, kRecord, kContentOpenExisting, 0, 0, 0), kErrorInvalidParameter) << "user 4";
}

// Follows one request from pending to complete. The first query only reports that it is
// incomplete; the second does the work, stores the status and sets the event.
TEST_F(ContentStorageTest, RequestsCompleteOnTheSecondQueryAndSetTheirEvent) {
  Describe("slot1");
  // The second argument is 0 here, where the manual reset event in a later test has 1, so a
  // successful wait uses the signal up.
  const uint32_t event = GuestCreateEvent(0, 0, 0, 0);
  ASSERT_NE(event, 0u);
  std::memset(&Request(), 0, sizeof(ContentOverlapped));
  Request().event = event;
  EXPECT_EQ(GuestContentCreate(0, kRoot, kRecord, kContentCreateAlways, 0, 0, kRequest), kErrorIoPending);
  EXPECT_EQ(uint32_t(Request().status), kErrorIoPending);
  EXPECT_FALSE(fs::exists(Package("slot1"))) << "done when it completes";
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 0), kErrorIoIncomplete);
  // A query that answers incomplete must leave the event unset, or a waiting title would go on too
  // early.
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitTimeout);
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 0), 0u);
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitObject0);
  EXPECT_TRUE(fs::is_directory(Package("slot1")));
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 0), 0u) << "a finished record answers its status";
  EXPECT_EQ(GuestCloseHandle(event), 1u);

  // The test hook: one request fails, one stays pending until released or waited for.
  ContentRequestModeForTesting(ContentRequestMode::kFail, 1);
  // The failed close leaves the package open, which is why the later close of the same root can
  // still succeed.
  EXPECT_EQ(GuestContentClose(kRoot, kRequest), kErrorIoPending);
  // A last argument of 1 waits for the end, so one call is enough where polling takes two.
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 1), kErrorIoDevice);
  ContentRequestModeForTesting(ContentRequestMode::kStayPending, 1);
  EXPECT_EQ(GuestContentClose(kRoot, kRequest), kErrorIoPending);
  // Five queries are well past the two that complete an ordinary request, so the hook is what
  // holds this one back.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 0), kErrorIoIncomplete);
  ContentReleasePendingForTesting();
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 0), 0u);
  // The released request did close the package, so nothing is left under this root.
  EXPECT_EQ(GuestContentClose(kRoot, 0), kErrorNotFound) << "closed once";
}

// A save's round as the game makes it: an event for the requests, the package opened, the file
// written and closed, the package closed, the event closed. Round after round, the kernel's handles
// stay at their level.
TEST_F(ContentStorageTest, ASaveRoundLeavesTheKernelHandlesAtTheirLevel) {
  // Counts are compared with this starting level and not with zero, since other handles may
  // already be open.
  const uint32_t level = OpenKernelHandleCount();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    Describe("slot1");
    const uint32_t event = GuestCreateEvent(0, 1, 0, 0);
    ASSERT_NE(event, 0u);
    std::memset(&Request(), 0, sizeof(ContentOverlapped));
    Request().event = event;
    ASSERT_EQ(GuestContentCreate(0, kRoot, kRecord, kContentCreateAlways, 0, 0, kRequest), kErrorIoPending);
    ASSERT_EQ(GuestGetOverlappedResult(kRequest, 0, 1), 0u);
    EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitObject0) << "the request set its event";
    const uint32_t file = WriteFile("save:\\slot1.sav", "round " + std::to_string(round));
    ASSERT_NE(file, kInvalidHandleValue);
    EXPECT_NE(GuestCloseHandle(file), 0u);
    ASSERT_EQ(GuestContentClose(kRoot, kRequest), kErrorIoPending);
    ASSERT_EQ(GuestGetOverlappedResult(kRequest, 0, 1), 0u);
    // Only the event is still open here. Neither the closed file nor the two finished requests may
    // keep a handle.
    EXPECT_EQ(OpenKernelHandleCount(), level + 1);
    EXPECT_NE(GuestCloseHandle(event), 0u);
    EXPECT_EQ(OpenKernelHandleCount(), level);
    EXPECT_EQ(GuestSetEvent(event), 0u) << "the closed handle names nothing";
  }
  EXPECT_EQ(Slurp(Package("slot1") / "slot1.sav"), "round 2");

  // An event whose handle is closed while its request is pending stays the request's to set.
  const uint32_t event = GuestCreateEvent(0, 1, 0, 0);
  ASSERT_NE(event, 0u);
  Request().event = event;
  ASSERT_EQ(GuestContentCreate(0, kRoot, kRecord, kContentOpenExisting, 0, 0, kRequest), kErrorIoPending);
  EXPECT_NE(GuestCloseHandle(event), 0u);
  // The pending request keeps the event object alive without counting as an open handle, so the
  // level drops at once.
  EXPECT_EQ(OpenKernelHandleCount(), level);
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 1), 0u);
  EXPECT_EQ(GuestContentClose(kRoot, 0), 0u);
}

TEST_F(ContentStorageTest, EnumerationListsEachUsersPackagesOnItsDeviceOnce) {
  // Created in reverse order, so the sorted listing below cannot come from the order of creation.
  for (const char* file : {"b-second", "a-first"}) {
    Describe(file);
    ASSERT_EQ(Open(kContentCreateAlways), 0u);
    // A package still marked as new can be swept by an enumeration, so each one gets a finished
    // file first.
    ASSERT_NE(GuestCloseHandle(WriteFile("save:\\data", "x")), 0u);
    ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);
  }
  Describe("other-device", kContentDeviceMemoryUnit);
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  ASSERT_NE(GuestCloseHandle(WriteFile("save:\\data", "x")), 0u);
  ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);

  ASSERT_EQ(GuestContentCreateEnumerator(0, kContentDeviceHardDrive, 1, 0, 100, kWord2, kWord), 0u);
  // The enumerator reports the buffer size for the 100 records asked for: 100 times 308 bytes is
  // 30800.
  EXPECT_EQ(Word(kWord2), 30800u);
  const uint32_t handle = Word(kWord);
  ASSERT_EQ(GuestEnumerate(handle, kBuffer, 30800, kWord2, 0), 0u);
  // The same word now holds the number of records returned. The package on the memory unit is not
  // among them.
  ASSERT_EQ(Word(kWord2), 2u);
  const ContentDataRecord* r = memory().At<ContentDataRecord>(kBuffer);
  EXPECT_STREQ(r[0].file_name, "a-first");
  EXPECT_EQ(uint16_t(r[0].display_name[0]), 'a');
  EXPECT_EQ(uint32_t(r[0].device_id), kContentDeviceHardDrive);
  EXPECT_EQ(uint32_t(r[0].content_type), 1u);
  EXPECT_STREQ(r[1].file_name, "b-second");
  // A list that has been read to its end answers with an error, not with success and a count of
  // zero.
  EXPECT_EQ(GuestEnumerate(handle, kBuffer, 30800, kWord2, 0), kErrorNoMoreFiles);
  EXPECT_EQ(GuestCloseHandle(handle), 1u);
  EXPECT_EQ(GuestCloseHandle(handle), 0u);

  // A buffer of one record holds one; another user has none.
  ASSERT_EQ(GuestContentCreateEnumerator(0, kContentDeviceHardDrive, 1, 0, 100, 0, kWord), 0u);
  ASSERT_EQ(GuestEnumerate(Word(kWord), kBuffer, 308, kWord2, 0), 0u);
  EXPECT_EQ(Word(kWord2), 1u);
  ASSERT_EQ(GuestContentCreateEnumerator(1, kContentDeviceHardDrive, 1, 0, 100, 0, kWord), 0u);
  ASSERT_EQ(GuestEnumerate(Word(kWord), kBuffer, 30800, kWord2, 0), 0u);
  // A user without packages gets success and a count of zero on the first call, unlike the list
  // read to its end above.
  EXPECT_EQ(Word(kWord2), 0u);
  EXPECT_EQ(GuestContentCreateEnumerator(0, 9, 1, 0, 100, 0, kWord), kErrorInvalidParameter);
}

TEST_F(ContentStorageTest, DeleteAndThumbnailActOnExistingPackagesOnly) {
  Describe("slot1");
  std::memcpy(memory().TranslateVirtual(kData), "PNG!", 4);
  EXPECT_EQ(GuestContentSetThumbnail(0, kRecord, kData, 4, 0), kErrorFileNotFound);
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  // An open package cannot be deleted, so its root must be closed before the delete further down
  // can work.
  EXPECT_EQ(GuestContentDelete(0, kRecord, 0), kErrorAccessDenied) << "open under a root name";
  ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);
  EXPECT_EQ(GuestContentSetThumbnail(0, kRecord, kData, 4, 0), 0u);
  EXPECT_EQ(Slurp(Package("slot1") / ".thumbnail"), "PNG!");
  EXPECT_EQ(GuestContentSetThumbnail(0, kRecord, kData, 0, 0), kErrorInvalidParameter);
  EXPECT_EQ(GuestContentDelete(0, kRecord, kRequest), kErrorIoPending);
  EXPECT_EQ(GuestGetOverlappedResult(kRequest, 0, 1), 0u);
  EXPECT_FALSE(fs::exists(Package("slot1")));
  EXPECT_EQ(GuestContentDelete(0, kRecord, 0), kErrorFileNotFound);
}

// The hook picks the device that the selector answers with, and device 0 stands for a cancelled
// one. The answer arrives after a delay without any query, unlike the other requests.
TEST_F(ContentStorageTest, TheSelectorCompletesWithADeviceOrCancelled) {
  struct Case {
    uint32_t device;
    uint32_t extended_error;
  };
  for (const Case c : {Case{kContentDeviceMemoryUnit, 0}, Case{0, kErrorCancelled}}) {
    ContentSelectorForTesting(c.device, 20);
    std::memset(&Request(), 0, sizeof(ContentOverlapped));
    *memory().At<be<uint32_t>>(kWord) = 0x55;
    EXPECT_EQ(GuestShowDeviceSelectorUI(0, 1, 0x200, 0, kWord, kRequest), kErrorIoPending);
    EXPECT_EQ(load_shared_be(Request().status), kErrorIoPending);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The status is written from another thread, so it is read with the shared load. The ten
    // second limit turns a lost answer into a failed check instead of a hang.
    while (load_shared_be(Request().status) == kErrorIoPending && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Read only once the status has left pending, so the status must be the last thing the
    // selector stores.
    EXPECT_EQ(uint32_t(Request().extended_error), c.extended_error);
    // A chosen device overwrites the 0x55 put there before the call; a cancelled selector leaves
    // it alone.
    EXPECT_EQ(Word(kWord), c.device != 0 ? c.device : 0x55u);
  }
}

// The memory a selector is to answer into goes while the selector is still up: its teardown ends
// the selector, which stores nothing, neither into the memory that went nor into the one that
// takes its place, and a later selector answers as before.
TEST_F(ContentStorageTest, ASelectorWhoseMemoryGoesStoresNothing) {
  test::LogCapture log;
  ContentSelectorForTesting(kContentDeviceMemoryUnit, 300);
  ASSERT_EQ(GuestShowDeviceSelectorUI(0, 1, 0x200, 0, kWord, kRequest), kErrorIoPending);
  // Dropping the memory while the 300 ms selector is still waiting is the case under test.
  memory_.reset();
  // This calls the base SetUp because the fixture's own would also reset the content state, which
  // could end the selector in another way.
  GuestMemoryTest::SetUp();
  CommitOrFail(kArena, 0x20000);
  // A fill pattern in the new memory at the same addresses makes a late store by the old selector
  // visible.
  std::memset(&Request(), 0xEE, sizeof(ContentOverlapped));
  *memory().At<be<uint32_t>>(kWord) = 0x55;
  // Waits up to about two seconds for the log line, and the exact count below also catches a
  // second one.
  for (int i = 0; i < 2000 && log.Count("the memory went before the answer") == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(log.Count("the memory went before the answer"), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));  // past the selector's delay
  EXPECT_EQ(Word(kWord), 0x55u);
  EXPECT_EQ(uint32_t(Request().extended_error), 0xEEEEEEEEu);

  ContentSelectorForTesting(kContentDeviceMemoryUnit, 1);
  ASSERT_EQ(GuestShowDeviceSelectorUI(0, 1, 0x200, 0, kWord, kRequest), kErrorIoPending);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (load_shared_be(Request().status) == kErrorIoPending && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(Word(kWord), kContentDeviceMemoryUnit);
}

TEST_F(ContentStorageTest, ThreadExitCodesEventsAndWideComparison) {
  const uint32_t event = GuestCreateEvent(0, 1, 0, 0);
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitTimeout);
  EXPECT_EQ(GuestSetEvent(event), 1u);
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitObject0);
  EXPECT_EQ(GuestWaitForSingleObject(event, 0), kWaitObject0) << "manual reset stays set";
  EXPECT_EQ(GuestSetEvent(0x1234), 0u);
  EXPECT_EQ(GuestGetExitCodeThread(event, kWord), 0u) << "an event is no thread";
  EXPECT_EQ(GuestGetLastError(), kErrorInvalidHandle);

  // Runs one step past the text to write the terminator, two bytes per unit, so a shorter text
  // also cuts off a longer one stored there before.
  auto wide = [&](uint32_t at, std::u16string_view text) {
    for (size_t i = 0; i <= text.size(); ++i) *memory().At<be<uint16_t>>(at + uint32_t(i) * 2) = i < text.size() ? text[i] : 0;
  };
  wide(kData, u"slot");
  wide(kData + 0x100, u"slot");
  EXPECT_EQ(GuestWcscmp(kData, kData + 0x100), 0);
  wide(kData + 0x100, u"slot2");
  // The terminator of "slot" meets the "2", and 0 is less than 0x32.
  EXPECT_LT(GuestWcscmp(kData, kData + 0x100), 0);
  wide(kData + 0x100, u"slos");
  EXPECT_GT(GuestWcscmp(kData, kData + 0x100), 0);
  wide(kData + 0x100, u"\u0173lot");
  // 0x0173 and "s", 0x73, share their low byte and the rest of the text matches, so comparing only
  // low bytes would call the two equal.
  EXPECT_LT(GuestWcscmp(kData, kData + 0x100), 0) << "units compare unsigned, above 255 too";
}


// Sets up four packages, abandoned, finished, open and made by hand, and lets one enumeration both
// sweep and list them.
TEST_F(ContentStorageTest, AnEnumerationSweepsWhatUnfinishedWritesLeft) {
  // A package whose first file was being written by a process that died: its temporary file and
  // its marker as new are all it holds.
  Describe("first");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteFile("save:\\first.sav", "a first save that never finishes");
    _exit(0);  // without closing the handle
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The parent's package must be closed, since an open one is left alone by the sweep.
  ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);
  // The temporary name is a dot, the file name and ".partial". It is still there after the close,
  // so closing the package does not sweep.
  ASSERT_TRUE(fs::exists(Package("first") / ".first.sav.partial"));
  // A package with a whole file and a dead second write; one made by hand without any file, which
  // no create marked as new.
  Describe("kept");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  ASSERT_NE(GuestCloseHandle(WriteFile("save:\\kept.sav", "old save")), 0u);
  EXPECT_FALSE(fs::exists(Package("kept") / ".new")) << "whole once its first file is in place";
  ASSERT_EQ(GuestContentClose(kRoot, 0), 0u);
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the enumeration.
  std::ofstream(Package("kept") / ".kept.sav.partial") << "half";
  // A package still open, with a write under way, is left alone.
  Describe("busy");
  ASSERT_EQ(Open(kContentCreateAlways), 0u);
  // The handle stays open across the enumeration, so the sweep meets a live temporary file.
  const uint32_t writing = WriteFile("save:\\busy.sav", "under way");
  fs::create_directories(Package("empty"));

  ASSERT_EQ(GuestContentCreateEnumerator(0, kContentDeviceHardDrive, 1, 0, 100, 0, kWord), 0u);
  ASSERT_EQ(GuestEnumerate(Word(kWord), kBuffer, 30800, kWord2, 0), 0u);
  // Three of the four are listed, sorted by name. "empty" counts although it holds no file,
  // because it has no mark as new.
  ASSERT_EQ(Word(kWord2), 3u);
  const ContentDataRecord* r = memory().At<ContentDataRecord>(kBuffer);
  EXPECT_STREQ(r[0].file_name, "busy");
  EXPECT_STREQ(r[1].file_name, "empty");
  EXPECT_STREQ(r[2].file_name, "kept");
  EXPECT_FALSE(fs::exists(Package("first"))) << "its first save never finished";
  EXPECT_FALSE(fs::exists(Package("kept") / ".kept.sav.partial"));
  EXPECT_EQ(Slurp(Package("kept") / "kept.sav"), "old save") << "what the old save had stays";
  EXPECT_TRUE(fs::exists(Package("busy") / ".busy.sav.partial"));
  // The close still finds its temporary file and puts it in place, which would fail if the sweep
  // had taken it.
  EXPECT_NE(GuestCloseHandle(writing), 0u);
  EXPECT_EQ(Slurp(Package("busy") / "busy.sav"), "under way");
  EXPECT_EQ(GuestCloseHandle(Word(kWord)), 1u);
}

}  // namespace
}  // namespace orvix::console
