// The sound stream over real file slots: ring sizes (the default one from the streaming start),
// a file read byte-exact through a small ring, the sizes of the reads it posts, the end of the
// data, failed reads and streams without a slot.
#include "game/sound/api_a/sound_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "game/sound/api_a/sound_files.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/manager/sound_stream_limits.h"
#include "game/sound/sound_async_file.h"
#include "game/sound/voices/sound_data_source.h"
#include "orvix/console/heaps.h"
#include "tests/support/game_folder.h"
#include "tests/support/heap_fixture.h"

namespace tarn::sound {
namespace {

using namespace std::chrono_literals;
using orvix::test::PatternByte;

// Runs a stream over a 120-sector file through open, request, service and close. A request posts a
// read into the stream's file slot, SoundAsyncFileService lets the reader fill the ring, and
// SoundStreamService copies bytes out, posts the next read when enough room is free and returns a
// status. The handed count is a separate output and must be read on the final call too. Names and
// targets come from GuestMalloc, outside the sound heap counter, so a closed stream must bring
// that counter back to exactly 0.
constexpr uint32_t kFileBytes = 120 * kSoundSectorBytes;

class SoundStreamTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    *g_sound_heap_bytes = 0;
    game_.Write("music.bin", orvix::test::PatternBytes(kFileBytes));
    ASSERT_EQ(SoundFileSystemStart(8000), 1u);  // a 16,000-byte ring by default
    name_ = Name("game:\\music.bin");
    // Room for the whole file and a little more, since tests place successive reads one after
    // another from here.
    out_ = orvix::console::GuestMalloc(kFileBytes + 64);
    handed_ = orvix::console::GuestMalloc(4);
  }
  void TearDown() override {
    // The file slots are closed before the base fixture takes the heap down.
    for (int32_t i = 0; i < int32_t(kSoundFileSlotCount); ++i) SoundFileSlotClose(i);
    GameHeapTest::TearDown();
  }
  uint32_t Name(const std::string& text) {
    const uint32_t at = orvix::console::GuestMalloc(uint32_t(text.size() + 1));
    orvix::test::WriteGuestName(memory(), at, text);
    return at;
  }
  SoundStream& S(uint32_t stream) { return At<SoundStream>(stream); }
  // Valid only while the stream has a slot: the slot number indexes the table without a check, and
  // a test below sets it to -1.
  SoundFileSlot& SlotOf(uint32_t stream) { return g_sound_async_file_state->slots[S(stream).slot]; }
  // Runs the reader until the stream's slot has served its read (bounded).
  void ServeSlot(uint32_t stream) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // A slot's count is the size of its posted read and falls to 0 once served. The wait is
    // bounded by time because the read completes on another thread.
    while (SlotOf(stream).count != 0 && std::chrono::steady_clock::now() < deadline) {
      SoundAsyncFileService();
      std::this_thread::sleep_for(100us);
    }
    // A fatal failure here leaves only this helper; the calling test goes on.
    ASSERT_EQ(SlotOf(stream).count, 0u);
  }
  uint32_t Service(uint32_t stream, uint32_t wanted, uint32_t at) {
    return SoundStreamService(stream, wanted, at, handed_);
  }
  uint32_t Handed() { return At<be<uint32_t>>(handed_); }
  // Runs the reader and the stream, wanting `wanted` bytes a call, until the stream reports the
  // end or a failure (bounded); the last result, with every byte handed out placed at out_.
  uint32_t Drain(uint32_t stream, uint32_t wanted, uint32_t* total) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    *total = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      SoundAsyncFileService();
      // Each call writes right behind the bytes already received, so the whole range can be
      // compared in one pass afterwards.
      const uint32_t result = Service(stream, wanted, out_ + *total);
      *total += Handed();
      // The total has been updated by now, so bytes handed out together with the final status are
      // included.
      if (result != kSoundStreamHanded && result != kSoundStreamNotYet) return result;
      std::this_thread::sleep_for(100us);
    }
    ADD_FAILURE() << "the stream never ended";
    return kSoundStreamNotYet;
  }

  orvix::test::GameFolder game_;
  uint32_t name_ = 0, out_ = 0, handed_ = 0;
};

