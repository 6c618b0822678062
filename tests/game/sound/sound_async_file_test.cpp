// The asynchronous file layer on real files: clipping, chunking and the buffer, the order in which
// slots are served, reads that wrap or start past the end, refused device reads, names that do
// not fit, files that cannot be opened, records all in use, and files that end inside a sector.
#include "game/sound/sound_async_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "game/sound/output/sound_range_records.h"
#include "orvix/console/files.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using namespace std::chrono_literals;
using orvix::test::PatternByte;

// Exercises slot-based file reads by posting a request into a slot and calling the service routine
// until the slot's count returns to zero, when its result holds the bytes delivered. Opening a
// slot stores a name; the file itself is opened by a service pass once a read is posted, and its
// record then stays with the slot between reads. The tests share one destination buffer and check
// it against a pattern computed from the file position. Slots are closed before the heap fixture
// is torn down.
constexpr uint32_t kMillion = 1'000'000;
// Rounds up to whole sectors: with 2,048-byte sectors, 1,000,000 becomes 489 sectors, or 1,001,472
// bytes.
constexpr uint32_t kMillionRounded = (kMillion + kSoundSectorBytes - 1) / kSoundSectorBytes * kSoundSectorBytes;

// Each test gets its own game folder, a fresh initialization of the file layer and a guest buffer
// large enough for the whole of large.bin.
class SoundAsyncFileTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    game_.Write("empty.bin", {});
    game_.Write("sector.bin", orvix::test::PatternBytes(kSoundSectorBytes));
    game_.Write("large.bin", orvix::test::PatternBytes(kMillionRounded));
    game_.Write("odd.bin", orvix::test::PatternBytes(3000));
    ASSERT_EQ(SoundAsyncFileInit(), 1u);
    destination_ = orvix::console::GuestMalloc(kMillionRounded + 64);
    ASSERT_NE(destination_, 0u);
  }
  void TearDown() override {
    // Tests leave slots open, some after a failed assertion, so the loop covers the full table,
    // including slots that were not opened.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    GameHeapTest::TearDown();
  }
  // Returns the slot index, or kSoundNoFileSlot on refusal. The guest text is freed before any
  // service pass runs, so the slot has to hold its own copy of the name.
  int32_t Open(const std::string& name) {
    const uint32_t text = orvix::console::GuestMalloc(uint32_t(name.size() + 1));
    orvix::test::WriteGuestName(memory(), text, name);
    const int32_t slot = SoundFileSlotOpen(text);
    orvix::console::GuestFree(text);
    return slot;
  }
  SoundFileSlot& Slot(int32_t i) { return g_sound_async_file_state->slots[i]; }
  // What the engine's stream does to post: only into an idle slot, under the file lock.
  void Post(int32_t slot, uint32_t offset, uint32_t count, uint32_t destination) {
    SoundFileLockScope lock;
    // A finished read must have cleared both count and destination, otherwise the next post stops
    // here. The assertion leaves just this helper, not the calling test.
    ASSERT_EQ(Slot(slot).count, 0u);
    ASSERT_EQ(Slot(slot).destination, 0u);
    Slot(slot).offset = offset;
    Slot(slot).count = count;
    Slot(slot).destination = destination;
    Slot(slot).result = 0;
  }
  // Services until the slot's read has ended (bounded); its result.
  uint32_t Serve(int32_t slot) {
    // Reads complete over several passes, so the loop sleeps briefly between them; the deadline
    // turns a stalled slot into a test failure instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (Slot(slot).count != 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "slot " << slot << " was not served";
        // No test expects this value, so the caller's comparison fails as well.
        return 0xDEAD;
      }
      SoundAsyncFileService();
      std::this_thread::sleep_for(100us);
    }
    return Slot(slot).result;
  }
  // Offset is the position in the file, not in the buffer, so data taken from the wrong place is
  // noticed. It stops at the first mismatch to report one byte instead of thousands.
  bool Matches(uint32_t destination, uint32_t offset, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      if (At<uint8_t>(destination + i) != PatternByte(offset + i)) {
        ADD_FAILURE() << "byte " << offset + i;
        return false;
      }
    }
    return true;
  }
  // Valid only once a service pass has attached a file record; before that the slot's file address
  // is 0.
  SoundAsyncFile& FileOf(int32_t slot) { return At<SoundAsyncFile>(Slot(slot).file); }

  orvix::test::GameFolder game_;
  uint32_t destination_ = 0;
};

