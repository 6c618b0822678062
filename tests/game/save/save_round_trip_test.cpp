// Saves written by both forms, listed and loaded back; damaged files refused; failed writes and
// names that do not fit.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>
#include <thread>
#include <vector>

#include "game/characters/world_snapshot.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/files.h"
#include "tests/game/save/save_fixture.h"
#include "tests/support/heap_walker.h"
#include "tests/support/log_capture.h"

namespace tarn::save::test {
namespace {

using SaveRoundTripTest = SaveTest;

// Writes a save of name with the given words and progress pattern through the chosen form.
class SaveFormsTest : public SaveTest, public ::testing::WithParamInterface<bool> {
 protected:
  // A false parameter runs the blocking SaveWrite, which finishes in one call; a true one repeats
  // StorageWorkerStart with the same name until the operation ends. Both return the final code, so
  // one test body can check either form.
  int32_t Save(uint32_t name) {
    if (!GetParam()) return SaveWrite(manager_, name);
    return Poll([&] { return StorageWorkerStart(manager_, name); });
  }
};

TEST_P(SaveFormsTest, ASaveComesBackWithItsWordsProgressAndWorldState) {
  SetWords({11, 22, 33});
  // Byte i holds (i * 7 + 1) mod 256. Byte 100 is therefore 701 mod 256 = 189, the value the load
  // loop below looks for.
  for (uint32_t i = 0; i < kProgressBlockBytes; ++i) Progress()[i] = uint8_t(i * 7 + 1);
  const uint32_t name = Name(u"first");
  ASSERT_EQ(Save(name), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 1);
  EXPECT_EQ(EntryName(0), u"first");
  EXPECT_EQ(Entry(0).not_loaded, 0);
  EXPECT_EQ(uint32_t(Entry(0).device_id), kDevice);
  EXPECT_NE(uint32_t(Entry(0).write_time.high), 0u);
  EXPECT_EQ(EntryWords(0), (std::vector<uint32_t>{11, 22, 33}));
  EXPECT_TRUE(fs::exists(Package("first") / ".thumbnail"));

  // The file's layout: header, words, name, data of the progress block and an empty world state.
  std::ifstream in(Package("first") / "first.sav", std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
  // Twenty bytes, with numbers in big-endian order: a four-byte tag, the version word 1, eight
  // zero bytes and the word count 3. The words themselves start right after, at offset 20.
  const std::vector<uint8_t> expected_head = {'k', 'v', '7', 's', 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3};
  ASSERT_GT(file.size(), 20u);
  EXPECT_TRUE(std::equal(expected_head.begin(), expected_head.end(), file.begin()));
  // Each offset follows from the sizes before it. Three words of four bytes put the name's length
  // at 20 + 12 = 32, with its low byte at 35. That length counts bytes, (5 + 1) * 2 = 12 for
  // two-byte characters, so the data length sits at 32 + 4 + 12 = 48.
  const size_t m_at = 20 + 12;
  EXPECT_EQ(file[m_at + 3], 12u) << "five characters and the terminator";
  const size_t t_at = m_at + 4 + 12;
  const uint32_t t = uint32_t(file[t_at]) << 24 | file[t_at + 1] << 16 | file[t_at + 2] << 8 | file[t_at + 3];
  EXPECT_EQ(t, kProgressBlockBytes + 4u) << "the progress block and an empty world's record count";
  EXPECT_EQ(file.size(), t_at + 4 + t);

  // A second save under the same name keeps its index; a new name appends.
  SetWords({44});
  // SetWords replaces just the leading words it is given, so 22 and 33 stay from the first save.
  // With word 3 set here, both saves below carry 44, 22, 33, 55.
  SaveWordSet(manager_, 3, 55);
  ASSERT_EQ(Save(Name(u"second")), kSaveDone);
  ASSERT_EQ(Save(name), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 2);
  // The index is looked up because only the polled form is held to index 0; the blocking form need
  // only keep the name listed.
  const int32_t first = SaveListFind(manager_, name);
  ASSERT_GE(first, 0);
  if (GetParam()) {
    EXPECT_EQ(first, 0) << "the worker updates the entry in place";
  }
  // The worker's copy grows the entry's words by doubling; the words past the count read 0.
  std::vector<uint32_t> words = EntryWords(uint32_t(first));
  ASSERT_GE(words.size(), 4u);
  EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 4), (std::vector<uint32_t>{44, 22, 33, 55}));
  for (size_t j = 4; j < words.size(); ++j) EXPECT_EQ(words[j], 0u) << j;