TEST_F(SoundStreamTest, TheRingIsSizedFromTheRateAndTheNameIsCut) {
  struct Case {
    uint32_t rate;
    int32_t buffering;
    uint32_t capacity;
  };
  // A ring has at least 16,000 bytes and a larger size is rounded down. The default 2 seconds at
  // rate 50 ask for 100 bytes and get 16,000; 20,001 x 1 becomes 20,000; a rate of 0 also falls
  // back to the minimum.
  for (const Case c : {Case{50, kSoundStreamDefaultBuffering, 16000}, Case{20001, 1, 20000}, Case{0, 3, 16000},
                       Case{16001, 1, 16000}}) {
    *g_sound_stream_data_rate = c.rate;
    const uint32_t stream = SoundStreamOpen(name_, c.buffering);
    ASSERT_NE(stream, kSoundNoStream);
    EXPECT_EQ(S(stream).capacity, c.capacity) << c.rate << " x " << c.buffering;
    EXPECT_EQ(S(stream).ring % 32, 0u);
    EXPECT_EQ(S(stream).state, kSoundStreamNew);
    SoundStreamClose(stream);
  }
  EXPECT_EQ(*g_sound_heap_bytes, 0u) << "a closed stream gives back its record and ring";
  const uint32_t stream = SoundStreamOpen(Name(std::string(300, 'x')), kSoundStreamDefaultBuffering);
  ASSERT_NE(stream, kSoundNoStream);
  // The record keeps 255 characters of the 300 and stays terminated, as reading it back as a C
  // string shows.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(S(stream).name)), std::string(255, 'x'));
  SoundStreamClose(stream);
  // That each slot can be opened also shows that the streams closed above returned theirs. With
  // the table full, a stream must fail and free what it had allocated.
  for (uint32_t i = 0; i < kSoundFileSlotCount; ++i) ASSERT_GE(SoundFileSlotOpen(name_), 0);
  EXPECT_EQ(SoundStreamOpen(name_, kSoundStreamDefaultBuffering), kSoundNoStream) << "no free slot";
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

// The streaming start hands the reader the manager's stream limit and (interval word + 2) x 1
// seconds, the ring of a stream opened with the default buffering; an interval that gives no
// usable time keeps the engine's 2 s, and so does a stopped reader.
TEST_F(SoundStreamTest, TheStreamingStartSetsTheDefaultRing) {
  struct Case {
    uint32_t interval_word;
    uint32_t capacity;  // at 20,000 bytes a second
  };
  *g_sound_stream_data_rate = 20000;
  // The word is taken as signed and 2 is added: 1 gives 3 s, or 60,000 bytes, and 0xFFFFFFFF is -1
  // and gives 1 s. Word 8 gives 10 s and is still accepted, while 9 gives 11 s and falls back to 2
  // s. 0xFFFFFFFE gives 0 and 0x80000000 a negative time, so both fall back as well.
  for (const Case c : {Case{0, 40000}, Case{1, 60000}, Case{0xFFFFFFFF, 20000}, Case{8, 200000}, Case{9, 40000},
                       Case{0xFFFFFFFE, 40000}, Case{0x80000000, 40000}}) {
    SoundMgrSetStreamLimits(4, c.interval_word);
    SoundStreamingStart();
    // The first stream limit value reaches the reader as its slot count.
    EXPECT_EQ(g_sound_async_reader->slot_count, 4u);
    const uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
    ASSERT_NE(stream, kSoundNoStream);
    EXPECT_EQ(S(stream).capacity, c.capacity) << "interval word " << c.interval_word;
    SoundStreamClose(stream);
  }
  SoundAsyncReaderStart(4, std::nanf(""));
  uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  ASSERT_NE(stream, kSoundNoStream);
  EXPECT_EQ(S(stream).capacity, 40000u) << "a NaN interval";
  SoundStreamClose(stream);
  // Three seconds would make a 60,000-byte ring, so 40,000 after the stop shows that the interval
  // was put back and not just left over.
  SoundAsyncReaderStart(4, 3.0f);
  SoundStreamingStop();
  EXPECT_EQ(g_sound_async_reader->slot_count, 0u);
  stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  ASSERT_NE(stream, kSoundNoStream);
  EXPECT_EQ(S(stream).capacity, 40000u) << "after the stop";
  SoundStreamClose(stream);
  SoundMgrSetStreamLimits(0, 0);
  EXPECT_EQ(*g_sound_heap_bytes, 0u);
}

TEST_F(SoundStreamTest, AFileStreamsByteExactThroughItsRing) {
  const uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  ASSERT_NE(stream, kSoundNoStream);
  // The range begins at byte 1,000 and stops 2,000 bytes before the end of the file, and it is
  // many times the ring's size, so the ring wraps repeatedly.
  const uint32_t offset = 1000, count = kFileBytes - 3000;
  ASSERT_EQ(SoundStreamRequestRead(stream, offset, count), 1u);
  EXPECT_EQ(S(stream).state, kSoundStreamBusy);
  uint32_t got = 0;
  uint32_t result = kSoundStreamNotYet;
  // The reads complete on the reader's own thread: the bound is time, not a count of calls.
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (result != kSoundStreamHandedLast && result != kSoundStreamEnded &&
         std::chrono::steady_clock::now() < deadline) {
    SoundAsyncFileService();
    result = Service(stream, 3001, out_ + got);
    // 3,001 bytes always fit a 16,000-byte ring, so this status would mean that the ring had the
    // wrong size.
    ASSERT_NE(result, kSoundStreamRingTooSmall);
    // Added for each status, because the call that ends the stream hands out the remainder.
    got += Handed();
    if (result == kSoundStreamNotYet) std::this_thread::sleep_for(100us);
  }
  EXPECT_EQ(result, kSoundStreamEnded) << "3001 does not divide the range: the last call gets less";
  ASSERT_EQ(got, count);
  for (uint32_t i = 0; i < count; ++i) ASSERT_EQ(At<uint8_t>(out_ + i), PatternByte(offset + i)) << i;
  EXPECT_EQ(SoundStreamIsIdle(stream), 1u);
  SoundStreamClose(stream);
}

TEST_F(SoundStreamTest, ReadsAreSizedByTheFreeRoomOfTheRing) {
  const uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  // Wanting nothing succeeds even before a request has been made.
  EXPECT_EQ(Service(stream, 0, out_), kSoundStreamHanded);
  EXPECT_EQ(Handed(), 0u);
  ASSERT_EQ(SoundStreamRequestRead(stream, 0, 40000), 1u);
  EXPECT_EQ(SlotOf(stream).count, 16000u) << "the first read fills the ring";
  EXPECT_EQ(Service(stream, 10, out_), kSoundStreamNotYet) << "the first read has not arrived";
  ServeSlot(stream);
  // A new read is posted once an eighth of the ring is free, here 2,000 of 16,000 bytes. After
  // this call 1,000 are free and nothing is posted; after the next one 4,000 are, and all of that
  // is requested.
  EXPECT_EQ(Service(stream, 1000, out_), kSoundStreamHanded);
  EXPECT_EQ(S(stream).in_flight, 0u) << "1,000 bytes free is less than an eighth of the ring";
  EXPECT_EQ(Service(stream, 3000, out_ + 1000), kSoundStreamHanded);
  EXPECT_EQ(S(stream).in_flight, 4000u) << "the read stops at the ring's end";
  ServeSlot(stream);
  // The ring holds 12,000 old bytes and 4,000 new ones. Asking for more than its capacity hands
  // out all 16,000 and returns the special status; with the 4,000 taken before, that makes the
  // 20,000 bytes compared below.
  EXPECT_EQ(Service(stream, 20000, out_ + 4000), kSoundStreamRingTooSmall);
  EXPECT_EQ(Handed(), 16000u);
  for (uint32_t i = 0; i < 20000; ++i) ASSERT_EQ(At<uint8_t>(out_ + i), PatternByte(i)) << i;
  SoundStreamClose(stream);
}

TEST_F(SoundStreamTest, TheEndOfTheDataAndAFailedReadAreReported) {
  const uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  ASSERT_EQ(SoundStreamRequestRead(stream, 0, 100), 1u);
  ServeSlot(stream);
  EXPECT_EQ(Service(stream, 60, out_), kSoundStreamHanded);
  // Idle means that no more file data is to come, not that the ring is empty: 40 bytes are still
  // waiting here.
  EXPECT_EQ(SoundStreamIsIdle(stream), 1u);
  EXPECT_EQ(Service(stream, 40, out_), kSoundStreamHandedLast) << "the ring emptied exactly";
  // A stream that has handed out its last byte takes a new request without a reset.
  ASSERT_EQ(SoundStreamRequestRead(stream, 0, 100), 1u);
  ServeSlot(stream);
  // Asking for more than is left returns the shorter amount with the ended status, where an exact
  // fit returned the handed-last status.
  EXPECT_EQ(Service(stream, 150, out_), kSoundStreamEnded);
  EXPECT_EQ(Handed(), 100u);

  // A read past the end of the file delivers less than was posted.
  g_sound_report_tables->slots[kSoundStreamReadReport] = 5;
  // Ten bytes of the file remain but 100 were asked for. The short read counts as failed, so even
  // those ten are not handed out, and repeated calls give the same answer.
  ASSERT_EQ(SoundStreamRequestRead(stream, kFileBytes - 10, 100), 1u);
  ServeSlot(stream);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Service(stream, 10, out_), kSoundStreamEnded);
    EXPECT_EQ(Handed(), 0u);
  }
  EXPECT_EQ(g_sound_report_tables->slots[kSoundStreamReadReport], 1u) << "the report settles its slot";
  // The reset clears the failure. With no request made since, a service call says not yet instead
  // of ended.
  SoundStreamReset(stream);
  EXPECT_EQ(S(stream).state, kSoundStreamNew);
  EXPECT_EQ(Service(stream, 10, out_), kSoundStreamNotYet);

  // A read that starts past the end ends at once with nothing, not never.
  ASSERT_EQ(SoundStreamRequestRead(stream, kFileBytes + 4096, 100), 1u);
  ServeSlot(stream);
  EXPECT_EQ(Service(stream, 10, out_), kSoundStreamEnded);
  SoundStreamClose(stream);
}