TEST_F(SoundAsyncFileTest, TheOutputLayersCloseAllFreesEverySlotAndItsFile) {
  const int32_t a = Open("game:\\sector.bin"), b = Open("game:\\odd.bin");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  Post(a, 0, kSoundSectorBytes, destination_);
  // One pass attaches a file record to slot a, while b stays a name without a file, so the close
  // below meets both states.
  SoundAsyncFileService();
  ASSERT_NE(Slot(a).file, 0u);
  SoundOutCloseAllFiles();
  for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) {
    EXPECT_EQ(Slot(i).name[0], 0u) << i;
    EXPECT_EQ(Slot(i).file, 0u) << i;
  }
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    EXPECT_EQ(memory().At<SoundAsyncFile>(SoundAsyncFileAddress(i))->handle, orvix::console::kInvalidHandleValue) << i;
  }
  EXPECT_EQ(Open("game:\\odd.bin"), 0) << "the first slot is free again";
}

TEST_F(SoundAsyncFileTest, ReadsAreClippedChunkedAndServedFromTheBuffer) {
  const int32_t large = Open("game:\\large.bin");
  ASSERT_GE(large, 0);
  // Bytes 2047 to 2049 straddle the sector boundary at 2048, so sectors 0 and 1 are both needed:
  // start 0, length 4096.
  Post(large, 2047, 3, destination_);
  SoundAsyncFileService();
  ASSERT_NE(Slot(large).file, 0u);
  EXPECT_EQ(FileOf(large).buffered_start, 0u);
  EXPECT_EQ(FileOf(large).read_length, 4096u) << "one sector-aligned read around the three bytes";
  EXPECT_EQ(Serve(large), 3u);
  EXPECT_TRUE(Matches(destination_, 2047, 3));

  Post(large, 2050, 10, destination_ + 100);  // inside the last read
  SoundAsyncFileService();
  EXPECT_EQ(Slot(large).count, 0u) << "served at once from the buffer";
  EXPECT_EQ(Slot(large).result, 10u);
  EXPECT_TRUE(Matches(destination_ + 100, 2050, 10));

  // This request is longer than one chunk, so the service splits it and the result must add up
  // over the pieces.
  Post(large, 0, kMillion, destination_);
  SoundAsyncFileService();
  EXPECT_EQ(FileOf(large).chunk_length, kSoundAsyncChunkBytes);
  EXPECT_EQ(Serve(large), kMillion);
  EXPECT_TRUE(Matches(destination_, 0, kMillion));

  // The offset leaves 100 bytes before the end, so 1,000 requested bytes shrink to 100.
  Post(large, kMillionRounded - 100, 1000, destination_);
  EXPECT_EQ(Serve(large), 100u) << "clipped at the end of the file";
  EXPECT_TRUE(Matches(destination_, kMillionRounded - 100, 100));
}