  // Loaded with each flag combination.
  struct Case {
    // Progress comes back for the flags with the low bit set, 1 and 3. With 0 and 2 the block must
    // stay untouched, while the entry's words are restored in all four cases.
    int32_t flags;
    bool progress;
  };
  for (const Case c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, true}}) {
    for (const bool polled : {false, true}) {
      // The filler 0xEE differs from the saved byte 100, 0xBD, so a restored block can be told
      // from an untouched one. It is laid again for each load, or progress restored by an earlier
      // pass would be mistaken for this one's.
      std::memset(Progress(), 0xEE, kProgressBlockBytes);
      // The entry is emptied before each load, so the words compared below can only have come from
      // the file. WordArrayResize takes the address of the array inside the list: the list's data,
      // plus the index times the entry size, plus the offset of words.
      Entry(uint32_t(first)).words.count = 0;
      ASSERT_TRUE(WordArrayResize(M().list.data + uint32_t(first) * kSaveListEntryBytes +
                                      uint32_t(offsetof(SaveListEntry, words)),
                                  0));
      const int32_t result =
          polled ? Poll([&] { return SaveClassCall<int32_t>(manager_, kSlotLoadStep, first, 0u, 0u, c.flags); })
                 : SaveClassCall<int32_t>(manager_, kSlotLoad, first, 0u, 0u, c.flags);
      ASSERT_EQ(result, kSaveDone) << c.flags << polled;
      EXPECT_EQ(uint32_t(M().state), 0u);
      EXPECT_EQ(EntryWords(uint32_t(first)), (std::vector<uint32_t>{44, 22, 33, 55})) << c.flags;
      EXPECT_EQ(Progress()[100], c.progress ? uint8_t((100 * 7 + 1) & 0xFF) : 0xEE) << c.flags << polled;
      EXPECT_EQ(uint32_t(At<app::WorldRecord>(world_).owned_buffer), 0u) << "the world keeps no buffer";
    }
  }
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