TEST_F(SoundStreamTest, AMissingFileEndsTheStreamWithAFailedRead) {
  const uint32_t stream = SoundStreamOpen(Name("game:\\missing.bin"), kSoundStreamDefaultBuffering);
  ASSERT_NE(stream, kSoundNoStream) << "no file is opened before the first read";
  ASSERT_EQ(SoundStreamRequestRead(stream, 0, 100), 1u);
  g_sound_report_tables->slots[kSoundStreamReadReport] = 5;
  uint32_t total = 0;
  // The missing file shows up only when the reader tries to open it, so the failure comes through
  // the service result and not from the request.
  EXPECT_EQ(Drain(stream, 10, &total), kSoundStreamEnded);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(g_sound_report_tables->slots[kSoundStreamReadReport], 1u) << "reported as a failed read";
  EXPECT_EQ(Service(stream, 10, out_), kSoundStreamEnded) << "and stays failed until reset";

  // The file turns up: the next request opens it.
  game_.Write("missing.bin", orvix::test::PatternBytes(kSoundSectorBytes));
  // The failed state outlasts further service calls, so the reset has to come before the new
  // request.
  SoundStreamReset(stream);
  ASSERT_EQ(SoundStreamRequestRead(stream, 5, 100), 1u);
  // The 100 bytes wanted match the range exactly, which gives the handed-last status.
  EXPECT_EQ(Drain(stream, 100, &total), kSoundStreamHandedLast);
  EXPECT_EQ(total, 100u);
  for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(At<uint8_t>(out_ + i), PatternByte(5 + i)) << i;
  SoundStreamClose(stream);
}