TEST_F(SoundAsyncFileTest, ReadsAtOrPastTheEndOrThatWrapEndAtOnceWithNothing) {
  struct Case {
    const char* name;
    uint32_t offset, count;
  };
  const Case cases[] = {
      {"game:\\empty.bin", 0, 10},
      {"game:\\sector.bin", kSoundSectorBytes, 1},
      {"game:\\sector.bin", 0xFFFFFF00u, 0x200},  // offset + count wraps
      {"game:\\large.bin", 0xFFFFFFFFu, 0xFFFFFFFFu},
  };
  for (const Case& c : cases) {
    const int32_t slot = Open(c.name);
    ASSERT_GE(slot, 0);
    // A marker in the buffer reveals any byte written by a read that should deliver nothing.
    At<uint32_t>(destination_) = 0x5A5A5A5A;
    Post(slot, c.offset, c.count, destination_);
    SoundAsyncFileService();
    EXPECT_EQ(Slot(slot).count, 0u) << c.name << " at " << c.offset;
    EXPECT_EQ(Slot(slot).result, 0u);
    EXPECT_EQ(At<uint32_t>(destination_), 0x5A5A5A5Au) << "nothing copied";
    SoundFileSlotClose(slot);
  }
  const int32_t whole = Open("game:\\sector.bin");
  // Starting at 1 leaves 2,047 of the 2,048 bytes.
  Post(whole, 1, 5000, destination_);
  EXPECT_EQ(Serve(whole), kSoundSectorBytes - 1);
  EXPECT_TRUE(Matches(destination_, 1, kSoundSectorBytes - 1));
}

TEST_F(SoundAsyncFileTest, SlotsAreServedInTurnAndAClosedCurrentSlotPassesOn) {
  std::vector<int32_t> slots;
  for (int i = 0; i < 8; ++i) slots.push_back(Open("game:\\large.bin"));
  ASSERT_EQ(slots[3], 3);
  ASSERT_EQ(slots[7], 7);
  Post(3, 0, kMillion, destination_);
  SoundAsyncFileService();
  ASSERT_EQ(g_sound_async_file_state->current, 3);
  // The destination lies behind the million bytes still being read for slot 3, so the two reads do
  // not overwrite each other.
  Post(7, 4096, 100, destination_ + kMillion);
  // The pass that finishes slot 3 also picks its successor, so current is already 7 when this
  // returns.
  EXPECT_EQ(Serve(3), kMillion);
  EXPECT_EQ(g_sound_async_file_state->current, 7) << "7 is next after 3";
  // The search for the next slot starts after the current one and wraps, so 3 gets its turn again
  // once 7 is done.
  Post(3, 8192, 100, destination_);  // posted again while 7 is served
  EXPECT_EQ(Serve(7), 100u);
  EXPECT_EQ(Serve(3), 100u);

  Post(3, 0, kMillion, destination_);
  Post(5, 0, 10, destination_ + kMillion);
  SoundAsyncFileService();
  ASSERT_EQ(g_sound_async_file_state->current, 3);
  // Closing the slot in service must clear current; otherwise the posted read in slot 5 would wait
  // behind a slot that no longer exists.
  SoundFileSlotClose(3);
  EXPECT_EQ(g_sound_async_file_state->current, kSoundNoFileSlot);
  EXPECT_EQ(Serve(5), 10u);
  EXPECT_TRUE(Matches(destination_ + kMillion, 0, 10));
}

TEST_F(SoundAsyncFileTest, ARefusedDeviceReadEndsTheSlotWithWhatArrived) {
  const int32_t slot = Open("game:\\large.bin");
  const int32_t other = Open("game:\\sector.bin");
  Post(slot, 0, 10, destination_);
  EXPECT_EQ(Serve(slot), 10u);
  // The device stops answering for this file: its handle is gone under the reader.
  orvix::console::GuestCloseHandle(FileOf(slot).handle);
  // Offset 327,680 is well inside the file but outside the data buffered by the first read. The
  // request therefore needs the device, and a result of 0 cannot come from clipping.
  Post(slot, 0x50000, 10, destination_);
  EXPECT_EQ(Serve(slot), 0u) << "finished, not current for ever";
  Post(other, 0, 16, destination_);
  EXPECT_EQ(Serve(other), 16u) << "other streams are still served";
  EXPECT_TRUE(Matches(destination_, 0, 16));
}