INSTANTIATE_TEST_SUITE_P(BothForms, SaveFormsTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Polled" : "Blocking"; });

TEST_F(SaveRoundTripTest, ARefreshListsEveryPackageAndReadsWholeFilesOnly) {
  PlacePackage("good", SaveBytes({7, 8}, u"good", kProgressBlockBytes, 1));
  PlacePackage("wrongversion", SaveBytes({7, 8}, u"wrongversion", kProgressBlockBytes, 1, 2));
  fs::create_directories(Package("nofile"));
  // Both forms run over the same packages and must give the same list. The second pass also shows
  // that a refresh replaces the old entries: the count stays 3 and does not grow to 6.
  for (const bool polled : {false, true}) {
    const int32_t result = polled ? Poll([&] { return SaveListRefreshStep(manager_); }) : SaveListRefresh(manager_);
    ASSERT_EQ(result, kSaveDone) << polled;
    ASSERT_EQ(SaveListCount(manager_), 3) << polled;
    // Entries come in the order of the package names, good, nofile, wrongversion, and not in the
    // order of creation above. The checks by index rest on this.
    EXPECT_EQ(EntryName(0), u"good");
    EXPECT_EQ(Entry(0).not_loaded, 0);
    EXPECT_EQ(EntryWords(0), (std::vector<uint32_t>{7, 8}));
    for (const uint32_t i : {1u, 2u}) {
      EXPECT_EQ(Entry(i).not_loaded, 1) << i;
      EXPECT_EQ(uint32_t(Entry(i).words.capacity), 0u) << i;
      EXPECT_EQ(uint32_t(Entry(i).device_id), kDevice) << i;
    }
    // The time is held in two halves, so either one being nonzero shows it was set. A file that is
    // refused for its version still gives its entry a time.
    EXPECT_NE(uint32_t(Entry(2).write_time.low) | uint32_t(Entry(2).write_time.high), 0u)
        << "the wrong version's entry has its write time";
    EXPECT_EQ(uint32_t(M().state), 0u);
    EXPECT_EQ(uint32_t(M().enumeration_buffer), 0u);
  }
}

// Files that end early or name counts past their end: refused by the refresh and both loads, with
// nothing applied.
TEST_F(SaveRoundTripTest, DamagedFilesAreRefusedWholeByEveryReader) {
  // Takes the file by value and returns an altered copy, so good stays whole for the next case.
  // The word is written big-endian: 0x10000 at offset 16 becomes the bytes 00 01 00 00.
  auto word_at = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + size_t(k)] = uint8_t(v >> (24 - 8 * k));
    return b;
  };
  const std::vector<uint8_t> good = SaveBytes({1, 2}, u"d", kProgressBlockBytes, 3);
  // The word count is at 16; two words of four bytes follow it, so the name's length is at 28;
  // \"d\" and its terminator take four bytes, so the data length is at 36. Changing the words or
  // the name in good moves these offsets.
  const size_t n_at = 16, m_at = 16 + 4 + 8, t_at = m_at + 4 + 4;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool words_whole;  // the refresh still lists its words
  };
  // The first five cases damage the header or the words, the rest what comes after. "N past the
  // end" asks for one word more than the bytes after offset 20 can hold, the smallest count that
  // must fail for length. The cut at 24 leaves one of the two words, and "data cut short" lacks
  // just the last byte.
  const std::vector<Case> cases = {
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 7), false},
      {"version 2", word_at(good, 4, 2), false},
      {"N = 0x10000", word_at(good, n_at, 0x10000), false},
      {"N past the end", word_at(good, n_at, uint32_t(good.size() - 20) / 4 + 1), false},
      {"words cut short", std::vector<uint8_t>(good.begin(), good.begin() + 24), false},
      {"M past the end", word_at(good, m_at, 0x7FFFFFF0), true},
      {"T past the end", word_at(good, t_at, kProgressBlockBytes + 1), true},
      {"T below 16384", word_at(good, t_at, kProgressBlockBytes - 1), true},
      {"T above 0x84000", word_at(good, t_at, kSaveDataBytes + 1), true},
      {"data cut short", std::vector<uint8_t>(good.begin(), good.end() - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(Package("d"));
    PlacePackage("d", c.bytes);
    ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
    ASSERT_EQ(SaveListCount(manager_), 1);
    // The refresh judges a file by its header and words, so damage further on leaves the entry
    // listed with both words. The loads must refuse such a file all the same.
    EXPECT_EQ(Entry(0).not_loaded, c.words_whole ? 0 : 1);
    EXPECT_EQ(uint32_t(Entry(0).words.capacity), c.words_whole ? 2u : 0u);
    std::memset(Progress(), 0x5A, kProgressBlockBytes);
    // Flags 3 would restore the progress block if any part of the file were accepted, so the 0x5A
    // filler must survive both loads. The two forms report the damage with different codes, and
    // the blocking one uses the list's failure code.
    EXPECT_EQ(SaveLoad(manager_, 0, 0, 0, 3), kSaveListFailed);
    EXPECT_EQ(Poll([&] { return SaveLoadStep(manager_, 0, 0, 0, 3); }), kSaveLoadStepFailed);
    EXPECT_EQ(uint32_t(M().state), 0u);
    EXPECT_EQ(Progress()[0], 0x5A) << "nothing applied";
  }
  EXPECT_TRUE(tarn::test::CheckHeapInvariants());
}