TEST_F(SoundStreamTest, AFileWithAShortLastSectorStreamsEveryByteInsideIt) {
  struct Case {
    uint32_t size, offset, count, wanted;
  };
  const Case cases[] = {
      {3000, 100, 2800, 100},                           // inside the one short sector pair
      {3000, 0, 3000, 1000},                            // up to the very last byte
      {5 * kSoundSectorBytes + 77, 0, 5 * kSoundSectorBytes + 77, 4000},
      {30 * kSoundSectorBytes + 1, 1000, 30 * kSoundSectorBytes - 999, 3000},  // many ring reads
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes from " << c.offset);
    game_.Write("short.bin", orvix::test::PatternBytes(c.size));
    const uint32_t stream = SoundStreamOpen(Name("game:\\short.bin"), kSoundStreamDefaultBuffering);
    ASSERT_NE(stream, kSoundNoStream);
    ASSERT_EQ(SoundStreamRequestRead(stream, c.offset, c.count), 1u);
    uint32_t total = 0;
    const uint32_t last = Drain(stream, c.wanted, &total);
    // Which of the two ends is reported depends on whether the wanted size used up the remaining
    // bytes exactly, so both are accepted and the total decides.
    EXPECT_TRUE(last == kSoundStreamHandedLast || last == kSoundStreamEnded) << last;
    EXPECT_EQ(total, c.count);
    for (uint32_t i = 0; i < total; ++i) ASSERT_EQ(At<uint8_t>(out_ + i), PatternByte(c.offset + i)) << i;
    // Closed within the pass, because the next one writes the same file name with another size.
    SoundStreamClose(stream);
  }
}