TEST_F(SoundAsyncFileTest, NamesAndSlotsAreBounded) {
  EXPECT_EQ(Open(std::string(kSoundFileNameBytes, 'a')), kSoundNoFileSlot) << "no room for the terminator";
  // The prefix has 6 characters, so 6 + 253 = 259, and the terminator takes the last of the 260
  // bytes.
  EXPECT_EQ(Open("game:\\" + std::string(kSoundFileNameBytes - 7, 'b')), 0) << "259 characters fit";
  SoundFileSlotClose(0);
  // Opening the same name repeatedly does not share a slot; each call takes the lowest free index.
  for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) EXPECT_EQ(Open("game:\\large.bin"), int32_t(i));
  EXPECT_EQ(Open("game:\\large.bin"), kSoundNoFileSlot);
  // Indices outside the table must be ignored; the test just needs these calls to return.
  SoundFileSlotClose(16);
  SoundFileSlotClose(-1);
}

TEST_F(SoundAsyncFileTest, AMissingFileEndsTheReadWithNothingAndIsOpenedOnALaterRead) {
  // The open succeeds although the file does not exist, because nothing touches the file until a
  // read is serviced.
  const int32_t later = Open("game:\\later.bin");
  At<uint32_t>(destination_) = 0x5A5A5A5A;
  Post(later, 0, 10, destination_);
  EXPECT_EQ(Serve(later), 0u) << "ended, not pending for ever";
  EXPECT_EQ(Slot(later).file, 0u);
  EXPECT_EQ(At<uint32_t>(destination_), 0x5A5A5A5Au) << "nothing copied";
  game_.Write("later.bin", orvix::test::PatternBytes(kSoundSectorBytes));
  // The failed open left the slot and its name in place, so a new post is enough to try again.
  Post(later, 0, 10, destination_);
  EXPECT_EQ(Serve(later), 10u) << "the open is tried again";
  EXPECT_TRUE(Matches(destination_, 0, 10));
}

TEST_F(SoundAsyncFileTest, AReadWaitsWhileEveryFileRecordIsOpen) {
  std::vector<int32_t> open;
  for (uint32_t i = 0; i < kSoundAsyncFileCount; ++i) {
    open.push_back(Open("game:\\sector.bin"));
    // A completed read keeps its file record attached, so these slots use up the records even
    // though they are idle.
    Post(open.back(), 0, 1, destination_);
    EXPECT_EQ(Serve(open.back()), 1u);
  }
  const int32_t waiting = Open("game:\\sector.bin");
  Post(waiting, 0, 16, destination_);
  // Unlike a missing file, a lack of records is temporary, so the request must stay pending
  // instead of ending with 0.
  for (int i = 0; i < 5; ++i) SoundAsyncFileService();
  EXPECT_EQ(Slot(waiting).count, 16u) << "no record is free: the read stays posted";
  // Closing an idle slot gives its record back, and the waiting read needs no second post.
  SoundFileSlotClose(open.front());
  EXPECT_EQ(Serve(waiting), 16u);
  EXPECT_TRUE(Matches(destination_, 0, 16));
}

TEST_F(SoundAsyncFileTest, AShortLastSectorIsReadUpToTheEndOfTheFile) {
  const int32_t odd = Open("game:\\odd.bin");  // 3,000 bytes: one whole sector and 952 bytes
  // The range 100 to 2,900 reaches into the second sector, so the aligned device read asks for
  // 4,096 bytes and gets 3,000.
  Post(odd, 100, 2800, destination_);
  EXPECT_EQ(Serve(odd), 2800u);
  EXPECT_TRUE(Matches(destination_, 100, 2800));
  EXPECT_EQ(FileOf(odd).buffered_length, 3000u) << "the bytes past the end are not buffered";
  // Clipping to the 3,000-byte file leaves 10 bytes, which the previous read already buffered.
  Post(odd, 2990, 100, destination_);
  SoundAsyncFileService();
  EXPECT_EQ(Slot(odd).count, 0u) << "served at once from the buffer";
  EXPECT_EQ(Slot(odd).result, 10u);
  EXPECT_TRUE(Matches(destination_, 2990, 10));
  Post(odd, 3000, 10, destination_);
  EXPECT_EQ(Serve(odd), 0u) << "nothing at the end";
}

}  // namespace
}  // namespace tarn::sound