TEST_F(SaveRoundTripTest, AFullDiskFailsTheSaveAndKeepsTheOldOne) {
  SetWords({1});
  const uint32_t name = Name(u"kept");
  ASSERT_EQ(SaveWrite(manager_, name), kSaveDone);
  std::ifstream before_in(Package("kept") / "kept.sav", std::ios::binary);
  const std::vector<uint8_t> before((std::istreambuf_iterator<char>(before_in)), {});
  // The words change before the failing saves, so a file that was overwritten after all could not
  // match the bytes read above.
  SetWords({2, 3});
  // The hook stands in for the write call and fails with errno set, as pwrite does on a full disk.
  // It stays in force for both forms until it is reset with nullptr below.
  orvix::console::SetFileWriteCallForTesting([](int, const void*, size_t, off_t) -> ssize_t {
    errno = ENOSPC;
    return -1;
  });
  EXPECT_EQ(SaveWrite(manager_, name), kSaveWriteFailed);
  EXPECT_EQ(Poll([&] { return StorageWorkerStart(manager_, name); }), kSaveWriteFailed);
  orvix::console::SetFileWriteCallForTesting(nullptr);
  std::ifstream after_in(Package("kept") / "kept.sav", std::ios::binary);
  EXPECT_EQ(std::vector<uint8_t>((std::istreambuf_iterator<char>(after_in)), {}), before);
  // The refresh reads the list anew from the disk, so word 1 shows that the old file is still
  // readable and not merely that the entry in memory was left alone.
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  EXPECT_EQ(EntryWords(0), (std::vector<uint32_t>{1}));
}