TEST_F(SoundStreamTest, AStreamWithoutASlotNeverBecomesBusy) {
  const uint32_t stream = SoundStreamOpen(name_, kSoundStreamDefaultBuffering);
  ASSERT_EQ(SoundStreamRequestRead(stream, 0, 100), 1u);
  EXPECT_EQ(SoundStreamRequestRead(stream, 0, 100), 0u) << "a busy stream takes no request";
  // The reset returns the stream to its new state but does not take back the read already posted
  // in its slot, so the next request is still refused.
  SoundStreamReset(stream);
  EXPECT_EQ(SoundStreamRequestRead(stream, 0, 100), 0u) << "its slot still holds the earlier read";
  EXPECT_EQ(S(stream).state, kSoundStreamNew);
  // The slot is closed by hand before its number is overwritten, since the stream can no longer
  // find it afterwards.
  SoundFileSlotClose(S(stream).slot);
  S(stream).slot = -1;
  EXPECT_EQ(SoundStreamRequestRead(stream, 0, 100), 0u);
  EXPECT_EQ(S(stream).state, kSoundStreamNew);
  // Both values that stand for no stream must be accepted by each call, with reset and close doing
  // nothing.
  for (const uint32_t none : {0u, kSoundNoStream}) {
    EXPECT_EQ(Service(none, 10, out_), kSoundStreamNone);
    EXPECT_EQ(SoundStreamIsIdle(none), 0u);
    EXPECT_EQ(SoundStreamRequestRead(none, 0, 10), 0u);
    SoundStreamReset(none);
    SoundStreamClose(none);
  }
  SoundStreamClose(stream);
}

}  // namespace
}  // namespace tarn::sound