// A real full disk: a small memory file system over the device's folder, too small for the save
// (2 pages) or for a second one beside the first (6 pages), or wholly full before the save starts.
TEST_F(SaveRoundTripTest, OnAFullDiskTheSaveFailsAndTheLogNamesTheCause) {
  // Package(\"\") ends in a separator, and parent_path strips only that, which gives the folder
  // that holds the packages.
  const fs::path device = Package("").parent_path();
  for (const char* size : {"size=8k", "size=24k", "wholly full"}) {
    const bool wholly = std::string_view(size) == "wholly full";
    fs::create_directories(device);
    // Mounting needs privileges that a test run may lack, so a refusal skips the test. The skip
    // returns before the unmount guard exists, so nothing is detached that was never mounted.
    if (::mount("tmpfs", device.c_str(), "tmpfs", 0, wholly ? "size=8k" : size) != 0) {
      GTEST_SKIP() << "no small file system to fill: " << std::strerror(errno);
    }
    // The guard unmounts at the end of each pass and also when an ASSERT returns early, so the
    // next size mounts over a bare folder. MNT_DETACH lets this succeed even if a file there is
    // still open.
    struct Unmount {
      fs::path at;
      ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{device};
    if (wholly) {
      std::ofstream filler(device / "filler", std::ios::binary);
      const std::vector<char> page(4096, 'f');
      // Sixteen pages are more than the two that fit. Each page is flushed so that a full disk
      // shows at once: the failed flush leaves the stream bad, the next write tests false and the
      // loop ends.
      for (int i = 0; i < 16 && filler.write(page.data(), std::streamsize(page.size())); ++i) filler.flush();
    }
    orvix::test::LogCapture log;
    SetWords({1, 2});
    // Whether the first save fits depends on the size, so its result is kept and judged at the end
    // of the pass. The second save must fail at every size.
    const int32_t first = SaveWrite(manager_, Name(u"full"));
    EXPECT_EQ(Poll([&] { return StorageWorkerStart(manager_, Name(u"other")); }), kSaveWriteFailed) << size;
    EXPECT_GE(log.Count(std::strerror(ENOSPC)), 1u) << size << ": the log names the cause";
    EXPECT_EQ(log.Count(std::strerror(ENOTTY)), 0u) << size << ": and no stale one";
    ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
    // Checked after the refresh, so it does not matter whether the failed save or the refresh
    // removed the package.
    EXPECT_FALSE(fs::exists(Package("other"))) << size << ": the package that never got its file is gone";
    if (wholly) EXPECT_NE(first, kSaveDone) << "nothing fits";
    if (first == kSaveDone) {
      ASSERT_EQ(SaveListCount(manager_), 1) << size;
      EXPECT_EQ(Entry(0).not_loaded, 0) << size;
    } else {
      EXPECT_GE(log.Count("(error 112)"), 1u) << size << ": the game is told the disk is full";
      EXPECT_EQ(SaveListCount(manager_), 0) << size;
    }
  }
}

TEST_F(SaveRoundTripTest, AChildKilledMidWriteLeavesTheOldSaveListedAndLoadable) {
  SetWords({5, 6});
  for (uint32_t i = 0; i < kProgressBlockBytes; ++i) Progress()[i] = uint8_t(i);
  const uint32_t name = Name(u"slot");
  ASSERT_EQ(SaveWrite(manager_, name), kSaveDone);
  // The child gets its own copy of the process's ordinary memory, so the write hook it sets does
  // not reach the parent. Guest memory is shared, so its SetWords does; the checks below compare
  // what was read from the disk, not the current words.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    SetWords({9, 9, 9});
    // The data part's write dies with the process, as a power cut would take it.
    orvix::console::SetFileWriteCallForTesting([](int fd, const void* b, size_t n, off_t at) -> ssize_t {
      // The size picks out the write of the data part, while smaller writes pass through
      // untouched. Half of the data reaches the file before SIGKILL, which cannot be caught, so no
      // cleanup code runs in the child.
      if (n >= kProgressBlockBytes) {
        ::pwrite(fd, b, n / 2, at);
        ::kill(::getpid(), SIGKILL);
      }
      return ::pwrite(fd, b, n, at);
    });
    SaveWrite(manager_, name);
    // Reached only if the kill never came. _exit leaves without running the parent's exit handlers
    // or the remaining tests in the child, and the parent's WIFSIGNALED check then fails.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Guest memory is shared with the child, which died holding the storage lock: a lock of the
  // dead process, made anew here as a restarted program would have it.
  orvix::console::RtlInitializeCriticalSection(StorageLock());
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 1);
  EXPECT_EQ(Entry(0).not_loaded, 0);
  EXPECT_EQ(EntryWords(0), (std::vector<uint32_t>{5, 6}));
  // The block still holds the saved pattern, so it is zeroed first; 200 at index 200 must then
  // come from the old file.
  std::memset(Progress(), 0, kProgressBlockBytes);
  EXPECT_EQ(SaveLoad(manager_, 0, 0, 0, 1), kSaveDone);
  EXPECT_EQ(Progress()[200], 200);
}

TEST_F(SaveRoundTripTest, AFirstSaveKilledMidWriteLeavesNoPackageAfterTheNextRefresh) {
  SetWords({5, 6});
  ASSERT_EQ(SaveWrite(manager_, Name(u"kept")), kSaveDone);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    orvix::console::SetFileWriteCallForTesting([](int fd, const void* b, size_t n, off_t at) -> ssize_t {
      if (n >= kProgressBlockBytes) {
        ::pwrite(fd, b, n / 2, at);
        ::kill(::getpid(), SIGKILL);
      }
      return ::pwrite(fd, b, n, at);
    });
    SaveWrite(manager_, Name(u"fresh"));
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // Confirms the starting point: data goes first to a hidden partial file inside the package.
  // Without this check the test could pass because the child died before creating anything.
  ASSERT_TRUE(fs::exists(Package("fresh") / ".fresh.sav.partial")) << "the child died writing its first save";
  orvix::console::RtlInitializeCriticalSection(StorageLock());
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  ASSERT_EQ(SaveListCount(manager_), 1) << "no entry that could never load";
  EXPECT_EQ(EntryName(0), u"kept");
  EXPECT_EQ(Entry(0).not_loaded, 0);
  EXPECT_FALSE(fs::exists(Package("fresh"))) << "no orphan is left";
  // A second refresh gives the same list, so clearing the leftover was complete after the first.
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  EXPECT_EQ(SaveListCount(manager_), 1);
}

TEST_F(SaveRoundTripTest, NamesThatDoNotFitThePackageAreRefusedEverywhere) {
  // The limit lies between 41 and 42 characters, and both sides are tried. The polled form refuses
  // in its first call, before any state is entered, so no polling is needed.
  const uint32_t long_name = Name(std::u16string(42, u'x'));
  const uint32_t empty = Name(u"");
  for (const uint32_t name : {long_name, empty}) {
    EXPECT_EQ(SaveWrite(manager_, name), kSaveWriteFailed);
    EXPECT_EQ(StorageWorkerStart(manager_, name), kSaveWriteFailed);
    EXPECT_EQ(uint32_t(M().state), 0u);
    EXPECT_EQ(SaveThumbnailSet(manager_, name), 0u);
  }
  EXPECT_EQ(SaveWrite(manager_, Name(std::u16string(41, u'y'))), kSaveDone) << "41 characters fit";
  // A listed entry whose name came from elsewhere is refused by the loads and deletes.
  ASSERT_NE(SaveListAddEntry(manager_, long_name, kDevice), 0u);
  // SaveListAddEntry appends, so the name that does not fit is at the last index. Every operation
  // must check it again, as an entry need not have come through a save.
  const int32_t last = SaveListCount(manager_) - 1;
  EXPECT_EQ(SaveLoad(manager_, last, 0, 0, 0), kSaveLoadFailed);
  EXPECT_EQ(SaveLoadStep(manager_, last, 0, 0, 0), kSaveLoadStepFailed);
  EXPECT_EQ(SaveDelete(manager_, last), kSaveDeleteFailed);
  EXPECT_EQ(SaveDeleteStep(manager_, last), kSaveDeleteFailed);
  EXPECT_EQ(uint32_t(M().state), 0u);
}

TEST_F(SaveRoundTripTest, DeletesRemoveThePackageAndRefuseIndexesOutOfRange) {
  ASSERT_EQ(SaveWrite(manager_, Name(u"a")), kSaveDone);
  ASSERT_EQ(SaveWrite(manager_, Name(u"b")), kSaveDone);
  // With two saves listed, 2 is the first index past the end; -1 checks that a negative index is
  // not taken as a large valid one.
  for (const int32_t i : {2, -1, 1000}) {
    EXPECT_EQ(SaveDelete(manager_, i), kSaveDeleteFailed) << i;
    EXPECT_EQ(SaveDeleteStep(manager_, i), kSaveDeleteFailed) << i;
  }
  EXPECT_TRUE(fs::exists(Package("a")) && fs::exists(Package("b")));
  EXPECT_EQ(SaveDelete(manager_, 0), kSaveDone);
  EXPECT_FALSE(fs::exists(Package("a")));
  // Index 1 still means \"b\" because the first delete did not shift the list.
  EXPECT_EQ(Poll([&] { return SaveClassCall<int32_t>(manager_, kSlotDeleteStep, int32_t(1)); }), kSaveDone);
  EXPECT_FALSE(fs::exists(Package("b")));
  EXPECT_EQ(SaveListCount(manager_), 2) << "deletion leaves the list to a refresh";
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  EXPECT_EQ(SaveListCount(manager_), 0);
}

// The scripts' delete (position 20, whose native hands it a name) deletes the listed save of that
// name, and refuses a name the list does not hold.
TEST_F(SaveRoundTripTest, TheDeleteByNameTakesTheListedSaveOfThatName) {
  ASSERT_EQ(SaveWrite(manager_, Name(u"a")), kSaveDone);
  ASSERT_EQ(SaveWrite(manager_, Name(u"b")), kSaveDone);
  const auto delete_named = [&](std::u16string_view name) {
    return SaveClassCall<int32_t>(manager_, kSlotDeleteSave, Name(name));
  };
  EXPECT_EQ(delete_named(u"c"), kSaveDeleteFailed);
  EXPECT_EQ(delete_named(u"b"), kSaveDone);
  EXPECT_TRUE(fs::exists(Package("a")));
  EXPECT_FALSE(fs::exists(Package("b")));
  // Until this refresh the list still holds the deleted entry, so the next refusal is about the
  // list and not about the missing package.
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  EXPECT_EQ(delete_named(u"b"), kSaveDeleteFailed) << "no longer listed";
  EXPECT_EQ(SaveListCount(manager_), 1);
}

TEST_F(SaveRoundTripTest, AMissingThumbnailFailsOnlyThePolledSave) {
  fs::remove(game_.path() / "SaveIcon.png");
  EXPECT_EQ(SaveWrite(manager_, Name(u"a")), kSaveDone);
  // The polled form reports failure for the missing icon although it has written the save file, so
  // callers cannot take this code to mean that nothing was saved.
  EXPECT_EQ(Poll([&] { return StorageWorkerStart(manager_, Name(u"b")); }), kSaveWriteFailed);
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  EXPECT_EQ(SaveListCount(manager_), 2);
  EXPECT_EQ(Entry(1).not_loaded, 0) << "the file itself is whole";
}

TEST_F(SaveRoundTripTest, WithoutAUserNothingIsWrittenOrListed) {
  ASSERT_EQ(SaveWrite(manager_, Name(u"a")), kSaveDone);
  ASSERT_EQ(SaveListRefresh(manager_), kSaveDone);
  *g_active_user_index = -1;
  // Without a user a save reports success and writes nothing, whereas the refreshes and deletes
  // below report failure.
  EXPECT_EQ(SaveWrite(manager_, Name(u"b")), kSaveDone);
  EXPECT_EQ(StorageWorkerStart(manager_, Name(u"b")), kSaveDone);
  EXPECT_FALSE(fs::exists(Package("b")));
  EXPECT_EQ(SaveListRefresh(manager_), kSaveListFailed);
  EXPECT_EQ(SaveListRefreshStep(manager_), kSaveListFailed);
  EXPECT_EQ(SaveListCount(manager_), 1) << "the list stays as it was";
  EXPECT_EQ(SaveDelete(manager_, 0), kSaveDeleteFailed);
  EXPECT_EQ(SaveDeleteStep(manager_, 0), kSaveDeleteFailed);
  EXPECT_EQ(SaveThumbnailSet(manager_, Name(u"a")), 0u);
}

// The main thread polls and reads the list while the worker writes and appends.
TEST_F(SaveRoundTripTest, APolledSaveRunsBesideTheMainThreadsReads) {
  // The eight fillers exist only in the list, with no package behind them, so the new save lands
  // at index 8. A refresh here would drop them and shift that index.
  for (int i = 0; i < 8; ++i) ASSERT_NE(SaveListAddEntry(manager_, Name(u"filler"), kDevice), 0u);
  SetWords({1, 2, 3});
  const uint32_t name = Name(u"busy");
  int32_t result = kSaveInProgress;
  uint32_t reads = 0;
  for (int step = 0; step < 100000 && result == kSaveInProgress; ++step) {
    result = StorageWorkerStart(manager_, name);
    // Index 8 does not exist until the save appends it, so the word read must also cope with an
    // index past the end. These reads run between polls, while the worker may be growing the list.
    reads += uint32_t(SaveListCount(manager_)) + SaveListEntryInvalid(manager_, 0) + SaveListEntryWord(manager_, 8, 0);
    SaveListContains(manager_, name);
  }
  EXPECT_EQ(result, kSaveDone);
  EXPECT_GT(reads, 0u);
  ASSERT_EQ(SaveListCount(manager_), 9);
  EXPECT_EQ(EntryName(8), u"busy");
  EXPECT_EQ(EntryWords(8), (std::vector<uint32_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tarn::save::test
